// Building and changing option trees: adders, setters, removers and the
// recursive free.
#include <cstring>
#include <string>

#include "bpoptint.h"
#include "safemem.h"
#include "str.h"

// Trees are changed in place: each list keeps its items by value in one array, reached through
// BP_Holder, and names and values are heap blocks owned by the tree. Adders append without looking
// for the name, so duplicates can arise; setters change the first item of the name and append when
// there is none. Removers free an item and close the gap with the last one. Since appending may
// move an array and removing reorders it, item pointers obtained earlier must be looked up again
// afterwards.
static const char SrcId[] = "$Header: /src/integ/barutil/bpedit.cc /main/1 2026/12/12 vorn $";

namespace {

// Appends an item of the type to a list option; NULL when option is no list.
BpOpt* Append(BpOpt* option, const char* name, int type) {
  BpList** holder = BP_Holder(option);
  return holder != nullptr ? BP_AppendItem(holder, name, type) : nullptr;
}

// The first item of that name for a setter: found (1) or absent (0); 5 when
// option is no list or the item has another type.
int ForSetter(BpOpt* option, const char* name, int type, BpOpt** item) {
  // BP_FindOpt gives NULL for no list as well as for a missing name, so the first case is sorted
  // out here; otherwise it would look like an absent item.
  if (BP_Holder(option) == nullptr) return BP_INVALID;
  *item = BP_FindOpt(name, option);
  // Just the first item of the name counts: with x=1 before x='a', setting x as a string is
  // refused.
  if (*item != nullptr && (*item)->type != type) return BP_INVALID;
  return BP_OK;
}

// The string list of the named item, created empty if the item has none yet. A missing item is not
// added: the result is NULL, as for another type.
BpStrList* StrListOf(BpOpt* option, const char* name) {
  BpOpt* item = BP_FindOpt(name, option);
  if (item == nullptr || item->type != BP_STRLIST) return nullptr;
  if (item->val.strList == nullptr) {
    item->val.strList = static_cast<BpStrList*>(SAFE_MALLOC(sizeof(BpStrList)));
    if (item->val.strList != nullptr) *item->val.strList = {0, nullptr};
  }
  return item->val.strList;
}

// The type tells which member of the value is in use; integers and ranges own no memory.
void FreeValue(BpOpt* item) {
  switch (item->type) {
    case BP_STR:
      SAFE_FREE(item->val.str);
      break;
    case BP_STRLIST:
      if (BpStrList* l = item->val.strList) {
        for (int i = 0; i < l->count; ++i) SAFE_FREE(l->items[i]);
        SAFE_FREE(l->items);
        SAFE_FREE(l);
      }
      break;
    case BP_LIST:
      if (BpList* l = item->val.list) {
        // The items lie in one block, so each is emptied in place, nested lists included, before
        // the block itself is freed.
        for (int i = 0; i < l->count; ++i) BP_FreeOpt(&l->items[i]);
        SAFE_FREE(l->items);
        SAFE_FREE(l);
      }
      break;
    default:
      break;
  }
}

}  // namespace

int BP_AddInt(BpOpt* option, const char* name, int value) {
  BpOpt* item = Append(option, name, BP_INT);
  if (item == nullptr) return BP_INVALID;
  item->num.first = value;
  return BP_OK;
}

int BP_AddStr(BpOpt* option, const char* name, const char* text, int length) {
  BpOpt* item = Append(option, name, BP_STR);
  if (item == nullptr) return BP_INVALID;
  item->val.str = StrNDup(text, length > 0 ? length : 0);
  return BP_OK;
}

int BP_AddRange(BpOpt* option, const char* name, int first, int second) {
  BpOpt* item = Append(option, name, BP_RANGE);
  if (item == nullptr) return BP_INVALID;
  item->num = {first, second};
  return BP_OK;
}

// The array and its strings pass to the tree and are later freed with the item, or at once if
// appending fails. When option is no list they stay with the caller.
int BP_AddStrList(BpOpt* option, const char* name, char** items, int count) {
  BpList** holder = BP_Holder(option);
  if (holder == nullptr) return BP_INVALID;
  return BP_AddValue(holder, BP_STRLIST, StrDup(name), nullptr, 0, items, nullptr, count);
}

// The new list has no BpList block yet; the first append to it creates one. The pointer given back
// holds until option gets another item.
int BP_AddList(BpOpt* option, const char* name, BpOpt** item) {
  BpOpt* added = Append(option, name, BP_LIST);
  if (added == nullptr) return BP_INVALID;
  if (item != nullptr) *item = added;
  return BP_OK;
}

