/*
 * Runs whole texts through the parser and compares the result code and what stays in the tree, for
 * good and broken input alike. Further tests cover parsing twice into one list, the nesting limit
 * and the error log, and the last calls one parser step directly with a cursor of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bpoptint.h"
#include "bptestutil.h"
#include "tracetest.h"

namespace {

struct Case {
  const char* text;
  int result;
  const char* items;  // BpDescribe of what stays in the tree
};

TEST(BpParseBuffer, TableOfTexts) {
  // Three rows show how codes and leftovers arise. In "a 1" the number has another type than '=',
  // giving BP_BADTYPE; in "a ; 1" the ';' has the same type but another text, giving BP_BADTEXT.
  // In "d = { x = 1 y = [1 2] } z = 3" the range lacks its comma, so d stays with x while y and z
  // never get in. The byte-order marks are separate literals because the 'a' after them would
  // otherwise be read as part of the hex escape.
  const Case cases[] = {
      // items, separators and layout
      {"a = 5 b = 'x' ;", BP_OK, "a=5 b='x'"},
      {"a=1;b=-2;c=+3", BP_OK, "a=1 b=-2 c=3"},
      {"'my name' = v; '12' = w", BP_OK, "my name='v' 12='w'"},
      {"A = 1 a = 2", BP_OK, "A=1 a=2"},
      {"a = 1 # c = 2\nb = 'x#y'", BP_OK, "a=1 b='x#y'"},
      {"a = 'multi\nline'", BP_OK, "a='multi\nline'"},
      {"x = -", BP_OK, "x='-'"},
      {"n = 99999999999 m = -99999999999", BP_OK, "n=2147483647 m=-2147483648"},
      {"", BP_OK, ""},
      {"# nothing\n", BP_OK, ""},
      // quoting inside values (0x01 is whitespace, so only quoted strings hold it)
      {"s = 'it\x01qs\x01\x01'", BP_OK, "s='it's\x01'"},
      {"s = ab\x01qc = 1", BP_OK, "s='ab' qc=1"},
      {"s = '\x01x' t = '\x01'", BP_OK, "s='\x01x' t='\x01'"},
      // ranges
      {"r = [1, 2]", BP_OK, "r=[1,2]"},
      {"r = [-1,+2];", BP_OK, "r=[-1,2]"},
      {"r = [1; 2]", BP_BADTYPE, ""},
      {"r = [1, 2)", BP_BADTEXT, ""},
      {"r = [a, 2]", BP_BADTYPE, ""},
      {"a = 1 r = [1, 2", BP_OK, "a=1"},
      // string lists
      {"c = ('x' 'y', z)", BP_OK, "c=('x','y','z')"},
      {"c = () d = (a,)", BP_OK, "c=() d=('a')"},
      {"c = ('it\x01qs')", BP_OK, "c=('it's')"},
      {"c = (1)", BP_BADTYPE, ""},
      {"c = (a;)", BP_BADTYPE, ""},
      {"a = 1 c = (x, y", BP_OK, "a=1"},
      // nested lists
      {"d = { x = 1; e = { y = 2 } ; } z = 3", BP_OK, "d={x=1 e={y=2}} z=3"},
      {"d = {}; e = { } f = 1", BP_OK, "d={} e={} f=1"},
      {"d = { x = 1", BP_OK, "d={x=1}"},
      {"d = { x = 1 y = [1 2] } z = 3", BP_BADTYPE, "d={x=1}"},
      {"d = { x = 'open", BP_EOFSTRING, "d={}"},
      // the text may end anywhere
      {"a = 1; b =", BP_OK, "a=1"},
      {"a = 1; b", BP_OK, "a=1"},
      {"s = 'open", BP_EOFSTRING, ""},
      // syntax errors
      {"12 = 3", BP_BADTYPE, ""},
      {"a 1", BP_BADTYPE, ""},
      {"a ; 1", BP_BADTEXT, ""},
      {"a = ;", BP_BADTYPE, ""},
      {"a = \"x\"", BP_BADTYPE, ""},
      {"a = ,", BP_BADTYPE, ""},
      {"a = 1;; b = 2", BP_BADTYPE, "a=1"},
      {"a = 1 }", BP_BADTYPE, "a=1"},
      {"} = 1", BP_BADTYPE, ""},
      // a UTF-16 byte-order mark before the text
      {"\xff\xfe"
       "a = 1",
       BP_OK, "a=1"},
      {"\xfe\xff"
       "a = 1",
       BP_OK, "a=1"},
  };
  for (const Case& c : cases) {
    BpTree t;
    EXPECT_EQ(t.Parse(c.text), c.result) << c.text;
    // Checked after failures too, since items read before an error must stay.
    EXPECT_EQ(BpDescribe(&t.top), c.items) << c.text;
  }
}

TEST(BpParseBuffer, AddsToWhatTheListHolds) {
  BpTree t;
  ASSERT_EQ(t.Parse("a = 1"), BP_OK);
  ASSERT_EQ(t.Parse("b = 2"), BP_OK);
  EXPECT_EQ(BpDescribe(&t.top), "a=1 b=2");
  // Built by hand as an integer with no name; the parser must refuse it by its type before
  // touching the value.
  BpOpt notList{BP_INT, nullptr, {0, 0}, {nullptr}};
  EXPECT_EQ(BP_ParseBuffer("a = 1", nullptr, &notList), BP_INVALID);
  EXPECT_EQ(BP_ParseBuffer(nullptr, nullptr, &t.top), BP_INVALID);
}

// Wraps one item in depth lists, all named d: Nested(2) gives "d = { d = { x = 1 } } ".
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "d = { ";
  text += "x = 1 ";
  for (int i = 0; i < depth; ++i) text += "} ";
  return text;
}

TEST(BpParseBuffer, NestingIsCappedWithASyntaxError) {
  BpTree deepest;
  EXPECT_EQ(deepest.Parse(Nested(BP_MAX_DEPTH).c_str()), BP_OK);
  const BpOpt* item = &deepest.top;
  // Goes down one list per step; after 64 steps item is the innermost list, which holds only x.
  for (int i = 0; i < BP_MAX_DEPTH; ++i) item = BP_FindOpt("d", item);
  EXPECT_EQ(BpDescribe(item), "x=1");

  BpTree tooDeep;
  // One level more, 65, is the first depth refused.
  EXPECT_EQ(tooDeep.Parse(Nested(BP_MAX_DEPTH + 1).c_str()), BP_BADTYPE);
  // An unclosed run of lists far beyond the cap is refused the same way.
  BpTree runaway;
  std::string braces;
  // The parser recurses once per '{', so without the limit this text would need 100000 nested
  // calls.
  for (int i = 0; i < 100000; ++i) braces += "a={";
  EXPECT_EQ(runaway.Parse(braces.c_str()), BP_BADTYPE);
}

TEST(BpParseBuffer, SyntaxErrorsNameTheFileAndLineInTheErrorLog) {
  std::filesystem::create_directories("/var/opt/vorn/log");
  // Removes an earlier log, so messages found below come from the two parses here.
  std::filesystem::remove(kErrorLog);
  BpOpt top;
  BP_InitOpt(&top, "top");
  EXPECT_EQ(BP_ParseBuffer("a = 1\n# note\nb = [1; 2]", "rec.txt", &top), BP_BADTYPE);
  EXPECT_EQ(BP_ParseBuffer("c = 'x\n", nullptr, &top), BP_EOFSTRING);
  BP_FreeOpt(&top);
  const std::string log = ReadFile(kErrorLog);
  EXPECT_TRUE(Contains(log,
                       "Syntax error: expected token type 4 differs from 0 for ';'.(File: "
                       "rec.txt, line: 2)"))
      << log;
  EXPECT_TRUE(
      Contains(log, "BP_NextToken: Unexpected end of file in string.(File:<no file>, Line: 1)"))
      << log;
}

TEST(BpParseSteps, SemicolonIsOptional) {
  struct Step {
    const char* text;
    const char* next;
  };
  // In the third step only the first ';' is skipped, and the second comes back as the token.
  const Step steps[] = {{"; b", "b"}, {"b", "b"}, {";;", ";"}};
  for (const Step& s : steps) {
    const char* cursor = s.text;
    int line = 0;
    BpToken t;
    ASSERT_EQ(BP_ParseSemicolon(&cursor, &line, &t, nullptr), BP_OK) << s.text;
    EXPECT_EQ(std::string(t.text, t.length), s.next) << s.text;
  }
}

}  // namespace
