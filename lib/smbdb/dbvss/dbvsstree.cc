// The option trees of VSS records: parsing and dumping them, and typed,
// bounded reads and writes of their items.
#include <string>

#include "dbg.h"
#include "dbvssint.h"
#include "erh.h"
#include "irdbcmn.h"
#include "safemem.h"
#include "str.h"

// Turns record text into an option tree and back, and moves single items between a tree and plain
// variables with checks on type and size. A reading caller parses with VssParseTree, takes items
// out with the VssRead functions and then frees the tree; a writing caller fills a tree with
// VssAddText and VssAddInt and gets its text from VssDumpTree. A bad item goes through Refuse and
// comes back as false, so callers can chain reads with &&. The remaining helpers compare keys and
// check required fields.
static const char SrcId[] = "$Header: /src/lib/smbdb/dbvss/dbvsstree.cc /main/1 2026/12/12 vorn $";

namespace {

// The parameter line is used as the format string itself, so it must hold exactly one %s, which
// takes fcn. The constant false result lets a reader report and leave in one statement.
bool Refuse(const char* fcn, const char* line, const char* name) {
  DBG_TRACE(DBG_LEVEL_ERROR, line, fcn);
  DBG_TRACE(VSS_LVL, "Item '%s' missing, of another type or out of bounds.", name);
  ERH_MARK(VSS_EBADFORMAT, 0, fcn, ERH_SEV_1);
  return false;
}

constexpr char kStrFailed[] = "[%s] BP_GetStrByName() failed";
constexpr char kIntFailed[] = "[%s] BP_GetIntByName() failed";
constexpr char kPathFailed[] = "[%s] BP_GetOptByPath() failed";

}  // namespace

int VssParseTree(const char* fcn, const char* text, BpOpt* top) {
  // Initialising comes before the text check so that the caller can run BP_FreeOpt on top after a
  // failure too, even for a null text.
  BP_InitOpt(top, VSS_TREE_NAME);
  if (text == nullptr) {
    ERH_MARK(IRDB_EMISSING, 0, fcn, ERH_SEV_1);
    DBG_TRACE(DBG_LEVEL_ERROR, "%s", VSS_NO_BUFFER);
    return -1;
  }
  const int rc = BP_ParseBuffer(text, nullptr, top);
  if (rc != BP_OK) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] BP_ParseBuffer() failed", fcn);
    ERH_MARK(VSS_EBADFORMAT, 0, fcn, ERH_SEV_1);
    return -1;
  }
  return 0;
}

int VssDumpTree(const char* fcn, const BpOpt* top, char** text) {
  *text = BP_Dump(top);
  if (*text != nullptr) return 0;
  ERH_MARK(IRDB_EMISSING, 0, fcn, ERH_SEV_2);
  DBG_TRACE(DBG_LEVEL_ERROR, "Parsing problem! Can not build the database file.");
  return -1;
}

bool VssReadFixed(const char* fcn, const BpOpt* list, const char* name, char* field, size_t size) {
  char* value = nullptr;
  // The length is tested only after the getter succeeded. Using >= keeps a byte for the
  // terminator: a field of 4 bytes takes "abc" and refuses "abcd".
  if (BP_GetStrByName(name, &value, list) != BP_OK || StrLen(value) >= size)
    return Refuse(fcn, kStrFailed, name);
  StrCopyBuf(field, size, value);
  return true;
}

bool VssReadText(const char* fcn, const BpOpt* list, const char* name, char** field) {
  char* value = nullptr;
  // The value found belongs to the tree, so the field gets a duplicate that outlives BP_FreeOpt.
  if (BP_GetStrByName(name, &value, list) != BP_OK) return Refuse(fcn, kStrFailed, name);
  *field = StrDup(value);
  return true;
}

bool VssReadInt(const char* fcn, const BpOpt* list, const char* name, int64_t* field) {
  int value = 0;
  if (BP_GetIntByName(name, &value, list) != BP_OK) return Refuse(fcn, kIntFailed, name);
  *field = value;
  return true;
}

