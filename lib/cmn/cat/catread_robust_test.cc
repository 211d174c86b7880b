// Robustness of the catalogue reader: random files and mutations of a valid
// catalogue (header counts, record offsets, texts) either open or fail with
// -1, and every text read is a terminated string within the reader's buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "cat/catread.h"
#include "cat/cattest.h"
#include "robust_testutil.h"

namespace {

using catread::catclose;
using catread::catgets;
using catread::catopen;

constexpr char kDflt[] = "default";
constexpr char kPath[] = "/tmp/cat/robust.cat";
const int32_t kOddWords[] = {0,  -1,         1,         2,       3,    7,    11,
                             57, 0x7FFFFFFF, INT32_MIN, 0x10000, 4096, 4095, -12};

class CatReadRobust : public ::testing::Test {
 protected:
  void SetUp() override {
    cattest::MakeDirs("/var/opt/vorn/log");
    cattest::MakeDirs("/tmp/cat");
    ASSERT_EQ(cattest::Compile("/tmp/cat/valid.cat",
                               {{11, "2003\t-\tMajor\n2004\t-\n"},
                                {57, "1\t-\tfirst\\ttab\n2\t%s\tHost %s\\n\n3\t-\t" +
                                         std::string(300, 'x') + "\n"},
                                {200, "9\t-\tlast\n"}}),
              "");
    valid_ = cattest::ReadFile("/tmp/cat/valid.cat");
    ASSERT_GT(valid_.size(), catread::CatHeaderSize);
  }

  // Overwrites the 32-bit word at a word boundary with an odd value.
  static void OddWord(RobustGen& g, std::string& bytes) {
    if (bytes.size() < 4) return;
    const size_t at = g.Below(bytes.size() / 4) * 4;
    const int32_t v = kOddWords[g.Below(sizeof kOddWords / sizeof kOddWords[0])];
    std::memcpy(&bytes[at], &v, sizeof v);
  }

  // Opens the bytes as a catalogue and reads some texts; 1 when it opened.
  static int Probe(RobustGen& g, const std::string& bytes) {
    cattest::WriteFile(kPath, bytes);
    const int cd = catopen(kPath, 0);
    if (cd < 0) return 0;
    const int sets[] = {11, 57, 200, 0, -1, 99};
    for (int k = 0; k < 8; ++k) {
      const char* text = catgets(cd, sets[g.Below(6)], static_cast<int>(g.Below(6)), kDflt);
      if (text == nullptr) {
        ADD_FAILURE() << "no text";
        break;
      }
      EXPECT_LT(strnlen(text, catread::CatTextBufSize), catread::CatTextBufSize);
    }
    EXPECT_EQ(catclose(cd), 0);
    return 1;
  }

  std::string valid_;
};

TEST_F(CatReadRobust, MutatedCatalogues) {
  RobustGen g(3001);
  int opened = 0;
  for (int round = 0; round < 600; ++round) {
    std::string bytes = valid_;
    for (size_t k = g.Below(3) + 1; k > 0; --k) {
      if (g.OneIn(2))
        OddWord(g, bytes);
      else
        bytes = g.Mutate(std::move(bytes));
    }
    opened += Probe(g, bytes);
  }
  EXPECT_GT(opened, 100);  // most mutations still open and are read
}

TEST_F(CatReadRobust, RandomFilesBehindAValidMagic) {
  RobustGen g(3002);
  for (int round = 0; round < 400; ++round) {
    std::string bytes = g.OneIn(4) ? std::string() : valid_.substr(0, 4);
    bytes += g.Bytes(g.Below(200));
    for (size_t k = g.Below(4); k > 0; --k) OddWord(g, bytes);
    Probe(g, bytes);
  }
}

}  // namespace
