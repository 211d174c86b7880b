// The KQ record layer against the stand-in cell manager.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "csa.h"
#include "csatestutil.h"
#include "dbg.h"
#include "dbkq/dbkq.h"
#include "dbkq/dbkqint.h"
#include "erh.h"
#include "ipc.h"
#include "ipcint.h"
#include "irdbcmn.h"
#include "irdbtestutil.h"
#include "safemem.h"
#include "secretwatch_testutil.h"
#include "str.h"

static const char SrcId[] =
    "$Header: /src/lib/smbdb/dbkq/kqstore_test.cc /main/1 2026/12/12 vorn $";

SECRETWATCH_CXX_BLOCKS()

namespace {

constexpr char kWwn[] = "50060E8005C26200ABCDEF0123456789";

// The file name of an entry of session 2005/01/DD 000N.
std::string Name(int day, int number, long timestamp, int lun, const std::string& list) {
  char name[KQ_NAME_LEN + 1];
  snprintf(name, sizeof name, "2005.01.%02d %04d %010ld 50060E8005C26200 %d %s", day, number,
           timestamp, lun, list.c_str());
  return name;
}

// Its line, with the IR flag and the two systems.
std::string Line(int day, int number, long timestamp, int lun, const std::string& list, int ir = 0,
                 const std::string& systems = "app bkp") {
  char line[2048];
  snprintf(line, sizeof line, "2005/01/%02d %04d %s %d 7 %ld text 8 %d %s %s\\n", day, number, kWwn,
           lun, timestamp, ir, systems.c_str(), list.c_str());
  return line;
}

std::string Item(int group, const std::string& name, const std::string& content) {
  return "item " + std::to_string(group) + " \"" + name + "\" \"" + content + "\"\n";
}

std::string Lun(int day, int number, long timestamp, int lun, const std::string& list, int ir = 0,
                const std::string& systems = "app bkp") {
  return Item(150, Name(day, number, timestamp, lun, list),
              Line(day, number, timestamp, lun, list, ir, systems));
}

// Frees a list or array the layer handed out and forgets it.
template <typename T>
void Drop(T*& p) {
  if (p != nullptr) SAFE_FREE(p);
  p = nullptr;
}

void Drop(KqFileList& list) { dbKQ_freeFileList(&list); }

std::vector<std::string> Names(char** names, int n) {
  return std::vector<std::string>(names, names + n);
}

class KqStore : public IrdbStoreTest {
 protected:
  int OpenLayer() override { return dbKQ_init_on(nullptr, 0, 0); }
  int CloseLayer() override { return dbKQ_exit(); }
};

TEST_F(KqStore, OpensOnTheConfiguredOrGivenServer) {
  Open("");
  EXPECT_EQ(CsaInitialised, 1);
  EXPECT_EQ(dbKQ_exit(), 0);
  open = false;
  EXPECT_EQ(CsaInitialised, 0);
  std::filesystem::remove(kCellServer);
  EXPECT_EQ(dbKQ_init_on(kCellHost, 0, 0), 0) << ErhGetMsg();
  EXPECT_EQ(dbKQ_exit(), 0);
  EXPECT_EQ(dbKQ_init(0, 0), -1);
  dbKQ_exit();
  EXPECT_EQ(TakeError(), ERH_NOCSHOST);
  // A client that runs already is joined as "localhost".
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  EXPECT_EQ(dbKQ_init(0, 0), 0) << ErhGetMsg();
  EXPECT_EQ(ErhErrno(), 0);
  dbKQ_exit();
  EXPECT_EQ(CsaInitialised, 1);
}

TEST_F(KqStore, ListingGoesOnInBatches) {
  std::string scenario;
  for (int i = 0; i < 25; ++i) scenario += Lun(1 + i % 3, i, 1000 + i, i, "daily");
  Open(scenario);
  KqFileList holder{};
  std::vector<int> counts;
  std::vector<std::string> all;
  for (int call = 0; call < 4; ++call) {
    char** names = nullptr;
    const int n = dbKQ_fileList(&holder, 10, nullptr, &names, 1);
    counts.push_back(n);
    const std::vector<std::string> batch = Names(names, n);
    EXPECT_TRUE(std::is_sorted(batch.begin(), batch.end())) << call;
    all.insert(all.end(), batch.begin(), batch.end());
    if (n > 0) {
      EXPECT_EQ(names[n], nullptr);
    }
    Drop(names);
  }
  EXPECT_EQ(counts, (std::vector<int>{10, 10, 5, 0}));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
  Drop(holder);

  // An array grown from 10 to 21 names still ends with an empty entry;
  // the caller's own array is filled without one.
  char** names = nullptr;
  EXPECT_EQ(dbKQ_fileList(&holder, 21, nullptr, &names, 1), 21);
  EXPECT_EQ(names[21], nullptr);
  Drop(names);
  Drop(holder);
  // Two lists walked in turn each go on where they stopped.
  KqFileList other{};
  std::vector<std::string> seen;
  for (int call = 0; call < 3; ++call)
    for (KqFileList* h : {&holder, &other}) {
      EXPECT_EQ(dbKQ_fileList(h, 10, nullptr, &names, 1), call < 2 ? 10 : 5) << call;
      if (h == &holder) {
        const std::vector<std::string> batch = Names(names, call < 2 ? 10 : 5);
        seen.insert(seen.end(), batch.begin(), batch.end());
      }
      Drop(names);
    }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, all);
  Drop(holder);
  Drop(other);
  char* mine[3] = {nullptr, nullptr, nullptr};
  names = mine;
  EXPECT_EQ(dbKQ_fileList(&holder, 3, "2005.01.02 *", &names, 0), 3);
  for (char* n : mine) EXPECT_EQ(std::string(n).substr(0, 10), "2005.01.02");
  Drop(holder);
}

