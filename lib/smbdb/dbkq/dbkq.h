// KQ record layer: what the cell manager keeps for split-mirror backups on
// the KQ disk-array family, in the integration database (irdbcmn.h).
//
// - LUN entries (type IRDB_TYPE_KQ_LUN): one file per LUN a session used,
//   named "SESSID TIMESTAMP WWN16 LUN LIST" (the session's '/' turned into
//   '.', the timestamp zero-padded to ten digits, the WWN's first 16
//   characters right-aligned in 16 columns), holding one line of eleven
//   blank-separated fields.
// - The exclude file "KQexclude" (type IRDB_TYPE_KQ_EXCLUDE) in the syntax
//   of the exclude-file automaton, KQ form.
// - Password items (type IRDB_TYPE_KQ_PWD): one per array, named after its
//   WWN, holding the scrambled password; one per management host, holding
//   the user, a line feed and the scrambled password. Item names have ':'
//   replaced by '_' and are upper-cased.
//
// Operations return 0 or -1 unless said otherwise; the layer marks no codes
// of its own (a failure keeps the mark of the access layer or the client).
// Arguments a caller must always give are asserted. Texts and arrays handed
// out belong to the caller (safe_free).
#pragma once

#include <cstdint>

#include "irdbcmn.h"

inline constexpr int KQ_SESSID_LEN = 15;  // internal form "YYYY/MM/DD NNNN"
inline constexpr int KQ_WWN_LEN = 255;
inline constexpr int KQ_WWN_NAME_LEN = 16;  // WWN characters in a file name
inline constexpr int KQ_LUNTEXT_LEN = 1023;
inline constexpr int KQ_SYSTEM_LEN = 64;  // application and backup system
inline constexpr int KQ_LISTNAME_LEN = 257;
inline constexpr int KQ_NAME_LEN = 1023;        // a LUN entry's file name
inline constexpr int KQ_PWD_NAME_LEN = 255;     // a password item's name
inline constexpr int KQ_PWD_CONTENT_LEN = 255;  // a management login's content
inline constexpr int KQ_ENTRY_FIELDS = 11;      // fields of an entry's line
inline constexpr int KQ_IR_ANY = -1;            // IR filter: every entry
inline constexpr uint32_t KQ_FLAG_ERROR = 0x1;  // KqLunEntry.flags: skip the entry
inline constexpr unsigned KQ_NO_LIMIT = ~0u;    // dbKQ_fileList: no maximum
inline constexpr char KQ_EXCLUDE_FILE[] = "KQexclude";
inline constexpr int KQ_EXCL_UNREAD = -2;          // the exclude file cannot be read
inline constexpr char KQ_NOT_AVAILABLE[] = "N/A";  // an empty field when stored

// One LUN entry: the fields of its line, in line order, and its error bit.
struct KqLunEntry {
  char sessId[KQ_SESSID_LEN + 1];  // internal form
  char wwn[KQ_WWN_LEN + 1];
  uint32_t lun;
  uint64_t value4;
  int64_t timestamp;  // seconds since 1970
  char lunText[KQ_LUNTEXT_LEN + 1];
  uint64_t value7;
  int32_t ir;
  char appSystem[KQ_SYSTEM_LEN + 1];  // the host whose agent deletes the session
  char bckpSystem[KQ_SYSTEM_LEN + 1];
  char listName[KQ_LISTNAME_LEN + 1];  // may hold blanks
  uint32_t flags;                      // KQ_FLAG_ERROR
};

// ------------------------------------------------------------------ layer
// Opens the access layer for the LUN entries on server (NULL: the cell
// manager of the client configuration, or "localhost" when the client runs
// already).
int dbKQ_init_on(const char* server, int flag, int localFlag);
int dbKQ_init(int flag, int localFlag);
int dbKQ_exit(void);

