/*
 * Exercises the set-up and release of copy specification records and the contents of their keyword
 * table. Most tests set up a record with its init function, compare the starting values and free
 * the record again. The ownership test switches on the allocation trace, fills a specification
 * with records of different kinds, frees it, and replays the trace text to find blocks that stayed
 * live or were freed without being live. The last test walks the keyword table up to its end row
 * and looks spellings up by token.
 */
#include "objectcopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "str.h"
#include "tracetest.h"

namespace {

// Blocks allocated and freed according to the allocation trace: live ones
// and frees of blocks that were not live.
struct Blocks {
  // Holds addresses as the text printed in the trace, which is enough to match an allocation with
  // its release.
  std::set<std::string> live;
  // Counts MALLOC lines only; a REALLOC line changes the live set but not this number.
  int allocations = 0;
  int badFrees = 0;
};

// Returns the word after the first occurrence of key, up to the next blank, or an empty string
// when the line lacks the key. With the key "Address=", a line "FREE  Address=0x10 x" gives
// "0x10".
std::string AddressAfter(const std::string& line, const std::string& key) {
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  std::istringstream rest(line.substr(at + key.size()));
  std::string address;
  rest >> address;
  return address;
}

// Replays the trace in line order, which matters because an address may be given out again after
// its release.
Blocks TracedBlocks(const std::string& trace) {
  Blocks b;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("REALLOC Size=") != std::string::npos) {
      // An old address that is not live is passed over without counting as a bad free, so a
      // REALLOC line that starts from no block just adds a live one.
      b.live.erase(AddressAfter(line, "OldAddress="));
      // The leading blanks keep the search from matching inside "OldAddress=", which ends in the
      // same text.
      b.live.insert(AddressAfter(line, "  Address="));
    } else if (line.find("MALLOC Size=") != std::string::npos) {
      b.live.insert(AddressAfter(line, "Address="));
      ++b.allocations;
    } else if (line.find("FREE  Address=") != std::string::npos) {
      // The erase returns 0 when the address is not in the set, so the second of two frees of one
      // block is counted here.
      if (b.live.erase(AddressAfter(line, "Address=")) == 0) ++b.badFrees;
    }
  }
  return b;
}

class ObjectCopyTest : public TraceTest {};

TEST_F(ObjectCopyTest, FreshSpecification) {
  CopySpec spec;
  ObjectCopyInit(&spec);
  const CopyOptions& o = spec.options;
  EXPECT_EQ(0, o.log + o.protKind + o.catKind);
  EXPECT_EQ(0, o.protValue + o.catValue);
  EXPECT_EQ(-1, o.recycle);
  EXPECT_EQ(-1, o.dynamicMin);
  EXPECT_EQ(-1, o.dynamicMax);
  EXPECT_EQ(nullptr, o.ejectLocation);
  EXPECT_EQ(0, o.locationPriority.slotCap);
  EXPECT_EQ(nullptr, o.locationPriority.data);
  struct Vec {
    // A reference, so the loop looks at the vectors inside the specification and copies none of
    // them.
    const IVec& v;
    // Filters and entries own further blocks and need a destroy function; mappings and device
    // names lie wholly in the vector and need none.
    IVecDestroyFn destroy;
  };
  for (const Vec& v : {Vec{spec.mappings, nullptr}, Vec{spec.consolidationDevices, nullptr},
                       Vec{spec.filters, OCC_freeFilter}, Vec{spec.entries, OCC_freeEntry}}) {
    EXPECT_EQ(0, v.v.count);
    EXPECT_EQ(11, v.v.slotCap);
    EXPECT_EQ(641, v.v.byteCap);
    EXPECT_EQ(v.destroy, v.v.destroy);
  }
  ObjectCopyFree(&spec);
}

