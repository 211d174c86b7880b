// The syntax check of exclude files and the default exclude file of the
// catalogue.
#include <gtest/gtest.h>

#include "automaton.h"
#include "cmninit.h"
#include "nls.h"
#include "vorndbkq.h"

namespace {

// Runs Process on exclude-file texts, with CmnInit and CmnExit around each test, and checks its
// result and the line number it leaves in AutoKq.
class KqProcess : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CmnInit("VORNTEST", "", "", "", "", 0), 0); }
  void TearDown() override { CmnExit(); }
};

TEST_F(KqProcess, TheDefaultExcludeFilePassesTheCheck) {
  const char* text = NlsFormatMsg(KqNlsSet, KqMsgDefaultExclude);
  ASSERT_EQ(text[0], '#');
  EXPECT_EQ(Process(text), 0);
}

TEST_F(KqProcess, AnErrorLeavesItsLineInTheCounter) {
  const struct {
    const char* text;
    int result;
    int line;
  } cases[] = {
      {"", 0, 0},
      {"[AB12]\n3, 5-7 ,9\n", 0, 0},
      {"[AB12]\n3\n5 7\n", -1, 3},
      {"[AB12]\r\n3\r\n5 7\r\n", -1, 5},
      {"[AB12] 3\n", -1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Process(c.text), c.result) << c.text;
    if (c.result != 0) {
      EXPECT_EQ(AutoKq.line, c.line) << c.text;
    }
  }
}

}  // namespace
