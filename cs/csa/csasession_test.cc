// Sessions: start, identification, reads and writes with their failures,
// disconnect, joining a session, and the small session requests.
#include <poll.h>
#include <signal.h>
#include <sys/time.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cmnintr.h"
#include "csaint.h"
#include "csatestutilint.h"
#include "dbg.h"
#include "ipc.h"
#include "nls.h"
#include "safemem.h"
#include "strmsg.h"

// Drives the session calls end to end and checks the return value, the marked error, the session
// table with its count, and what the other side received. Some tests talk to a cell set up by
// Bind, whose session managers follow a small scenario text and keep logs. The others run against
// a FakeCell that receives and sends a fixed script of packets, which allows answers with bad
// ports, bad types or unserved ports. Both kinds share the global CsaSessionTable and
// CsaSessionCount, so a test that alters the count by hand has to put it back.
static const char SrcId[] = "$Header: /src/cs/csa/csasession_test.cc /main/1 2026/12/12 vorn $";

namespace {

using cmtest::TMsg;

// With no fields this is still a valid start for the types that are not "-bar" types, because
// StartOptions checks just the message number for them.
std::string StartMessage(std::vector<std::string> fields) {
  return cmtest::Encode({MSG_OPTIONS, std::move(fields)});
}

// The message of a text handed out by MCsaRead, freed.
TMsg Message(char* text) {
  // The bytes are copied into a string before the buffer is freed, so the result does not depend
  // on it. The caller's pointer is dangling afterwards and must be filled by another read before
  // it is used again.
  TMsg m;
  cmtest::Decode(std::string(text, static_cast<size_t>(StrMsgLen(text))), m);
  SAFE_FREE(text);
  return m;
}

// The session manager's log line for the identification that Join sends. Tests use its position in
// the log to check what came before it.
std::string MsgIdLine() { return "< 0 \"VORNTEST\" \"" + std::string(CsaProductText) + "\""; }

class CsaSession : public CsaOwnTest {
 protected:
  // Binds, starts a session of the type and checks the handle.
  int StartSession(const std::string& scenario, int type, const std::string& start) {
    // The handle check is an EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value. A failed start therefore comes back as -1, and a caller must assert on
    // the handle before it indexes CsaSessionTable with it.
    Bind(scenario);
    const int h = MCsaStartSession(0, type, start.c_str());
    EXPECT_GE(h, 0) << ErhGetMsg();
    return h;
  }
};

TEST_F(CsaSession, StartSendsTheRequestAndTheBodyThenIdentifies) {
  // A specification text of 100,000 characters (which the stand-in reads back).
  const std::string frame = "OBJECT \"\" \"2026/12/01-1\"\n{\n}\n\n";
  std::string spec = frame;
  // Offset 8 lies between the two quotes after OBJECT, so the filler becomes the quoted name and
  // the text around it stays intact. The filler is 100000 less the frame's length, which makes the
  // whole text exactly 100,000 characters.
  spec.insert(8, std::string(100000 - frame.size(), 'c'));
  const std::string start = StartMessage({"-ecopylist", spec});
  const int h =
      StartSession("session 16\n send 4 \"hello\\n\"\n expect 11\n send 6 \"0\"\nend\n", 16, start);
  ASSERT_GE(h, 0);
  EXPECT_EQ(CsaSessionCount, 1);
  EXPECT_STREQ(MCsaGetSessionKey(h), "2026/12/12-1");
  const CsaSessionEntry& s = CsaSessionTable[h];
  EXPECT_EQ(s.inUse, 1);
  EXPECT_EQ(s.type, 16);
  EXPECT_EQ(s.smPort, cmtest::kFirstSmPort);

  char* text = nullptr;
  ASSERT_EQ(MCsaRead(h, &text), 0) << ErhGetMsg();
  EXPECT_EQ(Message(text), (TMsg{4, {"hello\n"}}));
  // The scenario holds back its message 6 until an 11 arrives, so the read that follows succeeds
  // only if this write reached the session manager.
  const std::string mount = cmtest::Encode({11, {"DLT1"}});
  ASSERT_EQ(MCsaWrite(h, mount.c_str()), 0) << ErhGetMsg();
  ASSERT_EQ(MCsaRead(h, &text), 0) << ErhGetMsg();
  EXPECT_EQ(Message(text), (TMsg{6, {"0"}}));
  EXPECT_EQ(MCsaDisconnectSession(h), 0);
  EXPECT_EQ(CsaSessionCount, 0);
  EXPECT_EQ(CsaSessionTable[h].inUse, 0);

  // The start message follows request 205 as a body in two blocks, 81920 + 18097 = 100017 bytes,
  // each announced by a message 24 that carries its size. The answer's last two fields are the
  // session key and the port that the table row must show.
  EXPECT_EQ(Requests(),
            (Lines{"< 205 \"16\" \"\" \"\" \"\" \"\" \"" + std::string(NlsCatalogLanguage) + "\"",
                   "< 24 \"0\" \"81920\"", "< data 81920", "< 24 \"1\" \"18097\"", "< data 18097",
                   "> 5 \"0\" \"0\" \"\" \"\" \"2026/12/12-1\" \"5565\""}));
  // The stored body must equal the message byte for byte, which shows that the split into blocks
  // loses nothing.
  EXPECT_EQ(cmtest::ReadFile(cm.StatePath("sessions/1.start")), start);
  EXPECT_EQ(cm.LogOf("sm1"), (Lines{"+ listen 5565 type 16", "+ accept", MsgIdLine(),
                                    "> 4 \"hello\\n\"", "< 11 \"DLT1\"", "> 6 \"0\"", "- eof"}));
}

TEST_F(CsaSession, StartCarriesTheTraceSettings) {
  Start();
  // MCsaStartSession reads the trace settings when it builds request 205, so they have to be set
  // before that call.
  DbgInit("post", "1-5,30", "");
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  ASSERT_GE(MCsaStartSession(0, 16, StartMessage({"-ecopylist", "x"}).c_str()), 0) << ErhGetMsg();
  const Lines starts = Matching(Requests(), "< 205");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], "< 205 \"16\" \"\" \"" + std::string(DbgGetRanges()) + "\" \"post\" \"" +
                           DbgGetSelect() + "\" \"" + NlsCatalogLanguage + "\"");
  // The expected line above is built from the same getters as the request, so it would match even
  // if the ranges were empty. This check rules that out.
  EXPECT_NE(DbgGetRanges()[0], '\0');
}

