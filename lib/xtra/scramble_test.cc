#include "scramble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "robust_testutil.h"
#include "safemem.h"
#include "secretwatch_testutil.h"

static const char SrcId[] = "$Header: /src/lib/xtra/scramble_test.cc /main/1 2026/12/12 vorn $";

namespace {

// A heap text of the scrambler as a string (NULL as "(null)"), freed.
std::string Take(char* text) {
  if (text == nullptr) return "(null)";
  std::string s = text;
  SAFE_FREE(text);
  return s;
}

const struct {
  const char* text;
  const char* scrambled;
} kPairs[] = {
    {"abc", "CHBBDHBBEHBB"},
    {"", ""},
    {"\xC3\xA9", "KPBB"},              // U+00E9, one unit
    {"\xE2\x82\xAC", "NLBD"},          // U+20AC: low byte AC, high byte 20
    {"\xF0\x9D\x84\x9E", "FEJOPCOO"},  // U+1D11E: the surrogates D834 DD1E
    {"pass word:1", "BIBBCHBBEIBBEIBBBDBBIIBBQHBBDIBBFHBBLEBBCEBB"},
};

TEST(Scramble, CodecAEncodesAndDecodes) {
  for (const auto& p : kPairs) {
    EXPECT_EQ(Take(ScrambleEncode(p.text)), p.scrambled) << p.text;
    EXPECT_EQ(Take(ScrambleDecode(p.scrambled)), p.text) << p.scrambled;
  }
  EXPECT_EQ(Take(ScrambleEncode(nullptr)), "");
  EXPECT_EQ(Take(ScrambleDecode(nullptr)), "");
}

// The password in the clear (bytes or UTF-16) is in no block that either
// direction gives back, also while its conversion buffer grows in small
// steps; the caller's results are theirs to wipe.
TEST(Scramble, PlainTextLeavesNoCopyInFreedBlocks) {
  SmallMessageBlocks small(4);
  const std::string plain = "pw9!Xq#Z7kR\xE2\x82\xAC long enough to grow";
  char* scrambled = nullptr;
  char* back = nullptr;
  {
    SecretWatch watch({plain});
    scrambled = ScrambleEncode(plain.c_str());
    ASSERT_NE(scrambled, nullptr);
    back = ScrambleDecode(scrambled);
    ASSERT_NE(back, nullptr);
    EXPECT_GT(watch.blocks(), 4u);
    EXPECT_EQ(watch.found(), std::vector<std::string>{});
  }
  EXPECT_EQ(back, plain);
  SAFE_FREE(scrambled);
  SAFE_FREE(back);
}

TEST(Scramble, DecodeIgnoresATrailingIncompleteGroup) {
  for (const char* text : {"CHBBDHBBEHBBC", "CHBBDHBBEHBBCH", "CHBBDHBBEHBBCHB"})
    EXPECT_EQ(Take(ScrambleDecode(text)), "abc") << text;
  EXPECT_EQ(Take(ScrambleDecode("CHB")), "");
}

// Letters outside 'B'..'Q' are not checked: they still decode to some text.
TEST(Scramble, DecodeOfAnyLettersGivesAText) {
  for (const char* text : {"AAAA", "zzzzzzzz", "BBBB", "\x80\xFF\x01\x7F"})
    EXPECT_NE(Take(ScrambleDecode(text)), "(null)") << text;
}

TEST(Scramble, HexDigits) {
  char out[3] = {};
  EXPECT_EQ(ScrByteToHex(0x0A, out), 2);
  EXPECT_STREQ(out, "0A");
  ScrByteToHex(0xF3, out);
  EXPECT_STREQ(out, "F3");
  EXPECT_EQ(ScrHexToByte("F3"), 0xF3);
  EXPECT_EQ(ScrHexToByte("0A"), 0x0A);
  EXPECT_NE(ScrHexToByte("0a"), 0x0A);  // lower case reads wrong, as stored texts expect
}

TEST(Scramble, CodecBRoundTrip) {
  const char text[] = "secret";
  char out[4 + 2 * sizeof text + 1];
  EXPECT_EQ(ScrambleRandEncode(text, -1, out), static_cast<int>(4 + 2 * sizeof text));
  EXPECT_EQ(strlen(out), 4 + 2 * sizeof text);
  EXPECT_EQ(strspn(out, "0123456789ABCDEF"), strlen(out));
  char back[sizeof text + 4] = {};
  EXPECT_EQ(ScrambleRandDecode(out, back, sizeof back), static_cast<int>(sizeof text));
  EXPECT_STREQ(back, text);
  // The maximum bounds the output.
  char two[2];
  EXPECT_EQ(ScrambleRandDecode(out, two, 2), 2);
  EXPECT_EQ(memcmp(two, "se", 2), 0);
}

TEST(Scramble, CodecBDecodeStopsAtTheTextsEnd) {
  char out[8];
  for (const char* text : {"", "0", "012", "0123"}) EXPECT_EQ(ScrambleRandDecode(text, out, 8), 0);
  EXPECT_EQ(ScrambleRandDecode("01234", out, 8), 0);  // a lone digit is no pair
  EXPECT_EQ(ScrambleRandDecode("012345", out, 8), 1);
}

// Any bytes scramble and come back; any text decodes without reading past it.
TEST(Scramble, RandomTexts) {
  RobustGen gen(1106);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = gen.Bytes(gen.Below(40));
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    const std::vector<char> text = ExactCopy(bytes + std::string(1, '\0'));
    char* scrambled = ScrambleEncode(text.data());
    ASSERT_NE(scrambled, nullptr);
    EXPECT_EQ(Take(ScrambleDecode(scrambled)), bytes);
    SAFE_FREE(scrambled);
    Take(ScrambleDecode(text.data()));
    unsigned char out[8];
    ASSERT_LE(ScrambleRandDecode(text.data(), out, sizeof out), 8);
  }
}

}  // namespace
