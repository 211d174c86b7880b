/*
 * Checks StrMsg from building through size policy and buffer ownership to parsing and the debug
 * dump. Built texts are mostly compared as hex of their bytes, so separators and the final NUL
 * count as much as the fields. A typical case starts a message, adds or packs fields, then
 * restarts at the code with StrMsgParseStart and reads them back. Size settings, StrGlobalMsg, the
 * numeric locale and the trace are shared by the whole process, so the tests that change them have
 * to put them back for the tests that follow.
 */
#include "strmsg.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbg.h"
#include "safemem.h"
#include "secretwatch_testutil.h"
#include "strmsg_testutil.h"
#include "testenv.h"

static const char SrcId[] = "$Header: /src/lib/cmn/strmsg_test.cc /main/1 2026/12/12 vorn $";

namespace {

// The message's text as hex, final NUL included.
std::string Hex(const StrMsg& msg) { return HexOf(msg.buf, static_cast<size_t>(msg.length) + 1); }

using Msg = TestMsg;

// Size settings from the environment, put back to the defaults afterwards.
class SizeSettings : public ::testing::Test {
 protected:
  // Unsetting the variables is not enough, because the sizes in use are process-wide values that
  // change when StrMsgInitEnv reads the environment. It runs last, so it finds nothing set and
  // loads the defaults.
  void TearDown() override {
    unsetenv("ZX3_DYNBUFMAX");
    unsetenv("ZX3_DYNBUFOPT");
    unsetenv("ZX3_DYNBUFOVERSIZE");
    StrMsgInitEnv();
  }
  // Sets the variable and has it read at once; without the second step the old sizes would stay in
  // force.
  static void Set(const char* name, const char* value) {
    setenv(name, value, 1);
    StrMsgInitEnv();
  }
};

// Switches LC_NUMERIC to a locale whose decimal point is a comma: an
// installed one, else the one compiled for the tests.
bool CommaLocale() {
  // The decimal point is checked as well as the result of setlocale, since a locale of that name
  // without a comma would let the float test pass without testing anything.
  auto tryIt = [] {
    return setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr && localeconv()->decimal_point[0] == ',';
  };
  return tryIt() || (UseTestLocale("de_DE.UTF-8") && tryIt());
}

// ---------------------------------------------------------------- wire form

TEST(StrMsgWire, GoldenBytes) {
  struct Case {
    int code;
    // A null entry is passed on as a NULL text and comes out as an empty field: code 12 with NULL
    // and "b" gives "12", NUL, blank, NUL, blank, "b", NUL, NUL.
    std::vector<const char*> fields;
    const char* hex;
  } cases[] = {
      {205, {"a", ""}, "32 30 35 00 20 61 00 20 00 00"},
      {0, {}, "30 00 00"},
      {-3, {}, "2D 33 00 00"},
      {7, {"x y"}, "37 00 20 78 20 79 00 00"},
      {12, {nullptr, "b"}, "31 32 00 20 00 20 62 00 00"},
  };
  for (const Case& c : cases) {
    Msg msg;
    ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, c.code, 0), 0);
    for (const char* f : c.fields) ASSERT_EQ(StrMsgAddField(&msg, f), 0);
    EXPECT_EQ(Hex(msg.m), c.hex) << c.code;
    // StrMsgLen finds the size by walking the bytes, while length is kept up to date by the adds.
    // The two must agree, with one more byte for the final NUL.
    EXPECT_EQ(StrMsgLen(msg->buf), msg->length + 1);
  }
}

TEST(StrMsgWire, LenCountsFieldsPlusTwo) {
  EXPECT_EQ(StrMsgLen(nullptr), 0);
  // "205" counts 3 + 2, "a" counts 1 + 2 and the empty field 0 + 2, ten bytes together.
  EXPECT_EQ(StrMsgLen("205\0 a\0 \0"), 10);  // the literal's own NUL is the final one
  EXPECT_EQ(StrMsgLen("0\0"), 3);
}

TEST(StrMsgWire, CallerBufferMustBeStrictlyLarger) {
  char buffer[10];
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, buffer, sizeof buffer, 5, 0), 0);
  // The finished text would take 9 bytes, but the add asks for 10 and a borrowed buffer must hold
  // strictly more than it is asked for. With "abc" the request is 9 and passes.
  EXPECT_EQ(StrMsgAddField(&msg, "abcd"), -1);  // needs more than 2 + 4 + 4 bytes
  EXPECT_EQ(Hex(msg.m), "35 00 00");
  EXPECT_EQ(StrMsgAddField(&msg, "abc"), 0);
  EXPECT_EQ(Hex(msg.m), "35 00 20 61 62 63 00 00");

  // Even a one-digit code takes three bytes: the digit, its NUL and the final NUL.
  char tiny[2];
  EXPECT_EQ(StrMsgStart(&msg, tiny, sizeof tiny, 1, 0), -1);
}

TEST(StrMsgWire, StartWithBufferFreesOwnedAndSetsLimited) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  EXPECT_EQ(msg->flags & STRMSG_OWNED, STRMSG_OWNED);
  std::vector<char> buffer(64);
  // Switching to the caller's buffer has to clear STRMSG_OWNED too. If it stayed set, freeing the
  // message would free the vector's memory.
  ASSERT_EQ(StrMsgStart(&msg, buffer.data(), 64, 2, 1), 0);
  EXPECT_EQ(msg->buf, buffer.data());
  EXPECT_EQ(msg->flags & (STRMSG_OWNED | STRMSG_LIMITED), STRMSG_LIMITED);
  // Without a buffer the borrowed one is forgotten and the slot owned.
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 3, 2), 0);
  EXPECT_NE(msg->buf, buffer.data());
  // The start above passed 2 for limited and the message is not limited: the value 1 sets the
  // limit, not just any nonzero value.
  EXPECT_EQ(msg->flags & (STRMSG_OWNED | STRMSG_LIMITED), STRMSG_OWNED);
  EXPECT_EQ(Hex(msg.m), "33 00 00");
}

TEST(StrMsgWire, AddFieldsAllOrNothing) {
  char buffer[16];
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, buffer, sizeof buffer, 1, 0), 0);
  // The three fields would need 2 + 4 + 4 + 8 + 1 = 19 bytes in a buffer of 16. The first two
  // would fit by themselves, yet they must be gone as well after the failure.
  EXPECT_EQ(StrMsgAddFields(&msg, "ab", "cd", "efghij", nullptr), -1);
  EXPECT_EQ(Hex(msg.m), "31 00 00");
  EXPECT_EQ(StrMsgAddFields(&msg, "ab", "cd", nullptr), 0);
  EXPECT_EQ(Hex(msg.m), "31 00 20 61 62 00 20 63 64 00 00");
  // A list that is just the closing NULL adds nothing and counts as success.
  EXPECT_EQ(StrMsgAddFields(&msg, nullptr), 0);
}

TEST(StrMsgWire, StartListKeepsFieldsAddedBeforeAFailure) {
  char buffer[12];
  Msg msg;
  // In contrast to StrMsgAddFields, "ab" stays although "cdefgh" fails. With both, the text would
  // take 2 + 4 + 8 + 1 = 15 bytes of the 12.
  EXPECT_EQ(StrMsgStartList(&msg, buffer, sizeof buffer, 4, "ab", "cdefgh", nullptr), -1);
  EXPECT_EQ(Hex(msg.m), "34 00 20 61 62 00 00");
  // A list start in the caller's buffer makes the message limited; the one below, in an owned
  // buffer, leaves it unlimited.
  EXPECT_EQ(msg->flags & STRMSG_LIMITED, STRMSG_LIMITED);
  EXPECT_EQ(StrMsgStartList(&msg, nullptr, 0, 4, "ab", nullptr), 0);
  EXPECT_EQ(msg->flags & STRMSG_LIMITED, 0u);
}

TEST(StrMsgWire, MarkAndRollback) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 9, 0), 0);
  ASSERT_EQ(StrMsgAddField(&msg, "keep"), 0);
  // Taken before the mark and includes the final NUL, so the comparison after the rollback also
  // proves that the end of the text was written again and not just length put back.
  const std::string atMark = Hex(msg.m);
  StrMsgMark(&msg);
  ASSERT_EQ(StrMsgAddFields(&msg, "one", "two", nullptr), 0);
  EXPECT_EQ(StrMsgRollback(&msg), 0);
  EXPECT_EQ(Hex(msg.m), atMark);
  // The new field must follow "keep" directly, over the bytes that "one" and "two" had used.
  ASSERT_EQ(StrMsgAddField(&msg, "z"), 0);
  EXPECT_EQ(Hex(msg.m), "39 00 20 6B 65 65 70 00 20 7A 00 00");
}

