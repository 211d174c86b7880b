// Configuration store: numbered single files, custom files and group items.
// Identifiers and arguments are checked before anything is sent; lock
// arguments are validated only and lock calls send nothing.
#include <cstring>

#include "cmninit.h"
#include "csa.h"
#include "csaint.h"
#include "dbg.h"
#include "erh.h"
#include "str.h"

// Turns each store operation into one request on a session row. Checks are joined by || and run
// left to right with the request as the last operand, so the first failure returns -1 and nothing
// after it runs. Once the request is out, reads collect a body through Receive, uploads send one,
// and remove and rename return what SarAnswer gives. The type-name functions translate two names
// into a group and item, then hand over to the group-item functions. No state is kept here between
// calls.
static const char SrcId[] = "$Header: /src/cs/csa/csastore.cc /main/1 2026/12/12 vorn $";

namespace {

// Reads of this file id and of the two groups below ask for the raw body; a text read may convert
// it, which would damage binary content.
constexpr int kBinarySingleFile = 28;
constexpr int kBinaryGroup1 = 42;
constexpr int kBinaryGroup2 = 43;
constexpr int kAnyNameGroup = 80;  // accepts any item name where noted

constexpr int kNoLock = 0;
constexpr int kModeFirst = 1;
constexpr int kModeSecond = 2;
// Serves as both bounds in CheckFlag, so 0 is the one flag value that passes.
constexpr int kFlagNone = 0;

// Length field of a text body; -1 for no text.
int TextLength(const char* text) { return text != nullptr ? static_cast<int>(strlen(text)) : -1; }

// A null text still sends an empty body: the request announces -1 while this call passes 0. For
// "abc" both lengths are 3.
int PutText(int row, const char* text) {
  return SarSendbuf(row, text, text != nullptr ? static_cast<int>(strlen(text)) : 0, 0);
}

// Upload of a single file with request code: id, length, text body.
int PutSingle(int row, int id, const char* text, int code, const char* fn) {
  // CsaRequest is not given the row, so the row has to be checked ahead of it. The body may follow
  // only an accepted request, because the request announces its length.
  if (CsaCheckRow(row, fn) != 0 || CmnValidSingleFile(id) != 0 ||
      CsaRequest(code, "%d%d", id, TextLength(text)) != 0)
    return -1;
  return PutText(row, text);
}

// The body into *out; its length into *length when that is given.
int Receive(int row, char** out, bool binary, int* length = nullptr) {
  // A negative result is a failure; otherwise it is the body length, and 0 is a valid empty body.
  const int n = SarReceivebuf(row, out, binary ? 1 : 0);
  if (n < 0) return -1;
  // Reached on success only, so after a failure the caller's length keeps its old value.
  if (length != nullptr) *length = n;
  return 0;
}

int CheckLock(const char* fn, int lock) { return csaI_checkArg(fn, lock, kNoLock, CSA_LOCK); }
// Unlike CheckLock this refuses 0: a lock call has to name either locking or unlocking.
int CheckLockType(const char* fn, int lockType) {
  return csaI_checkArg(fn, lockType, CSA_LOCK, CSA_UNLOCK);
}
// The mode is checked but is not among the request fields, so 1 and 2 send the same upload.
int CheckMode(const char* fn, int mode) { return csaI_checkArg(fn, mode, kModeFirst, kModeSecond); }
int CheckFlag(const char* fn, int flag) { return csaI_checkArg(fn, flag, kFlagNone, kFlagNone); }

// The item name check, skipped for group 80 where the operation says so.
int CheckItem(int group, const char* item, bool anyNameInGroup80) {
  // With the exemption even an empty or null name passes for group 80, so the caller's request
  // must cope with both.
  return anyNameInGroup80 && group == kAnyNameGroup ? 0 : CmnValidItemName(item);
}

// Writes a trace line and sets no error, which lets the lock calls go on to return 0.
void NotImplemented() { DBG_TRACE(CSA_LVL_STORE, "Feature not implemented"); }

// Type name and item name to group and item.
struct TypeItem {
  int group = 0;
  // One more than the longest item name, for the terminating zero.
  char item[CmnItemNameLen + 1] = {};
};

// For example "datalist" with "Oracle my list" gives group 4 and item "my list". The row is
// checked first, so a client that is not running reports that rather than a bad name.
int FromTname(int row, const char* fn, const char* typeName, const char* itemName, TypeItem& out) {
  if (CsaCheckRow(row, fn) != 0) return -1;
  return CmnItemFromTname(&out.group, out.item, typeName, itemName);
}

}  // namespace

