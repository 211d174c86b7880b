// Integration-database access layer: the one door of the integration-database
// commands to the numbered groups of small named files that the cell manager
// keeps for split-mirror and snapshot integrations. A record type (0 to 30)
// names each kind of record and maps to the cell manager's group number.
//
// The layer is opened and closed with a reference count; it binds to the cell
// manager itself unless the caller has bound before, and then joins that
// binding. Every operation returns 0 or -1 with an error marked unless said
// otherwise; texts handed out belong to the caller (safe_free).
#pragma once

#include <cstddef>
#include <cstdint>

#include "strmsg.h"

// -------------------------------------------------------------- error codes
// Set 12. Besides these the layers mark ERH_BADPARAM, ERH_INTERNAL,
// ERH_BADMSG, ERH_FILEACCESS, ERH_SYSTEXT, ERH_BADITEMNAME (erh.h) and
// CSA_EREFUSED, CSA_ENOTFOUND, CSA_EFORMAT, CSA_ENOCELL, CSA_ENOTLISTED (csa.h).
inline constexpr int IRDB_ELISTFULL = 1610;       // file-list message full
inline constexpr int IRDB_EMISSING = 10300;       // required argument or field missing
inline constexpr int IRDB_EINCONSISTENT = 10304;  // one session's records disagree

// ------------------------------------------------------------- record types
inline constexpr int IRDB_TYPE_ZR_LDEV = 0;
inline constexpr int IRDB_TYPE_ZR_EXCLUDE = 1;
inline constexpr int IRDB_TYPE_ZR_CM = 2;
inline constexpr int IRDB_TYPE_KQ_LUN = 15;
inline constexpr int IRDB_TYPE_KQ_EXCLUDE = 16;
inline constexpr int IRDB_TYPE_KQ_PWD = 17;
inline constexpr int IRDB_TYPE_SQL = 26;
inline constexpr int IRDB_TYPE_VSS_CLONE = 28;
inline constexpr int IRDB_TYPE_VSS_METADATA = 29;
inline constexpr int IRDB_TYPE_VSS_COUNTER = 30;
inline constexpr int IRDB_TYPE_MAX = 30;
inline constexpr int IRDB_TYPE_END = 31;  // closes the type table

inline constexpr int IRDB_COUNTER_LEN = 255;
inline constexpr int IRDB_PATH_BUF = 1024;      // irdbGetGroupPath's buffer
inline constexpr int IRDB_NOT_IN_LIST = 14000;  // irdbFileExistInFileList: name not listed
inline constexpr int IRDB_LIST_CODE = 102;      // code of a file-list message
inline constexpr int IRDB_LOCAL_CHUNK = 81920;  // local read chunk, local list capacity
inline constexpr int IRDB_LINK_PATH_MAX = 255;  // directory + name examined by a local list

// Trace levels of the layers.
inline constexpr int IRDB_LVL = 35;
inline constexpr int IRDB_LVL_CRLF = 99;
inline constexpr int IRDB_LVL_DUMP = 199;

// One row of the type table.
struct IrdbTypeRow {
  int32_t type;                        // IRDB_TYPE_END closes the table
  int32_t group;                       // -1 in the closing row
  char counter[IRDB_COUNTER_LEN + 1];  // the type's id counter file, mostly empty
};

// Local-files mode, set by the first irdbInit: get and list read the group
// directories of the server database (CmnDirServerDb) instead of asking the cell manager.
extern int irdbFlagDBLocal;

// 1 for a type 0..30; otherwise 0 with 1001 marked.
int validType(unsigned type);
// Group of the type, -1 for an unknown type.
int getGroupID(int type);
// Counter file name of the type ("" for an unknown one), inside the table.
const char* getCounterName(int type);

// Opens the layer (server: the cell manager; flag: the caller starts and
// stops the IPC library itself; localFlag: local-files mode) and checks that
// the type's group can be listed. Each call counts, also a failing one.
int irdbInit(const char* server, int flag, int localFlag, int type);
// Closes one opening; the last one ends the binding when irdbInit made it.
int irdbExit(void);

int irdbLockFile(int type, const char* name);
int irdbUnlockFile(int type, const char* name);
// *text is NULL until success. A UTF-16 text comes as UTF-8. With size: the
// bytes of the text handed out (its NULs included), for a caller that wipes
// them all.
int irdbGetFile(int type, const char* name, char** text, size_t* size = nullptr);
// The item's bytes as stored, NULs and a leading byte-order mark included,
// and their count; in local-files mode a file of more than INT_MAX bytes is
// refused.
int irdbGetBinaryFile(int type, const char* name, char** data, int* size);
int irdbPutFile(int type, const char* name, const char* text);
int irdbPutBinaryFile(int type, const char* name, const void* data, int size);
int irdbRemFile(int type, const char* name);
// After a failed operation: 1 when the failure is the cell manager's own
// answer (the connection serves on; always in local-files mode), 0 when the
// connection failed or an answer could not be read to its end (the
// connection is closed and every later operation fails).
int irdbAnswered(void);
// After a failed get: 1 when the cell manager answered that the item does
// not exist (in local-files mode: the file does not exist), the one failure
// that means an absent record.
int irdbNotFound(void);

// The type's file list: a message of code IRDB_LIST_CODE whose fields are
// pairs of name and modification time (seconds). *list is NULL until success.
int irdbListFiles(int type, char** list);

// The group's local directory in buffer (IRDB_PATH_BUF bytes; "" with 1001
// marked for a group without one); returns buffer.
char* irdbGetGroupPath(int group, char* buffer);
// The named file of the group's directory, whole, as a NUL-terminated text
// (a UTF-16 one, which starts with a byte-order mark, converted to UTF-8);
// *text NULL on failure.
int irdbGetLocalFile(int group, const char* name, char** text);
// The file list of the group's directory: regular files and links whose
// names do not start with '.'. -1 when an entry failed; the others are kept.
int irdbListLocalFiles(int group, char** list);

// Writes the text's bytes to path (created or truncated).
int irdbWriteLocalFile(const char* path, const char* text);
// The whole file as a heap text, or NULL with an error marked.
char* irdbReadLocalFile(const char* path);

// 0 when name is in the file list cached by the first call (whatever type
// later calls name) while the layer is open, IRDB_NOT_IN_LIST when not, -1
// on failure.
int irdbFileExistInFileList(int type, const char* name);

// Entry points for an integration: the layer opened for the SQL group on
// the cell manager of the client configuration, closed, and the files of a
// backup session removed from the group (dbsql/dbsql.h). 0 or -1.
int irdbInit_Integrations(int flag, int localFlag);
int irdbExit_Integrations(void);
int irdbRemIntegSessions(const char* sessionId);

namespace irdb {
// Removes in place every CR that directly precedes an LF; returns text.
char* _internalIRDB_inplace_del_CR(char* text);
// A new text with a CR before every LF that lacks one; NULL when no LF
// lacks one or memory fails.
char* _internalIRDB_insert_CR(const char* text);
}  // namespace irdb

// Walk over a file list (irdbListFiles): name and time pairs in list order.
struct IrdbListWalk {
  StrMsg msg;
};
// The list's code (IRDB_LIST_CODE for a file list), or -1 for no text.
int IrdbListBegin(IrdbListWalk* walk, char* list);
// The next pair; false at the end. The texts point into the list.
bool IrdbListNext(IrdbListWalk* walk, const char** name, const char** mtime);
