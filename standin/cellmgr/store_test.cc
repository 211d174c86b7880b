/*
 * Exercises the store against a real temporary directory, checking both the returned codes and the
 * files that result. The fixture opens a new store for each test; some tests then place files of
 * their own beside the store's to see how it treats them. Names are tried in both directions,
 * through the encoder and through listings.
 */
#include "store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "wire.h"

namespace cellmgr {
namespace {

namespace fs = std::filesystem;

class CellmgrStore : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so it needs a writable array.
    char tmpl[] = "/tmp/store.XXXXXX";
    dir = mkdtemp(tmpl);
    // The state sits one level below the temporary directory, which leaves room for files outside
    // the store and lets a walk notice anything written there.
    ASSERT_EQ(StoreOpen(st, dir + "/state"), 0);
  }
  std::string dir;
  Store st;
};

TEST_F(CellmgrStore, NamesEncodeIntoPlainFileNamesAndBack) {
  // Only the first dot of ".." needs escaping, since "%2E." no longer has a special meaning. A
  // literal percent sign is escaped too, or decoding would be ambiguous.
  const struct {
    std::string name, file;
  } cases[] = {
      {"plain-Name_1.txt", "plain-Name_1.txt"},
      {"..", "%2E."},
      {".hidden", "%2Ehidden"},
      {"a/b\\c", "a%2Fb%5Cc"},
      {"100%", "100%25"},
      {"sp ace\n\xff", "sp%20ace%0A%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoreEncodeName(c.name), c.file);
    std::string back;
    EXPECT_TRUE(StoreDecodeName(c.file, back)) << c.file;
    EXPECT_EQ(back, c.name);
  }
  EXPECT_EQ(StoreEncodeName(""), "");
  EXPECT_EQ(StoreEncodeName(std::string(250, 'a')), std::string(250, 'a'));
  EXPECT_EQ(StoreEncodeName(std::string(84, '/')), "");  // 252 bytes encoded
  std::string name;
  // The refusals differ: empty, cut short, not hexadecimal, lower-case digits, a lone percent at
  // the end, a leading dot, a raw space, and an escape for a letter that needs none.
  for (const char* f : {"", "%2", "%zz", "%2e.", "a%", ".x", "a b", "%61"})
    EXPECT_FALSE(StoreDecodeName(f, name)) << f;
}

TEST_F(CellmgrStore, ItemsStayInsideTheirGroup) {
  for (const char* n : {"../../escape", "/abs", "..", "."}) {
    ASSERT_EQ(StorePutItem(st, "40", n, "x"), 0) << n;
    std::string out;
    EXPECT_EQ(StoreGetItem(st, "40", n, out), 0);
    EXPECT_EQ(out, "x");
  }
  size_t entries = 0;
  // The walk starts above the state directory. Unencoded, "../../escape" would land in state/,
  // where the check on the parent directory would catch it.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(e.path().parent_path(), dir + "/state/groups/40");
    ++entries;
  }
  EXPECT_EQ(entries, 4u);
  std::vector<std::pair<std::string, long long>> items;
  ASSERT_EQ(StoreListGroup(st, "40", items), 0);
  ASSERT_EQ(items.size(), 4u);
  // Sorting uses the decoded names: "." is a prefix of ".." and so comes first, and "/" follows
  // "." in byte order, which puts "/abs" last.
  EXPECT_EQ(items[0].first, ".");
  EXPECT_EQ(items[3].first, "/abs");
}

TEST_F(CellmgrStore, IdentifiersAreNumbers) {
  std::string out;
  std::vector<std::pair<std::string, long long>> items;
  // The last one has ten digits, one more than allowed.
  for (const char* id : {"", "../1", "1a", "-1", "1234567890"}) {
    EXPECT_EQ(StoreGetSingle(st, id, out), kErrBadId) << id;
    EXPECT_EQ(StorePutSingle(st, id, "x"), kErrBadId) << id;
    EXPECT_EQ(StoreGetItem(st, id, "a", out), kErrBadId) << id;
    EXPECT_EQ(StoreListGroup(st, id, items), kErrBadId) << id;
  }
  EXPECT_EQ(StoreGetItem(st, "40", "", out), kErrBadName);
  EXPECT_EQ(StoreRemoveItem(st, "40", std::string(300, 'a')), kErrBadName);
}

TEST_F(CellmgrStore, MissingEntries) {
  std::string out;
  // Starts with an entry in the list to show that listing a group never written clears it.
  std::vector<std::pair<std::string, long long>> items = {{"stale", 1}};
  EXPECT_EQ(StoreGetSingle(st, "1", out), kErrNoEntry);
  EXPECT_EQ(StoreGetItem(st, "40", "a", out), kErrNoEntry);
  EXPECT_EQ(StoreRemoveItem(st, "40", "a"), kErrNoEntry);
  EXPECT_EQ(StoreListGroup(st, "40", items), 0);
  EXPECT_TRUE(items.empty());
}

TEST_F(CellmgrStore, WritesReplaceWholeAndKeepNoTemporaries) {
  ASSERT_EQ(StorePutSingle(st, "1", "a long first version"), 0);
  // The second text is shorter, so any remains of the first would show at its end.
  ASSERT_EQ(StorePutSingle(st, "1", "short"), 0);
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  ASSERT_EQ(StorePutItem(st, "42", "b", std::string("\0\x01", 2), 1234), 0);
  std::string out;
  ASSERT_EQ(StoreGetSingle(st, "1", out), 0);
  EXPECT_EQ(out, "short");
  ASSERT_EQ(StorePutSessionStart(st, 3, "start"), 0);
  EXPECT_TRUE(fs::is_regular_file(dir + "/state/sessions/3.start"));
  for (const auto& e : fs::recursive_directory_iterator(dir))
    EXPECT_NE(e.path().filename().string().rfind(".tmp", 0), 0u) << e.path();
  std::vector<std::pair<std::string, long long>> items;
  ASSERT_EQ(StoreListGroup(st, "42", items), 0);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, long long>>{{"b", 1234}}));
}

TEST_F(CellmgrStore, ListingSkipsWhatIsNotAnItem) {
  ASSERT_EQ(StorePutItem(st, "40", "ok", "1"), 0);
  // "sub" is a valid item name but not a regular file; the other two fail by their names.
  fs::create_directory(dir + "/state/groups/40/sub");
  std::ofstream(dir + "/state/groups/40/.tmp.1.1") << "partial";
  std::ofstream(dir + "/state/groups/40/bad%zz") << "x";
  std::vector<std::pair<std::string, long long>> items;
  ASSERT_EQ(StoreListGroup(st, "40", items), 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].first, "ok");
}

TEST_F(CellmgrStore, ReopenKeepsContent) {
  ASSERT_EQ(StorePutItem(st, "40", "a", "v"), 0);
  Store again;
  ASSERT_EQ(StoreOpen(again, dir + "/state"), 0);
  std::string out;
  ASSERT_EQ(StoreGetItem(again, "40", "a", out), 0);
  EXPECT_EQ(out, "v");
}

TEST_F(CellmgrStore, UnusableStateDirectory) {
  Store bad;
  std::ofstream(dir + "/file") << "x";
  // The parent is a regular file, so mkdir fails with something other than EEXIST, the one error
  // StoreOpen tolerates.
  EXPECT_EQ(StoreOpen(bad, dir + "/file/state"), kErrIo);
}

}  // namespace
}  // namespace cellmgr