// Each list keeps where its walk stopped, however many are walked in turn,
// and a freed list starts again from the first name.
TEST_F(KqStore, ManyListsWalkedInTurnEachGoOn) {
  std::string scenario;
  for (int i = 0; i < 25; ++i) scenario += Lun(1 + i % 3, i, 1000 + i, i, "daily");
  Open(scenario);
  constexpr int kLists = 6;
  KqFileList lists[kLists] = {};
  std::vector<std::string> seen[kLists];
  for (int call = 0; call < 4; ++call)
    for (int l = 0; l < kLists; ++l) {
      char** names = nullptr;
      const int n = dbKQ_fileList(&lists[l], 10, nullptr, &names, 1);
      EXPECT_EQ(n, call < 2 ? 10 : call == 2 ? 5 : 0) << call << " " << l;
      const std::vector<std::string> batch = Names(names, n > 0 ? n : 0);
      seen[l].insert(seen[l].end(), batch.begin(), batch.end());
      Drop(names);
    }
  for (int l = 0; l < kLists; ++l) {
    std::sort(seen[l].begin(), seen[l].end());
    EXPECT_EQ(std::unique(seen[l].begin(), seen[l].end()), seen[l].end()) << l;
    EXPECT_EQ(seen[l].size(), 25u) << l;
    Drop(lists[l]);
  }
  char** names = nullptr;
  EXPECT_EQ(dbKQ_fileList(&lists[0], 30, nullptr, &names, 1), 25);
  Drop(names);
  Drop(lists[0]);
}

// A caller's name is a name whatever it starts with: a file named "102..."
// is scanned, not taken for a fetched list.
TEST_F(KqStore, NameArrayOfAFileNamedLikeAListCode) {
  const std::string odd = "102 0001 0000000100 50060E8005C26200 3 daily";
  Open(Item(150, odd, Line(1, 1, 100, 3, "daily")) + Lun(2, 2, 200, 5, "daily"));
  char* names[] = {const_cast<char*>(odd.c_str()), nullptr};
  KqLunEntry* e = nullptr;
  ASSERT_EQ(dbKQ_fileScanNames(names, 1, KQ_IR_ANY, nullptr, &e, 1), 1);
  EXPECT_EQ(e[0].lun, 3u);
  Drop(e);
}

