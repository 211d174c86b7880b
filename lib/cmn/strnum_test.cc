/*
 * Pins down the numeric readers, version parsing and mode strings of str.h, mostly with tables of
 * input, expected result and expected output. Two families of readers are held apart: the
 * scanf-like ones skip blanks, ignore what follows the number and clamp, while the InRange ones
 * want the whole text to be a decimal and return 0 for out of range, -1 for malformed. Output
 * variables start from a marker value, so the failing rows also show that a reader leaves its
 * output alone. Texts that may be NULL go through StrOrEmpty before they are streamed into a
 * failure message.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "str.h"

namespace {

// "0x10" gives 0 because base 10 stops at the 'x'. The long negative number is clamped twice, by
// strtoll to its own minimum and then to INT_MIN.
TEST(StrToInt, ReadsLikeScanfAndClamps) {
  struct Case {
    const char* text;
    int count;
    int value;  // 99 = left as it was
  } cases[] = {
      {"42", 1, 42},
      {"  -7x", 1, -7},
      {"+5", 1, 5},
      {"0x10", 1, 0},
      {"abc", 0, 99},
      {"-", 0, 99},
      {"", -1, 99},
      {" \t\n", -1, 99},
      {nullptr, -1, 99},
      {"99999999999", 1, INT_MAX},
      {"-99999999999999999999999", 1, INT_MIN},
  };
  for (const Case& c : cases) {
    int v = 99;
    // 7 is no count the reader can give, so the check of n below shows that it was stored and not
    // only returned.
    int n = 7;
    EXPECT_EQ(StrToInt(c.text, &v, &n), c.count) << StrOrEmpty(c.text);
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(v, c.value) << StrOrEmpty(c.text);
    v = 99;
    // A NULL count pointer is allowed; the count is then only returned.
    EXPECT_EQ(StrToInt2(c.text, &v, nullptr), c.count);
    EXPECT_EQ(v, c.value);
  }
}

// The range is 0 to 255 for the whole table. "-1" and "256" are well-formed and give 0, whereas
// "12x" or " 5" give -1 whatever their value.
TEST(StrToIntInRange, OnlyAWholeDecimalInRangeReads) {
  constexpr int kLeft = 99;
  const struct {
    const char* text;
    int result;
    int value;
  } cases[] = {
      {"0", 1, 0},
      {"255", 1, 255},
      {"007", 1, 7},
      {"-0", 1, 0},
      {"256", 0, kLeft},
      {"-1", 0, kLeft},
      {"4294967296", 0, kLeft},  // "%d" wraps it to 0
      {"4294967297", 0, kLeft},  // and this to 1
      {"99999999999999999999", 0, kLeft},
      {"-99999999999999999999", 0, kLeft},
      {"12x", -1, kLeft},
      {"x", -1, kLeft},
      {"+5", -1, kLeft},
      {" 5", -1, kLeft},
      {"5 ", -1, kLeft},
      {"- 5", -1, kLeft},
      {"-", -1, kLeft},
      {"0x10", -1, kLeft},
      {"", -1, kLeft},
      {nullptr, -1, kLeft},
  };
  for (const auto& c : cases) {
    int v = kLeft;
    EXPECT_EQ(StrToIntInRange(c.text, 0, 255, &v), c.result) << StrOrEmpty(c.text);
    EXPECT_EQ(v, c.value) << StrOrEmpty(c.text);
  }
  // Both limits belong to the range. One above INT_MAX is still exact in the long long the reader
  // uses, so it is rejected rather than wrapped.
  int v = 0;
  EXPECT_EQ(StrToIntInRange("-2147483648", INT_MIN, INT_MAX, &v), 1);
  EXPECT_EQ(v, INT_MIN);
  EXPECT_EQ(StrToIntInRange("2147483648", INT_MIN, INT_MAX, &v), 0);
}

// The value is read in 64 bits and compared before it is narrowed, so 4294967302 fails against kHi
// instead of arriving as 6. A minus sign is accepted as syntax, but only "-0" is in range; any
// other negative gives 0, not -1.
TEST(StrToUintInRange, OnlyAWholeDecimalInRangeReads) {
  constexpr unsigned kLeft = 99;
  constexpr unsigned kHi = 4000000000u;  // beyond int
  const struct {
    const char* text;
    int result;
    unsigned value;
  } cases[] = {
      {"0", 1, 0},
      {"-0", 1, 0},
      {"007", 1, 7},
      {"4000000000", 1, kHi},
      {"4000000001", 0, kLeft},
      {"4294967302", 0, kLeft},  // "%u" wraps it to 6
      {"4294967297", 0, kLeft},  // strtoul cut to 32 bits: 1
      {"18446744073709551617", 0, kLeft},
      {"-1", 0, kLeft},  // "%u" takes it as 4294967295
      {"-4294967295", 0, kLeft},
      {"12x", -1, kLeft},
      {"+5", -1, kLeft},
      {" 5", -1, kLeft},
      {"5 ", -1, kLeft},
      {"- 5", -1, kLeft},
      {"--5", -1, kLeft},
      {"-+5", -1, kLeft},
      {"-", -1, kLeft},
      {"0x10", -1, kLeft},
      {"", -1, kLeft},
      {nullptr, -1, kLeft},
  };
  for (const auto& c : cases) {
    unsigned v = kLeft;
    EXPECT_EQ(StrToUintInRange(c.text, 0, kHi, &v), c.result) << StrOrEmpty(c.text);
    EXPECT_EQ(v, c.value) << StrOrEmpty(c.text);
  }
  unsigned v = kLeft;
  // Below the lower limit, the one case here where `lo` isn't 0.
  EXPECT_EQ(StrToUintInRange("4", 5, 9, &v), 0);
  EXPECT_EQ(StrToUintInRange("4294967295", 0, UINT_MAX, &v), 1);
  EXPECT_EQ(v, UINT_MAX);
  uint64_t wide = 0;
  // strtoull returns this same maximum when it overflows, so only errno tells this valid number
  // from the one two lines down.
  EXPECT_EQ(StrToUint64InRange("18446744073709551615", 0, UINT64_MAX, &wide), 1);
  EXPECT_EQ(wide, UINT64_MAX);
  EXPECT_EQ(StrToUint64InRange("18446744073709551616", 0, UINT64_MAX, &wide), 0);
  EXPECT_EQ(StrToUint64InRange("9223372036854775808", 0, INT64_MAX, &wide), 0);
}

// 123456789012 doesn't fit in 32 bits, so this test needs a 64-bit long.
TEST(StrToLong, ClampsToLongRange) {
  long v = 0;
  EXPECT_EQ(StrToLong("123456789012", &v, nullptr), 1);
  EXPECT_EQ(v, 123456789012L);
  EXPECT_EQ(StrToLong("999999999999999999999999", &v, nullptr), 1);
  EXPECT_EQ(v, LONG_MAX);
  EXPECT_EQ(StrToLong("x", &v, nullptr), 0);
}

// A minus negates modulo 2^32: "-5" becomes UINT_MAX - 5 + 1, which is UINT_MAX - 4. Too large a
// magnitude clamps, so 4294967296 is UINT_MAX and not 0. Just one sign is taken and a digit must
// follow it, which is why "+-1" and "- 1" read nothing.
TEST(StrToUInt, NegatesModuloAndClamps) {
  struct Case {
    const char* text;
    int count;
    unsigned value;
  } cases[] = {
      {"12", 1, 12u},
      {"-1", 1, UINT_MAX},
      {"-5", 1, UINT_MAX - 4},
      {"4294967295", 1, UINT_MAX},
      {"4294967296", 1, UINT_MAX},
      {"99999999999999999999999", 1, UINT_MAX},
      {"+-1", 0, 7u},
      {"- 1", 0, 7u},
      {"x", 0, 7u},
      {"  ", -1, 7u},
  };
  for (const Case& c : cases) {
    unsigned v = 7;
    EXPECT_EQ(StrToUInt(c.text, &v, nullptr), c.count) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// Base 16 applies with or without the "0x" prefix.
TEST(StrToPointer, ReadsHex) {
  void* p = nullptr;
  EXPECT_EQ(StrToPointer("0x10", &p, nullptr), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p), 16u);
  EXPECT_EQ(StrToPointer("ff", &p, nullptr), 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p), 255u);
  EXPECT_EQ(StrToPointer("zz", &p, nullptr), 0);
}

// A number is tried before the words, so "17" stays 17 instead of becoming 1, and "0x10" is 0.
// Words are compared whole, ignoring case. Empty and NULL texts match the empty true word, but
// blanks match none and give 0, not the -1 of StrToInt.
TEST(StrToBool, NumbersAndSwitchWords) {
  struct Case {
    const char* text;
    int count;
    int value;  // 99 = left as it was
  } cases[] = {
      {"ON", 1, 1},   {"yes", 1, 1},    {"True", 1, 1},  {"", 1, 1},      {nullptr, 1, 1},
      {"off", 1, 0},  {"NO", 1, 0},     {"false", 1, 0}, {"17", 1, 17},   {"-3", 1, -3},
      {"0x10", 1, 0}, {"maybe", 0, 99}, {"  ", 0, 99},   {"yes ", 0, 99}, {"onion", 0, 99},
  };
  for (const Case& c : cases) {
    int v = 99;
    int n = 7;
    EXPECT_EQ(StrToBool(c.text, &v, &n), c.count) << StrOrEmpty(c.text);
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(v, c.value) << StrOrEmpty(c.text);
  }
}

// The result lies in a static buffer that the next call overwrites, so each one is compared at
// once.
TEST(StrFromLongLong, Formats) {
  EXPECT_STREQ(StrFromLongLong(LLONG_MIN), "-9223372036854775808");
  EXPECT_STREQ(StrFromLongLong(42), "42");
}

// Everything before the first digit is skipped, so the 'A' of "A.06.00" isn't the letter; that is
// looked for only after the minor number. 'Z' stands for no letter. "v3.4 B 7" shows that blanks
// may surround the letter.
TEST(StrParseVersion, Fields) {
  struct Case {
    const char* text;
    StrVersion want;
  } cases[] = {
      {"A.06.00", {6, 0, 'Z', 0}},
      {"1.2.c5", {1, 2, 'c', 5}},
      {"v3.4 B 7", {3, 4, 'B', 7}},
      {"3.4 ", {3, 4, 'Z', 0}},
      {"10", {10, 0, 'Z', 0}},
      {"5.", {5, 0, 'Z', 0}},
      {"none", {0, 0, 'Z', 0}},
      {nullptr, {0, 0, 'Z', 0}},
      {"99999999999.1", {INT_MAX, 1, 'Z', 0}},
  };
  for (const Case& c : cases) {
    // Values no row expects, to show that all four fields are set even for NULL.
    StrVersion v{-1, -1, '?', -1};
    StrParseVersion(&v, c.text);
    EXPECT_EQ(v.major, c.want.major) << StrOrEmpty(c.text);
    EXPECT_EQ(v.minor, c.want.minor) << StrOrEmpty(c.text);
    EXPECT_EQ(v.letter, c.want.letter) << StrOrEmpty(c.text);
    EXPECT_EQ(v.number, c.want.number) << StrOrEmpty(c.text);
  }
}

// Fields compare as numbers, so "2.0" comes before "10.0", and an earlier field decides alone: A9
// is below B0 despite the larger number.
TEST(StrCmpVersion, OrderOfFields) {
  EXPECT_EQ(StrCmpVersion("A.06.00", "A.06.00"), 0);
  EXPECT_EQ(StrCmpVersion("A.06.00", "A.05.10"), 1);
  EXPECT_EQ(StrCmpVersion("A.05.10", "A.06.00"), -1);
  EXPECT_EQ(StrCmpVersion("1.2.A9", "1.2.B0"), -1);
  EXPECT_EQ(StrCmpVersion("1.2.B3", "1.2.B2"), 1);
  EXPECT_EQ(StrCmpVersion("2.0", "10.0"), -1);
}

// The set-id bits replace the execute column of owner or group: 's' when execute is set too
// (0755), 'S' when it isn't (0655). Types outside 1 to 10 print 'U'. Windows attributes keep fixed
// columns, so 0x21 is "R  A ", and the 0x80 bit blanks them all.
TEST(StrFileMode, UnixAndWindows) {
  struct Case {
    int type;
    int flags;
    unsigned mode;
    const char* want;
  } cases[] = {
      {1, 0, 0755, "drwxr-xr-x"},
      {2, 0, 0644, "-rw-r--r--"},
      {2, 0, 0x800 | 0755, "-rwsr-xr-x"},
      {2, 0, 0x800 | 0655, "-rwSr-xr-x"},
      {2, 0, 0x400 | 0644, "-rw-r-Sr--"},
      {2, 0, 0x400 | 0654, "-rw-r-sr--"},
      {6, 0, 0777, "lrwxrwxrwx"},
      {10, 0, 0, "x---------"},
      {11, 0, 0, "U---------"},
      {0, 0, 0, "U---------"},
      {0, STR_FILEMODE_WINDOWS, 0x1 | 0x20, "R  A "},
      {0, STR_FILEMODE_WINDOWS, 0x1 | 0x2 | 0x4 | 0x20 | 0x800, "RHSAC"},
      {0, STR_FILEMODE_WINDOWS, 0x80 | 0x1, "     "},
  };
  for (const Case& c : cases) EXPECT_STREQ(StrFileMode(c.type, c.flags, c.mode), c.want) << c.want;
}

}  // namespace
