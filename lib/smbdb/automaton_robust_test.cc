// Robustness of the exclude-file automaton: random and mutated texts in both
// forms, and generated valid files whose matches are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "automaton.h"
#include "robust_testutil.h"

namespace {

// The generated-file test runs a tenth of this, 300 files, because each file costs 4 * 48 = 192
// matches.
constexpr int kRounds = 3000;
// Has at least one character for each column of the transition table. The byte 0xe9 reaches the
// machine as a negative value and lands in the other column.
const std::string kAlphabet = "[]0123456789,- \t\n\r#aZ\xe9";
// The second seed is valid only in the KQ form, because of its letter key, and ends inside a range
// with no line end.
const std::string kSeeds[] = {
    "[345]\n298, 300-310\n",
    "# c\n[A1B2] # header\n3, 5-7 , 9\n[9]\n1-5",
    "[1]\r\n1\r\n2 ,3\r\n",
};

// The text's line ends, the most a syntax error's line can be past 1.
int LineEnds(const std::string& text) {
  return static_cast<int>(
      std::count_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }));
}

TEST(AutomatonRobust, RandomAndMutatedTexts) {
  RobustGen gen(20261212);
  for (int round = 0; round < kRounds; ++round) {
    std::string text = gen.OneIn(3) ? gen.From(kAlphabet, gen.Below(60))
                                    : gen.MutateSome(kSeeds[gen.Below(std::size(kSeeds))]);
    // Cutting here also keeps LineEnds from counting line ends the drivers never reach.
    text = text.c_str();  // the drivers read up to the first NUL
    for (AutoMachine* m : {&AutoKq, &AutoZr}) {
      int line = -1;
      const int rc = AutoCheckSyntax(m, text.c_str(), &line);
      ASSERT_TRUE(rc == 0 || rc == 1) << text;
      if (rc == 0) {
        // A valid text may end in any state: "[12" stops inside the key, in state 2, and still
        // passes.
        EXPECT_TRUE(m->auto_State >= 0 && m->auto_State < AUTO_STATES) << text;
        EXPECT_EQ(line, 0);
      } else {
        EXPECT_EQ(m->auto_State, AUTO_ERROR) << text;
        EXPECT_TRUE(line >= 1 && line <= 1 + LineEnds(text)) << line << " " << text;
      }
      // The repeat shows that nothing of the first run, not even an error state, carries over.
      EXPECT_EQ(AutoCheckSyntax(m, text.c_str(), nullptr), rc) << text;
    }
    const int unit = static_cast<int>(gen.Below(400));
    // The keys A1B2 and 345 come from the seeds, so lightly mutated texts can still match.
    const int kq = AutoMatchKq(text.c_str(), "A1B2", unit);
    const int zr = AutoMatchZr(text.c_str(), 345, unit);
    EXPECT_TRUE(kq == 0 || kq == 1);
    EXPECT_TRUE(zr == 0 || zr == 1);
    // A unit found before the error must not count: the match gives -1, which AutoMatchZr raises
    // to 0.
    if (AutoCheckSyntax(&AutoZr, text.c_str(), nullptr) != 0) {
      EXPECT_EQ(zr, 0) << text;
    }
  }
}

// A generated ZR exclude file and the units it excludes per serial.
struct Generated {
  std::string text;
  std::set<std::pair<int, int>> excluded;
};

Generated Generate(RobustGen& gen) {
  Generated g;
  const size_t sections = 1 + gen.Below(4);
  for (size_t s = 0; s < sections; ++s) {
    // With four serials and up to four sections, keys can repeat; their units then add up in the
    // set.
    const int serial = static_cast<int>(gen.Below(4));
    g.text += "[" + std::to_string(serial) + "]" + (gen.OneIn(3) ? "  # array\n" : "\n");
    const size_t lines = 1 + gen.Below(3);
    for (size_t l = 0; l < lines; ++l) {
      const size_t values = 1 + gen.Below(4);
      for (size_t v = 0; v < values; ++v) {
        if (v > 0) g.text += gen.OneIn(2) ? ", " : ",";
        const int low = static_cast<int>(gen.Below(40));
        if (gen.OneIn(2)) {
          // The high end may equal the low one, so "7-7" occurs too. The largest unit is 39 + 5 =
          // 44.
          const int high = low + static_cast<int>(gen.Below(6));
          g.text += std::to_string(low) + "-" + std::to_string(high);
          for (int u = low; u <= high; ++u) g.excluded.insert({serial, u});
        } else {
          g.text += std::to_string(low);
          g.excluded.insert({serial, low});
        }
      }
      // The last line of the file may end without a line end.
      const bool last = s + 1 == sections && l + 1 == lines;
      if (!last || gen.OneIn(2)) g.text += gen.OneIn(4) ? " # note\n" : "\n";
    }
  }
  return g;
}

TEST(AutomatonRobust, GeneratedFilesMatchWhatTheyList) {
  RobustGen gen(7);
  for (int round = 0; round < kRounds / 10; ++round) {
    const Generated g = Generate(gen);
    ASSERT_EQ(AutoCheckSyntax(&AutoZr, g.text.c_str(), nullptr), 0) << g.text;
    // Units 45 to 47 are never listed, so they must always give 0.
    for (int serial = 0; serial < 4; ++serial)
      for (int unit = 0; unit < 48; ++unit)
        ASSERT_EQ(AutoMatchZr(g.text.c_str(), serial, unit), g.excluded.count({serial, unit}))
            << serial << " " << unit << "\n"
            << g.text;
  }
}

}  // namespace
