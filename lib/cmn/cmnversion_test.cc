/*
 * Checks version ordering, the compatibility decision between two components, and the product and
 * version texts built from the build constants. The first two groups are tables of cases run
 * through one parameterized body, so a new rule is tested by adding a row. The text tests compute
 * the expected string from the same constants the library uses, then probe the buffer size at
 * which the text stops fitting. Comparisons in the tables follow the library's own order, in which
 * a longer version can rank below a shorter one.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cmninit.h"
#include "kesmark.h"
#include "str.h"

namespace {

struct CompareCase {
  const char* a;
  const char* b;
  // Expected sign of the comparison, -1, 0 or 1; the size of the result is not part of the
  // contract.
  int sign;
};

class CompareVersions : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareVersions, Sign) {
  const CompareCase& c = GetParam();
  int result = CmnCompareVersions(c.a, c.b);
  // Folds any positive result to 1 and any negative one to -1: a result of 7 gives 1 - 0, a result
  // of -3 gives 0 - 1.
  EXPECT_EQ((result > 0) - (result < 0), c.sign)
      << "a=" << StrOrEmpty(c.a) << " b=" << StrOrEmpty(c.b);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareVersions,
    ::testing::Values(CompareCase{"A.06.00", "A.06.00", 0},
                      // The side that still has components compares lower.
                      CompareCase{"A.06.00", "A.06", -1}, CompareCase{"A.06", "A.06.00", 1},
                      // Components compare byte-wise.
                      CompareCase{"A.10", "A.9", -1}, CompareCase{"A.06.01", "A.06.00", 1},
                      CompareCase{"B.01", "A.99", 1},
                      // An empty version has no components.
                      CompareCase{"", "", 0}, CompareCase{nullptr, "", 0}, CompareCase{"", "A", 1},
                      CompareCase{"A", nullptr, -1}, CompareCase{"A..B", "A..B", 0},
                      CompareCase{"A..B", "A.0.B", -1}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct CompatCase {
  const char* compA;
  const char* textA;
  const char* compB;
  const char* textB;
  // 1 when the two sides may work together, 0 when not.
  int result;
};

class Compatible : public ::testing::TestWithParam<CompatCase> {};

TEST_P(Compatible, Result) {
  const CompatCase& c = GetParam();
  EXPECT_EQ(IsCompatible(c.compA, c.textA, c.compB, c.textB), c.result)
      << c.compA << "/" << c.textA << " " << c.compB << "/" << c.textB;
}

// The minimum A.04.00.%B0 fits the order tested above: A.04.00 has fewer components, so it ranks
// higher and passes, while A.03.99 is already lower at its second component. A.05 passes because
// "05" against "04" decides before the lengths matter.
INSTANTIATE_TEST_SUITE_P(Cases, Compatible,
                         ::testing::Values(
                             // Rows with an empty component match any component.
                             CompatCase{"BSM", "VORN A.03.00", "VBDA", "VORN A.03.00", 1},
                             CompatCase{"XYZ", "VORN A.02.99", "VBDA", "VORN A.03.00", 0},
                             CompatCase{"CRS", "VORN A.03.00", "CRS", "VORN A.05.10", 1},
                             CompatCase{"DBSM", "VORN A.03.50", "DBSM", "VORN A.02.00", 0},
                             // Pairs not in the table need the closing row's minimum A.04.00.%B0.
                             CompatCase{"CRS", "VORN A.03.00", "MMD", "VORN A.03.00", 0},
                             CompatCase{"CRS", "VORN A.03.99", "MMD", "VORN A.05.00", 0},
                             CompatCase{"CRS", "VORN A.04.00", "MMD", "VORN A.04.00", 1},
                             CompatCase{"CRS", "VORN A.04.00.%B0", "MMD", "VORN A.05.00", 1},
                             CompatCase{"CRS", "VORN A.05", "MMD", "VORN A.05.00", 1},
                             // Names split at the last blank must agree; a text needs a blank.
                             CompatCase{"CRS", "Cell Manager A.06.00", "CRS",
                                        "Cell Manager A.06.00", 1},
                             CompatCase{"CRS", "VORN A.06.00", "CRS", "OTHER A.06.00", 0},
                             CompatCase{"CRS", "A.06.00", "CRS", "A.06.00", 0}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ProductString, FitsOrIsEmpty) {
  char buf[64];
  std::string expected = std::string(CmnProductName) + " " + CmnProductVersion;
  CmnGetProductString(sizeof buf, buf);
  EXPECT_EQ(buf, expected);

  // The product name alone is longer than 20 characters.
  strcpy(buf, "old");
  CmnGetProductString(20, buf);
  EXPECT_STREQ(buf, "");

  // The text needs both lengths plus a blank and the terminator, that is 2 more, yet the function
  // asks for 6 more. A buffer four bytes larger than the text is therefore the smallest accepted
  // one.
  long least = static_cast<long>(strlen(CmnProductName) + strlen(CmnProductVersion) + 6);
  strcpy(buf, "old");
  CmnGetProductString(least - 1, buf);
  EXPECT_STREQ(buf, "");
  CmnGetProductString(least, buf);
  EXPECT_EQ(buf, expected);
}

// Without room for even a terminator the buffer must stay as it was, so "old" survives a size of
// zero and a negative size.
TEST(ProductString, SizeZeroWritesNothing) {
  char buf[4] = "old";
  CmnGetProductString(0, buf);
  CmnGetVersionString(0, buf);
  CmnGetVersionString(-5, buf);
  EXPECT_STREQ(buf, "old");
}

TEST(VersionString, NamesBrandingProgramAndBuild) {
  // The blanks and the tab around the name must be gone in the version text.
  CmnSetProgName("  VORNTEST \t");
  // Formatting the build time with the library's own function keeps the test independent of locale
  // and time zone.
  char built[STR_TIME_BUF];
  StrFromTime(built, sizeof built, STR_TIME_LOCALE, CmnBuildInfo.buildTime);
  std::string expected = std::string(GetKesmarkString(KesmarkProductName)) + " " +
                         GetKesmarkString(KesmarkProductRelease) +
                         ": VORNTEST, internal build 331, built on " + built;
  char buf[512];
  CmnGetVersionString(sizeof buf, buf);
  EXPECT_EQ(buf, expected);

  // Exactly the text and its terminator fit; one byte less gives "".
  CmnGetVersionString(static_cast<long>(expected.size() + 1), buf);
  EXPECT_EQ(buf, expected);
  // Filling the buffer with 'x' shows that a refused text writes the terminator at index 0 and
  // leaves the next byte alone.
  char small[512];
  memset(small, 'x', sizeof small);
  CmnGetVersionString(static_cast<long>(expected.size()), small);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(small[1], 'x');
}

TEST(BuildInfo, Constants) {
  EXPECT_STREQ(CmnBuildInfo.buildNumber, "331");
  EXPECT_EQ(CmnBuildInfo.buildTime, 1151975007);
  EXPECT_STREQ(CmnProductVersion, "A.06.00");
}

}  // namespace