// Walks down the path and adds the lists it lacks: a/b on an empty tree adds a, then b inside it,
// and gives back b. An item of another type does not count as a match, so a list of the same name
// is added beside it. Lists added before a failure remain.
int BP_AddOptByPath(BpOpt* option, const char* path, BpOpt** item) {
  if (path == nullptr) return BP_INVALID;
  BpOpt* current = option;
  for (;;) {
    const char* slash = strchr(path, '/');
    const std::string component = slash ? std::string(path, slash - path) : std::string(path);
    BpOpt* next = BP_FindOpt(component.c_str(), current);
    if (next == nullptr || next->type != BP_LIST) {
      const int rc = BP_AddList(current, component.c_str(), &next);
      if (rc != BP_OK) return rc;
    }
    current = next;
    if (slash == nullptr) break;
    path = slash + 1;
  }
  if (item != nullptr) *item = current;
  return BP_OK;
}

int BP_SetInt(BpOpt* option, const char* name, int value) {
  BpOpt* item = nullptr;
  const int rc = ForSetter(option, name, BP_INT, &item);
  if (rc != BP_OK) return rc;
  if (item == nullptr) return BP_AddInt(option, name, value);
  item->num.first = value;
  return BP_OK;
}

int BP_SetStr(BpOpt* option, const char* name, const char* text) {
  BpOpt* item = nullptr;
  const int rc = ForSetter(option, name, BP_STR, &item);
  if (rc != BP_OK) return rc;
  if (item == nullptr) return BP_AddStr(option, name, text, static_cast<int>(StrLen(text)));
  // The copy is made before the old string is freed, so text may point to the item's present
  // value.
  char* copy = StrDup(text);
  SAFE_FREE(item->val.str);
  item->val.str = copy;
  return BP_OK;
}

int BP_SetRange(BpOpt* option, const char* name, int first, int second) {
  BpOpt* item = nullptr;
  const int rc = ForSetter(option, name, BP_RANGE, &item);
  if (rc != BP_OK) return rc;
  if (item == nullptr) return BP_AddRange(option, name, first, second);
  item->num = {first, second};
  return BP_OK;
}

int BP_SetStrListItem(BpOpt* option, const char* name, const char* text, int index) {
  BpStrList* list = StrListOf(option, name);
  if (list == nullptr || index < 0 || index >= list->count) return BP_INVALID;
  char* copy = StrDup(text);
  SAFE_FREE(list->items[index]);
  list->items[index] = copy;
  return BP_OK;
}

int BP_AppendStrListItem(BpOpt* option, const char* name, const char* text) {
  BpStrList* list = StrListOf(option, name);
  if (list == nullptr) return BP_INVALID;
  // With 2 strings the array grows to 3 pointers and the new one goes to index 2; the count rises
  // only after the array has grown.
  auto* grown = static_cast<char**>(SAFE_REALLOC(list->items, (list->count + 1) * sizeof(char*)));
  if (grown == nullptr) return BP_INVALID;
  list->items = grown;
  list->items[list->count++] = StrDup(text);
  return BP_OK;
}

int BP_RemoveByIndex(BpOpt* option, int index) {
  BpList** holder = BP_Holder(option);
  BpList* list = holder != nullptr ? *holder : nullptr;
  if (list == nullptr || index < 0 || index >= list->count) return BP_INVALID;
  BP_FreeOpt(&list->items[index]);
  // The last item moves into the gap, so removing index 1 from a, b, c, d leaves a, d, c. A loop
  // that removes by index must look at the same index again. The vacated slot lies beyond the
  // count and is not freed a second time.
  list->items[index] = list->items[--list->count];
  return BP_OK;
}

int BP_RemoveByName(BpOpt* option, const char* name) {
  BpList** holder = BP_Holder(option);
  if (holder == nullptr) return BP_INVALID;
  const BpOpt* item = BP_FindOpt(name, option);
  if (item == nullptr) return BP_NOREMOVE;
  // The found item lies in the holder's array, so the pointer difference is its index. Further
  // items of the same name remain.
  return BP_RemoveByIndex(option, static_cast<int>(item - (*holder)->items));
}

// Frees what the item holds but not the item itself, which may be a slot in a list's array or a
// local variable.
void BP_FreeOpt(BpOpt* item) {
  if (item == nullptr) return;
  FreeValue(item);
  SAFE_FREE(item->name);
  *item = BpOpt{0, nullptr, {0, 0}, {nullptr}};
}
