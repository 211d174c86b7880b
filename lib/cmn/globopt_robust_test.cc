// Robustness of the options reader: options messages with random names and
// values (huge, negative, hex, unquoted, long), odd field counts and other
// codes are applied without a fault, and texts stay within their variables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmntables.h"
#include "globopt.h"
#include "robust_testutil.h"
#include "strmsg.h"
#include "strmsg_testutil.h"

namespace {

const char* const kNames[] = {"LogCrsEvents",
                              "EventLogMessages",
                              "SmLogStartStop",
                              "SMTPServer",
                              "SMTPSenderAddress",
                              "BindTimeout",
                              "CrsPort",
                              "DailyCheckTime",
                              "DailyMaintenanceTime",
                              "DbLockTimeout",
                              "EADRImagePath",
                              "DeleteRate",
                              "MC_1",
                              "MC_2",
                              "MC_6",
                              "DP_1",
                              "DP_2",
                              "DP_13",
                              "_GLOBAL_",
                              "mc_1"};

std::string Value(RobustGen& g) {
  switch (g.Below(5)) {
    case 0:
      return g.OddNumber();
    case 1:
      return "\"" + g.From("ab \"%s\\", g.Below(400)) + (g.OneIn(2) ? "\"" : "");
    case 2:
      return g.OddNumber() + " " + g.OddNumber() + " " + g.OddNumber() + " " + g.OddNumber() + " " +
             g.OddNumber();
    case 3:
      return g.From("0123456789 -x\"", g.Below(30));
    default:
      return std::string(g.Below(3000), 'v');
  }
}

// An options message of name/value fields, built with the builders, maybe
// with an odd field count or another code; as bytes ending with two NULs.
std::string Message(RobustGen& g) {
  TestMsg m;
  EXPECT_EQ(StrMsgStart(&m, nullptr, 0, g.OneIn(20) ? 121 : OptMsgCode, 0), 0);
  for (size_t k = g.Below(12); k > 0; --k) {
    StrMsgAddField(&m, kNames[g.Below(std::size(kNames))]);
    if (!g.OneIn(15)) StrMsgAddField(&m, Value(g).c_str());
  }
  std::string text(m->buf, static_cast<size_t>(StrMsgLen(m->buf)));
  if (g.OneIn(4)) {
    // Mutated, then ended again as a received text is.
    text = g.Mutate(text) + std::string(2, '\0');
  }
  return text;
}

TEST(GlobOptRobust, RandomOptionsMessages) {
  RobustGen g(7001);
  for (int round = 0; round < 400; ++round) {
    std::vector<char> text = ExactCopy(Message(g));
    EXPECT_GE(GlobalDispatch(text.data()), 0);
    EXPECT_LT(strlen(GlobalOptions.SMTPServer), sizeof GlobalOptions.SMTPServer);
    int value = 0;
    OptGetIntValue(text.data(), kNames[g.Below(std::size(kNames))], &value);
    char quoted[OptQuotedLen + 1];
    OptGetQuotedString(text.data(), kNames[g.Below(std::size(kNames))], quoted);
    char small[8] = "";
    OptDispatchString(text.data(), kNames[g.Below(std::size(kNames))], small, sizeof small);
    EXPECT_LT(strlen(small), sizeof small);
    int v = 0, a = 0, o = 0, c = 0;
    unsigned s = 0;
    OptGetMCRow(text.data(), "MC_1", &v, &a, &o, &s, &c);
    OptGetDPRow(text.data(), "DP_1", &v, &a);
  }
}

}  // namespace
