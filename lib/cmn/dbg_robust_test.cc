// Robustness of the trace range reader: random range texts (reversed and
// negative ranges, huge numbers, option words, separators only) are taken or
// refused, and the trace goes on working afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbg.h"
#include "robust_testutil.h"
#include "tracetest.h"

// DBG_TRACE in the test below needs this name in scope.
static const char SrcId[] = "$Header: /src/lib/cmn/dbg_robust_test.cc /main/1 2026/12/12 vorn $";

namespace {

using DbgRobust = TraceTest;

TEST_F(DbgRobust, RandomRangeTexts) {
  // The fixed seed repeats the same texts in each run, so a failure can be reproduced.
  RobustGen g(8001);
  const char* const words[] = {"ID:",
                               "SESSION:",
                               "C",
                               "C0",
                               "C99999999999",
                               "F",
                               "ID:abc",
                               "SESSION:2006/06/13-1",
                               "0x",
                               "-",
                               "--",
                               "1-",
                               "-1",
                               "99999999999-1",
                               "1-99999999999"};
  // Without a started trace DbgSetRanges would answer -1 before reading the text.
  DbgInit("t", "1", "");
  for (int round = 0; round < 1500; ++round) {
    std::string r;
    for (size_t k = g.Below(6); k > 0; --k) {
      r += g.OneIn(3) ? std::string(words[g.Below(std::size(words))]) : g.OddNumber();
      // Joining two odd numbers by a minus sign yields ranges in both directions, and a leading
      // minus makes a bound negative.
      if (g.OneIn(2)) r += "-" + g.OddNumber();
      r += g.Pick(" \t,,");
    }
    if (g.OneIn(5)) r = g.From("0123456789-, \t:CDIFSx", g.Below(200));
    if (g.OneIn(50)) r = std::string(5000, '1');
    // The copy ends right at the terminator, so a reader running past it leaves the allocation,
    // where a memory checker can notice.
    std::vector<char> text = ExactCopy(r + '\0');
    const int rc = DbgSetRanges(text.data());
    EXPECT_TRUE(rc == 0 || rc == 1) << r;
    DbgIsLevelOn(static_cast<int>(g.Engine()()));
    DbgIsLevelOn(1);
  }
  // The last random text may have switched level 1 off, so it is selected again before the final
  // line.
  DbgSetRanges("1");
  DBG_TRACE(1, "still tracing");
  EXPECT_EQ(DbgIsLevelOn(1), 1);
}

}  // namespace
