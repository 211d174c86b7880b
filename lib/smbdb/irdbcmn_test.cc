/*
 * Checks the layer against a scripted test cell manager and, in local-files mode, against real
 * directories. The fixtures build on CsaTest: Start takes a script of items and faults, Requests
 * and AllLog show what was sent, and TakeError fetches the error a failed call marked. Openings go
 * through the layer member, which closes whatever a test leaves open, because the count and the
 * mode are process-wide and would leak into the next test. The last test covers the line-end
 * converters, which need no opening.
 */
#include "irdbcmn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cmntables.h"
#include "csa.h"
#include "csatestutil.h"
#include "dbkq/dbkq.h"
#include "dbzr/irdbzr.h"
#include "erh.h"
#include "safemem.h"
#include "secretwatch_testutil.h"

static const char SrcId[] = "$Header: /src/lib/smbdb/irdbcmn_test.cc /main/1 2026/12/12 vorn $";

namespace {

namespace fs = std::filesystem;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the pairs into strings, since the walked texts point into the list and the tests free it
// afterwards. A list with another code, or NULL, gives no pairs.
Pairs Walk(char* list) {
  Pairs out;
  IrdbListWalk walk;
  if (IrdbListBegin(&walk, list) != IRDB_LIST_CODE) return out;
  const char* name;
  const char* mtime;
  while (IrdbListNext(&walk, &name, &mtime)) out.emplace_back(name, mtime);
  return out;
}

// Keeps the layer's openings balanced whatever a test asserts.
struct Openings {
  int n = 0;
  int Init(const char* server, int flag, int local, int type) {
    // Counted before the call and whatever it returns, because irdbInit counts failing openings
    // too.
    ++n;
    return irdbInit(server, flag, local, type);
  }
  void Exit() {
    // With n at 0 nothing is closed, so a test may close by itself and the destructor only does
    // the rest.
    if (n > 0) --n, irdbExit();
  }
  ~Openings() {
    while (n > 0) Exit();
  }
};

class Irdb : public CsaTest {
 protected:
  // A member of the derived class is destroyed before its base, so left openings are closed while
  // the CsaTest part still exists.
  Openings layer;
};

TEST(IrdbTypes, TypeTableMapsTypesToGroups) {
  for (unsigned t = 0; t <= IRDB_TYPE_MAX; ++t) EXPECT_EQ(validType(t), 1) << t;
  // 31 is the closing row's type, just past the maximum; 0xFFFFFFFF is what -1 becomes as
  // unsigned.
  for (unsigned t : {31u, 0xFFFFFFFFu}) {
    EXPECT_EQ(validType(t), 0) << t;
    EXPECT_EQ(ErhErrno(), ERH_BADPARAM);
    // Cleared so that the second value has to mark its own error.
    ErhClear(__FILE__, __LINE__);
  }
  struct Row {
    int type, group;
    const char* counter;
  };
  // Samples both the ordered head of the table and the tail from type 3 on, where the rows are out
  // of order. Types 31 and -5 both end on the closing row.
  const Row rows[] = {{IRDB_TYPE_ZR_LDEV, 100, ""},
                      {IRDB_TYPE_ZR_CM, 102, ""},
                      {IRDB_TYPE_KQ_EXCLUDE, 151, ""},
                      {IRDB_TYPE_SQL, 175, ""},
                      {IRDB_TYPE_VSS_CLONE, 180, "clone"},
                      {IRDB_TYPE_VSS_METADATA, 181, "metadata"},
                      {3, 114, "tarnix_dg"},
                      {11, 110, "win32_pd"},
                      {12, 105, ""},
                      {IRDB_TYPE_END, -1, ""},
                      {-5, -1, ""}};
  for (const Row& r : rows) {
    EXPECT_EQ(getGroupID(r.type), r.group) << r.type;
    EXPECT_STREQ(getCounterName(r.type), r.counter) << r.type;
  }
}

TEST_F(Irdb, InitBindsListsTheGroupAndExitUnbinds) {
  Start();
  ASSERT_EQ(layer.Init(kCellHost, 0, 0, IRDB_TYPE_ZR_LDEV), 0) << ErhGetMsg();
  EXPECT_EQ(CsaInitialised, 1);
  // A successful opening leaves this flag at 0, whatever flag it was given.
  EXPECT_EQ(CsaExternalIpc, 0);
  layer.Exit();
  EXPECT_EQ(CsaInitialised, 0);
  // The listing of group 100 made by the opening is the only request; closing adds none.
  EXPECT_EQ(Requests(), (Lines{"< 211 \"100\"", "> 102", "> 5 \"0\" \"0\" \"\" \"\""}));
}

// A repeated opening binds no more but lists its own group; its failing
// listing fails it although the first one succeeded.
TEST_F(Irdb, RepeatedInitCountsAndChecksItsGroup) {
  // The fault strikes the second listing only, so the first and third openings succeed.
  Start("fault 211:2 error 1012 2 GetGroupList \"[2] No such file\"\n");
  ASSERT_EQ(layer.Init(kCellHost, 0, 0, IRDB_TYPE_ZR_LDEV), 0) << ErhGetMsg();
  EXPECT_EQ(layer.Init(kCellHost, 0, 0, IRDB_TYPE_ZR_EXCLUDE), -1);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
  EXPECT_EQ(layer.Init(kCellHost, 0, 0, IRDB_TYPE_ZR_CM), 0) << ErhGetMsg();
  // Three openings count, the failed one included: two closings leave the count at 1 and the
  // binding in place, and the third ends it.
  layer.Exit();
  layer.Exit();
  EXPECT_EQ(CsaInitialised, 1);
  layer.Exit();
  EXPECT_EQ(CsaInitialised, 0);
  const Lines log = AllLog();
  // One such line for three openings shows that only the first one bound.
  EXPECT_EQ(Matching(log, "< crs1 0 ").size(), 1u);
  EXPECT_EQ(Matching(log, "< crs1 211 "),
            (Lines{"< crs1 211 \"100\"", "< crs1 211 \"101\"", "< crs1 211 \"102\""}));
}

// Bind connects before the layer does, so irdbInit finds CsaInitialised set and the closing must
// leave it set.
TEST_F(Irdb, JoinsABindingItDidNotMakeAndLeavesIt) {
  Bind();
  ASSERT_EQ(layer.Init(kCellHost, 1, 0, IRDB_TYPE_VSS_CLONE), 0) << ErhGetMsg();
  EXPECT_EQ(CsaExternalIpc, 0);
  layer.Exit();
  EXPECT_EQ(CsaInitialised, 1);
  EXPECT_EQ(Requests(), (Lines{"< 211 \"180\"", "> 102", "> 5 \"0\" \"0\" \"\" \"\""}));
}

TEST_F(Irdb, InitNeedsAReachableCellManager) {
  // An empty and a NULL server take the same branch.
  for (const char* server : {"", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(layer.Init(server, 0, 0, IRDB_TYPE_ZR_LDEV), -1);
    EXPECT_EQ(TakeError(), CSA_ENOCELL);
    // The failed opening was counted. Without this closing the next one would pass as a repeated
    // opening and skip the server check.
    layer.Exit();
  }
  EXPECT_EQ(layer.Init(kCellHost, 0, 0, IRDB_TYPE_ZR_LDEV), -1);  // nothing listens
  // Which error a refused connection marks is left open; it only must not be 0.
  EXPECT_NE(TakeError(), 0);
  EXPECT_EQ(CsaInitialised, 0);
}

TEST_F(Irdb, FilesAreStoredReadAndRemoved) {
  Start();
  ASSERT_EQ(layer.Init(kCellHost, 0, 0, IRDB_TYPE_ZR_EXCLUDE), 0) << ErhGetMsg();
  ASSERT_EQ(irdbPutFile(IRDB_TYPE_ZR_EXCLUDE, "ZRexclude", "[1]\n5\n"), 0) << ErhGetMsg();
  // Looks into the test cell manager's own state, which shows that type 1 was stored under group
  // 101.
  EXPECT_EQ(cmtest::ReadFile(cm.StatePath("groups/101/ZRexclude")), "[1]\n5\n");
  char* text = nullptr;
  ASSERT_EQ(irdbGetFile(IRDB_TYPE_ZR_EXCLUDE, "ZRexclude", &text), 0) << ErhGetMsg();
  EXPECT_STREQ(text, "[1]\n5\n");
  SAFE_FREE(text);
  EXPECT_EQ(irdbRemFile(IRDB_TYPE_ZR_EXCLUDE, "ZRexclude"), 0) << ErhGetMsg();
  // The get resets text before it fails, so the freed pointer of the earlier get is not left
  // behind.
  EXPECT_EQ(irdbGetFile(IRDB_TYPE_ZR_EXCLUDE, "ZRexclude", &text), -1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(TakeError(), CSA_ENOTLISTED);

  // The length is given because the NUL in the middle would otherwise end the string after one
  // byte.
  const std::string bytes("x\0\xff", 3);
  ASSERT_EQ(irdbPutBinaryFile(IRDB_TYPE_VSS_METADATA, "m1", bytes.data(), 3), 0) << ErhGetMsg();
  int size = 0;
  ASSERT_EQ(irdbGetBinaryFile(IRDB_TYPE_VSS_METADATA, "m1", &text, &size), 0) << ErhGetMsg();
  EXPECT_EQ(std::string(text, static_cast<size_t>(size)), bytes);
  SAFE_FREE(text);
}

// Only the cell manager's answer that an item does not exist means an absent
// record; its other errors are answers too, after which the layer serves
// on; a failed connection or an answer not read to its end is neither.
TEST_F(Irdb, FailedGetsTellAnAnswerFromALostConnection) {
  // Each row holds a fault on the first get and the two answers expected after it. With no fault
  // the item is simply absent; a busy item is an answer but not an absence; the last three lose
  // the connection or leave the reply unread.
  const struct {
    const char* fault;
    int answered, notFound;
  } cases[] = {
      {"", 1, 1},
      {"fault 214:1 error 1012 2 GetGroupItem \"[16] Device or resource busy\"", 1, 0},
      {"fault 214:1 wrongcode 25", 0, 0},
      {"fault 214:1 close", 0, 0},
      {"fault 214:1 truncate", 0, 0},
  };
  for (const auto& c : cases) {
    Start(std::string(c.fault) + "\nitem 101 present x\n");
    ASSERT_EQ(layer.Init(kCellHost, 0, 0, IRDB_TYPE_ZR_EXCLUDE), 0) << ErhGetMsg();
    char* text = nullptr;
    EXPECT_EQ(irdbGetFile(IRDB_TYPE_ZR_EXCLUDE, "absent", &text), -1) << c.fault;
    // Both questions come before TakeError, because irdbNotFound reads the error still marked.
    EXPECT_EQ(irdbAnswered(), c.answered) << c.fault;
    EXPECT_EQ(irdbNotFound(), c.notFound) << c.fault;
    TakeError();
    // A second get, of an item that exists, shows whether the connection really serves on: it
    // succeeds after an answer and fails after a lost connection.
    EXPECT_EQ(irdbGetFile(IRDB_TYPE_ZR_EXCLUDE, "present", &text), c.answered ? 0 : -1) << c.fault;
    if (text != nullptr) SAFE_FREE(text);
    TakeError();
    // Ends the binding so that the next case connects to its own server.
    layer.Exit();
    AllLog();
  }
}

// Type and name are checked before anything is sent; locks send nothing.
TEST_F(Irdb, ChecksComeBeforeAnyRequest) {
  Start();
  ASSERT_EQ(layer.Init(kCellHost, 0, 0, IRDB_TYPE_ZR_LDEV), 0) << ErhGetMsg();
  // Starts as a non-NULL value, so the NULL checks below prove that a refused get resets it.
  char* text = reinterpret_cast<char*>(&text);
  // 31 lies just above the valid range, and -1 checks the cast to unsigned.
  for (int type : {IRDB_TYPE_END, -1}) {
    EXPECT_EQ(irdbGetFile(type, "a", &text), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(TakeError(), ERH_BADPARAM);
    EXPECT_EQ(irdbListFiles(type, &text), -1);
    EXPECT_EQ(TakeError(), ERH_BADPARAM);
  }
  for (const char* name : {"", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(irdbGetFile(IRDB_TYPE_ZR_LDEV, name, &text), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(TakeError(), ERH_BADITEMNAME);
    EXPECT_EQ(irdbPutFile(IRDB_TYPE_ZR_LDEV, name, "x"), -1);
    EXPECT_EQ(TakeError(), ERH_BADITEMNAME);
    EXPECT_EQ(irdbRemFile(IRDB_TYPE_ZR_LDEV, name), -1);
    EXPECT_EQ(TakeError(), ERH_BADITEMNAME);
  }
  EXPECT_EQ(irdbLockFile(IRDB_TYPE_ZR_LDEV, "1_2"), 0);
  EXPECT_EQ(irdbUnlockFile(IRDB_TYPE_ZR_LDEV, "1_2"), 0);
  EXPECT_EQ(irdbLockFile(IRDB_TYPE_ZR_LDEV, ""), -1);
  EXPECT_EQ(TakeError(), ERH_BADITEMNAME);
  // Only the opening's own listing was sent; the refused calls and the locks added nothing.
  EXPECT_EQ(Requests(), (Lines{"< 211 \"100\"", "> 102", "> 5 \"0\" \"0\" \"\" \"\""}));
}

// The lookup answers from the list of its first call while the layer is
// open, whatever type a later call names.
TEST_F(Irdb, ListsAndLooksUpFiles) {
  // Two items in group 100 and one in group 102, so that a lookup shows which group's list it
  // used.
  Start(
      "item 100 345_298 x 1700000000\n"
      "item 100 345_299 y 1600000000\n"
      "item 102 9_9 \"301 h#\\n\" 1500000000\n");
  ASSERT_EQ(layer.Init(kCellHost, 0, 0, IRDB_TYPE_ZR_LDEV), 0) << ErhGetMsg();
  char* list = nullptr;
  ASSERT_EQ(irdbListFiles(IRDB_TYPE_ZR_LDEV, &list), 0) << ErhGetMsg();
  EXPECT_EQ(Walk(list), (Pairs{{"345_298", "1700000000"}, {"345_299", "1600000000"}}));
  SAFE_FREE(list);
  EXPECT_EQ(irdbFileExistInFileList(IRDB_TYPE_ZR_LDEV, "345_298"), 0);
  // A prefix of both listed names, which an exact comparison must not accept.
  EXPECT_EQ(irdbFileExistInFileList(IRDB_TYPE_ZR_LDEV, "345_29"), IRDB_NOT_IN_LIST);
  // The type names group 102, yet the cached list of group 100 answers: 345_299 is found and 9_9
  // is not.
  EXPECT_EQ(irdbFileExistInFileList(IRDB_TYPE_ZR_CM, "345_299"), 0);
  EXPECT_EQ(irdbFileExistInFileList(IRDB_TYPE_ZR_CM, "9_9"), IRDB_NOT_IN_LIST);
  // Closing drops the cache, so the first lookup after the new opening lists group 102 and finds
  // 9_9.
  layer.Exit();
  ASSERT_EQ(layer.Init(kCellHost, 0, 0, IRDB_TYPE_ZR_CM), 0) << ErhGetMsg();
  EXPECT_EQ(irdbFileExistInFileList(IRDB_TYPE_ZR_CM, "9_9"), 0);
}

// Local-files mode reads the group directories of the server database.
class IrdbLocal : public Irdb {
 protected:
  void SetUp() override {
    Irdb::SetUp();
    char path[IRDB_PATH_BUF];
    ldev = irdbGetGroupPath(100, path);
    // Removes the whole server database, so that files left by an earlier test do not show up in
    // listings.
    fs::remove_all(CmnDirTable[CmnDirServerDb]);
    fs::create_directories(ldev);
  }
  void Write(const std::string& name, const std::string& bytes) {
    cmtest::WriteFile(ldev + "/" + name, bytes);
  }
  // The local directory of group 100, the group of IRDB_TYPE_ZR_LDEV.
  std::string ldev;
};

TEST_F(IrdbLocal, GroupDirectories) {
  char path[IRDB_PATH_BUF];
  EXPECT_STREQ(irdbGetGroupPath(100, path), "/var/opt/vorn/server/db40/zrdb/ldev");
  EXPECT_STREQ(irdbGetGroupPath(101, path), "/var/opt/vorn/server/db40/zrdb/exclude");
  EXPECT_STREQ(irdbGetGroupPath(151, path), "/var/opt/vorn/server/db40/kqdb/exclude");
  EXPECT_STREQ(irdbGetGroupPath(182, path), "/var/opt/vorn/server/db40/vssdb/counter");
  // Group 102 belongs to a valid type but has no local directory.
  EXPECT_STREQ(irdbGetGroupPath(102, path), "");
  EXPECT_EQ(TakeError(), ERH_BADPARAM);
}

// A text file comes whole; a UTF-16 one (a byte-order mark first) as UTF-8,
// as the cell manager sends it, an odd last byte taken as a unit's low one.
TEST_F(IrdbLocal, ReadsWholeFilesAndUtf16AsUtf8) {
  // A NULL server is fine here, because irdbInit takes the local branch before it looks at the
  // server.
  ASSERT_EQ(layer.Init(nullptr, 0, 1, IRDB_TYPE_ZR_LDEV), 0) << ErhGetMsg();
  EXPECT_EQ(irdbFlagDBLocal, 1);
  // Exactly one read chunk of 81920 bytes; the longer text has 2 * 81920 + 4 = 163844 bytes and
  // ends inside a third chunk.
  const std::string full(IRDB_LOCAL_CHUNK, 'a');
  const std::string longer = full + full + "tail";
  using namespace std::string_literals;
  // Pairs of stored bytes and expected text. The s suffix keeps the embedded NULs. In the
  // little-endian case the unit 0x00E9 becomes the two bytes C3 A9; a lone FF is no byte-order
  // mark and stays as it is.
  const std::pair<std::string, std::string> files[] = {
      {full, full},
      {longer, longer},
      {"", ""},
      {"\xff\xfex\0\xe9\0"s, "x\xc3\xa9"},
      {"\xfe\xff\0y\0z"s, "yz"},
      {"\xff\xfex\0y"s, "xy"},
      {"\xff\xfe", ""},
      {"\xff", "\xff"},
  };
  for (const auto& [bytes, want] : files) {
    Write("f", bytes);
    char* text = nullptr;
    ASSERT_EQ(irdbGetFile(IRDB_TYPE_ZR_LDEV, "f", &text), 0) << ErhGetMsg();
    EXPECT_EQ(std::string(text), want);
    SAFE_FREE(text);
  }
  char* text = nullptr;
  EXPECT_EQ(irdbGetFile(IRDB_TYPE_ZR_LDEV, "missing", &text), -1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
  // A name of 1024 characters cannot fit behind the directory in a path buffer of IRDB_PATH_BUF
  // bytes, so the name is refused.
  EXPECT_EQ(irdbGetLocalFile(100, std::string(IRDB_PATH_BUF, 'n').c_str(), &text), -1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(TakeError(), ERH_BADITEMNAME);
  // Stores still go to the cell-manager client, which this mode does not start.
  EXPECT_EQ(irdbPutFile(IRDB_TYPE_ZR_LDEV, "f", "x"), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTRUNNING);
}

// A binary get measures the bytes read, not the text up to its first NUL,
// and gives them as stored: a leading byte-order mark stays (a text get
// converts the text). A file whose size an int cannot hold is refused unread.
TEST_F(IrdbLocal, BinaryGetGivesTheBytesAsStored) {
  ASSERT_EQ(layer.Init(nullptr, 0, 1, IRDB_TYPE_ZR_LDEV), 0) << ErhGetMsg();
  // Covers an inner, a leading and a final NUL, a lone NUL, an empty file, and both byte-order
  // marks with and without text behind them.
  for (const std::string& bytes :
       {std::string("a\0b\xff\0", 5), std::string("\0", 1), std::string(), std::string("ab"),
        std::string("\xff\xfez\0y\0", 6), std::string("\xfe\xff\0a", 4),
        std::string("\xff\xfe", 2)}) {
    Write("bin", bytes);
    char* data = nullptr;
    // Starts at -1 so that the 0 of the empty file must have been written by the call.
    int size = -1;
    ASSERT_EQ(irdbGetBinaryFile(IRDB_TYPE_ZR_LDEV, "bin", &data, &size), 0) << ErhGetMsg();
    ASSERT_EQ(size, static_cast<int>(bytes.size()));
    EXPECT_EQ(std::string(data, static_cast<size_t>(size)), bytes);
    SAFE_FREE(data);
  }
  Write("huge", "");
  // Only the size is set and no data is written. The cast comes before the addition, since INT_MAX
  // + 1 would overflow an int.
  fs::resize_file(ldev + "/huge", static_cast<uintmax_t>(INT_MAX) + 1);
  char* data = nullptr;
  int size = -1;
  EXPECT_EQ(irdbGetBinaryFile(IRDB_TYPE_ZR_LDEV, "huge", &data, &size), -1);
  EXPECT_EQ(data, nullptr);
  // The system error tells this refusal from other file errors, which are also marked
  // ERH_FILEACCESS.
  EXPECT_NE(std::string(ErhState.sysErr).find(strerror(EFBIG)), std::string::npos)
      << ErhState.sysErr;
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
}

// A password read from a pipe, whose size is not known before, grows its
// block geometrically: the blocks it takes add up to a few times its size,
// not to the square of its size over the read chunk's. The count handed
// out covers the whole text.
TEST_F(IrdbLocal, SecretFromAPipeGrowsGeometrically) {
  char path[IRDB_PATH_BUF];
  const std::string pipe = std::string(irdbGetGroupPath(152, path)) + "/PIPE";
  fs::create_directories(fs::path(pipe).parent_path());
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(layer.Init(nullptr, 0, 1, IRDB_TYPE_KQ_PWD), 0) << ErhGetMsg();
  // 2 << 20 is 2097152 bytes, about 26 read chunks, enough to tell the two ways of growing apart.
  const std::string content(2 << 20, 'p');
  // The pipe's writer waits for the reader.
  std::thread writer([&] {
    const int fd = open(pipe.c_str(), O_WRONLY);
    for (size_t at = 0; fd >= 0 && at < content.size();) {
      // A write to a pipe may take fewer bytes than offered, so the loop goes on from where it
      // stopped.
      const ssize_t n = write(fd, content.data() + at, content.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(fd);
  });
  char* text = nullptr;
  size_t size = 0;
  unsigned long allocated = 0;
  {
    // The inner block limits the watch to the get, so other allocations of the test stay out of
    // the sum.
    SecretWatch watch({"unused"});
    EXPECT_EQ(irdbGetFile(IRDB_TYPE_KQ_PWD, "PIPE", &text, &size), 0) << ErhGetMsg();
    allocated = watch.allocated();
  }
  // Joined before the next ASSERT, which may leave the test: destroying a thread that is still
  // joinable ends the program.
  writer.join();
  ASSERT_NE(text, nullptr);
  // The count includes the terminating NUL.
  EXPECT_EQ(size, content.size() + 1);
  EXPECT_EQ(text, content);
  SAFE_FREE(text);
  // Doubling blocks add up to a small multiple of the size. Growing by one chunk each time would
  // take 81920 * (1 + ... + 26), about 28.8 million bytes or nearly 14 times the content, and fail
  // here.
  EXPECT_LT(allocated, 5 * content.size());
}

// Of the five entries only the plain file and the link to it are listed; the hidden file, the
// directory and the pipe are passed over without an error.
TEST_F(IrdbLocal, ListsRegularFilesAndLinks) {
  Write("b_file", "1");
  Write(".hidden", "2");
  fs::create_directory(ldev + "/sub");
  ASSERT_EQ(mkfifo((ldev + "/fifo").c_str(), 0600), 0);
  fs::create_symlink(ldev + "/b_file", ldev + "/a_link");
  char* list = nullptr;
  ASSERT_EQ(irdbListLocalFiles(100, &list), 0) << ErhGetMsg();
  Pairs got = Walk(list);
  SAFE_FREE(list);
  // A directory is read in no fixed order.
  std::sort(got.begin(), got.end());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, "a_link");
  EXPECT_EQ(got[1].first, "b_file");
  struct stat st;
  ASSERT_EQ(stat((ldev + "/b_file").c_str(), &st), 0);
  EXPECT_EQ(got[1].second, std::to_string(st.st_mtime));

  // A dangling link fails the listing; the other names stay in it.
  fs::create_symlink(ldev + "/nowhere", ldev + "/c_dangling");
  ASSERT_EQ(irdbListLocalFiles(100, &list), -1);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
  EXPECT_EQ(Walk(list).size(), 2u);
  SAFE_FREE(list);
  // The opening fails because its listing does, but local-files mode stays set, so the
  // irdbListFiles below still reads the directory.
  ASSERT_EQ(layer.Init(nullptr, 0, 1, IRDB_TYPE_ZR_LDEV), -1);
  TakeError();
  EXPECT_EQ(irdbListFiles(IRDB_TYPE_ZR_LDEV, &list), -1);  // a failed list is not handed out
  EXPECT_EQ(list, nullptr);
  TakeError();
  EXPECT_EQ(irdbListLocalFiles(101, &list), -1);  // no such directory
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
  SAFE_FREE(list);
}

TEST_F(IrdbLocal, LocalFilesAreWrittenAndReadWhole) {
  const std::string path = "/tmp/irdb-local.txt";
  ASSERT_EQ(irdbWriteLocalFile(path.c_str(), "[1]\n2\n"), 0) << ErhGetMsg();
  char* text = irdbReadLocalFile(path.c_str());
  ASSERT_NE(text, nullptr) << ErhGetMsg();
  EXPECT_STREQ(text, "[1]\n2\n");
  SAFE_FREE(text);
  // Writing an empty text over the earlier one must leave nothing of it behind.
  ASSERT_EQ(irdbWriteLocalFile(path.c_str(), ""), 0);
  text = irdbReadLocalFile(path.c_str());
  // An empty file gives an empty text, not NULL, which is kept for failures.
  EXPECT_STREQ(text, "");
  SAFE_FREE(text);
  EXPECT_EQ(irdbReadLocalFile("/tmp/none/such"), nullptr);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
  for (const char* none : {"", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(irdbReadLocalFile(none), nullptr);
    EXPECT_EQ(TakeError(), ERH_BADPARAM);
  }
  EXPECT_EQ(irdbWriteLocalFile("/tmp/none/such", "x"), -1);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
}

// In local-files mode a file that does not exist is the absent record, so
// neither exclude check excludes anything; a file that cannot be read (a
// directory in its place) stays a failure of both.
TEST_F(IrdbLocal, AFileThatDoesNotExistIsNotFound) {
  char path[IRDB_PATH_BUF];
  // The path is copied into a string at once, because the next call reuses the same buffer.
  const std::string kq = std::string(irdbGetGroupPath(151, path)) + "/" + KQ_EXCLUDE_FILE;
  const std::string zr = std::string(irdbGetGroupPath(101, path)) + "/" + ZR_EXCLUDE_FILE;
  // Only the directories are made, so the opening can list its group while the exclude files
  // themselves are absent.
  fs::create_directories(fs::path(kq).parent_path());
  fs::create_directories(fs::path(zr).parent_path());
  ASSERT_EQ(layer.Init(nullptr, 0, 1, IRDB_TYPE_KQ_EXCLUDE), 0) << ErhGetMsg();
  char* text = nullptr;
  EXPECT_EQ(irdbGetFile(IRDB_TYPE_KQ_EXCLUDE, KQ_EXCLUDE_FILE, &text), -1);
  EXPECT_EQ(irdbNotFound(), 1);
  TakeError();
  EXPECT_EQ(dbKQ_lunCheck("ABC", 5), 0);
  EXPECT_EQ(dbZR_ldevCheck(345, 298), 0);
  // The checks must also leave no error marked when the record is merely absent.
  EXPECT_EQ(TakeError(), 0);
  // A directory under the file's name exists but cannot be read as a file, so the get fails
  // without meaning an absent record.
  fs::create_directory(kq);
  fs::create_directory(zr);
  EXPECT_EQ(irdbGetFile(IRDB_TYPE_KQ_EXCLUDE, KQ_EXCLUDE_FILE, &text), -1);
  EXPECT_EQ(irdbNotFound(), 0);
  TakeError();
  // The two checks report the same failure differently: this one with KQ_EXCL_UNREAD, the other
  // with -1.
  EXPECT_EQ(dbKQ_lunCheck("ABC", 5), KQ_EXCL_UNREAD);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
  EXPECT_EQ(dbZR_ldevCheck(345, 298), -1);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
}

TEST(IrdbCrLf, ConvertersAddAndDropCarriageReturns) {
  // Only the CR directly before an LF goes: of two CRs before an LF one stays, and a CR elsewhere
  // is kept.
  const std::pair<std::string, std::string> dropped[] = {
      {"a\r\nb\rc\r\n", "a\nb\rc\n"}, {"\r\r\n", "\r\n"}, {"", ""}, {"\r", "\r"}};
  for (const auto& [in, want] : dropped) {
    // The converter edits in place, so it works on a copy of the constant input.
    std::string buf = in;
    EXPECT_STREQ(irdb::_internalIRDB_inplace_del_CR(buf.data()), want.c_str()) << in;
  }
  EXPECT_EQ(irdb::_internalIRDB_inplace_del_CR(nullptr), nullptr);

  std::string eleven, elevenCrLf;
  // Eleven bare LFs make the text grow from 22 to 33 bytes, so the result needs room for every
  // added CR.
  for (int i = 0; i < 11; ++i) eleven += "x\n", elevenCrLf += "x\r\n";
  const std::pair<std::string, std::string> inserted[] = {
      {"a\nb\r\nc", "a\r\nb\r\nc"}, {"\n", "\r\n"}, {"\r\n\n", "\r\n\r\n"}, {eleven, elevenCrLf}};
  for (const auto& [in, want] : inserted) {
    char* out = irdb::_internalIRDB_insert_CR(in.c_str());
    ASSERT_NE(out, nullptr) << in;
    EXPECT_EQ(std::string(out), want);
    SAFE_FREE(out);
  }
  // NULL here means nothing to insert, so a caller goes on with its own text.
  for (const char* none : {"a\r\nb", "", "plain", static_cast<const char*>(nullptr)})
    EXPECT_EQ(irdb::_internalIRDB_insert_CR(none), nullptr);
}

}  // namespace
