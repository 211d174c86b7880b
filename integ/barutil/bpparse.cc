// Recursive parser of option-tree text: items "name = value [;]" where a
// value is a number, a word or quoted string, a range, a string list or a
// nested list. A text may end anywhere; what was read stays in the tree.
#include <string>

#include "bpoptint.h"
#include "dbg.h"
#include "safemem.h"
#include "str.h"

// Parses text by recursive descent straight into the tree. BP_ParseList loops over the items of
// one level, and ParseItem reads a value and calls it again for a nested list. All levels share
// one cursor and one line counter through pointers, so an outer list goes on where the inner one
// stopped. BP_ParseSemicolon reads one token ahead, which becomes the next item's name. The end of
// the text travels up as BP_EOF until BP_ParseList turns it into success.
static const char SrcId[] = "$Header: /src/integ/barutil/bpparse.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kParseList[] = "BP_ParseList";

// Tokens point into the text and have no terminator of their own, so they are copied by length
// before use as C strings.
std::string Text(const BpToken& t) { return std::string(t.text, t.length); }

// The type is tested as well because a quoted ';' or '}' is a word and must not act as
// punctuation.
bool IsChar(const BpToken& t, char c) { return t.type == BP_TOK_CHAR && *t.text == c; }

// The next token, checked for type and (given) text.
int Expect(const char** cursor, BpToken* token, int type, const char* text, const char* fcn,
           int srcLine, int* line, const char* fileName) {
  const int rc = BP_NextToken(cursor, token, line, fileName);
  if (rc != BP_OK) return rc;
  return BP_CheckToken(token, type, text, fcn, srcLine, *line, fileName);
}

// BP_UnescapeStr returns a static buffer that its next call overwrites, hence the heap copy.
char* UnescapedCopy(const BpToken& t) { return StrDup(BP_UnescapeStr(Text(t).c_str())); }

void FreeTexts(char** items, int count) {
  for (int i = 0; i < count; ++i) SAFE_FREE(items[i]);
  SAFE_FREE(items);
}

void SkipByteOrderMark(const char** cursor) {
  const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
  // The bytes are compared as unsigned, since a signed char would never equal 0xFF. The second
  // byte is read only after the first matched, so an empty text is not read past its terminator.
  if ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)) *cursor += 2;
}

// Reads the value after '=' and adds the item named by nameToken.
int ParseItem(const char** cursor, int* line, const char* fileName, BpOpt* list, int depth,
              const BpToken& nameToken) {
  BpToken value;
  int rc = BP_NextToken(cursor, &value, line, fileName);
  if (rc != BP_OK) return rc;
  BpList** holder = BP_Holder(list);
  // Copied only once a value token was read, so the return above has nothing to free. From here on
  // each path either hands name to BP_AddValue, which takes it over, or frees it.
  char* name = StrNDup(nameToken.text, nameToken.length);
  switch (value.type) {
    case BP_TOK_NUMBER:
      return BP_AddValue(holder, BP_INT, name, Text(value).c_str(), value.length, nullptr, nullptr,
                         0);
    case BP_TOK_WORD: {
      // Kept in a string of its own so that the length is that of the unescaped text: 0x01 'q' is
      // two bytes in the token but one here.
      const std::string text = BP_UnescapeStr(Text(value).c_str());
      return BP_AddValue(holder, BP_STR, name, text.c_str(), static_cast<int>(text.size()), nullptr,
                         nullptr, 0);
    }
    case BP_TOK_RANGE: {
      BpToken first, second;
      rc = BP_ParseRange(cursor, &first, &second, line, fileName);
      if (rc == BP_OK)
        rc = BP_AddValue(holder, BP_RANGE, name, Text(first).c_str(), first.length, nullptr,
                         Text(second).c_str(), 0);
      else
        SAFE_FREE(name);
      return rc;
    }
    case BP_TOK_STRLIST: {
      char** items = nullptr;
      int count = 0;
      rc = BP_ParseStrList(cursor, &items, &count, line, fileName);
      if (rc == BP_OK)
        return BP_AddValue(holder, BP_STRLIST, name, nullptr, 0, items, nullptr, count);
      // Only the name is left to free; BP_ParseStrList has already released its texts.
      SAFE_FREE(name);
      return rc;
    }
    case BP_TOK_LIST:
      // Limits the recursion. The top list has depth 0, so a list at depth 63 may open one more,
      // at 64, and that one may open none. The test comes before the item is added, so a refused
      // list leaves no trace in the tree.
      if (depth >= BP_MAX_DEPTH) {
        DBG_TRACE(BP_TRACE_ERROR,
                  "%s: Syntax error: lists nested deeper than %d levels.(File: %s, line: %d)",
                  kParseList, BP_MAX_DEPTH, fileName, *line);
        SAFE_FREE(name);
        return BP_BADTYPE;
      }
      // The empty list is added before its contents are read, so items parsed before an error
      // inside it stay in the tree.
      rc = BP_AddValue(holder, BP_LIST, name, nullptr, 0, nullptr, nullptr, 0);
      if (rc != BP_OK) return rc;
      // The new list is the last item of the holder. Its address holds during the call because the
      // nested parse appends to that list's own holder, not to this one.
      return BP_ParseList(cursor, line, fileName, &(*holder)->items[(*holder)->count - 1],
                          depth + 1);
    // Reached by punctuation that cannot start a value, as in "a = ;" or "a = ,".
    default:
      DBG_TRACE(BP_TRACE_ERROR, "%s: Syntax error: Unexpected symbol '%s'.(File: %s, line: %d)",
                kParseList, Text(value).c_str(), fileName, *line);
      SAFE_FREE(name);
      return BP_BADTYPE;
  }
}

}  // namespace

