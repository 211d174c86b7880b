// Robustness of the metadata unpacking: random and mutated packed texts
// give 0 with documents inside the text, or -1 with none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robust_testutil.h"
#include "vorndbvss.h"

namespace {

TEST(UnpackMetadataRobust, RandomAndMutatedPackedTexts) {
  RobustGen g(7113);
  const std::string valid = "3 5 <c/>\n\n24 <w friendlyName=\"System\"/>\n0 \n";
  for (int round = 0; round < 5000; ++round) {
    std::string s = g.OneIn(4) ? g.From("0123456789 \n", g.Below(64)) : g.MutateSome(valid);
    s = s.substr(0, s.find('\0'));
    std::vector<char> text = ExactCopy(s + '\0');
    VssMetadataInfo m{};
    m.packed_metadata = text.data();
    std::vector<std::string> docs;
    const int rc = UnpackMetadata(&m, &docs);
    ASSERT_TRUE(rc == 0 || rc == -1);
    size_t bytes = 0;
    for (const std::string& d : docs) bytes += d.size();
    EXPECT_LE(bytes, s.size());
    if (rc != 0) {
      EXPECT_TRUE(docs.empty());
    }
  }
}

}  // namespace