TEST(StrMsgWire, RollbackIgnoresAMarkBeyondTheText) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 9, 0), 0);
  ASSERT_EQ(StrMsgAddField(&msg, "a long field of text"), 0);
  StrMsgMark(&msg);
  // A new start forgets the mark of the previous message.
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 8, 0), 0);
  EXPECT_EQ(msg->mark, 0);
  // Far beyond the text, whose length is 2 here. If such a mark were accepted, length would point
  // at bytes that belong to no field of this message.
  msg->mark = 500;
  EXPECT_EQ(StrMsgRollback(&msg), -1);
  EXPECT_EQ(Hex(msg.m), "38 00 00");
}

// ---------------------------------------------------------------- packing

TEST(StrMsgPackTest, LettersGiveDecimalFields) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  ASSERT_EQ(StrMsgPack(&msg, "%d%u%l%s%f", -12, 4000000000u, 1234567890123ul, "t x", 2.5), 0);
  // The length 50 is given because the text is full of NULs; a plain literal would stop after the
  // code. The last of the 50 bytes is the literal's own NUL, which serves as the final one.
  EXPECT_EQ(std::string(msg->buf, msg->length + 1),
            std::string("1\0 -12\0 4000000000\0 1234567890123\0 t x\0 2.500000\0", 50));
  ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 1);
  int d = 0;
  unsigned u = 0;
  unsigned long l = 0;
  char s[16] = "";
  float f = 0;
  // "%s" stores just "t" but uses up the whole field "t x", so "%f" goes on with 2.500000 and not
  // with the leftover "x".
  EXPECT_EQ(StrMsgUnpack(&msg, "%d%u%l%s%f", &d, &u, &l, s, sizeof s, &f), 0);
  EXPECT_EQ(d, -12);
  EXPECT_EQ(u, 4000000000u);
  EXPECT_EQ(l, 1234567890123ul);
  EXPECT_STREQ(s, "t");  // "%s" stops at the first blank
  EXPECT_FLOAT_EQ(f, 2.5f);
}

TEST(StrMsgPackTest, PointerRoundTrip) {
  Msg msg;
  int target = 0;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  // The pointer is written as text and read back in the same process, where the address still
  // means the same object.
  ASSERT_EQ(StrMsgPack(&msg, "%p", static_cast<void*>(&target)), 0);
  ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 1);
  void* back = nullptr;
  EXPECT_EQ(StrMsgUnpack(&msg, "%p", &back), 0);
  EXPECT_EQ(back, &target);
}

TEST(StrMsgPackTest, NullTextEndsPacking) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  // The NULL text is written as an empty field and ends the packing with success. The 5 behind it
  // does not appear: after the code come a blank, the field's NUL and the final NUL.
  EXPECT_EQ(StrMsgPack(&msg, "%s%d", static_cast<const char*>(nullptr), 5), 0);
  EXPECT_EQ(Hex(msg.m), "31 00 20 00 00");
}

TEST(StrMsgPackTest, UnknownLetterKeepsEarlierFields) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  // An unknown letter stops the packing but keeps the 7 before it. A field that cannot be added is
  // treated differently: it takes back the whole call, as FailedFieldRestoresTheMessage shows.
  EXPECT_EQ(StrMsgPack(&msg, "%d%x%d", 7, 8, 9), -1);
  EXPECT_EQ(Hex(msg.m), "31 00 20 37 00 00");
}

TEST(StrMsgPackTest, FirstCharacterOfAPairIsNotLookedAt) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  // Packing looks at the letter of a pair and ignores what stands before it. Unpacking is stricter
  // and refuses "xd", as UnpackFailures shows.
  EXPECT_EQ(StrMsgPack(&msg, "xdyd", 1, 2), 0);
  EXPECT_EQ(Hex(msg.m), "31 00 20 31 00 20 32 00 00");
}

TEST(StrMsgPackTest, OddFormatStopsAtItsEnd) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  // Only the pair "%d" is read; the lone '%' at the end is not a pair.
  EXPECT_EQ(StrMsgPack(&msg, "%d%", 3), 0);
  EXPECT_EQ(Hex(msg.m), "31 00 20 33 00 00");
  ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 1);
  int v = 0;
  EXPECT_EQ(StrMsgUnpack(&msg, "%d%", &v), 0);
  EXPECT_EQ(v, 3);
}

TEST(StrMsgPackTest, FailedFieldRestoresTheMessage) {
  char buffer[16];
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, buffer, sizeof buffer, 1, 0), 0);
  // "12" fits in the 16 bytes and is written first. The 16 characters of the text then do not fit,
  // and the 12 has to disappear again.
  EXPECT_EQ(StrMsgPack(&msg, "%d%s", 12, "too long a field"), -1);
  EXPECT_EQ(Hex(msg.m), "31 00 00");
}

TEST(StrMsgPackTest, HugeFloatDoesNotFitTheScratch) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  // Packed by a call of its own, so this 4 must survive the failure below, while the 5 of the
  // failing call must not.
  ASSERT_EQ(StrMsgPack(&msg, "%d", 4), 0);
  // Written with "%f", 1e300 has 301 digits before the point, so the number's text is over 300
  // characters long.
  EXPECT_EQ(StrMsgPack(&msg, "%d%f", 5, 1e300), -1);
  EXPECT_EQ(Hex(msg.m), "31 00 20 34 00 00");
}

TEST(StrMsgPackTest, FloatUsesAPointWhateverTheLocale) {
  if (!CommaLocale()) GTEST_SKIP() << "no locale with a decimal comma available";
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  ASSERT_EQ(StrMsgPack(&msg, "%f", 1.25), 0);
  // Skips the code "1", its NUL and the field's blank, three bytes, to reach the number.
  EXPECT_EQ(std::string(msg->buf + 3), "1.250000");
  ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 1);
  float f = 0;
  // Reading has to ignore the locale too. A conversion that expects a comma would stop at the
  // point and give 1.
  EXPECT_EQ(StrMsgUnpack(&msg, "%f", &f), 0);
  EXPECT_FLOAT_EQ(f, 1.25f);
  // The numeric locale belongs to the whole process, so later tests would format and read their
  // numbers with a comma.
  setlocale(LC_NUMERIC, "C");
}

TEST(StrMsgPackTest, UnpackFailures) {
  Msg msg;
  ASSERT_EQ(StrMsgStartList(&msg, nullptr, 0, 1, "12", "word", nullptr), 0);
  int v = 0;
  struct Case {
    const char* format;
    int result;
  } cases[] = {
      {"%d%d", -1},    // second field is not a number
      {"%d%s%d", -1},  // third field missing
      {"xd", -1},      // pair not starting with '%'
      {"%q", -1},      // unknown letter
      {"%d", 0},      {"", 0},
  };
  for (const Case& c : cases) {
    // Starts again at the code for each format, so a case does not depend on where the previous
    // unpack left the cursor.
    ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 1);
    char s[16];
    int w = 0;
    // The same arguments are passed for each format. They are laid out for "%d%s%d", where the
    // word takes a buffer and its size, and a shorter format leaves the rest unread.
    EXPECT_EQ(StrMsgUnpack(&msg, c.format, &v, s, sizeof s, &w), c.result) << c.format;
  }
}

// A number is the whole field within its type; one that is not fails the
// unpack ("%u" wrapped 4294967302 to 6 and took -1 as 4294967295).
TEST(StrMsgPackTest, UnpackedNumbersAreWholeAndInRange) {
  struct Case {
    const char* field;
    const char* format;
    int result;
    // A double has 53 bits of precision and would round 18446744073709551615, so the expected
    // value is kept as a long double, next to the three integer types it is compared with.
    long double value;
  } cases[] = {
      {"-2147483648", "%d", 0, -2147483648.0L},
      {"2147483648", "%d", -1, 0},
      {"4294967302", "%d", -1, 0},
      {"6x", "%d", -1, 0},
      {" 6", "%d", -1, 0},
      {"+6", "%d", -1, 0},
      {"4294967295", "%u", 0, 4294967295.0L},
      {"4294967302", "%u", -1, 0},
      {"-1", "%u", -1, 0},
      {"0x10", "%u", -1, 0},
      {"18446744073709551615", "%l", 0, 18446744073709551615.0L},
      {"18446744073709551616", "%l", -1, 0},
      {"-1", "%l", -1, 0},
      {"", "%l", -1, 0},
  };
  for (const Case& c : cases) {
    Msg msg;
    ASSERT_EQ(StrMsgStartList(&msg, nullptr, 0, 1, c.field, nullptr), 0);
    ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 1);
    int d = 0;
    unsigned u = 0;
    unsigned long l = 0;
    long double got = 0;
    // The letter selects a variable of the matching type, since the pointer passed through the
    // variable arguments must fit what the letter stores.
    switch (c.format[1]) {
      case 'd':
        EXPECT_EQ(StrMsgUnpack(&msg, c.format, &d), c.result) << c.field;
        got = d;
        break;
      case 'u':
        EXPECT_EQ(StrMsgUnpack(&msg, c.format, &u), c.result) << c.field;
        got = u;
        break;
      default:
        EXPECT_EQ(StrMsgUnpack(&msg, c.format, &l), c.result) << c.field;
        got = l;
    }
    // The variables start at 0, which is why refused fields have 0 as their expected value.
    // Leading blanks and plus signs, which strtol would accept, are among those refused.
    EXPECT_EQ(got, c.value) << c.field;  // a bad field leaves the variable
  }
}

