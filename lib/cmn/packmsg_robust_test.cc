// Robustness of the packed-message readers: random texts and mutations of
// valid packed messages (odd markers, numbers, missing terminators inside
// the string) give a text or NULL, never a read outside the bytes given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cat/cattest.h"
#include "nls.h"
#include "packmsg.h"
#include "robust_testutil.h"
#include "safemem.h"
#include "strmsg.h"

static const char SrcId[] =
    "$Header: /src/lib/cmn/packmsg_robust_test.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kRounds = 1500;
// The order matters: kFieldAlphabet starts at the fourth entry, so 0x07, 0x03 and NUL have to stay
// the first three. Another byte put before them would let a NUL into the fields built from it.
const char kMarkerBytes[] = {PackMarker,
                             PackEtx,
                             '\0',
                             PackMarkerTemplate,
                             PackMarkerLiteral,
                             PackMarkerTimeLong,
                             PackMarkerTime,
                             PackMarkerFloat,
                             '[',
                             ']',
                             ':',
                             '%',
                             '$',
                             'S',
                             ' ',
                             '1',
                             '5',
                             '9',
                             '-',
                             '.',
                             'f',
                             's'};
// Built with an explicit length, because the array has a NUL as its third byte and none to end it;
// read as a C string it would stop after two characters.
const std::string kMarkerAlphabet(kMarkerBytes, sizeof kMarkerBytes);
// The bytes of a packed field: the form has no NUL before its end.
const std::string kFieldAlphabet(kMarkerBytes + 3, sizeof kMarkerBytes - 3);

// Opens a small catalogue and supplies the inputs: ValidPacked gives texts that must format, Input
// gives texts that need not be valid. null_ takes printed output that no test compares.
class PackMsgRobust : public ::testing::Test {
 protected:
  void SetUp() override {
    cattest::MakeDirs("/var/opt/vorn/log");
    setenv("LC_ALL", "C", 1);
    ASSERT_EQ(
        cattest::Compile("/opt/vorn/lib/nls/C/vorn.cat", {{11, "2003\t-\tMajor\n2004\t-\n"},
                                                          {57,
                                                           "10\t%s\tHost %s is not reachable.\n"
                                                           "12\t%s %s\t%2$s before %1$s\n"
                                                           "13\t%s %s\t%s and %s\n"
                                                           "15\t%s\t100%% of %s\n"
                                                           "16\t%d %s\t%d files of %-5s|\n"
                                                           "17\t%f\tvalue %.2f\n"
                                                           "18\t%s %s\t%2$s %1$s %2$s %%%%\n"}}),
        "");
    ASSERT_EQ(NlsOpenCatalog(), 0);
    null_ = fopen("/dev/null", "w");
    ASSERT_NE(null_, nullptr);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed assertion in SetUp, so the stream may never
    // have been opened, and fclose needs a real one.
    if (null_ != nullptr) fclose(null_);
    NlsCloseCatalog();
  }

  // A valid packed text (one NUL-free string) built by the packing side.
  static std::string ValidPacked(RobustGen& g) {
    // The packing functions return static buffers that the next call overwrites; returning
    // std::string copies the text out at once. Together the cases cover plain arguments, a literal
    // marker, a float marker and both time markers.
    switch (g.Below(5)) {
      case 0:
        return NlsPackMessage(57, 10, "alpha");
      case 1:
        return NlsPackMessage(57, 12, "a", NlsPackTime(static_cast<time_t>(g.Below(2000000000))));
      case 2:
        return NlsPackMessage(57, 16, static_cast<int>(g.Below(100)), NlsPackMsgRef(2003));
      case 3:
        return NlsPackMessage(57, 17, 2.5);
      default:
        return NlsPackMessage(57, 13, NlsPackFloat(1.25, "%.3f"),
                              NlsPackTimeLong(static_cast<time_t>(g.Below(100))));
    }
  }

  // A random or mutated text in an exactly sized buffer: the packed form
  // (0x03 before any NUL) may end with one NUL, other texts end with two.
  static std::vector<char> Input(RobustGen& g) {
    std::string s;
    switch (g.Below(4)) {
      case 0:
        s = "15" + g.From(kMarkerAlphabet, g.Below(200));
        break;
      case 1:
        s = g.Bytes(g.Below(200));
        break;
      default:
        s = g.MutateSome(ValidPacked(g));
        break;
    }
    // Without a NUL, end is npos and substr takes the whole text. "15" 03 " a" counts as packed
    // and gets one or two NULs; "15" 00 "a" is cut to "15", shows no 0x03 there and gets two,
    // since the unpacked form is walked on to an empty field.
    const size_t end = s.find('\0');
    const bool packed = s.substr(0, end).find(PackEtx) != std::string::npos;
    s += '\0';
    if (!packed || end != std::string::npos || g.OneIn(2)) s += '\0';
    return ExactCopy(s);
  }

