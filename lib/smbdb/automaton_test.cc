/*
 * Runs the two exclude-file automata over tables of small texts and compares the outcome with
 * fixed expectations: which units a key excludes, and on which line the syntax breaks. Later tests
 * also feed characters singly and read the machine's fields. AutoKq and AutoZr are global objects
 * that keep their state between tests, so a test that steps or inspects one directly first sets or
 * resets what it relies on.
 */
#include "automaton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmninit.h"
#include "nls.h"

namespace {

enum Form { kKq, kZr };

// Hands out the shared machine itself, not a copy, so a caller can read the state that a check
// left in it.
AutoMachine* Machine(Form f) { return f == kKq ? &AutoKq : &AutoZr; }

// A text, and per unit of one key whether the text excludes it.
struct MatchCase {
  const char* what;
  Form form;
  std::string text;
  // Match passes on only the key of the case's form; the other one is a filler.
  const char* wwn;  // KQ key
  int serial;       // ZR key
  std::vector<int> excluded;
  std::vector<int> kept;
};

int Match(const MatchCase& c, int unit) {
  return c.form == kKq ? AutoMatchKq(c.text.c_str(), c.wwn, unit)
                       : AutoMatchZr(c.text.c_str(), c.serial, unit);
}

// Several texts end without a line feed, where the pending value must still count whole: "298"
// excludes 298 but not 29. In "9-12, 3" the 3 must drop the range before it; 4 and 8 would show a
// leftover bound. A reversed range such as 9-3 covers nothing, not even its ends. A syntax error
// voids earlier lines too, so 5 stays kept although its own line is valid.
const MatchCase kMatches[] = {
    {"values and ranges", kKq, "[A1B2]\n3, 5-7 , 9\n", "A1B2", 0, {3, 5, 6, 7, 9}, {4, 8, 10}},
    {"key case counts", kKq, "[A1B2]\n3, 5-7 , 9\n", "a1b2", 0, {}, {3, 5, 9}},
    {"other key", kZr, "[345]\n298, 300-310\n", "", 346, {}, {298, 305}},
    {"serial key", kZr, "[345]\n298, 300-310\n", "", 345, {298, 300, 305, 310}, {299, 311}},
    {"value after a range is single", kZr, "[1]\n9-12, 3\n", "", 1, {3, 9, 12}, {4, 8, 13}},
    {"range at the very end", kZr, "[1]\n1-5", "", 1, {1, 3, 5}, {6}},
    {"long range at the very end", kZr, "[1]\n10-15", "", 1, {10, 15}, {16}},
    {"range before a comment", kZr, "[1]\n1-5#c\n", "", 1, {1, 5}, {6}},
    {"value of digits at the very end", kZr, "[1]\n298", "", 1, {298}, {29}},
    {"single digit at the very end", kZr, "[1]\n3, 7", "", 1, {3, 7}, {4}},
    {"single digit alone at the end", kKq, "[W]\n7", "W", 0, {7}, {}},
    {"digit after blanks at the end", kZr, "[1]\n 7", "", 1, {7}, {}},
    {"stray last character", kZr, "[1]\n298x", "", 1, {298}, {}},
    {"low end above high end", kZr, "[1]\n9-3\n", "", 1, {}, {3, 5, 9}},
    {"sections", kZr, "[1]\n5\n[2]\n6\n", "", 2, {6}, {5}},
    {"header comment, next header", kZr, "[1] # none\n[2]\n6\n", "", 2, {6}, {}},
    {"CR LF line ends", kZr, "[1]\r\n5,6\r\n", "", 1, {5, 6}, {7}},
    {"syntax error matches nothing", kZr, "[1]\n5\n6 7\n", "", 1, {}, {5}},
    {"values before any header", kZr, "# no header\n5\n", "", -1, {}, {5}},
    {"empty text", kZr, "", "", 1, {}, {0}},
};

TEST(AutomatonTest, MatchFindsTheExcludedUnits) {
  for (const MatchCase& c : kMatches) {
    for (int unit : c.excluded) EXPECT_EQ(Match(c, unit), 1) << c.what << ", unit " << unit;
    for (int unit : c.kept) EXPECT_EQ(Match(c, unit), 0) << c.what << ", unit " << unit;
  }
}

// A value read without a header never takes the key of an earlier run.
TEST(AutomatonTest, MatchStartsWithoutAKey) {
  EXPECT_EQ(AutoMatchZr("[7]\n5\n", 7, 5), 1);
  // Key and unit equal those of the call before, so a key 7 left in the machine would turn this
  // into a match.
  EXPECT_EQ(AutoMatchZr("# c\n5\n", 7, 5), 0);
  EXPECT_EQ(AutoMatchKq("[W]\n5\n", "W", 5), 1);
  EXPECT_EQ(AutoMatchKq("# c\n5\n", "W", 5), 0);
  EXPECT_EQ(AutoMatchKq("# c\n5\n", "", 5), 0);
  // The same text twice: the second run does not read 7 under the key AB
  // that the first run's last entry left.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(AutoLunCheckKq("# note\n7\n[AB]\n5\n", "AB", 7), 0) << run;
    EXPECT_EQ(AutoMatchZr("# note\n7\n[12]\n5\n", 12, 7), 0) << run;
  }
}