TEST_F(CsaSession, StartMessageChecksComeBeforeAnythingIsSent) {
  // The type is checked before the message, so the rows with a bad type carry a message that would
  // otherwise pass. The first three rows have a good type and fail in StartOptions: a wrong
  // message number, a first field other than "-bar", and a missing option field. Types 9 and 15
  // are gaps inside the range, while 18 and -1 lie just outside it.
  struct Case {
    int type;
    std::string start;
    int code;
    int severity;
  } cases[] = {
      {16, cmtest::Encode({4, {"-ecopylist", "x"}}), ERH_BADMSG, 1},
      {7, StartMessage({"-baz", "opts"}), ERH_BADMSG, 1},
      {8, StartMessage({"-bar"}), ERH_BADMSG, 1},
      {9, StartMessage({}), ERH_BADPARAM, 3},
      {15, StartMessage({}), ERH_BADPARAM, 3},
      {18, StartMessage({}), ERH_BADPARAM, 3},
      {-1, StartMessage({}), ERH_BADPARAM, 3},
  };
  Bind();
  for (const Case& c : cases) {
    EXPECT_EQ(MCsaStartSession(0, c.type, c.start.c_str()), -1);
    EXPECT_EQ(ErhSeverity(), c.severity);
    EXPECT_EQ(TakeError(), c.code) << c.type;
  }
  EXPECT_EQ(MCsaStartSession(1, 16, StartMessage({}).c_str()), -1);
  EXPECT_EQ(TakeError(), CSA_ENOROW);
  // CheckSlots looks at the count alone, so setting it imitates a full table without opening any
  // session. It is reset below because the variable is global.
  CsaSessionCount = CSA_MAX_SESSIONS;
  EXPECT_EQ(MCsaStartSession(0, 16, StartMessage({}).c_str()), -1);
  EXPECT_EQ(ErhSeverity(), 1);
  EXPECT_EQ(TakeError(), CSA_ESESSIONSFULL);
  CsaSessionCount = 0;
  // An empty request log proves that each refusal above happened before request 205 was sent.
  EXPECT_EQ(Requests(), Lines{});
}