bool VssReadCount(const char* fcn, const BpOpt* list, const char* name, int64_t* field) {
  int64_t value = 0;
  if (!VssReadInt(fcn, list, name, &value)) return false;
  // Bounds a number that comes from a file before a caller sizes an array or a loop with it. The
  // field is left untouched on refusal.
  if (value < 0 || value > VSS_MAX_COUNT) return Refuse(fcn, kIntFailed, name);
  *field = value;
  return true;
}

bool VssReadList(const char* fcn, const BpOpt* top, const char* path, const BpOpt** list) {
  *list = BP_GetOptByPath(path, top);
  // A path that leads to a plain value is refused as well. *list is then not null, so callers must
  // go by the result.
  if (*list == nullptr || (*list)->type != BP_LIST) return Refuse(fcn, kPathFailed, path);
  return true;
}

bool VssReadTexts(const char* fcn, const BpOpt* list, const char* prefix, int64_t count,
                  char*** texts) {
  *texts = nullptr;
  if (count == 0) return true;
  *texts = static_cast<char**>(SAFE_MALLOC(count * sizeof(char*)));
  if (*texts == nullptr) return false;
  // Clearing all slots first keeps a partly filled array fit for VssFreeTexts: if item 2 of 4
  // fails, slots 2 and 3 are null, not garbage. The array stays with the caller on failure.
  for (int64_t i = 0; i < count; ++i) (*texts)[i] = nullptr;
  for (int64_t i = 0; i < count; ++i)
    if (!VssReadText(fcn, list, VssItemName(prefix, i), &(*texts)[i])) return false;
  return true;
}

bool VssAddText(const char* fcn, BpOpt* list, const char* name, const char* text) {
  if (BP_AddStr(list, name, StrOrEmpty(text), static_cast<int>(StrLen(text))) == BP_OK) return true;
  DBG_TRACE(DBG_LEVEL_ERROR, "[%s] BP_AddStr() failed", fcn);
  return false;
}

bool VssAddInt(const char* fcn, BpOpt* list, const char* name, int64_t value) {
  if (BP_AddInt(list, name, static_cast<int>(value)) == BP_OK) return true;
  DBG_TRACE(DBG_LEVEL_ERROR, "[%s] BP_AddStr()/BP_AddInt() failed", fcn);
  return false;
}

const char* VssItemName(const char* prefix, int64_t i) {
  // Static storage keeps the returned pointer valid after the return, but the next call overwrites
  // it. Prefix "wwn" with 1 gives "wwn_1".
  static std::string name;
  name = std::string(prefix) + "_" + std::to_string(i);
  return name.c_str();
}

void VssFreeTexts(char** texts, int64_t count) {
  if (texts == nullptr) return;
  for (int64_t i = 0; i < count; ++i) SAFE_FREE(texts[i]);
  SAFE_FREE(texts);
}

int VssMatchKey(const char* what, const char* pattern, const char* key) {
  DBG_TRACE(VSS_LVL, "Comparing pattern '%s' against %s '%s'.", pattern, what, key);
  return StrCaseCmp(pattern, key) == 0 ? 1 : 0;
}

bool VssRequired(const char* fcn, const char* text, const char* missingText) {
  if (!StrIsEmpty(text)) return true;
  ERH_MARK(IRDB_EMISSING, 0, fcn, ERH_SEV_2);
  DBG_TRACE(DBG_LEVEL_ERROR, "%s", missingText);
  return false;
}

int VssCheckKey(const char* fcn, const char* key, int max, const char* missingText) {
  if (StrIsEmpty(key)) {
    ERH_MARK(IRDB_EMISSING, 0, fcn, ERH_SEV_2);
    DBG_TRACE(DBG_LEVEL_ERROR, "%s", missingText);
    return -1;
  }
  // max leaves out the terminator: VssGetByKey passes N - 1, so an accepted key fits the pattern
  // field it is copied into next.
  if (StrLen(key) > static_cast<size_t>(max)) {
    ERH_MARK(ERH_BADPARAM, 0, fcn, ERH_SEV_2);
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] The key '%s' is longer than %d characters.", fcn, key, max);
    return -1;
  }
  return 0;
}