// The output pointer is cleared before the checks, so a failed call leaves null. A body from an
// earlier call must be freed first, or its address is lost.
int MCsaGetSingleFile(int row, int id, char** text, int lock) {
  static const char fn[] = "MCsaGetSingleFile";
  *text = nullptr;
  if (CsaCheckRow(row, fn) != 0 || CmnValidSingleFile(id) != 0 || CheckLock(fn, lock) != 0 ||
      CsaRequest(CSA_REQ_GETSINGLE, "%d", id) != 0)
    return -1;
  return Receive(row, text, id == kBinarySingleFile);
}

int MCsaSingleFileLock(int row, int id, int lockType) {
  static const char fn[] = "MCsaSingleFileLock";
  if (CsaCheckRow(row, fn) != 0 || CmnValidSingleFile(id) != 0 || CheckLockType(fn, lockType) != 0)
    return -1;
  NotImplemented();
  return 0;
}

int MCsaPutSingleFile(int row, int id, const char* text) {
  return PutSingle(row, id, text, CSA_REQ_PUTSINGLE, "MCsaPutSingleFile");
}

int MCsaPutSingleFileAndPushToMoM(int row, int id, const char* text) {
  return PutSingle(row, id, text, CSA_REQ_PUTSINGLEMOM, "MCsaPutSingleFileAndPushToMoM");
}

// The id goes out as given, without the single-file id check, and a null name is sent as an empty
// one.
int MCsaGetCustomFile(int row, int id, const char* name, char** text, int lock) {
  static const char fn[] = "MCsaGetCustomFile";
  *text = nullptr;
  if (CsaCheckRow(row, fn) != 0 || CheckLock(fn, lock) != 0 ||
      CsaRequest(CSA_REQ_GETCUSTOM, "%d%s", id, StrOrEmpty(name)) != 0)
    return -1;
  return Receive(row, text, false);
}

int MCsaPutCustomFile(int row, int id, const char* name, const char* text) {
  static const char fn[] = "MCsaPutCustomFile";
  if (CsaCheckRow(row, fn) != 0 ||
      CsaRequest(CSA_REQ_PUTCUSTOM, "%d%s%d", id, StrOrEmpty(name), TextLength(text)) != 0)
    return -1;
  return PutText(row, text);
}

int MCsaRemoveCustomFile(int row, int id, const char* name) {
  if (CsaCheckRow(row, "MCsaRemoveCustomFile") != 0 ||
      CsaRequest(CSA_REQ_REMOVECUSTOM, "%d%s", id, StrOrEmpty(name)) != 0)
    return -1;
  return SarAnswer(row);
}

// The item name is not checked here, only the group; a null name becomes an empty field.
int MCsaGetGroupItem(int row, int group, const char* item, char** text, int lock, int* length) {
  static const char fn[] = "MCsaGetGroupItem";
  *text = nullptr;
  if (CsaCheckRow(row, fn) != 0 || CmnValidGroup(group) != 0 || CheckLock(fn, lock) != 0 ||
      CsaRequest(CSA_REQ_GETITEM, "%d%s", group, StrOrEmpty(item)) != 0)
    return -1;
  return Receive(row, text, group == kBinaryGroup1 || group == kBinaryGroup2, length);
}

// Here length comes before lock, the reverse of MCsaGetGroupItem; a literal 0 in the wrong place
// would compile as a null pointer.
int MCsaGetBinaryGroupItem(int row, int group, const char* item, char** data, int* length,
                           int lock) {
  static const char fn[] = "MCsaGetBinaryGroupItem";
  *data = nullptr;
  if (CsaCheckRow(row, fn) != 0 || CmnValidGroup(group) != 0 || CheckItem(group, item, true) != 0 ||
      CheckLock(fn, lock) != 0 || CsaRequest(CSA_REQ_GETBINITEM, "%d%s", group, item) != 0)
    return -1;
  return Receive(row, data, true, length);
}