TEST(StrMsgPackTest, UnpackedWordIsCutToItsBuffer) {
  Msg msg;
  ASSERT_EQ(StrMsgStartList(&msg, nullptr, 0, 1, "  longword rest", "", "x", nullptr), 0);
  ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 1);
  char guard[8];
  memset(guard, 'G', sizeof guard);
  // The leading blanks are skipped and "longword" is cut to four characters plus a NUL, as the
  // size given is 5. The filler checks that the last three bytes of the array stay untouched.
  EXPECT_EQ(StrMsgUnpack(&msg, "%s", guard, size_t{5}), 0);
  EXPECT_EQ(std::string(guard, sizeof guard), std::string("long\0GGG", 8));
  EXPECT_EQ(StrMsgUnpack(&msg, "%s", guard, sizeof guard), -1);  // an empty field: no word
  EXPECT_EQ(StrMsgUnpack(&msg, "%s", guard, size_t{0}), -1);     // no room
}

// ---------------------------------------------------------------- size policy

TEST_F(SizeSettings, DefaultPolicy) {
  // Pairs of a request and its buffer size under the default settings, placed on both sides of
  // each step. Above 204800 the sizes are multiples of 65536: 300000 takes five, 327680. For
  // 16760000 the multiple would be 16777216, so the maximum 16777215 is given. The request of 2^40
  // has only zeros in its low 32 bits and would look like 0 if it were narrowed to int before the
  // check.
  const struct {
    int64_t n;
    int size;
  } cases[] = {
      {-1, -1},
      {0, 2016},
      {2016, 2016},
      {2017, 16256},
      {3000, 16256},
      {16256, 16256},
      {16257, 102400},
      {102400, 102400},
      {102401, 204800},
      {204800, 204800},
      {204801, 262144},
      {300000, 327680},
      {16777215, 16777215},
      {16777216, -1},
      {int64_t{1} << 40, -1},
      {16760000, 16777215},
  };
  for (const auto& c : cases) EXPECT_EQ(StrMsgRoundSize(c.n), c.size) << c.n;
}

TEST_F(SizeSettings, SmallBlocksAreMultiples) {
  // A block of at most 1024 bytes turns the fixed steps off. That is why 200000 gives exactly
  // 200000 below, where the stepped policy would give 204800.
  Set("ZX3_DYNBUFOPT", "1000");
  Set("ZX3_DYNBUFMAX", "200000");
  EXPECT_EQ(StrMsgBlockSize(), 1000);
  EXPECT_EQ(StrMsgRoundSize(0), 1000);
  EXPECT_EQ(StrMsgRoundSize(1000), 1000);
  EXPECT_EQ(StrMsgRoundSize(1001), 2000);
  EXPECT_EQ(StrMsgRoundSize(200000), 200000);
  EXPECT_EQ(StrMsgRoundSize(200001), -1);
}

TEST_F(SizeSettings, LargestSizeCutsTheLastStep) {
  Set("ZX3_DYNBUFMAX", "300000");
  EXPECT_EQ(StrMsgRoundSize(204801), 262144);
  // Five multiples of 65536 make 327680, above the largest size, so the result is cut to 300000.
  // For 204801, four multiples make 262144, which fits uncut.
  EXPECT_EQ(StrMsgRoundSize(290000), 300000);
  EXPECT_EQ(StrMsgRoundSize(300001), -1);
  // The fixed steps hold whatever the largest size is.
  Set("ZX3_DYNBUFMAX", "102400");
  EXPECT_EQ(StrMsgRoundSize(150000), 204800);
}

TEST_F(SizeSettings, EnvironmentRanges) {
  const struct {
    const char* name;
    const char* value;
    // Selects the getter of the setting under test, so one table can cover three variables. Its
    // rows sit at or just beyond the accepted bounds: 102400 to 268435455 for the maximum, 1 to
    // 16777215 for the block and 1 to 16 for the factor.
    int (*get)();
    int expected;
  } cases[] = {
      {"ZX3_DYNBUFMAX", "50000", StrMsgMaxSize, 0xFFFFFF},
      {"ZX3_DYNBUFMAX", "102400", StrMsgMaxSize, 102400},
      {"ZX3_DYNBUFMAX", "268435455", StrMsgMaxSize, 268435455},
      {"ZX3_DYNBUFMAX", "268435456", StrMsgMaxSize, 0xFFFFFF},
      {"ZX3_DYNBUFMAX", "nonsense", StrMsgMaxSize, 0xFFFFFF},
      {"ZX3_DYNBUFOPT", "0", StrMsgBlockSize, 2016},
      {"ZX3_DYNBUFOPT", "1", StrMsgBlockSize, 1},
      {"ZX3_DYNBUFOPT", "16777215", StrMsgBlockSize, 16777215},
      {"ZX3_DYNBUFOPT", "16777216", StrMsgBlockSize, 2016},
      {"ZX3_DYNBUFOVERSIZE", "16", StrMsgOversize, 16},
      {"ZX3_DYNBUFOVERSIZE", "17", StrMsgOversize, 1},
      {"ZX3_DYNBUFOVERSIZE", "0", StrMsgOversize, 1},
  };
  for (const auto& c : cases) {
    Set(c.name, c.value);
    EXPECT_EQ(c.get(), c.expected) << c.name << "=" << c.value;
    // Taken back before the next row, so that each is judged with the other settings at their
    // defaults.
    unsetenv(c.name);
    StrMsgInitEnv();
  }
  EXPECT_EQ(StrMsgMaxSize(), 0xFFFFFF);
  EXPECT_EQ(StrMsgBlockSize(), 2016);
  EXPECT_EQ(StrMsgOversize(), 1);
}

TEST_F(SizeSettings, BuildBufferGrowsAndShrinksAtStart) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  EXPECT_EQ(msg->capacity, 2016);
  const std::string f3000(3000, 'a');
  ASSERT_EQ(StrMsgAddField(&msg, f3000.c_str()), 0);
  // The add asks for 2 + 3000 + 4 = 3006 bytes, which is past one block and goes to the first
  // step.
  EXPECT_EQ(msg->capacity, 16256);
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  EXPECT_EQ(msg->capacity, 16256);  // kept for reuse
  const std::string big(300000, 'b');
  ASSERT_EQ(StrMsgAddField(&msg, big.c_str()), 0);
  EXPECT_EQ(msg->capacity, 327680);
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  // A start reuses a block of up to 102400 bytes but gives up a larger one. A single huge message
  // therefore does not keep its 327680 bytes for the short ones that follow.
  EXPECT_EQ(msg->capacity, 2016);
}

TEST_F(SizeSettings, LimitedMessageStaysBelowTheLimit) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 1), 0);
  // Request = length 2 + field + 4; 102,394 bytes would reach 102,400.
  const std::string tooBig(102394, 'x');
  EXPECT_EQ(StrMsgAddField(&msg, tooBig.c_str()), -1);
  EXPECT_EQ(Hex(msg.m), "31 00 00");
  // Leaving out the first character gives 102393, a request of 102399. The limit applies to the
  // request and not to the capacity, so the buffer may still be rounded up to 102400.
  EXPECT_EQ(StrMsgAddField(&msg, tooBig.c_str() + 1), 0);
  EXPECT_EQ(msg->capacity, 102400);

  Msg open;
  ASSERT_EQ(StrMsgStart(&open, nullptr, 0, 1, 0), 0);
  const std::string over(102395, 'y');  // request of 102,401 bytes
  EXPECT_EQ(StrMsgAddField(&open, over.c_str()), 0);
  // Without the limit the request may pass 102400 and moves on to the next fixed step.
  EXPECT_EQ(open->capacity, 204800);
}

