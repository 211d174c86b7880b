/*
 * Builds lists in memory, runs the writers over them and compares the text that comes out, either
 * whole or by fragment. Collect serves as the output: it appends each accepted text to the global
 * calls, and the global refuseAt makes it fail from a chosen call on. The fixture owns one list
 * and resets both globals before each of its tests; its Write clears calls, runs WlList and
 * returns the joined text. The keyword table passed in selects the DATALIST or BARLIST spelling,
 * so expected texts hold for one table only.
 */
#include "wllist.h"

#include <gtest/gtest.h>

#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "erh.h"
#include "safemem.h"
#include "str.h"
#include "wlstruct.h"
#include "wltokens.h"

static const char SrcId[] = "$Header: /src/lib/parse/wllist_test.cc /main/1 2026/12/12 vorn $";

namespace {

// What the writer handed out; refuses from call refuseAt on (-1: never).
std::vector<std::string> calls;
// Counts accepted texts from 0, so 0 refuses the very first one.
int refuseAt = -1;
int Collect(const char* text) {
  // A refused text is not stored, so the size stands still and later calls are refused as well
  // until a test clears calls or changes refuseAt.
  if (refuseAt >= 0 && static_cast<int>(calls.size()) >= refuseAt) return -1;
  // Has to store a copy: the writers pass pointers into temporary strings that are gone once the
  // call returns.
  calls.emplace_back(text);
  return 0;
}

// Appends to what the vector already holds.
void Strings(IVec* v, std::initializer_list<const char*> items) {
  for (const char* i : items) IVecAddStr(v, i);
}

std::string Joined() {
  std::string s;
  for (const std::string& c : calls) s += c;
  return s;
}

class WlListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    // Some tests end with a refusal still set, which would make the next one fail at its first
    // text.
    refuseAt = -1;
    WlInitList(&list_);
    list_.name = StrDup("x");
  }
  // WlListText is a global that outlives the test, so it is released and cleared here for the next
  // use of WlStrSink to start with no text.
  void TearDown() override {
    WlFreeList(&list_);
    if (WlListText != nullptr) SAFE_FREE(WlListText);
    WlListText = nullptr;
  }
  // Passes no owner arguments, so no OWNER line is expected. Clearing calls first lets one test
  // write several times; a failed EXPECT is recorded but the text is still returned.
  std::string Write(const PsToken* table = WlDatalistTable) {
    calls.clear();
    EXPECT_EQ(0, WlList(&list_, nullptr, nullptr, nullptr, Collect, table));
    return Joined();
  }
  // A new object of kind in the list; its index.
  WlObject& Add(int32_t kind, const char* name, const char* host, const char* path) {
    // The local object is not freed, because its texts now belong to the element in the list. The
    // returned reference is to that element, so what a test sets through it reaches the writer.
    WlObject obj;
    WlInitObject(kind, &obj);
    obj.name = StrDup(name);
    if (host != nullptr) obj.host = StrDup(host);
    if (path != nullptr) obj.path = StrDup(path);
    const int i = IVecAdd(&list_.objects, &obj, sizeof obj);
    return *static_cast<WlObject*>(IVecAt(&list_.objects, i));
  }

  WlDatalist list_{};
};

// Nothing but the name is set, so no empty block or option line may appear. The first word comes
// from the table.
TEST_F(WlListTest, NameOnlyIsTheHeaderLine) {
  EXPECT_EQ("DATALIST \"x\"\n", Write());
  EXPECT_EQ("BARLIST \"x\"\n", Write(WlBarlistTable));
}

// Options stand one tab deep and list items two. The blank after the closing brace is there even
// though no protection or log option follows it.
TEST_F(WlListTest, FilesystemObjectLayout) {
  IVecAddStr(&Add(WL_KIND_FILESYSTEM, "home", "h", "/home").body.fs.trees, "/home");
  EXPECT_EQ("DATALIST \"x\"\nFILESYSTEM \"home\" h:\"/home\"\n{\n\t-trees\n\t\t\"/home\"\n} \n\n",
            Write());
}

