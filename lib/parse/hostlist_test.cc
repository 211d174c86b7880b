/*
 * Checks the group reader, the address pattern parser and the pattern list matcher with small
 * fixed inputs. Parse runs HostListParse on a fresh vector and returns the words as strings, so
 * expected lists can be compared directly, while the HostListRead tests go through a real file.
 * The parser and the matcher are driven by tables. Host name comparison depends on an environment
 * variable read once per process, so its modes are tested in child processes.
 */
#include "hostlist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "argvmgr.h"
#include "erh.h"
#include "str.h"

namespace {

// Texts collected by one reader call, with its result.
struct Collected {
  int result;
  std::vector<std::string> words;
};

Collected Parse(const char* text, const char* host, int flags) {
  ArgvVector v;
  ArgvInit(&v, 1);
  Collected c{HostListParse(text, host, flags, &v), {}};
  // The texts are copied into strings because the vector is freed before they are compared.
  for (int i = 0; i < v.count; ++i) c.words.emplace_back(v.argv[i]);
  ArgvFree(&v);
  return c;
}

using Words = std::vector<std::string>;

TEST(HostListParse, MembersOfEveryGroupHoldingTheHost) {
  // c is in both groups, so the result joins their other members in text order; x is in neither.
  const char* text = "{a b c}\n{c d}\n";
  EXPECT_EQ(Parse(text, "c", 0).words, (Words{"a", "b", "d"}));
  EXPECT_EQ(Parse(text, "c", 0).result, 1);
  EXPECT_EQ(Parse(text, "x", 0).words, Words{});
  EXPECT_EQ(Parse(text, "x", 0).result, 0);
  EXPECT_EQ(Parse(text, "c", HOST_ADD_SELF).words, (Words{"c", "a", "b", "d"}));
  // The host alone does not count as an added member.
  EXPECT_EQ(Parse(text, "x", HOST_ADD_SELF).words, Words{"x"});
  EXPECT_EQ(Parse(text, "x", HOST_ADD_SELF).result, 0);
}

TEST(HostListParse, CommentsTextOutsideGroupsAndLayout) {
  // z must not appear because its braces are inside a comment. In the last group the first b
  // restarts the group, both b's are then passed over, and f is added.
  const char* text =
      "# groups of the cell\n"
      "outside words are ignored b\n"
      "  # indented comment { b z }\n"
      "{\n  a\n  b   # member comment c\n  e\n}\n"
      "{ b b f }\n";
  EXPECT_EQ(Parse(text, "b", 0).words, (Words{"a", "e", "f"}));
  // Matching the host is case-sensitive.
  EXPECT_EQ(Parse(text, "B", 0).words, Words{});
}

TEST(HostListParse, WithoutHostTakesWordsUpToTheEndOfTheFirstGroup) {
  // HOST_ADD_SELF has no effect without a host. The words before the first brace count, and c is
  // left out because the first '}' ends the collecting.
  EXPECT_EQ(Parse("p q\n{a b}\n{c}\n", nullptr, HOST_ADD_SELF).words, (Words{"p", "q", "a", "b"}));
  EXPECT_EQ(Parse("", nullptr, 0).result, 0);
}

TEST(HostListParse, LongWordsAreCut) {
  // 300 characters are cut to 255, and the remaining 45 must not turn up as a second word.
  const std::string longWord(300, 'h');
  const std::string text = "{k " + longWord + "}";
  const Collected c = Parse(text.c_str(), "k", 0);
  ASSERT_EQ(c.words.size(), 1u);
  EXPECT_EQ(c.words[0], std::string(HOST_WORD_MAX, 'h'));
}

TEST(HostListRead, ReadsFromTheServerConfigurationDirectory) {
  std::filesystem::create_directories("/etc/opt/vorn/server");
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // HostListRead opens the file.
  std::ofstream("/etc/opt/vorn/server/hostgroups") << "{a b c}\n{c d}\n";
  ArgvVector v;
  ArgvInit(&v, 0);
  EXPECT_EQ(HostListRead("hostgroups", "c", 0, &v), 1);
  ASSERT_EQ(v.count, 3);
  EXPECT_EQ(HostListContains("d", &v), 1);
  EXPECT_EQ(HostListContains("c", &v), 0);
  ArgvFree(&v);
}

TEST(HostListRead, MissingFileAddsOnlyTheHostAndClearsTheError) {
  ArgvVector v;
  ArgvInit(&v, 0);
  EXPECT_EQ(HostListRead("no-such-groups", "c", HOST_ADD_SELF, &v), 0);
  ASSERT_EQ(v.count, 1);
  EXPECT_STREQ(v.argv[0], "c");
  // The failed read must not leave its error marked.
  EXPECT_EQ(ErhState.code, 0);
  ArgvFree(&v);
}

// The expected bounds are left empty for refused texts, and high also where lowOnly is set.
struct PatternCase {
  const char* text;
  bool lowOnly;
  int want;
  std::vector<int> low;
  std::vector<int> high;
};

TEST(HostParseIpPattern, Table) {
  const PatternCase cases[] = {
      {"10.0.0.1", false, 1, {10, 0, 0, 1}, {10, 0, 0, 1}},
      {"15.1.*.*", false, 1, {15, 1, 0, 0}, {15, 1, 255, 255}},
      {"10.0.0.1-20", false, 1, {10, 0, 0, 1}, {10, 0, 0, 20}},
      {"00010.0.0.255", false, 1, {10, 0, 0, 255}, {10, 0, 0, 255}},
      {"10.0.0.20-1", false, 0, {}, {}},   // low above high
      {"10.0.0.5-5", false, 0, {}, {}},    // low must be below high
      {"000010.0.0.1", false, 0, {}, {}},  // six digits
      {"256.0.0.1", false, 0, {}, {}},
      {"10.0.0", false, 0, {}, {}},
      {"10.0.0.1.", false, 0, {}, {}},
      {"10.0.0.1 ", false, 0, {}, {}},
      {"10..0.1", false, 0, {}, {}},
      {"web1", false, 0, {}, {}},
      {"", false, 0, {}, {}},
      {"10.0.0.1", true, 1, {10, 0, 0, 1}, {}},
      {"10.0.0.*", true, 0, {}, {}},
      {"10.0.0.1-2", true, 0, {}, {}},
  };
  for (const auto& c : cases) {
    // -1 cannot come from a parsed part, so a bound that was not stored shows up in the
    // comparison.
    int lo[4] = {-1, -1, -1, -1};
    int hi[4] = {-1, -1, -1, -1};
    const int got = HostParseIpPattern(c.text, lo, c.lowOnly ? nullptr : hi, 4);
    EXPECT_EQ(got, c.want) << c.text;
    // A refused text may have stored the bounds of its leading parts, as "10.0.0" does, so they
    // are not compared.
    if (got != 1) continue;
    EXPECT_EQ(std::vector<int>(lo, lo + 4), c.low) << c.text;
    if (!c.lowOnly) {
      EXPECT_EQ(std::vector<int>(hi, hi + 4), c.high) << c.text;
    }
  }
  // Both arrays may be missing when only the form matters. The second call fails because a third
  // part needs a dot where the text ends.
  EXPECT_EQ(HostParseIpPattern("1.2", nullptr, nullptr, 2), 1);
  EXPECT_EQ(HostParseIpPattern("1.2", nullptr, nullptr, 4), 0);
}

struct MatchCase {
  const char* host;
  const char* address;
  const char* patterns;
  int want;
};

TEST(HostMatchList, Table) {
  // Each row gives host, address, patterns and result. An address range needs a usable address:
  // with "not-an-address" the pattern "*.*.*.*" matches nothing, and web1 is then found by name. A
  // lone "*" accepts any host or address text, but not a call with neither.
  const MatchCase cases[] = {
      {nullptr, "15.1.200.3", "15.1.*.*;web1", 1},
      {"web1", nullptr, "15.1.*.*;web1", 1},
      {"web2", nullptr, "15.1.*.*;web1", 0},
      {"web2", "16.1.200.3", "15.1.*.*;web1", 0},
      {nullptr, "10.0.0.20", "10.0.0.1-20", 1},
      {nullptr, "10.0.0.21", "10.0.0.1-20", 0},
      {nullptr, "10.0.0.1", "10.0.0.1-20", 1},
      // Not a pattern (low above high): compared as a host name.
      {"10.0.0.20-1", "1.1.1.1", "10.0.0.20-1", 1},
      {nullptr, "10.0.0.20", "10.0.0.20-1", 0},
      // A host that is a dotted address is used as the address only.
      {"192.168.1.7", nullptr, "192.168.1.*", 1},
      {"192.168.1.7", nullptr, "192.168.1.7", 1},
      {"192.168.1.7", nullptr, "10.*.*.*", 0},
      // An address text that is not a dotted address is ignored.
      {"web1", "not-an-address", "*.*.*.*;web1", 1},
      {nullptr, "not-an-address", "*.*.*.*", 0},
      {nullptr, nullptr, "*", 0},
      {"any", nullptr, "*", 1},
      {"b", nullptr, " ; a ;  b  ", 1},
      {"a", nullptr, ";;", 0},
      {"a", nullptr, "", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HostMatchList(c.host, c.address, c.patterns, 0), c.want)
        << StrOrEmpty(c.host) << " / " << StrOrEmpty(c.address) << " / " << c.patterns;
}

TEST(HostMatchList, EntriesOfSixtyFiveCharactersAreSkipped) {
  // 64 characters is the longest entry still compared; at 65 even an identical name finds no
  // match. The leading x makes the search go past a first entry that fails.
  const std::string name64(64, 'n');
  const std::string name65(65, 'n');
  EXPECT_EQ(HostMatchList(name64.c_str(), nullptr, ("x;" + name64).c_str(), 0), 1);
  EXPECT_EQ(HostMatchList(name65.c_str(), nullptr, ("x;" + name65).c_str(), 0), 0);
}

// The comparison mode is read once per process, so each mode is checked in
// a fresh process: the threadsafe death-test style runs the statement in a
// new run of this program.
void ExpectMatchIn(const char* mode, const char* host, int expected) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child hands the match result back as its exit code, 0 or 1, and sets the variable in its
  // own environment, so the modes do not affect each other.
  EXPECT_EXIT(
      {
        if (mode)
          setenv("ZX3_HOSTCMPINSENSITIVE", mode, 1);
        else
          unsetenv("ZX3_HOSTCMPINSENSITIVE");
        _exit(HostMatchList(host, nullptr, "15.1.*.*;web1", 0));
      },
      testing::ExitedWithCode(expected), "")
      << host;
}

TEST(HostMatchList, HostNamesIgnoreCaseByDefault) { ExpectMatchIn(nullptr, "Web1", 1); }

TEST(HostMatchList, HostNamesExactInExactMode) {
  ExpectMatchIn("0", "Web1", 0);
  // The exact spelling must still match, which shows that the refusal above comes from the letter
  // case alone.
  ExpectMatchIn("0", "web1", 1);
}

}  // namespace