TEST_F(SizeSettings, LargestSizeRefusesAField) {
  Set("ZX3_DYNBUFMAX", "102400");
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  const std::string big(300000, 'z');
  // The size is refused before anything is written, so the message keeps its code and can still be
  // used.
  EXPECT_EQ(StrMsgAddField(&msg, big.c_str()), -1);
  EXPECT_EQ(Hex(msg.m), "31 00 00");
}

// ---------------------------------------------------------------- reserve

TEST_F(SizeSettings, ReserveKeepAndFresh) {
  Msg msg;
  ASSERT_EQ(StrMsgStartList(&msg, nullptr, 0, 42, "content", nullptr), 0);
  const std::string before = Hex(msg.m);
  EXPECT_EQ(StrMsgReserve(&msg, 20000, STRMSG_RESERVE_KEEP), 102400);
  // 20000 is above 16256, so the text sits in a block of the next step now and must read the same
  // there.
  EXPECT_EQ(Hex(msg.m), before);
  EXPECT_EQ(StrMsgReserve(&msg, 100, STRMSG_RESERVE_KEEP), 102400);   // never shrinks
  EXPECT_EQ(StrMsgReserve(&msg, 100, STRMSG_RESERVE_FRESH), 102400);  // kept up to the limit
  EXPECT_EQ(StrMsgReserve(&msg, 150000, STRMSG_RESERVE_KEEP), 204800);
  EXPECT_EQ(StrMsgReserve(&msg, 100, STRMSG_RESERVE_FRESH), 2016);  // beyond the limit: one block
  // 2^33 has only zeros in its low 32 bits, so a size narrowed to int would pass as 0. The refusal
  // comes before the buffer is touched, and the capacity checked next is still 2016.
  EXPECT_EQ(StrMsgReserve(&msg, int64_t{1} << 33, STRMSG_RESERVE_KEEP), -1);
  EXPECT_EQ(msg->capacity, 2016);
}

TEST_F(SizeSettings, ReserveBorrowedNeedsStrictlyMore) {
  char buffer[100];
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, buffer, sizeof buffer, 1, 0), 0);
  EXPECT_EQ(StrMsgReserve(&msg, 99, 0), 100);
  EXPECT_EQ(StrMsgReserve(&msg, 100, 0), -1);
  // FRESH does not replace a borrowed buffer; it reports its capacity as the default mode does. It
  // takes STRMSG_RESERVE_OWN, as below, to get a block of the message's own.
  EXPECT_EQ(StrMsgReserve(&msg, 99, STRMSG_RESERVE_FRESH), 100);
  // Owning replaces the borrowed buffer.
  EXPECT_EQ(StrMsgReserve(&msg, 100, STRMSG_RESERVE_OWN | STRMSG_RESERVE_FRESH), 2016);
  EXPECT_NE(msg->buf, buffer);
  EXPECT_EQ(msg->flags & STRMSG_OWNED, STRMSG_OWNED);
}

TEST_F(SizeSettings, ReceiveGetsExactlyThePolicySize) {
  Msg msg;
  // Zero filled, so the "5" copied in has the two NULs behind it that a borrowed text needs.
  std::vector<char> text(32, 0);
  strcpy(text.data(), "5");
  ASSERT_EQ(StrMsgParseStart(&msg, text.data()), 5);
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  ASSERT_EQ(StrMsgReserve(&msg, 300000, STRMSG_RESERVE_KEEP), 327680);
  // Smaller than the 327680 bytes in place, and still the buffer is exchanged. KEEP and the
  // default mode would have returned the larger one.
  EXPECT_EQ(StrMsgReserve(&msg, 3000, STRMSG_RESERVE_RECEIVE), 16256);
  EXPECT_EQ(msg->text, nullptr);  // a parse buffer is dropped
  // The cursor pointed into the borrowed text that the receive has just dropped, so it may not
  // outlive it.
  EXPECT_EQ(msg->cursor, nullptr);
  EXPECT_EQ(msg->capacity, 16256);
  EXPECT_EQ(StrMsgReserve(&msg, 16256, STRMSG_RESERVE_RECEIVE), 16256);
  EXPECT_EQ(StrMsgReserve(&msg, 10, STRMSG_RESERVE_RECEIVE), 2016);
}

TEST_F(SizeSettings, ReceiveOfABorrowedMessageOwnsItsBuffer) {
  char buffer[64];
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, buffer, sizeof buffer, 1, 1), 0);
  // The message was started as limited, at most 102399 bytes, and the receive still gets its
  // 500000, rounded to eight multiples of 65536. The caller's 64 bytes are left alone and an owned
  // buffer takes their place.
  EXPECT_EQ(StrMsgReserve(&msg, 500000, STRMSG_RESERVE_RECEIVE),
            524288);  // no limit when receiving
  EXPECT_NE(msg->buf, buffer);
  EXPECT_EQ(msg->flags & STRMSG_OWNED, STRMSG_OWNED);
}

TEST_F(SizeSettings, ReceiveFactorIsAppliedWithoutWrapping) {
  Set("ZX3_DYNBUFOVERSIZE", "16");
  Msg msg;
  EXPECT_EQ(StrMsgReserve(&msg, 1000, STRMSG_RESERVE_RECEIVE), 16256);
  // 1048575 * 16 = 16777200 lies just within the largest size and gets all of it. One more byte
  // makes 16777216, one above the maximum, and is refused.
  EXPECT_EQ(StrMsgReserve(&msg, 1048575, STRMSG_RESERVE_RECEIVE), 16777215);
  EXPECT_EQ(StrMsgReserve(&msg, 1048576, STRMSG_RESERVE_RECEIVE), -1);
  // 0x10000001 x 16 wraps to 16 in 32 bits; it must be refused.
  EXPECT_EQ(StrMsgReserve(&msg, 0x10000001, STRMSG_RESERVE_RECEIVE), -1);
  EXPECT_EQ(StrMsgReserve(&msg, 0xFFFFFFFFll, STRMSG_RESERVE_RECEIVE), -1);
  // Too large to multiply by 16 even in 64 bits, so it is refused before the multiplication. The
  // two sizes above can be multiplied and are refused by the size policy.
  EXPECT_EQ(StrMsgReserve(&msg, INT64_MAX / 2, STRMSG_RESERVE_RECEIVE), -1);
}

TEST_F(SizeSettings, ReceiveIntoTheParseBuffer) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  char* build = msg->buf;
  char borrowed[] = "3\0";
  ASSERT_EQ(StrMsgParseStart(&msg, borrowed), 3);
  // Sends received texts to the parse slot, so the build buffer can keep a message of its own
  // during the receive.
  msg->flags |= STRMSG_RECV_TO_TEXT;
  EXPECT_EQ(StrMsgReserve(&msg, 5000, STRMSG_RESERVE_RECEIVE), 16256);
  // The borrowed array is forgotten, not freed: it lies on the stack, and the owned block takes
  // its place in the slot.
  EXPECT_NE(msg->text, borrowed);
  EXPECT_NE(msg->text, nullptr);
  EXPECT_EQ(msg->textCapacity, 16256);
  EXPECT_EQ(msg->flags & STRMSG_TEXT_OWNED, STRMSG_TEXT_OWNED);
  EXPECT_EQ(msg->buf, build);
}

TEST_F(SizeSettings, TextAdoptedAfterAFailedReceiveStaysBorrowed) {
  Msg msg;
  msg->flags |= STRMSG_RECV_TO_TEXT;
  // The size is refused before the parse slot is marked as owned. If the flag were set already,
  // the array adopted below would be freed as though the message had allocated it.
  EXPECT_EQ(StrMsgReserve(&msg, INT64_MAX / 2, STRMSG_RESERVE_RECEIVE), -1);
  char borrowed[] = "4\0";
  ASSERT_EQ(StrMsgParseStart(&msg, borrowed), 4);
  EXPECT_EQ(msg->flags & STRMSG_TEXT_OWNED, 0u);  // freeing the message leaves it alone
}