  // Takes over the heap text. NULL is an accepted answer for odd input, so only a returned text is
  // measured up to its NUL.
  static void Check(char* shown) {
    if (shown != nullptr) (void)strlen(shown);
    SAFE_FREE(shown);
  }

  FILE* null_ = nullptr;
};

TEST_F(PackMsgRobust, ValidPackedTextsFormat) {
  RobustGen g(2001);
  for (int round = 0; round < 200; ++round) {
    std::vector<char> text = ExactCopy(ValidPacked(g) + '\0');
    char* shown = NlsFormatText(text.data());
    ASSERT_NE(shown, nullptr) << round;
    SAFE_FREE(shown);
  }
}

TEST_F(PackMsgRobust, FormattingRandomAndMutatedTexts) {
  RobustGen g(2002);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<char> a = Input(g);
    Check(NlsFormatText(a.data()));
    std::vector<char> b = Input(g);
    Check(NlsFormatPackedMessage(b.data()));
  }
}

TEST_F(PackMsgRobust, PrintingRandomAndMutatedTexts) {
  RobustGen g(2003);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<char> text = Input(g);
    PrintPackedMessage(null_, text.data());
    // Plain text messages of a service in the packed form.
    const char* code = g.OneIn(2) ? "4" : "9";
    // The texts that Input builds start from code 15, so codes 4 and 9 would hardly come up there.
    // kFieldAlphabet adds no NUL, which keeps the 0x03 after the code before the ending NUL, as
    // IsPackedText requires.
    std::vector<char> plain =
        ExactCopy(code + ("\x03 " + g.From(kFieldAlphabet, g.Below(40))) + '\0');
    PrintPackedMessage(null_, plain.data());
  }
}

TEST_F(PackMsgRobust, ExtractingRandomFieldLists) {
  RobustGen g(2004);
  for (int round = 0; round < 500; ++round) {
    std::string fields =
        g.OneIn(2) ? g.From(kMarkerAlphabet, g.Below(300)) : g.MutateSome(ValidPacked(g));
    // A field list has no code: drop the packed code field when present.
    const size_t etx = fields.find(PackEtx);
    // In "15" 03 " x" the 0x03 is at index 2, so three bytes go and the list starts at the blank.
    if (g.OneIn(2) && etx != std::string::npos) fields.erase(0, etx + 1);
    // kMarkerAlphabet can put a NUL anywhere and NlsExtractFromSM takes a C string; cutting at the
    // first NUL makes the buffer end where the argument does.
    std::vector<char> text = ExactCopy(fields.substr(0, strlen(fields.c_str())) + '\0');
    Check(NlsExtractFromSM(text.data()));
  }
}

TEST_F(PackMsgRobust, FillingOddTemplatesAndMarkers) {
  RobustGen g(2005);
  // Text 18 names argument 2 twice. With "a" and "b" it gives "b a  %%": the first use empties the
  // token, so the second adds nothing, and four percent signs become two.
  const std::string ref = "\x07\x01[57:18]";
  for (int round = 0; round < 500; ++round) {
    std::string s =
        "15\x03 " + (g.OneIn(2) ? ref : "\x07\x01[" + g.OddNumber() + ":" + g.OddNumber() + "]");
    for (size_t k = g.Below(5); k > 0; --k) {
      s += "\x03 ";
      switch (g.Below(4)) {
        case 0:
          s += std::string("\x07") + PackMarkerTimeLong + g.OddNumber();
          break;
        case 1:
          s += std::string("\x07") + PackMarkerFloat + g.OddNumber() + "S%" + g.OddNumber() + "f";
          break;
        case 2:
          s += std::string("\x07") + PackMarkerLiteral + "[" + g.OddNumber() + "]";
          break;
        default:
          s += g.From(kFieldAlphabet, g.Below(20));
          break;
      }
    }
    s += "\x03";
    std::vector<char> text = ExactCopy(s + '\0');
    Check(NlsFormatText(text.data()));
  }
}

TEST_F(PackMsgRobust, FloatAndBracketHelpers) {
  RobustGen g(2006);
  for (int round = 0; round < kRounds; ++round) {
    char value[PackFloatBufSize];
    // The length stays below PackFloatBufSize, which leaves room in value for the NUL copied with
    // it.
    const std::string v = g.From("0123456789.,-+eE%Sfglx*$ ", g.Below(PackFloatBufSize));
    memcpy(value, v.c_str(), v.size() + 1);
    EXPECT_LT(strlen(NlsFormatFloat(value)), sizeof value);
    std::vector<char> bracketed = ExactCopy(g.From("[]0123456789-x", g.Below(30)) + '\0');
    (void)strlen(NlsLookupBracketed(bracketed.data()));
    NlsTemplateArgCount(bracketed.data());
  }
}

}  // namespace
