/*
 * Resolves a typed word to a row of a keyword table. The lookup strips a "no_" first, compares
 * what is left with the rows that qualify, and gives up as soon as a second row matches. The
 * option search sends the words behind a '-' through that same lookup.
 */
#include "keyword.h"

#include <cctype>

static constexpr char RequiredEnd = '[';

// Upper-case letters of the word are lowered; keywords are lower case.
static bool Agree(char w, char k) {
  const auto uw = static_cast<unsigned char>(w);
  return (isupper(uw) ? static_cast<char>(tolower(uw)) : w) == k;
}

int CliMatchAbbrev(const char* word, const char* keyword) {
  if (word == nullptr || keyword == nullptr) return 0;
  const char* w = word;
  const char* k = keyword;
  bool required = false;  // the part before '[' has been matched
  for (;;) {
    while (*w != '\0' && *k != RequiredEnd && Agree(*w, *k)) {
      ++w;
      ++k;
    }
    if (*k == RequiredEnd) {
      required = true;
      ++k;
    }
    // A ':' just matched ends the word as well, so "c:5" matches "c:"; w > word keeps w[-1] inside
    // the string.
    if (*w == '\0' || (w > word && w[-1] == ':')) return (*k == '\0' || required) ? 1 : 0;
    if (*k == '\0' || !required || !Agree(*w, *k)) return 0;
  }
}

// The tests run left to right and stop at the terminator, so short words are not overread; a bare
// "no_" does not count.
static bool HasNoPrefix(const char* w) {
  return (w[0] == 'n' || w[0] == 'N') && (w[1] == 'o' || w[1] == 'O') && w[2] == '_' &&
         w[3] != '\0';
}

int CliFindKeyword(const char* word, const CliKeyword* table, int rows, int* negated) {
  static constexpr int prefixLen = 3;  // "no_"
  if (word == nullptr) word = "";
  const bool neg = HasNoPrefix(word);
  if (neg) word += prefixLen;
  int id = CLI_KW_NONE;
  bool found = false;
  for (int i = 0; i < rows; ++i) {
    if (neg && !(table[i].flags & CLI_KW_NEGATABLE)) continue;
    if (!CliMatchAbbrev(word, table[i].keyword)) continue;
    if (found) return CLI_KW_AMBIGUOUS;
    found = true;
    id = table[i].id;
  }
  if (negated != nullptr) *negated = neg ? 1 : 0;
  return id;
}

int CliFindOption(int argc, const char* const* argv, const CliKeyword* table, int rows, int id,
                  int* negated) {
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    // *negated is also rewritten by words passed on the way, so it means something only on a hit.
    if (a != nullptr && a[0] == '-' && CliFindKeyword(a + 1, table, rows, negated) == id) return i;
  }
  return -1;
}