// A message that holds a secret wipes each buffer it gives back: the build
// buffer as fields make it grow and move, a parse buffer that a receive
// replaces, and both when the message is freed. Without the flag they go
// back as they are.
TEST_F(SizeSettings, SecretMessageWipesTheBuffersItGivesBack) {
  // With blocks of 8 bytes the adds below have to enlarge the buffer several times, which makes
  // the secret move between blocks.
  Set("ZX3_DYNBUFOPT", "8");
  const std::string secret = "pw9!Xq#Z7kR";
  for (const bool flagged : {true, false}) {
    // Lives longer than the message in the inner block, so the buffers freed when the message goes
    // away are examined before found() is read.
    SecretWatch watch({secret});
    {
      Msg msg;
      if (flagged) msg->flags |= STRMSG_SECRET;
      ASSERT_EQ(StrMsgStartList(&msg, nullptr, 0, 42, secret.c_str(), secret.c_str(), nullptr), 0);
      // Turns the built text into an owned parse buffer that holds the secret, so that the receive
      // below has one to replace.
      StrMsgBuildToText(&msg);
      msg->flags |= STRMSG_RECV_TO_TEXT;
      ASSERT_GT(StrMsgReserve(&msg, 500, STRMSG_RESERVE_RECEIVE), 0);
      ASSERT_EQ(StrMsgStartList(&msg, nullptr, 0, 42, secret.c_str(), nullptr), 0);
      // Puts the secret into the new parse buffer too. When the message ends, both of its buffers
      // hold it and both have to be wiped.
      memcpy(msg->text, msg->buf, static_cast<size_t>(msg->length) + 1);
    }
    // The round without the flag is the control: there the watch must find the secret, which shows
    // that the empty result of the flagged round means something.
    EXPECT_EQ(watch.found().empty(), flagged) << testing::PrintToString(watch.found());
  }
}

// ---------------------------------------------------------------- objects

TEST(StrMsgObject, CreateDestroyAndTheGlobal) {
  StrMsg* heap = StrMsgCreate();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap->flags, STRMSG_HEAP);
  ASSERT_EQ(StrMsgStart(heap, nullptr, 0, 1, 0), 0);
  StrMsgDestroy(&heap);
  EXPECT_EQ(heap, nullptr);

  StrMsg* global = StrGetGlobalMsg();
  EXPECT_EQ(global, &StrGlobalMsg);
  // An exact comparison, so it needs a StrGlobalMsg that no earlier test has started: a start such
  // as the one below sets STRMSG_OWNED, and StrMsgFreeBuffers leaves that flag in place.
  EXPECT_EQ(global->flags, STRMSG_STATIC);
  ASSERT_EQ(StrStart(nullptr, 0, 3, 0), 0);
  const StrMsg saved = *global;
  StrMsgDestroy(&global);
  EXPECT_EQ(global, &StrGlobalMsg);
  // Compares the whole record, so a destroy that released the buffer but left the pointer to the
  // message alone would still show up.
  EXPECT_EQ(memcmp(&saved, &StrGlobalMsg, sizeof saved), 0);
  StrMsgFreeBuffers(&StrGlobalMsg);
  // Freeing the buffers works on the static message as well; only its destruction is ruled out.
  EXPECT_EQ(StrGlobalMsg.buf, nullptr);
  EXPECT_EQ(StrGlobalMsg.flags & STRMSG_STATIC, STRMSG_STATIC);
}

TEST(StrMsgObject, FreeBuffersLeavesBorrowedOnes) {
  char buffer[32];
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, buffer, sizeof buffer, 1, 0), 0);
  StrMsgFreeBuffers(&msg);
  // Pointer and capacity both stay, so the message can go on building in the caller's buffer.
  EXPECT_EQ(msg->buf, buffer);
  EXPECT_EQ(msg->capacity, 32);
}

TEST(StrMsgObject, FreeBuffersKeepsTheFlags) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 1), 0);
  // Moves the first text to the parse slot. The start that follows allocates a second buffer, and
  // the message then owns both at once.
  StrMsgBuildToText(&msg);
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 2, 1), 0);
  const uint32_t flags = msg->flags;
  ASSERT_EQ(flags, STRMSG_OWNED | STRMSG_LIMITED | STRMSG_TEXT_OWNED);
  StrMsgFreeBuffers(&msg);
  // The flags still say owned although both pointers are NULL now. A later reserve reads this as a
  // slot of its own that is empty, and allocates.
  EXPECT_EQ(msg->flags, flags);
  EXPECT_EQ(msg->buf, nullptr);
  EXPECT_EQ(msg->text, nullptr);
  EXPECT_EQ(msg->textCapacity, 0);
}

TEST(StrMsgObject, EmptySentinelIsOneNul) {
  EXPECT_EQ(StrEmptySentinel[0], '\0');
  static const char otherEmpty[1] = "";
  EXPECT_NE(static_cast<const char*>(otherEmpty), static_cast<const char*>(StrEmptySentinel));
  EXPECT_EQ(StrEmptySentinel, StrEmptySentinel + 0);
}

TEST(StrMsgObject, DetachHandsOverOwnedBuffers) {
  Msg msg;
  ASSERT_EQ(StrMsgStartList(&msg, nullptr, 0, 6, "x", nullptr), 0);
  char* built = msg->buf;
  EXPECT_EQ(StrMsgDetach(&msg), built);  // no parse buffer: the build buffer
  EXPECT_EQ(msg->buf, nullptr);
  EXPECT_EQ(msg->capacity, 0);
  // The bytes are intact after the hand-over: "6", NUL, blank, "x", NUL, NUL. The message has
  // forgotten them, so the test frees them itself.
  EXPECT_EQ(StrMsgLen(built), 6);
  SAFE_FREE(built);

  char borrowed[] = "7\0";
  ASSERT_EQ(StrMsgParseStart(&msg, borrowed), 7);
  // The build buffer is not offered in its place: with a parse buffer present, StrMsgDetach
  // answers for that one alone.
  EXPECT_EQ(StrMsgDetach(&msg), nullptr);  // a borrowed parse buffer stays
  EXPECT_EQ(msg->text, borrowed);

  char mine[] = "8\0";
  StrMsgAttachBuf(&msg, mine, sizeof mine, 0, STRMSG_ATTACH_TEXTLEN);
  EXPECT_EQ(StrMsgDetachBuf(&msg), nullptr);
}

TEST(StrMsgObject, AttachBufModes) {
  Msg msg;
  char* owned = static_cast<char*>(SAFE_MALLOC(16));
  // Eight bytes take in the literal's own NUL, which is the final NUL of the text at index 7, the
  // length expected below.
  memcpy(owned, "21\0 ab\0", 8);
  EXPECT_EQ(StrMsgAttachBuf(&msg, owned, 16, 0,
                            STRMSG_ATTACH_OWNED | STRMSG_ATTACH_LIMITED | STRMSG_ATTACH_TEXTLEN),
            7);
  EXPECT_EQ(msg->flags & (STRMSG_OWNED | STRMSG_LIMITED), STRMSG_OWNED | STRMSG_LIMITED);
  char other[8] = "9";
  // Without STRMSG_ATTACH_TEXTLEN the length is taken as given, here 1. Neither flag is carried
  // over from the buffer before, otherwise the message would later free this array.
  EXPECT_EQ(StrMsgAttachBuf(&msg, other, 8, 1, 0), 1);  // frees the owned one
  EXPECT_EQ(msg->flags & (STRMSG_OWNED | STRMSG_LIMITED), 0u);
}

TEST(StrMsgObject, SetTextNeedsANumber) {
  char good[] = "0\0 f\0";
  Msg msg;
  // The code is the whole first field, within int (atoi took 4294967302 as
  // the code 6, and "6x" as 6).
  for (const char* bad : {"abc", "4294967302", "2147483648", "6x", " 6", "+6", ""}) {
    std::string text = std::string(bad) + std::string(2, '\0');  // the field's NUL and the end
    EXPECT_EQ(StrMsgSetText(&msg, text.data(), static_cast<int>(text.size())), -1) << bad;
    // Still NULL, since the code is checked before the text is attached.
    EXPECT_EQ(msg->buf, nullptr) << bad;
  }
  char negative[] = "-7\0";
  EXPECT_EQ(StrMsgSetText(&msg, negative, sizeof negative), -7);
  EXPECT_EQ(StrMsgSetText(&msg, good, sizeof good), 0);
  EXPECT_EQ(msg->buf, good);
  // Found by measuring the text itself: "0", NUL, blank, "f", NUL, NUL are six bytes, so the final
  // NUL has index 5.
  EXPECT_EQ(msg->length, 5);
  EXPECT_EQ(msg->flags & STRMSG_OWNED, 0u);
  EXPECT_EQ(StrMsgSetText(&msg, nullptr, 0), -1);
}

