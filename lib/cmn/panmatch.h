// Wildcard matching of a whole text: '?', '*' and bracket expressions with
// '!' negation and ranges; no escape character.
#pragma once

inline constexpr char PANMATCH_PATH = 1;       // wildcards never match '/'
inline constexpr char PANMATCH_NOCASE = 2;     // letters ignore case...
inline constexpr char PANMATCH_CASE = 4;       // ...unless this forces exact case
inline constexpr char PANMATCH_NOBRACKET = 8;  // '[' is an ordinary character

int PanMatch(const char* pattern, const char* text, char flags);
// p points after '['; the position after ']' when c is in the set, else NULL.
const char* PanMatchBracket(const char* p, char c);
