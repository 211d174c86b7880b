/*
 * Checks the wire functions against byte strings written out by hand, so an encoder and a decoder
 * that are wrong in the same way cannot hide each other. The s suffix on the literals matters:
 * without it a string would end at its first embedded NUL.
 */
#include "wire.h"

#include <gtest/gtest.h>

namespace cellmgr {
namespace {

using namespace std::string_literals;

TEST(CellmgrWire, EncodesMessageText) {
  EXPECT_EQ(MsgEncode({205, {"a", ""}}), "205\0 a\0 \0\0"s);
  EXPECT_EQ(MsgEncode({5, {}}), "5\0\0"s);
  EXPECT_EQ(MsgEncode({-3, {"x y"}}), "-3\0 x y\0\0"s);
}

TEST(CellmgrWire, DecodesOnlyWholeTexts) {
  Msg m;
  ASSERT_TRUE(MsgDecode("205\0 a\0 \0\0"s, m));
  EXPECT_EQ(m.code, 205);
  EXPECT_EQ(m.fields, (std::vector<std::string>{"a", ""}));
  // m still holds the two fields of the decode before, so this also shows that old fields are
  // cleared.
  ASSERT_TRUE(MsgDecode("0\0\0"s, m));
  EXPECT_TRUE(m.fields.empty());
  // Among these are a missing final NUL, an empty code, bytes after the end and a code with
  // trailing letters.
  const std::string bad[] = {
      "",         "5"s,     "5\0"s,     "\0\0"s,          "x\0\0"s,
      "5\0 a\0"s, "5\0 a"s, "5\0\0\0"s, "5\0 a\0\0junk"s, "12x\0\0"s,
  };
  for (const std::string& t : bad) EXPECT_FALSE(MsgDecode(t, m)) << EscapeField(t);
}

TEST(CellmgrWire, FramesWithBigEndianLength) {
  // The literal is split because a hex escape would otherwise take in the letters a, b and c.
  EXPECT_EQ(Frame("abc"),
            "\0\0\0\x03"
            "abc"s);
  EXPECT_EQ(FrameHeader(0xFFFFFFFFu), "\xff\xff\xff\xff"s);
  // The last byte is above 0x7f to catch sign extension.
  EXPECT_EQ(ReadBe32("\x01\x02\x03\xfe"), 0x010203feu);
}

TEST(CellmgrWire, EscapesFieldsForTheLog) {
  EXPECT_EQ(EscapeField("plain text"), "\"plain text\"");
  EXPECT_EQ(EscapeField("a\"b\\c\nd\te\r"), R"("a\"b\\c\nd\te\r")");
  EXPECT_EQ(EscapeField("\x01\xc3\xa9\x7f"s), R"("\x01\xc3\xa9\x7f")");
  EXPECT_EQ(MsgLogText({4, {"hi", ""}}), R"(4 "hi" "")");
}

TEST(CellmgrWire, ConvertsToUtf16WithByteOrderMark) {
  EXPECT_EQ(ToUtf16("A\xc3\xa9", false),
            "\xff\xfe"
            "A\0\xe9\0"s);
  EXPECT_EQ(ToUtf16("A\xc3\xa9", true), "\xfe\xff\0A\0\xe9"s);
  // A character beyond the basic plane becomes a surrogate pair.
  EXPECT_EQ(ToUtf16("\xf0\x9f\x98\x80", true), "\xfe\xff\xd8\x3d\xde\x00"s);
  // Broken sequences become U+FFFD each, and the next byte is read again.
  EXPECT_EQ(ToUtf16("\xc3"
                    "A\xff",
                    true),
            "\xfe\xff\xff\xfd\0A\xff\xfd"s);
  // An overlong or surrogate encoding is one U+FFFD.
  EXPECT_EQ(ToUtf16("\xe0\x80\x80"
                    "\xed\xa0\x80",
                    true),
            "\xfe\xff\xff\xfd\xff\xfd"s);
  EXPECT_EQ(ToUtf16(""s, false), "\xff\xfe"s);
}

}  // namespace
}  // namespace cellmgr