TEST(StrMsgObject, CopyAndCopyIn) {
  const char text[] = "33\0 a\0 bc\0";
  char dest[16];
  memset(dest, 'X', sizeof dest);
  EXPECT_EQ(StrMsgCopy(dest, text, 10), nullptr);  // 11 bytes do not fit
  // The filler byte 58 is still in place: a copy that does not fit writes nothing, not even a
  // shortened text.
  EXPECT_EQ(HexOf(dest, 1), "58");
  EXPECT_EQ(StrMsgCopy(dest, text, 11), dest);
  EXPECT_EQ(HexOf(dest, 12), "33 33 00 20 61 00 20 62 63 00 00 58");

  Msg msg;
  EXPECT_EQ(StrMsgCopyIn(nullptr, 0, &msg), -1);
  EXPECT_EQ(StrMsgCopyIn(text, 0, &msg), 0);
  EXPECT_EQ(msg->length, 10);
  EXPECT_EQ(Hex(msg.m), "33 33 00 20 61 00 20 62 63 00 00");
  // A copy from the message's own buffer is refused, because making room for it could free the
  // source first.
  EXPECT_EQ(StrMsgCopyIn(msg->buf, 0, &msg), -1);
  // A size that stops inside the text still leaves a parse that ends.
  EXPECT_EQ(StrMsgCopyIn(text, 5, &msg), 0);
  EXPECT_EQ(msg->length, 4);
  EXPECT_EQ(StrMsgParseStart(&msg, nullptr), 33);
  EXPECT_STREQ(StrMsgParseNext(&msg), "a");
  EXPECT_EQ(StrMsgParseNext(&msg), nullptr);
}

TEST(StrMsgObject, UseBufAndBuildToText) {
  char text[] = "4\0 q\0";
  Msg msg;
  EXPECT_EQ(StrMsgUseBuf(&msg, text), 5);
  EXPECT_EQ(msg->buf, text);
  EXPECT_EQ(msg->capacity, 0);
  // The view has capacity 0, and no request is smaller than that. The text is too short to show
  // this by itself; the refusal comes from the capacity.
  EXPECT_EQ(StrMsgAddField(&msg, "no"), -1);  // read-only view
  EXPECT_EQ(StrMsgParseStart(&msg, nullptr), 4);
  EXPECT_STREQ(StrMsgParseNext(&msg), "q");

  Msg built;
  ASSERT_EQ(StrMsgStartList(&built, nullptr, 0, 5, "w", nullptr), 0);
  char* buffer = built->buf;
  EXPECT_EQ(StrMsgUseBuf(&built, nullptr), 5);  // recomputed from the build buffer
  StrMsgBuildToText(&built);
  EXPECT_EQ(built->text, buffer);
  // The block has changed slots without being copied, so the build slot is empty and one owner
  // remains.
  EXPECT_EQ(built->buf, nullptr);
  EXPECT_EQ(built->flags & STRMSG_TEXT_OWNED, STRMSG_TEXT_OWNED);
  EXPECT_EQ(StrMsgGetText(&built), buffer);
  EXPECT_EQ(StrMsgParseStart(&built, nullptr), 5);
  EXPECT_STREQ(StrMsgParseNext(&built), "w");
  // A parse buffer can be viewed through the build slot.
  EXPECT_EQ(StrMsgUseBuf(&built, nullptr), 5);
  EXPECT_EQ(built->buf, buffer);
}

TEST(StrMsgObject, ReleaseBufAndText) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  StrMsgReleaseBuf(&msg, 100);  // rounds to the capacity: kept
  EXPECT_NE(msg->buf, nullptr);
  // Size 0 means that no further use is expected and frees the buffer whatever its capacity.
  StrMsgReleaseBuf(&msg, 0);
  EXPECT_EQ(msg->buf, nullptr);
  EXPECT_EQ(msg->length, 0);

  char text[] = "1\0";
  ASSERT_EQ(StrMsgParseStart(&msg, text), 1);
  StrMsgReleaseText(&msg);
  EXPECT_EQ(msg->text, nullptr);
  // The cursor pointed into the released text, so it is cleared with it and the next read gives
  // NULL instead of touching the caller's array.
  EXPECT_EQ(msg->cursor, nullptr);
  EXPECT_EQ(StrMsgParseNext(&msg), nullptr);
}

// ---------------------------------------------------------------- parsing

TEST(StrMsgParse, Codes) {
  // The lengths are given so that the strings keep their NULs. "12abc" yields 12, because a parse
  // takes the leading number, whereas StrMsgSetText wants the whole field to be one and refuses
  // "6x".
  const struct {
    std::string text;
    int code;
  } cases[] = {
      {std::string("0\0", 3), 0},
      {std::string("007\0", 5), 7},
      {std::string("-3\0", 4), -3},
      {std::string("word\0", 6), -1},
      {std::string("\0", 2), -1},
      {std::string("12abc\0", 7), 12},
      // Beyond int: not a code the system sends, and never a wrapped one.
      {std::string("4294967302\0", 12), -1},
      {std::string("-2147483649\0", 13), -1},
      {std::string("99999999999999999999\0", 22), -1},
      {std::string("2147483647\0", 12), 2147483647},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    Msg msg;
    EXPECT_EQ(StrMsgParseStart(&msg, text.data()), c.code) << c.text;
    EXPECT_EQ(StrMsgParseNext(&msg), nullptr);
    // A code may be negative, as -3 is here, so it is the missing cursor that tells a failed start
    // from a message.
    EXPECT_EQ(msg->cursor == nullptr, c.code == -1);
  }
}

TEST(StrMsgParse, FieldsPointIntoTheText) {
  char text[] = "205\0 a\0 \0 b c\0";
  Msg msg;
  ASSERT_EQ(StrMsgParseStart(&msg, text), 205);
  char* a = StrMsgParseNext(&msg);
  char* empty = StrMsgParseNext(&msg);
  char* bc = StrMsgParseNext(&msg);
  EXPECT_EQ(a, text + 5);
  // An empty field is not NULL: it points at its own NUL at offset 8, behind the blank at 7. NULL
  // is left to mean the end.
  EXPECT_EQ(empty, text + 8);
  EXPECT_EQ(bc, text + 10);
  EXPECT_STREQ(bc, "b c");
  EXPECT_EQ(StrMsgParseNext(&msg), nullptr);
  // Reading again at the end gives NULL again, so the cursor does not move past the final NUL.
  EXPECT_EQ(StrMsgParseNext(&msg), nullptr);
  EXPECT_EQ(msg->text, text);
  EXPECT_EQ(msg->flags & STRMSG_TEXT_OWNED, 0u);
}

TEST(StrMsgParse, ReaderSkipsAnySeparatorByte) {
  // The octal escape ends before the "x", so the bytes are "1", NUL, "x", "a", NUL, NUL. The "x"
  // stands where a builder would put the blank.
  char text[] = "1\0xa\0";
  Msg msg;
  ASSERT_EQ(StrMsgParseStart(&msg, text), 1);
  EXPECT_STREQ(StrMsgParseNext(&msg), "a");
}

TEST(StrMsgParse, FieldsPutTheCursorBackWhenShort) {
  char text[] = "3\0 one\0 two\0";
  Msg msg;
  ASSERT_EQ(StrMsgParseStart(&msg, text), 3);
  char* f1 = nullptr;
  char* f2 = nullptr;
  // Set to something other than NULL, so the check below can tell that the missing field was
  // stored as NULL and not just left out.
  char* f3 = text;
  EXPECT_EQ(StrMsgParseFields(&msg, 3, &f1, &f2, &f3), -1);
  EXPECT_EQ(f3, nullptr);
  // The failed call had already read both fields. Getting "one" here shows that the cursor went
  // back to where it stood before.
  EXPECT_STREQ(StrMsgParseNext(&msg), "one");
  ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 3);
  EXPECT_EQ(StrMsgParseFields(&msg, 2, &f1, &f2), 0);
  EXPECT_STREQ(f1, "one");
  EXPECT_STREQ(f2, "two");
}

TEST(StrMsgParse, Array) {
  char text[] = "3\0 one\0 two\0";
  Msg msg;
  ASSERT_EQ(StrMsgParseStart(&msg, text), 3);
  char* fields[3] = {};
  EXPECT_EQ(StrMsgParseArray(&msg, 0, fields), -1);
  // Two of the three fields exist. They are stored, the third entry becomes NULL, and the fields
  // count as read, unlike after a short StrMsgParseFields.
  EXPECT_EQ(StrMsgParseArray(&msg, 3, fields), -1);
  EXPECT_STREQ(fields[0], "one");
  EXPECT_STREQ(fields[1], "two");
  EXPECT_EQ(fields[2], nullptr);
  EXPECT_EQ(StrMsgParseNext(&msg), nullptr);  // not put back
  ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 3);
  EXPECT_EQ(StrMsgParseArray(&msg, 2, fields), 0);
}