TEST_F(KqStore, ScanSkipsWhatDoesNotReadOrPass) {
  Open(Lun(1, 1, 100, 1, "daily", 1) +
       Item(150, Name(1, 1, 100, 2, "daily"), "2005/01/01 0001 W 2 7 100 t 8 1 app bkp") +
       Lun(1, 1, 100, 3, "daily", 0) + Lun(1, 1, 100, 4, "weekly", 1) +
       Lun(2, 2, 200, 5, "daily", 1, "otherapp bkp"));
  KqFileList holder{};
  KqLunEntry* e = nullptr;
  int n = dbKQ_fileScan(&holder, -1, KQ_IR_ANY, nullptr, nullptr, &e, 1);
  ASSERT_EQ(n, 4);  // the ten-field file is skipped
  EXPECT_EQ(e[0].lun, 1u);
  EXPECT_EQ(e[1].lun, 3u);
  EXPECT_STREQ(e[3].appSystem, "otherapp");
  EXPECT_STREQ(e[2].listName, "weekly");
  EXPECT_EQ(e[2].timestamp, 100);
  Drop(e);
  Drop(holder);
  const struct {
    int ir;
    const char* pattern;
    const char* grep;
    int count;
  } cases[] = {
      {1, nullptr, nullptr, 3},
      {0, nullptr, nullptr, 1},
      {KQ_IR_ANY, "2005.01.02 *", nullptr, 1},
      {KQ_IR_ANY, nullptr, "otherapp", 1},
      {1, nullptr, "daily", 2},
      {KQ_IR_ANY, "nothing", nullptr, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dbKQ_fileScan(&holder, -1, c.ir, c.pattern, c.grep, &e, 1), c.count)
        << c.ir << " " << StrOrEmpty(c.pattern) << " " << StrOrEmpty(c.grep);
    Drop(e);
    Drop(holder);
  }
  // Scans by LUN, by timestamp and list, by LUN and list; into the caller's array.
  KqLunEntry mine[2];
  e = mine;
  EXPECT_EQ(dbKQ_fileScanLun(&holder, 2, KQ_IR_ANY, 3, nullptr, &e, 0), 1);
  EXPECT_EQ(mine[0].lun, 3u);
  Drop(holder);
  EXPECT_EQ(dbKQ_fileScanTimeList(&holder, 2, KQ_IR_ANY, 200, "daily", nullptr, &e, 0), 1);
  EXPECT_EQ(mine[0].lun, 5u);
  Drop(holder);
  EXPECT_EQ(dbKQ_fileScanLunList(&holder, 2, KQ_IR_ANY, 4, "weekly", nullptr, &e, 0), 1);
  Drop(holder);
  EXPECT_EQ(dbKQ_fileScanLunList(&holder, 2, KQ_IR_ANY, 4, nullptr, nullptr, &e, 0), 0);
  Drop(holder);
  // A name array: at most count names, up to an empty entry; a missing file is passed over.
  std::string n1 = Name(1, 1, 100, 3, "daily"), n2 = Name(9, 9, 9, 9, "gone"),
              n3 = Name(2, 2, 200, 5, "daily");
  char* names[] = {n1.data(), n2.data(), n3.data(), nullptr};
  EXPECT_EQ(dbKQ_fileScanNames(names, 5, KQ_IR_ANY, nullptr, &e, 1), 2);
  EXPECT_EQ(e[1].lun, 5u);
  Drop(e);
  ERH_CLEAR();
  EXPECT_EQ(dbKQ_fileScanNames(names, 1, KQ_IR_ANY, nullptr, &e, 1), 1);
  Drop(e);
}

// The faults of the cell manager's answer to one request: its error answers
// (the connection serves on) and the answers that end the connection.
struct Fault {
  const char* kind;
  int code;  // the error marked
  bool answered;
};
const Fault kFaults[] = {
    {"error 1013 2 GetGroupItem \"no such item\"", CSA_ENOTLISTED, true},
    {"error 1012 2 GetGroupItem \"[16] Device or resource busy\"", ERH_FILEACCESS, true},
    {"wrongcode 25", ERH_INTERNAL, false},
    {"close", CSA_ECOMM, false},
    {"truncate", CSA_ECOMM, false},
};

// A file the cell manager answers with an error is passed over (a name gone
// meanwhile); one not read because the connection failed ends the scan with
// -1, its cause marked, and no array handed out.
TEST_F(KqStore, ScanPassesOverAnAnswerAndStopsAtAFailedConnection) {
  for (const Fault& f : kFaults) {
    Open(Lun(1, 1, 100, 1, "daily") + Lun(1, 1, 100, 2, "daily") + Lun(1, 1, 100, 3, "daily") +
         "fault 214:2 " + f.kind + "\n");
    KqFileList holder{};
    KqLunEntry* e = nullptr;
    const int n = dbKQ_fileScan(&holder, -1, KQ_IR_ANY, nullptr, nullptr, &e, 1);
    EXPECT_EQ(n, f.answered ? 2 : -1) << f.kind;
    EXPECT_EQ(irdbAnswered(), f.answered ? 1 : 0) << f.kind;
    EXPECT_EQ(TakeError(), f.answered ? 0 : f.code) << f.kind;
    if (f.answered) {
      EXPECT_EQ(e[0].lun, 1u) << f.kind;
      EXPECT_EQ(e[1].lun, 3u) << f.kind;
    } else {
      EXPECT_EQ(e, nullptr) << f.kind;
    }
    Drop(e);
    Drop(holder);
    dbKQ_exit();
    open = false;
    AllLog();
  }
}

