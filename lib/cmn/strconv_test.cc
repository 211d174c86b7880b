#include "strconv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "safemem.h"
#include "secretwatch_testutil.h"
#include "strmsg_testutil.h"

static const char SrcId[] = "$Header: /src/lib/cmn/strconv_test.cc /main/1 2026/12/12 vorn $";

namespace {

using Msg = TestMsg;

// UTF-16 little-endian bytes of the units.
std::string LE(std::initializer_list<uint16_t> units) {
  std::string out;
  for (uint16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// UTF-8 -> UTF-16 LE units, counted, without the mark handling.
std::vector<uint16_t> ToUnits(const std::string& utf8) {
  Msg out;
  const int n = StrConvUTF8ToUTF16(utf8.data(), &out, static_cast<int>(utf8.size()),
                                   STRCONV_COUNTED | STRCONV_NO_MARK);
  EXPECT_GE(n, 0);
  std::vector<uint16_t> units(static_cast<size_t>(n) / 2);
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<uint16_t>(static_cast<unsigned char>(out->buf[2 * i]) |
                                     static_cast<unsigned char>(out->buf[2 * i + 1]) << 8);
  return units;
}

std::string ToUtf8(const std::vector<uint16_t>& units) {
  std::string bytes;
  for (uint16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  Msg out;
  const int n = StrConvUTF16ToUTF8(bytes.data(), &out, static_cast<int>(units.size()),
                                   STRCONV_COUNTED | STRCONV_NO_MARK);
  EXPECT_GE(n, 0);
  return std::string(out->buf, static_cast<size_t>(n));
}

TEST(StrConvBom, Types) {
  const unsigned char le[] = {0xFF, 0xFE}, be[] = {0xFE, 0xFF}, none[] = {'a', 0};
  EXPECT_EQ(StrBomType(le), STR_BOM_LE);
  EXPECT_EQ(StrBomType(be), STR_BOM_BE);
  EXPECT_EQ(StrBomType(none), STR_BOM_NONE);
  EXPECT_EQ(StrBomType(nullptr), STR_BOM_NONE);
  const uint16_t hostMark = 0xFEFF, swapped = 0xFFFE, plain = 'a';
  EXPECT_EQ(StrBomTypeW(&hostMark), STR_BOM_LE);
  EXPECT_EQ(StrBomTypeW(&swapped), STR_BOM_BE);
  EXPECT_EQ(StrBomTypeW(&plain), STR_BOM_NONE);
  EXPECT_EQ(StrBomTypeOf(&hostMark), STR_BOM_LE);
  EXPECT_EQ(StrBomTypeOf(&swapped), STR_BOM_BE);
}

TEST(StrConvUtf8To16, CharacterClasses) {
  const struct {
    std::string utf8;
    std::vector<uint16_t> units;
  } cases[] = {
      {"A", {0x41}},
      {"\xC3\xA9", {0xE9}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"\xC3\x28", {0xEEC3, 0x28}},                            // lead byte without continuation
      {"\xED\xA0\x80", {0xEEED, 0xEEA0, 0xEE80}},              // an encoded surrogate
      {"\xEE\xBA\x80", {0xEEEE, 0xEEBA, 0xEE80}},              // U+EE80 itself is carried
      {"\xC0\x80", {0xEEC0, 0xEE80}},                          // overlong
      {"\xE0\x80\xAF", {0xEEE0, 0xEE80, 0xEEAF}},              // overlong three-byte
      {"\xF4\x90\x80\x80", {0xEEF4, 0xEE90, 0xEE80, 0xEE80}},  // above U+10FFFF
      {"\xF8\x88", {0xEEF8, 0xEE88}},
      {"\xFF", {0xEEFF}},
      {"\xEF\xBF\xBF", {0xFFFF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUnits(c.utf8), c.units) << HexOf(c.utf8.data(), c.utf8.size());
    EXPECT_EQ(ToUtf8(c.units), c.utf8);
  }
}

TEST(StrConvUtf16To8, SurrogatesAndCarriedBytes) {
  EXPECT_EQ(ToUtf8({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(ToUtf8({0xD83D, 0x41}), "\xED\xA0\xBD\x41");  // a lone high surrogate
  EXPECT_EQ(ToUtf8({0xDE00}), "\xED\xB8\x80");            // a lone low surrogate
  EXPECT_EQ(ToUtf8({0xEE80, 0xEEFF, 0xEE7F}), std::string("\x80\xFF\xEE\xB9\xBF"));
  EXPECT_EQ(ToUtf8({0x7F, 0x80, 0x7FF, 0x800}), "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80");
}

TEST(StrConvUtf16To8, SingleStringListAndMeasure) {
  const std::string list = LE({0xFEFF, 'a', 0, 'b', 'c', 0, 0, 'z'});
  Msg out;
  EXPECT_EQ(StrConvUTF16ToUTF8(list.data(), &out, 0, 0), 2);  // "a" and its NUL
  EXPECT_EQ(HexOf(out->buf, 2), "61 00");
  EXPECT_EQ(out->length, 1);
  EXPECT_EQ(StrConvUTF16ToUTF8(list.data(), &out, 0, STRCONV_LIST), 6);
  EXPECT_EQ(HexOf(out->buf, 6), "61 00 62 63 00 00");
  EXPECT_EQ(StrConvUTF16ToUTF8(list.data(), nullptr, 0, STRCONV_LIST), 6);
  EXPECT_EQ(StrConvUTF16ToUTF8(list.data(), &out, 0, STRCONV_LIST | STRCONV_MEASURE), 6);
  // Without the mark test the mark is a character of its own.
  EXPECT_EQ(StrConvUTF16ToUTF8(list.data(), nullptr, 0, STRCONV_NO_MARK), 5);
}

TEST(StrConvUtf16To8, BigEndianAndCounted) {
  const unsigned char be[] = {0xFE, 0xFF, 0x00, 'h', 0x00, 0x00, 0x20, 0xAC};
  Msg out;
  EXPECT_EQ(StrConvUTF16ToUTF8(be, &out, 4, STRCONV_COUNTED | STRCONV_BIG_ENDIAN), 5);
  EXPECT_EQ(HexOf(out->buf, 5), "68 00 E2 82 AC");
  EXPECT_EQ(out->length, 4);
  // Spare NULs behind the counted output keep a reader inside.
  EXPECT_EQ(HexOf(out->buf + 5, 2), "00 00");
  EXPECT_EQ(StrConvUTF16ToUTF8(be, &out, 0, STRCONV_COUNTED | STRCONV_BIG_ENDIAN), 0);
}

TEST(StrConvUtf16To8, BoundedListIsTerminated) {
  // A list cut by the bound before its ending empty string.
  const std::string cut = LE({'1', 0, ' ', 'x', 'y'});
  Msg out;
  EXPECT_EQ(StrConvUTF16ToUTF8(cut.data(), &out, 5, STRCONV_LIST), 7);
  EXPECT_EQ(HexOf(out->buf, 7), "31 00 20 78 79 00 00");
  const std::string atString = LE({'1', 0});
  EXPECT_EQ(StrConvUTF16ToUTF8(atString.data(), &out, 2, STRCONV_LIST), 3);
  EXPECT_EQ(HexOf(out->buf, 3), "31 00 00");
  const std::string single = LE({'a', 'b'});
  EXPECT_EQ(StrConvUTF16ToUTF8(single.data(), &out, 2, 0), 3);
  EXPECT_EQ(HexOf(out->buf, 3), "61 62 00");
}

TEST(StrConvUtf16To8, BorrowedOutputKeepsATerminatedPrefix) {
  const std::string list = LE({'a', 'b', 'c', 'd', 0, 'e', 0, 0});
  char buffer[6];
  memset(buffer, 'X', sizeof buffer);
  Msg out;
  StrMsgAttachBuf(&out, buffer, sizeof buffer, 0, 0);
  EXPECT_EQ(StrConvUTF16ToUTF8(list.data(), &out, 0, STRCONV_LIST), -1);
  EXPECT_EQ(HexOf(buffer, 6), "61 62 63 64 00 00");
  // A multi-byte character is not split.
  const std::string euro = LE({'a', 0x20AC, 0});
  char three[4];
  StrMsgAttachBuf(&out, three, sizeof three, 0, 0);
  EXPECT_EQ(StrConvUTF16ToUTF8(euro.data(), &out, 0, 0), -1);
  EXPECT_STREQ(three, "a");
}

TEST(StrConvUtf16To8, LargestSizeStopsGrowth) {
  setenv("ZX3_DYNBUFMAX", "102400", 1);
  StrMsgInitEnv();
  std::vector<uint16_t> units(300000, 'q');
  units.push_back(0);
  Msg out;
  EXPECT_EQ(StrConvUTF16ToUTF8(units.data(), &out, 0, STRCONV_NO_MARK), -1);
  ASSERT_NE(out->buf, nullptr);
  EXPECT_LT(strlen(out->buf), static_cast<size_t>(out->capacity));
  unsetenv("ZX3_DYNBUFMAX");
  StrMsgInitEnv();
}

TEST(StrConvUtf8To16, MarksAndByteOrder) {
  const char text[] = "\xEF\xBB\xBFhi";
  Msg out;
  EXPECT_EQ(StrConvUTF8ToUTF16(text, &out, 0, 0), 6);
  EXPECT_EQ(HexOf(out->buf, 6), "68 00 69 00 00 00");
  EXPECT_EQ(StrConvUTF8ToUTF16(text, &out, 0, STRCONV_NO_MARK), 8);
  EXPECT_EQ(HexOf(out->buf, 8), "FF FE 68 00 69 00 00 00");
  EXPECT_EQ(StrConvUTF8ToUTF16("hi", &out, 0, STRCONV_WRITE_MARK | STRCONV_BIG_ENDIAN), 8);
  EXPECT_EQ(HexOf(out->buf, 8), "FE FF 00 68 00 69 00 00");
  EXPECT_EQ(StrConvUTF8ToUTF16("\xF0\x9F\x98\x80", &out, 0, STRCONV_BIG_ENDIAN), 6);
  EXPECT_EQ(HexOf(out->buf, 6), "D8 3D DE 00 00 00");
  EXPECT_EQ(StrConvUTF8ToUTF16("ab\0c\0", nullptr, 0, STRCONV_LIST), 12);
  EXPECT_EQ(StrConvUTF8ToUTF16("ab\0c\0", &out, 5, STRCONV_COUNTED), 10);
  EXPECT_EQ(StrLenS2W("\xE2\x82\xAC\xF0\x9F\x98\x80"), 3);
}

TEST(StrConvUtf8To16, TruncatedSequenceAtTheCount) {
  // The count ends inside a three-byte character: its bytes are carried.
  Msg out;
  EXPECT_EQ(StrConvUTF8ToUTF16("\xE2\x82\xAC", &out, 2, STRCONV_COUNTED), 4);
  EXPECT_EQ(HexOf(out->buf, 4), "E2 EE 82 EE");
}

// Every NUL-free byte string survives UTF-8 -> UTF-16 -> UTF-8.
TEST(StrConvProperty, ByteStringsRoundTrip) {
  std::mt19937 rng(20261212);
  std::uniform_int_distribution<int> lengthOf(0, 64);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> byte(1, 255);
  const char* pieces[] = {"\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\xC3\xA9",        "\xEE\xBA\x80",
                          "\xED\xA0\x80",     "\xEF\xBB\xBF", "\xF4\x8F\xBF\xBF"};
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    const int n = lengthOf(rng);
    for (int i = 0; i < n; ++i) {
      // Mostly random bytes, sometimes well-formed or tricky sequences.
      if (kind(rng) < 7)
        s += static_cast<char>(byte(rng));
      else
        s += pieces[static_cast<size_t>(byte(rng)) % std::size(pieces)];
    }
    Msg wide;
    const int w = StrConvUTF8ToUTF16(s.c_str(), &wide, 0, STRCONV_NO_MARK);
    ASSERT_GE(w, 0);
    Msg back;
    const int m = StrConvUTF16ToUTF8(wide->buf, &back, 0, STRCONV_NO_MARK);
    ASSERT_EQ(m, static_cast<int>(s.size()) + 1);
    ASSERT_EQ(std::string(back->buf), s) << HexOf(s.data(), s.size());
    // The measuring forms agree with the converters.
    ASSERT_EQ(StrConvUTF8ToUTF16(s.c_str(), nullptr, 0, STRCONV_NO_MARK), w);
    ASSERT_EQ(StrConvUTF16ToUTF8(wide->buf, nullptr, 0, STRCONV_NO_MARK), m);
  }
}

TEST(StrConvBuffer, Utf16BodyBecomesUtf8) {
  char* buffer = static_cast<char*>(SAFE_MALLOC(4));
  memcpy(buffer, "\xFF\xFE\x41\x00", 4);
  int length = 4;
  EXPECT_EQ(StrConvBufferToUTF8(&buffer, &length, 0), 1);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(buffer[0], 'A');
  EXPECT_EQ(buffer[1], '\0');  // terminated although not counted
  SAFE_FREE(buffer);

  const unsigned char be[] = {0xFE, 0xFF, 0x00, 'o', 0x00, 'k', 0x00, 0x00, 0x00, 0x00};
  buffer = static_cast<char*>(SAFE_MALLOC(sizeof be));
  memcpy(buffer, be, sizeof be);
  length = sizeof be;
  EXPECT_EQ(StrConvBufferToUTF8(&buffer, &length, STRCONV_SHRINK), 1);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(HexOf(buffer, 6), "6F 6B 00 00 00 00");
  SAFE_FREE(buffer);
}

// A secret converted leaves no piece of it in a block given back: neither
// in the UTF-16 input that the UTF-8 text replaces, nor in the output's
// blocks as it grows in small steps (nor in the one shrunk away), nor in
// the heap conversions' blocks. Without the option pieces stay behind.
TEST(StrConvBuffer, SecretLeavesNoCopyInFreedBlocks) {
  SmallMessageBlocks small(4);
  const std::string secret = "pw9!Xq#Z7kR\xC3\xA9";
  for (const int flag : {STRCONV_SECRET, 0}) {
    std::vector<char*> kept;
    {
      SecretWatch watch({secret});
      for (const int shrink : {0, STRCONV_SHRINK}) {
        std::string wide =
            "\xFF\xFE" + LE({'p', 'w', '9', '!', 'X', 'q', '#', 'Z', '7', 'k', 'R', 0xE9, 0, 0});
        char* buffer = static_cast<char*>(SAFE_MALLOC(wide.size()));
        memcpy(buffer, wide.data(), wide.size());
        int length = static_cast<int>(wide.size());
        ASSERT_EQ(StrConvBufferToUTF8(&buffer, &length, flag | shrink), 1);
        EXPECT_STREQ(buffer, secret.c_str());
        kept.push_back(buffer);
      }
      uint16_t* units = DynConvS2W(secret.c_str(), flag);
      ASSERT_NE(units, nullptr);
      char* back = DynConvW2S(units, flag);
      EXPECT_STREQ(back, secret.c_str());
      kept.push_back(reinterpret_cast<char*>(units));
      kept.push_back(back);
      EXPECT_EQ(watch.found().empty(), flag != 0) << testing::PrintToString(watch.found());
    }
    for (char* p : kept) SAFE_FREE(p);
  }
}

// A secret's output grows geometrically: the blocks a heap conversion of
// a long text takes add up to a few times the output, not to the square of
// its size over the size policy's step. To UTF-16 it is sized up front.
TEST(StrConvBuffer, SecretOutputGrowsGeometrically) {
  const std::string text(1 << 20, 's');
  const std::vector<uint16_t> wide(text.begin(), text.end() + 1);
  unsigned long allocated[2] = {};
  uint16_t* units = nullptr;
  char* back = nullptr;
  {
    SecretWatch watch({"unused"});
    units = DynConvS2W(text.c_str(), STRCONV_SECRET);
    allocated[0] = watch.allocated();
    back = DynConvW2S(wide.data(), STRCONV_SECRET);
    allocated[1] = watch.allocated() - allocated[0];
  }
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(units[text.size() - 1], 's');
  EXPECT_EQ(units[text.size()], 0);
  EXPECT_EQ(back, text);
  SAFE_FREE(units);
  SAFE_FREE(back);
  EXPECT_LE(allocated[0], 2 * (text.size() + 1) + 65536);  // one block, in the policy's steps
  EXPECT_LT(allocated[1], 5 * (text.size() + 1));
}

TEST(StrConvBuffer, NothingToDo) {
  char plain[] = "text";
  char* buffer = plain;
  int length = 4;
  EXPECT_EQ(StrConvBufferToUTF8(&buffer, &length, 0), 0);
  EXPECT_EQ(buffer, plain);
  EXPECT_EQ(length, 4);
  length = 0;
  EXPECT_EQ(StrConvBufferToUTF8(&buffer, &length, 0), 0);
}

TEST(StrConvInput, TextSize) {
  struct Case {
    std::string bytes;
    int size;
  } cases[] = {
      {std::string("12\0 x\0\0", 7), 7},                   // a byte text: StrMsgLen
      {LE({0xFEFF, '1', '2', 0, ' ', 'x', 0, 0}), 16},     // to the two NUL units
      {LE({0xFEFF, 0, 0}), 4},                             // the mark alone
      {LE({0xFEFF, '1', 0, ' ', 0, ' ', 'y', 0, 0}), 18},  // an empty field
      {std::string("\xFE\xFF\0"
                   "7\0\0\0 \0x\0\0\0\0",
                   14),
       14},                                // big-endian
      {LE({0xFEFF, '-', '1', 0, 0}), 10},  // a negative code
      // A byte text that merely starts with a mark ends where its bytes end,
      // also when they end inside a unit (each is in a block of its size).
      {std::string("\xFF\xFE"
                   "A\0\0",
                   5),
       5},
      {std::string("\xFE\xFF"
                   "AB\0\0",
                   6),
       6},
      {LE({0xFEFF, 'A', 0, 0}), 5},
  };
  for (const Case& c : cases) {
    std::vector<char> text(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(StrMsgTextSize(text.data()), c.size) << HexOf(text.data(), text.size());
  }
}

// The parse of a borrowed byte text that starts with a mark, in a block of
// exactly its bytes, reads none beyond them and fails (its code is no
// number).
TEST(StrConvInput, AByteTextWithAMarkIsParsedWithinItsBytes) {
  for (const std::string& bytes : {std::string("\xFF\xFE"
                                               "A\0\0",
                                               5),
                                   std::string("\xFF\xFE"
                                               "A\0 b\0\0",
                                               8)}) {
    std::vector<char> text(bytes.begin(), bytes.end());
    Msg msg;
    EXPECT_EQ(StrMsgParseStart(&msg, text.data()), -1) << HexOf(text.data(), text.size());
  }
}

TEST(StrConvInput, ConvertAndTake) {
  Msg msg;
  EXPECT_EQ(StrMsgConvertInput(&msg), 0);
  char plain[] = "1\0";
  msg->text = plain;
  EXPECT_EQ(StrMsgConvertInput(&msg), 0);
  // A UTF-16 text in a buffer of known size is converted whole.
  std::string le = LE({0xFEFF, '3', 0, ' ', 0xE9, 0, 0});
  msg->text = nullptr;
  StrMsgAttachBuf(&msg, le.data(), static_cast<int>(le.size()), 0, 0);
  EXPECT_EQ(StrMsgConvertInput(&msg), 1);
  EXPECT_EQ(msg->flags & STRMSG_TEXT_OWNED, STRMSG_TEXT_OWNED);
  EXPECT_EQ(HexOf(msg->text, 6), "33 00 20 C3 A9 00");
  // A borrowed text of unknown size up to its two NUL units: the whole list,
  // not the five bytes that its first two NUL bytes would end.
  Msg unsized;
  unsized->text = le.data();
  EXPECT_EQ(StrMsgConvertInput(&unsized), 1);
  EXPECT_EQ(HexOf(unsized->text, 7), "33 00 20 C3 A9 00 00");

  // Into the build slot when it is owned and there is no parse buffer.
  Msg build;
  Msg other;
  ASSERT_EQ(StrMsgStart(&build, nullptr, 0, 1, 0), 0);
  ASSERT_EQ(StrMsgStartList(&other, nullptr, 0, 2, "y", nullptr), 0);
  char* moved = other->buf;
  StrMsgTakeBuffer(&build, &other);
  EXPECT_EQ(build->buf, moved);
  EXPECT_EQ(build->length, 5);
  EXPECT_EQ(other->buf, nullptr);
}

TEST(StrConvGrowOut, OnlyOwnedBuffersGrow) {
  Msg msg;
  ASSERT_EQ(StrMsgStart(&msg, nullptr, 0, 1, 0), 0);
  char* pos = msg->buf + 2000;
  EXPECT_EQ(StrMsgGrowOut(&msg, &pos, 100), 16256 - 2000);
  EXPECT_EQ(pos, msg->buf + 2000);
  char borrowed[8];
  Msg b;
  StrMsgAttachBuf(&b, borrowed, sizeof borrowed, 0, 0);
  char* at = borrowed;
  EXPECT_EQ(StrMsgGrowOut(&b, &at, 100), 0);
}

TEST(StrConvHelpers, BoundedBuffersAndHeapCopies) {
  const std::u16string wide = u"h\u00E9llo";
  char narrow[5];
  EXPECT_EQ(StrConvW2SBuf(narrow, reinterpret_cast<const uint16_t*>(wide.c_str()), 4), -1);
  EXPECT_STREQ(narrow, "h\xC3\xA9l");
  char room[16];
  EXPECT_EQ(StrConvW2SBuf(room, reinterpret_cast<const uint16_t*>(wide.c_str()), 15), 7);
  EXPECT_STREQ(room, "h\xC3\xA9llo");
  uint16_t units[3];
  EXPECT_EQ(StrConvS2WBuf(units, "abc", 2), -1);
  EXPECT_EQ(units[0], 'a');
  EXPECT_EQ(units[1], 'b');
  EXPECT_EQ(units[2], 0);
  EXPECT_EQ(StrLenW2S(reinterpret_cast<const uint16_t*>(wide.c_str())), 6);
  EXPECT_EQ(StrLenW2S(nullptr), 0);
  EXPECT_EQ(StrLenS2W("h\xC3\xA9llo"), 5);

  char* s = DynConvW2S(reinterpret_cast<const uint16_t*>(wide.c_str()));
  EXPECT_STREQ(s, "h\xC3\xA9llo");
  uint16_t* w = DynConvS2W(s);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(w)), wide);
  SAFE_FREE(s);
  SAFE_FREE(w);
  s = DynConvW2S(nullptr);
  EXPECT_STREQ(s, "");
  SAFE_FREE(s);
  w = DynConvS2W(nullptr);
  EXPECT_EQ(w[0], 0);
  SAFE_FREE(w);
  const uint16_t empty = 0;
  EXPECT_EQ(DynConvW2SNonEmpty(nullptr), nullptr);
  EXPECT_EQ(DynConvW2SNonEmpty(&empty), nullptr);
  EXPECT_EQ(DynConvS2WNonEmpty(""), nullptr);
  w = DynConvS2WNonEmpty("x");
  EXPECT_EQ(w[0], 'x');
  SAFE_FREE(w);
  s = DynConvW2SNonEmpty(reinterpret_cast<const uint16_t*>(u"y"));
  EXPECT_STREQ(s, "y");
  SAFE_FREE(s);
}

TEST(StrConvList, NarrowWidenAndSwap) {
  std::string le = LE({0xFEFF, 'a', 0x263A, 0, 'b', 0, 0});
  EXPECT_EQ(StrNarrow(le.data()), 1);
  EXPECT_EQ(HexOf(le.data(), 6), "61 5F 00 62 00 00");
  std::string be;
  for (uint16_t u : std::initializer_list<uint16_t>{0xFEFF, 'c', 0x100, 0, 0}) {
    be += static_cast<char>(u >> 8);
    be += static_cast<char>(u & 0xFF);
  }
  EXPECT_EQ(StrNarrow(be.data()), 1);
  EXPECT_EQ(HexOf(be.data(), 4), "63 5F 00 00");
  char none[] = "ab\0";
  EXPECT_EQ(StrNarrow(none), 0);
  EXPECT_EQ(StrNarrowLE(nullptr), -1);
  EXPECT_EQ(StrNarrowBE(nullptr), -1);

  char list[16] = "x\0yz\0";  // six elements widen to 14 bytes
  EXPECT_EQ(StrWidenLE(list, 13), -1);
  EXPECT_EQ(HexOf(list, 7), "78 00 79 7A 00 00 00");
  EXPECT_EQ(StrWidenLE(list, 14), 1);
  EXPECT_EQ(HexOf(list, 14), "FF FE 78 00 00 00 79 00 7A 00 00 00 00 00");
  EXPECT_EQ(StrWidenLE(nullptr, 16), -1);
  char unended[4] = {'a', 'b', 'c', 'd'};  // no ending empty string within the buffer
  EXPECT_EQ(StrWidenLE(unended, sizeof unended), -1);

  uint16_t units[] = {0x0102, 0x0304, 0, 0x0506, 0, 0, 0x0708};
  EXPECT_EQ(StrSwapBytesList(units), 0);
  EXPECT_EQ(units[0], 0x0201);
  EXPECT_EQ(units[3], 0x0605);
  EXPECT_EQ(units[6], 0x0708);  // after the list's end
  EXPECT_EQ(StrSwapBytes(units, 1), 0);
  EXPECT_EQ(units[0], 0x0102);
  EXPECT_EQ(StrSwapBytesList(nullptr), -1);
  EXPECT_EQ(StrSwapBytes(nullptr, 1), -1);
}

TEST(StrConvList, WidthClasses) {
  const struct {
    std::string text;
    int bound;
    int bits;
  } cases[] = {
      {LE({0}), 20, 0},
      {LE({'a', 'b', 0}), 20, 7},
      {LE({'a', 0xE9, 0}), 20, 8},
      {LE({0xE9, 0x20AC, 0}), 20, 16},
      {LE({'a', 0xD83D, 0xDE00, 0}), 20, 20},
      {LE({'a', 0x20AC, 0xD83D, 0}), 8, 16},  // stops once above the bound
      {LE({'a', 0x20AC, 0}), -1, 7},          // first character only
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrMaxBitsUTF16LE(c.text.data(), c.bound), c.bits)
        << HexOf(c.text.data(), c.text.size());
  const std::string dflt = LE({0xD83D, 0});
  EXPECT_EQ(StrMaxBitsUTF16LE(dflt.data()), 20);
  const std::string pua = LE({'a', 0xEE80, 0}), nopua = LE({'a', 0xEE7F, 0xEF00, 0});
  EXPECT_EQ(StrUsesPUAspecialUTF16LE(pua.data()), 1);
  EXPECT_EQ(StrUsesPUAspecialUTF16LE(nopua.data()), 0);
  EXPECT_EQ(StrIs7Bit("plain"), 1);
  EXPECT_EQ(StrIs7Bit("caf\xC3\xA9"), 0);
}

TEST(StrConvSixBit, EncodeAndDecode) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"abc", "86)C"}, {"", ""}, {"a", "80"}, {"ab", "86("}, {"abcd", "86)C9 "},
  };
  for (const auto& c : cases) {
    char* text = nullptr;
    ASSERT_EQ(StrEncode6Bit(c.bytes, &text), 0);
    EXPECT_STREQ(text, c.text) << c.bytes;
    char* back = nullptr;
    ASSERT_EQ(StrDecode6Bit(text, &back), 0);
    EXPECT_STREQ(back, c.bytes);
    SAFE_FREE(text);
    SAFE_FREE(back);
  }
  char* back = nullptr;
  ASSERT_EQ(StrDecode6Bit("86)C9", &back), 0);  // a single trailing character is ignored
  EXPECT_STREQ(back, "abc");
  SAFE_FREE(back);
}

}  // namespace