TEST(StrMsgParse, NotStartedGivesNothing) {
  Msg msg;
  EXPECT_EQ(StrMsgParseNext(&msg), nullptr);
  EXPECT_EQ(StrMsgParseStart(&msg, nullptr), -1);  // no text at all
}

TEST(StrMsgParse, OwnBuildBuffer) {
  Msg msg;
  ASSERT_EQ(StrMsgStartList(&msg, nullptr, 0, 17, "p", "q", nullptr), 0);
  EXPECT_EQ(StrMsgParseStart(&msg, msg->buf), 17);
  // The message's own buffer is recognised and does not become a borrowed parse buffer, which
  // would leave two slots naming one block.
  EXPECT_EQ(msg->text, nullptr);
  EXPECT_STREQ(StrMsgParseNext(&msg), "p");
  // Parsing another text drops nothing of the build buffer.
  char other[] = "2\0";
  EXPECT_EQ(StrMsgParseStart(&msg, other), 2);
  EXPECT_STREQ(msg->buf, "17");
}

TEST(StrMsgParse, StopsAtTheEndOfAKnownBuffer) {
  // A text without its terminators in a buffer of known size.
  std::vector<char> bytes{'1', '\0', ' ', 'a', 'b', 'c'};
  Msg msg;
  StrMsgAttachBuf(&msg, bytes.data(), static_cast<int>(bytes.size()), 5, 0);
  EXPECT_EQ(StrMsgParseStart(&msg, nullptr), 1);
  // "abc" has no NUL within the six bytes. It is withheld, since a caller that took its length
  // would read past the buffer.
  EXPECT_EQ(StrMsgParseNext(&msg), nullptr);
  EXPECT_EQ(StrMsgParseNext(&msg), nullptr);
  std::vector<char> noNul{'1', '2'};
  StrMsgAttachBuf(&msg, noNul.data(), 2, 1, 0);
  // Here even the code lacks its NUL, so it is not a message at all.
  EXPECT_EQ(StrMsgParseStart(&msg, nullptr), -1);
}

TEST(StrMsgParse, Utf16LittleEndian) {
  const unsigned char bytes[] = {0xFF, 0xFE, '1', 0, '2', 0, 0, 0, ' ', 0, 'x', 0, 0, 0, 0, 0};
  std::vector<char> text(bytes, bytes + sizeof bytes);
  Msg msg;
  StrMsgAttachBuf(&msg, text.data(), static_cast<int>(text.size()), 0, 0);
  ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 12);
  EXPECT_STREQ(StrMsgParseNext(&msg), "x");
  EXPECT_EQ(StrMsgParseNext(&msg), nullptr);
  // The fields handed out are byte strings, so they must lie in a converted copy; the caller's
  // UTF-16 bytes cannot serve for them.
  EXPECT_NE(msg->text, text.data());  // an owned UTF-8 copy
  EXPECT_EQ(msg->flags & STRMSG_TEXT_OWNED, STRMSG_TEXT_OWNED);
  EXPECT_EQ(HexOf(msg->text, 6), "31 32 00 20 78 00");
}

// UTF-16 message texts: the whole text is one UTF-16 list that ends with two
// NUL units, in the byte order of its mark. Each text is parsed as a borrowed
// text of unknown size, through the default instance, and from a buffer of
// exactly its bytes attached with that size; all three read every field.
TEST(StrMsgParse, Utf16TextsAreReadWhole) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    int code;
    std::vector<std::string> fields;
  } cases[] = {
      {"little-endian 12, x",
       {0xFF, 0xFE, '1', 0, '2', 0, 0, 0, ' ', 0, 'x', 0, 0, 0, 0, 0},
       12,
       {"x"}},
      {"big-endian 7, x", {0xFE, 0xFF, 0, '7', 0, 0, 0, ' ', 0, 'x', 0, 0, 0, 0}, 7, {"x"}},
      {"three fields, one empty",
       {0xFF, 0xFE, '9', 0, 0, 0, ' ', 0, 'a', 0, 0, 0, ' ', 0, 0, 0, ' ', 0, 'b', 0, 0, 0, 0, 0},
       9,
       {"a", "", "b"}},
      {"e acute, a surrogate pair, a carried byte",
       {0xFF, 0xFE, '5', 0, 0,   0, ' ',  0,    0xE9, 0, 0x3D, 0xD8,
        0x00, 0xDE, 0,   0, ' ', 0, 0xFF, 0xEE, 0,    0, 0,    0},
       5,
       {"\xC3\xA9\xF0\x9F\x98\x80", "\xFF"}},
      {"the code alone", {0xFE, 0xFF, 0, '0', 0, 0, 0, 0}, 0, {}},
      {"the mark alone", {0xFF, 0xFE, 0, 0}, -1, {}},
      {"no number (U+3231)", {0xFF, 0xFE, '1', '2', 0, 0, 0, 0}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fieldsOf = [](StrMsg* m) {
      std::vector<std::string> out;
      // Copied into strings at once, because the fields point into the message's text and the next
      // parse may replace it.
      for (const char* f; (f = StrMsgParseNext(m)) != nullptr;) out.emplace_back(f);
      return out;
    };
    std::vector<char> text(c.bytes.begin(), c.bytes.end());
    Msg borrowed;
    EXPECT_EQ(StrMsgParseStart(&borrowed, text.data()), c.code);
    EXPECT_EQ(fieldsOf(&borrowed), c.fields);
    // A borrowed text is converted into another buffer, so the caller's bytes must be the same as
    // before.
    EXPECT_EQ(std::string(text.begin(), text.end()), std::string(c.bytes.begin(), c.bytes.end()));

    EXPECT_EQ(StrParseStart(text.data()), c.code);
    EXPECT_EQ(fieldsOf(&StrGlobalMsg), c.fields);
    // Releases what the message owns, such as the converted copy. It leaves borrowed pointers
    // alone, which is why the next two lines clear them before the vector goes away.
    StrMsgFreeBuffers(&StrGlobalMsg);
    StrGlobalMsg.text = nullptr;  // the borrowed text is left referenced
    StrGlobalMsg.cursor = nullptr;

    Msg sized;
    StrMsgAttachBuf(&sized, text.data(), static_cast<int>(text.size()), 0, 0);
    EXPECT_EQ(StrMsgParseStart(&sized, nullptr), c.code);
    EXPECT_EQ(fieldsOf(&sized), c.fields);
  }
}

TEST(StrMsgParse, Utf16TextOfKnownSizeIsReadWithinIt) {
  // Bytes of exactly their size attached with it, whose UTF-16 list would
  // go on past them: the conversion stops at the size (a read past it is
  // caught by the address checker).
  struct Case {
    std::vector<unsigned char> bytes;
    int code;
  } cases[] = {
      {{0xFF, 0xFE, '4', 0, 0}, 4},        // units FEFF, '4': "4"
      {{0xFE, 0xFF, 0, '7', 0, 0}, 7},     // big-endian
      {{0xFF, 0xFE, 'x', 0, 0}, -1},       // "x" is no number
      {{0xFF, 0xFE, '1', '2', 0, 0}, -1},  // U+3231 is no number
  };
  for (const Case& c : cases) {
    std::vector<char> text(c.bytes.begin(), c.bytes.end());
    Msg msg;
    StrMsgAttachBuf(&msg, text.data(), static_cast<int>(text.size()), 0, 0);
    EXPECT_EQ(StrMsgParseStart(&msg, nullptr), c.code) << HexOf(text.data(), text.size());
    // Reads on to the end to make the parse cross the last, incomplete part of the text. What
    // matters is that this stops within the attached bytes.
    while (StrMsgParseNext(&msg) != nullptr) {
    }
  }
}

TEST(StrMsgParse, Utf16InTheOwnedBuildBufferReplacesIt) {
  const unsigned char bytes[] = {0xFE, 0xFF, 0, '7', 0, 0, 0, ' ', 0, 'x', 0, 0, 0, 0};
  Msg msg;
  ASSERT_EQ(StrMsgReserve(&msg, sizeof bytes, STRMSG_RESERVE_RECEIVE), 2016);
  memcpy(msg->buf, bytes, sizeof bytes);
  ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 7);
  // Since the message owns the build buffer, the converted text takes its place there and no parse
  // buffer is needed. The length is that of the converted text: six bytes, final NUL at index 5.
  EXPECT_EQ(msg->text, nullptr);
  EXPECT_EQ(msg->length, 5);
  EXPECT_EQ(Hex(msg.m), "37 00 20 78 00 00");
  EXPECT_STREQ(StrMsgParseNext(&msg), "x");
}

