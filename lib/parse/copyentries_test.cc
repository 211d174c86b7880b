/*
 * Checks how object names are built and how pending objects and devices are filed into the entry
 * list. The name tests call ConstructObjectName through a helper that turns a refusal into the
 * word "refused", so good and bad input can share one table. The list tests share a fixture with a
 * specification, the pending pair and a session list. They set pending names, call AddToList and
 * compare the whole list as text rows, so a wrong position shows up as well as a wrong entry.
 */
#include "copyentries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "safemem.h"
#include "str.h"
#include "tracetest.h"

static const char SrcId[] = "$Header: /src/lib/parse/copyentries_test.cc /main/1 2026/12/12 vorn $";

namespace {

using Strings = std::vector<std::string>;

class ObjectNameTest : public TraceTest {
 protected:
  // The name made, or "refused"; the buffer is checked to be untouched then.
  static std::string Name(int kind, int mode, const std::string& value, const std::string& label) {
    // Filling the whole buffer with '#' exposes a write at any position, even one behind a NUL,
    // because the comparison below covers all OcObjectNameSize bytes.
    std::vector<char> buf(OcObjectNameSize, '#');
    const int rc = ConstructObjectName(kind, mode, buf.data(), value.c_str(), label.c_str());
    if (rc < 0) {
      EXPECT_EQ(std::string(OcObjectNameSize, '#'), std::string(buf.begin(), buf.end()));
      return "refused";
    }
    EXPECT_EQ(0, rc);
    return buf.data();
  }
};

TEST_F(ObjectNameTest, NamesByMode) {
  struct Case {
    int kind, mode;
    const char* value;
    const char* label;
    const char* name;
  };
  // The mode decides the form of the value: raw disk refuses a colon and puts its own after the
  // host, while the file system and application modes need one. Mode 9 is none of the OC_MODE
  // constants.
  const Case cases[] = {
      {1, OC_MODE_RAWDISK, "beta", "disk1", "01 beta: // disk1"},
      {1, OC_MODE_RAWDISK, "beta:/dev/sda", "", "refused"},
      {2, OC_MODE_FILESYSTEM, "alpha:/data", "weekly", "02 alpha:/data // weekly"},
      {6, OC_MODE_FILESYSTEM, "alpha:C:/data", "", "06 alpha:C:/data // "},
      {2, OC_MODE_FILESYSTEM, "alpha", "x", "refused"},
      {5, OC_MODE_BAR, "alpha:inst1", "SAP", "05 alpha:inst1 // SAP"},
      {5, OC_MODE_BAR, "alpha", "SAP", "refused"},
      {2, OC_MODE_COPYLIST, "alpha:/data", "", "refused"},
      {2, OC_MODE_NONE, "alpha:/data", "", "refused"},
      {2, 9, "alpha:/data", "", "refused"},
      // Hosts that resolve take their official lower-case name.
      {2, OC_MODE_FILESYSTEM, "VornHost:/x", "l", "02 vornhost:/x // l"},
      {1, OC_MODE_RAWDISK, "CELLMGR", "l", "01 localhost: // l"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, Name(c.kind, c.mode, c.value, c.label)) << c.value;
}

// Parts are refused when they do not fit their buffers; a raw-disk host is
// cut to 64 characters.
TEST_F(ObjectNameTest, BufferLimits) {
  const std::string h64(64, 'h');
  EXPECT_EQ("01 " + h64 + ": // ", Name(1, OC_MODE_RAWDISK, h64 + "tail", ""));
  // 1,023 characters and the NUL fill OcHostSize exactly, so one more h is refused. The long mount
  // point below is one over in the same way: a slash and 1,023 m's leave no room for the NUL.
  const std::string h1023(1023, 'h');
  EXPECT_EQ("02 " + h1023 + ":/m // ", Name(2, OC_MODE_FILESYSTEM, h1023 + ":/m", ""));
  EXPECT_EQ("refused", Name(2, OC_MODE_FILESYSTEM, h1023 + "h:/m", ""));
  EXPECT_EQ("refused", Name(2, OC_MODE_FILESYSTEM, "h:/" + std::string(1023, 'm'), ""));
  // "02 " host ":" mount point " // " label: 1,183 characters fit, 1,184 not.
  const std::string host(500, 'h');
  // The sum is 3 for "02 ", 500 for the host, 1 for the colon, 675 for the mount point and 4 for "
  // // ". Both parts stay below their own limits, so the refusal of one more m comes from the name
  // buffer.
  const std::string fits = "/" + std::string(674, 'm');
  EXPECT_EQ(OcObjectNameSize - 1, Name(2, OC_MODE_FILESYSTEM, host + ":" + fits, "").size());
  EXPECT_EQ("refused", Name(2, OC_MODE_FILESYSTEM, host + ":" + fits + "m", ""));
}

TEST_F(ObjectNameTest, LongLabelIsCutWithANote) {
  // 80 characters pass in full and without a note; with the 81st the call still succeeds, but the
  // label is cut.
  const std::string label80(80, 'L');
  EXPECT_EQ("02 a:/d // " + label80, Name(2, OC_MODE_FILESYSTEM, "a:/d", label80));
  EXPECT_EQ("", Stderr());
  EXPECT_EQ("02 a:/d // " + label80, Name(2, OC_MODE_FILESYSTEM, "a:/d", label80 + "X"));
  EXPECT_EQ("The label is longer than 80 characters and is cut to: " + label80 + "\n", Stderr());
}

// The list as "D name" and "O name session" rows.
Strings Rows(const CopySpec& spec) {
  // A missing session prints as an empty string, so the row of such an object ends in a blank, as
  // in "O O1 ".
  Strings rows;
  for (int i = 0; i < spec.entries.count; ++i) {
    const CopyEntry& e = *static_cast<const CopyEntry*>(IVecAt(&spec.entries, i));
    if (e.kind == OC_ENTRY_DEVICE)
      rows.push_back(std::string("D ") + e.device.name);
    else
      rows.push_back(std::string("O ") + e.object.name + " " + StrOrEmpty(e.object.session));
  }
  return rows;
}

class EntryListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ObjectCopyInit(&spec_);
    OCC_initEntry(&p_.object, OC_ENTRY_OBJECT);
    OCC_initEntry(&p_.device, OC_ENTRY_DEVICE);
    p_.fullPending = 0;
    IVecInit(&sessions_, 4, 64, nullptr);
  }
  // Filed entries belong to spec_ and go with it. The pending entries are freed separately because
  // a refused call leaves its names in them.
  void TearDown() override {
    OCC_freeEntry(&p_.object);
    OCC_freeEntry(&p_.device);
    ObjectCopyFree(&spec_);
    IVecFree(&sessions_);
  }

