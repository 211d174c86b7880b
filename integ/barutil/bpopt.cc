// Option trees in memory: list holders, appending items, and the getters
// by index, name and path.
#include <cstring>
#include <string>

#include "bpoptint.h"
#include "dbg.h"
#include "safemem.h"
#include "str.h"

// A tree is an item of type BP_LIST whose value points to a count and an array of items, which may
// be lists in turn. The parser-style BP_AddValue and the adders both append through BP_AppendItem,
// which creates the list block when it is first needed. The typed getters find an item by index or
// name, then let Typed check the list and the item's type, and write their outputs only on
// success. Strings and arrays they give out still belong to the tree, while BP_GetStr gives a
// copy.
static const char SrcId[] = "$Header: /src/integ/barutil/bpopt.cc /main/1 2026/12/12 vorn $";

namespace {

bool IsList(const BpOpt* option) { return option != nullptr && option->type == BP_LIST; }

// NULL stands for no list and also for a list without a block yet; callers that must tell these
// apart ask IsList.
const BpList* ListOf(const BpOpt* option) { return IsList(option) ? option->val.list : nullptr; }

// The item of that type at the index or of that name; 5 for no list, 7 when
// missing or of another type.
int Typed(const BpOpt* option, const BpOpt* item, int type, const BpOpt** out) {
  // Checked first, because the lookup has already turned a wrong option into a NULL item, which
  // would otherwise be reported as not found.
  if (!IsList(option)) return BP_INVALID;
  if (item == nullptr || item->type != type) return BP_NOTFOUND;
  *out = item;
  return BP_OK;
}

int ByIndex(int index, const BpOpt* option, int type, const BpOpt** out) {
  return Typed(option, BP_GetOptByIndex(index, option), type, out);
}

int ByName(const char* name, const BpOpt* option, int type, const BpOpt** out) {
  return Typed(option, BP_FindOpt(name, option), type, out);
}

void GiveRange(const BpOpt* item, int* first, int* second) {
  *first = item->num.first;
  *second = item->num.second;
}

// Copies the count and the array pointer, not the strings: the holder must not free them, and its
// copy does not follow later appends.
void GiveStrList(const BpOpt* item, BpStrList* holder) {
  if (item->val.strList != nullptr)
    *holder = *item->val.strList;
  else
    *holder = {0, nullptr};
}

}  // namespace

// Gives the address of the list pointer, not the pointer, so that BP_AppendItem can store a new
// block there.
BpList** BP_Holder(BpOpt* option) { return IsList(option) ? &option->val.list : nullptr; }

// Overwrites the item without freeing anything, so it must not hold a name or value yet. If the
// list block cannot be allocated, the item still counts as an empty list.
BpOpt* BP_InitOpt(BpOpt* item, const char* name) {
  *item = BpOpt{BP_LIST, StrDup(name), {0, 0}, {nullptr}};
  item->val.list = static_cast<BpList*>(SAFE_MALLOC(sizeof(BpList)));
  if (item->val.list != nullptr) *item->val.list = {0, nullptr};
  return item;
}

// Appends an item with its own copy of the name and a zeroed value, and leaves duplicates to the
// caller. NULL means an allocation failed; the count is then unchanged.
BpOpt* BP_AppendItem(BpList** holder, const char* name, int type) {
  if (*holder == nullptr) {
    *holder = static_cast<BpList*>(SAFE_MALLOC(sizeof(BpList)));
    if (*holder == nullptr) return nullptr;
    **holder = {0, nullptr};
  }
  BpList* list = *holder;
  // Growing may move the whole array, which ends the use of item pointers taken from this list
  // before. Blocks the items point to, such as nested lists, stay where they are.
  auto* grown = static_cast<BpOpt*>(SAFE_REALLOC(list->items, (list->count + 1) * sizeof(BpOpt)));
  if (grown == nullptr) return nullptr;
  list->items = grown;
  BpOpt* item = &list->items[list->count++];
  *item = BpOpt{type, StrDup(name), {0, 0}, {nullptr}};
  return item;
}

// Takes over name and, for a string list, the array items with its count strings. The value of the
// other kinds is copied or converted and stays with the caller. BP_LIST adds an empty list.
int BP_AddValue(BpList** holder, int kind, char* name, const char* value, int valueLength,
                char** items, const char* second, int count) {
  if (kind < BP_INT || kind > BP_LIST) {
    SAFE_FREE(name);
    return BP_NOTFOUND;
  }
  BpOpt* item = BP_AppendItem(holder, name, kind);
  // BP_AppendItem has made its own copy, so the name handed in is freed whether or not the append
  // worked.
  SAFE_FREE(name);
  if (item == nullptr) {
    if (kind == BP_STRLIST) {
      // The strings were handed over, so with no item to hold them they are freed here.
      for (int i = 0; i < count; ++i) SAFE_FREE(items[i]);
      SAFE_FREE(items);
    }
    return BP_INVALID;
  }
  switch (kind) {
    case BP_INT:
      // The value is bounded by its length, so a terminated copy is made for the conversion; the
      // second number of a range comes as a terminated text already.
      StrToInt(std::string(value, valueLength).c_str(), &item->num.first, nullptr);
      break;
    case BP_STR:
      item->val.str = StrNDup(value, valueLength);
      break;
    case BP_RANGE:
      StrToInt(std::string(value, valueLength).c_str(), &item->num.first, nullptr);
      StrToInt(second, &item->num.second, nullptr);
      break;
    case BP_STRLIST:
      item->val.strList = static_cast<BpStrList*>(SAFE_MALLOC(sizeof(BpStrList)));
      // The array itself is stored, not a copy, so the caller must not free or reuse it.
      if (item->val.strList != nullptr) *item->val.strList = {count, items};
      break;
    default:
      break;
  }
  return BP_OK;
}