TEST_F(CsaSession, BarStartSendsTheOptionText) {
  // Type 7 is one of the "-bar" types, so the second field of the start message also goes into the
  // request as its option text. For other types that field of the request is empty.
  ASSERT_GE(StartSession("", 7, StartMessage({"-bar", "-opt value"})), 0);
  EXPECT_EQ(Matching(Requests(), "< 205"), (Lines{"< 205 \"7\" \"-opt value\" \"\" \"\" \"\" \"" +
                                                  std::string(NlsCatalogLanguage) + "\""}));
}

TEST_F(CsaSession, DefaultStartMessageIsTheDefaultMessage) {
  Bind();
  // This builds the message in the default buffer, which MCsaStartSession takes from StrGetBuf
  // when it is given a null start message. The null pointer ends the list of fields.
  ASSERT_EQ(StrStartList(nullptr, 0, MSG_OPTIONS, "-ecopylist", "dflt",
                         static_cast<const char*>(nullptr)),
            0);
  ASSERT_GE(MCsaStartSession(0, 17, nullptr), 0) << ErhGetMsg();
  StopAll();
  EXPECT_EQ(cmtest::ReadFile(cm.StatePath("sessions/1.start")),
            StartMessage({"-ecopylist", "dflt"}));
}

TEST_F(CsaSession, ProtocolExchangeWithTheSessionManagerWhenEnabled) {
  setenv("ZX3_PROTNEG_CSA_SM", "1", 1);
  ASSERT_GE(StartSession("", 16, StartMessage({})), 0);
  StopAll();
  const Lines sm = cm.LogOf("sm1");
  // Guards the indexing below. Entries 0 and 1 are the listen and accept lines, so the exchange
  // has to be at 2 and 3 and the identification at 4, as Join negotiates before it identifies.
  ASSERT_GE(sm.size(), 5u);
  EXPECT_EQ(sm[2], "< 267 \"22\" \"100\" \"600\" \"331\" \"VORNTEST\" \"1\"");
  EXPECT_EQ(sm[3], "> 267 \"0\" \"0\" \"\" \"\" \"22\" \"100\" \"600\" \"331\" \"cellmgr\" \"1\"");
  EXPECT_EQ(sm[4], MsgIdLine());
}

TEST_F(CsaSession, FailedProtocolExchangeClosesTheSessionConnection) {
  setenv("ZX3_PROTNEG_CSA_SM", "1", 1);
  // The faulty 267 answer makes Negotiate fail inside Join, after the connection is open but
  // before a row is filled. The count must stay 0 and the session manager must see its connection
  // end.
  Bind("fault 267 wrongcode 5\n");
  EXPECT_EQ(MCsaStartSession(0, 16, StartMessage({}).c_str()), -1);
  EXPECT_EQ(TakeError(), ERH_INTERNAL);
  EXPECT_EQ(CsaSessionCount, 0);
  EXPECT_EQ(Log("sm1").back(), "- eof");
}

TEST_F(CsaSession, ReadWhenTheManagerClosesAndAfterAnInterrupt) {
  // The manager sends nothing until it gets an 11, so the first read below is sure to block until
  // the timer interrupts it.
  const int h =
      StartSession("session 16\n expect 11\n send 4 \"late\"\n close\nend\n", 16, StartMessage({}));
  ASSERT_GE(h, 0);
  // An interval timer interrupts the blocked read (its handler counts an
  // interrupt, as one meant to break off a call does); it repeats so that a
  // read that blocks only after the first tick is interrupted all the same.
  struct sigaction onAlarm = {};
  onAlarm.sa_handler = [](int) { CmnNoteInterrupt(); };
  sigaction(SIGALRM, &onAlarm, nullptr);
  itimerval t{};
  // The first tick comes after 200 ms and further ones every 100 ms.
  t.it_value.tv_usec = 200000;
  t.it_interval.tv_usec = 100000;
  setitimer(ITIMER_REAL, &t, nullptr);
  char* text = nullptr;
  EXPECT_EQ(MCsaRead(h, &text), -1);
  // The timer is stopped before the next calls, since a later tick could interrupt them as well.
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(TakeError(), CSA_EINTR);
  // An interrupted read leaves the session usable: this write releases the manager's reply, and
  // the next read gets it.
  ASSERT_EQ(MCsaWrite(h, cmtest::Encode({11, {"d"}}).c_str()), 0) << ErhGetMsg();
  ASSERT_EQ(MCsaRead(h, &text), 0) << ErhGetMsg();
  EXPECT_EQ(Message(text), (TMsg{4, {"late"}}));
  EXPECT_EQ(MCsaRead(h, &text), -1);
  // A connection closed by the other side makes the receive return 0, which MCsaRead reports with
  // severity 0 and its own code, apart from the 1011 of a real transfer failure.
  EXPECT_EQ(ErhSeverity(), 0);
  EXPECT_EQ(TakeError(), ERH_FILEACCESS);
  // Writing to the closed connection fails.
  const std::string abort = cmtest::Encode({1, {"0"}});
  int r = 0;
  // TCP may still accept a write after the other side has closed, and the failure shows up in a
  // later one. The loop therefore writes until one fails, at most 100 times.
  for (int i = 0; i < 100 && r == 0; ++i) r = MCsaWrite(h, abort.c_str());
  EXPECT_EQ(r, -1);
  EXPECT_EQ(TakeError(), CSA_ECOMM);
}