TEST_F(KqStore, OldestGroupAndSessionInfo) {
  Open(Lun(1, 1, 300, 1, "daily") + Lun(1, 1, 300, 2, "daily") + Lun(2, 2, 200, 3, "daily") +
       Lun(3, 3, 400, 4, "weekly") + Lun(3, 3, 400, 5, "weekly") + Lun(3, 3, 400, 6, "weekly") +
       Item(150, "2005.01.04 0004 notanumber X 7 daily", "x"));
  const struct {
    long low;
    const char* list;
    int groups;
    int count;
    unsigned firstLun;
  } cases[] = {
      {0, nullptr, 4, 1, 3},   {250, nullptr, 4, 2, 1}, {350, nullptr, 4, 3, 4},
      {401, nullptr, 4, 0, 0}, {0, "weekly", 1, 3, 4},
  };
  for (const auto& c : cases) {
    int groups = -5;
    KqLunEntry* e = nullptr;
    EXPECT_EQ(dbKQ_gimmeOlderSet(c.low, c.list, &groups, &e), c.count) << c.low;
    EXPECT_EQ(groups, c.groups) << c.low;
    if (c.count > 0) {
      EXPECT_EQ(e[0].lun, c.firstLun) << c.low;
    }
    Drop(e);
  }
  KqLunEntry* e = nullptr;
  int count = 0;
  ASSERT_EQ(dbKQ_uniqueList(KQ_IR_ANY, &e, &count), 0);
  EXPECT_EQ(count, 6);
  Drop(e);

  char app[KQ_SYSTEM_LEN + 1], bkp[KQ_SYSTEM_LEN + 1];
  ASSERT_EQ(dbKQ_sessInfo("2005/01/02 0002", app, bkp), 0);
  EXPECT_STREQ(app, "app");
  EXPECT_STREQ(bkp, "bkp");
  EXPECT_EQ(dbKQ_sessInfo("2005/01/03-3", app, bkp), 0);
  EXPECT_EQ(dbKQ_sessInfo("2005/01/05 0005", app, bkp), -1);
  EXPECT_EQ(dbKQ_sessInfo("2005/100/05-5", app, bkp), -1);  // no file-name form: no entry
}

TEST_F(KqStore, RewriteStoresEveryNamedEntry) {
  Open("");
  KqLunEntry e[4]{};
  for (KqLunEntry& x : e) {
    strcpy(x.wwn, kWwn);
    x.lun = 5;
    x.timestamp = 1234;
    strcpy(x.lunText, "t");
    strcpy(x.appSystem, "app");
    strcpy(x.bckpSystem, "bkp");
    strcpy(x.listName, "own list");
  }
  strcpy(e[0].sessId, "2005/01/02-0003");
  e[0].appSystem[0] = '\0';
  strcpy(e[1].sessId, "2005/01/02 0004");
  strcpy(e[2].sessId, "2005/01/02 4");  // not 15 characters
  strcpy(e[3].sessId, "2005/01/02x0004");
  EXPECT_EQ(dbKQ_updtSess(nullptr, e, 4), -1);
  EXPECT_STREQ(e[0].sessId, "2005/01/02 0003");
  EXPECT_EQ(e[0].flags, 0u);
  EXPECT_EQ(e[2].flags, KQ_FLAG_ERROR);
  EXPECT_EQ(e[3].flags, KQ_FLAG_ERROR);
  EXPECT_EQ(Stored("150", "2005.01.02 0003 0000001234 50060E8005C26200 5 own list"),
            std::string("2005/01/02 0003 ") + kWwn + " 5 0 1234 t 0 0 N/A bkp own list\n");
  EXPECT_NE(Stored("150", "2005.01.02 0004 0000001234 50060E8005C26200 5 own list"), "(none)");
  // A given list name names and fills every entry.
  EXPECT_EQ(dbKQ_updtSess("other", e, 2), 0);
  EXPECT_NE(Stored("150", "2005.01.02 0003 0000001234 50060E8005C26200 5 other"), "(none)");

  // Removal by entry: every matching file of the entry's session, LUN and time.
  EXPECT_EQ(dbKQ_eraseDev(nullptr, e, 1), 0);
  EXPECT_EQ(Stored("150", "2005.01.02 0003 0000001234 50060E8005C26200 5 other"), "(none)");
  EXPECT_EQ(Stored("150", "2005.01.02 0003 0000001234 50060E8005C26200 5 own list"), "(none)");
  EXPECT_EQ(dbKQ_eraseDev("other", e, 2), -1);  // the first has no file left
  EXPECT_EQ(e[0].flags, KQ_FLAG_ERROR);
  EXPECT_EQ(Stored("150", "2005.01.02 0004 0000001234 50060E8005C26200 5 other"), "(none)");
  EXPECT_NE(Stored("150", "2005.01.02 0004 0000001234 50060E8005C26200 5 own list"), "(none)");
}

// A failed store or removal does not stop the others; the first failure
// stays marked for the caller. (The stand-in's faults answer after the
// change was made.)
TEST_F(KqStore, FailuresKeepTheFirstErrorAndDoTheRest) {
  Open(
      "fault 215:1 error 1012 2 PutGroupItem \"[5] I/O error\"\n"
      "fault 216:1 error 1026 2 RemoveGroupItem \"disk gone\"\n");
  KqLunEntry e[2]{};
  for (int i = 0; i < 2; ++i) {
    snprintf(e[i].sessId, sizeof e[i].sessId, "2005/01/02 000%d", i);
    strcpy(e[i].wwn, kWwn);
    e[i].timestamp = 1;
    strcpy(e[i].listName, "l");
  }
  EXPECT_EQ(dbKQ_updtSess(nullptr, e, 2), -1);
  EXPECT_EQ(e[0].flags, KQ_FLAG_ERROR);
  EXPECT_EQ(e[1].flags, 0u);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
  EXPECT_NE(Stored("150", "2005.01.02 0001 0000000001 50060E8005C26200 0 l"), "(none)");
  EXPECT_EQ(dbKQ_updtSess(nullptr, e, 2), 0);
  EXPECT_EQ(dbKQ_eraseDev(nullptr, e, 2), -1);
  EXPECT_EQ(TakeError(), ERH_SYSTEXT);
  EXPECT_EQ(e[0].flags, KQ_FLAG_ERROR);
  EXPECT_EQ(Stored("150", "2005.01.02 0001 0000000001 50060E8005C26200 0 l"), "(none)");
}

