// Internal helpers of the specification writers.
#pragma once

#include <initializer_list>
#include <string>

#include "parscan.h"
#include "wllist.h"

// Hands each text to out in turn; -1 at the first refusal, else 0.
inline int WlPutAll(WlOutputFn out, std::initializer_list<const char*> texts) {
  for (const char* t : texts)
    if (out(t) < 0) return -1;
  return 0;
}

// Where a text stands in the written text. The place decides how the text
// is written so that the reader reads back the same text.
enum class WlPlace {
  // Read as a word or a string, written bare by the layout: bare when it
  // reads back as a word of the table, else quoted.
  Word,
  // Read as a token of any kind (the ABORT_ON_ID and ABORT_TIME values): as
  // Word, and a number bare too.
  Token,
  // Read as a word or a string, written quoted by the layout: between the
  // quote its text does not hold; bare when it holds both kinds (no quote
  // encloses it; only a word holds them).
  Quoted,
  // The path after "host:", read with ":" a word character: as Quoted.
  Path,
};

// The quote character written around text in place ("" for bare): "'" when
// the text's first quote character is a double quote, else a double quote.
// The table is the keywords a bare word must not be (Word, Token).
const char* WlQuoteIn(const char* text, const PsToken* table, WlPlace place);

// The text as written in place: quote, text (none as ""), quote.
std::string WlWord(const char* text, const PsToken* table, WlPlace place);

// One item of a string list as written in the block form: an include item
// ("<", a blank and a name, when includes) as "< " and the name, any other
// item as a text in the quoted place.
std::string WlItem(const char* element, bool includes);

// WlPutList; without includes every item is a plain item (a token list such
// as "-args", where "<x" is one item and must not be written as an include).
int WlPutItems(const IVec* list, WlOutputFn out, int depth, bool includes);

// Where and how the writers write: the output, the depth (0 the inline
// form, else the indent in tabs) and the keyword table.
struct WlWriter {
  WlOutputFn out;
  int depth;
  const PsToken* table;

  std::string Indent() const { return std::string(depth > 0 ? depth : 0, '\t'); }
  WlWriter Deeper() const { return WlWriter{out, depth + 1, table}; }
  // One option: the indent, the spelling of token and variant, the texts
  // after it and a newline (at depth 0 neither indent nor newline). Nothing,
  // and 0, when the table does not spell the keyword.
  int Line(int token, int variant, std::initializer_list<const char*> rest = {}) const;
  // A line of plain texts: the indent, the texts and a newline.
  int Plain(std::initializer_list<const char*> texts) const;
};

// Decimal text of a number.
std::string WlDecimal(long long n);
