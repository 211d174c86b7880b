// Helpers of the option-tree tests: a tree owned by the test and a compact
// description of its items.
#pragma once

#include <string>

#include "bpopt.h"
#include "safemem.h"

// A "top" tree freed at the end of its scope.
struct BpTree {
  BpOpt top;
  BpTree() { BP_InitOpt(&top, "top"); }
  ~BpTree() { BP_FreeOpt(&top); }
  BpTree(const BpTree&) = delete;
  BpTree& operator=(const BpTree&) = delete;
  int Parse(const char* text) { return BP_ParseBuffer(text, "test.txt", &top); }
  std::string Dump() const {
    char* text = BP_Dump(&top);
    std::string s = text ? text : "<null>";
    safe_free(text, "bptestutil.h", __LINE__);
    return s;
  }
};

// Items as "name=value" separated by blanks: 5, 'text', [1,2], ('a','b'),
// {items}.
inline std::string BpDescribe(const BpOpt* list) {
  std::string out;
  for (int i = 0; i < BP_GetCount(list); ++i) {
    const BpOpt* item = BP_GetOptByIndex(i, list);
    if (i > 0) out += ' ';
    out += std::string(item->name) + '=';
    switch (item->type) {
      case BP_INT:
        out += std::to_string(item->num.first);
        break;
      case BP_STR:
        out += '\'' + std::string(item->val.str) + '\'';
        break;
      case BP_RANGE:
        out += '[' + std::to_string(item->num.first) + ',' + std::to_string(item->num.second) + ']';
        break;
      case BP_STRLIST: {
        out += '(';
        const BpStrList* l = item->val.strList;
        for (int k = 0; l != nullptr && k < l->count; ++k)
          out += (k > 0 ? ",'" : "'") + std::string(l->items[k]) + '\'';
        out += ')';
        break;
      }
      case BP_LIST:
        out += '{' + BpDescribe(item) + '}';
        break;
      default:
        out += '?';
    }
  }
  return out;
}
