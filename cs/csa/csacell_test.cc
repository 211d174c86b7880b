// A manager of managers and its members against two stand-in cell managers
// (the cell manager on 127.0.0.1, a member on 127.0.0.2): the server list,
// import and export of members, the CD-ROM table and the configured servers.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "cmninit.h"
#include "cmntables.h"
#include "csaint.h"
#include "csatestutilint.h"
#include "dbg.h"
#include "safemem.h"
#include "strmsg.h"

// Drives the manager calls in-process and compares their return value and marked error, the list
// messages they hand back, and the single files and request logs left by the two cell managers.
// The fixture names the hosts through VORN_HOSTS, so SetUp has to run before a bind. Cell starts
// the cell manager, makes it row 0 and then starts the member. The manager's own name is known
// only once MCsaInit has filled row 0, so a test that needs it in file 8 writes the list
// afterwards with MCsaPutSingleFile, and that write counts in the logged 203 requests.
static const char SrcId[] = "$Header: /src/cs/csa/csacell_test.cc /main/1 2026/12/12 vorn $";

namespace {

using cmtest::TMsg;

constexpr char kMemberAddress[] = "127.0.0.2";
constexpr char kNoPortAddress[] = "127.0.0.3";
// Pairs of name and address. No test starts a server on the address of "gone", so binding it
// fails.
constexpr char kHosts[] = "member:127.0.0.2:noport:127.0.0.3:gone:127.0.0.9";
// A member whose rights word has every bit set; its manager is filled in.
constexpr char kMemberHello[] = "hello 0xFFFFFFFF 7 \"member B.02\" info 3 ";

// A list message: one vector of fields per entry of n fields.
std::vector<std::vector<std::string>> Entries(char* list, int n, int* code) {
  StrMsg m;
  StrMsgInit(&m);
  *code = StrMsgParseStart(&m, list);
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> entry;
  for (const char* f; (f = StrMsgParseNext(&m)) != nullptr;) {
    entry.push_back(f);
    // A moved-from vector has no specified content, so it is cleared before the next entry is
    // gathered.
    if (static_cast<int>(entry.size()) == n) out.push_back(std::move(entry)), entry.clear();
  }
  // Leftover fields mean that the message's field count is no multiple of n.
  EXPECT_TRUE(entry.empty());
  // The fields are already copied into strings here, so the result does not depend on the parser's
  // buffers.
  StrMsgFreeBuffers(&m);
  return out;
}

class CsaCell : public CsaOwnTest {
 protected:
  void SetUp() override {
    CsaOwnTest::SetUp();
    setenv("VORN_HOSTS", kHosts, 1);
  }
  void TearDown() override {
    CsaOwnTest::TearDown();
    // A negative pid means that the test started no member, so there is nothing to stop.
    EXPECT_TRUE(member.pid < 0 || member.Stop());
    // A configuration file left behind would break the test that first expects none.
    for (const char* f : {CmnMomServerFile, "cell/mmdb_server"}) unlink(ConfigFile(f).c_str());
  }
  static std::string ConfigFile(const char* name) {
    return std::string(CmnDirTable[CmnDirServerConfig]) + "/" + name;
  }
  static void WriteConfig(const char* name, const std::string& text) {
    // Parents come before children, and results are ignored because the directories may already
    // exist. The last one is needed for names such as "cell/mmdb_server".
    mkdir("/etc/opt/vorn", 0755);
    mkdir(CmnDirTable[CmnDirServerConfig], 0755);
    mkdir(ConfigFile("cell").c_str(), 0755);
    cmtest::WriteFile(ConfigFile(name), text);
  }
  // The cell manager with member list members, bound as row 0, and the
  // member stand-in with the scenario.
  void Cell(const std::string& members, const std::string& memberScenario,
            const std::string& managerScenario = "") {
    std::string quoted;
    // The list must stay on one scenario line, so each line break becomes a backslash and an n.
    for (char c : members) quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
    Start("file 8 \"" + quoted + "\"\n" + managerScenario);
    ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
    manager = CsaServerTable[0].host;
    ASSERT_TRUE(member.Start(memberScenario, cmtest::kInetPort, kMemberAddress))
        << member.stderrText();
  }
  std::string Single(cmtest::StandIn& s, const std::string& id) {
    return cmtest::ReadFile(s.StatePath("single/" + id));
  }
  cmtest::StandIn member;
  std::string manager;  // row 0's host
};

TEST_F(CsaCell, ServerListBindsEveryMember) {
  FakeCell noPort(TMsg{CSA_MSG_PORT, {"4711"}}, {}, 0, kHelloResult, kNoPortAddress);
  Start();
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  manager = CsaServerTable[0].host;
  // The list mixes blank lines, padding and a CR; none of these may show up as an entry or in a
  // host name.
  ASSERT_EQ(
      MCsaPutSingleFile(0, CSA_MEMBERS_FILE, (manager + "\n\n gone \r\nmember\nnoport\n").c_str()),
      0);
  ASSERT_TRUE(member.Start(kMemberHello + manager + "\n", cmtest::kInetPort, kMemberAddress));
  // A member bound before is closed and bound again.
  ASSERT_EQ(MCsaBindServer("member"), 1) << ErhGetMsg();
  char* list = nullptr;
  ASSERT_EQ(MCsaGetServers(&list), 0) << ErhGetMsg();
  int code = 0;
  const auto servers = Entries(list, 7, &code);
  SAFE_FREE(list);
  EXPECT_EQ(code, CSA_DATA_SERVERS);
  using E = std::vector<std::string>;
  // Unreachable members are packed during binding, so "gone" and "noport" come first in list
  // order. The connected rows follow in table order: row 0, then the member in row 1. The member's
  // status is 0 because its rights word has every bit set, while the manager gets 2.
  EXPECT_EQ(servers, (std::vector<E>{
                         E{"gone", "1", "-", "-1", "-", "-", "0"},
                         E{"noport", "3", "-", "-1", "-", "-", "0"},
                         // The member names the cell manager as its manager.
                         E{manager, "2", manager, "0", " A.01.00", "", "0"},
                         E{"member", "0", manager, "7", " B.02", "info", "3"},
                     }));
  // BindMember clears the error of a failed bind, so unreachable members leave no error marked.
  EXPECT_EQ(ErhErrno(), 0);
  StopAll();
  EXPECT_EQ(Matching(member.Log(), "< crs").size(), 2u);  // two hellos
  // The second hello came over a second connection, which shows that the early bind was not simply
  // reused.
  EXPECT_EQ(Matching(member.Log(), "< crs2 0 ").size(), 1u);
}

TEST_F(CsaCell, ServerListInTheCallersBufferAndItsChecks) {
  char* list = nullptr;
  EXPECT_EQ(MCsaGetServers(&list), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTRUNNING);
  // Without a member list there is no server list.
  Bind();
  EXPECT_EQ(MCsaGetServers(&list), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTLISTED);
  // An empty list file, unlike an absent one, reads successfully. No member is bound, and row 0 is
  // still connected because CloseMembers starts at row 1.
  ASSERT_EQ(MCsaPutSingleFile(0, CSA_MEMBERS_FILE, ""), 0);
  std::vector<char> buffer(CSA_LIST_BUFFER);
  list = buffer.data();
  ASSERT_EQ(MCsaGetServers(&list), 0) << ErhGetMsg();
  // A non-null pointer passed in is used as the buffer, so it must not be freed here; with null,
  // as in the test before, the caller frees the list.
  EXPECT_EQ(list, buffer.data());
  int code = 0;
  EXPECT_EQ(Entries(list, 7, &code).size(), 1u);  // the cell manager
  EXPECT_EQ(code, CSA_DATA_SERVERS);
}

TEST_F(CsaCell, ImportListsTheMemberAndNamesTheManagerInIt) {
  Cell("", kMemberHello + std::string("\"\"\n"));
  ASSERT_EQ(MCsaImportServer("member"), 0) << ErhGetMsg();
  // Once more: the list is written unchanged, the member's name again.
  ASSERT_EQ(MCsaImportServer("member"), 0) << ErhGetMsg();
  EXPECT_EQ(CsaServerTable[1].connected, 1);  // the member's row stays cached
  StopAll();
  // Adding to an empty list puts the manager's own line first.
  EXPECT_EQ(Single(cm, "8"), manager + "\nmember\n");
  // Both writes have the same length: the name plus 8, for a line break, the six letters of
  // "member" and another line break.
  EXPECT_EQ(Matching(cm.LogOf("crs1"), "< 203 "),
            Lines(2, "< 203 \"8\" \"" + std::to_string(manager.size() + 8) + "\""));
  EXPECT_EQ(Single(member, "16"), manager);
  EXPECT_EQ(Matching(member.Log(), "< crs1 203 ").size(), 2u);
}

TEST_F(CsaCell, ImportOfAMemberOfAnotherManagerIsRefused) {
  // The refusal rests on file 16, trimmed before the comparison, and not on the manager "x" given
  // in the hello.
  Cell("cellmgr.example\n", kMemberHello + std::string("x\nfile 16 \" OtherMom \\n\"\n"));
  EXPECT_EQ(MCsaImportServer("member"), -1);
  EXPECT_EQ(ErhSeverity(), ERH_SEV_ERROR);
  EXPECT_EQ(TakeError(), CSA_EOTHERMOM);
  EXPECT_EQ(MCsaImportServer("gone"), -1);
  EXPECT_NE(TakeError(), 0);
  StopAll();
  EXPECT_EQ(Single(cm, "8"), "cellmgr.example\n");
  // The other manager is found before the member list is read, so nothing is written.
  EXPECT_EQ(Matching(cm.LogOf("crs1"), "< 203 ").size(), 0u);
}

TEST_F(CsaCell, ImportAcceptsItsOwnManagerInAnyCase) {
  Start();
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  manager = CsaServerTable[0].host;
  std::string upper = manager;
  // The cast keeps toupper defined for characters that are negative as plain char.
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  ASSERT_EQ(MCsaPutSingleFile(0, CSA_MEMBERS_FILE, "a\nb"), 0);
  ASSERT_TRUE(member.Start(kMemberHello + std::string("x\nfile 16 \"" + upper + "\"\n"),
                           cmtest::kInetPort, kMemberAddress));
  ASSERT_EQ(MCsaImportServer("member"), 0) << ErhGetMsg();
  StopAll();
  // The missing line end after "b" is supplied before the new line. A list that already has
  // entries gets no line for the manager.
  EXPECT_EQ(Single(cm, "8"), "a\nb\nmember\n");
}

TEST_F(CsaCell, ExportRemovesTheMemberWithLfCrLineEnds) {
  // With "x" as its manager, the member does not count as a manager itself, so the export is not
  // refused.
  Cell("", kMemberHello + std::string("x\n"));
  ASSERT_EQ(MCsaPutSingleFile(0, CSA_MEMBERS_FILE, (manager + "\nmember\n\n  gone\n").c_str()), 0);
  ASSERT_EQ(MCsaExportServer("member"), 0) << ErhGetMsg();
  // The lines written by the export read back trimmed: importing again
  // lists the member once more after them.
  char* text = nullptr;
  ASSERT_EQ(MCsaGetSingleFile(0, CSA_MEMBERS_FILE, &text, 0), 0);
  // Kept lines are rewritten trimmed, each ended by LF CR, and the blank line is dropped.
  EXPECT_STREQ(text, (manager + "\n\rgone\n\r").c_str());
  SAFE_FREE(text);
  // Emptying the member's file 16 lets a later import pass the check for another manager.
  EXPECT_EQ(Single(member, "16"), "");
  ASSERT_EQ(MCsaImportServer("member"), 0) << ErhGetMsg();
  char* list = nullptr;
  ASSERT_EQ(MCsaGetServers(&list), 0) << ErhGetMsg();
  int code = 0;
  // "gone" as unreachable, the manager and the member; the stray CRs add no entry.
  EXPECT_EQ(Entries(list, 7, &code).size(), 3u);
  SAFE_FREE(list);
  StopAll();
  // The exported text ends in CR, not LF, so the import adds a line break before "member", as it
  // would after an unfinished line.
  EXPECT_EQ(Single(cm, "8"), manager + "\n\rgone\n\r\nmember\n");
}

TEST_F(CsaCell, ExportRefusesManagersAndHostsNotListed) {
  // The member names itself as its manager.
  Cell("", kMemberHello + std::string("member\n"));
  ASSERT_EQ(MCsaPutSingleFile(0, CSA_MEMBERS_FILE, (manager + "\nmember\n").c_str()), 0);
  // The member is refused because a list entry names it as manager, the cell manager because it is
  // row 0's host. Only "stranger" gets as far as reading the list, where no line matches.
  struct Case {
    std::string host;
    int code, severity;
  } cases[] = {
      {"member", CSA_EREFUSED, ERH_SEV_2},
      {manager, CSA_EREFUSED, ERH_SEV_2},
      {"stranger", CSA_ENOTLISTED, ERH_SEV_0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MCsaExportServer(c.host.c_str()), -1) << c.host;
    EXPECT_EQ(ErhSeverity(), c.severity) << c.host;
    EXPECT_EQ(TakeError(), c.code) << c.host;
  }
  StopAll();
  EXPECT_EQ(Single(cm, "8"), manager + "\nmember\n");
  EXPECT_EQ(Matching(cm.LogOf("crs1"), "< 203 ").size(), 1u);  // the test's own
}

// The lock calls send nothing; each traces that it did nothing.
size_t LockCalls() {
  const std::string trace = TraceText();
  size_t n = 0;
  // Moving on by one character past the start of a match keeps find from returning the same place
  // again.
  for (size_t at = 0; (at = trace.find("Feature not implemented", at)) != std::string::npos; ++at)
    ++n;
  return n;
}

// A member list whose write fails gives its lock back, and the write's
// error stays the one marked; a written list needs no unlock.
TEST_F(CsaCell, AFailedWriteOfTheMemberListGivesItsLockBack) {
  // The faults count 203 requests: the first is the list put below, the second the import's write,
  // the third the export's, and the fourth goes through. The empty manager keeps the export from
  // being refused before it writes.
  Cell("", kMemberHello + std::string("\"\"\n"),
       "fault 203:2 error 1012 2 PutSingleFile \"disk full\"\n"
       "fault 203:3 error 1012 2 PutSingleFile \"disk full\"\n");
  ASSERT_EQ(MCsaPutSingleFile(0, CSA_MEMBERS_FILE, (manager + "\nmember\n").c_str()), 0);
  // Tracing has to be on before the first count, since lock calls show only in the trace.
  DbgInit("t", "20", "");
  size_t calls = LockCalls();
  const std::function<int()> failing[] = {
      [] { return MCsaImportServer("member"); },
      [] { return MCsaExportServer("member"); },
  };
  for (const auto& call : failing) {
    EXPECT_EQ(call(), -1);
    // The unlock runs after the failed write, and LockedMembers puts the saved error state back
    // afterwards.
    EXPECT_EQ(TakeError(), ERH_FILEACCESS);
    // The one new trace is the unlock in the destructor; the successful import below also reads
    // with the lock and adds none.
    EXPECT_EQ(LockCalls(), calls + 1);
    calls = LockCalls();
  }
  // The next write goes through: no unlock.
  ASSERT_EQ(MCsaImportServer("member"), 0) << ErhGetMsg();
  EXPECT_EQ(LockCalls(), calls);
}

TEST_F(CsaCell, NotRunningFailsEveryMemberOperation) {
  char* list = nullptr;
  const std::function<int()> calls[] = {
      [&] { return MCsaGetServers(&list); },
      [] { return MCsaImportServer("member"); },
      [] { return MCsaExportServer("member"); },
      [&] { return MCsaGetCDROMTable(0, &list); },
  };
  for (const auto& call : calls) {
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(TakeError(), CSA_ENOTRUNNING);
  }
  // The failing calls return before they touch the caller's pointer.
  EXPECT_EQ(list, nullptr);
}

TEST_F(CsaCell, CdromTableListsTheUsableLines) {
  Bind("file 26 \"a;b;c\\n x ; ; z;w\\n\\nd ; e ;f; g \\r\\nonly;two\\n\"\n");
  char* list = nullptr;
  ASSERT_EQ(MCsaGetCDROMTable(0, &list), 0) << ErhGetMsg();
  int code = 0;
  using E = std::vector<std::string>;
  // The first three fields must be non-blank and the fourth may be absent. " x ; ; z;w" lacks its
  // second field and "only;two" its third, so both are dropped, as is the blank line.
  EXPECT_EQ(Entries(list, 4, &code), (std::vector<E>{E{"a", "b", "c", ""}, E{"d", "e", "f", "g"}}));
  EXPECT_EQ(code, CSA_DATA_CDROMS);
  SAFE_FREE(list);
  EXPECT_EQ(MCsaGetCDROMTable(1, &list), -1);
  EXPECT_EQ(TakeError(), CSA_ENOROW);
  // The unbound row 1 is rejected before a request goes out, so only the first call is logged.
  EXPECT_EQ(Matching(Requests(), "< "), Lines{"< 202 \"26\""});
}

TEST_F(CsaCell, ConfiguredServersAreReadTrimmedAndBound) {
  Bind();
  ASSERT_TRUE(member.Start("", cmtest::kInetPort, kMemberAddress));
  char host[CSA_HOST_LEN + 1];
  // Starts at 0 so that the -1 expected below must have been written by the call.
  int row = 0;
  // No file: no host, nothing bound.
  EXPECT_EQ(MCsaBindMomServer(&row, host), 0);
  EXPECT_STREQ(host, "");
  EXPECT_EQ(row, -1);
  EXPECT_EQ(ErhErrno(), 0);
  std::string local = CmnIdentity.localNodeName;
  for (char& c : local) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  const std::string longName(100, 'h');
  // The local name comes last on purpose of order: its file is still in place for the later bind
  // that expects no host.
  const struct {
    std::string text, host;
  } cases[] = {
      {" \t\n", ""},
      {local + "\n", ""},
      {longName, longName.substr(0, CSA_HOST_LEN)},
      {local, ""},
  };
  for (const auto& c : cases) {
    WriteConfig(CmnMomServerFile, c.text);
    // With a null row the host is only read, so the overlong name is cut to CSA_HOST_LEN and
    // returns 0 without a bind.
    EXPECT_EQ(MCsaBindMomServer(nullptr, host), 0) << c.text;
    EXPECT_EQ(host, c.host) << c.text;
  }
  WriteConfig("cell/mmdb_server", "  member \n");
  ASSERT_EQ(MCsaBindCMMDBServer(&row, host), 0) << ErhGetMsg();
  EXPECT_STREQ(host, "member");
  EXPECT_EQ(row, 1);
  EXPECT_EQ(MCsaBindMomServer(&row, host), 0);  // the local host: nothing bound
  WriteConfig(CmnMomServerFile, "gone");
  EXPECT_EQ(MCsaBindMomServer(&row, host), -1);
  // The host is filled in before the bind, so the caller still learns which server failed.
  EXPECT_STREQ(host, "gone");
  EXPECT_EQ(row, -1);
}

}  // namespace