// ------------------------------------------------------ names and entries
// Toggles characters 4 and 7 of a session id or file name between '/' and
// '.' in place; the same text, or NULL (traced) when it is not in that form.
char* sessID2fileName(char* text);
// The file name of an entry (sessId in internal form) with listName as its
// last part, in file-name form, into name (KQ_NAME_LEN + 1 bytes); false
// when it cannot be made.
bool dbKQ_entryName(const KqLunEntry* entry, const char* listName, char* name);
// Reads a file name's timestamp at text as dbKQ_entryName writes it ("%010lu"
// of the entry's timestamp: its 64 bits as an unsigned decimal, zero-padded):
// every digit up to the first character that is not one, so the ten digits of
// a time and the twenty of -1 both read whole. A run that ends its field (a
// blank or the end) or has at least ten digits (as written) counts;
// a shorter one that another character follows (a WWN where the timestamp is
// missing) does not. The number of digits read, or 0 when there is no such
// run or it exceeds 64 bits (*timestamp untouched).
int dbKQ_nameTimestamp(const char* text, int64_t* timestamp);
// Parses an entry's line into entry (flags untouched); the number of the
// eleven fields read. A field longer than its room ends the parse there.
int dbKQ_parseEntry(const char* content, KqLunEntry* entry);
// The line of an entry with listName as its last field ("...\n") into line
// (size bytes); false when it does not fit.
bool dbKQ_formatEntry(const KqLunEntry* entry, const char* listName, char* line, int size);
// Rewrites each sessId to user form ("2005/01/02-3"); -1 when one could
// not be converted (its error bit set).
int dbKQ_kqDevListToUserSessionId(KqLunEntry* entries, int count);
// qsort comparison of two name places (char*): byte order of the names.
int dbKQ_cmpNames(const void* a, const void* b);
// An empty text becomes "N/A" (it must hold 4 bytes); returns text (NULL stays NULL).
char* dbKQ_fillNA(char* text);
// qsort comparison of two entries: the low 32 bits of their timestamps.
int dbKQ_cmpTimestamp(const void* a, const void* b);

// ------------------------------------------------------ listing and scans
// The list of group 150 that dbKQ_fileList walks: the fetched text (NULL
// until the first call) and where the last call stopped in it. A list
// starts as {}; dbKQ_freeFileList frees the text and empties it.
struct KqFileList {
  char* text;
  int walking;  // 1 once the walk of text started
  IrdbListWalk walk;
};
void dbKQ_freeFileList(KqFileList* list);

// Names of the LUN entries that match pattern (NULL: all), at most maximum
// (KQ_NO_LIMIT: all), each batch sorted; the count or -1. An empty list
// receives the group's list; a further call with the same list goes on
// where the last stopped. The names point into the list's text.
// allocate: *names becomes a new array (caller frees it) with an empty
// (NULL) entry after the last name; else *names must hold maximum.
int dbKQ_fileList(KqFileList* list, unsigned maximum, const char* pattern, char*** names,
                  int allocate);
// Entries of the files that dbKQ_fileList(list, count, pattern) names,
// parsed; the number adopted or -1. Entries whose ir differs from irFilter
// (unless KQ_IR_ANY), or whose line lacks substring (unless NULL), are
// skipped; so is a file that the cell manager answers with an error (a
// name gone meanwhile; the mark cleared) or whose line does not parse. A
// file that cannot be read because the connection failed (irdbAnswered 0)
// ends the scan with -1, its mark kept. allocate: *entries becomes a new
// array (caller frees it; none after -1); else *entries must hold count
// entries.
int dbKQ_fileScan(KqFileList* list, int count, int irFilter, const char* pattern,
                  const char* substring, KqLunEntry** entries, int allocate);
// The same for the caller's array of names: at most count of them, ending
// early at an empty entry.
int dbKQ_fileScanNames(char** names, int count, int irFilter, const char* substring,
                       KqLunEntry** entries, int allocate);
// dbKQ_fileScan of the entries of one LUN.
int dbKQ_fileScanLun(KqFileList* list, int count, int irFilter, uint32_t lun, const char* substring,
                     KqLunEntry** entries, int allocate);
// dbKQ_fileScan of one timestamp and list name (NULL: "<null>").
int dbKQ_fileScanTimeList(KqFileList* list, int count, int irFilter, uint64_t timestamp,
                          const char* listName, const char* substring, KqLunEntry** entries,
                          int allocate);
