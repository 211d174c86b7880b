// Robustness of the StrMsg parser and the character-set converters: random
// and mutated texts, with and without their closing NULs, must give a code,
// fields or -1/NULL and never a read outside the bytes given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "robust_testutil.h"
#include "safemem.h"
#include "strconv.h"
#include "strmsg.h"
#include "strmsg_testutil.h"

static const char SrcId[] = "$Header: /src/lib/cmn/strmsg_robust_test.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kRounds = 1500;
constexpr size_t kMaxLen = 300;
const std::string kMarkLE("\xFF\xFE", 2);
const std::string kMarkBE("\xFE\xFF", 2);
constexpr char kTextChars[] = "0123456789 abc\0\0\0\x03\x07\xFF\xFE\xC3\xA9\xE2\x82\xAC\xF0\x9F";
const std::string kTextBytes(kTextChars, sizeof kTextChars - 1);

// A valid message built with the builders, as its bytes.
std::string ValidText(RobustGen& g) {
  TestMsg m;
  EXPECT_EQ(StrMsgStart(&m, nullptr, 0, static_cast<int>(g.Below(400)), 0), 0);
  for (size_t k = g.Below(6); k > 0; --k)
    StrMsgAddField(&m, g.From("abc 09%-.\xC3\xA9", g.Below(12)).c_str());
  return std::string(m->buf, static_cast<size_t>(StrMsgLen(m->buf)));
}

// A random or mutated text, sometimes behind a byte-order mark.
std::string Input(RobustGen& g) {
  std::string s;
  switch (g.Below(4)) {
    case 0:
      s = g.Bytes(g.Below(kMaxLen));
      break;
    case 1:
      s = g.From(kTextBytes, g.Below(kMaxLen));
      break;
    default:
      s = g.MutateSome(ValidText(g));
      break;
  }
  switch (g.Below(4)) {
    case 0:
      s = kMarkLE + s;
      break;
    case 1:
      s = kMarkBE + s;
      break;
    default:
      break;
  }
  return s;
}

// Longest field a text of these bytes can hold, also once converted from
// UTF-16 (at most three bytes per input byte).
size_t RoomFor(const std::string& s) { return 3 * s.size() + 16; }

// Reads every field the message offers, in the ways a caller does, and
// checks that each lies behind the code; room bounds the length of a field.
void ParseAll(StrMsg* msg, int code, RobustGen& g, size_t room) {
  // A code may be negative; a failed start leaves no cursor.
  if (code < 0 && msg->cursor == nullptr) {
    EXPECT_EQ(StrMsgParseNext(msg), nullptr);
    return;
  }
  const char* begin = StrMsgGetText(msg);
  char *a = nullptr, *b = nullptr;
  char* array[3];
  switch (g.Below(4)) {
    case 0:
      if (StrMsgParseFields(msg, 2, &a, &b) == 0) {
        EXPECT_GT(a, begin);
        EXPECT_GT(b, a);
      }
      break;
    case 1:
      StrMsgParseArray(msg, 3, array);
      break;
    case 2: {
      std::vector<char> word(1 + g.Below(room));  // words longer than it are cut
      int i = 0;
      unsigned u = 0;
      unsigned long l = 0;
      float f = 0;
      void* p = nullptr;
      StrMsgUnpack(msg, "%d%s%u%l%f%p", &i, word.data(), word.size(), &u, &l, &f, &p);
      break;
    }
    default:
      break;
  }
  for (int n = 0; n < 100000; ++n) {
    char* field = StrMsgParseNext(msg);
    if (field == nullptr) return;
    EXPECT_GT(field, begin);
    (void)strlen(field);
  }
  ADD_FAILURE() << "parse did not end";
}

TEST(StrMsgRobust, BoundedBufferWithoutClosingNuls) {
  RobustGen g(1001);
  for (int round = 0; round < kRounds; ++round) {
    const std::string s = Input(g);
    if (s.empty()) continue;
    // An exactly sized owned buffer: every read past it is a fault.
    char* buf = static_cast<char*>(SAFE_MALLOC(s.size()));
    ASSERT_NE(buf, nullptr);
    memcpy(buf, s.data(), s.size());
    TestMsg m;
    StrMsgAttachBuf(&m, buf, static_cast<int>(s.size()), 0, STRMSG_ATTACH_OWNED);
    const int code = StrMsgParseStart(&m, nullptr);
    ParseAll(&m, code, g, RoomFor(s));
  }
}

TEST(StrMsgRobust, TerminatedTextsAndCopies) {
  RobustGen g(1002);
  for (int round = 0; round < kRounds; ++round) {
    // Six NULs end a text as a byte list and as a UTF-16 list, whatever
    // its alignment.
    std::string s = Input(g) + std::string(6, '\0');
    std::vector<char> text = ExactCopy(s);
    TestMsg m;
    const int code = StrMsgParseStart(&m, text.data());
    ParseAll(&m, code, g, RoomFor(s));

    // The copy of a prefix of any length keeps a parse inside it.
    TestMsg copy;
    const int size = static_cast<int>(g.Below(s.size()) + 1);
    if (StrMsgCopyIn(text.data(), size, &copy) == 0)
      ParseAll(&copy, StrMsgParseStart(&copy, nullptr), g, RoomFor(s));
  }
}