// Locks and unlocks that fail as the test says: the client grants every
// valid lock, so dbKQ_updtSess's own calls are replaced.
class KqLocks : public KqStore {
 protected:
  void TearDown() override {
    kqI_lockFile = irdbLockFile;
    kqI_unlockFile = irdbUnlockFile;
    KqStore::TearDown();
  }
  // Two entries of session 2005/01/02 000i, i = 0 and 1, at the time given.
  void Entries(int time) {
    stamp = time;
    for (int i = 0; i < 2; ++i) {
      e[i] = KqLunEntry{};
      snprintf(e[i].sessId, sizeof e[i].sessId, "2005/01/02 000%d", i);
      strcpy(e[i].wwn, kWwn);
      e[i].timestamp = time;
      strcpy(e[i].listName, "l");
    }
  }
  static std::string FileOf(int i) {
    char name[KQ_NAME_LEN + 1];
    snprintf(name, sizeof name, "2005.01.02 000%d %010d 50060E8005C26200 0 l", i, stamp);
    return name;
  }
  static inline int stamp = 0;
  // A failure as the access layer gives it: marked, -1.
  static int Failed() {
    ERH_MARK(ERH_FILEACCESS, 0, "test", ERH_SEV_2);
    return -1;
  }
  static inline int lockFailures = 0;  // of entry 1's file, before its lock succeeds
  static inline std::vector<std::string> locks;
  static int Lock(int type, const char* name) {
    locks.push_back(name);
    if (name == FileOf(1) && lockFailures > 0) {
      --lockFailures;
      return Failed();
    }
    return irdbLockFile(type, name);
  }
  static int UnlockFailsForEntry0(int type, const char* name) {
    return name == FileOf(0) ? Failed() : irdbUnlockFile(type, name);
  }
  KqLunEntry e[2]{};
};

// A failed lock is tried again in up to three more passes; the entries
// already stored are not written again.
TEST_F(KqLocks, FailedLocksAreRetriedThreeTimes) {
  const struct {
    int failures;
    int ret;
    size_t locksOfEntry1;
  } cases[] = {{1, 0, 2}, {3, 0, 4}, {4, -1, 4}, {9, -1, 4}};
  Open("");
  kqI_lockFile = Lock;
  int time = 0;
  for (const auto& c : cases) {
    Entries(++time);
    locks.clear();
    lockFailures = c.failures;
    EXPECT_EQ(dbKQ_updtSess(nullptr, e, 2), c.ret) << c.failures;
    EXPECT_EQ(std::count(locks.begin(), locks.end(), FileOf(0)), 1) << c.failures;
    EXPECT_EQ(static_cast<size_t>(std::count(locks.begin(), locks.end(), FileOf(1))),
              c.locksOfEntry1)
        << c.failures;
    EXPECT_NE(Stored("150", FileOf(0)), "(none)") << c.failures;
    EXPECT_EQ(Stored("150", FileOf(1)) != "(none)", c.ret == 0) << c.failures;
    EXPECT_EQ(TakeError(), c.ret == 0 ? 0 : ERH_FILEACCESS) << c.failures;
  }
}

// A failed unlock leaves its file stored; its mark does not fail the
// entries after it, nor the caller's next request.
TEST_F(KqLocks, FailedUnlockKeepsTheStoreAndTheRestGoesOn) {
  Open("");
  Entries(1);
  kqI_unlockFile = UnlockFailsForEntry0;
  EXPECT_EQ(dbKQ_updtSess(nullptr, e, 2), 0);
  EXPECT_EQ(ErhErrno(), 0);
  EXPECT_EQ(e[0].flags, 0u);
  EXPECT_EQ(e[1].flags, 0u);
  EXPECT_NE(Stored("150", FileOf(0)), "(none)");
  EXPECT_NE(Stored("150", FileOf(1)), "(none)");
  char* text = nullptr;
  EXPECT_EQ(irdbGetFile(IRDB_TYPE_KQ_LUN, FileOf(1).c_str(), &text), 0) << ErhGetMsg();
  Drop(text);
}

