// Binding: port query, hello, protocol exchange, options, the server table,
// start and stop of the client and the shared IPC library.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "csaint.h"
#include "csatestutilint.h"
#include "dbg.h"
#include "globopt.h"
#include "ipc.h"
#include "nls.h"
#include "strmsg.h"

namespace {

using cmtest::TMsg;

// Puts a blank before each quoted field, so the result can follow a message code directly: {"0",
// "x"} gives the text  "0" "x" with a leading blank. The expected wire lines below are built with
// it.
std::string Quoted(std::initializer_list<std::string> fields) {
  std::string s;
  for (const std::string& f : fields) s += " \"" + f + "\"";
  return s;
}

// Mirrors the fields that GetCSport packs, taken from the same identity and language values, so
// the line holds on any machine.
std::string PortQueryLine() {
  return "< 2" + Quoted({CmnIdentity.localNodeName, "0", CmnIdentity.userName,
                         CmnIdentity.groupName, NlsCatalogLanguage, "15"});
}

// The hello as Handshake packs it. The process id is that of the test, since client and test share
// one process.
std::string HelloLine() {
  return "< 0" + Quoted({"VORNTEST", CsaProductText, CmnIdentity.userName, CmnIdentity.groupName,
                         std::to_string(getpid()), CmnIdentity.nodeName});
}

using CsaBind = CsaOwnTest;

// Follows one start from the port query to the stored options, then checks the full log of both
// connections.
TEST_F(CsaBind, InitQueriesThePortSaysHelloAndAppliesTheOptions) {
  Bind("option BindTimeout 30\n");
  EXPECT_EQ(CsaInitialised, 1);
  EXPECT_EQ(CsaServerCount, 1);
  EXPECT_EQ(GlobalOptions.BindTimeout, 30);
  const CsaServerEntry& e = CsaServerTable[0];
  EXPECT_EQ(e.connected, 1);
  EXPECT_STREQ(e.host, CmnResolveHostName(kCellHost));  // the official name
  EXPECT_EQ(e.crsPort, cmtest::kCrsPort);
  EXPECT_EQ(e.rights, 65535u);
  EXPECT_EQ(e.answerValue, 0);
  // The leading blank belongs to the stored text, as ReadHello copies from the last blank on.
  EXPECT_STREQ(e.answerText, " A.01.00");
  EXPECT_STREQ(e.answerInfo, "");
  EXPECT_EQ(e.instFlags, 0);
  EXPECT_STREQ(e.manager, "cellmgr");
  CsaAcl acl = 0;
  EXPECT_EQ(MCsaGetAcl(0, &acl), 0);
  EXPECT_EQ(acl, 65535u);
  // The identification text: program name and product text.
  StrMsg id;
  StrMsgInit(&id);
  ASSERT_EQ(StrMsgParseStart(&id, CsaMsgIdText), MSG_ID);
  EXPECT_STREQ(StrMsgParseNext(&id), "VORNTEST");
  EXPECT_STREQ(StrMsgParseNext(&id), CsaProductText);
  EXPECT_EQ(StrMsgParseNext(&id), nullptr);
  EXPECT_NE(CsaProductText[0], '\0');

  EXPECT_EQ(Log("inet1"), (Lines{"+ accept", PortQueryLine(), "> 109 \"5556\" \"0\"", "- eof"}));
  // The request server's side in order: hello and its answer, the options request 225, one name
  // and value pair in a 120, the closing result, then the client's close.
  EXPECT_EQ(cm.LogOf("crs1"),
            (Lines{"+ accept", HelloLine(), kHelloLine, "< 225", "> 120 \"BindTimeout\" \"30\"",
                   "> 5 \"0\" \"0\" \"\" \"\"", "- eof"}));
}

// The first case uses the largest rights, a negative value, a text with two blanks and a manager
// too long for its field. The second has a text without a blank, which is stored empty.
TEST_F(CsaBind, HelloAnswerFieldsAreStoredAsTheyCome) {
  // With 100 characters it exceeds the row's field, which keeps the first 64.
  const std::string manager(100, 'm');
  struct Case {
    std::string hello;
    CsaAcl rights;
    int value;
    const char* text;
    const char* info;
    int flags;
    std::string manager;
  } cases[] = {
      {"hello 4294967295 -7 \"a b c\" info 12 " + manager + "\n", 0xFFFFFFFFu, -7, " c", "info", 12,
       manager.substr(0, 64)},
      {"hello 14339 4 nodots \"\" 3 cm\n", 0x3803u, 4, "", "", 3, "cm"},
  };
  for (const Case& c : cases) {
    Bind(c.hello);
    const CsaServerEntry& e = CsaServerTable[0];
    EXPECT_EQ(e.rights, c.rights);
    EXPECT_EQ(e.answerValue, c.value);
    EXPECT_STREQ(e.answerText, c.text);
    EXPECT_STREQ(e.answerInfo, c.info);
    EXPECT_EQ(e.instFlags, c.flags);
    EXPECT_EQ(e.manager, c.manager);
    int flags = -1;
    EXPECT_EQ(MCsaGetInstFlags(0, &flags), 0);
    EXPECT_EQ(flags, c.flags);
    // The next round binds anew, which needs a stopped client, since an init while running is
    // refused.
    Log();
  }
}

// A number of the hello answer reads whole and in range, or the answer is a
// bad message and the bind fails (strtoul cut the rights 4294967297 to 1).
TEST_F(CsaBind, HelloAnswerNumberNotWholeOrOutOfRangeIsABadMessage) {
  // One bad number per answer, in the first, second or fifth field. 4294967297 is 2^32 + 1 and
  // would be cut to 1, 4294967296 would be cut to 0, and 2147483648 is INT_MAX + 1. The rest have
  // a sign, a trailing letter or a hex prefix.
  for (const char* hello :
       {"4294967297 0 t i 0 cm", "4294967296 0 t i 0 cm", "-1 0 t i 0 cm", "65535x 0 t i 0 cm",
        "65535 2147483648 t i 0 cm", "65535 0 t i 0x1 cm", "65535 0 t i 4294967296 cm"}) {
    // The quadruple reports success, so the init can fail on the number check alone.
    Start(std::string("fault 0:1 error 0 0 \"\" \"\" ") + hello + "\n");
    EXPECT_EQ(MCsaInit(kCellHost), -1) << hello;
    EXPECT_EQ(TakeError(), ERH_BADMSG) << hello;
    EXPECT_EQ(CsaInitialised, 0) << hello;
    Log();
  }
}

TEST_F(CsaBind, ProtocolExchangeBeforeTheHelloWhenEnabled) {
  // Set before the bind, because Handshake reads the variable while connecting.
  setenv("ZX3_PROTNEG_CSA_CRS", "1", 1);
  Bind();
  Lines crs = Log();
  // Stops the test here if lines are missing, as the checks below index up to crs[3].
  ASSERT_GE(crs.size(), 4u);
  EXPECT_EQ(crs[1], "< 267" + Quoted({"22", "100", "600", "331", "VORNTEST", "1"}));
  // The answer is the error quadruple, empty here, followed by the server's own six values in the
  // order of the request.
  EXPECT_EQ(crs[2],
            "> 267" + Quoted({"0", "0", "", "", "22", "100", "600", "331", "cellmgr", "1"}));
  EXPECT_EQ(crs[3], HelloLine());
}

// The protocol data are only traced: a number that does not read whole within
// int is traced as bad and shows as 0 (atoi traced 4294967318 as 22).
TEST_F(CsaBind, ProtocolDataNumberNotWholeIsTracedAsBad) {
  setenv("ZX3_PROTNEG_CSA_CRS", "1", 1);
  // The good module version stands between bad numbers; that it is still traced as 600 shows that
  // a bad field does not shift the next.
  Start("protocol 4294967318 100x 600 331 cellmgr \"\"\n");
  DbgInit("t", "23", "");
  // Bad protocol data do not fail the bind, as nothing depends on their values.
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  const std::string trace = TraceText();
  for (const char* line :
       {"Protocol data: bad protocol type \"4294967318\"",
        "Protocol data: bad protocol version \"100x\"", "Protocol data: bad protocol flags \"\"",
        "Protocol type: 0\n", "Protocol version: 0\n", "Module version: 600\n"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

// The wrong code is refused before the quadruple is unpacked, so the error is the client's own
// ERH_INTERNAL.
TEST_F(CsaBind, ProtocolAnswerOfAnotherCodeFailsTheBind) {
  setenv("ZX3_PROTNEG_CSA_CRS", "1", 1);
  Start("fault 267 wrongcode 5\n");
  DbgInit("t", "1-99", "");
  EXPECT_EQ(MCsaInit(kCellHost), -1);
  EXPECT_EQ(ErhErrno(), ERH_INTERNAL);
  EXPECT_EQ(CsaInitialised, 0);
  EXPECT_NE(TraceText().find("Expecting MSG_PROTOCOL. Msg 5 recieved."), std::string::npos);
}

TEST_F(CsaBind, RemoteErrorInTheHelloFailsAndRollsBackSoASecondInitWorks) {
  // The fault covers the first hello alone, so the second init below meets a normal server.
  Start("fault 0:1 error 1613 3 Hello \"not today\"\n");
  EXPECT_EQ(MCsaInit(kCellHost), -1);
  // The remote code 1613 becomes the local error as it is, together with the remote function name
  // and system text checked next.
  EXPECT_EQ(ErhErrno(), CSA_ENOTRUNNING);
  EXPECT_STREQ(ErhState.markFcn, " -> Hello");
  EXPECT_STREQ(ErhGetSysErr(), "not today");
  EXPECT_EQ(CsaInitialised, 0);
  // The row was filled but not yet counted, as the count rises after the hello.
  EXPECT_EQ(CsaServerCount, 0);
  // The client message and the IPC library that this init had set up are gone again, which the
  // second init relies on.
  EXPECT_EQ(CsaClientMsg, nullptr);
  EXPECT_EQ(IpcGetInstance("test"), nullptr);
  TakeError();
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  EXPECT_EQ(CsaServerCount, 1);
  // The failed bind's connection was closed by the client.
  EXPECT_EQ(Log("crs1").back(), "- eof");
}

TEST_F(CsaBind, BindFailingAfterItsConnectClosesThatConnection) {
  Start("fault 0:1 error 1010 3 Hello no\n");
  // With an external library a failed init does not stop IPC. The connection can then disappear
  // only through the close in MCsaBindServer, which is what this test is after.
  CsaExternalIpc = 1;
  ASSERT_EQ(IpcInit(), 0);
  EXPECT_EQ(MCsaInit(kCellHost), -1);
  EXPECT_EQ(TakeError(), CSA_EDENIED);
  // The IPC library still runs, and the connection is gone all the same.
  EXPECT_NE(IpcGetInstance("test"), nullptr);
  // The server notices the close in its own time, so the test waits for the line instead of
  // reading the log at once.
  EXPECT_TRUE(WaitFor("- crs1 eof"));
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  CsaExit();
  // CsaExit leaves an external library running, so the test that started it must stop it.
  IpcExit();
}

TEST_F(CsaBind, HelloAnswerLackingAFieldIsAProtocolError) {
  TMsg hello = kHelloResult;
  // Leaves five of the six fields that ReadHello asks for.
  hello.fields.pop_back();
  FakeCell fake(kPortAnswer, {}, cmtest::kCrsPort, hello);
  EXPECT_EQ(MCsaInit(kCellHost), -1);
  // A missing field is ERH_INTERNAL, unlike a field that is present but unreadable, which is
  // ERH_BADMSG.
  EXPECT_EQ(ErhErrno(), ERH_INTERNAL);
  EXPECT_EQ(CsaInitialised, 0);
}

TEST_F(CsaBind, UnresolvableHostFailsWith1602ThenAnInitMaySucceed) {
  Start();
  // The top-level name "invalid" is reserved and does not resolve.
  EXPECT_EQ(MCsaInit("no-such-host.invalid"), -1);
  EXPECT_EQ(TakeError(), CSA_ENOCELL);
  EXPECT_EQ(CsaInitialised, 0);
  EXPECT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
}

TEST_F(CsaBind, SecondInitWhileRunningFailsAndChangesNothing) {
  Bind();
  EXPECT_EQ(MCsaInit(kCellHost), -1);
  EXPECT_EQ(ErhErrno(), CSA_ERUNNING);
  EXPECT_EQ(ErhSeverity(), ERH_SEV_ERROR);
  EXPECT_EQ(CsaInitialised, 1);
  EXPECT_EQ(CsaServerTable[0].connected, 1);
  // One accepted connection shows that the refused init did not reach the server.
  EXPECT_EQ(Matching(Log(), "+ accept").size(), 1u);
}

// The calls are tried before the start, with rows out of use while running, and after the stop.
TEST_F(CsaBind, CallsNeedTheRunningClientAndARowInUse) {
  CsaAcl acl;
  int flags;
  int handle = -1;
  EXPECT_EQ(MCsaGetAcl(0, &acl), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTRUNNING);
  EXPECT_EQ(CsaGetRowHandle(0, &handle), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTRUNNING);
  EXPECT_EQ(CsaSetSecret(0, 1), -1);  // refused quietly: the exchange after it fails
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(MCsaBindServer(kCellHost), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTRUNNING);
  Bind();
  // Row 1 is the first one not in use, -1 lies below the table and CSA_MAX_SERVERS just past its
  // end.
  for (int row : {1, -1, CSA_MAX_SERVERS}) {
    EXPECT_EQ(MCsaGetAcl(row, &acl), -1);
    EXPECT_EQ(TakeError(), CSA_ENOROW);
    EXPECT_EQ(MCsaGetInstFlags(row, &flags), -1);
    EXPECT_EQ(TakeError(), CSA_ENOROW);
    EXPECT_EQ(CsaGetRowHandle(row, &handle), -1);
    EXPECT_EQ(TakeError(), CSA_ENOROW);
    EXPECT_EQ(CsaSetSecret(row, 1), -1);
    EXPECT_EQ(TakeError(), 0);
  }
  EXPECT_EQ(CsaGetRowHandle(0, &handle), 0);
  EXPECT_EQ(handle, CsaServerTable[0].ipcHandle);
  CsaExit();
  CsaExit();  // harmless when stopped
  EXPECT_EQ(MCsaGetAcl(0, &acl), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTRUNNING);
}

TEST_F(CsaBind, RowsAreReusedCachedAndReboundInPlace) {
  // Gives the loopback address a second name. Rows are matched by host name, so "other" gets its
  // own row although the same server answers.
  setenv("VORN_HOSTS", "other:127.0.0.1", 1);
  Bind();
  // The cell manager's name again: row 0, no traffic.
  EXPECT_EQ(MCsaBindServer(CsaServerTable[0].host), 0);
  ASSERT_EQ(MCsaBindServer("other"), 1) << ErhGetMsg();
  EXPECT_EQ(CsaServerCount, 2);
  // Unbinding without closing keeps the row cached and connected; row 0 is
  // never closed that way.
  MCsaUnbindServer(1, 0);
  MCsaUnbindServer(0, 0);
  EXPECT_EQ(CsaServerTable[1].connected, 1);
  MCsaUnbindServer(1, 1);
  EXPECT_EQ(CsaServerTable[1].connected, 0);
  MCsaUnbindServer(5, 1);  // not in use: ignored
  // The closed row is found by its name and connected again, so the index stays 1 and the count 2.
  ASSERT_EQ(MCsaBindServer("other"), 1) << ErhGetMsg();
  EXPECT_EQ(CsaServerTable[1].connected, 1);
  EXPECT_EQ(CsaServerCount, 2);
  MCsaUnbindAllServers(0);
  EXPECT_EQ(CsaServerTable[0].connected, 1);
  EXPECT_EQ(CsaServerTable[1].connected, 0);
  MCsaUnbindAllServers(1);
  EXPECT_EQ(CsaServerTable[0].connected, 0);
  const Lines log = AllLog();
  // Three port queries: row 0, row 1 and the rebind of row 1. The repeated bind of row 0 added
  // none.
  EXPECT_EQ(Matching(log, "< inet").size(), 3u);
  EXPECT_EQ(Matching(log, "< crs3 0 ").size(), 1u);  // new port query and hello for row 1
  // Three closes: row 1 by its own unbind, row 1 again when row 0 was spared, and row 0 at the
  // end.
  EXPECT_EQ(Matching(log, "- crs").size(), 3u);
}

TEST_F(CsaBind, FiftyFirstServerFailsWithoutTouchingTheTable) {
  std::string hosts;
  // One name more than can be bound, because row 0 already belongs to the cell.
  for (int i = 1; i <= CSA_MAX_SERVERS; ++i) hosts += "h" + std::to_string(i) + ":127.0.0.1:";
  setenv("VORN_HOSTS", hosts.c_str(), 1);
  Bind();
  // Fills rows 1 to 49, each new host taking the next index.
  for (int i = 1; i < CSA_MAX_SERVERS; ++i)
    ASSERT_EQ(MCsaBindServer(("h" + std::to_string(i)).c_str()), i) << ErhGetMsg();
  const std::string last = "h" + std::to_string(CSA_MAX_SERVERS);
  EXPECT_EQ(MCsaBindServer(last.c_str()), -1);
  EXPECT_EQ(ErhErrno(), CSA_EDENIED);
  EXPECT_EQ(CsaServerCount, CSA_MAX_SERVERS);
  EXPECT_STREQ(CsaServerTable[CSA_MAX_SERVERS - 1].host, "h49");
  // The count equals the table size, so the refused bind failed before it sent a port query.
  EXPECT_EQ(Matching(AllLog(), "+ inet").size(), static_cast<size_t>(CSA_MAX_SERVERS));
}

// A port must be a whole number within range: 0, 70000, -1 and "x" are refused. Code 108 is
// refused although its fields are good, and "4711" without a second field has an error of its own.
TEST_F(CsaBind, PortAnswersAreChecked) {
  struct Case {
    TMsg answer;
    int code;
  } cases[] = {
      {{CSA_MSG_PORT, {"0", "x"}}, CSA_EPORTQUERY},
      {{CSA_MSG_PORT, {"4711"}}, CSA_EPORTANSWER},
      {{CSA_MSG_PORT, {}}, CSA_EPORTQUERY},
      {{108, {"4711", "x"}}, CSA_EPORTQUERY},
      {{CSA_MSG_PORT, {"70000", "x"}}, CSA_EPORTQUERY},
      {{CSA_MSG_PORT, {"-1", "x"}}, CSA_EPORTQUERY},
      {{CSA_MSG_PORT, {"x", "x"}}, CSA_EPORTQUERY},
      // A valid port that nobody serves: the request server is not reachable.
      {{CSA_MSG_PORT, {"4711", "x"}}, CSA_ENOCRS},
  };
  for (const Case& c : cases) {
    FakeCell fake(c.answer, {}, 0);
    EXPECT_EQ(MCsaInit(kCellHost), -1);
    EXPECT_EQ(TakeError(), c.code) << cmtest::Encode(c.answer);
  }
}

// No server is started here, so the connect to the inet service itself fails.
TEST_F(CsaBind, InetServiceNotReachableFailsWith1602) {
  EXPECT_EQ(MCsaInit(kCellHost), -1);
  EXPECT_EQ(ErhErrno(), CSA_ENOCELL);
}

TEST_F(CsaBind, PortQueryWithoutAnAnswerFailsWith1603) {
  FakeCell fake(TMsg{}, {}, 0);  // an answer of code -1
  EXPECT_EQ(MCsaInit(kCellHost), -1);
  // The connect worked and the answer did not, which is what separates this code from CSA_ENOCELL.
  EXPECT_EQ(ErhErrno(), CSA_EPORTQUERY);
}

TEST_F(CsaBind, BindTimeoutInterruptsAHangingPortQueryConnect) {
  // A listener whose queue is full: further connects hang.
  int inet = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(cmtest::kInetPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(inet, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(inet, 0), 0);
  std::vector<int> fillers;
  // The sockets are non-blocking, so that filling the queue cannot hang the test itself.
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  struct sigaction mine = {}, seen = {};
  // An action that the client would not install itself, so finding it afterwards proves that it
  // was restored.
  mine.sa_handler = SIG_IGN;
  sigaction(SIGALRM, &mine, nullptr);
  // Set directly, as the server's options arrive after a bind and this one never gets that far.
  GlobalOptions.BindTimeout = 1;
  CsaExternalIpc = 1;
  ASSERT_EQ(IpcInit(), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MCsaInit(kCellHost), -1);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ErhErrno(), CSA_ENOCELL);
  // The alarm comes after one second; the wide limit allows for a slow machine and still lies
  // below the usual connect timeout of the system.
  EXPECT_LT(took, std::chrono::seconds(10));
  // The previous action is back and no alarm is left pending.
  sigaction(SIGALRM, nullptr, &seen);
  EXPECT_EQ(seen.sa_handler, SIG_IGN);
  // alarm(0) returns the seconds left of a pending alarm, so 0 means that none was set.
  EXPECT_EQ(alarm(0), 0u);
  // A failed init with an external IPC library leaves it running.
  EXPECT_NE(IpcGetInstance("test"), nullptr);
  IpcExit();
  for (int fd : fillers) close(fd);
  close(inet);
}

TEST_F(CsaBind, ExternalIpcSkipsOptionsAndCloseOnlyRowZeroAtExit) {
  Start("option BindTimeout 30\n");
  CsaExternalIpc = 1;
  ASSERT_EQ(IpcInit(), 0);
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  // The server offers 30, so the 0 shows that the options were not fetched.
  EXPECT_EQ(GlobalOptions.BindTimeout, 0);
  // Options are not fetched again either.
  MCsaReInitGlobals();
  // Row 0's connection is left out of the wait over all handles: an answer
  // waiting on it is not reported there.
  const int row0 = CsaServerTable[0].ipcHandle;
  ASSERT_EQ(CsaRequest(CSA_REQ_OPTIONS, nullptr), 0);
  ASSERT_EQ(SendMsg(0), 0);
  // Waiting on the single handle first makes sure that the answer has arrived. Otherwise the
  // timeout below could just mean that it was late.
  ASSERT_EQ(IpcWaitForIpcEventOnHandle(row0, cmtest::kWaitMs / 1000), IPC_WAIT_TCP_READABLE);
  EXPECT_EQ(IpcWaitForIpcEvent(0), -1);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_TIMEOUT);
  EXPECT_EQ(ReceiveMsg(0), 0);  // the options and the result: nothing is left unread
  EXPECT_EQ(ReceiveMsg(0), 0);
  // A connection that does not belong to the client; it must outlive CsaExit, which is tested
  // below.
  const int other = IpcConnectToProcess(kCellHost, cmtest::kCrsPort, 0);
  ASSERT_GE(other, 0);
  CsaExit();
  EXPECT_EQ(CsaInitialised, 0);
  EXPECT_EQ(CsaServerTable[0].connected, 0);
  EXPECT_NE(IpcGetInstance("test"), nullptr);
  EXPECT_EQ(IpcTestConnection(other), 1);
  EXPECT_TRUE(WaitFor("- crs1 eof"));
  ASSERT_TRUE(cm.Stop());
  const Lines crs1 = cm.LogOf("crs1");
  // The single 225 is the one sent by hand above, so neither the init nor MCsaReInitGlobals asked
  // for options.
  EXPECT_EQ(crs1, (Lines{"+ accept", HelloLine(), kHelloLine, "< 225",
                         "> 120 \"BindTimeout\" \"30\"", "> 5 \"0\" \"0\" \"\" \"\"", "- eof"}));
  IpcExit();
}

TEST_F(CsaBind, ReInitGlobalsFetchesTheOptionsAgain) {
  Bind("option BindTimeout 30\n");
  // Reset so that the 30 checked below must come from the second fetch.
  GlobalOptions.BindTimeout = 0;
  MCsaReInitGlobals();
  EXPECT_EQ(GlobalOptions.BindTimeout, 30);
  EXPECT_EQ(Matching(Log(), "< 225").size(), 2u);
}

TEST_F(CsaBind, OptionsAreTracedPairByPair) {
  Start("option BindTimeout 30\noption MaxSessions 7\n");
  // Set before the init, since the options are fetched and traced during it.
  DbgInit("t", "20", "");
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("Global options:"), std::string::npos);
  EXPECT_NE(trace.find("name=BindTimeout\nvalue=30\n"), std::string::npos);
  EXPECT_NE(trace.find("name=MaxSessions\nvalue=7\n"), std::string::npos);
  EXPECT_NE(trace.find("MSG_ID [VORNTEST] [" + std::string(CsaProductText) + "]  created"),
            std::string::npos);
}

}  // namespace
