// Robustness of the wildcard matcher: random patterns (unclosed brackets,
// long runs of '*', ranges at the ends) against random texts give 0 or 1
// quickly and never read past either string.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panmatch.h"
#include "robust_testutil.h"

namespace {

TEST(PanMatchRobust, RandomPatternsAndTexts) {
  RobustGen g(5001);
  const std::string patternBytes = "*?[]!-^/\\abAB.\x01\xFF";
  const std::string textBytes = "abAB/.-]\\[\xFF";
  for (int round = 0; round < 3000; ++round) {
    std::string p = g.OneIn(5) ? g.MutateSome("[a-z]*.[!c]?") : g.From(patternBytes, g.Below(40));
    p = p.substr(0, p.find('\0'));
    std::vector<char> pattern = ExactCopy(p + '\0');
    std::vector<char> text = ExactCopy(g.From(textBytes, g.Below(60)) + '\0');
    const int r = PanMatch(pattern.data(), text.data(), static_cast<char>(g.Below(16)));
    EXPECT_TRUE(r == 0 || r == 1) << r;
  }
}

TEST(PanMatchRobust, StarsAndQuestionMarksAgreeWithTheCLibrary) {
  RobustGen g(5002);
  for (int round = 0; round < 3000; ++round) {
    const std::string p = g.From("**?ab/", g.Below(12));
    const std::string t = g.From("ab/", g.Below(14));
    const bool path = g.OneIn(2);
    const int expected =
        fnmatch(p.c_str(), t.c_str(), FNM_NOESCAPE | (path ? FNM_PATHNAME : 0)) == 0 ? 1 : 0;
    EXPECT_EQ(PanMatch(p.c_str(), t.c_str(), path ? PANMATCH_PATH : 0), expected)
        << p << " " << t << " " << path;
  }
}

TEST(PanMatchRobust, ManyStarsStayBounded) {
  // Backtracking over many stars against a long text that never matches.
  const std::string pattern = std::string(30, '*') + "b";
  const std::string text(3000, 'a');
  EXPECT_EQ(PanMatch(pattern.c_str(), text.c_str(), 0), 0);
  const std::string mixed = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_EQ(PanMatch(mixed.c_str(), text.c_str(), PANMATCH_PATH), 0);
}

}  // namespace
