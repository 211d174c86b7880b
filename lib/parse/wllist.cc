#include "wllist.h"

#include <cstring>
#include <string>

#include "ivec.h"
#include "str.h"
#include "wllistint.h"

namespace {

// An include element is stored as "< name"; written as below.
constexpr char kInclude[] = "<";
constexpr char kIncludeBlock[] = "< ";
constexpr char kQuote[] = "\"";
constexpr char kApostrophe[] = "'";

// The name of an include element ("< name" or "<name"), else NULL.
const char* IncludeName(const char* element) {
  if (element[0] != kInclude[0] || element[1] == '\0') return nullptr;
  return element[1] == ' ' ? element + 2 : element + 1;
}

}  // namespace

int WlPutList(const IVec* list, WlOutputFn out, int depth) {
  const std::string indent(depth > 0 ? static_cast<size_t>(depth) : 0, '\t');
  for (int i = 0; i < list->count; ++i) {
    const char* element = IVecStr(list, i);
    const char* name = IncludeName(element);
    int rc = 0;
    if (depth == 0)
      rc = name != nullptr ? WlPutAll(out, {kInclude, name}) : WlPutAll(out, {element});
    else if (name != nullptr)
      rc = WlPutAll(out, {indent.c_str(), kIncludeBlock, kQuote, name, kQuote, "\n"});
    else
      rc = WlPutAll(out, {indent.c_str(), kQuote, element, kQuote, "\n"});
    if (rc < 0) return -1;
  }
  return 0;
}

int WlPutQuoted(const char* text, WlOutputFn out, int depth) {
  text = StrOrEmpty(text);
  if (depth == 0) return WlPutAll(out, {text});
  const char* first = strpbrk(text, "\"'");
  const char* quote = first != nullptr && *first == '"' ? kApostrophe : kQuote;
  return WlPutAll(out, {quote, text, quote});
}