int BP_ParseEquals(const char** cursor, int* line, const char* fileName) {
  BpToken token;
  return Expect(cursor, &token, BP_TOK_CHAR, "=", "BP_ParseEquals", __LINE__, line, fileName);
}

int BP_ParseSemicolon(const char** cursor, int* line, BpToken* token, const char* fileName) {
  const int rc = BP_NextToken(cursor, token, line, fileName);
  // Skips one ';' at most. With ";;" the second is returned as the token, and BP_ParseList then
  // refuses it as a name.
  if (rc != BP_OK || !IsChar(*token, ';')) return rc;
  return BP_NextToken(cursor, token, line, fileName);
}

int BP_ParseRange(const char** cursor, BpToken* first, BpToken* second, int* line,
                  const char* fileName) {
  static const char fcn[] = "BP_ParseRange";
  BpToken token;
  int rc = Expect(cursor, first, BP_TOK_NUMBER, nullptr, fcn, __LINE__, line, fileName);
  if (rc == BP_OK)
    rc = Expect(cursor, &token, BP_TOK_COMMA, nullptr, fcn, __LINE__, line, fileName);
  if (rc == BP_OK)
    rc = Expect(cursor, second, BP_TOK_NUMBER, nullptr, fcn, __LINE__, line, fileName);
  // The text is checked too, because BP_TOK_CHAR covers several characters: "[1, 2)" has the right
  // type here but ends in BP_BADTEXT.
  if (rc == BP_OK) rc = Expect(cursor, &token, BP_TOK_CHAR, "]", fcn, __LINE__, line, fileName);
  return rc;
}

int BP_ParseStrList(const char** cursor, char*** items, int* count, int* line,
                    const char* fileName) {
  static const char fcn[] = "BP_ParseStrList";
  *items = nullptr;
  *count = 0;
  BpToken token;
  int rc = BP_NextToken(cursor, &token, line, fileName);
  // Testing for ')' before each element accepts both "()" and a trailing comma as in "(a,)".
  while (rc == BP_OK && !IsChar(token, ')')) {
    rc = BP_CheckToken(&token, BP_TOK_WORD, nullptr, fcn, __LINE__, *line, fileName);
    if (rc != BP_OK) break;
    // Kept apart from *items so that the old array can still be freed below when growing fails.
    auto* grown = static_cast<char**>(SAFE_REALLOC(*items, (*count + 1) * sizeof(char*)));
    if (grown == nullptr) {
      rc = BP_INVALID;
      break;
    }
    *items = grown;
    (*items)[(*count)++] = UnescapedCopy(token);
    rc = BP_NextToken(cursor, &token, line, fileName);
    // One comma is optional: "'x' 'y'" gives two texts, while a second comma in a row fails the
    // word check.
    if (rc == BP_OK && token.type == BP_TOK_COMMA)
      rc = BP_NextToken(cursor, &token, line, fileName);
  }
  // The end of the text counts as failure here too, so "(x, y" drops the whole list instead of
  // keeping half of it.
  if (rc != BP_OK) {
    FreeTexts(*items, *count);
    *items = nullptr;
    *count = 0;
  }
  return rc;
}

int BP_ParseList(const char** cursor, int* line, const char* fileName, BpOpt* list, int depth) {
  fileName = fileName ? fileName : BP_NO_FILE;
  SkipByteOrderMark(cursor);
  BpToken name;
  int rc = BP_NextToken(cursor, &name, line, fileName);
  while (rc == BP_OK) {
    // A '}' closes nested lists only. At the top it goes on to the word check and is a syntax
    // error.
    if (depth > 0 && IsChar(name, '}')) return BP_OK;
    rc = BP_CheckToken(&name, BP_TOK_WORD, nullptr, kParseList, __LINE__, *line, fileName);
    if (rc == BP_OK) rc = BP_ParseEquals(cursor, line, fileName);
    if (rc == BP_OK) rc = ParseItem(cursor, line, fileName, list, depth, name);
    // Reads the next name into the loop's token, so each round starts with its name at hand.
    if (rc == BP_OK) rc = BP_ParseSemicolon(cursor, line, &name, fileName);
  }
  // Lists still open at the end are accepted. The enclosing level then reads on, meets the end
  // itself and succeeds as well.
  if (rc == BP_EOF) return BP_OK;
  // Traced at the top only, so an error passing up through several levels is reported here once.
  if (depth == 0)
    DBG_TRACE(BP_TRACE_PARSE, "+> %s: Error parsing buffer (code: %d).", kParseList, rc);
  return rc;
}

int BP_ParseBuffer(const char* text, const char* fileName, BpOpt* list) {
  // The type must be checked first, since BP_Holder gives NULL for a non-list and ParseItem needs
  // a holder.
  if (text == nullptr || list == nullptr || list->type != BP_LIST) return BP_INVALID;
  int line = 0;
  return BP_ParseList(&text, &line, fileName, list, 0);
}
