// Keyword lookup of command lines and command-mode words. A keyword says how
// far it may be shortened: a '[' inside it ends the part that must be typed.
#pragma once

#include <cstdint>

inline constexpr int32_t CLI_KW_NEGATABLE = 0x1;  // may be given as "no_..."
inline constexpr int CLI_KW_NONE = -1;
inline constexpr int CLI_KW_AMBIGUOUS = -2;

struct CliKeyword {
  int32_t id;
  const char* keyword;
  int32_t flags;
};

int CliMatchAbbrev(const char* word, const char* keyword);
// Id of the one matching row, -1 none, -2 ambiguous (negated left unwritten).
int CliFindKeyword(const char* word, const CliKeyword* table, int rows, int* negated);
// Index of the first "-word" resolving to id, or -1.
int CliFindOption(int argc, const char* const* argv, const CliKeyword* table, int rows, int id,
                  int* negated);