// Fixes the order of the header lines and the quoting: a description holding double quotes is put
// in single quotes, the number 12 stays bare and "10:00" is quoted.
TEST_F(WlListTest, HeaderLayout) {
  WlSetText(&list_.group, "g");
  WlSetText(&list_.description, "say \"hi\"");
  WlSetText(&list_.notification, "n");
  list_.reconnect = 2;
  list_.clusRestart = WL_CLUS_ALL;
  list_.abortOnId = {1, StrDup("12"), WL_OP_NOT_EQUAL};
  list_.abortTime = {1, StrDup("10:00"), WL_OP_LESS_EQUAL};
  WlSetText(&list_.dynamicMin, "1");
  WlSetText(&list_.dynamicMax, "3");
  list_.forceLocal = 1;
  WlSetText(&list_.preExec, "pre");
  WlSetText(&list_.preExecHost, "hp");
  WlSetText(&list_.backupCommand, "bc");
  WlSetText(&list_.postExec, "post");
  WlSetText(&list_.ownerUser, "old");  // only the arguments make an OWNER line
  EXPECT_EQ(
      "DATALIST \"x\"\nGROUP \"g\"\nDESCRIPTION 'say \"hi\"'\nNOTIFICATION \"n\"\nRECONNECT\n"
      "CLUS_RESTART ALL\nABORT_ON_ID != 12\nABORT_TIME <= \"10:00\"\nDYNAMIC 1 3\nFORCE_LOCAL\n"
      "PREEXEC \"pre\" -on_host hp\nBACKUP_COMMAND \"bc\"\nPOSTEXEC \"post\"\n",
      Write());
  // The owner arguments add a line right after the name and also replace the stored owner, so
  // ownerUser changes from "old" to "u".
  calls.clear();
  EXPECT_EQ(0, WlList(&list_, "u", "g", "h", Collect, WlDatalistTable));
  EXPECT_EQ(0, Joined().find("DATALIST \"x\"\nOWNER \"u\" \"g\" \"h\"\nGROUP"));
  EXPECT_STREQ("u", list_.ownerUser);
  EXPECT_STREQ("h", list_.ownerHost);
}

TEST_F(WlListTest, AbortOperatorOutOfRangeStops) {
  list_.abortTime = {1, StrDup("5"), WL_OP_EQUAL};  // "==" is no ABORT_TIME operator
  calls.clear();
  EXPECT_EQ(-1, WlList(&list_, nullptr, nullptr, nullptr, Collect, WlDatalistTable));
  // Makes the time operator valid again, so that the second failure can come only from operator 9
  // on abortOnId.
  list_.abortTime.op = WL_OP_GREATER_EQUAL;
  list_.abortOnId = {1, StrDup("5"), 9};
  EXPECT_EQ(-1, WlList(&list_, nullptr, nullptr, nullptr, Collect, WlDatalistTable));
}

// Covers nesting: defaults at depth 1 with options at depth 2, and a device inside the mirror it
// refers to. The empty DEVICE default still gets its braces.
TEST_F(WlListTest, DefaultsAndMirrorLayout) {
  WlObject def;
  WlInitObject(WL_KIND_FILESYSTEM, &def);
  def.body.fs.lock = 2;
  def.bsm.log = WL_LOG_ALL;
  IVecAdd(&list_.defaults, &def, sizeof def);
  // Reusing the variable is fine, as the list's first element has taken over the earlier contents.
  WlInitObject(WL_KIND_DEVICE, &def);
  IVecAdd(&list_.defaults, &def, sizeof def);
  WlMirror mirror;
  WlInitMirror(&mirror);
  mirror.number = 1;
  mirror.description = StrDup("m");
  mirror.dynamicMinText = StrDup("1");
  mirror.dynamicMaxText = StrDup("4");
  IVecAdd(&list_.mirrors, &mirror, sizeof mirror);
  WlObject& dev = Add(WL_KIND_DEVICE, "d", nullptr, nullptr);
  dev.body.device.pool = StrDup("p");
  // This reference to mirror 1 moves device "d" into the MIRROR block, and it is not repeated at
  // list level. The device "free" has no reference and is written on its own after the mirrors.
  WlDeviceRef ref{WL_REF_MIRROR, "", 1, 0};
  IVecAdd(&dev.deviceRefs, &ref, sizeof ref);
  Add(WL_KIND_DEVICE, "free", nullptr, nullptr).body.device.sync = 2;
  EXPECT_EQ(
      "DATALIST \"x\"\nDEFAULTS\n{\n\tFILESYSTEM\n\t{\n\t\t-lock\n\n\t}  -log\n"
      "\tDEVICE\n\t{\n\n\t} \n}\n\n"
      "MIRROR 1\n{\n\tDESCRIPTION \"m\"\n\tDYNAMIC 1 4\n\tDEVICE \"d\"\n\t{\n\t\t-pool \"p\"\n"
      "\t}\n\n}\n\n"
      "DEVICE \"free\" \n{\n\t-sync\n} \n\n",
      Write());
}

