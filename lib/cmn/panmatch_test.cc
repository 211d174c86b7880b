/*
 * Checks the wildcard matcher against a table of patterns, texts and flags, then null arguments,
 * then the bracket helper by itself. The expected values also fix the less obvious rules, such as
 * empty or unclosed brackets.
 */
#include "panmatch.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* pattern;
  const char* text;
  char flags;
  int want;
};

TEST(PanMatch, Table) {
  const char P = PANMATCH_PATH;
  const char I = PANMATCH_NOCASE;
  const Case cases[] = {
      {"a*b", "a/x/b", 0, 1},
      {"a*b", "a/x/b", P, 0},
      {"[!a-c]x", "dx", 0, 1},
      {"[!a-c]x", "bx", 0, 0},
      {"ABC", "abc", 0, 0},
      {"ABC", "abc", I, 1},
      {"ABC", "abc", I | PANMATCH_CASE, 0},
      {"", "", 0, 1},
      {"", "a", 0, 0},
      {"*", "", 0, 1},
      {"a**b", "ab", 0, 1},
      {"*.log", "x.log", 0, 1},
      {"*.log", "x.log.1", 0, 0},
      {"a?c", "abc", 0, 1},
      {"a?c", "ac", 0, 0},
      {"a?c", "a/c", P, 0},
      {"*", "a/b", P, 0},
      {"*", "a/b", 0, 1},
      {"*/b", "x/b", P, 1},
      {"a*/c", "ab/c", P, 1},
      {"*/c", "a/b/c", P, 0},
      {"*/*/c", "a/b/c", P, 1},
      {"*c", "ab/c", P, 0},
      {"a*c", "abcbc", 0, 1},
      {"[abc]x", "bx", 0, 1},
      {"[a-]", "-", 0, 1},
      {"[]a", "a", 0, 0},
      {"[]a", "]a", 0, 0},
      {"[!]a", "xa", 0, 1},
      {"[abc", "a", 0, 0},
      {"[abc", "[abc", 0, 0},
      {"[A-Z]", "a", I, 0},
      {"[a-c]", "/", P, 0},
      {"[a-c]", "", 0, 0},
      {"[ab]", "[ab]", PANMATCH_NOBRACKET, 1},
      {"[ab]", "a", PANMATCH_NOBRACKET, 0},
      {"a\\*", "a\\xyz", 0, 1},
      {"x[0-9][0-9]", "x42", 0, 1},
      {"x[0-9][0-9]", "x4a", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PanMatch(c.pattern, c.text, c.flags), c.want)
        << "'" << c.pattern << "' ~ '" << c.text << "' flags " << static_cast<int>(c.flags);
}

TEST(PanMatch, NullArguments) {
  EXPECT_EQ(PanMatch(nullptr, "a", 0), 0);
  EXPECT_EQ(PanMatch("a", nullptr, 0), 0);
}

TEST(PanMatchBracket, PositionAfterClosingBracket) {
  // The set "a-c]" is four characters long, so a match returns p + 4, the start of "rest".
  const char* p = "a-c]rest";
  EXPECT_EQ(PanMatchBracket(p, 'b'), p + 4);
  EXPECT_EQ(PanMatchBracket(p, 'd'), nullptr);
  const char* neg = "!x]";
  EXPECT_EQ(PanMatchBracket(neg, 'y'), neg + 3);
  EXPECT_EQ(PanMatchBracket(neg, 'x'), nullptr);
  // Without a closing ']' the result is NULL, even though 'a' is listed.
  EXPECT_EQ(PanMatchBracket("abc", 'a'), nullptr);
  EXPECT_EQ(PanMatchBracket("a-c]", 'B'), nullptr);
}

}  // namespace
