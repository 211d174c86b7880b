// Robustness of the user-list and user-class readers: random texts, very
// long lines and tokens, unclosed quotes and mutated valid lists give lists
// (or NULL) whose texts are terminated, and formatting them back never fails
// by a fault.
#include "AdminParsers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "robust_testutil.h"
#include "safemem.h"

static const char SrcId[] =
    "$Header: /src/lib/parse/AdminParsers_robust_test.cc /main/1 2026/12/12 vorn $";

namespace {

// Seeds for mutation that cover both quote styles, bare tokens, the wildcard, CELLSERVER and a
// client list with address patterns.
constexpr char kValidUsers[] =
    "\"Admin\" \"root\" \"sys\" * \"admin\"\n"
    "\"Op\" \"op\" \"*\" CELLSERVER \"operator\"\n"
    "'x' 'y' 'z' host1;10.0.0.*;10.1-9.0.1 'user'\n";
// In the first record the description is the single token "All"; "rights" is then read while
// seeking a class and passed over. The second record's 0x3f is no plain decimal, so that record is
// dropped.
constexpr char kValidClasses[] =
    "class admin permission -1 description All rights\n"
    "class operator permission 0x3f\n"
    "class user permission 12 description \"Plain user\"\n";

// Makes one input text: random characters, one long run, unclosed quotes or, for the remaining
// picks, a mutated copy of the valid list.
std::string Text(RobustGen& g, const char* valid) {
  switch (g.Below(5)) {
    case 0:
      return g.From("\"' \t\nab*;.-CELLSERVER", g.Below(400));
    case 1:
      return std::string(g.Below(3000) + 1000, g.Pick("a\"' \n"));  // a long line or token
    case 2:
      return "\"" + std::string(g.Below(2000), 'q') +
             "\n\"a\" \"b\" \"c\" d \"e";  // unclosed quotes
    default: {
      std::string s = g.MutateSome(valid);
      // The readers take C strings, so the text is cut at the first NUL that a mutation may have
      // put in.
      return s.substr(0, strlen(s.c_str()));
    }
  }
}

// The bound on n turns a list linked into a circle into a failed check instead of an endless loop.
// Taking strlen of each text also walks to its terminator.
void CheckUsers(const UserEntry* list) {
  int n = 0;
  for (const UserEntry* e = list; e != nullptr && n < 100000; e = e->next, ++n) {
    for (const char* t : {e->name, e->group, e->client, e->usergroup, e->description})
      if (t != nullptr) {
        EXPECT_LE(strlen(t), static_cast<size_t>(ADM_TOKEN_MAX));
      }
  }
  EXPECT_LT(n, 100000);
}

TEST(AdmParseRobust, UserLists) {
  RobustGen g(9001);
  for (int round = 0; round < 800; ++round) {
    std::vector<char> text = ExactCopy(Text(g, kValidUsers) + '\0');
    UserEntry* list = AdmParseUsers(text.data());
    CheckUsers(list);
    const int* lines = nullptr;
    const int skipped = AdmSkippedLines(&lines);
    EXPECT_GE(skipped, 0);
    EXPECT_LE(skipped, ADM_SKIPPED_MAX);
    char* back = AdmFormatUsers(list, "cellmgr");
    SAFE_FREE(back);
    // The given address keeps AdmGetUserRights from looking up the host in every round.
    AdmGetUserRights(list, nullptr, "root", "sys", "host1", "10.0.0.1");
    AdmFreeUserList(list);
  }
}

// The five texts of every entry, the client as written (CELLSERVER as the
// cell manager host).
std::vector<std::string> Entries(const UserEntry* list, const char* csHost) {
  // The strings are built straight from the pointers, so none of an entry's five texts may be
  // NULL.
  std::vector<std::string> out;
  for (const UserEntry* e = list; e != nullptr; e = e->next) {
    // The writer puts the host in place of CELLSERVER, so the list read back holds the host;
    // mapping it here makes both sides comparable.
    const bool cell = strcmp(e->client, ADM_CELLSERVER) == 0;
    out.push_back(std::string(e->description) + '|' + e->name + '|' + e->group + '|' +
                  (cell ? csHost : e->client) + '|' + e->usergroup);
  }
  return out;
}

TEST(AdmParseRobust, FormattedListReadsBackEveryEntry) {
  // Parse, format, parse: every entry of the first read comes back, in the
  // same order, unless the writer refuses the list and names an entry.
  RobustGen g(9005);
  const std::string alphabet = "\"\"''  \t\r\nab*;CELLSERVER";
  for (int round = 0; round < 2000; ++round) {
    std::string text = g.OneIn(3) ? Text(g, kValidUsers) : g.From(alphabet, g.Below(300));
    std::vector<char> bytes = ExactCopy(text.substr(0, strlen(text.c_str())) + '\0');
    UserEntry* list = AdmParseUsers(bytes.data());
    char* written = AdmFormatUsers(list, "cellmgr");
    // AdmFormatUsers and AdmUnwritableUser must agree both ways: a NULL text goes with a named
    // entry, a written text with none.
    if (written == nullptr) {
      EXPECT_NE(AdmUnwritableUser(list, "cellmgr"), nullptr) << text;
    } else {
      EXPECT_EQ(AdmUnwritableUser(list, "cellmgr"), nullptr) << text;
      UserEntry* again = AdmParseUsers(written);
      EXPECT_EQ(Entries(again, "cellmgr"), Entries(list, "cellmgr")) << text << "\n" << written;
      AdmFreeUserList(again);
    }
    SAFE_FREE(written);
    AdmFreeUserList(list);
  }
}

TEST(AdmParseRobust, ManySkippedLines) {
  std::string text;
  // Two tokens are fewer than the five an entry needs, so each line is skipped, and there are 500
  // more of them than the record can hold.
  for (int i = 0; i < ADM_SKIPPED_MAX + 500; ++i) text += "too few\n";
  UserEntry* list = AdmParseUsers(text.c_str());
  EXPECT_EQ(list, nullptr);
  const int* lines = nullptr;
  EXPECT_LE(AdmSkippedLines(&lines), ADM_SKIPPED_MAX);
  AdmFreeUserList(list);
}

TEST(AdmParseRobust, ClassLists) {
  RobustGen g(9002);
  for (int round = 0; round < 800; ++round) {
    std::string s = Text(g, kValidClasses);
    // Joins a very long name, an odd number and a description keyword with no text after it, where
    // AdmParseClasses runs out of tokens inside its description state.
    if (g.OneIn(3))
      s = "class " + std::string(g.Below(3000), 'c') + " permission " + g.OddNumber() +
          " description";
    std::vector<char> text = ExactCopy(s + '\0');
    UserClass* list = AdmParseClasses(text.data());
    int n = 0;
    for (const UserClass* c = list; c != nullptr && n < 100000; c = c->next, ++n)
      ASSERT_NE(c->name, nullptr);
    char* back = AdmFormatClasses(list);
    SAFE_FREE(back);
    AdmFindClass(list, "ADMIN");
    AdmFreeClassList(list);
  }
}

TEST(AdmParseRobust, TokensAndLines) {
  RobustGen g(9003);
  for (int round = 0; round < 800; ++round) {
    std::vector<char> text = ExactCopy(Text(g, kValidUsers) + '\0');
    int n = 0;
    // The line text is checked after the final call too, the one that returns NULL.
    for (const char* pos = text.data(); pos != nullptr && n < 100000; ++n) {
      pos = AdmNextLine(pos);
      EXPECT_LE(strlen(AdmLineText()), static_cast<size_t>(ADM_LINE_MAX));
    }
    // The second walk starts again from the head of the same text, with tokens in place of lines.
    n = 0;
    for (const char* pos = text.data(); pos != nullptr && n < 100000; ++n) {
      pos = AdmNextToken(pos);
      if (pos != nullptr) {
        EXPECT_LE(strlen(AdmTokenText()), static_cast<size_t>(ADM_TOKEN_MAX));
      }
    }
    EXPECT_LT(n, 100000);
  }
}

}  // namespace