TEST_F(CsaSession, HandlesOutsideTheTable) {
  char* text = nullptr;
  EXPECT_EQ(MCsaGetSessionKey(0), nullptr);
  EXPECT_EQ(TakeError(), CSA_ENOTRUNNING);
  EXPECT_EQ(MCsaDisconnectSession(0), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTRUNNING);
  Bind();
  // The two values next to the valid range, which runs from 0 to CSA_MAX_SESSIONS - 1.
  for (int h : {-1, CSA_MAX_SESSIONS}) {
    EXPECT_EQ(MCsaGetSessionKey(h), nullptr);
    EXPECT_EQ(ErhSeverity(), 3);
    EXPECT_EQ(TakeError(), CSA_ENOROW);
    EXPECT_EQ(MCsaRead(h, &text), -1);
    EXPECT_EQ(TakeError(), CSA_ENOROW);
    EXPECT_EQ(MCsaWrite(h, "1"), -1);
    EXPECT_EQ(TakeError(), CSA_ENOROW);
    EXPECT_EQ(MCsaDisconnectSession(h), -1);
    EXPECT_EQ(TakeError(), CSA_ENOROW);
    EXPECT_EQ(MCsaSignalSession(0, h, 2), -1);
    EXPECT_EQ(TakeError(), CSA_ENOROW);
  }
  // An error already marked is kept by the disconnect.
  ERH_MARK(CSA_EFAILED, 0, "test", 1);
  // MCsaDisconnectSession marks CSA_ENOROW for a bad handle only when no error is pending, so the
  // earlier code must survive.
  EXPECT_EQ(MCsaDisconnectSession(CSA_MAX_SESSIONS), -1);
  EXPECT_EQ(TakeError(), CSA_EFAILED);
}

TEST_F(CsaSession, DisconnectingTwiceCountsOnce) {
  const int h = StartSession("", 16, StartMessage({}));
  ASSERT_GE(h, 0);
  EXPECT_EQ(MCsaDisconnectSession(h), 0);
  EXPECT_EQ(CsaSessionCount, 0);
  // The row is no longer in use, so the count is not lowered again and cannot go below zero. Any
  // error from closing the handle a second time is cleared, because none was marked before the
  // call.
  EXPECT_EQ(MCsaDisconnectSession(h), 0);
  EXPECT_EQ(CsaSessionCount, 0);
  EXPECT_EQ(ErhErrno(), 0);
}

TEST_F(CsaSession, SessionLeftOpenAtExitIsNotCountedTwice) {
  const int h = StartSession("", 16, StartMessage({}));
  ASSERT_GE(h, 0);
  CsaExit();  // the connection ends with the IPC library; the row stays
  EXPECT_EQ(CsaSessionTable[h].inUse, 1);
  EXPECT_EQ(CsaSessionCount, 1);
  // A new client numbers its connections the same way and takes the row over.
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  // Join finds the row still in use and overwrites it without raising the count. The new key
  // ending in -2 shows that the old contents are gone.
  ASSERT_EQ(MCsaStartSession(0, 16, StartMessage({}).c_str()), h) << ErhGetMsg();
  EXPECT_EQ(CsaSessionCount, 1);
  EXPECT_STREQ(MCsaGetSessionKey(h), "2026/12/12-2");
  EXPECT_EQ(MCsaDisconnectSession(h), 0);
  EXPECT_EQ(CsaSessionCount, 0);
}

