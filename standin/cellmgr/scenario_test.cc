/*
 * Checks the scenario parser by feeding it short texts and comparing the filled Scenario, or the
 * exact error text, with what is expected. Most tests go through the Parse helper and need no
 * files; the one for <PATH contents builds a temporary directory and uses ScenarioLoad. The
 * positive tests assert success and list sizes before they index into the results, and the error
 * test runs a table of bad texts.
 */
#include "scenario.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace cellmgr {
namespace {

using namespace std::string_literals;

// The base directory matters only to texts with a <PATH content, so the other tests leave it at
// the default.
bool Parse(const std::string& text, Scenario& sc, std::string& err, const std::string& base = ".") {
  return ScenarioParse(text, base, sc, err);
}

TEST(CellmgrScenario, TopLevelDirectives) {
  Scenario sc;
  std::string err;
  // The raw string hands the backslashes to the parser untouched, so its own escapes are tested
  // rather than those of C++.
  ASSERT_TRUE(Parse(R"(# a comment line
hello 3 1 "a b" "" 2 cm   # trailing comment
rights 0x1800
protocol 22 100 600 "331" crs 1
option BindTimeout 30
option "Two Words" "va\"l\\ue"
crsport 7001
smport 7100
chunk 10
emptychunks 2
file 1 "line\n\ttab\x41\0end"
item 40 "lun a" bare 1700000000
item 41 b ""
)",
                    sc, err))
      << err;
  // The first field was written as 3 and then replaced by the rights line: 0x1800 is 4096 + 2048 =
  // 6144.
  EXPECT_EQ(sc.hello, (std::vector<std::string>{"6144", "1", "a b", "", "2", "cm"}));
  // The rights word travels as unsigned decimal, however the scenario writes it.
  Scenario hex;
  ASSERT_TRUE(Parse("hello 0x3803 0 \"A.06.00\" \"\" 0 cellmgr\n", hex, err)) << err;
  EXPECT_EQ(hex.hello[0], "14339");
  EXPECT_EQ(sc.protocol[4], "crs");
  ASSERT_EQ(sc.options.size(), 2u);
  EXPECT_EQ(sc.options[1].first, "Two Words");
  EXPECT_EQ(sc.options[1].second, "va\"l\\ue");
  EXPECT_EQ(sc.crsPort, 7001);
  EXPECT_EQ(sc.smPort, 7100);
  EXPECT_EQ(sc.chunk, 10u);
  EXPECT_EQ(sc.emptyChunks, 2);
  // The second scenario has no emptychunks line, so it shows the default.
  EXPECT_EQ(hex.emptyChunks, 0);
  ASSERT_EQ(sc.files.size(), 1u);
  // The s suffix keeps the length of the literal; a plain C string would end at the zero byte and
  // hide a truncated result.
  EXPECT_EQ(sc.files[0].second, "line\n\ttabA\0end"s);
  ASSERT_EQ(sc.items.size(), 2u);
  EXPECT_EQ(sc.items[0].name, "lun a");
  EXPECT_EQ(sc.items[0].content, "bare");
  EXPECT_EQ(sc.items[0].mtime, 1700000000);
  EXPECT_EQ(sc.items[1].mtime, -1);
}

TEST(CellmgrScenario, ContentFromAFileBesideTheScenario) {
  // mkdtemp writes the final name into its argument, so this must be a writable array.
  char tmpl[] = "/tmp/sc.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // ScenarioLoad reads them.
  std::ofstream(dir + "/body.bin", std::ios::binary) << "bin\0ary"s;
  std::ofstream(dir + "/scenario") << "file 28 <body.bin\nitem 40 x \"<not a file\"\n";
  Scenario sc;
  std::string err;
  ASSERT_TRUE(ScenarioLoad(dir + "/scenario", sc, err)) << err;
  EXPECT_EQ(sc.files[0].second, "bin\0ary"s);
  // The quotes make this literal text, although it starts with the same sign as a path.
  EXPECT_EQ(sc.items[0].content, "<not a file");
  EXPECT_FALSE(ScenarioLoad(dir + "/missing", sc, err));
  Scenario other;
  // Fails inside a handler, so the message carries both the line number and the path joined with
  // the base directory.
  EXPECT_FALSE(Parse("file 1 <nope.txt\n", other, err, dir));
  EXPECT_EQ(err, "line 1: cannot read " + dir + "/nope.txt");
}

TEST(CellmgrScenario, FaultsOnRequests) {
  Scenario sc;
  std::string err;
  ASSERT_TRUE(Parse(R"(fault 202 error 1013 3 GetFile "no file"
fault 0:2 badlength
fault 225 badlength 0x7fffffff
fault 2:1 wrongcode 110
fault 214 utf16be
fault 211 silent
fault 228 error 1002 2 ImportHost "refused" "in another cell"
)",
                    sc, err))
      << err;
  ASSERT_EQ(sc.faults.size(), 7u);
  EXPECT_EQ(sc.faults[0].code, 202);
  // No colon in the selector, so the fault applies to every occurrence.
  EXPECT_EQ(sc.faults[0].occurrence, 0);
  EXPECT_EQ(sc.faults[0].fault.kind, FaultKind::kError);
  EXPECT_EQ(sc.faults[0].fault.quadruple,
            (std::vector<std::string>{"1013", "3", "GetFile", "no file"}));
  EXPECT_EQ(sc.faults[1].occurrence, 2);
  // No length was given, so the largest 32-bit value stands in.
  EXPECT_EQ(sc.faults[1].fault.length, 0xFFFFFFFFu);
  EXPECT_EQ(sc.faults[2].fault.length, 0x7FFFFFFFu);
  EXPECT_EQ(sc.faults[3].fault.code, 110);
  EXPECT_EQ(sc.faults[4].fault.kind, FaultKind::kUtf16Be);
  EXPECT_EQ(sc.faults[5].fault.kind, FaultKind::kSilent);
  // More than four arguments are allowed for error, and the fifth is kept as a further field.
  EXPECT_EQ(sc.faults[6].fault.quadruple,
            (std::vector<std::string>{"1002", "2", "ImportHost", "refused", "in another cell"}));
}