  // Sets the pending names (NULL: none) and files them.
  int File(const char* device, const char* object) {
    // The names are heap copies because AddToList passes them on to the list or frees them. An
    // earlier pointer is simply overwritten here, so a name left by a refused call must be
    // released before the same kind is set again.
    if (device != nullptr) p_.device.device.name = StrDup(device);
    if (object != nullptr) p_.object.object.name = StrDup(object);
    return AddToList(&spec_, &p_, &sessions_);
  }
  bool NothingPending() const {
    return p_.object.object.name == nullptr && p_.device.device.name == nullptr &&
           p_.fullPending == 0;
  }

  CopySpec spec_;
  CopyPending p_{};
  IVec sessions_;
};

TEST_F(EntryListTest, NothingPendingIsRefused) {
  EXPECT_EQ(-1, AddToList(&spec_, &p_, &sessions_));
  p_.object.object.name = StrDup("");  // an empty name is not pending
  EXPECT_EQ(-1, AddToList(&spec_, &p_, &sessions_));
  EXPECT_TRUE(Rows(spec_).empty());
}

TEST_F(EntryListTest, DevicesFirstObjectsAfterTheirDevice) {
  EXPECT_EQ(1, File("D1", nullptr));
  EXPECT_TRUE(NothingPending());
  EXPECT_EQ(1, File("D2", nullptr));
  EXPECT_EQ(1, File(nullptr, "O1"));
  EXPECT_EQ(1, File(nullptr, "O2"));
  EXPECT_EQ(1, File("D1", "O3"));
  // Objects without a device go to the front, so O2 stands before O1. O3 names the listed D1 and
  // is put right behind it, which pushes D2 back.
  EXPECT_EQ((Strings{"O O2 ", "O O1 ", "D D1", "O O3 ", "D D2"}), Rows(spec_));
  EXPECT_EQ(1, File("D1", "O4"));  // the later object first
  EXPECT_EQ(1, File("D3", "O5"));  // a new device appended with its object
  EXPECT_EQ((Strings{"O O2 ", "O O1 ", "D D1", "O O4 ", "O O3 ", "D D2", "D D3", "O O5 "}),
            Rows(spec_));
  EXPECT_TRUE(NothingPending());
}