// The name check has no exemption here, so an empty name fails even in group 80.
int MCsaGroupItemLock(int row, int group, const char* item, int lockType) {
  static const char fn[] = "MCsaGroupItemLock";
  if (CsaCheckRow(row, fn) != 0 || CmnValidGroup(group) != 0 ||
      CheckItem(group, item, false) != 0 || CheckLockType(fn, lockType) != 0)
    return -1;
  NotImplemented();
  return 0;
}

int MCsaPutGroupItem(int row, int group, const char* item, const char* text, int mode) {
  static const char fn[] = "MCsaPutGroupItem";
  if (CsaCheckRow(row, fn) != 0 || CmnValidGroup(group) != 0 || CheckItem(group, item, true) != 0 ||
      CheckMode(fn, mode) != 0 ||
      CsaRequest(CSA_REQ_PUTITEM, "%d%s%d", group, StrOrEmpty(item), TextLength(text)) != 0)
    return -1;
  return PutText(row, text);
}

int MCsaPutBinaryGroupItem(int row, int group, const char* item, const void* data, int length,
                           int mode) {
  static const char fn[] = "MCsaPutBinaryGroupItem";
  if (CsaCheckRow(row, fn) != 0 || CmnValidGroup(group) != 0 ||
      CheckItem(group, item, false) != 0 || CheckMode(fn, mode) != 0 ||
      CsaRequest(CSA_REQ_PUTBINITEM, "%d%s%d", group, item, length) != 0)
    return -1;
  // The caller's count is used instead of strlen because the data may hold zero bytes.
  return SarSendbuf(row, data, length, 1);
}

int MCsaRemoveGroupItem(int row, int group, const char* item, int flag) {
  static const char fn[] = "MCsaRemoveGroupItem";
  if (CsaCheckRow(row, fn) != 0 || CmnValidGroup(group) != 0 ||
      CheckItem(group, item, false) != 0 || CheckFlag(fn, flag) != 0 ||
      CsaRequest(CSA_REQ_REMOVEITEM, "%d%s", group, item) != 0)
    return -1;
  return SarAnswer(row);
}

// The old name is checked, the new one is not; a null new name is sent as an empty field.
int CsaRenameGroupItem(int row, int group, const char* oldName, const char* newName, int flag) {
  static const char fn[] = "CsaRenameGroupItem";
  if (CsaCheckRow(row, fn) != 0 || CmnValidGroup(group) != 0 ||
      CheckItem(group, oldName, false) != 0 || CheckFlag(fn, flag) != 0 ||
      CsaRequest(CSA_REQ_RENAMEITEM, "%d%s%s", group, oldName, StrOrEmpty(newName)) != 0)
    return -1;
  return SarAnswer(row);
}

int MCsaGetTypeItem(int row, const char* typeName, const char* itemName, char** text, int lock) {
  TypeItem t;
  *text = nullptr;
  if (FromTname(row, "MCsaGetTypeItem", typeName, itemName, t) != 0) return -1;
  // The row is checked again there, and the lock is first checked there, so a bad type name is
  // reported ahead of a bad lock.
  return MCsaGetGroupItem(row, t.group, t.item, text, lock);
}

int MCsaGetTypeItemLock(int row, const char* typeName, const char* itemName, int lockType) {
  TypeItem t;
  if (FromTname(row, "MCsaGetTypeItemLock", typeName, itemName, t) != 0) return -1;
  return MCsaGroupItemLock(row, t.group, t.item, lockType);
}

int MCsaPutTypeItem(int row, const char* typeName, const char* itemName, const char* text,
                    int mode) {
  TypeItem t;
  if (FromTname(row, "MCsaPutTypeItem", typeName, itemName, t) != 0) return -1;
  return MCsaPutGroupItem(row, t.group, t.item, text, mode);
}

int MCsaRemoveTypeItem(int row, const char* typeName, const char* itemName, int flag) {
  TypeItem t;
  if (FromTname(row, "MCsaRemoveTypeItem", typeName, itemName, t) != 0) return -1;
  return MCsaRemoveGroupItem(row, t.group, t.item, flag);
}
