// Robustness of the option-tree parser: random and mutated texts give a
// defined result, and whatever they leave in the tree dumps to a text that
// reads back to the same dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bpopt.h"
#include "bptestutil.h"
#include "robust_testutil.h"

namespace {

constexpr char kValid[] =
    " storage_id='S1';\n session_id='2026/12/12-1';\n n_disks=1;\n"
    " disk_0={\n  device_path='\\\\?\\x';\n  wwn_0='5000';\n  r=[1, 2];\n  l=('a','b');\n }\n"
    "# comment\r\n mount_point_0='C:\\';\n";

constexpr char kAlphabet[] = "a1 \n\r\t#'=;,\"{}[]()-+\x01q\xff\xfe";

std::string Candidate(RobustGen& g) {
  switch (g.Below(4)) {
    case 0:
      return g.From(kAlphabet, g.Below(400));
    case 1: {
      std::string nested;
      for (size_t i = g.Below(200); i > 0; --i) nested += g.OneIn(3) ? "x={" : "y = { z = 1; ";
      return nested;
    }
    default: {
      const std::string s = g.MutateSome(kValid);
      return s.substr(0, s.find('\0'));
    }
  }
}

TEST(BpParseRobust, RandomAndMutatedTextsDumpToAFixedPoint) {
  RobustGen g(7111);
  for (int round = 0; round < 3000; ++round) {
    const std::vector<char> text = ExactCopy(Candidate(g) + '\0');
    BpTree first;
    const int rc = first.Parse(text.data());
    ASSERT_TRUE(rc >= BP_OK && rc <= BP_EOFSTRING) << rc;
    const std::string dump = first.Dump();
    BpTree second;
    ASSERT_EQ(second.Parse(dump.c_str()), BP_OK) << dump;
    ASSERT_EQ(second.Dump(), dump);
  }
}

}  // namespace
