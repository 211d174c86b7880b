// Robustness of the host-group and host-pattern readers: random and mutated
// group texts and pattern lists (long words and entries, unclosed braces,
// huge or negative address parts) give 0 or 1 and never a fault.
#include "hostlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "argvmgr.h"
#include "robust_testutil.h"

namespace {

// Builds one input in one of three ways: random characters from the alphabet, one character
// repeated at least 300 times to exceed the word and entry limits, or a mutated copy of the valid
// text.
std::string Text(RobustGen& g, const std::string& valid, const std::string& alphabet) {
  switch (g.Below(4)) {
    case 0:
      return g.From(alphabet, g.Below(300));
    case 1:
      return std::string(g.Below(3000) + 300, g.Pick(alphabet));
    default: {
      std::string s = g.MutateSome(valid);
      // Cuts at the first NUL, where a C string reader would stop, so the terminator added by the
      // callers is the only one.
      return s.substr(0, strlen(s.c_str()));
    }
  }
}

TEST(HostListRobust, GroupTexts) {
  RobustGen g(9101);
  const std::string valid = "{ host1 host2\n host3 }\n# note\n{ host4 host1 }\n";
  for (int round = 0; round < 1000; ++round) {
    std::vector<char> text = ExactCopy(Text(g, valid, "{} \n\t#host1") + '\0');
    ArgvVector v;
    ArgvInit(&v, 1);
    const int rc = HostListParse(text.data(), g.OneIn(3) ? nullptr : "host1",
                                 g.OneIn(2) ? HOST_ADD_SELF : 0, &v);
    EXPECT_TRUE(rc == 0 || rc == 1);
    // The result depends on the random text, so the call just has to get through whatever was
    // collected.
    HostListContains("host2", &v);
    ArgvFree(&v);
  }
}

TEST(HostListRobust, PatternLists) {
  RobustGen g(9102);
  const std::string valid = "host1;10.0.0.*;10.1-9.0.1;*;192.168.1.255";
  for (int round = 0; round < 2000; ++round) {
    std::string s = Text(g, valid, "0123456789.*-;h ");
    // Adds an entry with four odd numbers as its parts, which random characters would rarely form.
    if (g.OneIn(4))
      s += ";" + g.OddNumber() + "." + g.OddNumber() + "." + g.OddNumber() + "." + g.OddNumber();
    std::vector<char> patterns = ExactCopy(s + '\0');
    const int rc = HostMatchList(g.OneIn(2) ? "host1" : "10.0.0.7",
                                 g.OneIn(2) ? "10.5.0.1" : nullptr, patterns.data(), 0);
    EXPECT_TRUE(rc == 0 || rc == 1);
    // The arrays stay unset because their contents are not read; a refused text may fill them
    // partly.
    int low[HOST_IP_PARTS], high[HOST_IP_PARTS];
    const int ip =
        HostParseIpPattern(patterns.data(), low, g.OneIn(2) ? high : nullptr, HOST_IP_PARTS);
    EXPECT_TRUE(ip == 0 || ip == 1);
  }
}

}  // namespace
