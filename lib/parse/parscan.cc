/*
 * Cuts specification text into tokens, one for each call of PsGetToken. A call drops the previous
 * text, skips blanks and comments and then goes by the lookahead: punctuation is taken at once, a
 * quote starts a string, and anything else starts a word that is looked up in the caller's table.
 * The text buffer is shared by all scans in the process, while the lookahead belongs to the caller
 * and carries the position from one call to the next.
 */
#include "parscan.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "safemem.h"

static const char SrcId[] = "$Header: /src/lib/parse/parscan.cc /main/1 2026/12/12 vorn $";

int PsColonInWord = 0;

namespace {

char staticText[PsTextSize];
// A quoted string longer than the static text moves here; the first heap
// buffer holds two static texts, each growth adds one.
char* heapText = nullptr;
constexpr size_t kHeapFirst = 2 * static_cast<size_t>(PsTextSize);

// The buffer the token text is written to and its size.
char* text = staticText;
size_t textSize = PsTextSize;

// Goes back to an empty static text. PsTokenText may still point to the released block afterwards,
// so PsGetToken sets it again right away.
void ReleaseHeap() {
  SAFE_FREE(heapText);
  heapText = nullptr;
  text = staticText;
  textSize = PsTextSize;
  staticText[0] = '\0';
}

// Room for one more character and the NUL; false when the heap cannot grow.
bool Room(size_t length) {
  // With the static 131072 bytes, length 131070 still fits: the character goes to index 131070 and
  // the NUL to 131071. Length 131071 moves the text to 262144 bytes, and the next growth gives
  // 393216.
  if (length + 1 < textSize) return true;
  const size_t size = heapText == nullptr ? kHeapFirst : textSize + PsTextSize;
  void* grown = SAFE_REALLOC(heapText, size);
  if (grown == nullptr) return false;
  // Only the move out of the static buffer needs this copy; later growths carry the old contents
  // along.
  if (heapText == nullptr) memcpy(grown, staticText, length);
  heapText = static_cast<char*>(grown);
  text = heapText;
  textSize = size;
  return true;
}

bool IsSpace(int c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Quotes, "+" and "#" are missing here on purpose of the syntax: they have a meaning only at the
// start of a token, so "a+b" and "b#c" are single words.
bool EndsWord(int c) {
  return c == 0 || IsSpace(c) || c == ';' || c == '{' || c == '}' ||
         (c == ':' && PsColonInWord == 0);
}

int Punctuation(int c) {
  switch (c) {
    case '{':
      return PS_TOK_LBRACE;
    case '}':
      return PS_TOK_RBRACE;
    case ';':
      return PS_TOK_SEMICOLON;
    case '+':
      return PS_TOK_PLUS;
    case ':':
      return PsColonInWord == 0 ? PS_TOK_COLON : -1;
    default:
      return -1;
  }
}

// Reads characters into the lookahead: with the caller's context pair
// between tokens, with a scratch pair inside words and strings.
struct Reader {
  PsNextCharFn next;
  int* look;
  void* a;
  void* b;
  // Both start at 0 for each token, because PsGetToken builds a new Reader; what the callback
  // stores in them is lost after the call.
  int scratchA = 0;
  int scratchB = 0;

  void Take() { *look = next(a, b); }
  void TakeInside() { *look = next(&scratchA, &scratchB); }
};

// Skips blanks and comments; false at the end of input.
bool SkipToToken(Reader& r) {
  // A comment stops at its newline, which the next round skips as a blank; the loop thus passes
  // over several comment lines in a row.
  for (;;) {
    while (*r.look != 0 && IsSpace(*r.look)) r.Take();
    if (*r.look != '#') return *r.look != 0;
    while (*r.look != 0 && *r.look != '\n') r.Take();
  }
}

// Only the quote that opened the string closes it, and there is no escape character. The end of
// input also closes it, still as PS_TOK_STRING.
int QuotedString(Reader& r) {
  const int quote = *r.look;
  r.Take();
  size_t length = 0;
  int token = PS_TOK_STRING;
  while (*r.look != 0 && *r.look != quote) {
    if (!Room(length)) {
      token = PS_TOK_BROKEN;
      break;
    }
    const int c = *r.look;
    text[length++] = static_cast<char>(c);
    r.TakeInside();
    // The newline is already stored and passed, so the next token starts on the following line.
    if (c == '\n') {
      token = PS_TOK_BROKEN;
      break;
    }
  }
  text[length] = '\0';
  if (token == PS_TOK_STRING && *r.look == quote) r.TakeInside();
  return token;
}

bool AllDigits(const char* s) {
  for (; *s != '\0'; ++s)
    if (!isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

int Word(Reader& r, const PsToken* table, int* option, int* variant) {
  size_t length = 0;
  // The caller has dealt with every character that ends a word, so at least one is taken here. A
  // word stays in the static buffer; what exceeds 131071 characters becomes the next token.
  while (!EndsWord(*r.look) && length < PsTextSize - 1) {
    text[length++] = static_cast<char>(*r.look);
    r.TakeInside();
  }
  text[length] = '\0';
  for (const PsToken* row = table; row->spelling != nullptr; ++row) {
    if (strcasecmp(row->spelling, text) == 0) {
      *option = row->option;
      *variant = row->variant;
      return row->token;
    }
  }
  return AllDigits(text) ? PS_TOK_NUMBER : PS_TOK_WORD;
}

}  // namespace

const char* PsTokenText = staticText;

int PsGetToken(PsNextCharFn next, int* look, void* a, void* b, const PsToken* table, int* option,
               int* variant) {
  ReleaseHeap();
  PsTokenText = text;
  *option = 0;
  *variant = 0;
  Reader r{next, look, a, b};
  if (*look == 0 || !SkipToToken(r)) return PS_TOK_END;
  const int c = *look;
  int token = Punctuation(c);
  if (token >= 0) {
    staticText[0] = static_cast<char>(c);
    staticText[1] = '\0';
    *option = 1;
    r.Take();
    return token;
  }
  if (c == '"' || c == '\'') {
    token = QuotedString(r);
  } else {
    token = Word(r, table, option, variant);
  }
  // Taken again because a long string may have moved the text to the heap.
  PsTokenText = text;
  return token;
}

bool PsIsPlainWord(const char* text, const PsToken* table, bool colonInWord) {
  const size_t n = strlen(text);
  // A leading ":" is left to the loop below, since Punctuation goes by the current PsColonInWord
  // and not by colonInWord.
  if (n == 0 || n > PsTextSize - 1 || text[0] == '"' || text[0] == '\'' || text[0] == '#' ||
      (Punctuation(text[0]) >= 0 && text[0] != ':') || AllDigits(text))
    return false;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c == ':' ? !colonInWord : EndsWord(static_cast<unsigned char>(*c))) return false;
  for (const PsToken* row = table; row->spelling != nullptr; ++row)
    if (strcasecmp(row->spelling, text) == 0) return false;
  return true;
}

const char* PsFindTokenStr(int token, const PsToken* table, int variant) {
  for (const PsToken* row = table; row->spelling != nullptr; ++row)
    if (row->token == token && row->variant == variant) return row->spelling;
  return nullptr;
}