TEST_F(ObjectCopyTest, RecordsSetUpByKind) {
  CopyEntry device;
  OCC_initEntry(&device, OC_ENTRY_DEVICE);
  EXPECT_EQ(OC_ENTRY_DEVICE, device.kind);
  EXPECT_EQ(nullptr, device.device.name);
  EXPECT_EQ(11, device.device.body.prealloc.slotCap);
  // An object entry starts with copyId -1, so 0 shows that this part was cleared but not set up.
  EXPECT_EQ(0, device.object.copyId);  // the other part stays zero
  EXPECT_EQ(nullptr, device.object.fixedCopyMap.data);
  OCC_freeEntry(&device);

  CopyEntry object;
  OCC_initEntry(&object, OC_ENTRY_OBJECT);
  EXPECT_EQ(-1, object.object.copyId);
  EXPECT_EQ(-1, object.object.recycle);
  EXPECT_EQ(0, object.object.fixedCopy + object.object.log + object.object.protKind);
  EXPECT_EQ(11, object.object.fixedCopyMap.slotCap);
  EXPECT_EQ(nullptr, object.device.body.prealloc.data);
  OCC_freeEntry(&object);

  CopyMapping m;
  // The bytes are made non-zero first, so the empty texts below can only come from the init
  // function.
  memset(&m, 'x', sizeof m);
  OCC_initDeviceMapping(&m);
  EXPECT_STREQ("", m.source);
  EXPECT_STREQ("", m.replacement);
}

TEST_F(ObjectCopyTest, FiltersSetUpTheVectorOfTheirKind) {
  struct Case {
    int32_t kind;
    bool datalists, libraries;
    // Expected start of all three time fields: -1 for a timeframe filter, 0 for the other kinds.
    int64_t times;
  };
  const Case cases[] = {
      {OC_FILTER_DATALIST, true, false, 0},          {OC_FILTER_PROTECTED_ONLY, false, false, 0},
      {OC_FILTER_NUMBER_OF_COPIES, false, false, 0}, {OC_FILTER_TIMEFRAME, false, false, -1},
      {OC_FILTER_LIBRARIES, false, true, 0},         {OC_FILTER_OBJECTS, false, false, 0},
  };
  for (const Case& c : cases) {
    CopyFilter f;
    OCC_initFilter(&f, c.kind);
    EXPECT_EQ(c.kind, f.kind);
    EXPECT_EQ(c.datalists, f.datalists.data != nullptr) << c.kind;
    EXPECT_EQ(c.libraries, f.libraries.data != nullptr) << c.kind;
    EXPECT_EQ(nullptr, f.objects.data) << c.kind;  // grows when names come
    EXPECT_EQ(c.times, f.firstTime) << c.kind;
    EXPECT_EQ(c.times, f.relativeTime) << c.kind;
    EXPECT_EQ(c.times, f.absoluteTime) << c.kind;
    EXPECT_EQ(0, f.copies);
    OCC_freeFilter(&f);
  }
}

// A specification holding every kind of record releases each block it
// owns exactly once.
TEST_F(ObjectCopyTest, FreeReleasesEverythingOnce) {
  // The trace has to run before the first allocation, or the release of an earlier block would
  // count as a bad free.
  Start("501-503");
  CopySpec spec;
  ObjectCopyInit(&spec);
  spec.options.ejectLocation = StrDup("shelf");
  IVecAddStr(&spec.options.locationPriority, "lib1");

  CopyEntry e;
  OCC_initEntry(&e, OC_ENTRY_DEVICE);
  e.device.name = StrDup("DLT1");
  e.device.body.pool = StrDup("pool");
  e.device.body.xcopy = StrDup("x");
  IVecAddStr(&e.device.body.prealloc, "M1");
  // The entry in the vector now answers for the texts of e, so e is set up again below without
  // being freed; freeing it here would release the texts twice.
  IVecAdd(&spec.entries, &e, sizeof e);
  OCC_initEntry(&e, OC_ENTRY_OBJECT);
  e.object.name = StrDup("02 h:/ // l");
  e.object.session = StrDup("2026/12/12 0001");
  e.object.sourceDevice = StrDup("DLT0");
  e.object.consolidationDevice = StrDup("C");
  const int32_t copy = 3;
  IVecAdd(&e.object.fixedCopyMap, &copy, sizeof copy);
  // Inserting at the front shifts the device entry, so the release also covers an entry that has
  // changed its place.
  IVecInsert(&spec.entries, 0, &e, sizeof e);

  for (int32_t kind : {OC_FILTER_OBJECTS, OC_FILTER_DATALIST, OC_FILTER_LIBRARIES}) {
    CopyFilter f;
    OCC_initFilter(&f, kind);
    // The objects vector has no buffer yet at this point, while the other two got theirs from the
    // init function, so both the first allocation and the use of a prepared buffer are covered.
    IVecAddStr(kind == OC_FILTER_OBJECTS    ? &f.objects
               : kind == OC_FILTER_DATALIST ? &f.datalists
                                            : &f.libraries,
               "name");
    IVecAdd(&spec.filters, &f, sizeof f);
  }
  CopyMapping m;
  OCC_initDeviceMapping(&m);
  strcpy(m.source, "A");
  IVecAdd(&spec.mappings, &m, sizeof m);
  IVecAddStr(&spec.consolidationDevices, "C1");

  ObjectCopyFree(&spec);
  const Blocks b = TracedBlocks(Trace());
  // Proves that the trace recorded something; with an empty trace the two checks below would pass
  // without testing anything.
  EXPECT_GT(b.allocations, 20);
  EXPECT_TRUE(b.live.empty()) << b.live.size() << " blocks not freed";
  EXPECT_EQ(0, b.badFrees);
  EXPECT_EQ(nullptr, spec.options.ejectLocation);
}