TEST_F(KqStore, RemovalByName) {
  Open(Lun(1, 1, 1, 1, "a") + Lun(1, 1, 1, 2, "a") + Lun(1, 1, 1, 3, "a"));
  std::string a = Name(1, 1, 1, 1, "a"), b = Name(1, 1, 1, 2, "a"), c = Name(1, 1, 1, 3, "a");
  char* names[] = {a.data(), b.data(), nullptr, c.data(), c.data()};
  EXPECT_EQ(dbKQ_eraseFileList(names, 5), 0);
  EXPECT_EQ(Stored("150", a), "(none)");
  EXPECT_EQ(Stored("150", b), "(none)");
  EXPECT_NE(Stored("150", c), "(none)");
}

TEST_F(KqStore, RemovalFailuresAreCountedAndCleared) {
  Open(Lun(1, 1, 1, 1, "a") + "fault 216:1 error 1012 2 RemoveGroupItem \"[5] I/O error\"\n");
  std::string a = Name(1, 1, 1, 1, "a");
  char* names[] = {a.data(), a.data()};
  EXPECT_EQ(dbKQ_eraseFileList(names, 2), -1);
  EXPECT_EQ(ErhErrno(), 0);
  EXPECT_EQ(Stored("150", a), "(none)");
}

// A failed connection ends the removal: no request after it, its cause
// marked for the caller.
TEST_F(KqStore, RemovalStopsAtAFailedConnection) {
  Open(Lun(1, 1, 1, 1, "a") + Lun(1, 1, 1, 2, "a") + "fault 216:1 close\n");
  std::string a = Name(1, 1, 1, 1, "a"), b = Name(1, 1, 1, 2, "a");
  char* names[] = {a.data(), b.data()};
  EXPECT_EQ(dbKQ_eraseFileList(names, 2), -1);
  EXPECT_EQ(TakeError(), CSA_ECOMM);
  EXPECT_NE(Stored("150", b), "(none)");
  dbKQ_exit();
  open = false;
  EXPECT_EQ(Matching(AllLog(), "< crs1 216 ").size(), 1u);
}

TEST_F(KqStore, ExcludeFileAndLunCheck) {
  Open("");
  char* text = nullptr;
  EXPECT_EQ(dbKQ_lunCheck("ABC", 11), 0);  // no exclude file
  EXPECT_EQ(ErhErrno(), 0);
  ASSERT_EQ(dbKQ_updtExcl("[ABC]\n5\n10-12\n"), 0) << ErhGetMsg();
  ASSERT_EQ(dbKQ_getExcl(&text), 0);
  EXPECT_STREQ(text, "[ABC]\n5\n10-12\n");
  Drop(text);
  EXPECT_EQ(Stored("151", "KQexclude"), "[ABC]\n5\n10-12\n");
  const struct {
    const char* wwn;
    int lun;
    int ret;
  } cases[] = {{"ABC", 11, 1}, {"ABC", 5, 1}, {"ABC", 9, 0}, {"abc", 11, 0}, {"AB", 11, 0}};
  for (const auto& c : cases) EXPECT_EQ(dbKQ_lunCheck(c.wwn, c.lun), c.ret) << c.wwn << c.lun;
  unsigned char* table = nullptr;
  ASSERT_EQ(dbKQ_ExclMatrix("ABC", 16, &table), 0);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[11], 1);
  EXPECT_EQ(table[9], 0);
  Drop(table);
  // A syntax error anywhere, even after a match, gives -1.
  ASSERT_EQ(dbKQ_updtExcl("[ABC]\n11\n[X\n"), 0);
  EXPECT_EQ(dbKQ_lunCheck("ABC", 11), -1);
}

// Only the cell manager's answer that it has no exclude file means that
// nothing is excluded; an exclude file that cannot be read answers neither
// way, its cause marked.
TEST_F(KqStore, CheckTellsAnAbsentExcludeFileFromAnUnreadOne) {
  for (const Fault& f : kFaults) {
    Open(std::string("item 151 KQexclude \"[ABC]\\n5\\n\"\nfault 214 ") + f.kind + "\n");
    const bool absent = f.code == CSA_ENOTLISTED;
    EXPECT_EQ(dbKQ_lunCheck("ABC", 5), absent ? 0 : KQ_EXCL_UNREAD) << f.kind;
    EXPECT_EQ(TakeError(), absent ? 0 : f.code) << f.kind;
    unsigned char* table = nullptr;
    EXPECT_EQ(dbKQ_ExclMatrix("ABC", 8, &table), absent ? 0 : KQ_EXCL_UNREAD) << f.kind;
    EXPECT_EQ(table, nullptr) << f.kind;
    EXPECT_EQ(TakeError() != 0, !absent) << f.kind;
    dbKQ_exit();
    open = false;
    AllLog();
  }
}

