// Parser of backup-specification texts ("DATALIST", "WORKLIST", "BARLIST")
// into the model of wlstruct.h.
//
// Every parse operation reads its tokens with WlCurrentTable from the
// next-character callback, shares the lookahead character *look of the text
// (see parscan.h) with the context pair a, b, and returns the first token
// it did not consume, or -1 after marking the error (the code below,
// severity 4). Nothing is rolled back: what was stored before an error stays
// in the records, and the caller frees them.
#pragma once

#include <cstdint>

#include "parscan.h"
#include "wlstruct.h"

// Error codes of the parser.
inline constexpr int WL_ERR_NOLIST = 1750;          // no list given
inline constexpr int WL_ERR_LISTKEYWORD = 1751;     // no list keyword first
inline constexpr int WL_ERR_LISTNAME = 1752;        // no quoted list name
inline constexpr int WL_ERR_NAMEQUOTES = 1753;      // list name not quoted
inline constexpr int WL_ERR_LBRACE = 1754;          // "{" expected (or a surplus "}")
inline constexpr int WL_ERR_RBRACE = 1755;          // "}" expected
inline constexpr int WL_ERR_SYNTAX = 1756;          // a malformed value without a code of its own
inline constexpr int WL_ERR_UNTIL = 1757;           // date after "until"
inline constexpr int WL_ERR_PROTECT = 1758;         // protection kind
inline constexpr int WL_ERR_OBJKEYWORD = 1759;      // unknown or misplaced object keyword
inline constexpr int WL_ERR_OBJNAME = 1761;         // object name expected
inline constexpr int WL_ERR_HOST = 1762;            // host name expected
inline constexpr int WL_ERR_COLON = 1763;           // ":" after the host
inline constexpr int WL_ERR_LIST = 1764;            // a name must follow "<"
inline constexpr int WL_ERR_TRAILING = 1765;        // text after the objects
inline constexpr int WL_ERR_DAYS = 1766;            // number of days
inline constexpr int WL_ERR_WEEKS = 1767;           // number of weeks
inline constexpr int WL_ERR_DEFAULTS_TWICE = 1768;  // a kind twice in DEFAULTS
inline constexpr int WL_ERR_CONCURRENCY = 1770;
inline constexpr int WL_ERR_USERGROUP = 1771;  // user or group name (a word)
inline constexpr int WL_ERR_POOL = 1772;
inline constexpr int WL_ERR_EXEC = 1773;  // -pre_exec, -post_exec of an object
inline constexpr int WL_ERR_REPORT = 1774;
inline constexpr int WL_ERR_BUFFERS = 1775;
inline constexpr int WL_ERR_SEGMENT = 1776;
inline constexpr int WL_ERR_VALUE = 1777;    // name or string of a CLIENT option
inline constexpr int WL_ERR_ARGS = 1778;     // "-args", "-input" block
inline constexpr int WL_ERR_NAMELEN = 1783;  // name longer than WlNameMax
inline constexpr int WL_ERR_OPTION = 1784;   // option repeated or without its value
inline constexpr int WL_ERR_SIZE = 1785;
inline constexpr int WL_ERR_RETRY = 1786;     // "-retry", "-retry_open" count
inline constexpr int WL_ERR_INTERVAL = 1787;  // "-retry" interval, "-on_busy"
inline constexpr int WL_ERR_RETRY_FLAG = 1788;
inline constexpr int WL_ERR_BHOST = 1793;  // "-mp_bhost", "-mp_preferred_host"
inline constexpr int WL_ERR_PREEXEC = 1800;
inline constexpr int WL_ERR_POSTEXEC = 1801;
inline constexpr int WL_ERR_PREEXEC_HOST = 1802;
inline constexpr int WL_ERR_POSTEXEC_HOST = 1803;
inline constexpr int WL_ERR_DYNAMIC = 1804;
inline constexpr int WL_ERR_BACKUPTYPE = 1805;  // backup type or split-mirror word
inline constexpr int WL_ERR_INTEGRATION = 1806;
inline constexpr int WL_ERR_MIRRORTYPE = 1807;
inline constexpr int WL_ERR_MIRRORNO = 1809;  // mirror number not defined before
inline constexpr int WL_ERR_DEVICE_TWICE = 1810;
inline constexpr int WL_ERR_MIRRORDEV = 1811;  // mirror device not defined in the list

// The four entry points: 0 when the whole text (or its header) was read,
// -1 on error. The list must have been made with WlInitList. The BARLIST
// ones read with the BARLIST table and set the DATALIST table back.
int WlParseDatalist(WlDatalist* list, PsNextCharFn next, void* a, void* b);
int WlParseBarlist(WlDatalist* list, PsNextCharFn next, void* a, void* b);
// Header only: stops, with 0, at the first token that is no header item.
int WlParseDatalistHeader(WlDatalist* list, PsNextCharFn next, void* a, void* b);
int WlParseBarlistHeader(WlDatalist* list, PsNextCharFn next, void* a, void* b);

// Read position of WlMemGetChar; set it to the start of the text.
extern const char* WlMemText;
// Next-character callback over WlMemText: a (int*) counts lines, b (int*)
// columns (either may be NULL). The byte 0xFF and the NUL end the text
// without moving the position.
int WlMemGetChar(void* line, void* column);

// Kind operations: read their first token, stop at the first token that is
// no option of the kind. A kind that does not match is a fatal assertion.
int WlGetVolume(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b);
int WlGetRawdisk(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b);
int WlGetDb(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b);
int WlGetClient(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b);
int WlGetDevice(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b);
// WlGetClient with the BARLIST table.
int WlGetBarClient(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b);

// Options after an object's closing brace, from the current token (whose
// variant is given) on.
int WlpGetBsmOpt(int token, WlBsmOpt* opt, int variant, PsNextCharFn next, int* look, void* a,
                 void* b);
// DEFAULTS entries up to the first token that is no object keyword.
int WlpGetDefaults(IVec* defaults, PsNextCharFn next, int* look, void* a, void* b);
// Words, strings and "<" include items ("< name") appended to list; the
// option flag and variant of the token that ends it go to *option, *variant.
int WlGetList(IVec* list, int* option, int* variant, PsNextCharFn next, int* look, void* a,
              void* b);
// "-meta": optionally a name, then up to two numbers (each only after the
// one before it); an earlier name is freed.
int WlpGetMeta(char** name, int32_t* number1, int32_t* number2, PsNextCharFn next, int* look,
               void* a, void* b);
// The options of obj's kind from a text of their own: 0 when they end at the
// end of the input or at a number, else -1 (marked).
int WlGetObjOpts(WlObject* obj, PsNextCharFn next, void* a, void* b);

// Backup-type options from the current token on (a brace level may enclose
// them).
int WlpGetBackupTypeOpt(int token, WlBackupTypeOpt* opt, PsNextCharFn next, int* look, void* a,
                        void* b);
// Legacy split-mirror words of the list header from the current token on;
// sets the backup type to SplitMirror and settles the mirror pairs.
int WlGetEmcOptions(WlDatalist* list, PsNextCharFn next, int* look, void* a, void* b, int token);
