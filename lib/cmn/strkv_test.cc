/*
 * Checks the key/value reader and the argument splitter through helpers that collect their results
 * into vectors. ReadAll loops until the reader reports the end, and Split also checks that the
 * vector is null-terminated and that freeing resets it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "str.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// All key/value pairs of a text; a missing value shows as "<none>".
Pairs ReadAll(std::string text) {
  Pairs out;
  // The reader writes NULs into its input, so it gets the by-value copy, never a literal.
  char* cursor = text.data();
  char* key = nullptr;
  char* value = nullptr;
  while (StrNextKeyValue(&cursor, &key, &value) == 0)
    out.emplace_back(key, value ? value : "<none>");
  // The failing last call must clear both outputs, not leave the previous pair in them.
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(value, nullptr);
  return out;
}

TEST(StrNextKeyValue, SkipsCommentsAndTrims) {
  EXPECT_EQ(ReadAll("# comment\n\nKEY = value  \n"), (Pairs{{"KEY", " value"}}));
  // The '\r' of a CRLF line goes with the trailing space, and "c=" gives an empty value, unlike
  // "flag" without any.
  EXPECT_EQ(ReadAll("  a=1\n\t# x=y\nflag\nb= two words \t\r\nc=\n"),
            (Pairs{{"a", "1"}, {"flag", "<none>"}, {"b", " two words"}, {"c", ""}}));
  EXPECT_EQ(ReadAll("last=no newline"), (Pairs{{"last", "no newline"}}));
  EXPECT_EQ(ReadAll("x = a=b\n"), (Pairs{{"x", " a=b"}}));
  EXPECT_EQ(ReadAll("word \n"), (Pairs{{"word ", "<none>"}}));  // no '=': the line as it is
  EXPECT_EQ(ReadAll(""), Pairs{});
  EXPECT_EQ(ReadAll("\n  \n#only\n"), Pairs{});
}

TEST(StrNextKeyValue, NullCursor) {
  // Non-null fillers show that the outputs are cleared even when the call fails at once.
  char* key = reinterpret_cast<char*>(1);
  char* value = reinterpret_cast<char*>(1);
  char* cursor = nullptr;
  EXPECT_EQ(StrNextKeyValue(&cursor, &key, &value), -1);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(StrNextKeyValue(nullptr, &key, &value), -1);
}

std::vector<std::string> Split(const char* prog, const char* line) {
  int argc = -1;
  char** argv = nullptr;
  EXPECT_EQ(StrSplitArgs(prog, line, &argc, &argv), 0);
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "<null>");
  EXPECT_EQ(argv[argc], nullptr);
  StrFreeArgs(&argc, &argv);
  EXPECT_EQ(argc, 0);
  EXPECT_EQ(argv, nullptr);
  return out;
}

TEST(StrSplitArgs, QuotesAndBlanks) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Split("prog", "  a \"b c\"  'd \"e' f\t"), (V{"prog", "a", "b c", "d \"e", "f"}));
  EXPECT_EQ(Split("prog", "x \"open to end"), (V{"prog", "x", "open to end"}));
  // A lone quote at the end adds no argument, whereas the empty pair below adds an empty one.
  EXPECT_EQ(Split("prog", "x '"), (V{"prog", "x"}));
  EXPECT_EQ(Split("prog", "\"\" y"), (V{"prog", "", "y"}));
  EXPECT_EQ(Split(nullptr, "a"), (V{"<null>", "a"}));
  EXPECT_EQ(Split("p", nullptr), (V{"p"}));
}

}  // namespace