TEST_F(WlListTest, ObjectDetails) {
  WlObject& nw = Add(WL_KIND_NETWARE, "n", "h", "VOL:");
  nw.bsm.protKind = WL_PROT_DAYS;
  // Protection is held in seconds and written in its unit: 14 days of seconds come back as "days
  // 14", and two weeks as "weeks 2".
  nw.bsm.protValue = 14 * WlSecondsPerDay;
  nw.bsm.catKind = WL_PROT_WEEKS;
  nw.bsm.catValue = 2 * WlSecondsPerWeek;
  nw.bsm.fullAsRaw = 1;
  // Outside the known levels, to reach the fallback word "warning".
  nw.body.fs.report = 7;
  nw.body.fs.vss = WL_VSS_FALLBACK;
  nw.body.fs.enhIncr = 1;
  // Zero must still be written, as only a negative number means none.
  nw.body.fs.enhIncrNumber = 0;
  nw.body.fs.retry[0] = 3;
  // The middle number stays 0 and must appear, giving "3 0 1".
  nw.body.fs.retry[2] = 1;
  WlDeviceRef refs[] = {{WL_REF_MIRROR, "", 2, -1}, {WL_REF_DEVICE, "dev", -1, -1}};
  for (const WlDeviceRef& r : refs) IVecAdd(&nw.deviceRefs, &r, sizeof r);
  const std::string text = Write();
  EXPECT_NE(std::string::npos, text.find("NETWARE \"n\" h:\"/VOL\"\n")) << text;
  // The volume name is rewritten in the list itself, not just in the output.
  EXPECT_STREQ("/VOL", static_cast<WlObject*>(IVecAt(&list_.objects, 0))->path);
  EXPECT_NE(std::string::npos, text.find("\t-no_enh_incr 0\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\t-report warning\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\t-retry 3 0 1\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\t-vss\tfallback\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\t-mirrorno 2\n\t-mirrordev \"dev\"\n}")) << text;
  EXPECT_NE(std::string::npos,
            text.find("}  -no_full_as_raw -protect days 14 -keepcatalog weeks 2\n\n"))
      << text;
}

// The time is built with mktime and so depends on the local zone; the writer has to convert back
// with the same zone for the text to match anywhere.
TEST_F(WlListTest, ProtectionUntilIsLocalTime) {
  struct tm tm {};
  // Years count from 1900 and months from 0, so this is January 2027.
  tm.tm_year = 127;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 3;
  tm.tm_min = 4;
  tm.tm_sec = 5;
  // Lets mktime work out daylight saving; a fixed value could shift the hour in some zones.
  tm.tm_isdst = -1;
  WlBsmOpt opt{WL_LOG_FILE,       2, WL_PROT_UNTIL, static_cast<int32_t>(mktime(&tm)),
               WL_PROT_PERMANENT, 0};
  calls.clear();
  EXPECT_EQ(0, WlPutBsmOpt(&opt, Collect, WlDatalistTable));
  EXPECT_EQ(" -log_file -full_as_raw -protect until \"2027/01/02.03:04:05\" -keepcatalog permanent",
            Joined());
  // A catKind of 0 writes no "-keepcatalog" at all, whereas WL_PROT_NONE is spelled out as
  // "-protect none".
  opt = WlBsmOpt{WL_LOG_NONE, 0, WL_PROT_NONE, 0, 0, 0};
  calls.clear();
  EXPECT_EQ(0, WlPutBsmOpt(&opt, Collect, WlDatalistTable));
  EXPECT_EQ(" -no_log -protect none", Joined());
}

