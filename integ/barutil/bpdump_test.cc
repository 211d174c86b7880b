/*
 * Trees are built with the adders or the parser, dumped, and checked either against the exact text
 * or by parsing the dump into a second tree. The exact checks fix layout, quoting and sizes; the
 * second tree shows that the dump loses no name or value. BP_DumpToBuffer and the two escape
 * functions are also called directly, for their limits and their NULL cases. BpTree holds the top
 * list for a test, and pointers to its items are used before that list grows again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bpoptint.h"
#include "bptestutil.h"
#include "safemem.h"
#include "str.h"

namespace {

// The top list writes neither a name nor braces, so its items start at depth 1 with one space, and
// each nested list adds one more.
TEST(BpDump, LayoutOfEveryType) {
  BpTree t;
  BpOpt* d = nullptr;
  BpOpt* e = nullptr;
  BP_AddInt(&t.top, "n", 3);
  BP_AddStr(&t.top, "s", "it's", 4);
  // d points into the item array of the top list, which a later append may move; it is filled
  // before the parser adds further items there.
  BP_AddList(&t.top, "d", &d);
  BP_AddRange(d, "r", 1, 2);
  BP_AddList(d, "e", &e);
  BP_AddInt(e, "deep", -1);
  ASSERT_EQ(t.Parse("l = (a, 'b c'); m = (); empty = ''; f = {}"), BP_OK);
  EXPECT_EQ(t.Dump(),
            " n=3;\n"
            " s='it\x01qs';\n"
            " d={\n"
            "  r=[1, 2];\n"
            "  e={\n"
            "   deep=-1;\n"
            "  }\n"
            " }\n"
            " l=('a','b c');\n"
            " m=();\n"
            " empty='';\n"
            " f={\n"
            " }\n");
}

TEST(BpDump, NamesThatWouldNotReadBackAreQuoted) {
  struct Case {
    const char* name;
    const char* line;
  };
  // A minus with digits counts as a number and is quoted, while 1a and a lone minus do not and
  // stay bare. The tab is quoted because the bytes from 1 up to the space all count as separators.
  const Case cases[] = {
      {"plain", " plain=1;\n"}, {"12", " '12'=1;\n"},     {"-3", " '-3'=1;\n"},
      {"a b", " 'a b'=1;\n"},   {"a\tb", " 'a\tb'=1;\n"}, {"", " ''=1;\n"},
      {"a=b", " 'a=b'=1;\n"},   {"x#", " 'x#'=1;\n"},     {"(x)", " '(x)'=1;\n"},
      {"q\"", " 'q\"'=1;\n"},   {"1a", " 1a=1;\n"},       {"-", " -=1;\n"},
      {"a,b", " 'a,b'=1;\n"},   {"{}", " '{}'=1;\n"},     {"[;]", " '[;]'=1;\n"},
  };
  for (const Case& c : cases) {
    BpTree t;
    BP_AddInt(&t.top, c.name, 1);
    const std::string dump = t.Dump();
    EXPECT_EQ(dump, c.line) << c.name;
    BpTree again;
    ASSERT_EQ(again.Parse(dump.c_str()), BP_OK) << c.name;
    EXPECT_STREQ(BP_GetOptByIndex(0, &again.top)->name, c.name);
  }
}

TEST(BpDump, AnItemThatIsNoListIsWrittenWithoutIndent) {
  // The name must be a heap copy because BP_FreeOpt frees it; the item itself may live on the
  // stack.
  BpOpt item{BP_INT, StrDup("n"), {7, 0}, {nullptr}};
  char* text = BP_Dump(&item);
  EXPECT_STREQ(text, "n=7;\n");
  safe_free(text, "bpdump_test.cc", __LINE__);
  BP_FreeOpt(&item);
  EXPECT_EQ(BP_Dump(nullptr), nullptr);
}

// The input may be spaced or escaped differently from the dump, so the trees are compared, not the
// texts. The second dump must then equal the first: one pass already gives the final form.
TEST(BpDump, RoundTripsThroughTheParser) {
  const char* texts[] = {
      "a = 1; b = 'two words'; c = [-5, 5]; d = (x, 'y z', '')",
      "s = 'quote \x01q and 0x01 \x01\x01 and \x01x' t = '\x01'",
      "l = { m = { n = { o = 1 } }; p = (q) } r = 2",
      "'odd name' = 1; '7' = { '' = 'empty name' }",
      "multi = 'line one\nline two\r\nline three'",
      "wide = \xc3\xa9\xe2\x82\xac; bytes = '\x7f\x80\xff'",
  };
  for (const char* text : texts) {
    BpTree first;
    ASSERT_EQ(first.Parse(text), BP_OK) << text;
    const std::string dump = first.Dump();
    BpTree second;
    ASSERT_EQ(second.Parse(dump.c_str()), BP_OK) << dump;
    EXPECT_EQ(BpDescribe(&second.top), BpDescribe(&first.top)) << text;
    EXPECT_EQ(second.Dump(), dump) << text;
  }
}

TEST(BpDump, ValueWithQuoteAndEscapeByteSurvives) {
  BpTree t;
  // The literal is in two pieces because the c after the escape byte is a hex digit and would be
  // read as part of the escape.
  const std::string value =
      "a'b\x01"
      "c\x01";
  BP_AddStr(&t.top, "v", value.c_str(), static_cast<int>(value.size()));
  BpTree again;
  ASSERT_EQ(again.Parse(t.Dump().c_str()), BP_OK);
  EXPECT_STREQ(BP_GetStrRef(&again.top, "v"), value.c_str());
}

// In BP_Dump the two sizes take 2 and 3 steps of 50,000 bytes, so the buffers hold 100,000 and
// 150,000 bytes plus a NUL.
TEST(BpDump, TheBufferGrowsUntilTheDumpFits) {
  // 60,000 bytes and then 120,000 bytes of dump.
  for (int bytes : {60000, 120000}) {
    BpTree t;
    const std::string value(bytes - 7, 'v');  // " s='" "';\n" around it
    BP_AddStr(&t.top, "s", value.c_str(), static_cast<int>(value.size()));
    const std::string dump = t.Dump();
    EXPECT_EQ(dump.size(), static_cast<size_t>(bytes));
    EXPECT_EQ(dump, " s='" + value + "';\n");
  }
}

// The exact sizes take 1, 1, 2 and 2 steps. At 50,000 and 100,000 the text fills its steps
// completely, and the NUL goes into the one extra byte that BP_Dump allocates.
TEST(BpDump, ADumpOfManyStepsIsTheDumpIntoOneBuffer) {
  // Items of every type, strings that cross the 50,000-byte steps, nested
  // lists: the dump that grows its buffer as it goes writes what a buffer
  // large enough from the start receives, also at the exact step sizes.
  for (int exact : {49999, 50000, 50001, 100000}) {
    BpTree t;
    const std::string value(exact - 7, 'x');  // " s='" "';\n" around it
    BP_AddStr(&t.top, "s", value.c_str(), static_cast<int>(value.size()));
    EXPECT_EQ(t.Dump(), " s='" + value + "';\n") << exact;
  }
  BpTree t;
  for (int i = 0; i < 300; ++i) {
    BpOpt* sub = nullptr;
    BP_AddList(&t.top, ("l" + std::to_string(i)).c_str(), &sub);
    BP_AddInt(sub, "n", i);
    BP_AddRange(sub, "r", -i, i);
    const std::string text(static_cast<size_t>(i) * 7, static_cast<char>('a' + i % 26));
    BP_AddStr(sub, "it's", (text + "'").c_str(), static_cast<int>(text.size()) + 1);
  }
  ASSERT_EQ(t.Parse("words = (a, 'b c', ''); deep = { deeper = { x = 1 } }"), BP_OK);
  std::vector<char> one(1 << 20);
  // The size passed leaves out the NUL, which needs a byte of its own, hence one less than the
  // block.
  ASSERT_EQ(BP_DumpToBuffer(one.data(), static_cast<int>(one.size()) - 1, &t.top), BP_OK);
  // The repeated letters alone come to 7 * (0 + 1 + ... + 299) = 313,950 bytes, so the bound holds
  // and the dump spans several steps.
  ASSERT_GT(strlen(one.data()), 300000u);
  EXPECT_EQ(t.Dump(), std::string(one.data()));
}

TEST(BpDumpToBuffer, ReportsWhenTheTextDoesNotFit) {
  BpTree t;
  BP_AddInt(&t.top, "n", 12345);  // " n=12345;\n": 10 bytes
  char buf[16];
  EXPECT_EQ(BP_DumpToBuffer(buf, 10, &t.top), BP_OK);
  EXPECT_STREQ(buf, " n=12345;\n");
  EXPECT_EQ(BP_DumpToBuffer(buf, 9, &t.top), BP_INVALID);
  EXPECT_EQ(BP_DumpToBuffer(nullptr, 9, &t.top), BP_INVALID);
  BpTree empty;
  // An empty list writes no items, so even size 0 is enough; the NUL was set before any writing.
  EXPECT_EQ(BP_DumpToBuffer(buf, 0, &empty.top), BP_OK);
  EXPECT_STREQ(buf, "");
}

TEST(BpEscape, QuotesAndEscapeBytes) {
  struct Case {
    const char* plain;
    const char* escaped;
  };
  // An escape byte before a plain q is the delicate case: it must be doubled, or the pair would be
  // read back as a single quote.
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"'", "\x01q"},
      {"it's", "it\x01qs"},
      {"\x01", "\x01\x01"},
      {"\x01q", "\x01\x01q"},
      {"''\x01\x01", "\x01q\x01q\x01\x01\x01\x01"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(BP_EscapeStr(c.plain), c.escaped) << c.plain;
    EXPECT_STREQ(BP_UnescapeStr(c.escaped), c.plain) << c.escaped;
  }
  // A lone escape byte before another byte, or at the end, stays as it is.
  EXPECT_STREQ(BP_UnescapeStr("a\x01x\x01"), "a\x01x\x01");
  EXPECT_EQ(BP_EscapeStr(nullptr), nullptr);
  EXPECT_EQ(BP_UnescapeStr(nullptr), nullptr);
  // Each keeps its own buffer, large enough for long texts.
  const std::string quotes(5000, '\'');
  // The result is copied into a string because the next BP_EscapeStr call overwrites the buffer it
  // points to.
  const std::string escaped = BP_EscapeStr(quotes.c_str());
  EXPECT_EQ(escaped.size(), 10000u);
  EXPECT_EQ(BP_UnescapeStr(escaped.c_str()), quotes);
}

}  // namespace
