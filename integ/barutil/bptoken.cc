// Tokens of the option-tree text: whitespace is every byte 1..32, '#'
// comments run to the end of the line, single quotes enclose strings with
// line breaks, specials stand alone, everything else forms words.
#include <cctype>
#include <cstring>
#include <string>

#include "bpoptint.h"
#include "dbg.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/integ/barutil/bptoken.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kFcn[] = "BP_NextToken";
constexpr char kSpecials[] = "=;,\"{}[]()#";

// A byte above 127 is no blank whether char is signed or not: it is either negative or greater
// than ' '.
bool IsBlank(char c) { return c >= 1 && c <= ' '; }
// strchr also finds the terminating NUL of kSpecials, so the end of the text has to be ruled out
// first.
bool IsSpecial(char c) { return c != '\0' && strchr(kSpecials, c) != nullptr; }

// Steps over one line break at p ("\n", "\r\n" or a lone "\r"), counting it.
const char* SkipBreak(const char* p, int* line) {
  // Stepping over the '\r' of a pair first makes "\r\n" count as one line.
  if (*p == '\r' && p[1] == '\n') ++p;
  if (*p == '\n' || *p == '\r') ++*line;
  return p + 1;
}

// Loops because blanks and comments can follow each other in any order; stops at a token or at the
// NUL.
const char* SkipBlanksAndComments(const char* p, int* line) {
  for (;;) {
    if (IsBlank(*p)) {
      p = (*p == '\n' || *p == '\r') ? SkipBreak(p, line) : p + 1;
    } else if (*p == '#') {
      while (*p != '\0' && *p != '\n') ++p;
      if (*p == '\n') p = SkipBreak(p, line);
    } else {
      return p;
    }
  }
}

// Openers and the comma get types of their own; the other specials share BP_TOK_CHAR and are told
// apart by their text.
int SingleCharType(char c) {
  switch (c) {
    case '[':
      return BP_TOK_RANGE;
    case ',':
      return BP_TOK_COMMA;
    case '(':
      return BP_TOK_STRLIST;
    case '{':
      return BP_TOK_LIST;
    default:
      return BP_TOK_CHAR;
  }
}

std::string Text(const BpToken* t) { return std::string(t->text, t->length); }

void TraceToken(const BpToken* t) {
  if (DbgIsLevelOn(BP_TRACE_TOKEN) == 0) return;
  // Token texts point into the input and have no terminator, so the precision n bounds what is
  // printed.
  const int n = t->length < BP_TOKEN_TRACE_MAX ? t->length : BP_TOKEN_TRACE_MAX;
  DBG_TRACE(BP_TRACE_TOKEN, "+> %s: TOKEN: %d '%.*s'\n", kFcn, t->type, n, t->text);
}

}  // namespace

// Looks at length bytes only: "12x" is a number with length 2 but not with length 3. A sign needs
// a digit after it.
int BP_IsNumber(const char* text, int length) {
  if (text == nullptr || length <= 0) return 0;
  int i = (*text == '+' || *text == '-') ? 1 : 0;
  if (i >= length) return 0;
  for (; i < length; ++i)
    if (!isdigit(static_cast<unsigned char>(text[i]))) return 0;
  return 1;
}

// The token refers to the caller's text, which must outlive it. At BP_EOF and BP_EOFSTRING the
// token is left unset; line has by then counted the breaks passed.
int BP_NextToken(const char** cursor, BpToken* token, int* line, const char* fileName) {
  const char* p = SkipBlanksAndComments(*cursor, line);
  *cursor = p;
  if (*p == '\0') return BP_EOF;
  if (*p == '\'') {
    const char* start = ++p;
    while (*p != '\0' && *p != '\'') p = (*p == '\n' || *p == '\r') ? SkipBreak(p, line) : p + 1;
    // The cursor moves to the NUL, so another call returns BP_EOF.
    if (*p == '\0') {
      DBG_TRACE(BP_TRACE_ERROR, "%s: Unexpected end of file in string.(File:%s, Line: %d)", kFcn,
                fileName ? fileName : BP_NO_FILE, *line);
      *cursor = p;
      return BP_EOFSTRING;
    }
    *token = {start, static_cast<int>(p - start), BP_TOK_WORD};
    *cursor = p + 1;
  } else if (IsSpecial(*p)) {
    *token = {p, 1, SingleCharType(*p)};
    *cursor = p + 1;
  } else {
    // A quote is not special, so it ends no word: "ab'c d" gives ab'c and d.
    const char* start = p;
    while (*p != '\0' && !IsBlank(*p) && !IsSpecial(*p)) ++p;
    const int length = static_cast<int>(p - start);
    *token = {start, length, BP_IsNumber(start, length) ? BP_TOK_NUMBER : BP_TOK_WORD};
    *cursor = p;
  }
  TraceToken(token);
  return BP_OK;
}

int BP_CheckToken(const BpToken* token, int type, const char* text, const char* fcn, int srcLine,
                  int line, const char* fileName) {
  fileName = fileName ? fileName : BP_NO_FILE;
  // The type is compared before the text, so a token wrong in both returns BP_BADTYPE.
  if (token->type != type) {
    DBG_TRACE(BP_TRACE_ERROR,
              "%s:%d: Syntax error: expected token type %d differs from %d for '%s'.(File: %s, "
              "line: %d)",
              fcn, srcLine, type, token->type, Text(token).c_str(), fileName, line);
    return BP_BADTYPE;
  }
  if (text != nullptr && StrNCaseCmp(token->text, text, token->length) != 0) {
    DBG_TRACE(BP_TRACE_ERROR,
              "%s:%d: Syntax error: expected token '%s' differs from '%s'.(File: %s, line: %d)",
              fcn, srcLine, text, Text(token).c_str(), fileName, line);
    return BP_BADTEXT;
  }
  return BP_OK;
}