// An option that is no list gives -1, to be told from an empty list, which gives 0.
int BP_GetCount(const BpOpt* option) {
  if (!IsList(option)) return -1;
  return option->val.list != nullptr ? option->val.list->count : 0;
}

BpOpt* BP_GetOptByIndex(int index, const BpOpt* option) {
  const BpList* list = ListOf(option);
  if (list == nullptr || index < 0 || index >= list->count) return nullptr;
  return &list->items[index];
}

// Compares without regard to case and gives the first match, so N finds n, and a later item of the
// same name is reached just by index.
BpOpt* BP_FindOpt(const char* name, const BpOpt* option) {
  const BpList* list = ListOf(option);
  if (list == nullptr || name == nullptr) return nullptr;
  for (int i = 0; i < list->count; ++i)
    if (StrCaseCmp(list->items[i].name, name) == 0) return &list->items[i];
  return nullptr;
}

// For a/b/c it finds a, then b inside it, then c. An item on the way that is no list ends the walk
// with NULL, because BP_FindOpt finds nothing in it.
BpOpt* BP_GetOptByPath(const char* path, const BpOpt* option) {
  if (path == nullptr) return nullptr;
  const BpOpt* item = option;
  for (;;) {
    const char* slash = strchr(path, '/');
    const std::string component = slash ? std::string(path, slash - path) : std::string(path);
    item = BP_FindOpt(component.c_str(), item);
    if (item == nullptr || slash == nullptr) return const_cast<BpOpt*>(item);
    path = slash + 1;
  }
}

// On failure value keeps what it had, so a caller can set a default beforehand.
int BP_GetIntByIndex(int index, int* value, const BpOpt* option) {
  const BpOpt* item = nullptr;
  const int rc = ByIndex(index, option, BP_INT, &item);
  if (rc == BP_OK) *value = item->num.first;
  return rc;
}

int BP_GetIntByName(const char* name, int* value, const BpOpt* option) {
  const BpOpt* item = nullptr;
  const int rc = ByName(name, option, BP_INT, &item);
  if (rc == BP_OK) *value = item->num.first;
  return rc;
}

// Gives the tree's own string; it becomes invalid once the item is set anew, removed or freed.
int BP_GetStrByIndex(int index, char** text, const BpOpt* option) {
  const BpOpt* item = nullptr;
  const int rc = ByIndex(index, option, BP_STR, &item);
  if (rc == BP_OK) *text = item->val.str;
  return rc;
}

int BP_GetStrByName(const char* name, char** text, const BpOpt* option) {
  const BpOpt* item = nullptr;
  const int rc = ByName(name, option, BP_STR, &item);
  if (rc == BP_OK) *text = item->val.str;
  return rc;
}

int BP_GetRangeByIndex(int index, int* first, int* second, const BpOpt* option) {
  const BpOpt* item = nullptr;
  const int rc = ByIndex(index, option, BP_RANGE, &item);
  if (rc == BP_OK) GiveRange(item, first, second);
  return rc;
}

int BP_GetRangeByName(const char* name, int* first, int* second, const BpOpt* option) {
  const BpOpt* item = nullptr;
  const int rc = ByName(name, option, BP_RANGE, &item);
  if (rc == BP_OK) GiveRange(item, first, second);
  return rc;
}

int BP_GetStrListByIndex(int index, BpStrList* holder, const BpOpt* option) {
  const BpOpt* item = nullptr;
  const int rc = ByIndex(index, option, BP_STRLIST, &item);
  if (rc == BP_OK) GiveStrList(item, holder);
  return rc;
}

int BP_GetStrListByName(const char* name, BpStrList* holder, const BpOpt* option) {
  const BpOpt* item = nullptr;
  const int rc = ByName(name, option, BP_STRLIST, &item);
  if (rc == BP_OK) GiveStrList(item, holder);
  return rc;
}

// The holder is a copy of count and array pointer and goes stale when the list grows.
// BP_GetListByName gives the item itself instead, which can be passed on to the adders and
// getters.
int BP_GetListByIndex(int index, BpList* holder, const BpOpt* option) {
  const BpOpt* item = nullptr;
  const int rc = ByIndex(index, option, BP_LIST, &item);
  if (rc == BP_OK) *holder = item->val.list != nullptr ? *item->val.list : BpList{0, nullptr};
  return rc;
}

int BP_GetListByName(const char* name, BpOpt** item, const BpOpt* option) {
  const BpOpt* found = nullptr;
  const int rc = ByName(name, option, BP_LIST, &found);
  if (rc == BP_OK) *item = const_cast<BpOpt*>(found);
  return rc;
}

const char* BP_GetStrRef(const BpOpt* option, const char* name) {
  const BpOpt* item = nullptr;
  // An empty name is refused here, although a tree may hold an item named that way;
  // BP_GetStrByName does look it up.
  if (StrIsEmpty(name) || ByName(name, option, BP_STR, &item) != BP_OK) return nullptr;
  return item->val.str;
}

char* BP_GetStr(const BpOpt* option, const char* name) {
  static const char fcn[] = "BP_GetStr";
  DBG_FCN_IN(fcn, BP_TRACE_CALL, "name=%s", StrOrEmpty(name));
  const char* ref = BP_GetStrRef(option, name);
  // The caller owns the copy, which outlives changes to the tree; a missing string gives NULL and
  // is logged as an empty text.
  char* copy = ref != nullptr ? StrDup(ref) : nullptr;
  DBG_FCN_OUT(fcn, BP_TRACE_CALL, "(str) %s", StrOrEmpty(copy));
  return copy;
}