TEST_F(EntryListTest, RefusedDevicesLeaveEverythingAsItWas) {
  EXPECT_EQ(1, File("D1", nullptr));
  EXPECT_EQ(-1, File("D1", nullptr));  // the same device alone twice
  EXPECT_STREQ("D1", p_.device.device.name);
  // The refused D1 is still pending; without this the next call would file O1 under it instead of
  // alone.
  SAFE_FREE(p_.device.device.name);
  p_.device.device.name = nullptr;
  EXPECT_EQ(1, File(nullptr, "O1"));
  // The value marks the pending entry: finding 2 again after the refusal shows that the entry was
  // not set up afresh.
  p_.device.device.body.concurrency = 2;
  EXPECT_EQ(-1, File("D2", nullptr));  // a device alone after an object
  EXPECT_STREQ("D2", p_.device.device.name);
  EXPECT_EQ(2, p_.device.device.body.concurrency);
  EXPECT_EQ((Strings{"O O1 ", "D D1"}), Rows(spec_));
}

// A device named for an object keeps its body; a device met again leaves
// the listed one as it is.
TEST_F(EntryListTest, DeviceBodiesGoWithTheirDevice) {
  p_.device.device.body.crc = 2;
  EXPECT_EQ(1, File("D1", "O1"));
  // Filing O1 has reset the pending body, so a different value is set for the second D1. The
  // listed device must keep 2, and the pending body must be back at 0.
  p_.device.device.body.crc = 1;
  EXPECT_EQ(1, File("D1", "O2"));
  const CopyEntry& d = *static_cast<const CopyEntry*>(IVecAt(&spec_.entries, 0));
  EXPECT_EQ(2, d.device.body.crc);
  EXPECT_EQ(0, p_.device.device.body.crc);
}

struct FullCase {
  const char* device;  // NULL: the object has no device
  bool deviceListed;
  Strings rows;
};