// A text and the line of its first syntax error (0: valid).
struct SyntaxCase {
  const char* what;
  Form form;
  std::string text;
  int errorLine;
};

// Lines count from 1, and CR and LF each end one: in "[1]\r\n1\r\n1 2" four ends precede the
// faulty line, which gives 5. An unexpected line feed is reported on the line it would end, so
// "1," below a header gives 2. A stray byte is accepted as the very last one after a value or
// section, but not before a line feed.
const SyntaxCase kSyntax[] = {
    {"empty", kZr, "", 0},
    {"comments and empty lines", kZr, "# a\n\n# b\n", 0},
    {"blanks before a comment", kZr, "# a\n\n  # b\n", 3},
    {"values and ranges", kKq, "[A1B2]\n3, 5-7 , 9\n", 0},
    {"blank only between values", kKq, "[A1B2]\n3 5\n", 2},
    {"value on the header line", kKq, "[A1B2] 3\n", 1},
    {"value before a header", kZr, "1\n", 1},
    {"empty header KQ", kKq, "[]\n1\n", 1},
    {"empty header ZR", kZr, "[]\n1\n", 1},
    {"letter in a ZR key", kZr, "[12a]\n1\n", 1},
    {"letters in a KQ key", kKq, "[abcXYZ09]\n1\n", 0},
    {"blank in a key", kKq, "[A B]\n1\n", 1},
    {"empty section", kZr, "[1]\n[2]\n1\n", 2},
    {"empty section after a header comment", kZr, "[1] #c\n[2]\n1\n", 0},
    {"line of blanks", kZr, "[1]\n1\n  \n", 3},
    {"comma at the line end", kZr, "[1]\n1,\n", 2},
    {"dash without high end", kZr, "[1]\n1-\n2\n", 2},
    {"blank inside a range", kZr, "[1]\n1 -2\n", 2},
    {"CR LF error on the third line", kZr, "[1]\r\n1\r\n1 2\r\n", 5},
    {"byte above 127 at the start", kZr, "\xe9", 1},
    {"byte above 127 in a value", kZr, "[1]\n1\xe9\n", 2},
    {"byte above 127 ends a value", kZr, "[1]\n1\xe9", 0},
    {"byte above 127 ends a section", kZr, "[1]\n1\n\xe9", 0},
    {"byte above 127 in a comment", kZr, "# \xe9\xff\n[1]\n1\n", 0},
    {"longest KQ key", kKq, "[" + std::string(AUTO_KEY_LEN, 'A') + "]\n1\n", 0},
    {"KQ key too long", kKq, "[" + std::string(AUTO_KEY_LEN + 1, 'A') + "]\n1\n", 1},
    {"largest serial", kZr, "[2147483647]\n1\n", 0},
    {"serial beyond 32 bits", kZr, "[2147483648]\n1\n", 1},
    {"largest value", kZr, "[1]\n2147483647\n", 0},
    {"value beyond 32 bits", kZr, "[1]\n\n99999999999\n", 3},
    {"high end beyond 32 bits", kZr, "[1]\n1-4294967296\n", 2},
};

