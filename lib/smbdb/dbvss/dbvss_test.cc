// The VSS record store against the stand-in cell manager.
#include "dbvss.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "csatestutil.h"
#include "dbvsstestutil.h"
#include "erh.h"
#include "irdbcmn.h"
#include "safemem.h"
#include "str.h"
#include "tracetest.h"

namespace {

using Keys = std::vector<std::string>;

constexpr char kCloneGroup[] = "groups/180/";
constexpr char kMetadataGroup[] = "groups/181/";
constexpr char kCounters[] = "groups/182/";

// The store opened on a binding to the stand-in, as the command opens it.
class VssStore : public CsaTest {
 protected:
  void Open(const std::string& scenario = "") {
    std::filesystem::create_directories("/etc/opt/vorn/client");
    std::ofstream("/etc/opt/vorn/client/cell_server") << kCellHost << "\n";
    Bind(scenario);
    ASSERT_EQ(dbVss_init(1), 0) << ErhGetMsg();
    open_ = true;
  }
  void TearDown() override {
    if (open_) dbVss_exit();
    CsaTest::TearDown();
  }
  std::string Stored(const std::string& rel) { return cmtest::ReadFile(cm.StatePath(rel)); }
  bool Exists(const std::string& rel) { return std::filesystem::exists(cm.StatePath(rel)); }