// A block whose options its type does not write (a mirror, a flag or a
// command with no backup type) holds no line: it is not written, since an
// empty block reads back as no block and the next write would differ.
TEST_F(WlListTest, BackupTypeBlockWithNothingToShowIsLeftOut) {
  list_.bto.mirrorType = WL_MIRROR_LOCAL;
  list_.bto.flags = WL_BT_SPLIT;
  WlSetText(&list_.bto.quiesceCommand, "q");
  EXPECT_EQ("DATALIST \"x\"\n", Write());
  // The same rule inside an object: its mirror type alone must not bring out a heading.
  WlObject& raw = Add(WL_KIND_RAWDISK, "r", "h", nullptr);
  raw.body.raw.bto.mirrorType = WL_MIRROR_LOCAL;
  EXPECT_EQ(std::string::npos, Write().find("BACKUP_TYPE"));
}

TEST_F(WlListTest, BackupTypeBlocks) {
  list_.bto.backupType = WL_TYPE_SPLITMIRROR;
  list_.bto.integration = WL_INTEG_SYMMETRIX;
  list_.bto.mirrorType = WL_MIRROR_LOCAL;
  // The flags come out in the writer's own order, "-establish" before "-split", whatever the order
  // here.
  list_.bto.flags = WL_BT_SPLIT | WL_BT_ESTABLISH | WL_BT_IR_ENABLED;  // not a SplitMirror flag
  WlSetText(&list_.bto.quiesceCommand, "q");
  WlSetText(&list_.bto.metaName, "not written at list level");
  // Variables are written two to a line. With three, "c" is left alone and the closing brace
  // follows it on the same line.
  for (const char* v : {"a", "b", "c"}) IVecAddStr(&list_.bto.variables, v);
  EXPECT_EQ(
      "DATALIST \"x\"\nVARIABLES\n{\n\t\"a\" \"b\"\n\t\"c\"}\n"
      "BACKUP_TYPE SplitMirror Symmetrix\n{\n\tMIRROR local\n\tQUIESCE_COMMAND \"q\"\n"
      "\t-establish\n\t-split\n}\n\n",
      Write());

  // In an object: no type names, the "-meta" line first; nothing for an
  // empty block.
  WlObject& raw = Add(WL_KIND_RAWDISK, "r", "h", nullptr);
  raw.body.raw.bto.backupType = WL_TYPE_SNAPSHOT;
  raw.body.raw.bto.flags = WL_BT_INSTANT_RECOVERY | WL_BT_FORCE_LOGSTATE_LOGGING;
  raw.body.raw.bto.instantRecovery = 3;
  // Zero is a value to write here, giving "-wait_clonecopy 0", not a sign of an unset option.
  raw.body.raw.bto.waitCloneCopy = 0;
  raw.body.raw.bto.rmxConf = 7;
  WlSetText(&raw.body.raw.bto.metaName, "m");
  Add(WL_KIND_HOST, "empty", "h", nullptr);
  const std::string text = Write();
  EXPECT_NE(std::string::npos,
            text.find("RAWDISK \"r\" h\n{\n\tBACKUP_TYPE\n\t{\n\t-meta \"m\" 0 0\n"
                      "\t\t-instant_recovery  3\n\t\t-wait_clonecopy 0\n\t\t-RMX_conf source\n"
                      "\t\t-force_when_logstate_logging\n\t}\n\n} \n\n"))
      << text;
  EXPECT_NE(std::string::npos, text.find("HOST \"empty\" h\n{\n} \n\n")) << text;

  // NDMP's USER and the BARLIST spellings.
  list_.bto.backupType = WL_TYPE_NDMP;
  // Clears what the SplitMirror part set, so that the expected block holds NDMP's line alone. The
  // variables are kept and show the BARLIST spelling.
  list_.bto.integration = 0;
  list_.bto.mirrorType = 0;
  list_.bto.flags = 0;
  WlSetText(&list_.bto.quiesceCommand, nullptr);
  WlSetText(&list_.bto.userName, "u");
  // Drops the objects and sets the vector up again for TearDown; the reference raw is dead from
  // here on.
  IVecFree(&list_.objects);
  IVecInit(&list_.objects, 1, 1, WlFreeObject);
  EXPECT_EQ(
      "BARLIST \"x\"\n-variable\n{\n\t\"a\" \"b\"\n\t\"c\"}\n"
      "BACKUP_TYPE NDMP\n{\n\t-user \"u\" \"\"\n}\n\n",
      Write(WlBarlistTable));
}