TEST(CellmgrScenario, SessionAndQueryBlocks) {
  Scenario sc;
  std::string err;
  ASSERT_TRUE(Parse(R"(
session 16
  send 4 "text"
  expect
  expect 11 DLT2
  delay 250
  fault truncate
  send 1
  close
end
session *
end
query 1620
  send 1621 2 3 a b c
end
query 1002 "02 h:/a // " ""
end
agent
  send 15 "packed"
  close
end
agent
end
)",
                    sc, err))
      << err;
  ASSERT_EQ(sc.sessions.size(), 2u);
  const auto& st = sc.sessions[0].steps;
  EXPECT_EQ(sc.sessions[0].key, 16);
  ASSERT_EQ(st.size(), 7u);
  EXPECT_EQ(st[0].kind, StepKind::kSend);
  EXPECT_EQ(st[0].msg.fields, (std::vector<std::string>{"text"}));
  // A bare expect takes any code, stored as -1.
  EXPECT_EQ(st[1].msg.code, -1);
  EXPECT_EQ(st[2].msg.code, 11);
  EXPECT_EQ(st[3].ms, 250);
  EXPECT_EQ(st[4].fault.kind, FaultKind::kTruncate);
  EXPECT_TRUE(st[5].msg.fields.empty());
  EXPECT_EQ(st[6].kind, StepKind::kClose);
  EXPECT_EQ(sc.sessions[1].key, -1);
  // A block with no steps is valid and still adds an entry.
  EXPECT_TRUE(sc.sessions[1].steps.empty());
  ASSERT_EQ(sc.queries.size(), 2u);
  EXPECT_EQ(sc.queries[0].key, 1620);
  EXPECT_TRUE(sc.queries[0].fields.empty());
  EXPECT_EQ(sc.queries[1].key, 1002);
  // The quoted empty word counts as a field of its own and must not be dropped.
  EXPECT_EQ(sc.queries[1].fields, (std::vector<std::string>{"02 h:/a // ", ""}));
  ASSERT_EQ(sc.agents.size(), 2u);
  ASSERT_EQ(sc.agents[0].steps.size(), 2u);
  EXPECT_EQ(sc.agents[0].steps[0].msg.code, 15);
  EXPECT_EQ(sc.agents[0].steps[1].kind, StepKind::kClose);
  EXPECT_TRUE(sc.agents[1].steps.empty());
}

TEST(CellmgrScenario, ErrorsNameTheLine) {
  // The cases cover splitting, argument counts, ranges and block rules. Several sit just past a
  // limit: 4294967296 is one more than 32 bits hold, and 1001 is one more than emptychunks allows.
  // A step outside a block and a directive inside one are refused although both names exist.
  const struct {
    const char* text;
    const char* err;
  } cases[] = {
      {"bogus 1\n", "line 1: 'bogus' is not a directive"},
      {"\n\nhello 1 2 3\n", "line 3: wrong number of words after hello"},
      {"rights x\n", "line 1: bad number 'x'"},
      {"rights 4294967296\n", "line 1: bad number '4294967296'"},
      {"option \"open\n", "line 1: unterminated quote"},
      {"option a \"\\q\"\n", "line 1: unknown escape \\q"},
      {"option a \"\\x4\"\n", "line 1: bad \\x escape"},
      {"fault 202 explode\n", "line 1: unknown fault 'explode'"},
      {"fault 202 error 1 2\n", "line 1: fault error takes 4 arguments"},
      {"fault 202:0 close\n", "line 1: bad number '0'"},
      {"fault x close\n", "line 1: bad number 'x'"},
      {"send 4 a\n", "line 1: 'send' is not a directive"},
      {"session 16\n  rights 1\nend\n", "line 2: 'rights' is not a step"},
      {"session 16\n  send 4\n", "line 2: block not closed by end"},
      {"session 16\n  delay -1\nend\n", "line 2: bad number '-1'"},
      {"crsport 70000\n", "line 1: bad number '70000'"},
      {"emptychunks -1\n", "line 1: bad number '-1'"},
      {"emptychunks 1001\n", "line 1: bad number '1001'"},
      {"\"hello\" 1 2 3 4 5 6\n", "line 1: 'hello' is not a directive"},
  };
  for (const auto& c : cases) {
    // A fresh Scenario for each case, because a failed parse can leave part of its input behind.
    Scenario sc;
    std::string err;
    // Printing the text shows which row of the table failed.
    EXPECT_FALSE(Parse(c.text, sc, err)) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
}

}  // namespace
}  // namespace cellmgr
