// Keyword lookup of command lines and command-mode words against a table of
// shortenable, negatable and whole-word keywords.
#include <cstddef>
#include <cstdint>

#include "fuzzutil.h"
#include "keyword.h"

namespace {

// Ids run from 1 without a gap, so the loop up to kRows asks for each row; a new row takes the
// next number. Rows 8 to 10 hold the odd spellings: a bare bracket, an empty name and two
// brackets.
const CliKeyword kTable[] = {
    {1, "ver[sion", 0},
    {2, "help", 0},
    {3, "deb[ug", 0},
    {4, "add", 0},
    {5, "remove", 0},
    {6, "userg[roup", 0},
    {7, "prot[ect", CLI_KW_NEGATABLE},
    {8, "[", 0},
    {9, "", 0},
    {10, "a[b[c", CLI_KW_NEGATABLE},
    {11, "no_x", 0},
};
constexpr int kRows = sizeof kTable / sizeof kTable[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = FuzzWords(data, size, 16);
  std::vector<const char*> argv;
  // These pointers borrow from words, which must stay unchanged while argv is in use.
  for (const std::string& w : words) argv.push_back(w.c_str());
  int negated = 0;
  // FuzzWords returns at least one word, so argv[0] exists even for empty input.
  CliFindKeyword(argv[0], kTable, kRows, &negated);
  if (argv.size() > 1) CliMatchAbbrev(argv[0], argv[1]);
  for (int id = 1; id <= kRows; ++id)
    CliFindOption(static_cast<int>(argv.size()), argv.data(), kTable, kRows, id, &negated);
  return 0;
}
