/*
 * Runs the tokenizer over literal texts and compares the tokens, the final result and the line
 * count with tables. Scan calls BP_NextToken until it returns something other than BP_OK and
 * writes each token as its type number and text, so one string comparison covers both. BP_IsNumber
 * and BP_CheckToken are called directly with explicit lengths and hand-made tokens.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bpoptint.h"

namespace {

struct Scanned {
  std::vector<std::string> tokens;  // "type:text"
  int result;                       // of the call that ended the scan
  int line;
};

Scanned Scan(const char* text) {
  Scanned s{{}, BP_OK, 0};
  const char* cursor = text;
  BpToken t;
  // The bound ends a scan whose cursor stops advancing; result is then still BP_OK, which the
  // callers' checks on result reject.
  for (int guard = 0; guard < 100; ++guard) {
    s.result = BP_NextToken(&cursor, &t, &s.line, "t.txt");
    if (s.result != BP_OK) break;
    s.tokens.push_back(std::to_string(t.type) + ":" + std::string(t.text, t.length));
  }
  return s;
}

using Tokens = std::vector<std::string>;

// Quotes force a word, so '1' has type 2 while a bare 12 has type 1; a lone sign is a word too.
TEST(BpNextToken, TypesOfTokens) {
  struct Case {
    const char* text;
    Tokens tokens;
  };
  const Case cases[] = {
      {"=;\"}])", {"0:=", "0:;", "0:\"", "0:}", "0:]", "0:)"}},
      {"[,({", {"3:[", "4:,", "5:(", "6:{"}},
      {"12 -3 +4 - + 1a 0x1", {"1:12", "1:-3", "1:+4", "2:-", "2:+", "2:1a", "2:0x1"}},
      {"a=b;c", {"2:a", "0:=", "2:b", "0:;", "2:c"}},
      {"'x y' '' '1'", {"2:x y", "2:", "2:1"}},
      {"ab'c d", {"2:ab'c", "2:d"}},
      {"\xc3\xa9t\xc3\xa9=\x80", {"2:\xc3\xa9t\xc3\xa9", "0:=", "2:\x80"}},
      {"w#comment = 1\nv", {"2:w", "2:v"}},
      {"# only\n# comments", {}},
      {"", {}},
      {" \t\x01\x1f ", {}},
  };
  for (const Case& c : cases) {
    const Scanned s = Scan(c.text);
    EXPECT_EQ(s.tokens, c.tokens) << c.text;
    EXPECT_EQ(s.result, BP_EOF) << c.text;
  }
}

// Pairs count once: "\n\r\n\r" is '\n', "\r\n" and '\r', hence 3.
TEST(BpNextToken, CountsLineBreaksOfEveryKind) {
  struct Case {
    const char* text;
    int lines;
  };
  const Case cases[] = {
      {"a\nb", 1},
      {"a\r\nb", 1},
      {"a\rb", 1},
      {"a\n\r\n\rb", 3},
      {"# c\r\n# d\nb", 2},
      {"'x\ny\r\nz'", 2},
      {"a # c \n\n b \n", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text).line, c.lines) << c.text;
}

// The break inside the open string is still counted, and no token is delivered for the string.
TEST(BpNextToken, QuotedStringToTheEndOfTheText) {
  const Scanned s = Scan("a 'open\nstring");
  EXPECT_EQ(s.tokens, Tokens{"2:a"});
  EXPECT_EQ(s.result, BP_EOFSTRING);
  EXPECT_EQ(s.line, 1);
}

// The length decides, not the terminator: "12x" passes with 2 and fails with 3.
TEST(BpIsNumber, SignAndDigitsOnly) {
  struct Case {
    const char* text;
    int length;
    int number;
  };
  const Case cases[] = {
      {"0", 1, 1},   {"-12", 3, 1}, {"+7", 2, 1}, {"12x", 2, 1}, {"12x", 3, 0}, {"-", 1, 0},
      {"+-1", 3, 0}, {"", 0, 0},    {" 1", 2, 0}, {"1 ", 2, 0},  {"1", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(BP_IsNumber(c.text, c.length), c.number) << c.text;
  EXPECT_EQ(BP_IsNumber(nullptr, 3), 0);
}

TEST(BpCheckToken, TypeThenTextCaseIgnored) {
  const BpToken eq{"=", 1, BP_TOK_CHAR};
  const BpToken word{"ABC", 3, BP_TOK_WORD};
  EXPECT_EQ(BP_CheckToken(&eq, BP_TOK_CHAR, "=", "f", 1, 0, nullptr), BP_OK);
  EXPECT_EQ(BP_CheckToken(&eq, BP_TOK_CHAR, nullptr, "f", 1, 0, nullptr), BP_OK);
  EXPECT_EQ(BP_CheckToken(&eq, BP_TOK_CHAR, "]", "f", 1, 0, nullptr), BP_BADTEXT);
  EXPECT_EQ(BP_CheckToken(&eq, BP_TOK_WORD, "=", "f", 1, 0, nullptr), BP_BADTYPE);
  EXPECT_EQ(BP_CheckToken(&word, BP_TOK_WORD, "abc", "f", 1, 0, "x"), BP_OK);
  // The third character, 'C', meets the end of "ab", so the texts differ.
  EXPECT_EQ(BP_CheckToken(&word, BP_TOK_WORD, "ab", "f", 1, 0, "x"), BP_BADTEXT);
}

}  // namespace