TEST_F(EntryListTest, FullCopiesOnePerSession) {
  // With a new device the copies follow it in session order. With a listed device each copy goes
  // right behind the device, and without a device to the front, so both lists grow as s1, then s2
  // s1, then s3 s2 s1.
  const FullCase cases[] = {
      {"D1", false, {"D D1", "O N s1", "O N s2", "O N s3"}},
      {"D1", true, {"D D1", "O N s3", "O N s2", "O N s1"}},
      {nullptr, false, {"O N s3", "O N s2", "O N s1"}},
  };
  for (const FullCase& c : cases) {
    // The framework's SetUp comes before the first TearDown here and its TearDown after the last
    // SetUp, so the calls stay paired while each case starts with an empty list.
    TearDown();
    SetUp();
    for (const char* s : {"s1", "s2", "s3"}) IVecAddStr(&sessions_, s);
    // The device has to be listed before the object's fields are filled in, since filing sets both
    // pending entries up afresh and would wipe them.
    if (c.deviceListed) {
      ASSERT_EQ(1, File(c.device, nullptr));
    }
    CopyObject& o = p_.object.object;
    o.copyId = 2;
    o.log = OC_LOG_DIRS;
    o.protKind = OC_PROT_DAYS;
    o.protValue = 5;
    o.catKind = OC_PROT_WEEKS;
    o.catValue = 1;
    o.recycle = 0;
    o.fixedCopy = 1;
    o.sourceDevice = StrDup("SRC");
    // This session must not appear in the rows: each copy takes its session from sessions_
    // instead.
    o.session = StrDup("s0");
    const int32_t copy = 7;
    IVecAdd(&o.fixedCopyMap, &copy, sizeof copy);
    p_.fullPending = 1;
    ASSERT_EQ(1, File(c.device, "N"));
    EXPECT_EQ(c.rows, Rows(spec_));
    EXPECT_TRUE(NothingPending());
    for (int i = 0; i < spec_.entries.count; ++i) {
      const CopyEntry& e = *static_cast<const CopyEntry*>(IVecAt(&spec_.entries, i));
      if (e.kind != OC_ENTRY_OBJECT) continue;
      const CopyObject& f = e.object;
      EXPECT_EQ(2, f.copyId);
      EXPECT_EQ(OC_LOG_DIRS, f.log);
      EXPECT_EQ(OC_PROT_DAYS, f.protKind);
      EXPECT_EQ(5, f.protValue);
      EXPECT_EQ(OC_PROT_WEEKS, f.catKind);
      EXPECT_EQ(1, f.catValue);
      EXPECT_EQ(0, f.recycle);
      EXPECT_EQ(1, f.fixedCopy);
      EXPECT_STREQ("SRC", f.sourceDevice);
      ASSERT_EQ(1, f.fixedCopyMap.count);
      EXPECT_EQ(7, *static_cast<const int32_t*>(IVecAt(&f.fixedCopyMap, 0)));
    }
  }
}

// Without sessions the object is filed once, as it is.
TEST_F(EntryListTest, FullWithoutSessionsFilesTheObject) {
  // sessions_ is still empty here, so there is nothing to multiply by; the flag must be cleared
  // all the same.
  p_.fullPending = 1;
  EXPECT_EQ(1, File("D1", "N"));
  EXPECT_EQ((Strings{"D D1", "O N "}), Rows(spec_));
  EXPECT_EQ(0, p_.fullPending);
}

TEST_F(EntryListTest, CopyObjectEntrySetsItsFieldsOnly) {
  CopyEntry e;
  OCC_initEntry(&e, OC_ENTRY_OBJECT);
  e.object.name = StrDup("old");
  // The source device and fixed copy are not among the call's parameters, so they must survive it.
  e.object.sourceDevice = StrDup("SRC");
  e.object.fixedCopy = 1;
  CopyObjectEntry(&e, "new", 3, OC_LOG_ALL, OC_PROT_UNTIL, 99, OC_PROT_NONE, 0, 1);
  EXPECT_STREQ("new", e.object.name);
  EXPECT_EQ(3, e.object.copyId);
  EXPECT_EQ(OC_LOG_ALL, e.object.log);
  EXPECT_EQ(OC_PROT_UNTIL, e.object.protKind);
  EXPECT_EQ(99, e.object.protValue);
  EXPECT_EQ(OC_PROT_NONE, e.object.catKind);
  EXPECT_EQ(1, e.object.recycle);
  EXPECT_STREQ("SRC", e.object.sourceDevice);
  EXPECT_EQ(1, e.object.fixedCopy);
  EXPECT_EQ(nullptr, e.object.session);
  OCC_freeEntry(&e);
}

}  // namespace