// The same list is written with both tables and then inline, since each shows options that another
// hides.
TEST_F(WlListTest, ClientAndDatabaseLayout) {
  WlObject& c = Add(WL_KIND_CLIENT, "c", "h", nullptr);
  WlClientBody& b = c.body.client;
  b.exec = StrDup("prog");
  IVecAddStr(&b.args, "a1");
  IVecAddStr(&b.args, "< list");  // one item of the token list: quoted, no include
  b.stdoutName = StrDup("o");
  // These three show that the number does not tell the wording: 1 gives "-qrcs" but "-no_wait",
  // and 2 gives "-no_mreq".
  b.qrcs = 1;
  b.wait = 1;
  b.mreq = 2;
  b.backupId = StrDup("id");
  b.metaName = StrDup("m");
  // The first number stays 0 and is written all the same, to keep this one in second place: "0
  // -4".
  b.metaNumber2 = -4;
  IVecAddStr(&b.trees, "/t");
  b.barOpt = StrDup("opt");
  WlObject& db = Add(WL_KIND_VORNDB, "db", "h", "/p");
  db.body.db.dbCheck = 1;
  // Must not show up in the block form below; the inline form at the end is where it is expected.
  IVecAddStr(&db.body.db.trees, "/more");
  EXPECT_EQ(
      "BARLIST \"x\"\nCLIENT \"c\" h\n{\n\t-exec prog\n\t-args {\n\t\t\"a1\"\n\t\t\"< list\"\n"
      "\t}\n\t-stdout \"o\"\n\t-qrcs\n\t-no_wait\n\t-no_mreq\n-backupId \"id\"\n"
      "\t-meta \"m\" 0 -4\n\t-trees\n\t\t\"/t\"\n\t-baropt \"opt\"\n} \n\n"
      "VORNDB \"db\" h:\"/p\"\n{\n} \n\n",  // BARLIST spells no "-dbcheck"
      Write(WlBarlistTable));
  const std::string text = Write();
  EXPECT_NE(std::string::npos, text.find("VORNDB \"db\" h:\"/p\"\n{\n\t-no_dbcheck\n} \n\n"));

  calls.clear();  // the inline form, which writes the database's trees
  EXPECT_EQ(0, WlPutObjOpts(&db, Collect, 0, WlDatalistTable));
  // Compares just the start, up to the end of the tree's path.
  EXPECT_EQ("-trees//more", Joined().substr(0, 12));
}

