// The backup-specification writer: a WlDatalist written as text through an
// output callback, in the layout that the parser reads back; and the shared
// pieces of the specification writers (a list of strings, one quoted
// string). A writer returns 0, or -1 as soon as the callback refuses,
// leaving what was written. Keywords are spelled from the table given, so
// one model writes as a DATALIST or as a BARLIST text; an option the table
// does not spell is left out.
#pragma once

#include <cstdint>

struct IVec;
struct PsToken;
struct WlDatalist;
struct WlObject;
struct WlBsmOpt;
struct WlBackupTypeOpt;

// Takes one plain text (never a format); 0 to go on, -1 to stop.
typedef int (*WlOutputFn)(const char* text);

// Writes a vector of strings in index order. An element "< name" (or "<name")
// is an include: block form (depth > 0) indent, "< ", the name in double
// quotes, newline; depth 0 "<" and the name. Any other element: indent, the
// element in double quotes, newline; at depth 0 the bare element.
int WlPutList(const IVec* list, WlOutputFn out, int depth);
// Writes the text between single quotes when its first quote character is a
// double quote, else between double quotes; bare at depth 0. Nothing inside
// is escaped.
int WlPutQuoted(const char* text, WlOutputFn out, int depth);

// The whole list. With user, group and host all given, the list's owner
// becomes a copy of them and an OWNER line is written; otherwise none is.
// -1 also for an abort operator out of range.
int WlList(WlDatalist* list, const char* user, const char* group, const char* host, WlOutputFn out,
           const PsToken* table);

// The options of an object's block at depth (0: the inline form).
int WlPutFilesystem(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table);
int WlPutRawdisk(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table);
int WlPutDb(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table);
int WlPutClient(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table);
// The kind's writer of the object-type table.
int WlPutObjOpts(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table);

// The options after an object's closing brace, each preceded by a blank.
int WlPutBsmOpt(const WlBsmOpt* opt, WlOutputFn out, const PsToken* table);
// VARIABLES and the BACKUP_TYPE block (at list level with the type's names,
// inside objects with the "-meta" line).
int WlPutBackupTypeOpt(const WlBackupTypeOpt* opt, WlOutputFn out, const PsToken* table,
                       int listLevel, int depth);
// The pairs of a text vector as a block of token (at list level at depth 0):
// 0 when empty, 1 when written, -1.
int WlPutPairBlock(const IVec* vec, WlOutputFn out, const PsToken* table, int token, int listLevel,
                   int depth);
// The "-meta" line: 0 when there is nothing to write, 1 when written, -1.
int WlPutMeta(const char* name, int32_t number1, int32_t number2, WlOutputFn out,
              const PsToken* table, int depth);

// Rewrites a path "VOL:" (not empty, not starting with "/", ending with ":")
// in place as "/VOL"; returns path.
char* WlNetwareMountPoint(char* path);

// Output callback that appends each text to WlListText (heap, grown in
// steps of 1,024 bytes; never emptied here: its user frees it and sets it to
// NULL). -1 when it cannot grow.
int WlStrSink(const char* text);
extern char* WlListText;
