// SQL-integration group against the stand-in: opening, the removal of a
// session's files, and the entry points of the access layer around it.
#include "dbsql.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "irdbcmn.h"
#include "irdbtestutil.h"

namespace {

// Runs the SQL group's functions against scenario text and checks both the files left over and the
// requests sent. Open takes the items and faults of a scenario and brings the layer up through the
// fixture's OpenLayer. Request 211 lists the group and 216 removes an item, so counting them shows
// how far a call got.
constexpr char kGroup[] = "175";
constexpr char kSession[] = "2005/11/15 0001";

// An item of the group in a scenario.
std::string Item(const std::string& name) { return "item 175 \"" + name + "\" \"x\"\n"; }

class DbSql : public IrdbStoreTest {
 protected:
  // These two overrides make the shared fixture open and close the layer through the functions
  // under test.
  int OpenLayer() override { return dbSQL_init(0, 0); }
  int CloseLayer() override { return dbSQL_exit(); }
  // Compares with the "x" that Item stores as content.
  bool Kept(const std::string& name) { return Stored(kGroup, name) == "x"; }
};

TEST(DbSqlFileOfSession, IdThenNoDigit) {
  const struct {
    const char* name;
    const char* id;
    int want;
  } cases[] = {
      {"2005$11$15 0001.ctl", kSession, 1},
      {"2005$11$15 0001", kSession, 1},        // the id alone
      {"2005$11$15 0001_2.dat", kSession, 1},  //
      {"2005$11$15 00010.ctl", kSession, 0},   // another session's number goes on
      {"2005$11$15 0010.ctl", kSession, 0},
      {"2005/11/15 0001.ctl", kSession, 1},           // a '/' stays a '/'
      {"2005$11$15 000", kSession, 0},                // shorter than the id
      {"2005$11$15 0001.ctl", "2005$11$15 0001", 0},  // the id is not spelt with '$'
      {"x", "", 0},
      {"x", nullptr, 0},
      {nullptr, kSession, 0},
  };
  // A null pointer is printed as "(null)", because streaming a null char pointer is undefined.
  for (const auto& c : cases)
    EXPECT_EQ(dbSQL_FileOfSession(c.name, c.id), c.want)
        << (c.name ? c.name : "(null)") << " / " << (c.id ? c.id : "(null)");
}

TEST_F(DbSql, DeleteRemovesOnlyTheSessionsFiles) {
  Open(Item("2005$11$15 0001.ctl") + Item("2005$11$15 0001") + Item("2005$11$15 0010.ctl") +
       Item("2005$11$15 00010.ctl") + Item("other"));
  ASSERT_EQ(dbSQL_DeleteMetadata(kSession), 0) << ErhGetMsg();
  EXPECT_FALSE(Kept("2005$11$15 0001.ctl"));
  EXPECT_FALSE(Kept("2005$11$15 0001"));
  for (const char* kept : {"2005$11$15 0010.ctl", "2005$11$15 00010.ctl", "other"})
    EXPECT_TRUE(Kept(kept)) << kept;
  // The bare id is expected first although the scenario names it second.
  EXPECT_EQ(Matching(Requests(), "< 216 "),
            (Lines{"< 216 \"175\" \"2005$11$15 0001\"", "< 216 \"175\" \"2005$11$15 0001.ctl\""}));
}

TEST_F(DbSql, AnEmptyGroupOrNoMatchRemovesNothing) {
  Open("");
  EXPECT_EQ(dbSQL_DeleteMetadata(kSession), 0) << ErhGetMsg();
  // irdbRemIntegSessions is held to the same results as dbSQL_DeleteMetadata here and in the next
  // test.
  EXPECT_EQ(irdbRemIntegSessions("2006/01/01 0001"), 0) << ErhGetMsg();
  EXPECT_EQ(Matching(Requests(), "< 216 "), Lines{});
}

// As written the removal would take every file of the group.
TEST_F(DbSql, AnEmptySessionIdIsRefused) {
  Open(Item("2005$11$15 0001.ctl"));
  for (const char* id : {"", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(dbSQL_DeleteMetadata(id), -1);
    EXPECT_EQ(TakeError(), IRDB_EMISSING);
    EXPECT_EQ(irdbRemIntegSessions(id), -1);
    EXPECT_EQ(TakeError(), IRDB_EMISSING);
  }
  EXPECT_TRUE(Kept("2005$11$15 0001.ctl"));
  const Lines requests = Requests();
  // Opening the layer sends one listing itself, so a count of 1 proves that none of the four
  // refused calls reached the listing.
  EXPECT_EQ(Matching(requests, "< 211 ").size(), 1u);  // the opening's check only
  EXPECT_EQ(Matching(requests, "< 216 "), Lines{});
}

TEST_F(DbSql, AFailedRemovalEndsTheWalk) {
  // The fault hits the second removal: the file ending in .a goes, .b fails and .c is never asked
  // for, which gives two 216 requests.
  Open(Item("2005$11$15 0001.a") + Item("2005$11$15 0001.b") + Item("2005$11$15 0001.c") +
       "fault 216:2 error 1012 2 RemoveGroupItem \"[13] Permission denied\"\n");
  EXPECT_EQ(dbSQL_DeleteMetadata(kSession), -1);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
  EXPECT_FALSE(Kept("2005$11$15 0001.a"));
  EXPECT_TRUE(Kept("2005$11$15 0001.c"));
  EXPECT_EQ(Matching(Requests(), "< 216 ").size(), 2u);
}

TEST_F(DbSql, AFailedListingFails) {
  // The fault is set on the second 211, because the first belongs to the opening, which has to
  // succeed.
  Open("fault 211:2 error 1012 2 GetGroupList \"[2] No such file\"\n");
  EXPECT_EQ(irdbRemIntegSessions(kSession), -1);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
}

TEST_F(DbSql, OpeningBindsListsTheGroupAndClosingUnbinds) {
  // Start is used in place of Open, as the test makes the opening call itself.
  Start();
  ASSERT_EQ(irdbInit_Integrations(0, 0), 0) << ErhGetMsg();
  EXPECT_EQ(CsaInitialised, 1);
  EXPECT_EQ(irdbExit_Integrations(), 0);
  EXPECT_EQ(CsaInitialised, 0);
  EXPECT_EQ(Matching(Requests(), "< "), Lines{"< 211 \"175\""});
}

TEST_F(DbSql, OpeningWithoutACellManagerFails) {
  // Without this file the host name cannot be read, so both functions must fail before anything is
  // initialised.
  unlink(kCellServer);
  for (int (*init)(int, int) : {dbSQL_init, irdbInit_Integrations}) {
    EXPECT_EQ(init(0, 0), -1);
    EXPECT_EQ(TakeError(), ERH_NOCSHOST);
  }
  EXPECT_EQ(CsaInitialised, 0);
}

}  // namespace