TEST_F(ObjectCopyTest, FreeObjectClearsItsTexts) {
  CopyObject o;
  OCC_initObject(&o);
  o.name = StrDup("n");
  o.session = StrDup("s");
  o.sourceDevice = StrDup("d");
  o.consolidationDevice = StrDup("c");
  OCC_freeObject(&o);
  EXPECT_EQ(nullptr, o.name);
  EXPECT_EQ(nullptr, o.session);
  EXPECT_EQ(nullptr, o.sourceDevice);
  EXPECT_EQ(nullptr, o.consolidationDevice);
  // The vector's buffer goes as well, so the object keeps no pointer to a released block.
  EXPECT_EQ(nullptr, o.fixedCopyMap.data);

  CopyDevice d;
  OCC_initDevice(&d);
  d.name = StrDup("dev");
  d.body.resourceType = StrDup("r");
  OCC_freeDevice(&d);
  EXPECT_EQ(nullptr, d.name);
  EXPECT_EQ(nullptr, d.body.resourceType);
}

TEST(OcTokenTable, RowsAndSpellings) {
  int rows = 0;
  for (const PsToken* r = OcTokenTable; r->spelling != nullptr; ++r, ++rows) {
    EXPECT_EQ(0, r->variant) << r->spelling;
    // Only "-dynamic" is expected with option 0; words without a dash, such as "none" or "OBJECT",
    // carry 1 too.
    EXPECT_EQ(strcmp(r->spelling, "-dynamic") == 0 ? 0 : 1, r->option) << r->spelling;
    // The lookup stops at the first row with the token, so a second spelling of the same token
    // would come back as the first one and fail here.
    EXPECT_STREQ(r->spelling, PsFindTokenStr(r->token, OcTokenTable, 0));  // one row a token
  }
  // The loop stopped before counting the end row, so OcTokenRows must leave that row out as well.
  EXPECT_EQ(OcTokenRows, rows);
  struct Case {
    int token;
    const char* spelling;
  };
  const Case cases[] = {
      {58, "OPTIONS"},
      {7, "-protect"},
      {42, "-keepcatalog"},
      {12, "none"},
      {10, "weeks"},
      {9, "days"},
      {8, "until"},
      {11, "permanent"},
      {51, "-no_log"},
      {52, "-log"},
      {53, "-log_dirs"},
      {54, "-log_file"},
      {218, "-locationpriority"},
      {201, "-no_recycle"},
      {202, "-recycle"},
      {203, "READ_DEVICE_MAPPING"},
      {204, "FILTER"},
      {205, "datalist"},
      {206, "protected_only"},
      {208, "number_of_copies"},
      {209, "timeframe"},
      {210, "libraries"},
      {222, "objects"},
      {211, "-reltime"},
      {212, "-abstime"},
      {213, "OBJECT"},
      {214, "-copyid"},
      {219, "-fixedcopy"},
      {220, "CONSOLIDATION_DEVICES"},
      {215, "-sourcedevice"},
      {221, "-consolidationdevice"},
      {5, "DEVICE"},
      {216, "-eject_location"},
      {217, "source"},
      {74, "-dynamic"},
      {223, "-fixedcopymap"},
  };
  // A token that the table lacks gives a null pointer, which EXPECT_STREQ reports as a difference
  // without reading through it.
  for (const Case& c : cases)
    EXPECT_STREQ(c.spelling, PsFindTokenStr(c.token, OcTokenTable, 0)) << c.token;
}

}  // namespace