TEST_F(CsaSession, SessionHandleOutsideTheTableFailsAndClosesTheConnection) {
  Bind();
  // Occupy handles so that the session-manager connection gets handle 200.
  for (int i = 0; i < IPC_MAX_HANDLES && IpcFindEmptyIpcHandle() < CSA_MAX_SESSIONS - 1; ++i) {
  }
  // The session count is 0, so CheckSlots lets the start through and the request is sent. Only
  // Join sees that handle 200 does not fit the table, and it must close the connection it was
  // given.
  EXPECT_EQ(MCsaStartSession(0, 16, StartMessage({}).c_str()), -1);
  EXPECT_EQ(TakeError(), CSA_ESESSIONSFULL);
  EXPECT_EQ(CsaSessionCount, 0);
  for (const CsaSessionEntry& s : CsaSessionTable) EXPECT_EQ(s.inUse, 0);
  // The manager notices the close in its own time, so the log is waited for and not read at once.
  EXPECT_TRUE(WaitFor("- sm1 eof"));
}

TEST_F(CsaSession, FailedConnectRetriesOnceForBarSessions) {
  // A well-formed answer whose port 4999 has no listener, so the request succeeds and the connect
  // to the session manager fails.
  const TMsg unserved{MSG_RESULT, {"0", "0", "", "", "key1", "4999"}};
  // One start attempt takes three packets, the request 205, the block announcement and the block
  // itself, before the answer is sent.
  const std::vector<FakeCell::Step> start = {FakeCell::Recv(), FakeCell::Recv(), FakeCell::Recv(),
                                             FakeCell::Send(unserved)};
  struct Case {
    int type;
    std::string msg;
    size_t requests;
  } cases[] = {{7, StartMessage({"-bar", "o"}), 2}, {16, StartMessage({}), 1}};
  for (const Case& c : cases) {
    std::vector<FakeCell::Step> script = start;
    // The retry repeats the whole request with its body, so the script for a bar session holds the
    // steps twice.
    if (c.requests == 2) script.insert(script.end(), start.begin(), start.end());
    FakeCell fake(kPortAnswer, FakeCell::WithOptions(script));
    ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
    EXPECT_EQ(MCsaStartSession(0, c.type, c.msg.c_str()), -1);
    EXPECT_EQ(TakeError(), CSA_ENOCELL);
    CsaExit();
    size_t starts = 0;
    // The comparison adds 1 for a packet that begins with 205 and 0 for the rest.
    for (const std::string& p : fake.received) starts += p.rfind("205", 0) == 0;
    EXPECT_EQ(starts, c.requests) << c.type;
  }
}

TEST_F(CsaSession, SessionAnswersWithoutAValidPortAreProtocolErrors) {
  // The port is missing, 0, one above the highest TCP port 65535, or not a number.
  const TMsg answers[] = {{MSG_RESULT, {"0", "0", "", "", "key1"}},
                          {MSG_RESULT, {"0", "0", "", "", "key1", "0"}},
                          {MSG_RESULT, {"0", "0", "", "", "key1", "65536"}},
                          {MSG_RESULT, {"0", "0", "", "", "key1", "port"}}};
  for (const TMsg& a : answers) {
    // The start needs three receives because of its body, while the join that follows on the same
    // connection is a single packet.
    FakeCell fake(kPortAnswer,
                  FakeCell::WithOptions({FakeCell::Recv(), FakeCell::Recv(), FakeCell::Recv(),
                                         FakeCell::Send(a), FakeCell::Recv(), FakeCell::Send(a)}));
    ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
    EXPECT_EQ(MCsaStartSession(0, 16, StartMessage({}).c_str()), -1);
    EXPECT_EQ(TakeError(), ERH_INTERNAL) << cmtest::Encode(a);
    EXPECT_EQ(MCsaConnectSession(0, "key1"), -1);
    EXPECT_EQ(TakeError(), ERH_INTERNAL) << cmtest::Encode(a);
    CsaExit();
  }
}