TEST(AutomatonTest, SyntaxCheckReportsTheFirstErrorLine) {
  for (const SyntaxCase& c : kSyntax) {
    // Starts at a value no case expects, so a valid text passes only if the check really writes 0.
    int line = -1;
    const int rc = AutoCheckSyntax(Machine(c.form), c.text.c_str(), &line);
    EXPECT_EQ(rc, c.errorLine == 0 ? 0 : 1) << c.what;
    EXPECT_EQ(line, c.errorLine) << c.what;
    // A failed check leaves its machine in AUTO_ERROR, a state that AutoNextState refuses to
    // leave.
    EXPECT_EQ(Machine(c.form)->auto_State == AUTO_ERROR, c.errorLine != 0) << c.what;
  }
  EXPECT_EQ(AutoCheckSyntax(&AutoZr, nullptr, nullptr), 0);
}

// The syntax check compares nothing outside match mode.
TEST(AutomatonTest, SyntaxCheckLeavesTheMatchInfo) {
  AutoZr.auto_Inf = AutoInfo{};
  // Key 1 and unit 5 are the very entry of the text, so a comparison would set found; the serial
  // still being 1 shows that the check does not clear it either.
  AutoZr.auto_Inf.serial = 1;
  AutoZr.auto_Inf.LUNnum = 5;
  EXPECT_EQ(AutoCheckSyntax(&AutoZr, "[1]\n5\n", nullptr), 0);
  EXPECT_EQ(AutoZr.auto_Inf.found, 0);
  EXPECT_EQ(AutoZr.auto_Inf.serial, 1);
}

TEST(AutomatonTest, UndefinedStateIsRefusedAndKept) {
  for (int state : {AUTO_ERROR, AUTO_STATES, 99}) {
    AutoKq.auto_State = state;
    // '[' can open a header, so the refusal comes from the state and not from the input.
    EXPECT_EQ(AutoNextState(&AutoKq, '['), -1) << state;
    EXPECT_EQ(AutoKq.auto_State, state);
  }
  AutoKq.auto_Inf.found = 1;
  AutoKq.line = 7;
  AutoKq.last = 1;
  EXPECT_EQ(AutoReset(&AutoKq), 0);
  EXPECT_EQ(AutoKq.auto_State, 0);
  EXPECT_EQ(AutoKq.line, 0);
  EXPECT_EQ(AutoKq.last, 0);
  EXPECT_EQ(AutoKq.auto_Inf.found, 0);
}

// Fed by hand, the machine keeps the entry and counts every line end.
TEST(AutomatonTest, StepsKeepTheEntry) {
  AutoReset(&AutoZr);
  AutoZr.auto_Inf.mode = 0;
  for (char c : std::string("[42]\r\n12-345"))
    ASSERT_EQ(AutoNextState(&AutoZr, static_cast<signed char>(c)), 0) << c;
  EXPECT_EQ(AutoZr.auto_State, 10);
  EXPECT_EQ(AutoZr.line, 2);
  EXPECT_EQ(AutoZr.input.serial, 42);
  EXPECT_EQ(AutoZr.input.LUNlower, 12);
  EXPECT_EQ(AutoZr.input.LUNhigher, 345);
  // The high end is collected digit by digit (3, 34, 345), but the entry is flagged as a range
  // only once the comma closes it.
  EXPECT_EQ(AutoZr.input.isRange, 0);
  ASSERT_EQ(AutoNextState(&AutoZr, ','), 0);
  EXPECT_EQ(AutoZr.auto_State, 7);
  EXPECT_EQ(AutoZr.input.isRange, 1);
}

// The ZR command stores the catalogue's default exclude text as it is.
TEST(AutomatonTest, DefaultZrExcludeTextIsValid) {
  constexpr int kZrSet = 226;
  constexpr int kDefaultExclude = 200;
  ASSERT_EQ(CmnInit("VORNTEST", "", "", "", "", 0), 0);
  // Copied into a string before CmnExit, so the checks below do not depend on what that call
  // releases.
  const std::string text = NlsGetMsg(kZrSet, kDefaultExclude);
  CmnExit();
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(text.rfind("# ", 0), 0u) << text;
  int line = -1;
  EXPECT_EQ(AutoCheckSyntax(&AutoZr, text.c_str(), &line), 0) << "line " << line;
}

}  // namespace