  static std::string Item(int group, const std::string& name, const std::string& text) {
    return "item " + std::to_string(group) + " " + name + " " + ScenarioWord(text) + "\n";
  }
  static Keys CloneKeys(VssCloneInfo* records, int count) {
    Keys keys;
    for (int i = 0; i < count; ++i) keys.emplace_back(records[i].storage_id);
    dbVss_freeList_clone(&records, count);
    return keys;
  }
  bool open_ = false;
};

VssCloneInfo ParsedClone(const std::string& text) {
  VssCloneInfo c;
  EXPECT_EQ(dbVss_parseContent_clone(text.c_str(), &c, 1), 0);
  return c;
}

TEST_F(VssStore, FirstStoreStartsTheCounterAtZero) {
  Open();
  VssCloneInfo c = ParsedClone(CloneFile("S1"));
  c.id = 99;
  ASSERT_EQ(dbVss_updt_clone(&c), 0) << ErhGetMsg();
  EXPECT_EQ(c.id, 0u);
  EXPECT_EQ(Stored(std::string(kCounters) + "clone"), "0");
  EXPECT_EQ(Stored(std::string(kCloneGroup) + "0"), CloneFile("S1"));
  ASSERT_EQ(dbVss_updt_clone(&c), 0);
  EXPECT_EQ(c.id, 1u);
  EXPECT_EQ(Stored(std::string(kCounters) + "clone"), "1");
  dbVss_freeItem_clone(&c);
}

// The probe passes over the files that exist; past 2147483647 a record's
// file name is negative, and the probe passes over a stored file of that
// name instead of overwriting it.
TEST_F(VssStore, NextIdPassesOverExistingFiles) {
  const struct {
    const char* counter;
    std::vector<std::string> stored;
    uint32_t id;
    const char* name;
  } cases[] = {
      {"5", {"6", "7"}, 8, "8"},
      {"2147483647", {"-2147483648"}, 2147483649u, "-2147483647"},
  };
  Open();
  for (const auto& c : cases) {
    ASSERT_EQ(irdbPutFile(IRDB_TYPE_VSS_COUNTER, "metadata", c.counter), 0);
    for (const std::string& name : c.stored)
      ASSERT_EQ(
          irdbPutFile(IRDB_TYPE_VSS_METADATA, name.c_str(), MetadataFile(name, 0, "0 ").c_str()),
          0);
    VssMetadataInfo m{};
    StrCopyBuf(m.session_id, "2026/12/12-3");
    m.version = 1;
    m.packed_metadata = StrDup("0 ");
    ASSERT_EQ(dbVss_updt_metadata(&m), 0) << ErhGetMsg();
    EXPECT_EQ(m.id, c.id) << c.counter;
    EXPECT_EQ(Stored(std::string(kCounters) + "metadata"), std::to_string(c.id));
    EXPECT_EQ(Stored(std::string(kMetadataGroup) + c.name), MetadataFile("2026/12/12-3", 0, "0 "));
    for (const std::string& name : c.stored)
      EXPECT_EQ(Stored(std::string(kMetadataGroup) + name), MetadataFile(name, 0, "0 ")) << name;
    dbVss_freeItem_metadata(&m);
  }
}

// The remove that keeps one record passes over its file without reading it.
TEST_F(VssStore, RemoveKeepingOneRecordTakesTheOthersOfItsKey) {
  Open(Item(180, "0", CloneFile("abc")) + Item(180, "-5", CloneFile("ABC")) +
       Item(180, "2", CloneFile("other")));
  EXPECT_EQ(dbVss_rm_clone_keeping("abc", 4294967291u), 0) << ErhGetMsg();
  EXPECT_FALSE(Exists(std::string(kCloneGroup) + "0"));
  EXPECT_TRUE(Exists(std::string(kCloneGroup) + "-5"));
  EXPECT_TRUE(Exists(std::string(kCloneGroup) + "2"));
  // Nothing left to remove but the kept one.
  EXPECT_EQ(dbVss_rm_clone_keeping("abc", 4294967291u), -1);
  EXPECT_TRUE(Exists(std::string(kCloneGroup) + "-5"));
}

TEST_F(VssStore, UnreadableCounterStoresNothing) {
  Open(Item(182, "clone", "x5"));
  VssCloneInfo c = ParsedClone(CloneFile("S1"));
  EXPECT_EQ(dbVss_updt_clone(&c), -1);
  EXPECT_EQ(ErhErrno(), VSS_EBADFORMAT);
  EXPECT_FALSE(Exists(std::string(kCloneGroup) + "0"));
  dbVss_freeItem_clone(&c);
}

// A get that fails for another reason than a missing file may hide a
// stored record: neither the counter nor a candidate id is taken as free
// then. Gets 1 and 3 fail: the counter's in the first store, the probe of
// the stored file 2 in the second; the third store goes on to id 3.
TEST_F(VssStore, OnlyAMissingFileFreesAnId) {
  const std::string ioError = " error 1012 2 GetGroupItem \"I/O error\"\n";
  Open(Item(182, "clone", "1") + Item(180, "2", CloneFile("other")) + "fault 214:1" + ioError +
       "fault 214:3" + ioError);
  VssCloneInfo c = ParsedClone(CloneFile("S1"));
  for (const char* step : {"counter", "probe"}) {
    EXPECT_EQ(dbVss_updt_clone(&c), -1) << step;
    EXPECT_EQ(TakeError(), ERH_FILEACCESS) << step;
    EXPECT_EQ(Stored(std::string(kCounters) + "clone"), "1") << step;
    EXPECT_EQ(Stored(std::string(kCloneGroup) + "2"), CloneFile("other")) << step;
  }
  ASSERT_EQ(dbVss_updt_clone(&c), 0) << ErhGetMsg();
  EXPECT_EQ(c.id, 3u);
  EXPECT_EQ(Stored(std::string(kCloneGroup) + "2"), CloneFile("other"));
  EXPECT_EQ(Stored(std::string(kCloneGroup) + "3"), CloneFile("S1"));
  dbVss_freeItem_clone(&c);
}

// The connection fails at the counter's put: the store fails with its
// error and tries the counter's unlock once, not once per retry (each a line
// of the error log).
TEST_F(VssStore, StoreEndsWhereTheConnectionFails) {
  Open("fault 215:1 close\n");
  std::filesystem::create_directories(std::filesystem::path(kErrorLog).parent_path());
  std::filesystem::remove(kErrorLog);
  VssCloneInfo c = ParsedClone(CloneFile("S1"));
  EXPECT_EQ(dbVss_updt_clone(&c), -1);
  EXPECT_EQ(TakeError(), CSA_ECOMM);
  EXPECT_EQ(Count(ReadFile(kErrorLog), "Failed to unlock the file"), 1u);
  EXPECT_FALSE(Exists(std::string(kCloneGroup) + "0"));
  dbVss_freeItem_clone(&c);
}

TEST_F(VssStore, RequiredFieldsAreCheckedBeforeAnyRequest) {
  Open();
  VssCloneInfo c = ParsedClone(CloneFile("S1"));
  struct Field {
    char* text;
    const char* what;
  };
  for (Field f : {Field{c.storage_id, "storage"}, Field{c.session_id, "session"},
                  Field{c.barlist_name, "barlist"}, Field{c.volume_name, "volume"}}) {
    const char saved = f.text[0];
    f.text[0] = '\0';
    EXPECT_EQ(dbVss_updt_clone(&c), -1) << f.what;
    EXPECT_EQ(TakeError(), static_cast<int>(IRDB_EMISSING)) << f.what;
    f.text[0] = saved;
  }
  EXPECT_EQ(dbVss_updt_clone(nullptr), -1);
  VssMetadataInfo m{};
  StrCopyBuf(m.session_id, "s");
  EXPECT_EQ(dbVss_updt_metadata(&m), -1);
  EXPECT_EQ(TakeError(), static_cast<int>(IRDB_EMISSING));
  EXPECT_FALSE(Exists(std::string(kCounters) + "clone"));
  dbVss_freeItem_clone(&c);
}

TEST_F(VssStore, SelectByKeyIgnoresCaseAndSkipsBadFiles) {
  Open(Item(180, "0", CloneFile("abc")) +
       Item(180, "1", With(CloneFile("bad"), "n_disks=1", "n_disks=2")) +
       Item(180, "2", CloneFile("other")) + Item(180, "3", CloneFile("ABC")) + Item(180, "4", ""));
  VssCloneInfo* records = nullptr;
  int count = 0;
  EXPECT_EQ(dbVss_get_clone("Abc", &records, &count), -1);
  EXPECT_EQ(ErhErrno(), VSS_EBADFORMAT);
  EXPECT_EQ(CloneKeys(records, count), (Keys{"abc", "ABC"}));
  // The quick parse of a listing reads the bad file's key.
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(dbVss_list_clones(&records, &count), 0);
  EXPECT_EQ(CloneKeys(records, count), (Keys{"abc", "bad", "other", "ABC"}));
}

TEST_F(VssStore, SelectGrowsItsArrayPastTenRecords) {
  std::string scenario;
  for (int i = 0; i < 25; ++i) scenario += Item(180, std::to_string(100 + i), CloneFile("k"));
  Open(scenario);
  VssCloneInfo* records = nullptr;
  int count = 0;
  EXPECT_EQ(dbVss_get_clone("K", &records, &count), 0);
  EXPECT_EQ(CloneKeys(records, count), Keys(25, "k"));
}

TEST_F(VssStore, EmptyGroupIsNoErrorForTheSelectButForTheRemove) {
  Open();
  VssMetadataInfo* records = nullptr;
  int count = -1;
  EXPECT_EQ(dbVss_list_metadata(&records, &count), 0);
  EXPECT_EQ(count, 0);
  dbVss_freeList_metadata(&records, count);
  EXPECT_EQ(dbVss_rm_metadata("2026/12/12-1"), -1);
}

TEST_F(VssStore, MetadataWithoutDocumentsIsListedButNotFetched) {
  Open(Item(181, "0", With(MetadataFile("2026/12/12-1", 0, "0 "), "packed_metadata", "p")));
  VssMetadataInfo* records = nullptr;
  int count = 0;
  EXPECT_EQ(dbVss_list_metadata(&records, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(records[0].session_id, "2026/12/12-1");
  dbVss_freeList_metadata(&records, count);
  EXPECT_EQ(dbVss_get_metadata("2026/12/12-1", &records, &count), -1);
  EXPECT_EQ(count, 0);
  dbVss_freeList_metadata(&records, count);
}

TEST_F(VssStore, RemoveTakesEveryMatchingFile) {
  Open(Item(180, "0", CloneFile("abc")) + Item(180, "1", CloneFile("keep")) +
       Item(180, "2", CloneFile("ABC")) + Item(180, "3", "x = [1;"));
  EXPECT_EQ(dbVss_rm_clone("abc"), 0) << ErhGetMsg();
  EXPECT_FALSE(Exists(std::string(kCloneGroup) + "0"));
  EXPECT_FALSE(Exists(std::string(kCloneGroup) + "2"));
  EXPECT_TRUE(Exists(std::string(kCloneGroup) + "1"));
  EXPECT_TRUE(Exists(std::string(kCloneGroup) + "3"));
  EXPECT_EQ(dbVss_rm_clone("abc"), -1);
}

// A file that the remove cannot read may hold a record of the key: the
// remove fails with the reason and leaves that file, the others of the key
// go, and a later remove takes it. The fault hits the get of file 1.
TEST_F(VssStore, RemoveFailsOnAFileItCannotRead) {
  Open(Item(180, "0", CloneFile("abc")) + Item(180, "1", CloneFile("ABC")) +
       Item(180, "2", CloneFile("abc")) + Item(180, "3", CloneFile("other")) +
       "fault 214:2 error 1012 2 GetGroupItem \"I/O error\"\n");
  EXPECT_EQ(dbVss_rm_clone("abc"), -1);
  EXPECT_EQ(ErhErrno(), ERH_FILEACCESS);
  EXPECT_STREQ(ErhGetSysErr(), "I/O error");
  ErhClear(__FILE__, __LINE__);
  EXPECT_FALSE(Exists(std::string(kCloneGroup) + "0"));
  EXPECT_TRUE(Exists(std::string(kCloneGroup) + "1"));
  EXPECT_FALSE(Exists(std::string(kCloneGroup) + "2"));
  EXPECT_EQ(dbVss_rm_clone("abc"), 0) << ErhGetMsg();
  EXPECT_FALSE(Exists(std::string(kCloneGroup) + "1"));
  EXPECT_TRUE(Exists(std::string(kCloneGroup) + "3"));
}

// A file gone since the listing (the get answers "not found") is passed
// over.
TEST_F(VssStore, RemovePassesOverAFileThatIsGone) {
  Open(Item(180, "0", CloneFile("abc")) + Item(180, "1", CloneFile("abc")) +
       "fault 214:1 error 1013 2 GetGroupItem \"gone\"\n");
  EXPECT_EQ(dbVss_rm_clone("abc"), 0) << ErhGetMsg();
  EXPECT_EQ(TakeError(), 0);
  EXPECT_FALSE(Exists(std::string(kCloneGroup) + "1"));
}

// A connection that fails at a file's get (closed, an answer cut short or
// of another code) ends the walk, as no later request can be answered: the
// select gives no record and the connection's error, not a bad record's;
// the remove asks for nothing more and keeps the files after it.
struct LostAt {
  const char* fault;
  int code;
};
std::ostream& operator<<(std::ostream& out, const LostAt& at) { return out << at.fault; }
class VssStoreLost : public VssStore, public testing::WithParamInterface<LostAt> {
 protected:
  void Open() {
    VssStore::Open(Item(180, "0", CloneFile("abc")) + Item(180, "1", CloneFile("other")) +
                   Item(180, "2", CloneFile("abc")) + Item(180, "3", CloneFile("other")) +
                   "fault 214:2 " + GetParam().fault + "\n");
  }
  Lines Gets() { return Matching(cm.LogOf("crs1"), "< 214"); }
};

TEST_P(VssStoreLost, SelectGivesNoRecord) {
  Open();
  VssCloneInfo* records = nullptr;
  int count = -1;
  EXPECT_EQ(dbVss_list_clones(&records, &count), -1);
  EXPECT_EQ(TakeError(), GetParam().code);
  EXPECT_EQ(records, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Gets(), (Lines{"< 214 \"180\" \"0\"", "< 214 \"180\" \"1\""}));
}

TEST_P(VssStoreLost, RemoveEndsThere) {
  Open();
  EXPECT_EQ(dbVss_rm_clone("abc"), -1);
  EXPECT_EQ(TakeError(), GetParam().code);
  EXPECT_FALSE(Exists(std::string(kCloneGroup) + "0"));
  EXPECT_TRUE(Exists(std::string(kCloneGroup) + "2"));
  EXPECT_EQ(Gets(), (Lines{"< 214 \"180\" \"0\"", "< 214 \"180\" \"1\""}));
}

INSTANTIATE_TEST_SUITE_P(Faults, VssStoreLost,
                         testing::Values(LostAt{"close", CSA_ECOMM}, LostAt{"truncate", CSA_ECOMM},
                                         LostAt{"wrongcode 25", ERH_INTERNAL}));

TEST_F(VssStore, KeysAreCheckedBeforeAnyRequest) {
  Open();
  VssCloneInfo* clones = nullptr;
  VssMetadataInfo* metadata = nullptr;
  int count = 0;
  EXPECT_EQ(dbVss_get_clone("", &clones, &count), -1);
  EXPECT_EQ(TakeError(), static_cast<int>(IRDB_EMISSING));
  EXPECT_EQ(dbVss_get_clone(std::string(256, 'k').c_str(), &clones, &count), -1);
  EXPECT_EQ(TakeError(), ERH_BADPARAM);
  EXPECT_EQ(dbVss_get_metadata(nullptr, &metadata, &count), -1);
  EXPECT_EQ(TakeError(), static_cast<int>(IRDB_EMISSING));
  EXPECT_EQ(dbVss_get_metadata(std::string(20, '1').c_str(), &metadata, &count), -1);
  EXPECT_EQ(TakeError(), ERH_BADPARAM);
  EXPECT_EQ(dbVss_rm_clone(""), -1);
  EXPECT_EQ(TakeError(), static_cast<int>(IRDB_EMISSING));
  EXPECT_EQ(dbVss_rm_metadata(""), -1);
  EXPECT_EQ(TakeError(), static_cast<int>(IRDB_EMISSING));
  EXPECT_EQ(clones, nullptr);
  EXPECT_EQ(metadata, nullptr);
}

TEST_F(VssStore, InitNeedsTheCellServerFile) {
  Bind();
  std::filesystem::remove("/etc/opt/vorn/client/cell_server");
  EXPECT_EQ(dbVss_init(1), -1);
  ErhClear(__FILE__, __LINE__);
}

}  // namespace
