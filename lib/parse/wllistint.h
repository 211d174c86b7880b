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

// The quote character WlPutQuoted writes around text: "'" when its first
// quote character is a double quote, else a double quote; none for a word
// that holds both kinds (no quote could enclose it, and it reads back bare).
// Every quoted text of the writers takes it, so that it reads back.
const char* WlQuoteOf(const char* text);

// WlPutList; without includes every item is a plain item (a token list such
// as "-args", where "<x" is one item and must not be written as an include).
int WlPutItems(const IVec* list, WlOutputFn out, int depth, bool includes);

// The quotes of a value that the layout writes bare: none when it reads back
// as a word of table, else those of WlQuoteOf (a host with a blank, a
// keyword, a text that starts with a quote).
const char* WlValueQuote(const char* text, const PsToken* table);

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