TEST_F(KqStore, Passwords) {
  Open("");
  ASSERT_EQ(dbKQ_updtKQpwd("50:06:0b:00:00:c2:62:00", "CHBBDHBB"), 0);
  EXPECT_EQ(Stored("152", "50_06_0B_00_00_C2_62_00"), "CHBBDHBB");
  ASSERT_EQ(dbKQ_updtKQpwd("50_06_0B_00_00_C2_62_00", "EHBB"), 0);
  EXPECT_EQ(Stored("152", "50_06_0B_00_00_C2_62_00"), "EHBB");
  char* text = nullptr;
  ASSERT_EQ(dbKQ_getKQpwd("50:06:0B:00:00:C2:62:00", &text), 0);
  EXPECT_STREQ(text, "EHBB");
  Drop(text);
  ASSERT_EQ(dbKQ_updtKQpwd("50:06:0b:00:00:c2:62:00", ""), 0);
  EXPECT_EQ(Stored("152", "50_06_0B_00_00_C2_62_00"), "(none)");
  EXPECT_EQ(dbKQ_updtKQpwd(std::string(KQ_PWD_NAME_LEN + 1, 'a').c_str(), "X"), -1);
  EXPECT_EQ(TakeError(), ERH_BADPARAM);

  ASSERT_EQ(dbKQ_updtTVLpwd("mgmt", nullptr, "PWPW"), 0);
  EXPECT_EQ(Stored("152", "MGMT"), "N/A\nPWPW");
  ASSERT_EQ(dbKQ_updtTVLpwd("mgmt", "admin", "PWPW"), 0);
  EXPECT_EQ(Stored("152", "MGMT"), "admin\nPWPW");
  char* user = nullptr;
  char* password = nullptr;
  ASSERT_EQ(dbKQ_getTVLpwd("MGMT", &user, &password), 0);
  EXPECT_STREQ(user, "admin");
  EXPECT_STREQ(password, "PWPW");
  Drop(user);
  // A login longer than its item may hold is refused, the old one kept.
  EXPECT_EQ(dbKQ_updtTVLpwd("mgmt", "admin", std::string(250, 'P').c_str()), -1);
  EXPECT_EQ(TakeError(), ERH_BADPARAM);
  EXPECT_EQ(Stored("152", "MGMT"), "admin\nPWPW");
  EXPECT_EQ(dbKQ_updtTVLpwd("mgmt", "admin", std::string(249, 'P').c_str()), 0);
  ASSERT_EQ(dbKQ_updtTVLpwd("mgmt", "admin", ""), 0);
  EXPECT_EQ(Stored("152", "MGMT"), "(none)");
  EXPECT_EQ(dbKQ_getTVLpwd("mgmt", &user, &password), -1);
  ERH_CLEAR();
  // A stored empty user leaves one piece: refused.
  ASSERT_EQ(dbKQ_updtKQpwd("mgmt", "\nPWPW"), 0);
  EXPECT_EQ(dbKQ_getTVLpwd("mgmt", &user, &password), -1);
  EXPECT_EQ(user, nullptr);
}

// With every trace level on, the trace names the item but never holds the
// (reversibly scrambled) password.
TEST_F(KqStore, PasswordsAreNeverTraced) {
  Open("");
  DbgInit("pwtrace", "1-999", "");
  ASSERT_NE(DbgGetFile(), nullptr);
  const std::string path =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fileno(DbgGetFile())));
  ASSERT_EQ(dbKQ_updtKQpwd("W1", "KQSECRETKQ"), 0);
  ASSERT_EQ(dbKQ_updtTVLpwd("mgmt", "admin", "TVLSECRETTVL"), 0);
  char* user = nullptr;
  char* password = nullptr;
  ASSERT_EQ(dbKQ_getTVLpwd("mgmt", &user, &password), 0);
  Drop(user);
  fflush(DbgGetFile());
  std::ifstream in(path);
  const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DbgCleanup();
  EXPECT_NE(trace.find("Stored password 4 'W1'"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("SECRET"), std::string::npos) << trace;
}

// A password leaves no copy in the buffers of the connection to the cell
// manager once it was sent or received; the connection carries no secret
// after the operation.
// The connection to the cell manager, and whether its buffers hold a text.
const IpcEntry* Connection() {
  int handle = -1;
  return CsaGetRowHandle(0, &handle) == 0 ? ipcI_slot(handle) : nullptr;
}
bool Holds(const IpcEntry* e, std::string_view secret) {
  const std::string_view packet(reinterpret_cast<const char*>(e->packet), sizeof e->packet);
  const std::string_view ahead(e->ahead != nullptr ? e->ahead : "",
                               e->ahead != nullptr ? static_cast<size_t>(e->aheadEnd) : 0);
  return packet.find(secret) != std::string_view::npos ||
         ahead.find(secret) != std::string_view::npos;
}

