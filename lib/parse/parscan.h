// Keyword scanner of the specification languages: turns characters drawn
// from a callback into tokens (punctuation, keywords of a caller's table,
// words, numbers, quoted strings). It keeps a one-character lookahead in a
// variable of the caller, shared by every parsing function of one text: set
// it to a blank to start a text; 0 means the input is exhausted.
#pragma once

// One keyword row; a table ends with a row without spelling.
struct PsToken {
  const char* spelling;  // matched without regard to case
  int token;             // several spellings may share a token
  int option;            // 1 for most option keywords; not consulted by parsers
  int variant;           // 0 the positive spelling, 1 the negative or alternative one
};

// Next character of the input, 0 at its end. Gets the caller's context pair
// for characters read between tokens, after punctuation and after an opening
// quote; inside words and strings it gets a scratch pair of the scanner.
typedef int (*PsNextCharFn)(void* a, void* b);

// Tokens of the scanner itself; every other token comes from a keyword row.
inline constexpr int PS_TOK_NUMBER = 41;     // a word of decimal digits only
inline constexpr int PS_TOK_WORD = 43;       // any other unquoted word
inline constexpr int PS_TOK_END = 44;        // end of input
inline constexpr int PS_TOK_LBRACE = 45;     // "{"
inline constexpr int PS_TOK_RBRACE = 46;     // "}"
inline constexpr int PS_TOK_COLON = 47;      // ":" while PsColonInWord is off
inline constexpr int PS_TOK_SEMICOLON = 55;  // ";"
inline constexpr int PS_TOK_STRING = 63;     // quoted string
inline constexpr int PS_TOK_BROKEN = 108;    // quoted string broken by a newline
inline constexpr int PS_TOK_PLUS = 224;      // "+"

// Size of the static token text; a word holds at most PsTextSize - 1
// characters, a longer quoted string moves to the heap.
inline constexpr int PsTextSize = 131072;

// Text of the last word, number, keyword or string token (punctuation: its
// character; end: empty), NUL-terminated; valid until the next PsGetToken.
extern const char* PsTokenText;

// While not 0, ":" is an ordinary word character.
extern int PsColonInWord;

// Reads the next token of the input. *option and *variant are the keyword
// row's, 1 and 0 for punctuation, else 0. A quoted string whose text cannot
// grow (the out-of-memory hook returned) ends as PS_TOK_BROKEN.
int PsGetToken(PsNextCharFn next, int* look, void* a, void* b, const PsToken* table, int* option,
               int* variant);

// True when text, written bare between blanks, reads back as one word token
// (PS_TOK_WORD) of the same text: not empty, no blank, "{", "}", ";" or ":"
// (a ":" only with colonInWord, where the word is read with PsColonInWord
// on), no punctuation, quote or comment sign first, not too long, neither a
// keyword of table nor all digits.
bool PsIsPlainWord(const char* text, const PsToken* table, bool colonInWord);

// Spelling of the first row of table with this token and variant, or NULL.
const char* PsFindTokenStr(int token, const PsToken* table, int variant);