// dbKQ_fileScan of one LUN and list name (NULL: "<null>").
int dbKQ_fileScanLunList(KqFileList* list, int count, int irFilter, uint32_t lun,
                         const char* listName, const char* substring, KqLunEntry** entries,
                         int allocate);
// The entries of the oldest session group (session and timestamp) whose
// timestamp is at least lowMark, of listName (NULL: any list), into a new
// array; *groups the number of groups seen. The count, or -1.
int dbKQ_gimmeOlderSet(int64_t lowMark, const char* listName, int* groups, KqLunEntry** entries);
// Every entry passing irFilter into a new array; 0 or the scan's negative result.
int dbKQ_uniqueList(int irFilter, KqLunEntry** entries, int* count);
// The two systems of the session's first entry into buffers of
// KQ_SYSTEM_LEN + 1 bytes; session in internal or user form.
int dbKQ_sessInfo(const char* session, char* appSystem, char* bckpSystem);

// ------------------------------------------------- rewriting and removal
// Writes every entry's file (listName NULL or "": each entry's own);
// entries that cannot be named or stored get their error bit. -1 when any
// failed (the others are stored).
int dbKQ_updtSess(const char* listName, KqLunEntry* entries, int count);
// Removes the files of each entry (listName NULL: of any list); -1 when one
// had none or failed.
int dbKQ_eraseDev(const char* listName, KqLunEntry* entries, int count);
// Removes the first count named files (ending early at an empty entry);
// -1 when one failed (its mark cleared). A failed connection (irdbAnswered
// 0) ends the removal: -1, its mark kept.
int dbKQ_eraseFileList(char** names, int count);

// ----------------------------------------------------------- exclude file
// The stored exclude file; *text the caller's.
int dbKQ_getExcl(char** text);
int dbKQ_updtExcl(const char* text);
// 1 when the stored exclude file excludes that LUN of that array (case
// counts), 0 when not or when the cell manager has none, -1 at a syntax
// error, KQ_EXCL_UNREAD when it cannot be read (marked: a lost connection
// or another error answer of the cell manager).
int dbKQ_lunCheck(const char* wwn, int lun);
// The same for an exclude-file text (NULL is empty), through the KQ automaton.
int dbKQ_lunCheckText(const char* text, const char* wwn, int lun);
// Marks in table (size bytes) the LUNs that a section body names, up to the
// next '[' (values at or beyond size are ignored); 0, or -1 at an illegal
// character or a second '-' (earlier marks stay).
int KQexclude_parse(unsigned char* table, const char* body, int size);
// The section of the first header that starts with "[" wwn, parsed into a
// new cleared table (*table, size bytes); the parse result, 0 with *table
// NULL when there is no such section.
int dbKQ_ExclMatrixFromBuf(const char* wwn, const char* text, int size, unsigned char** table);
// dbKQ_ExclMatrixFromBuf over the stored exclude file; 0 when the cell
// manager has none, KQ_EXCL_UNREAD when it cannot be read (marked).
int dbKQ_ExclMatrix(const char* wwn, int size, unsigned char** table);

// -------------------------------------------------------------- passwords
// The item name of a WWN or host into out (KQ_PWD_NAME_LEN + 1 bytes): ':'
// becomes '_', the rest upper case; false when name is longer.
bool dbKQ_pwdItemName(const char* name, char* out);
// Stores the scrambled password under the WWN (or host); "" removes the item.
int dbKQ_updtKQpwd(const char* name, const char* password);
// The item's content; *text the caller's, to be wiped before it is freed
// (over *size bytes when size is given: the content may hold NULs).
int dbKQ_getKQpwd(const char* name, char** text, size_t* size = nullptr);
// The content "user\npassword" of a management login (user NULL or "":
// "N/A"); -1 without storing when it exceeds KQ_PWD_CONTENT_LEN; an empty
// password removes the host's item.
int dbKQ_updtTVLpwd(const char* host, const char* user, const char* password);
// Splits the host's item: *user is a new block the caller wipes (the user,
// its NUL and the password) and frees, *password points into it.
int dbKQ_getTVLpwd(const char* host, char** user, char** password);
