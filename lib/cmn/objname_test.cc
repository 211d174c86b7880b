/*
 * Pins down the exact results of the session identifier, object name and record text functions,
 * mostly as tables of input and expected output. Limits are tested from both sides, with the last
 * value accepted and the first one refused. Helpers turn a NULL result into a comparable string
 * and supply the current date for user forms that carry none. Two tests write to the process-wide
 * GlobalOptions and CmnIdentity, which the functions under test read.
 */
#include "objname.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cmninit.h"
#include "globopt.h"

namespace {

// The same local-time conversion as in StrFromUserSessionId, so both agree on the day in whatever
// time zone the test runs.
std::string Today() {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  char buf[16];
  strftime(buf, sizeof buf, "%Y/%m/%d", &tm);
  return buf;
}

// A std::string must not be built from a null pointer; the marker lets refusals stand in the same
// table as results. The copy also outlives the next call that reuses the static buffer.
std::string OrNull(const char* s) { return s ? s : "(null)"; }

TEST(SessionId, FromUserForm) {
  struct Case {
    const char* user;
    // "(null)" where the text must be refused.
    std::string internal;
  };
  const std::vector<Case> cases = {
      {"6/6/13-42", "2006/06/13 0042"},
      {"99/1/2-1", "1999/01/02 0001"},
      {"2006/06/13-42", "2006/06/13 0042"},
      {"2006/12/31-12345", "2006/12/31 12345"},
      {"0/1/1-65535", "2000/01/01 65535"},
      // A number "%hu" would wrap or take with a sign is no session number.
      {"0/1/1-65536", "(null)"},
      {"2005/01/02-65539", "(null)"},
      {"2005/01/02-4294967299", "(null)"},
      {"2005/01/02--1", "(null)"},
      {"2005/01/02-+3", "(null)"},
      {"2005/01/02-x", "(null)"},
      {"65539", "(null)"},
      {"-3", "(null)"},
      {"6/6/13-42 more", "2006/06/13 0042"},
      {"69/1/1-1", "2069/01/01 0001"},
      {"-3/1/1-1", "1970/01/01 0001"},
      {"42", Today() + " 0042"},
      // Already internal: the leading number is a session number of today.
      {"2006/06/13 0042", Today() + " 2006"},
      {"today", "(null)"},
      {"", "(null)"},
      {nullptr, "(null)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OrNull(StrFromUserSessionId(c.user)), c.internal) << OrNull(c.user);
}

TEST(SessionId, LongestIdFitsTheCallersRoom) {
  // A well-formed id with the largest number has 10 + 1 + 5 = 16 characters.
  const char* id = StrFromUserSessionId("2006/12/31-65535");
  ASSERT_NE(id, nullptr);
  EXPECT_LT(strlen(id), SessionIdLen);
  // Unchecked month and day: the longest result takes the whole room.
  id = StrFromUserSessionId("2147483647/-2147483648/-2147483648-65535");
  ASSERT_NE(id, nullptr);
  // 34 characters of date, a blank, five digits and the NUL make 41. Equality shows that
  // SessionIdLen is neither too small nor larger than needed.
  EXPECT_EQ(strlen(id) + 1, SessionIdLen);
}

TEST(SessionId, UncheckedMonthAndDayStayInTheBuffer) {
  // Month and day are not range-checked: the widest numbers must fit.
  EXPECT_EQ(OrNull(StrFromUserSessionId("2147483647/-2147483648/-2147483648-7")),
            "2147483647/-2147483648/-2147483648 0007");
  // Month 13 and day 45 come back as they are and do not roll over into the next year.
  EXPECT_EQ(OrNull(StrFromUserSessionId("2006/13/45-1")), "2006/13/45 0001");
}

TEST(SessionId, ToUserForm) {
  EXPECT_EQ(OrNull(StrToUserSessionId("2006/06/13 0042")), "2006/06/13-42");
  // Zero is a valid number, and its padding shrinks to a single digit.
  EXPECT_EQ(OrNull(StrToUserSessionId("2006/06/13 0000")), "2006/06/13-0");
  // The date alone is refused, as no digits follow it.
  EXPECT_EQ(OrNull(StrToUserSessionId("2006/06/13")), "(null)");
  EXPECT_EQ(OrNull(StrToUserSessionId("2006/06/13 -001")), "(null)");
  // The number whole: a session of five digits is not cut to four.
  EXPECT_EQ(OrNull(StrToUserSessionId("2006/12/31 12345")), "2006/12/31-12345");
  EXPECT_EQ(OrNull(StrToUserSessionId("2006/12/31 65536")), "(null)");
  EXPECT_EQ(OrNull(StrToUserSessionId("")), "(null)");
  EXPECT_EQ(OrNull(StrToUserSessionId(nullptr)), "(null)");
  // Round trip.
  EXPECT_EQ(OrNull(StrToUserSessionId(StrFromUserSessionId("6/6/13-42"))), "2006/06/13-42");
}

TEST(SessionId, FixYear) {
  struct Case {
    int year;
    int fixed;
    int result;
  };
  // Covers both sides of the pivot (69 and 70) and of the first year left alone (99 and 100).
  for (const Case& c : std::vector<Case>{{69, 2069, 1},
                                         {70, 1970, 1},
                                         {0, 2000, 1},
                                         {99, 1999, 1},
                                         {100, 100, 0},
                                         {2006, 2006, 0},
                                         {-1, 1970, -1}}) {
    // StrFixYear changes its argument in place, so it gets a copy of the constant table entry.
    int y = c.year;
    EXPECT_EQ(StrFixYear(&y), c.result) << c.year;
    EXPECT_EQ(y, c.fixed) << c.year;
  }
}

TEST(ObjectName, WriteAndSplit) {
  char name[ObjNameLen + 1];
  // The mount point is normalised on writing: backslashes turn into slashes and the trailing one
  // goes.
  EXPECT_EQ(StrToObjectName(1, "h", "C:\\dir\\", "d", name, sizeof name), 0);
  EXPECT_STREQ(name, "01 h:C:/dir // d");
  // Doubled slashes collapse too.
  StrToObjectName(2, "alpha", "/data//x/", "weekly", name, sizeof name);
  EXPECT_STREQ(name, "02 alpha:/data/x // weekly");
  // "%02d" does not cut a three-digit type, and an empty description still leaves the whole
  // separator, with its closing blank.
  StrToObjectName(123, "h", "/", "", name, sizeof name);
  EXPECT_STREQ(name, "123 h:/ // ");

  int type = 0;
  char host[ObjNameHostLen + 1];
  char mpoint[ObjNameMpointLen + 1];
  char descr[ObjNameDescrLen + 1];
  // The colon after the drive letter belongs to the mount point, because only the first one ends
  // the host.
  ASSERT_EQ(StrFromObjectName(&type, host, mpoint, descr, "01 h:C:/dir // d"), 0);
  EXPECT_EQ(type, 1);
  EXPECT_STREQ(host, "h");
  EXPECT_STREQ(mpoint, "C:/dir");
  EXPECT_STREQ(descr, "d");
  // Every out may be NULL.
  EXPECT_EQ(StrFromObjectName(nullptr, nullptr, nullptr, nullptr, "01 h:/ // a // b"), 0);
  ASSERT_EQ(StrFromObjectName(nullptr, nullptr, nullptr, descr, "01 h:/ // a // b"), 0);
  EXPECT_STREQ(descr, "a // b");
}

TEST(ObjectName, DescriptionIsCutWhenWrittenAndRefusedWhenRead) {
  const std::string d81(81, 'd');
  char name[ObjNameLen + 1];
  StrToObjectName(1, "h", "/m", d81.c_str(), name, sizeof name);
  EXPECT_EQ(std::string(name), "01 h:/m // " + d81.substr(0, 80));
  // What the writer has cut reads back, since both sides use the limit of 80; the same name with
  // all 81 characters does not.
  EXPECT_EQ(StrFromObjectName(nullptr, nullptr, nullptr, nullptr, name), 0);
  EXPECT_EQ(StrFromObjectName(nullptr, nullptr, nullptr, nullptr, ("01 h:/m // " + d81).c_str()),
            -1);
}

TEST(ObjectName, WritingIsBoundedByTheBuffer) {
  char small[8];
  // Eight bytes hold seven characters and the NUL, so the text ends right before the ':'.
  StrToObjectName(1, "host", "/mount", "descr", small, sizeof small);
  EXPECT_STREQ(small, "01 host");
}

TEST(ObjectName, EachFaultIsRefused) {
  // The type and blank "1 " take two places, so 62 host characters put the ':' at offset 64, the
  // last one allowed.
  const std::string host62(62, 'h');
  const std::string host63(63, 'h');
  // The slash and 1022 letters reach the mount point limit of 1023; one table entry adds an "x" to
  // exceed it.
  const std::string mp1023 = "/" + std::string(1022, 'm');
  struct Case {
    std::string name;
    // Whether a type output is passed. The type field is converted only then, so "xx" fails with
    // it and passes without it.
    bool wantType;
    int result;
  };
  const std::vector<Case> cases = {
      {"01h:/m//d", false, -1},                // no blank
      {"01 h/m // d", false, -1},              // no ':'
      {"01 h:/m //d", false, -1},              // no " // "
      {"01:h /m // d", false, -1},             // ':' before the blank
      {"01 h // d:x", false, -1},              // " // " before the ':'
      {"1 " + host62 + ":/ // d", false, 0},   // ':' at 64
      {"1 " + host63 + ":/ // d", false, -1},  // ':' at 65
      {"01 h:" + mp1023 + " // d", false, 0},
      {"01 h:" + mp1023 + "x // d", false, -1},
      {"xx h:/m // d", true, -1},  // type not a number
      {"xx h:/m // d", false, 0},
      {"4294967297 h:/m // d", true, -1},  // type beyond an int: not cut
      {"01x h:/m // d", true, -1},         // type not whole
      {"-2147483648 h:/m // d", true, 0},
      {"", false, -1},
  };
  for (const Case& c : cases) {
    int type = 0;
    EXPECT_EQ(
        StrFromObjectName(c.wantType ? &type : nullptr, nullptr, nullptr, nullptr, c.name.c_str()),
        c.result)
        << c.name.substr(0, 40);
  }
}

TEST(ObjectName, Display) {
  char out[ObjNameLen + 1];
  EXPECT_EQ(StrObjectNameDisplay(out, "01 h:/home // Home dir"), 0);
  EXPECT_STREQ(out, "h:/home \"Home dir\"");
  // Has a blank but no ':', so the split fails and the error is passed on.
  EXPECT_EQ(StrObjectNameDisplay(out, "no name"), -1);
}

TEST(RecordTexts, KeyIdentifiers) {
  // Fields count from 1900 and from month 0, so 106 and 5 mean June 2006. Noon, with daylight
  // saving left to mktime, keeps the date well away from a day change.
  struct tm tm {};
  tm.tm_year = 106;
  tm.tm_mon = 5;
  tm.tm_mday = 13;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  // Read as local time, matching the localtime_r in StrToKID, so the expected date holds in any
  // time zone.
  const time_t t = mktime(&tm);
  char kid[64];
  EXPECT_EQ(StrToKID("abc", t, kid, sizeof kid), 0);
  EXPECT_STREQ(kid, "R-2006/06/13-abc");
  char text[64];
  EXPECT_EQ(StrFromKID(text, sizeof text, kid), 0);
  EXPECT_STREQ(text, "abc");
  // No second '-' here, so the reader falls back to its pattern without a date.
  EXPECT_EQ(StrFromKID(text, sizeof text, "R-plain"), 0);
  EXPECT_STREQ(text, "plain");
  EXPECT_EQ(StrFromKID(text, sizeof text, "K-x"), -1);
  // Room for two characters and the NUL: "long" is cut to "lo" and the call still succeeds.
  char small[3];
  EXPECT_EQ(StrFromKID(small, sizeof small, "R-d-long"), 0);
  EXPECT_STREQ(small, "lo");
}

TEST(RecordTexts, Slots) {
  char out[32];
  // "%6s" pads "12" with four blanks on the left.
  StrFromSlot(out, sizeof out, "12", 3);
  EXPECT_STREQ(out, "    12 3");
  long n = 0;
  // Leading blanks go, the blank inside "12 A" stays, and only the last word is taken as the
  // number.
  StrToSlot("   12 A 1", out, sizeof out, &n);
  EXPECT_STREQ(out, "12 A");
  EXPECT_EQ(n, 1);
  // With the leading blanks skipped, no blank is left to split at, so the whole text is the slot.
  StrToSlot("  7", out, sizeof out, &n);
  EXPECT_STREQ(out, "7");
  EXPECT_EQ(n, -1);
  // A number that does not read whole is none (-1), however long.
  for (const char* slot : {"12 1x", "12 -5", "12 18446744073709551617", "12 "}) {
    // Reset for each text, so the -1 must come from the call itself.
    n = 0;
    StrToSlot(slot, out, sizeof out, &n);
    EXPECT_STREQ(out, "12") << slot;
    EXPECT_EQ(n, -1) << slot;
  }
}

TEST(RecordTexts, UserIdentifiers) {
  char out[64];
  StrFromUserId(out, sizeof out, "joe", "staff", "h1", 0);
  EXPECT_STREQ(out, "joe.staff@h1");
  // The Windows form puts the domain first, though the arguments keep their order.
  StrFromUserId(out, sizeof out, "joe", "DOM", "h1", 1);
  EXPECT_STREQ(out, "DOM\\joe@h1");

  char user[16], group[16], host[UserIdHostLen + 1];
  EXPECT_EQ(StrToUserId("joe.staff@h1", user, group, sizeof user, host), 0);
  EXPECT_STREQ(user, "joe");
  EXPECT_STREQ(group, "staff");
  EXPECT_STREQ(host, "h1");
  // The backslash takes precedence, so the dot stays inside the user name.
  EXPECT_EQ(StrToUserId("DOM\\j.oe@h1", user, group, sizeof user, host), 0);
  EXPECT_STREQ(user, "j.oe");
  EXPECT_STREQ(group, "DOM");
  EXPECT_STREQ(host, "h1");
  // A missing '@' is no error; the host is just left empty.
  EXPECT_EQ(StrToUserId("joe.staff", user, group, sizeof user, host), 0);
  EXPECT_STREQ(host, "");
  // Neither separator is present: the call fails, yet user has been emptied and no longer holds
  // the earlier value.
  EXPECT_EQ(StrToUserId("joe@h1", user, group, sizeof user, host), -1);
  EXPECT_STREQ(user, "");
  // 100 host characters are cut to the 64 that the buffer holds.
  const std::string longHost = "a.b@" + std::string(100, 'h');
  EXPECT_EQ(StrToUserId(longHost.c_str(), user, group, sizeof user, host), 0);
  EXPECT_EQ(strlen(host), UserIdHostLen);
  // The user is cut to 15 characters, one less than the size passed in, without an error.
  EXPECT_EQ(StrToUserId("averyveryverylonguser.g", user, group, sizeof user, host), 0);
  EXPECT_STREQ(user, "averyveryverylo");
}

TEST(RecordTexts, BracketPrefixAndMediumLocation) {
  EXPECT_STREQ(StrBracketPrefix(StrBracketLabel, "L", "text"), "[L] text");
  EXPECT_STREQ(StrBracketPrefix(StrBracketLabel, "L", ""), "[L]");
  const std::string t90(90, 't');
  // Without the flag the label is ignored and the text is cut to 80 characters.
  EXPECT_EQ(std::string(StrBracketPrefix(0, "L", t90.c_str())), t90.substr(0, 80));

  // The slot is padded to five places, and side number 0 shows as "A".
  EXPECT_STREQ(StrMediumLocation("x", "12 0", "Lib"), "[Lib:    12 A] x");
  EXPECT_STREQ(StrMediumLocation("", "3 1", "Lib"), "[Lib:     3 B]");
  // A slot longer than the field is not cut, and without a side number no letter follows.
  EXPECT_STREQ(StrMediumLocation("x", "123456", "Lib"), "[Lib: 123456] x");
  EXPECT_EQ(std::string(StrMediumLocation(t90.c_str(), "1", nullptr)), t90.substr(0, 80));
  snprintf(GlobalOptions.NonResidentLocation, sizeof GlobalOptions.NonResidentLocation, "vault");
  // An empty library counts as none, so the configured location is used and the slot is left out.
  EXPECT_STREQ(StrMediumLocation("x", "1", ""), "[vault] x");
  // Global state: if it stayed set, later calls without a library would show "[vault]" as well.
  GlobalOptions.NonResidentLocation[0] = '\0';
}

TEST(RecordTexts, MediumIdentifier) {
  snprintf(CmnIdentity.localNodeName, sizeof CmnIdentity.localNodeName, "localhost");
  // Copied to a string at once, because the second call overwrites the static buffer.
  std::string first = StrGenerateMediumId();
  std::string second = StrGenerateMediumId();
  ASSERT_EQ(first.size(), 8u + 1 + 8 + 1 + 4 + 1 + 4);
  uint32_t addr = 0;
  // Gives network byte order, just as the lookup does, so the expected text is right on machines
  // of either byte order.
  inet_pton(AF_INET, "127.0.0.1", &addr);
  char head[16];
  snprintf(head, sizeof head, "%08x:", addr);
  EXPECT_EQ(first.substr(0, 9), head);
  char pid[8];
  snprintf(pid, sizeof pid, ":%04hx:", static_cast<unsigned short>(getpid()));
  // Offset 17 lies behind address, colon and time (8 + 1 + 8); the six characters are the process
  // id with the colons around it.
  EXPECT_EQ(first.substr(17, 6), pid);
  // The counter grows by one per call.
  EXPECT_EQ(std::stoul(second.substr(23), nullptr, 16),
            std::stoul(first.substr(23), nullptr, 16) + 1);

  // Names under ".invalid" are reserved and do not resolve, so the address stays zero and an
  // identifier still comes back.
  snprintf(CmnIdentity.localNodeName, sizeof CmnIdentity.localNodeName, "no-such-host.invalid");
  EXPECT_EQ(std::string(StrGenerateMediumId()).substr(0, 9), "00000000:");
}

TEST(RecordTexts, BaseNameCaseCompare) {
  EXPECT_EQ(StrBaseNameCaseCmp("/a/b/File.TXT", "file.txt"), 0);
  EXPECT_EQ(StrBaseNameCaseCmp("file.txt", "FILE.txt"), 0);
  // The trailing slash leaves an empty last component, which differs from the name.
  EXPECT_EQ(StrBaseNameCaseCmp("/a/file.txt/", "file.txt"), -1);
  // A directory further up the path does not count.
  EXPECT_EQ(StrBaseNameCaseCmp("/a/b", "a"), -1);
}

}  // namespace
