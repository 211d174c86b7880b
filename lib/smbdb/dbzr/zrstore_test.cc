// The ZR record layer against the stand-in cell manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "csa.h"
#include "csatestutil.h"
#include "dbzr/irdbzr.h"
#include "erh.h"
#include "irdbcmn.h"
#include "irdbtestutil.h"
#include "safemem.h"
#include "str.h"

// Runs the ZR record layer against a scripted cell: a test writes its scenario as text, opens the
// layer on it, calls the layer and checks the results, the stored files and the marked error. In
// the scenario, "item" lines put files into group 100 for LDEV records, 101 for the exclude file
// and 102 for devices, and "fault" lines make a numbered request fail. TakeError is called after a
// failure that is expected, so that its code is checked before the next step. The ZrReadFault
// tests repeat one scenario for each way in which a read can fail.
static const char SrcId[] =
    "$Header: /src/lib/smbdb/dbzr/zrstore_test.cc /main/1 2026/12/12 vorn $";

namespace {

// An LDEV file of the scenario: group 100, name, line.
std::string Ldev(const std::string& name, const std::string& session, int ir,
                 const std::string& systems = "app bkp") {
  // Ldev("1_1", "A", 0) gives the line "[A] 7 0 2 3 4 5 6 06/21/2006 12:26:28 app bkp". The tests
  // rely on these places: 7 is read as value1, the next number as ir, 4 as port and 5 as
  // mirrorType.
  return "item 100 " + name + " \"[" + session + "] 7 " + std::to_string(ir) +
         " 2 3 4 5 6 06/21/2006 12:26:28 " + systems + "\"\n";
}

// The lines are given with a backslash and an n between them, as the scenario needs them on one
// line; the stored text then shows real line breaks.
std::string Device(const std::string& name, const std::string& lines) {
  return "item 102 " + name + " \"" + lines + "\"\n";
}

class ZrStore : public IrdbStoreTest {
 protected:
  int OpenLayer() override { return dbZR_init(0, 0); }
  int CloseLayer() override { return dbZR_exit(); }
  // The stored text of a device file, or "(none)" when there is no such file.
  std::string Devices(const std::string& name) { return Stored("102", name); }
};

TEST_F(ZrStore, InitReadsTheCellServerOrJoinsABinding) {
  Open("");
  EXPECT_EQ(CsaInitialised, 1);
  EXPECT_EQ(dbZR_exit(), 0);
  // The layer was closed by hand just above, so the fixture's flag is brought into line.
  open = false;
  EXPECT_EQ(CsaInitialised, 0);

  std::filesystem::remove(kCellServer);
  EXPECT_EQ(dbZR_init(0, 0), -1);
  // The exit follows the failed init as well, and the cause is still marked after it.
  dbZR_exit();
  EXPECT_EQ(TakeError(), ERH_NOCSHOST);
  // A client that runs already is joined as "localhost".
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  EXPECT_EQ(dbZR_init(0, 0), 0) << ErhGetMsg();
  EXPECT_EQ(ErhErrno(), 0);
  dbZR_exit();
  // The exit leaves a binding that it only joined, whereas the one opened by the layer itself was
  // gone after its exit.
  EXPECT_EQ(CsaInitialised, 1);
}

// Each session once, at the place of its first record, with only the names
// and the session set.
TEST_F(ZrStore, InterleavedSessionsAreListedOnceAtTheirFirstRecord) {
  // No two neighbours share a session, so comparing a record only with the one before it would
  // list six entries instead of three.
  Open(Ldev("1_1", "A", 0) + Ldev("1_2", "B", 0) + Ldev("1_3", "A", 0) + Ldev("1_4", "C", 0) +
       Ldev("1_5", "B", 0) + Ldev("1_6", "C", 0));
  ZrLdevRecord* list = nullptr;
  int count = -1;
  ASSERT_EQ(dbZR_uniqueList(ZR_IR_ANY, &list, &count), 0) << ErhGetMsg();
  ASSERT_EQ(count, 3);
  const struct {
    const char* sessId;
    uint32_t ldev;
  } want[] = {{"A", 1}, {"B", 2}, {"C", 4}};
  for (int i = 0; i < count; ++i) {
    EXPECT_STREQ(list[i].sessId, want[i].sessId);
    EXPECT_EQ(list[i].serial, 1u);
    EXPECT_EQ(list[i].ldev, want[i].ldev);
    EXPECT_STREQ(list[i].dateTime, "");
    // The stored lines do carry 7, a date and systems; a session listing leaves them out.
    EXPECT_EQ(list[i].value1, 0u);
    EXPECT_STREQ(list[i].appSystem, "");
  }
  // The end record sits just behind the counted ones, at index 3 for a count of 3.
  EXPECT_EQ(list[3].ldev, 0xFFFFFFFFu);
  SAFE_FREE(list);
}

TEST_F(ZrStore, SessionAndLdevListings) {
  // The empty file 3_3 must neither be listed nor fail a scan: five devices are expected below,
  // not six.
  Open(Ldev("1_1", "A", 0) + Ldev("1_2", "A", 0) + Ldev("1_3", "A", 0) + Ldev("2_1", "B", 1) +
       Ldev("2_2", "B", 1) + "item 100 3_3 \"\"\n");
  ZrLdevRecord* list = nullptr;
  int count = -1;
  ASSERT_EQ(dbZR_uniqueList(ZR_IR_ANY, &list, &count), 0) << ErhGetMsg();
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(list[0].sessId, "A");
  EXPECT_EQ(list[0].ldev, 1u);
  EXPECT_STREQ(list[1].sessId, "B");
  EXPECT_EQ(list[2].ldev, 0xFFFFFFFFu);
  EXPECT_EQ(list[2].serial, 0xFFFFFFFFu);
  SAFE_FREE(list);
  // Both files of B have ir 1 and A has none, so the filter leaves B, named by its first file 2_1.
  ASSERT_EQ(dbZR_uniqueList(1, &list, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(list[0].sessId, "B");
  EXPECT_EQ(list[0].serial, 2u);
  SAFE_FREE(list);

  ASSERT_EQ(dbZR_ldevList(ZR_IR_ANY, &list, &count), 0) << ErhGetMsg();
  ASSERT_EQ(count, 5);
  EXPECT_EQ(list[4].serial, 2u);
  EXPECT_EQ(list[4].ldev, 2u);
  EXPECT_STREQ(list[4].dateTime, "06/21/2006 12:26:28");
  SAFE_FREE(list);

  ZrSessionInfo info{"A", ZR_IR_ANY, "", ""};
  ASSERT_EQ(dbZR_getDevs(&info, &list, &count), 0) << ErhGetMsg();
  ASSERT_EQ(count, 3);
  EXPECT_EQ(list[2].ldev, 3u);
  // Here the whole line is kept, port and systems included, unlike in the two listings before.
  EXPECT_EQ(list[2].port, 4);
  EXPECT_STREQ(list[2].bckpSystem, "bkp");
  SAFE_FREE(list);
  // A exists only with ir 0, so the session matches but the filter takes nothing: success with a
  // count of 0.
  info.ir = 1;
  ASSERT_EQ(dbZR_getDevs(&info, &list, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(dbZR_getDevs(nullptr, &list, &count), -1);
  EXPECT_EQ(TakeError(), IRDB_EMISSING);
}

// Bad files do not stop a scan: the others are listed, the result tells.
TEST_F(ZrStore, ScansGoOnOverBadFiles) {
  // The fault hits the second request 214, which is the read of 1_2 in the first scan; the later
  // scans can read that file.
  Open(Ldev("1_1", "A", 0) + Ldev("1_2", "A", 0) + "item 100 1_3 \"[A] 1 2\"\n" +
       Ldev("x_y", "C", 0) + "fault 214:2 error 1012 2 GetGroupItem \"[5] I/O error\"\n");
  ZrLdevRecord* list = nullptr;
  int count = -1;
  EXPECT_EQ(dbZR_ldevList(ZR_IR_ANY, &list, &count), -1);
  EXPECT_EQ(count, 1);  // 1_1; 1_2 unreadable, 1_3 short, x_y no LDEV name
  // Three files fail for three different reasons; the one met first, the read error, is the one
  // reported.
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
  SAFE_FREE(list);
  // With 1_2 readable again, 1_1 and 1_2 fold into the single session A, and the short line of 1_3
  // is the first error.
  EXPECT_EQ(dbZR_uniqueList(ZR_IR_ANY, &list, &count), -1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(TakeError(), CSA_EFORMAT);
  SAFE_FREE(list);
  ZrSessionInfo info{"A", ZR_IR_ANY, "", ""};
  // This call succeeds in spite of the short file and only leaves the code marked.
  EXPECT_EQ(dbZR_getDevs(&info, &list, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(TakeError(), CSA_EFORMAT);
  SAFE_FREE(list);
}

// A record that does not parse is passed over: the session's records after
// it are listed all the same.
TEST_F(ZrStore, SessionLdevsGoOnAfterAnUnparsableOne) {
  // The short line stands in the middle, so the second record listed must be 1_3, found after the
  // bad file was passed.
  Open(Ldev("1_1", "A", 0) + "item 100 1_2 \"[A] 1 2\"\n" + Ldev("1_3", "A", 0));
  ZrSessionInfo info{"A", ZR_IR_ANY, "", ""};
  ZrLdevRecord* list = nullptr;
  int count = -1;
  EXPECT_EQ(dbZR_getDevs(&info, &list, &count), 0) << ErhGetMsg();
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[1].ldev, 3u);
  EXPECT_EQ(TakeError(), CSA_EFORMAT);
  SAFE_FREE(list);
}

TEST_F(ZrStore, OneLdevInFull) {
  // Covers a full line, an empty file and a line cut short; 345_301, asked for last, has no file
  // at all. The session contains a blank, which the brackets keep together.
  Open(Ldev("345_298", "2006/06/21 0001", 1) + "item 100 345_299 \"\"\n" +
       "item 100 345_300 \"[S] 1\"\n");
  ZrLdevRecord* r = nullptr;
  ASSERT_EQ(dbZR_getLDEV_info(345, 298, &r), 0) << ErhGetMsg();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->serial, 345u);
  EXPECT_EQ(r->ldev, 298u);
  EXPECT_STREQ(r->sessId, "2006/06/21 0001");
  EXPECT_EQ(r->mirrorType, 5);
  SAFE_FREE(r);
  // Empty is not an error, but there is no record to return.
  EXPECT_EQ(dbZR_getLDEV_info(345, 299, &r), 0);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(dbZR_getLDEV_info(345, 300, &r), -1);
  EXPECT_EQ(TakeError(), CSA_EFORMAT);
  EXPECT_EQ(dbZR_getLDEV_info(345, 301, &r), -1);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(TakeError(), CSA_ENOTLISTED);
}

TEST_F(ZrStore, SessionsAreWrittenReadAndRemoved) {
  // A file of another session, which has to survive the removal further down.
  Open(Ldev("9_9", "OTHER", 0));
  ZrSessionInfo info{"S1", 1, "apphost", "bkphost"};
  ZrLdevRecord recs[2] = {};
  recs[0].serial = 345;
  recs[0].ldev = 298;
  recs[0].value1 = 7;
  recs[0].value3 = 2;
  recs[0].value4 = 3;
  recs[0].port = 4;
  recs[1].serial = 345;
  recs[1].ldev = 299;
  ASSERT_EQ(dbZR_updtSess(&info, recs, 2), 0) << ErhGetMsg();
  // The date is set when the file is written, so only its shape can be matched. The numbers are
  // value1 7, ir 1 from the session info, then 2, 3 and port 4 from the record; what the record
  // left unset is 0.
  EXPECT_TRUE(std::regex_match(Stored("100", "345_298"),
                               std::regex(R"(\[S1\] 7 1 2 3 4 0 0 \d\d/\d\d/\d{4} \d\d:\d\d:\d\d )"
                                          R"(apphost bkphost)")))
      << Stored("100", "345_298");

  char app[ZR_TEXT_LEN + 1], bkp[ZR_TEXT_LEN + 1];
  ASSERT_EQ(dbZR_sessInfo("S1", app, bkp), 0) << ErhGetMsg();
  EXPECT_STREQ(app, "apphost");
  EXPECT_STREQ(bkp, "bkphost");
  EXPECT_EQ(dbZR_sessInfo("NONE", app, bkp), -1);
  ZrSessionInfo* got = nullptr;
  // Only serial and ldev of the passed record matter here; its session is still empty.
  ASSERT_EQ(dbZR_getSess(&recs[1], &got), 0) << ErhGetMsg();
  EXPECT_STREQ(got->sessId, "S1");
  EXPECT_STREQ(got->appSystem, "apphost");
  SAFE_FREE(got);

  ZrLdevRecord a{}, b{};
  a.serial = 345, a.ldev = 298;
  b.serial = 1, b.ldev = 1;
  // The array ends with a null pointer. One device has a file and the other has none, which must
  // give "-1" as its session without failing the call.
  ZrLdevRecord* wanted[] = {&a, &b, nullptr};
  ASSERT_EQ(dbZR_getDev(wanted), 0) << ErhGetMsg();
  EXPECT_STREQ(a.sessId, "S1");
  EXPECT_EQ(a.port, 4);
  EXPECT_STREQ(b.sessId, "-1");

  // Removing 345_299 takes 345_298 along, because both belong to S1.
  ASSERT_EQ(dbZR_rmDev(&recs[1]), 0) << ErhGetMsg();
  EXPECT_EQ(Stored("100", "345_298"), "(none)");
  EXPECT_EQ(Stored("100", "345_299"), "(none)");
  EXPECT_NE(Stored("100", "9_9"), "(none)");
  EXPECT_EQ(dbZR_rmDev(&recs[1]), 0);  // no longer listed: nothing to do

  // Missing parts and forbidden characters get different codes. In the stored line a "]" closes
  // the session and a blank separates the systems, so neither may occur inside them.
  const struct {
    ZrSessionInfo info;
    int code;
  } refused[] = {{{"", 1, "a", "b"}, IRDB_EMISSING},
                 {{"S", 1, "", "b"}, IRDB_EMISSING},
                 {{"S", 1, "a", ""}, IRDB_EMISSING},
                 {{"S]", 1, "a", "b"}, ERH_BADPARAM},
                 {{"S", 1, "a b", "b"}, ERH_BADPARAM}};
  for (const auto& r : refused) {
    EXPECT_EQ(dbZR_updtSess(&r.info, recs, 1), -1);
    EXPECT_EQ(TakeError(), r.code) << r.info.sessId;
  }
  // A session without records is refused as missing input too.
  EXPECT_EQ(dbZR_updtSess(&info, recs, 0), -1);
  EXPECT_EQ(TakeError(), IRDB_EMISSING);
}

TEST_F(ZrStore, SessionSystemsMustAgree) {
  // Only the second system differs, which is enough to make the session inconsistent.
  Open(Ldev("1_1", "S", 0, "app bkp") + Ldev("1_2", "S", 0, "app other"));
  char app[ZR_TEXT_LEN + 1], bkp[ZR_TEXT_LEN + 1];
  EXPECT_EQ(dbZR_sessInfo("S", app, bkp), -1);
  EXPECT_EQ(TakeError(), IRDB_EINCONSISTENT);
}

TEST_F(ZrStore, ExcludeFileAndCheck) {
  Open("");
  char* text = nullptr;
  // No stored file means that nothing is excluded: success with a null text, and a check that
  // answers 0.
  ASSERT_EQ(dbZR_getExcl(&text), 0) << ErhGetMsg();  // none stored
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(dbZR_ldevCheck(345, 298), 0);
  ASSERT_EQ(dbZR_updtExcl("[345]\n298, 300-310\n"), 0) << ErhGetMsg();
  EXPECT_EQ(Stored("101", "ZRexclude"), "[345]\n298, 300-310\n");
  ASSERT_EQ(dbZR_getExcl(&text), 0);
  EXPECT_STREQ(text, "[345]\n298, 300-310\n");
  SAFE_FREE(text);
  const struct {
    int serial, ldev, excluded;
  } checks[] = {{345, 298, 1}, {345, 305, 1}, {345, 299, 0}, {346, 298, 0}};
  for (const auto& c : checks)
    EXPECT_EQ(dbZR_ldevCheck(c.serial, c.ldev), c.excluded) << c.serial << " " << c.ldev;
  // Without the comma the entry is not taken as two numbers, and 298 counts as not excluded.
  ASSERT_EQ(dbZR_updtExcl("[345]\n298 300\n"), 0);
  EXPECT_EQ(dbZR_ldevCheck(345, 298), 0);
  // Storing an empty text reads back like having no file, with no error left marked.
  ASSERT_EQ(dbZR_updtExcl(""), 0);
  ASSERT_EQ(dbZR_getExcl(&text), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(ErhErrno(), 0);
}

TEST_F(ZrStore, UnreadableExcludeFileFails) {
  // The fault names no occurrence, so it strikes the read of both calls below.
  Open(
      "item 101 ZRexclude \"[1]\\n1\\n\"\n"
      "fault 214 error 1012 2 GetGroupItem \"[5] I/O error\"\n");
  char* text = nullptr;
  EXPECT_EQ(dbZR_getExcl(&text), -1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
  // Unread is not absent: the check fails with the cause.
  EXPECT_EQ(dbZR_ldevCheck(1, 1), -1);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
}

TEST_F(ZrStore, DevicesAreAddedWithTheirInstances) {
  // 7_7 holds 1301 so that a search for 301 within the text would wrongly find it.
  Open(Device("345_298", "301 hostA#\\n302 hostB#\\n") + Device("7_7", "1301 hostX#\\n"));
  // No file exists for 345_512, so the first instance handed out is 301.
  ZrCmDevice d{345, 512, ZR_NOT_GIVEN, "hostA"};
  ASSERT_EQ(dbZR_addCmDevice(&d), 0) << ErhGetMsg();
  EXPECT_EQ(Devices("345_512"), "301 hostA#\n");

  // 301 and 302 are taken on this device, so the next free one is 303.
  d = {345, 298, ZR_NOT_GIVEN, "hostC"};
  ASSERT_EQ(dbZR_addCmDevice(&d), 0) << ErhGetMsg();
  EXPECT_EQ(Devices("345_298"), "301 hostA#\n302 hostB#\n303 hostC#\n");
  // Instance 302 belongs to hostB already, and a new host cannot take it over.
  d = {345, 298, 302, "hostD"};
  EXPECT_EQ(dbZR_addCmDevice(&d), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTLISTED);
  // The host is found before instance 310 is considered, and the result is a code of its own
  // rather than -1.
  d = {345, 298, 310, "hostB"};
  EXPECT_EQ(dbZR_addCmDevice(&d), ZR_HOST_EXISTS);
  d = {345, 298, 310, "stA"};  // not hostA
  EXPECT_EQ(dbZR_addCmDevice(&d), 0);
  d = {7, 7, ZR_NOT_GIVEN, "hostY"};  // 1301 is not 301
  EXPECT_EQ(dbZR_addCmDevice(&d), 0);
  EXPECT_EQ(Devices("7_7"), "1301 hostX#\n301 hostY#\n");

  // Instances 300 and 400 are both refused, while 301 to 303 and 310 were accepted above.
  for (int instance : {300, 400}) {
    d = {1, 1, instance, "h"};
    EXPECT_EQ(dbZR_addCmDevice(&d), -1);
    EXPECT_EQ(TakeError(), CSA_EREFUSED);
  }
  // An empty name, a blank, the "#" that ends a host in the stored line, and a name that is too
  // long.
  for (const char* host :
       {"", "a b", "a#", "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"}) {
    d = {1, 1, ZR_NOT_GIVEN, ""};
    StrCopyBuf(d.system, host);
    EXPECT_EQ(dbZR_addCmDevice(&d), -1) << host;
    EXPECT_EQ(TakeError(), ERH_BADPARAM);
  }
  // None of the refused calls may have created the file.
  EXPECT_EQ(Devices("1_1"), "(none)");
}

TEST_F(ZrStore, DevicesAreUpdated) {
  Open(Device("345_298", "301 hostA#\\n302 hostB#\\n"));
  // The host's old line goes and the new one is added at the end, so hostA moves behind hostB.
  ZrCmDevice d{345, 298, 305, "hostA"};
  ASSERT_EQ(dbZR_updtCmDevice(&d), 0) << ErhGetMsg();
  EXPECT_EQ(Devices("345_298"), "302 hostB#\n305 hostA#\n");
  // 301 became free when hostA moved to 305, so hostB gets it as the lowest free instance.
  d = {345, 298, ZR_NOT_GIVEN, "hostB"};
  ASSERT_EQ(dbZR_updtCmDevice(&d), 0) << ErhGetMsg();
  EXPECT_EQ(Devices("345_298"), "305 hostA#\n301 hostB#\n");
  d = {345, 298, 306, "hostC"};
  EXPECT_EQ(dbZR_updtCmDevice(&d), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTFOUND);
  // 305 is held by hostA now, which is refused with another code than the unknown host before.
  d = {345, 298, 305, "hostB"};
  EXPECT_EQ(dbZR_updtCmDevice(&d), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTLISTED);
  d = {345, 1, 305, "hostB"};
  EXPECT_EQ(dbZR_updtCmDevice(&d), -1);  // no such device file
  EXPECT_EQ(TakeError(), CSA_ENOTLISTED);
}

TEST_F(ZrStore, DevicesAreRemovedByWhatIsGiven) {
  // The devices overlap in serial, in LDEV and in host, so each call shows which of its arguments
  // selects. The name of x_y holds no numbers.
  const std::string cell = Device("345_298", "301 hostA#\\n302 hostB#\\n") +
                           Device("345_0", "302 hostB#\\n") + Device("346_298", "301 hostA#\\n") +
                           Device("346_1", "301 hostC#\\n") + Device("x_y", "301 hostA#\\n");
  Open(cell);
  ASSERT_EQ(dbZR_rmCmDevice(345, 0, "hostB"), 0) << ErhGetMsg();  // LDEV 0 is a device
  EXPECT_EQ(Devices("345_0"), "(none)");                          // its last line went
  EXPECT_EQ(Devices("345_298"), "301 hostA#\n302 hostB#\n");
  EXPECT_EQ(dbZR_rmCmDevice(345, 298, "hostC"), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTFOUND);
  // Without a serial both devices numbered 298 are searched. 345_298 keeps hostB, while 346_298
  // loses its only line and with it the file.
  ASSERT_EQ(dbZR_rmCmDevice(ZR_NOT_GIVEN, 298, "hostA"), 0) << ErhGetMsg();
  EXPECT_EQ(Devices("345_298"), "302 hostB#\n");
  EXPECT_EQ(Devices("346_298"), "(none)");
  // A walk leaves the devices without the system alone.
  ASSERT_EQ(dbZR_rmCmDevice(ZR_NOT_GIVEN, ZR_NOT_GIVEN, "hostC"), 0) << ErhGetMsg();
  EXPECT_EQ(Devices("346_1"), "(none)");
  // A walk that finds the host nowhere does fail, although single devices without it do not
  // matter.
  EXPECT_EQ(dbZR_rmCmDevice(ZR_NOT_GIVEN, ZR_NOT_GIVEN, "hostZ"), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTFOUND);
  // Without a host the whole file goes, here for every device of serial 345; x_y matches no serial
  // and stays.
  ASSERT_EQ(dbZR_rmCmDevice(345, ZR_NOT_GIVEN, nullptr), 0) << ErhGetMsg();
  EXPECT_EQ(Devices("345_298"), "(none)");
  EXPECT_EQ(Devices("x_y"), "301 hostA#\n");
  // With nothing given everything is removed, files with odd names included.
  ASSERT_EQ(dbZR_rmCmDevice(ZR_NOT_GIVEN, ZR_NOT_GIVEN, nullptr), 0) << ErhGetMsg();
  EXPECT_EQ(Devices("x_y"), "(none)");
  EXPECT_EQ(dbZR_rmCmDevice(1, 2, nullptr), -1);  // no such file
  EXPECT_EQ(TakeError(), CSA_ENOTLISTED);
}

TEST_F(ZrStore, DevicesAreListedAndQueried) {
  // The last line of 345_512 has no line break at its end and must still be read. Three files hold
  // four entries.
  Open(Device("345_298", "301 hostA#\\n") + Device("345_512", "301 hostB#\\n302 other#") +
       Device("9_1", "303 hostC#\\n"));
  ZrCmDevice* list = nullptr;
  int count = -1;
  ASSERT_EQ(dbZR_listCmDevice(&list, &count), 0) << ErhGetMsg();
  ASSERT_EQ(count, 4);
  EXPECT_EQ(list[0].serial, 345);
  EXPECT_EQ(list[0].ldev, 298);
  EXPECT_EQ(list[0].instance, 301);
  EXPECT_STREQ(list[0].system, "hostA");
  EXPECT_STREQ(list[2].system, "other");
  EXPECT_EQ(list[3].serial, 9);
  SAFE_FREE(list);
  // Serial and host both narrow the query; hostC on serial 9 stays out.
  ASSERT_EQ(dbZR_qryCmDevice(345, "hostB", &list, &count), 0) << ErhGetMsg();
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list[0].ldev, 512);
  EXPECT_EQ(list[0].instance, 301);
  SAFE_FREE(list);
  // Part of a host name is enough: "host" finds hostA and hostB on serial 345 but not "other".
  ASSERT_EQ(dbZR_qryCmDevice(345, "host", &list, &count), 0);
  EXPECT_EQ(count, 2);
  SAFE_FREE(list);
}

// A read that fails, by the cell manager's error answer or with the
// connection, and the code it leaves marked.
struct ReadFault {
  // The text that follows the request in the scenario's fault line.
  const char* fault;
  int code;
};
// An error answer and an answer with a wrong code leave the connection usable; closing it or
// cutting the answer short counts as a lost connection, hence CSA_ECOMM for both.
constexpr ReadFault kReadFaults[] = {
    {"error 1012 2 GetGroupItem \"[16] Device or resource busy\"", ERH_FILEACCESS},
    {"wrongcode 25", ERH_INTERNAL},
    {"close", CSA_ECOMM},
    {"truncate", CSA_ECOMM},
};

// Runs every test of the class once for each entry of kReadFaults.
class ZrReadFault : public ZrStore, public testing::WithParamInterface<ReadFault> {
 protected:
  // The scenario with the fault on the request's occurrence.
  void OpenWithFault(const std::string& scenario, const std::string& request) {
    // Request "214:2" with the fault "close" adds the line "fault 214:2 close", which strikes the
    // second such request only.
    Open(scenario + "fault " + request + " " + GetParam().fault + "\n");
  }
};

// Only the cell manager's answer that there is none means no exclude file.
TEST_P(ZrReadFault, ExcludeCheckFailsWithTheCause) {
  // 299 is not on the list, so a readable file would give 0; the -1 shows that a failed read is
  // not mistaken for that.
  OpenWithFault("item 101 ZRexclude \"[345]\\n298\\n\"\n", "214");
  EXPECT_EQ(dbZR_ldevCheck(345, 299), -1);
  EXPECT_EQ(TakeError(), GetParam().code);
}

// Only the cell manager's answer that there is none makes a new device file.
TEST_P(ZrReadFault, DeviceAdditionStoresNothing) {
  // If the failed read counted as no file, the two stored lines would be replaced by a single one
  // for hostB.
  OpenWithFault(Device("345_298", "301 hostA#\\n302 hostB#\\n"), "214");
  ZrCmDevice d{345, 298, 310, "hostB"};
  EXPECT_EQ(dbZR_addCmDevice(&d), -1);
  EXPECT_EQ(TakeError(), GetParam().code);
  EXPECT_EQ(Devices("345_298"), "301 hostA#\n302 hostB#\n");
}

TEST_P(ZrReadFault, SessionLdevsFailOnAnUnreadableOne) {
  // The first file is read well and the second fails, so the null list and the count of 0 show
  // that the record already collected is dropped.
  OpenWithFault(Ldev("1_1", "A", 0) + Ldev("1_2", "A", 0), "214:2");
  ZrSessionInfo info{"A", ZR_IR_ANY, "", ""};
  ZrLdevRecord* list = nullptr;
  int count = -1;
  EXPECT_EQ(dbZR_getDevs(&info, &list, &count), -1);
  EXPECT_EQ(TakeError(), GetParam().code);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0);
}

// A scan goes on over a file the cell manager could not give, but not over
// a lost connection: the cause stays marked.
TEST_P(ZrReadFault, ScansFailWithTheCause) {
  // The first read fails. After an error answer the scan still lists the others, after a lost
  // connection it hands out nothing, so the count is not checked here.
  OpenWithFault(Ldev("1_1", "A", 0) + Ldev("1_2", "B", 0) + Ldev("1_3", "C", 0), "214:1");
  ZrLdevRecord* list = nullptr;
  int count = -1;
  EXPECT_EQ(dbZR_uniqueList(ZR_IR_ANY, &list, &count), -1);
  EXPECT_EQ(TakeError(), GetParam().code);
  SAFE_FREE(list);
}

// Without the listing no record is known to have no file.
TEST_P(ZrReadFault, RecordsAreNotFilledWithoutTheListing) {
  // The fault hits the listing that dbZR_getDev requests. The session must stay empty, since "-1"
  // would claim that the device has no file.
  OpenWithFault(Ldev("345_298", "S", 0), "211:2");  // 211:1 opened the layer
  ZrLdevRecord a{};
  a.serial = 345, a.ldev = 298;
  ZrLdevRecord* wanted[] = {&a, nullptr};
  EXPECT_EQ(dbZR_getDev(wanted), -1);
  EXPECT_EQ(TakeError(), GetParam().code);
  EXPECT_STREQ(a.sessId, "");
}

// Five tests with four faults each make twenty runs.
INSTANTIATE_TEST_SUITE_P(Faults, ZrReadFault, testing::ValuesIn(kReadFaults));

// No devices is a success: the count goes from -1 to 0 and the list stays null.
TEST_F(ZrStore, EmptyDeviceGroupListsNothing) {
  Open("");
  ZrCmDevice* list = nullptr;
  int count = -1;
  ASSERT_EQ(dbZR_listCmDevice(&list, &count), 0) << ErhGetMsg();
  EXPECT_EQ(count, 0);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