TEST_F(KqStore, PasswordsLeaveNoCopyInTheConnectionsBuffers) {
  Open("");
  const IpcEntry* e = Connection();
  ASSERT_NE(e, nullptr);
  const auto holds = [e](std::string_view secret) { return Holds(e, secret); };
  ASSERT_EQ(dbKQ_updtKQpwd("W1", "KQSECRETKQ"), 0);
  EXPECT_FALSE(holds("KQSECRETKQ"));
  ASSERT_EQ(dbKQ_updtTVLpwd("mgmt", "admin", "TVLSECRETTVL"), 0);
  EXPECT_FALSE(holds("TVLSECRETTVL"));
  char* user = nullptr;
  char* password = nullptr;
  ASSERT_EQ(dbKQ_getTVLpwd("mgmt", &user, &password), 0);
  EXPECT_STREQ(password, "TVLSECRETTVL");
  Drop(user);
  EXPECT_FALSE(holds("TVLSECRETTVL"));
  EXPECT_EQ(e->flags & IPC_FLAG_SECRET, 0);
}

// Neither the store of a management login nor its fetch leaves a piece of
// the password in a block given back to the allocator: the body comes in
// chunks of 5 bytes, the second time as UTF-16, and the message buffers
// grow in blocks of 4 bytes.
TEST_F(KqStore, PasswordsLeaveNoCopyInFreedMemory) {
  const std::string password = "pw9!Xq#Z7kR";
  SmallMessageBlocks small(4);
  Open("chunk 5\nfault 214:2 utf16le\n");
  const std::vector<std::string> secrets{password};  // outlives the watch
  SecretWatch watch(secrets);
  ASSERT_EQ(dbKQ_updtTVLpwd("mgmt", "admin", password.c_str()), 0) << ErhGetMsg();
  for (int fetch = 0; fetch < 2; ++fetch) {
    char* user = nullptr;
    char* fetched = nullptr;
    ASSERT_EQ(dbKQ_getTVLpwd("mgmt", &user, &fetched), 0) << ErhGetMsg();
    EXPECT_STREQ(user, "admin");
    EXPECT_EQ(fetched, password);
    StrWipe(user, static_cast<size_t>(fetched - user) + strlen(fetched));
    Drop(user);
  }
  EXPECT_EQ(watch.found(), std::vector<std::string>{});
  EXPECT_EQ(Matching(AllLog(), "* crs1 fault utf16le").size(), 1u);
}

}  // namespace

// In local-files mode a management login is fetched from the server
// database's directory, as stored, as UTF-16 in either byte order behind a
// byte-order mark (converted), with a copy of the password after a NUL,
// and from a pipe (read in a block that grows), and a store goes to a
// client the caller started: none of them leaves a piece of the password
// in a block given back to the allocator, nor in one of a C++ object, nor
// in the connection's buffers.
TEST_F(KqStore, LocalFilesLeaveNoCopyInFreedMemory) {
  const std::string password = "pw9!Xq#Z7kR";
  const std::string content = "admin\n" + password;
  char dir[IRDB_PATH_BUF];
  std::filesystem::create_directories(irdbGetGroupPath(150, dir));
  const std::string items = irdbGetGroupPath(152, dir);
  std::filesystem::create_directories(items);
  cmtest::WriteFile(items + "/PLAIN", content);
  std::string le = "\xff\xfe", be = "\xfe\xff";
  for (char c : content) {
    le += {c, '\0'};
    be += {'\0', c};
  }
  cmtest::WriteFile(items + "/UTF16LE", le);
  cmtest::WriteFile(items + "/UTF16BE", be);
  cmtest::WriteFile(items + "/NUL", content + '\0' + password);
  const std::string pipe = items + "/PIPE";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  SmallMessageBlocks small(4);
  Start("");
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  ASSERT_EQ(dbKQ_init_on(nullptr, 0, 1), 0) << ErhGetMsg();
  open = true;
  const std::vector<std::string> secrets{password};  // outlives the watch
  {
    SecretWatch watch(secrets);
    ASSERT_EQ(dbKQ_updtTVLpwd("mgmt", "admin", password.c_str()), 0) << ErhGetMsg();
    for (const char* host : {"plain", "utf16le", "utf16be", "nul", "pipe"}) {
      // The pipe's writer waits for the reader.
      std::thread writer;
      if (strcmp(host, "pipe") == 0)
        writer = std::thread([&] {
          const int fd = ::open(pipe.c_str(), O_WRONLY);
          EXPECT_EQ(write(fd, content.data(), content.size()),
                    static_cast<ssize_t>(content.size()));
          close(fd);
        });
      char* user = nullptr;
      char* fetched = nullptr;
      EXPECT_EQ(dbKQ_getTVLpwd(host, &user, &fetched), 0) << host << ": " << ErhGetMsg();
      if (writer.joinable()) writer.join();
      ASSERT_NE(user, nullptr) << host;
      EXPECT_STREQ(user, "admin");
      EXPECT_EQ(fetched, password);
      StrWipe(user, static_cast<size_t>(fetched - user) + strlen(fetched));
      Drop(user);
    }
    EXPECT_EQ(watch.found(), std::vector<std::string>{});
  }
  EXPECT_EQ(Stored("152", "MGMT"), content);
  const IpcEntry* e = Connection();
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(Holds(e, password));
  EXPECT_EQ(e->flags & IPC_FLAG_SECRET, 0);
}