TEST(StrMsgParse, Utf16WithoutItsEndStaysInsideTheBuffer) {
  Msg msg;
  ASSERT_EQ(StrMsgReserve(&msg, 100, STRMSG_RESERVE_RECEIVE), 2016);
  msg->buf[0] = static_cast<char>(0xFF);
  msg->buf[1] = static_cast<char>(0xFE);
  for (int i = 2; i < msg->capacity; i += 2) {
    msg->buf[i] = (i % 8 == 0) ? ' ' : '5';
    msg->buf[i + 1] = 0;
  }
  // The zero unit ends the code "5". The unit behind it, at byte 6, is taken as the separator, and
  // from byte 8 on the field runs to the end of the buffer without a closing NUL.
  msg->buf[4] = 0;  // "5", NUL, then blanks and digits to the end
  ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 5);
  const char* field = StrMsgParseNext(&msg);
  // The unfinished field is still handed out here, unlike in a byte text of known size, where it
  // is withheld.
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(StrMsgParseNext(&msg), nullptr);
}

TEST(StrMsgParse, DefaultInstanceForms) {
  char buffer[64];
  ASSERT_EQ(StrStartList(buffer, sizeof buffer, 2, "opt", nullptr), 0);
  EXPECT_EQ(StrGlobalMsg.flags & STRMSG_LIMITED, STRMSG_LIMITED);
  EXPECT_EQ(StrAddField("f"), 0);
  EXPECT_EQ(StrAddFields("g", "h", nullptr), 0);
  StrMark();
  EXPECT_EQ(StrPack("%d%s", 5, "i"), 0);
  // Takes back both fields of the pack, so neither "5" nor "i" appears in the bytes compared below
  // and "j" follows "h".
  EXPECT_EQ(StrRollback(), 0);
  EXPECT_EQ(StrAddList("j", nullptr), 0);
  EXPECT_EQ(StrGetBuf(), buffer);
  EXPECT_EQ(StrGetText(), buffer);
  EXPECT_EQ(HexOf(buffer, StrMsgLen(buffer)),
            "32 00 20 6F 70 74 00 20 66 00 20 67 00 20 68 00 20 6A 00 00");
  EXPECT_EQ(StrParseStart(nullptr), 2);
  char* fields[2];
  // The reading calls share one cursor: the array takes "opt" and "f", and each call below
  // continues where the one before it stopped.
  EXPECT_EQ(StrParseArray(2, fields), 0);
  EXPECT_STREQ(fields[1], "f");
  char* g = nullptr;
  EXPECT_EQ(StrParseFields(1, &g), 0);
  EXPECT_STREQ(g, "g");
  char h[8];
  EXPECT_EQ(StrUnpack("%s", h, sizeof h), 0);
  EXPECT_STREQ(h, "h");
  EXPECT_STREQ(StrParseNext(), "j");
  EXPECT_EQ(StrParseNext(), nullptr);

  ASSERT_EQ(StrStart(nullptr, 0, 3, 0), 0);
  StrSetLimited(1);
  EXPECT_EQ(StrGlobalMsg.flags & STRMSG_LIMITED, STRMSG_LIMITED);
  StrSetLimited(0);
  char other[] = "6\0";
  EXPECT_EQ(StrSetText(other, sizeof other), 6);
  // With no parse buffer set, NULL makes the call measure the build buffer again: "6", NUL, NUL
  // has its final NUL at index 2.
  EXPECT_EQ(StrUseBuf(nullptr), 2);
  StrBuildToText();  // borrowed: nothing
  EXPECT_EQ(StrGlobalMsg.text, nullptr);
  StrReleaseText();
  // The buffer is borrowed by now, so this forgets it and frees nothing.
  StrReleaseBuf(0);
  EXPECT_EQ(StrGetBuf(), nullptr);
  StrMsgFreeBuffers(&StrGlobalMsg);
}

// ---------------------------------------------------------------- debug dump

class StrMsgDump : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the path has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/strmsgdumpXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("ZX3DBGDIR", dir, 1);
    // The trace directory is set before this call, which opens the trace in it. The levels enabled
    // run from 1 to 1000.
    DbgInit("dump", "1-1000", "");
    ASSERT_NE(DbgGetFile(), nullptr);
    fflush(DbgGetFile());
    // Remembers the end of what the start of the trace has written, so that Trace() returns just
    // the output of the test itself.
    start_ = ftell(DbgGetFile());
  }
  void TearDown() override { DbgExit(); }

  // What the trace got since SetUp.
  std::string Trace() {
    FILE* f = DbgGetFile();
    // The same stream was last written to, and C requires a flush or a reposition before it may be
    // read.
    fflush(f);
    fseek(f, start_, SEEK_SET);
    std::string out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    // Back to the end, so that later trace output is appended there and the stream may be written
    // again.
    fseek(f, 0, SEEK_END);
    return out;
  }

  long start_ = 0;
};

TEST_F(StrMsgDump, FramedFieldsAndBinaryPart) {
  Msg msg;
  ASSERT_EQ(StrMsgStartList(&msg, nullptr, 0, 2, "-ecopylist", "text", nullptr), 0);
  ASSERT_EQ(StrMsgParseStart(&msg, nullptr), 2);
  char* cursor = msg->cursor;
  StrParseMessageToDebugs(&msg, nullptr, 50, "start message", "  > ", 1);
  // The dump parses the message to list its fields, yet a caller in the middle of reading must be
  // able to carry on where it was.
  EXPECT_EQ(msg->cursor, cursor);
  const std::string trace = Trace();
  EXPECT_NE(trace.find("+===== START [2] start message"), std::string::npos) << trace;
  EXPECT_NE(trace.find("  > -ecopylist"), std::string::npos);
  EXPECT_NE(trace.find("  > text"), std::string::npos);
  EXPECT_NE(trace.find("+===== END"), std::string::npos);
  EXPECT_NE(trace.find("BINARY MESSAGE DUMP:"), std::string::npos);
  // The text is 21 bytes long, well below the 80 at which the dump is shortened and the note
  // appears.
  EXPECT_EQ(trace.find("Note: Message size exceeds"), std::string::npos);
}

TEST_F(StrMsgDump, LongTextNoteAndInvalidText) {
  const std::string big(200, 'v');
  Msg msg;
  ASSERT_EQ(StrMsgStartList(&msg, nullptr, 0, 1, big.c_str(), nullptr), 0);
  StrParseMessageToDebugs(&msg, nullptr, 60, nullptr, nullptr, 0);
  // Begins with no number, so the framed dump has no code for its heading and reports an invalid
  // message.
  char word[] = "nonsense\0";
  StrParseToDebugs(word, 60, nullptr, nullptr, 1);
  StrParseMessageToDebugs(nullptr, nullptr, 60, nullptr, nullptr, 1);
  const std::string trace = Trace();
  EXPECT_NE(trace.find("Note: Message size exceeds 80 bytes => output limited."), std::string::npos)
      << trace;
  // The first dump is unframed and the other two have no valid message to frame, so no heading may
  // appear.
  EXPECT_EQ(trace.find("+===== START"), std::string::npos);
  EXPECT_NE(trace.find("INVALID MESSAGE"), std::string::npos);
  EXPECT_NE(trace.find("StrParseMessageToDebugs: strMsg==NULL"), std::string::npos);
}

TEST_F(StrMsgDump, BorrowedUtf16TextIsDumpedWhole) {
  // The dump's own parse converts the borrowed text to its two NUL units:
  // both fields are written, not only the code.
  const unsigned char bytes[] = {0xFF, 0xFE, '3', 0, 0,   0, ' ', 0, 'a', 0,
                                 0,    0,    ' ', 0, 'b', 0, 0,   0, 0,   0};
  std::vector<char> text(bytes, bytes + sizeof bytes);
  StrParseToDebugs(text.data(), 70, "mark", "  > ", 1);
  const std::string trace = Trace();
  EXPECT_NE(trace.find("+===== START [3] mark"), std::string::npos) << trace;
  EXPECT_NE(trace.find("  > a"), std::string::npos) << trace;
  EXPECT_NE(trace.find("  > b"), std::string::npos) << trace;
}

TEST_F(StrMsgDump, LevelOffWritesNothing) {
  Msg msg;
  ASSERT_EQ(StrMsgStartList(&msg, nullptr, 0, 1, "hidden", nullptr), 0);
  // Level 5000 is outside the 1 to 1000 that the fixture turns on, so the field must not reach the
  // trace.
  StrParseMessageToDebugs(&msg, nullptr, 5000, "t", nullptr, 1);
  EXPECT_EQ(Trace().find("hidden"), std::string::npos);
}

}  // namespace
