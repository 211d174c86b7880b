/*
 * Pins how the lookup shortens, negates and refuses words, using small fixed tables and literal
 * expected ids. Where the flag is preset to 9, a value the lookup does not write, a check can tell
 * an untouched flag from a written one.
 */
#include "keyword.h"

#include <gtest/gtest.h>

namespace {

// "copy" fits "co[pyid" but not "copylist", which has no '[' and must be typed whole; "copylist"
// fails "co[pyid" at 'l' against 'i'. So neither word is ambiguous.
constexpr CliKeyword CopyTable[] = {
    {7, "ve[rsion", 0}, {23, "lo[g", CLI_KW_NEGATABLE}, {30, "co[pyid", 0}, {31, "copylist", 0},
    {40, "deb[ug", 0},
};
constexpr int CopyRows = sizeof CopyTable / sizeof CopyTable[0];

constexpr CliKeyword ModeTable[] = {
    {1, "mou[nt", 0}, {2, "ab[ort", 0}, {3, "can[cel", 0}, {4, "he[lp", 0}, {5, "q[uit", 0},
};

// "c:5" matches "c:[x" because the ':' ends the word once the '[' is passed; "c:" fails "c:xyz",
// which has no '[' and still has letters left.
TEST(CliMatchAbbrev, RequiredPartAndPrefix) {
  struct Case {
    const char* word;
    const char* keyword;
    int want;
  } cases[] = {
      {"VERSION", "ve[rsion", 1}, {"ve", "ve[rsion", 1},       {"v", "ve[rsion", 0},
      {"vers", "ve[rsion", 1},    {"versions", "ve[rsion", 0}, {"vex", "ve[rsion", 0},
      {"copy", "copylist", 0},    {"copylist", "copylist", 1}, {"copy", "co[pyid", 1},
      {"", "copylist", 0},        {"", "ve[rsion", 0},         {"c:5", "c:", 1},
      {"c:", "c:xyz", 0},         {"c:5", "c:[x", 1},          {nullptr, "a", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CliMatchAbbrev(c.word, c.keyword), c.want)
        << (c.word ? c.word : "(null)") << " / " << c.keyword;
}

TEST(CliFindKeyword, NoPrefix) {
  int neg = 9;
  EXPECT_EQ(CliFindKeyword("no_log", CopyTable, CopyRows, &neg), 23);
  EXPECT_EQ(neg, 1);
  EXPECT_EQ(CliFindKeyword("NO_LOG", CopyTable, CopyRows, &neg), 23);
  EXPECT_EQ(neg, 1);
  EXPECT_EQ(CliFindKeyword("log", CopyTable, CopyRows, &neg), 23);
  EXPECT_EQ(neg, 0);
  // "version" would match, but its row is not negatable; the flag is written even though nothing
  // is found.
  EXPECT_EQ(CliFindKeyword("no_version", CopyTable, CopyRows, &neg), -1);
  EXPECT_EQ(neg, 1);
  EXPECT_EQ(CliFindKeyword("no_", CopyTable, CopyRows, &neg), -1);
  EXPECT_EQ(neg, 0);
  EXPECT_EQ(CliFindKeyword("", CopyTable, CopyRows, &neg), -1);
  EXPECT_EQ(CliFindKeyword("copy", CopyTable, CopyRows, nullptr), 30);
  EXPECT_EQ(CliFindKeyword("copylist", CopyTable, CopyRows, nullptr), 31);
}

TEST(CliFindKeyword, CommandModeWords) {
  struct Case {
    const char* word;
    int id;
  } cases[] = {{"mou", 1},     {"moun", 1}, {"mount", 1}, {"MOUNT", 1}, {"mo", -1},
               {"mountx", -1}, {"q", 5},    {"ab", 2},    {"a", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(CliFindKeyword(c.word, ModeTable, 5, nullptr), c.id) << c.word;
}

// A repeated id does not resolve the tie. A third letter does: 'c' disagrees with 'd', leaving one
// row.
TEST(CliFindKeyword, AmbiguousLeavesFlagUnwritten) {
  constexpr CliKeyword twoRows[] = {{1, "ab[c", 0}, {2, "ab[d", 0}};
  constexpr CliKeyword sameId[] = {{1, "ab[c", 0}, {1, "ab[d", 0}};
  int neg = 9;
  EXPECT_EQ(CliFindKeyword("ab", twoRows, 2, &neg), -2);
  EXPECT_EQ(neg, 9);
  EXPECT_EQ(CliFindKeyword("ab", sameId, 2, &neg), -2);
  EXPECT_EQ(neg, 9);
  EXPECT_EQ(CliFindKeyword("abc", twoRows, 2, &neg), 1);
}

// With "no_" the second row is skipped before it is compared, so "lo" is no longer ambiguous.
TEST(CliFindKeyword, NegatedLookupSkipsRowsWithoutPrefix) {
  constexpr CliKeyword rows[] = {{1, "lo[g", CLI_KW_NEGATABLE}, {2, "lo[ck", 0}};
  EXPECT_EQ(CliFindKeyword("lo", rows, 2, nullptr), -2);
  int neg = 0;
  EXPECT_EQ(CliFindKeyword("no_lo", rows, 2, &neg), 1);
  EXPECT_EQ(neg, 1);
}

// Index 1 lacks the '-', and "-no_log" at 3 comes before "-log" at 4, so id 23 gives 3.
TEST(CliFindOption, FirstOccurrence) {
  const char* argv[] = {"prog", "log", "-version", "-no_log", "-log"};
  int neg = 9;
  EXPECT_EQ(CliFindOption(5, argv, CopyTable, CopyRows, 23, &neg), 3);
  EXPECT_EQ(neg, 1);
  EXPECT_EQ(CliFindOption(5, argv, CopyTable, CopyRows, 7, &neg), 2);
  EXPECT_EQ(neg, 0);
  EXPECT_EQ(CliFindOption(5, argv, CopyTable, CopyRows, 40, &neg), -1);
  const char* first[] = {"-deb", "x", "-debug"};
  // The search starts at index 0; argv[0] is not skipped as a program name.
  EXPECT_EQ(CliFindOption(3, first, CopyTable, CopyRows, 40, nullptr), 0);
  EXPECT_EQ(CliFindOption(0, first, CopyTable, CopyRows, 40, nullptr), -1);
}

}  // namespace
