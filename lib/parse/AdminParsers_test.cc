/*
 * Pins down the token and line readers, the user and class lists, their writers and the rights
 * lookup with small exact texts. The helpers turn lists into vectors of strings, so that a whole
 * result compares in one step, and Users and Classes free a parsed list when a test ends. The
 * current token, the current line and the record of skipped lines are reached through calls that
 * name no list, so they are read before the next call to a reader replaces them.
 */
#include "AdminParsers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "erh.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] =
    "$Header: /src/lib/parse/AdminParsers_test.cc /main/1 2026/12/12 vorn $";

namespace {

using Texts = std::vector<std::string>;

// Copies each token before asking for the next one, since AdmTokenText tells only of the latest.
Texts Tokens(const char* text) {
  Texts out;
  for (const char* pos = text; (pos = AdmNextToken(pos)) != nullptr;)
    out.emplace_back(AdmTokenText());
  return out;
}

// Needs entries with a name: a string cannot be built from NULL.
Texts Names(const UserEntry* list) {
  Texts out;
  for (; list != nullptr; list = list->next) out.emplace_back(list->name);
  return out;
}

// Gives the line numbers as text so that they compare with a Texts literal.
Texts Skipped() {
  const int* lines = nullptr;
  const int n = AdmSkippedLines(&lines);
  Texts out;
  for (int i = 0; i < n; ++i) out.push_back(std::to_string(lines[i]));
  return out;
}

// A refused list and an empty one both come out as "" here, so the tests of refusal call
// AdmFormatUsers directly.
std::string Format(const UserEntry* list, const char* csHost) {
  char* text = AdmFormatUsers(list, csHost);
  std::string s = StrOrEmpty(text);
  SAFE_FREE(text);
  return s;
}

// Owns a parsed user list.
struct Users {
  explicit Users(const std::string& text) : list(AdmParseUsers(text.c_str())) {}
  // A Users object must not be copied, as both destructors would free the same list.
  ~Users() { AdmFreeUserList(list); }
  UserEntry* list;
};

// The text may be a temporary that is gone after the constructor: AdmParseClasses duplicates the
// names and descriptions it keeps. As with Users, a copy would free the list twice.
struct Classes {
  explicit Classes(const std::string& text) : list(AdmParseClasses(text.c_str())) {}
  ~Classes() { AdmFreeClassList(list); }
  UserClass* list;
};

// A quote opens a quoted token only at the token's start, so a"b c" splits at the blank into a"b
// and c". A closing quote ends the token even with no blank after it, and an open quote ends at
// the line end or the end of the text.
TEST(AdmNextToken, Table) {
  const struct {
    const char* text;
    Texts want;
  } cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"a bb\tccc", {"a", "bb", "ccc"}},
      {"\"two words\" 'single \"q\"' x", {"two words", "single \"q\"", "x"}},
      {"\"\" ''", {"", ""}},
      {"\"abc\"def", {"abc", "def"}},
      {"a\"b c\"", {"a\"b", "c\""}},
      {"\"open to the end", {"open to the end"}},
      {"\"open\nnext line", {"open", "next", "line"}},
      {"\"not over\nlines\" x", {"not over", "lines\"", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.want) << c.text;
}

// The part of the token beyond the buffer is passed over, not handed out as a second token: "next"
// follows at once.
TEST(AdmNextToken, LongTokenIsCutToTheBuffer) {
  const std::string text = std::string(2000, 't') + " next";
  EXPECT_EQ(Tokens(text.c_str()), (Texts{std::string(ADM_TOKEN_MAX, 't'), "next"}));
}

TEST(AdmNextLine, SplitsOnNewlinesLastLineMayLackIt) {
  Texts lines;
  // An empty line gives an empty text with a position that is not NULL, so the loop must test the
  // position and not the text.
  for (const char* pos = "one\n\nthree"; (pos = AdmNextLine(pos)) != nullptr;)
    lines.emplace_back(AdmLineText());
  EXPECT_EQ(lines, (Texts{"one", "", "three"}));
  EXPECT_EQ(AdmNextLine(""), nullptr);
  EXPECT_EQ(AdmNextLine(nullptr), nullptr);
}

// The order on the line is description, name, group, client, user group.
TEST(AdmParseUsers, FieldsInTokenOrder) {
  Users u("\"Backup admin\" root sys '*' admin\n");
  ASSERT_NE(u.list, nullptr);
  EXPECT_STREQ(u.list->description, "Backup admin");
  EXPECT_STREQ(u.list->name, "root");
  EXPECT_STREQ(u.list->group, "sys");
  EXPECT_STREQ(u.list->client, "*");
  EXPECT_STREQ(u.list->usergroup, "admin");
  EXPECT_EQ(u.list->next, nullptr);
}

TEST(AdmParseUsers, ShortLinesAreSkippedAndRecordedExtraTokensIgnored) {
  Users u("d a g h\n\n\"\" b g h ug extra words\n");
  EXPECT_EQ(Names(u.list), Texts{"b"});
  EXPECT_STREQ(u.list->usergroup, "ug");
  EXPECT_EQ(Skipped(), (Texts{"1", "2"}));
  // Each read starts a new record.
  Users again("d a g h ug");
  EXPECT_EQ(Skipped(), Texts{});
}

TEST(AdmParseUsers, EmptyTextGivesNoList) {
  Users u("");
  EXPECT_EQ(u.list, nullptr);
}

TEST(AdmParseUsers, SortedByNameIgnoringCaseEqualNamesInArrivalOrder) {
  Users u("d Bob g h 1\nd alice g h 2\nd carol g h 3\nd BOB g h 4\nd bob g h 5\n");
  EXPECT_EQ(Names(u.list), (Texts{"alice", "Bob", "BOB", "bob", "carol"}));
}

TEST(AdmParseUsers, LinesLongerThanTheBufferAreSkipped) {
  // The description alone is as long as a whole line may be, so its quotes and the other fields
  // push the line over the limit.
  const std::string longDesc(ADM_LINE_MAX, 'x');
  // Two characters before the name and six after it make up the 8, so this line is exactly
  // ADM_LINE_MAX long and must still be read.
  const std::string fits = "d " + std::string(ADM_LINE_MAX - 8, 'n') + " g h u";
  ASSERT_EQ(fits.size(), static_cast<size_t>(ADM_LINE_MAX));
  Users u("\"" + longDesc + "\" a g h u\n" + fits + "\nd b g h u\n");
  EXPECT_EQ(Names(u.list), (Texts{"b", std::string(ADM_LINE_MAX - 8, 'n')}));
  EXPECT_EQ(Skipped(), Texts{"1"});
}

// The 3000 empty lines overfill the record, yet the entry after them is still read. NULL asks for
// the count alone.
TEST(AdmParseUsers, SkippedRecordHoldsAtMostItsLimit) {
  Users u(std::string(3000, '\n') + "d a g h u\n");
  EXPECT_EQ(Names(u.list), Texts{"a"});
  EXPECT_EQ(AdmSkippedLines(nullptr), ADM_SKIPPED_MAX);
}

TEST(AdmInsertUserSorted, ReportsThePosition) {
  UserEntry* list = nullptr;
  int pos = 0;
  for (const char* name : {"m", "a", "z", "M"}) {
    UserEntry* e = AdmNewUser();
    e->name = StrDup(name);
    list = AdmInsertUserSorted(list, e, &pos);
  }
  // Positions count from 1: the list is a, m, z before the last insert, and "M" becomes its third
  // entry.
  EXPECT_EQ(pos, 3);  // "M" after "m"
  EXPECT_EQ(Names(list), (Texts{"a", "m", "M", "z"}));
  AdmFreeUserList(list);
}

// The output follows the sorted list, so bob comes before root. Single quotes turn into double
// ones, and an ordinary client is written bare.
TEST(AdmFormatUsers, ExactLinesCellServerReplaced) {
  Users u("'Cell admin' root sys CELLSERVER admin\nd bob users web1;10.0.0.* 'op s'\n");
  EXPECT_EQ(Format(u.list, "cm1"),
            "\"d\" \"bob\" \"users\" web1;10.0.0.* \"op s\"\n"
            "\"Cell admin\" \"root\" \"sys\" cm1 \"admin\"\n");
  EXPECT_EQ(Format(nullptr, "cm1"), "");
}

TEST(AdmFormatUsers, WrittenListReadsBackTheSame) {
  // Covers an empty description, a wildcard and a list of two clients; the second writing must
  // equal the first character for character.
  Users u("\"a b\" x y * c\n'' Y g h;i c2\n");
  const std::string text = Format(u.list, "cm");
  Users again(text);
  EXPECT_EQ(Format(again.list, "cm"), text);
}

// Double quotes are the usual form, single quotes serve a value that holds a double one, and a
// value with both goes bare if it has no blank. A client is bare unless it is empty, starts with a
// quote or has a blank. In the last case 'it''s' reads as two tokens, so "s" becomes the user
// group and "u" is an ignored sixth token.
TEST(AdmFormatUsers, ValuesThatTheUsualQuotesWouldLoseAreQuotedOtherwise) {
  // Each line is read, written and read again: the entry comes back whole.
  struct Case {
    const char* line;
    const char* written;
  } cases[] = {
      {"d n g \"\" u", "\"d\" \"n\" \"g\" \"\" \"u\""},              // empty client
      {"d n g '\"h' u", "\"d\" \"n\" \"g\" '\"h' \"u\""},            // client from a quote
      {"d n g \"h 1\" u", "\"d\" \"n\" \"g\" \"h 1\" \"u\""},        // client with a blank
      {"d n g 'h\"1 2' u", "\"d\" \"n\" \"g\" 'h\"1 2' \"u\""},      // both
      {"'say \"hi\"' n g h u", "'say \"hi\"' \"n\" \"g\" h \"u\""},  // description
      {"d a\"b'c g h u", "\"d\" a\"b'c \"g\" h \"u\""},              // name with both quotes
      {"d n g 'it''s' u", "\"d\" \"n\" \"g\" it \"s\""},             // two tokens
  };
  for (const Case& c : cases) {
    Users u(c.line);
    ASSERT_NE(u.list, nullptr) << c.line;
    const std::string text = Format(u.list, "cm");
    EXPECT_EQ(text, std::string(c.written) + "\n") << c.line;
    Users again(text);
    ASSERT_NE(again.list, nullptr) << text;
    // Going through member pointers compares all five fields, so a value that slipped into its
    // neighbour's place would show.
    for (auto field : {&UserEntry::description, &UserEntry::name, &UserEntry::group,
                       &UserEntry::client, &UserEntry::usergroup})
      EXPECT_STREQ(again.list->*field, u.list->*field) << text;
  }
}

// With a blank and both kinds of quote in it, a value would end early inside either quote and
// split at the blank without them. A line end closes even a quoted token.
TEST(AdmFormatUsers, RefusesAnEntryThatCouldNotBeReadBack) {
  // A line too long to be read, or a value that no quoting reads back.
  const std::string longDesc(ADM_LINE_MAX, 'd');
  struct Case {
    const char* what;
    const char* description;
    const char* client;
  } cases[] = {
      {"long line", longDesc.c_str(), "h"},
      {"line end", "two\nlines", "h"},
      {"both quotes and a blank", "say \"it's\"", "h"},
      {"client with both quotes and a blank", "d", "'a\" b"},
  };
  for (const Case& c : cases) {
    // Clears the error left by the case before, so that the code checked below comes from this
    // one.
    ErhClear(SrcId, __LINE__);
    // A writable entry stands first, so AdmUnwritableUser has to pass over it and name the second.
    UserEntry* first = AdmNewUser();
    first->name = StrDup("ok");
    first->client = StrDup("h");
    UserEntry* e = AdmNewUser();
    e->name = StrDup("n");
    e->description = StrDup(c.description);
    e->client = StrDup(c.client);
    // Linked by hand, since a sorted insert would put "n" ahead of "ok". The list owns e from here
    // on, and freeing first frees both.
    first->next = e;
    EXPECT_EQ(AdmUnwritableUser(first, "cm"), e) << c.what;
    EXPECT_EQ(AdmFormatUsers(first, "cm"), nullptr) << c.what;
    EXPECT_EQ(ErhState.code, ERH_BADPARAM) << c.what;
    AdmFreeUserList(first);
  }
  Users fine("d n g h u\n");
  EXPECT_EQ(AdmUnwritableUser(fine.list, "cm"), nullptr);
}

// The values of one field that the writer can write so that they read back.
TEST(AdmWritableValue, EveryValueWithAFormThatReadsBack) {
  // The client flag chooses between the rules for a client and those for the other fields. In
  // both, a line end or a blank together with both quotes leaves no form that reads back.
  const struct {
    const char* value;
    bool client, writable;
  } cases[] = {
      {"plain", false, true},     {"say \"hi\"", false, true},
      {"it's", false, true},      {"a\"b'c", false, true},
      {"a\"b 'c", false, false},  {"two\nlines", false, false},
      {"", false, true},          {"web1 web2", true, true},
      {"\"quoted\"", true, true}, {"'a\" b", true, false},
      {"", true, true},           {"a\nb", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AdmWritableValue(c.value, c.client), c.writable) << c.value << " " << c.client;
}

TEST(AdmParseUsers, ManyLinesInAscendingOrderReadQuickly) {
  // Inserting each entry by a walk from the head took quadratic time.
  std::string text;
  // Starting from 1000000 keeps all numbers at seven digits, so text order is number order and
  // each entry belongs at the tail.
  for (int i = 0; i < 100000; ++i) text += "d user" + std::to_string(1000000 + i) + " g h u\n";
  // "user1" is the beginning of all the other names and sorts before them; the two spellings are
  // equal without case and stay in arrival order.
  text += "d USER1 g h u\nd user1 g h u\n";
  Users u(text);
  const Texts names = Names(u.list);
  ASSERT_EQ(names.size(), 100002u);
  EXPECT_EQ(names[0], "USER1");
  EXPECT_EQ(names[1], "user1");
  EXPECT_EQ(names[2], "user1000000");
  EXPECT_EQ(names.back(), "user1099999");
}

// The line end is only a blank between tokens here. The op record has no description, so the NULL
// from AdmNewClass stays.
TEST(AdmParseClasses, RecordsWithAndWithoutDescription) {
  Classes c("class admin permission 2048 description \"all rights\"\nclass op permission 1\n");
  ASSERT_NE(c.list, nullptr);
  EXPECT_STREQ(c.list->name, "admin");
  EXPECT_EQ(c.list->permission, 2048);
  EXPECT_STREQ(c.list->description, "all rights");
  ASSERT_NE(c.list->next, nullptr);
  EXPECT_STREQ(c.list->next->name, "op");
  EXPECT_EQ(c.list->next->permission, 1);
  EXPECT_EQ(c.list->next->description, nullptr);
  EXPECT_EQ(c.list->next->next, nullptr);
}

// If the open quote ran on past its line, it would swallow the start of class b.
TEST(AdmParseClasses, UnclosedDescriptionEndsWithItsLine) {
  Classes c("class a permission 1 description \"open\nclass b permission 2 description \"x\"\n");
  ASSERT_NE(c.list, nullptr);
  EXPECT_STREQ(c.list->description, "open");
  ASSERT_NE(c.list->next, nullptr);
  EXPECT_STREQ(c.list->next->name, "b");
  EXPECT_STREQ(c.list->next->description, "x");
}

TEST(AdmParseClasses, StateMachineTable) {
  struct Rec {
    std::string name;
    int permission;
    std::string description;  // "-" for none
  };
  // In the first case "name" stands where the permission keyword belongs, so the record is dropped
  // and "5" is passed over while seeking. "class x" ends after the name and is kept with
  // permission 0. In "class a class b permission 1" the second "class" is used up in dropping a,
  // so "b" starts nothing and the list is empty. After a permission without a description, the
  // next "class" token is left for the seeking state, so "a" and "b" both arrive.
  const struct {
    const char* text;
    std::vector<Rec> want;
  } cases[] = {
      {"class broken name 5 class ok permission 3", {{"ok", 3, "-"}}},
      {"class x", {{"x", 0, "-"}}},
      {"CLASS a PERMISSION 7 DESCRIPTION d CLASS b Permission -1", {{"a", 7, "d"}, {"b", -1, "-"}}},
      {"class a permission 2 class b permission 3", {{"a", 2, "-"}, {"b", 3, "-"}}},
      // The permission is a 32-bit word: -2147483648..4294967295, a number
      // above INT32_MAX its bits (4294967295 is -1, all rights, as atoi read
      // it); one that does not read whole within them drops its record.
      {"junk class a permission lots class b permission 1", {{"b", 1, "-"}}},
      {"class a permission 4294967295 description d", {{"a", -1, "d"}}},
      {"class a permission 2147483648", {{"a", INT32_MIN, "-"}}},
      {"class a permission 4294967296 class b permission -2147483649", {}},
      {"class a permission 2x class b permission -2147483648", {{"b", INT32_MIN, "-"}}},
      {"class a permission +1 class b permission 0x10", {}},
      {"class a permission 4 description", {{"a", 4, "-"}}},
      {"class a class b permission 1", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    Classes got(c.text);
    std::vector<Rec> recs;
    for (const UserClass* r = got.list; r != nullptr; r = r->next)
      recs.push_back({StrOrEmpty(r->name), r->permission, r->description ? r->description : "-"});
    // Stops at a wrong count, because the loop below indexes both vectors by the same i.
    ASSERT_EQ(recs.size(), c.want.size()) << c.text;
    for (size_t i = 0; i < recs.size(); ++i) {
      EXPECT_EQ(recs[i].name, c.want[i].name) << c.text;
      EXPECT_EQ(recs[i].permission, c.want[i].permission) << c.text;
      EXPECT_EQ(recs[i].description, c.want[i].description) << c.text;
    }
  }
}

// The capital keywords read back because the reader compares them without case, and the extra
// blanks and empty lines only separate tokens.
TEST(AdmFormatClasses, ExactLayoutReadsBack) {
  Classes c("class admin permission -1 description 'all rights' class op permission 1");
  char* text = AdmFormatClasses(c.list);
  EXPECT_STREQ(text,
               "CLASS admin \nPERMISSION -1\nDESCRIPTION \"all rights\"\n\n"
               "CLASS op \nPERMISSION 1\n\n");
  Classes again(text);
  char* text2 = AdmFormatClasses(again.list);
  EXPECT_STREQ(text2, text);
  SAFE_FREE(text);
  SAFE_FREE(text2);
}

TEST(AdmFindClass, IgnoresCase) {
  Classes c("class Admin permission 1 class op permission 2");
  EXPECT_EQ(AdmFindClass(c.list, "admin"), c.list);
  EXPECT_EQ(AdmFindClass(c.list, "OP"), c.list->next);
  EXPECT_EQ(AdmFindClass(c.list, "other"), nullptr);
}

// The first append changes the head from NULL, so the returned list must be stored each time. The
// count is the full length, found by walking to the tail.
TEST(AdmAppendClass, AppendsAtTheTailAndCounts) {
  UserClass* list = nullptr;
  int count = 0;
  for (const char* name : {"a", "b", "c"}) {
    UserClass* r = AdmNewClass();
    r->name = StrDup(name);
    list = AdmAppendClass(list, r, &count);
  }
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(list->next->next->name, "c");
  AdmFreeClassList(list);
}

// The sorted order is "*", alice, bob. For group "other" the alice entry fails on its group, and
// the "*" entry, which would match, is of class B and not A. The user name is compared with case,
// although the list is sorted without it.
TEST(AdmFindUserEntry, MatchesNameGroupClientAndClass) {
  Users u("d alice staff web1;10.1.*.* A\nd '*' '*' * B\nd bob staff db1 A\n");
  EXPECT_STREQ(AdmFindUserEntry(u.list, "alice", "staff", "web1", nullptr, "A")->name, "alice");
  EXPECT_STREQ(AdmFindUserEntry(u.list, "alice", "staff", nullptr, "10.1.2.3", "A")->name, "alice");
  EXPECT_EQ(AdmFindUserEntry(u.list, "alice", "other", "web1", nullptr, "A"), nullptr);
  EXPECT_EQ(AdmFindUserEntry(u.list, "Alice", "staff", "web1", nullptr, "A"), nullptr);
  EXPECT_EQ(AdmFindUserEntry(u.list, "alice", "staff", "db1", nullptr, "A"), nullptr);
  EXPECT_STREQ(AdmFindUserEntry(u.list, "anyone", "any", "anyhost", nullptr, "B")->name, "*");
  // Class names are compared with case; NULL takes the first entry of any
  // class (the list is sorted, so "*" comes first).
  EXPECT_EQ(AdmFindUserEntry(u.list, "bob", "staff", "db1", nullptr, "a"), nullptr);
  EXPECT_STREQ(AdmFindUserEntry(u.list, "bob", "staff", "db1", nullptr, nullptr)->usergroup, "B");
}

TEST(AdmGetUserRights, OrsThePermissionsOfMatchingClasses) {
  Users u("d carl ops web1 A\nd carl ops * B\nd '*' '*' db* C\nd dora ops 10.0.0.1-20 D\n");
  Classes c(
      "class A permission 1 class B permission 2048 class C permission 4 class D permission -1");
  EXPECT_EQ(AdmGetUserRights(u.list, c.list, "carl", "ops", "web1", "1.2.3.4"), 2049);
  EXPECT_EQ(AdmGetUserRights(u.list, c.list, "carl", "ops", "web2", "1.2.3.4"), 2048);
  EXPECT_EQ(AdmGetUserRights(u.list, c.list, "carl", "ops", "db*", "1.2.3.4"), 2052);
  EXPECT_EQ(AdmGetUserRights(u.list, c.list, "dora", "ops", nullptr, "10.0.0.20"), -1);
  EXPECT_EQ(AdmGetUserRights(u.list, c.list, "dora", "ops", nullptr, "10.0.0.21"), 0);
}

TEST(AdmGetUserRights, ResolvesTheHostWhenNoAddressIsGiven) {
  // The sandbox maps vornhost to 127.0.1.1.
  Users u("d eve ops 127.0.1.* A\nd eve ops otherhost B\n");
  Classes c("class A permission 16 class B permission 32");
  // The name matches neither client, so the 16 comes from the second pass with the resolved
  // address.
  EXPECT_EQ(AdmGetUserRights(u.list, c.list, "eve", "ops", "vornhost", nullptr), 16);
  // With both given, the address matches class A and the name class B: 16 | 32 = 48.
  EXPECT_EQ(AdmGetUserRights(u.list, c.list, "eve", "ops", "otherhost", "127.0.1.1"), 48);
  // A given address rules out the lookup, so the address that vornhost maps to is not tried.
  EXPECT_EQ(AdmGetUserRights(u.list, c.list, "eve", "ops", "vornhost", "10.0.0.1"), 0);
}

TEST(AdmPlatformId, UnknownTextHasNoId) { EXPECT_EQ(AdmPlatformId("no such platform"), -1); }

}  // namespace
