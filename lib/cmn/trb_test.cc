/*
 * Runs the troubleshooting table against real catalogues compiled for each test. Install writes
 * and opens a catalogue with the given rows, and the first query afterwards loads them unless a
 * table is already held. TearDown drops the table and closes the catalogue, so no test sees the
 * rows of the one before.
 */
#include "trb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cat/cattest.h"
#include "nls.h"
#include "safemem.h"

static const char SrcId[] = "$Header: /src/lib/cmn/trb_test.cc /main/1 2026/12/12 vorn $";

namespace {

class TrbTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LC_ALL", "C", 1); }
  void TearDown() override {
    TrbExit();
    NlsCloseCatalog();
  }
  // Installs a catalogue whose set 253 holds the rows.
  static void Install(const std::string& rows) {
    // Only the catalogue is replaced, not a table already loaded; LoadsOnceAndAgainAfterExit
    // depends on that.
    NlsCloseCatalog();
    // Set 12 is always present, so without rows the catalogue still has content and only the
    // table's set is absent.
    std::map<int, std::string> sets = {{12, "1\t-\tx\n"}};
    if (!rows.empty()) sets[NlsSetTrb] = rows;
    ASSERT_EQ(cattest::Compile("/opt/vorn/lib/nls/C/vorn.cat", sets), "");
    ASSERT_EQ(NlsOpenCatalog(), 0);
  }
};

// The fourth message does not read as a row, so the valid fifth one must stay unknown.
constexpr char Rows[] =
    "1\t-\t12:1613,\t5 ,\t6\n"
    "2\t-\t12:1004,\t0 ,\t0\n"
    "3\t-\t57:10,\t-1 ,\t7\n"
    "4\t-\tno more rows\n"
    "5\t-\t12:1000,\t1 ,\t1\n";

TEST_F(TrbTest, AnswersFromTheTable) {
  Install(Rows);
  // -9 occurs in no row, so an output left untouched can be told from one that was written.
  int desc = -9, action = -9;
  EXPECT_EQ(TrbGetExtendedInfo(12, 1613, &desc, &action), 1);
  EXPECT_EQ(desc, 5);
  EXPECT_EQ(action, 6);
  // The result is the row's position counted from 1, here the third.
  EXPECT_EQ(TrbGetExtendedInfo(57, 10, &desc, &action), 3);
  EXPECT_EQ(desc, -1);
  EXPECT_EQ(action, 7);
  desc = action = -9;
  EXPECT_EQ(TrbGetExtendedInfo(12, 1000, &desc, &action), 0)
      << "rows end at the first that does not read";
  EXPECT_EQ(desc, -9);
  EXPECT_EQ(action, -9);

  // 12:1 and 57:1613 each match a row in only one half, which shows that set and number are
  // compared together.
  struct Case {
    int set, number, extended, description, actionId;
  } cases[] = {
      {12, 1613, 1, 5, 6}, {12, 1004, 0, 0, 0},   {57, 10, 1, -1, 7},
      {12, 1, 0, -1, -1},  {57, 1613, 0, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrbIsExtendedMessage(c.set, c.number), c.extended) << c.set << ":" << c.number;
    EXPECT_EQ(TrbHasDescription(c.set, c.number), c.description) << c.set << ":" << c.number;
    EXPECT_EQ(TrbHasAction(c.set, c.number), c.actionId) << c.set << ":" << c.number;
  }
}

// A missing table set must look like a message without a row, not like an error.
TEST_F(TrbTest, WithoutRowsEveryQueryAnswersNone) {
  Install("");
  int desc = -9, action = -9;
  EXPECT_EQ(TrbGetExtendedInfo(12, 1613, &desc, &action), 0);
  EXPECT_EQ(TrbIsExtendedMessage(12, 1613), 0);
  EXPECT_EQ(TrbHasDescription(12, 1613), -1);
  EXPECT_EQ(TrbHasAction(12, 1613), -1);
}

TEST_F(TrbTest, LoadsOnceAndAgainAfterExit) {
  Install(Rows);
  TrbInit();
  EXPECT_EQ(TrbHasAction(12, 1613), 6);
  // The new catalogue has other ids for the same message, so the answer tells which table is in
  // use: 6 from the old one, 3 after TrbExit.
  Install("1\t-\t12:1613,\t2 ,\t3\n");
  TrbInit();
  EXPECT_EQ(TrbHasAction(12, 1613), 6) << "loaded once";
  TrbExit();
  EXPECT_EQ(TrbHasAction(12, 1613), 3) << "loaded again on the next query";
}

// 1100 rows go past two steps of 512; row 513 is the first one stored after the table has grown.
TEST_F(TrbTest, GrowsBeyondTheFirstRows) {
  std::string rows;
  for (int n = 1; n <= 1100; ++n)
    rows +=
        std::to_string(n) + "\t-\t30:" + std::to_string(n) + ",\t" + std::to_string(n) + " ,\t0\n";
  Install(rows);
  int desc = 0, action = 0;
  EXPECT_EQ(TrbGetExtendedInfo(30, 1100, &desc, &action), 1100);
  EXPECT_EQ(desc, 1100);
  EXPECT_EQ(TrbGetExtendedInfo(30, 513, &desc, &action), 513);
}

TEST_F(TrbTest, ParseNextFindsExtendedReferences) {
  Install(Rows);
  // Two of the references qualify. The others fail by trailing text, by ids of 0, by having no row
  // or by lacking a ']', yet each '[' is replaced.
  char text[] = "see [12:1613] and [12:1613 a], [12:1004], [99:1], [57:10] [open";
  char** refs = nullptr;
  int n = TrbParseNext(text, &refs);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(refs[0], "12:1613");
  EXPECT_STREQ(refs[1], "57:10");
  EXPECT_STREQ(text, "see X12:1613] and X12:1613 a], X12:1004], X99:1], X57:10] Xopen");
  // The copies are freed before the array that holds them.
  for (int i = 0; i < n; ++i) SAFE_FREE(refs[i]);
  SAFE_FREE(refs);

  char plain[] = "no references";
  EXPECT_EQ(TrbParseNext(plain, &refs), 0);
  // An array is handed out even for a count of 0, so it is freed here as well.
  SAFE_FREE(refs);
}

}  // namespace
