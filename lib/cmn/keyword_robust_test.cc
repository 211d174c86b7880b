// Robustness of the keyword lookup: random words (empty, long, "no_",
// brackets) against tables whose keywords carry odd brackets give an id,
// -1 or -2 and never read past a string.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyword.h"
#include "robust_testutil.h"

namespace {

constexpr CliKeyword kTable[] = {
    {1, "de[bug", CLI_KW_NEGATABLE},
    {2, "[", 0},
    {3, "x[", CLI_KW_NEGATABLE},
    {4, "a[b[c", 0},
    {5, "no_[x", 0},
    {6, "", CLI_KW_NEGATABLE},
    {7, "help", 0},
    {8, "[[[", 0},
};

TEST(KeywordRobust, RandomWords) {
  RobustGen g(6001);
  const std::string bytes = "abcdeghlpx[_no-";
  for (int round = 0; round < 3000; ++round) {
    std::string w = g.OneIn(4) ? "no_" + g.From(bytes, g.Below(8)) : g.From(bytes, g.Below(12));
    if (g.OneIn(50)) w = std::string(5000, 'd');
    std::vector<char> word = ExactCopy(w + '\0');
    int negated = -7;
    const int id =
        CliFindKeyword(word.data(), kTable, static_cast<int>(std::size(kTable)), &negated);
    EXPECT_TRUE(id >= CLI_KW_AMBIGUOUS && id <= 8) << id;
    CliMatchAbbrev(word.data(), kTable[g.Below(std::size(kTable))].keyword);
    std::string dashed = "-" + w;
    const char* argv[] = {"prog", dashed.c_str(), word.data(), "-"};
    const int at = CliFindOption(4, argv, kTable, static_cast<int>(std::size(kTable)),
                                 static_cast<int>(g.Below(9)), &negated);
    EXPECT_GE(at, -1);
    EXPECT_LT(at, 4);
  }
}

}  // namespace