TEST(StrMsgRobust, ParsingGlobalMessageOfRandomTexts) {
  RobustGen g(1003);
  for (int round = 0; round < 300; ++round) {
    std::vector<char> text = ExactCopy(g.MutateSome(ValidText(g)) + std::string(6, '\0'));
    const int code = StrParseStart(text.data());
    if (code >= 0) {
      int n = 0;
      while (StrParseNext() != nullptr && n < 100000) ++n;
      EXPECT_LT(n, 100000);
    }
    StrReleaseText();
    StrParseStart(nullptr);
  }
}

TEST(StrConvRobust, CountedConversionsStayInsideTheirInput) {
  RobustGen g(1004);
  const int optionSets[] = {STRCONV_COUNTED,
                            STRCONV_COUNTED | STRCONV_BIG_ENDIAN,
                            STRCONV_COUNTED | STRCONV_NO_MARK,
                            STRCONV_LIST,
                            STRCONV_LIST | STRCONV_BIG_ENDIAN,
                            STRCONV_LIST | STRCONV_COUNTED,
                            STRCONV_COUNTED | STRCONV_WRITE_MARK};
  for (int round = 0; round < kRounds; ++round) {
    const std::string s = Input(g);
    if (s.size() < 2) continue;
    std::vector<char> in = ExactCopy(s);
    const int options = optionSets[g.Below(sizeof optionSets / sizeof optionSets[0])];
    TestMsg out;
    const int n16 = StrConvUTF16ToUTF8(in.data(), &out, static_cast<int>(in.size() / 2), options);
    if (n16 >= 0) {
      ASSERT_LE(n16, out->capacity);
    }
    EXPECT_EQ(StrConvUTF16ToUTF8(in.data(), nullptr, static_cast<int>(in.size() / 2), options),
              n16);
    TestMsg wide;
    const int n8 = StrConvUTF8ToUTF16(in.data(), &wide, static_cast<int>(in.size()), options);
    if (n8 >= 0) {
      ASSERT_LE(n8, wide->capacity);
    }

    // Into a small borrowed buffer: a terminated prefix or the size.
    char small[16];
    TestMsg borrowed;
    StrMsgAttachBuf(&borrowed, small, sizeof small, 0, 0);
    const int nb =
        StrConvUTF16ToUTF8(in.data(), &borrowed, static_cast<int>(in.size() / 2), options);
    EXPECT_LE(nb, static_cast<int>(sizeof small));
  }
}

TEST(StrConvRobust, TerminatedConversionsAndHelpers) {
  RobustGen g(1005);
  for (int round = 0; round < kRounds; ++round) {
    const std::string s = Input(g) + std::string(6, '\0');
    std::vector<char> bytes = ExactCopy(s);
    // UTF-16 helpers read aligned units.
    std::vector<uint16_t> units((s.size() + 1) / 2, 0);
    memcpy(units.data(), s.data(), s.size());

    TestMsg out;
    StrConvUTF16ToUTF8(units.data(), &out, 0, g.OneIn(2) ? STRCONV_LIST : 0);
    TestMsg wide;
    StrConvUTF8ToUTF16(bytes.data(), &wide, 0, g.OneIn(2) ? STRCONV_LIST : 0);

    char* narrow = DynConvW2S(units.data());
    if (narrow != nullptr) {
      EXPECT_EQ(static_cast<int>(strlen(narrow)), StrLenW2S(units.data()));
    }
    uint16_t* back = DynConvS2W(narrow);
    SAFE_FREE(narrow);
    SAFE_FREE(back);

    char fixed[24];
    StrConvW2SBuf(fixed, units.data(), sizeof fixed - 1);
    uint16_t fixedW[24];
    StrConvS2WBuf(fixedW, bytes.data(), 23);
    StrMaxBitsUTF16LE(units.data());
    StrUsesPUAspecialUTF16LE(units.data());
    StrIs7Bit(bytes.data());

    char* six = nullptr;
    ASSERT_EQ(StrDecode6Bit(bytes.data(), &six), 0);
    SAFE_FREE(six);

    // A heap buffer converted in place from its counted length.
    int length = static_cast<int>(s.size() - 6);
    char* heap = static_cast<char*>(SAFE_MALLOC(s.size()));
    ASSERT_NE(heap, nullptr);
    memcpy(heap, s.data(), s.size());
    const int rc = StrConvBufferToUTF8(&heap, &length, g.OneIn(2) ? STRCONV_SHRINK : 0);
    EXPECT_GE(rc, -1);
    if (rc == 1) {
      EXPECT_EQ(heap[length], '\0');
    }
    SAFE_FREE(heap);

    // The in-place list narrowers work on a list that ends.
    std::vector<uint16_t> list = units;
    StrNarrow(list.data());
  }
}

}  // namespace