// A plain listener on the loopback port that stands for a session manager,
// taking up to backlog connections without accepting them; -1 on failure.
int SmListener(int port, int backlog) {
  // The kernel completes connections up to the backlog by itself. The client's connect can thus
  // succeed while the test is still inside MCsaConnectSession and has not called accept. The
  // returned descriptor is the caller's to close.
  const int sm = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sm < 0 || bind(sm, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(sm, backlog) != 0) {
    if (sm >= 0) close(sm);
    return -1;
  }
  return sm;
}

TEST_F(CsaSession, ConnectJoinsARunningSession) {
  const int sm = SmListener(5600, 1);
  ASSERT_GE(sm, 0);
  // In a join answer the session type stands where a start answer has the key, so the key in the
  // table comes from the caller. The second answer carries code 1005, which must come out as
  // CSA_ENOTFOUND.
  FakeCell fake(
      kPortAnswer,
      FakeCell::WithOptions(
          {FakeCell::Recv(), FakeCell::Send(TMsg{MSG_RESULT, {"0", "0", "", "", "17", "5600"}}),
           FakeCell::Recv(), FakeCell::Send(TMsg{MSG_RESULT, {"1005", "2", "f", "t"}})}));
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  const int h = MCsaConnectSession(0, "2026/12/12-9");
  ASSERT_GE(h, 0) << ErhGetMsg();
  EXPECT_STREQ(MCsaGetSessionKey(h), "2026/12/12-9");
  EXPECT_EQ(CsaSessionTable[h].type, 17);
  EXPECT_EQ(CsaSessionTable[h].smPort, 5600);
  EXPECT_EQ(CsaSessionCount, 1);
  // The identification arrives as one packet.
  cmtest::Client peer;
  pollfd p{sm, POLLIN, 0};
  // The wait is bounded, so a connection that never arrives fails the test and does not hang it in
  // accept.
  ASSERT_EQ(poll(&p, 1, cmtest::kWaitMs), 1);
  peer.fd = accept(sm, nullptr, nullptr);
  TMsg id = peer.Recv();
  EXPECT_EQ(id, (TMsg{MSG_ID, {"VORNTEST", CsaProductText}}));
  // A refused join marks the remote error.
  EXPECT_EQ(MCsaConnectSession(0, "other"), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTFOUND);
  CsaExit();
  close(sm);
  ASSERT_EQ(fake.received.size(), 3u);
  EXPECT_EQ(fake.received[1], cmtest::Encode({CSA_REQ_CONNECTSESSION, {"2026/12/12-9"}}));
}

TEST_F(CsaSession, ConnectToAnUnreachableManagerFailsWith1011) {
  FakeCell fake(
      kPortAnswer,
      FakeCell::WithOptions(
          {FakeCell::Recv(), FakeCell::Send(TMsg{MSG_RESULT, {"0", "0", "", "", "16", "4999"}})}));
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  EXPECT_EQ(MCsaConnectSession(0, "k"), -1);
  // Unlike a start, which reports CSA_ENOCELL here, a join reports CSA_ECOMM, and it makes no
  // second attempt.
  EXPECT_EQ(TakeError(), CSA_ECOMM);
  EXPECT_EQ(CsaSessionCount, 0);
}

// The type of a joined session is only recorded: a type that no start takes
// (a newer cell manager's) is kept as it reads, and the join goes on.
TEST_F(CsaSession, ConnectKeepsAnyWholeSessionType) {
  // These are a value above the highest type a start takes, the largest int, a negative one, and
  // 9, which ValidType refuses for a start.
  const struct {
    const char* text;
    int type;
  } cases[] = {{"18", 18}, {"2147483647", INT_MAX}, {"-1", -1}, {"9", 9}};
  // None of the joins is accepted, so the backlog has to hold one connection per case.
  const int sm = SmListener(5601, static_cast<int>(std::size(cases)));
  ASSERT_GE(sm, 0);
  for (const auto& c : cases) {
    FakeCell fake(kPortAnswer,
                  FakeCell::WithOptions(
                      {FakeCell::Recv(),
                       FakeCell::Send(TMsg{MSG_RESULT, {"0", "0", "", "", c.text, "5601"}})}));
    ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
    const int h = MCsaConnectSession(0, "k");
    ASSERT_GE(h, 0) << c.text << ": " << ErhGetMsg();
    EXPECT_EQ(CsaSessionTable[h].type, c.type) << c.text;
    CsaExit();  // closes the session's connection with the IPC library
  }
  close(sm);
}

