/*
 * Checks the text writers by comparing their whole output with literal blocks, and checks the
 * fixed-size buffer that can collect this text. The fixture owns one specification; its Add
 * helpers append entries and filters to it, and List runs a writer with Collect as the callback
 * and joins what was accepted. Collect can also be told to refuse from a given call on, which
 * drives the failure tests. The list of calls, the refusal point and the error state are globals,
 * so SetUp resets them before a test uses them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "erh.h"
#include "objectcopy.h"
#include "str.h"
#include "tracetest.h"

namespace {

// Texts handed out; refuses from call `refuseAt` on (-1: never).
std::vector<std::string> calls;
// A count of calls, not of characters: with 2, the first two texts are kept and the third and
// later ones are refused.
int refuseAt = -1;
int Collect(const char* text) {
  const bool refuse = refuseAt >= 0 && static_cast<int>(calls.size()) >= refuseAt;
  // A refused text is stored as an empty string, so the count keeps growing and the refusal lasts,
  // while Joined still returns just the accepted texts.
  calls.emplace_back(refuse ? "" : text);
  return refuse ? -1 : 0;
}
std::string Joined() {
  std::string s;
  for (const std::string& c : calls) s += c;
  return s;
}

constexpr char kSession[] = "2026/12/12 0042";  // user form 2026/12/12-42
// 2026/05/01 23:59:59 UTC
constexpr int64_t kUntil = 1777679999;

class CopyListTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    // Protection dates are written in local time, so the zone is fixed to keep the expected text
    // the same on any machine. tzset makes the change take effect, as localtime_r need not read TZ
    // itself.
    setenv("TZ", "UTC", 1);
    tzset();
    ErhState = ErhStateRec{};
    calls.clear();
    refuseAt = -1;
    ObjectCopyInit(&spec_);
  }
  void TearDown() override {
    ObjectCopyFree(&spec_);
    unsetenv("TZ");
    tzset();
    TraceTest::TearDown();
  }

  // The text of the whole specification; expects `rc`.
  std::string List(int rc = 0, int (*list)(const CopySpec*, WlOutputFn) = ObjectCopyList) {
    // Cleared here, so that a test may list several times and calls.size() afterwards counts the
    // last run alone.
    calls.clear();
    EXPECT_EQ(rc, list(&spec_, Collect));
    return Joined();
  }
  // The strings are duplicated because the entry owns them once it is in the list; ObjectCopyFree
  // releases them in TearDown. The result refers to the element inside the vector, so the tests
  // finish with it before they add another one.
  CopyEntry& AddObject(const char* name, const char* session = kSession) {
    CopyEntry e;
    OCC_initEntry(&e, OC_ENTRY_OBJECT);
    e.object.name = name != nullptr ? StrDup(name) : nullptr;
    e.object.session = session != nullptr ? StrDup(session) : nullptr;
    IVecAdd(&spec_.entries, &e, sizeof e);
    return *static_cast<CopyEntry*>(IVecAt(&spec_.entries, spec_.entries.count - 1));
  }
  CopyEntry& AddDevice(const char* name) {
    CopyEntry e;
    OCC_initEntry(&e, OC_ENTRY_DEVICE);
    e.device.name = name != nullptr ? StrDup(name) : nullptr;
    IVecAdd(&spec_.entries, &e, sizeof e);
    return *static_cast<CopyEntry*>(IVecAt(&spec_.entries, spec_.entries.count - 1));
  }
  // Also returns a reference into the vector, to be used before the next filter is added.
  CopyFilter& AddFilter(int32_t kind) {
    CopyFilter f;
    OCC_initFilter(&f, kind);
    IVecAdd(&spec_.filters, &f, sizeof f);
    return *static_cast<CopyFilter*>(IVecAt(&spec_.filters, spec_.filters.count - 1));
  }
  void ExpectInvalid(int (*list)(const CopySpec*, WlOutputFn) = ObjectCopyList) {
    // Wiped first, so that a mark left by an earlier check in the same test cannot satisfy this
    // one.
    ErhState = ErhStateRec{};
    List(-1, list);
    EXPECT_EQ(OC_ERR_SPEC, ErhErrno());
  }

  CopySpec spec_;
};

TEST_F(CopyListTest, EmptySpecificationWritesNothing) {
  EXPECT_EQ("", List());
  // Stricter than the empty text above: the callback must not have been called even with an empty
  // string.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ("", List(0, ObjectConsolidationList));
}

// The example: whole-run protection and logging, one object.
TEST_F(CopyListTest, ExampleOfTwelveLines) {
  spec_.options.protKind = OC_PROT_DAYS;
  spec_.options.protValue = 7;
  spec_.options.log = OC_LOG_ALL;
  CopyObject& o = AddObject("N").object;
  o.copyId = 1;
  o.sourceDevice = StrDup("D");
  EXPECT_EQ(
      "OPTIONS\n"
      "{\n"
      "\t-protect days 7\n"
      "\t-log\n"
      "}\n"
      "\n"
      "OBJECT \"N\" \"2026/12/12-42\"\n"
      "{\n"
      "\t-copyid 1\n"
      "\t-sourcedevice \"D\"\n"
      "}\n"
      "\n",
      List());
}

TEST_F(CopyListTest, OptionsBlockInOrder) {
  CopyOptions& o = spec_.options;
  o.protKind = OC_PROT_UNTIL;
  o.protValue = kUntil;
  o.catKind = OC_PROT_WEEKS;
  o.catValue = 2;
  o.log = OC_LOG_FILES;
  o.recycle = 1;
  o.ejectLocation = StrDup("shelf 2");
  IVecAddStr(&o.locationPriority, "lib1");
  IVecAddStr(&o.locationPriority, "lib2");
  o.dynamicMin = 1;
  o.dynamicMax = 5;
  EXPECT_EQ(
      "OPTIONS\n{\n"
      "\t-protect until \"2026/05/01.23:59:59\"\n"
      "\t-keepcatalog weeks 2\n"
      "\t-log_file\n"
      "\t-recycle\n"
      "\t-eject_location \"shelf 2\"\n"
      "\t-locationpriority \"lib1\"\n"
      "\t-locationpriority \"lib2\"\n"
      "\t-dynamic 1 5\n"
      "}\n\n",
      List());
}

// What alone makes an OPTIONS block, and what it holds then.
TEST_F(CopyListTest, OptionsBlockWrittenWhen) {
  // Lambdas without captures convert to plain function pointers, so each row can carry its own
  // setter.
  struct Case {
    void (*set)(CopyOptions&);
    const char* text;
  };
  const Case cases[] = {
      {[](CopyOptions& o) { o.recycle = 0; }, "OPTIONS\n{\n}\n\n"},
      {[](CopyOptions& o) { o.recycle = 1; }, "OPTIONS\n{\n\t-recycle\n}\n\n"},
      {[](CopyOptions& o) { o.dynamicMin = 3; }, ""},
      {[](CopyOptions& o) { o.dynamicMax = 3; }, ""},
      {[](CopyOptions& o) { o.dynamicMin = o.dynamicMax = 0; },
       "OPTIONS\n{\n\t-dynamic 0 0\n}\n\n"},
      {[](CopyOptions& o) { o.log = OC_LOG_NONE; }, "OPTIONS\n{\n\t-no_log\n}\n\n"},
      {[](CopyOptions& o) { o.log = OC_LOG_DIRS; }, "OPTIONS\n{\n\t-log_dirs\n}\n\n"},
      {[](CopyOptions& o) { o.catKind = OC_PROT_PERMANENT; },
       "OPTIONS\n{\n\t-keepcatalog permanent\n}\n\n"},
  };
  for (const Case& c : cases) {
    // Back to the initial options for each row, so that the one setting under test is the sole
    // reason for a block.
    OCC_freeOptions(&spec_.options);
    OCC_initOptions(&spec_.options);
    c.set(spec_.options);
    EXPECT_EQ(c.text, List()) << c.text;
  }
}

TEST_F(CopyListTest, ProtectionKindTexts) {
  struct Case {
    int32_t kind;
    int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {OC_PROT_NONE, 0, "none"},           {OC_PROT_UNTIL, kUntil, "until \"2026/05/01.23:59:59\""},
      {OC_PROT_DAYS, 14, "days 14"},       {OC_PROT_WEEKS, 3, "weeks 3"},
      {OC_PROT_PERMANENT, 0, "permanent"}, {OC_PROT_SOURCE, 0, "source"},
  };
  for (const Case& c : cases) {
    // Both options share one routine in the writer, so one pass checks the kind after either
    // keyword.
    spec_.options.protKind = spec_.options.catKind = c.kind;
    spec_.options.protValue = spec_.options.catValue = c.value;
    EXPECT_EQ(
        std::string("OPTIONS\n{\n\t-protect ") + c.text + "\n\t-keepcatalog " + c.text + "\n}\n\n",
        List())
        << c.kind;
  }
}

TEST_F(CopyListTest, UnknownCodesAreInvalid) {
  spec_.options.protKind = 7;
  ExpectInvalid();
  // A negative kind in OPTIONS is an error too, unlike in an OBJECT block, where it is left out.
  spec_.options.protKind = -1;
  ExpectInvalid();
  // Each wrong value is replaced before the next is tried; otherwise the earlier one would stop
  // the writer first.
  spec_.options.protKind = 0;
  spec_.options.catKind = 9;
  ExpectInvalid(ObjectConsolidationList);
  spec_.options.catKind = 0;
  spec_.options.log = 5;
  ExpectInvalid();
  spec_.options.log = 0;

  AddFilter(2);
  ExpectInvalid();
  // Filters are written before entries, so a bad one left here would hide the check of the entry
  // kind below.
  IVecRemove(&spec_.filters, 0);
  AddFilter(7);
  ExpectInvalid();
  IVecRemove(&spec_.filters, 0);

  CopyEntry& e = AddDevice("D");
  e.kind = 5;
  ExpectInvalid();
  e.kind = OC_ENTRY_DEVICE;  // so that the entry is released
}

TEST_F(CopyListTest, ReadDeviceMapping) {
  CopyMapping m;
  OCC_initDeviceMapping(&m);
  strcpy(m.source, "DLT1");
  strcpy(m.replacement, "DLT9");
  IVecAdd(&spec_.mappings, &m, sizeof m);
  // The same variable is filled again after the add; the expected text shows that the first
  // element keeps its own characters.
  strcpy(m.source, "a b");
  strcpy(m.replacement, "c");
  IVecAdd(&spec_.mappings, &m, sizeof m);
  EXPECT_EQ("READ_DEVICE_MAPPING\n{\n\t\"DLT1\" \"DLT9\"\n\t\"a b\" \"c\"\n}\n\n", List());
}

TEST_F(CopyListTest, FilterBlocks) {
  CopyFilter& d = AddFilter(OC_FILTER_DATALIST);
  IVecAddStr(&d.datalists, "weekly");
  IVecAddStr(&d.datalists, "daily");
  AddFilter(OC_FILTER_PROTECTED_ONLY);
  AddFilter(OC_FILTER_NUMBER_OF_COPIES).copies = 2;
  CopyFilter& rel = AddFilter(OC_FILTER_TIMEFRAME);
  rel.firstTime = 24;
  // A relative time of 0 is written like any other number, as "-reltime 24 0".
  rel.relativeTime = 0;
  CopyFilter& abs = AddFilter(OC_FILTER_TIMEFRAME);
  abs.firstTime = 1000;
  // Set to show that it is ignored: once absoluteTime is not negative, the line holds 1000 and
  // 5000000000, a value beyond 32 bits.
  abs.relativeTime = 7;
  abs.absoluteTime = 5000000000;
  IVecAddStr(&AddFilter(OC_FILTER_LIBRARIES).libraries, "lib");
  IVecAddStr(&AddFilter(OC_FILTER_OBJECTS).objects, "02 a:/ // x");
  // A filter without names still gets its body line, a tab and a newline.
  AddFilter(OC_FILTER_OBJECTS);
  EXPECT_EQ(
      "FILTER datalist\n{\n\t\"weekly\" \"daily\" \n}\n\n"
      "FILTER protected_only\n{\n}\n\n"
      "FILTER number_of_copies\n{\n\t2\n}\n\n"
      "FILTER timeframe\n{\n\t-reltime 24 0\n}\n\n"
      "FILTER timeframe\n{\n\t-abstime 1000 5000000000\n}\n\n"
      "FILTER libraries\n{\n\t\"lib\" \n}\n\n"
      "FILTER objects\n{\n\t\"02 a:/ // x\" \n}\n\n"
      "FILTER objects\n{\n\t\n}\n\n",
      List());
}

TEST_F(CopyListTest, ObjectBlockInOrder) {
  CopyObject& o = AddObject("02 alpha:/data // say \"hi\"").object;
  // The lowest number that is written, which pins the boundary of the test for a negative copy
  // number.
  o.copyId = 0;
  o.fixedCopy = 1;
  o.protKind = OC_PROT_SOURCE;
  o.catKind = OC_PROT_NONE;
  o.log = OC_LOG_NONE;
  o.recycle = 0;
  o.sourceDevice = StrDup("DLT1");
  o.consolidationDevice = StrDup("CONS");
  // The map is written as it stands, negative numbers included, and its line is the one without a
  // tab.
  for (int32_t n : {4, -1, 12}) IVecAdd(&o.fixedCopyMap, &n, sizeof n);
  EXPECT_EQ(
      "OBJECT \"02 alpha:/data // say \"hi\"\" \"2026/12/12-42\"\n{\n"
      "\t-copyid 0\n"
      "\t-fixedcopy\n"
      "\t-protect source\n"
      "\t-keepcatalog none\n"
      "\t-no_log\n"
      "\t-no_recycle\n"
      "\t-sourcedevice \"DLT1\"\n"
      "\t-consolidationdevice \"CONS\"\n"
      "-fixedcopymap 4 -1 12\n"
      "}\n\n",
      List());
}

TEST_F(CopyListTest, ObjectLinesOnlyWhenSet) {
  CopyObject& o = AddObject("N").object;
  o.protKind = -2;  // below 1: not written
  // Both this and the kind above are ignored rather than refused, so -recycle is the whole body.
  o.log = -1;
  o.recycle = 1;
  EXPECT_EQ("OBJECT \"N\" \"2026/12/12-42\"\n{\n\t-recycle\n}\n\n", List());
}

TEST_F(CopyListTest, ObjectNeedsNameAndSession) {
  AddObject(nullptr);
  ExpectInvalid();
  IVecRemove(&spec_.entries, 0);
  AddObject("N", nullptr);
  ExpectInvalid();
  IVecRemove(&spec_.entries, 0);
  // The text is present but has no user form, so the writer must refuse it just like a missing
  // session.
  AddObject("N", "not a session");
  ExpectInvalid();
  IVecRemove(&spec_.entries, 0);
  // Name and session are good this time, which leaves the unknown kind 8 as the one cause of the
  // failure.
  AddObject("N", "2026/12/12 0001").object.protKind = 8;
  ExpectInvalid();
}

TEST_F(CopyListTest, DeviceBlocks) {
  CopyDevice& d = AddDevice("DLT1").device;
  d.body.concurrency = 3;
  // Any detail of the value is lost in the text: 2 still gives a plain "-crc".
  d.body.crc = 2;
  d.body.pool = StrDup("P");
  IVecAddStr(&d.body.prealloc, "M1");
  AddDevice("empty");
  EXPECT_EQ(
      "DEVICE \"DLT1\"\n{\n"
      "\t-concurrency 3\n"
      "\t-crc\n"
      "\t-pool \"P\"\n"
      "\t-prealloc\n"
      "\t\t\"M1\"\n"
      "}\n\n"
      "DEVICE \"empty\"\n{\n}\n\n",
      List());
  // Added behind two good devices, so the writer fails on the third entry after the first two have
  // been written.
  AddDevice(nullptr);
  ExpectInvalid();
}

// Devices and objects in list order, after the other blocks; the
// consolidation writer adds CONSOLIDATION_DEVICES after the mapping.
TEST_F(CopyListTest, BlockOrderOfBothWriters) {
  // Entries are added before the filter and the options, and the device before the object: the
  // expected text shows that blocks have a fixed order while entries keep that of the list.
  AddDevice("D1");
  AddObject("O1");
  AddFilter(OC_FILTER_PROTECTED_ONLY);
  spec_.options.recycle = 0;
  CopyMapping m;
  OCC_initDeviceMapping(&m);
  strcpy(m.source, "S");
  strcpy(m.replacement, "R");
  IVecAdd(&spec_.mappings, &m, sizeof m);
  IVecAddStr(&spec_.consolidationDevices, "C1");
  IVecAddStr(&spec_.consolidationDevices, "C2");
  const std::string options = "OPTIONS\n{\n}\n\n";
  const std::string mapping = "READ_DEVICE_MAPPING\n{\n\t\"S\" \"R\"\n}\n\n";
  const std::string rest =
      "FILTER protected_only\n{\n}\n\n"
      "DEVICE \"D1\"\n{\n}\n\n"
      "OBJECT \"O1\" \"2026/12/12-42\"\n{\n}\n\n";
  // The names C1 and C2 are already in the specification here, so this also checks that the copy
  // writer leaves them out.
  EXPECT_EQ(options + mapping + rest, List());
  EXPECT_EQ(options + mapping + "CONSOLIDATION_DEVICES\n{\n\t\"C1\"\n\t\"C2\"\n}\n\n" + rest,
            List(0, ObjectConsolidationList));
}

// Wherever the callback refuses, the writer returns -1, marks nothing and
// has written a beginning of the whole text; the failing part is traced.
TEST_F(CopyListTest, RefusalStopsTheWriting) {
  // The same level as the writers trace at, without which the check of the trace at the end would
  // find nothing.
  Start("80");
  spec_.options.log = OC_LOG_ALL;
  CopyFilter& f = AddFilter(OC_FILTER_DATALIST);
  IVecAddStr(&f.datalists, "dl");
  AddDevice("D").device.body.concurrency = 2;
  AddObject("O").object.copyId = 4;
  for (auto list : {ObjectCopyList, ObjectConsolidationList}) {
    refuseAt = -1;
    const std::string whole = List(0, list);
    // The number of callback calls of an undisturbed run; the loop then refuses at each of these
    // positions in turn.
    const int total = static_cast<int>(calls.size());
    for (int at = 0; at < total; ++at) {
      refuseAt = at;
      ErhState = ErhStateRec{};
      const std::string part = List(-1, list);
      // Found at position 0 means that the part is a beginning of the whole text. An empty part,
      // from a refusal at the first call, passes as well.
      EXPECT_EQ(0U, whole.find(part)) << at;
      EXPECT_EQ(0, ErhErrno()) << at;
    }
  }
  // Holds the lines of both writers. Mapping and consolidation devices are not looked for, as the
  // specification has neither and their writers cannot fail.
  const std::string trace = Trace();
  for (const char* line :
       {"Error printing OPTIONS!!\n", "Error printing FILTER!!\n", "Error printing DEVICE!!\n",
        "Error printing OBJECT!!\n", "error listing options\n", "error listing filter\n",
        "error listing device\n", "error listing object\n"})
    EXPECT_TRUE(Contains(trace, line)) << line;
}

// The command's text buffer takes 81,919 characters and its NUL.
TEST_F(CopyListTest, OutputBufferLimit) {
  CopyListStart();
  const std::string chunk(1000, 'c');
  // 81 chunks make 81,000 characters; the rest of 919 brings the text to 81,919, the last length
  // that leaves room for the NUL.
  for (int i = 0; i < 81; ++i) ASSERT_EQ(0, CopyListOutput(chunk.c_str()));
  const std::string rest(CopyListSize - 1 - 81000, 'r');
  EXPECT_EQ(0, CopyListOutput(rest.c_str()));
  EXPECT_EQ(CopyListSize - 1, CopyListText.length);
  EXPECT_EQ(CopyListSize - 1, strlen(CopyListText.text));
  // An empty text still fits into a buffer filled to the last character, because nothing has been
  // refused so far.
  EXPECT_EQ(0, CopyListOutput(""));
  EXPECT_EQ(-1, CopyListOutput("x"));
  EXPECT_EQ(CopyListSize - 1, strlen(CopyListText.text));

  // A text that does not fit is refused whole, and so is every later one.
  CopyListStart();
  EXPECT_EQ(0U, strlen(CopyListText.text));
  EXPECT_EQ(0, CopyListOutput("abc"));
  // With the three characters of "abc" this makes CopyListSize, one more than fits.
  const std::string big(CopyListSize - 3, 'b');
  EXPECT_EQ(-1, CopyListOutput(big.c_str()));
  EXPECT_STREQ("abc", CopyListText.text);
  EXPECT_EQ(-1, CopyListOutput("d"));
  // Contrast with the full buffer above: after a refusal even an empty text is turned down, so a
  // later short piece cannot join a cut text.
  EXPECT_EQ(-1, CopyListOutput(""));
  EXPECT_STREQ("abc", CopyListText.text);
  EXPECT_EQ(1, CopyListText.full);
}

// A whole specification of 81,919 characters fits; one more does not.
TEST_F(CopyListTest, SpecificationAtTheBufferLimit) {
  // The 31 characters around the name. Names of 81,888 and 81,889 characters then give texts of
  // 81,919 and 81,920.
  const std::string frame = "OBJECT \"\" \"2026/12/12-42\"\n{\n}\n\n";
  for (size_t extra : {0, 1}) {
    const std::string name(CopyListSize - 1 - frame.size() + extra, 'n');
    AddObject(name.c_str());
    CopyListStart();
    ErhState = ErhStateRec{};
    EXPECT_EQ(extra == 0 ? 0 : -1, ObjectCopyList(&spec_, CopyListOutput)) << extra;
    // Running out of room is no fault of the specification, so nothing is marked, even when the
    // writer returns -1.
    EXPECT_EQ(0, ErhErrno());
    EXPECT_EQ(static_cast<int>(extra), CopyListText.full);
    if (extra == 0) {
      EXPECT_EQ(CopyListSize - 1, strlen(CopyListText.text));
    }
    // Removed so that the second round writes one object again and its length stays exact.
    IVecRemove(&spec_.entries, 0);
  }
}

}  // namespace