// Fills the list with at least one of each kind of block, so that a refusal can fall inside the
// header, variables, defaults, mirror, device and object parts.
TEST_F(WlListTest, EveryRefusalStopsTheWriting) {
  WlSetText(&list_.group, "g");
  list_.bto.backupType = WL_TYPE_SPLITMIRROR;
  list_.bto.flags = WL_BT_SPLIT;
  IVecAddStr(&list_.bto.variables, "v");
  WlObject def;
  WlInitObject(WL_KIND_RAWDISK, &def);
  IVecAdd(&list_.defaults, &def, sizeof def);
  WlMirror mirror;
  WlInitMirror(&mirror);
  mirror.number = 1;
  IVecAdd(&list_.mirrors, &mirror, sizeof mirror);
  WlObject& dev = Add(WL_KIND_DEVICE, "d", nullptr, nullptr);
  dev.body.device.crc = 2;
  WlDeviceRef ref{WL_REF_MIRROR, "", 1, 0};
  IVecAdd(&dev.deviceRefs, &ref, sizeof ref);
  WlObject& fs = Add(WL_KIND_FILESYSTEM, "f", "h", "/");
  IVecAddStr(&fs.body.fs.trees, "/");
  fs.bsm.log = WL_LOG_ALL;
  const std::string whole = Write();
  // The complete run gives the number of texts, so each n below total is a call that will be
  // reached.
  const int total = static_cast<int>(calls.size());
  for (int n = 0; n < total; ++n) {
    calls.clear();
    refuseAt = n;
    EXPECT_EQ(-1, WlList(&list_, nullptr, nullptr, nullptr, Collect, WlDatalistTable)) << n;
    // The texts accepted before the refusal must be the start of the complete output. For n of 0
    // nothing was accepted, and an empty text is found at 0.
    EXPECT_EQ(0, whole.find(Joined())) << n;
  }
}

TEST_F(WlListTest, MetaAndPairBlockTellWhetherTheyWrote) {
  calls.clear();
  EXPECT_EQ(0, WlPutMeta(nullptr, 0, 0, Collect, WlDatalistTable, 1));
  // A number alone is enough for a line, with the missing name written as an empty quoted text.
  EXPECT_EQ(1, WlPutMeta(nullptr, 0, 3, Collect, WlDatalistTable, 2));
  EXPECT_EQ("\t\t-meta \"\" 0 3\n", Joined());
  IVec pairs;
  IVecInit(&pairs, 0, 0, nullptr);
  calls.clear();
  // The empty vector must write no heading; calls is not cleared afterwards, so a stray text would
  // show in the comparison below.
  EXPECT_EQ(0, WlPutPairBlock(&pairs, Collect, WlDatalistTable, WL_TOK_VARIABLES, 0, 1));
  Strings(&pairs, {"k", "v"});
  EXPECT_EQ(1, WlPutPairBlock(&pairs, Collect, WlDatalistTable, WL_TOK_VARIABLES, 0, 1));
  EXPECT_EQ("\tVARIABLES\n\t{\n\t\t\"k\" \"v\"\n\t}\n", Joined());
  // With 0 every text is refused, even though calls still holds the earlier ones.
  refuseAt = 0;
  EXPECT_EQ(-1, WlPutPairBlock(&pairs, Collect, WlDatalistTable, WL_TOK_VARIABLES, 1, 1));
  EXPECT_EQ(-1, WlPutMeta("m", 0, 0, Collect, WlDatalistTable, 1));
  // The fixture frees only its own list, so this vector has to be released here.
  IVecFree(&pairs);
}

TEST_F(WlListTest, StrSinkCollectsTheText) {
  // A long text followed by a short one must be kept whole and joined in order.
  const std::string big(1500, 'b');
  EXPECT_EQ(0, WlStrSink(big.c_str()));
  EXPECT_EQ(0, WlStrSink("tail"));
  EXPECT_EQ(big + "tail", WlListText);
  EXPECT_EQ(0, WlList(&list_, nullptr, nullptr, nullptr, WlStrSink, WlDatalistTable));
  EXPECT_EQ(big + "tailDATALIST \"x\"\n", WlListText);  // never emptied by the writer
}

// Needs no list, hence no fixture. A name changes only when its one colon is at the end and it has
// no leading slash, and the result is as long as the input: "SYS:" becomes "/SYS".
TEST(WlNetwareMountPoint, OnlyVolumeNamesChange) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"SYS:", "/SYS"}, {"/SYS:", "/SYS:"}, {"", ""}, {"SYS:x", "SYS:x"}, {":", "/"}};
  for (const Case& c : cases) {
    // The function edits its argument in place, so it gets a writable copy instead of the literal.
    std::string path = c.in;
    EXPECT_STREQ(c.out, WlNetwareMountPoint(path.data())) << c.in;
  }
}

}  // namespace