// A session type that does not read whole within int makes the answer a bad
// message and nothing is connected (atoi took 4294967313 as the type 17).
TEST_F(CsaSession, ConnectAnswerWithABadSessionTypeIsABadMessage) {
  // The values are 2^32 + 17, one below the smallest int, trailing text, a leading space, a plus
  // sign and an empty field.
  for (const char* type : {"4294967313", "-2147483649", "17x", " 17", "+17", ""}) {
    FakeCell fake(kPortAnswer,
                  FakeCell::WithOptions(
                      {FakeCell::Recv(),
                       FakeCell::Send(TMsg{MSG_RESULT, {"0", "0", "", "", type, "4999"}})}));
    ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
    EXPECT_EQ(MCsaConnectSession(0, "k"), -1) << type;
    // Port 4999 is valid but unserved, so going on to connect would give CSA_ECOMM. Getting
    // ERH_BADMSG shows that the type is checked first.
    EXPECT_EQ(TakeError(), ERH_BADMSG) << type;
    EXPECT_EQ(CsaSessionCount, 0);
    CsaExit();
  }
}

TEST_F(CsaSession, OverviewStatusAndSignal) {
  // The two queries are answered by a data message followed by a result, the signal by a result
  // alone.
  FakeCell fake(kPortAnswer,
                FakeCell::WithOptions(
                    {FakeCell::Recv(), FakeCell::Send(TMsg{CSA_DATA_OVERVIEW, {"s1", "s2"}}),
                     FakeCell::Send(kOkResult), FakeCell::Recv(),
                     FakeCell::Send(TMsg{CSA_DATA_STATUS, {"running"}}), FakeCell::Send(kOkResult),
                     FakeCell::Recv(), FakeCell::Send(kOkResult)}));
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  char* data = nullptr;
  ASSERT_EQ(MCsaGetSessionOverview(0, &data), 0) << ErhGetMsg();
  EXPECT_EQ(Message(data), (TMsg{CSA_DATA_OVERVIEW, {"s1", "s2"}}));
  ASSERT_EQ(MCsaGetSessionStatus(0, "2026/12/12-3", &data), 0) << ErhGetMsg();
  EXPECT_EQ(Message(data), (TMsg{CSA_DATA_STATUS, {"running"}}));
  // The signal request is built from the key in the row, so filling in the key is enough here and
  // no session has to be open.
  strcpy(CsaSessionTable[5].key, "2026/12/12-5");
  EXPECT_EQ(MCsaSignalSession(0, 5, 15u), 0) << ErhGetMsg();
  CsaExit();
  ASSERT_EQ(fake.received.size(), 4u);
  EXPECT_EQ(fake.received[1], cmtest::Encode({CSA_REQ_OVERVIEW, {}}));
  EXPECT_EQ(fake.received[2], cmtest::Encode({CSA_REQ_STATUS, {"2026/12/12-3"}}));
  // The cell gets the session's key, not the local handle 5, and the signal number as decimal
  // text.
  EXPECT_EQ(fake.received[3], cmtest::Encode({CSA_REQ_SIGNAL, {"2026/12/12-5", "15"}}));
}

TEST_F(CsaSession, IsMessageOnASessionConnection) {
  const int h = StartSession("session 16\n expect 11\n send 4 \"x\"\nend\n", 16, StartMessage({}));
  ASSERT_GE(h, 0);
  // The manager is still waiting for the 11, so there is nothing to read yet.
  EXPECT_EQ(CsaIsMessage(h), -1);
  ASSERT_EQ(MCsaWrite(h, cmtest::Encode({11, {"d"}}).c_str()), 0);
  int r = -1;
  // Polls every 10 ms for about 5 seconds at most, since the reply needs some time to arrive after
  // the write.
  for (int i = 0; i < 500 && (r = CsaIsMessage(h)) != IPC_WAIT_TCP_READABLE; ++i) usleep(10000);
  EXPECT_EQ(r, IPC_WAIT_TCP_READABLE);
}

}  // namespace
