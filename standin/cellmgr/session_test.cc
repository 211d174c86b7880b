// Session starts and the session managers' scripts and queries.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "testclient.h"

namespace cmtest {
namespace {

using Lines = std::vector<std::string>;

// The plain success result: code 5 with two zeros and two empty texts. Tests that expect a fifth
// field spell the message out.
const TMsg kOk{5, {"0", "0", "", ""}};
// The identification a client sends as its first packet to a session manager. The manager's script
// does not begin until this has arrived.
const TMsg kId{0, {"vornobjcopy", "product"}};

class CellmgrSession : public testing::Test {
 protected:
  // A failed ASSERT returns only from this helper, not from the calling test. The reply to Bind is
  // dropped, so a refused bind would show up only in a later exchange.
  void Start(const std::string& scenario) {
    ASSERT_TRUE(cm.Start(scenario)) << cm.stderrText();
    Bind(crs);
  }
  // Starts a session of this type; the session-manager port or -1.
  int StartSession(int type, const std::string& startMsg, std::string* key = nullptr) {
    // The request and the uploaded start message belong together: one reply answers both, so it is
    // read only after the upload is finished.
    if (!crs.Send({205, {std::to_string(type), "", "", "", "", "C"}}) || !Upload(crs, startMsg))
      return -1;
    TMsg r = crs.Recv();
    // The field count is checked before anything is indexed. A success has six fields with the key
    // in [4] and the port in [5], while an error such as 1009 has four.
    if (r.fields.size() != 6 || r.fields[0] != "0") return -1;
    if (key) *key = r.fields[4];
    return std::stoi(r.fields[5]);
  }
  // Starts a session and connects to its manager with the identification.
  void Join(Client& sm, int type, const std::string& startMsg = Encode({2, {"-ecopylist", ""}})) {
    // Each call starts a new session, so joining twice gives two managers on two ports. The
    // assertions here also leave only the helper.
    int port = StartSession(type, startMsg);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(sm.Connect(port));
    ASSERT_TRUE(sm.SendPacket(Encode(kId)));
  }
  // Declared before crs, so on destruction crs closes its connection first and the program is
  // stopped afterwards.
  StandIn cm;
  Client crs;
};

TEST_F(CellmgrSession, StartAnswersKeyAndPortAndKeepsTheStartMessage) {
  Start("");
  // A large start message whose list text is just letters. It must be stored unchanged although it
  // cannot be read as a specification.
  std::string start = Encode({2, {"-ecopylist", std::string(100000, 'c')}});
  std::string key;
  EXPECT_EQ(StartSession(16, start, &key), kFirstSmPort);
  EXPECT_EQ(key, "2026/12/12-1");
  EXPECT_EQ(ReadFile(cm.StatePath("sessions/1.start")), start);
  // Ports and key numbers count up together: the first session got kFirstSmPort and -1, the second
  // gets the next port and -2, whatever its type.
  EXPECT_EQ(StartSession(2, "", &key), kFirstSmPort + 1);
  EXPECT_EQ(key, "2026/12/12-2");
  EXPECT_EQ(ReadFile(cm.StatePath("sessions/2.start")), "");
  // A type that is not a number is refused, yet the upload still has to follow, because the error
  // is answered after the body just like a success.
  ASSERT_TRUE(crs.Send({205, {"x", "", "", "", "", "C"}}));
  ASSERT_TRUE(Upload(crs, ""));
  EXPECT_EQ(crs.Recv(), (TMsg{5, {"1009", "2", "StartSession", "malformed request"}}));
  ASSERT_TRUE(cm.Stop());
  // The unreadable text did not stop the session from starting; the error appears only in its
  // manager's log. There is no accept line because nobody connected.
  EXPECT_EQ(cm.LogOf("sm1"), (Lines{"+ listen 5565 type 16", "! specification error 1854"}));
}

// The specification text of a start message is read back with the
// product's reader and writer, under the scenario's global options.
TEST_F(CellmgrSession, StartMessagesSpecificationIsReadBack) {
  // The option is 2 while the device below asks for a concurrency of 3; that case expects error
  // 1770.
  Start("option MaxDaPerMa 2\n");
  const std::string object = "OBJECT \"02 h:/d // \" \"2026/12/01-3\"\n{\n\t-protect days 5\n}\n\n";
  const std::string device = "DEVICE \"D\"\n{\n\t-concurrency 3\n}\n\n";
  struct Case {
    std::vector<std::string> fields;
    const char* verdict;  // NULL: no verdict stored
  };
  // The text is the field after -ecopylist or -econsolidationlist, wherever the pair stands. Text
  // that the writer reproduces exactly is "read back"; the third case parses but is laid out
  // differently, so its verdict carries the rewritten text. The last two have no list text and get
  // no verdict.
  const Case cases[] = {
      {{"-monitor", "1", "-ecopylist", object}, "read back\n"},
      {{"-econsolidationlist", "CONSOLIDATION_DEVICES\n{\n\t\"C\"\n}\n\n" + object}, "read back\n"},
      {{"-ecopylist", "options { -log }"}, "written again differently:\nOPTIONS\n{\n\t-log\n}\n\n"},
      {{"-ecopylist", device}, "error 1770\n"},
      {{"-ecopylist", "CONSOLIDATION_DEVICES { }"}, "error 1854\n"},
      {{"-monitor", "1"}, nullptr},
      {{"-ecopylist"}, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    ASSERT_GT(StartSession(16, Encode({2, c.fields})), 0);
    // Sessions are numbered from 1 in the order they start, so n follows the cases only as long as
    // each start succeeds, which the assertion above ensures.
    const std::string read = cm.StatePath("sessions/" + std::to_string(++n) + ".read");
    if (c.verdict == nullptr)
      EXPECT_FALSE(std::filesystem::exists(read)) << n;
    else
      EXPECT_EQ(ReadFile(read), c.verdict) << n;
  }
  ASSERT_TRUE(cm.Stop());
  // The third and fourth cases became sm3 and sm4. The log ends with the heading alone; the
  // rewritten text is kept in the .read file.
  EXPECT_EQ(cm.LogOf("sm3").back(), "! specification written again differently:");
  EXPECT_EQ(cm.LogOf("sm4").back(), "! specification error 1770");
}

TEST_F(CellmgrSession, ScriptPlaysMessagesAndRecordsReplies) {
  Start(R"(
session 16
  send 4 "Starting copy\n"
  send 15 "packed\x01text"
  send 7 "DLT1" "slot 3" "mount\x02text"
  expect 11
  send 12 "drive1" "host"
  expect 3 "why"
  delay 50
  send 6 "0"
  send 1
end
)");
  Client sm;
  Join(sm, 16);
  EXPECT_EQ(sm.Recv(), (TMsg{4, {"Starting copy\n"}}));
  EXPECT_EQ(sm.Recv(), (TMsg{15, {"packed\x01text"}}));
  EXPECT_EQ(sm.Recv(), (TMsg{7, {"DLT1", "slot 3", "mount\x02text"}}));
  EXPECT_TRUE(sm.Quiet(100));  // waits for the mount reply
  ASSERT_TRUE(sm.Send({11, {"DLT2"}}));
  EXPECT_EQ(sm.Recv(), (TMsg{12, {"drive1", "host"}}));
  // The clock starts before the reply that starts the manager's delay.
  const auto before = std::chrono::steady_clock::now();
  // A reply that differs from the expected one still satisfies the wait. The script goes on, and
  // the difference is noted in the log with a "!" line.
  ASSERT_TRUE(sm.Send({3, {"because"}}));  // not the cancel word expected
  EXPECT_EQ(sm.Recv(), (TMsg{6, {"0"}}));
  // Only a lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
  EXPECT_EQ(sm.Recv(), (TMsg{1, {}}));
  // The client's disconnect: write side shut, the manager closes at once.
  sm.ShutdownWrite();
  EXPECT_TRUE(sm.AtEof());
  ASSERT_TRUE(cm.Stop());
  // The whole conversation from the manager's side: "<" is received, ">" is sent, and "!" marks
  // the unexpected reply right after the message that caused it. Bytes are escaped again as in the
  // scenario.
  EXPECT_EQ(cm.LogOf("sm1"), (Lines{
                                 "+ listen 5565 type 16",
                                 "+ accept",
                                 R"(< 0 "vornobjcopy" "product")",
                                 R"(> 4 "Starting copy\n")",
                                 R"(> 15 "packed\x01text")",
                                 R"(> 7 "DLT1" "slot 3" "mount\x02text")",
                                 R"(< 11 "DLT2")",
                                 R"(> 12 "drive1" "host")",
                                 R"(< 3 "because")",
                                 R"(! expected 3 "why")",
                                 R"(> 6 "0")",
                                 "> 1",
                                 "- eof",
                             }));
}

TEST_F(CellmgrSession, EarlyReplyIsKeptForTheNextExpect) {
  // The 200 ms delay leaves time for the client's reply to arrive while no expect is active. If
  // that reply were dropped, the later expect would wait forever and message 6 would not come.
  Start(
      "session 16\n  send 7 \"DLT1\" \"\" \"m\"\n  delay 200\n  send 4 \"x\"\n  expect 11\n  send "
      "6 \"0\"\nend\n");
  Client sm;
  Join(sm, 16);
  EXPECT_EQ(sm.Recv(), (TMsg{7, {"DLT1", "", "m"}}));
  ASSERT_TRUE(sm.Send({11, {"DLT2"}}));  // before the script reaches its expect
  EXPECT_EQ(sm.Recv(), (TMsg{4, {"x"}}));
  EXPECT_EQ(sm.Recv(), (TMsg{6, {"0"}}));
  ASSERT_TRUE(cm.Stop());
  EXPECT_EQ(cm.LogOf("sm1").end()[-4], R"(> 7 "DLT1" "" "m")");
  // The reply is logged on arrival, ahead of the "> 4" that follows the delay, not when the expect
  // takes it.
  EXPECT_EQ(cm.LogOf("sm1").end()[-3], R"(< 11 "DLT2")");
}

TEST_F(CellmgrSession, ProtocolExchangeBeforeTheIdentification) {
  Start("session *\n  send 4 \"hi\"\nend\n");
  // Type 17 has no block of its own, so the "session *" block serves it.
  int port = StartSession(17, "");
  Client sm;
  ASSERT_TRUE(sm.Connect(port));
  ASSERT_TRUE(sm.Send({267, {"22", "100", "600", "331", "vornobjcopy", "1"}}));
  // The answer puts four result fields in front of six that match those sent, except for the
  // program name.
  EXPECT_EQ(sm.Recv(), (TMsg{267, {"0", "0", "", "", "22", "100", "600", "331", "cellmgr", "1"}}));
  EXPECT_TRUE(sm.Quiet(50));  // the script waits for the identification
  ASSERT_TRUE(sm.SendPacket(Encode(kId)));
  EXPECT_EQ(sm.Recv(), (TMsg{4, {"hi"}}));
}

// Blocks of one type are handed out in order, one per session. The third session of type 16
// repeats "second" instead of falling through to the "*" block, which serves only types without
// their own.
TEST_F(CellmgrSession, ScriptsFollowTheSessionTypeAndTheLastRepeats) {
  Start(R"(
session 16
  send 4 "first"
end
session 16
  send 4 "second"
end
session *
  send 4 "any"
end
)");
  const char* want[] = {"first", "second", "second"};
  for (const char* w : want) {
    // The client lives for one pass, so each session is disconnected before the next one starts.
    // The choice of block depends on sessions started, not on those still open.
    Client sm;
    Join(sm, 16);
    EXPECT_EQ(sm.Recv(), (TMsg{4, {w}}));
  }
  Client other;
  Join(other, 17);
  EXPECT_EQ(other.Recv(), (TMsg{4, {"any"}}));
}

TEST_F(CellmgrSession, CloseStepEndsTheSessionEarly) {
  Start("session 16\n  send 4 \"bye\"\n  close\n  send 6 \"0\"\nend\n");
  Client sm;
  Join(sm, 16);
  EXPECT_EQ(sm.Recv(), (TMsg{4, {"bye"}}));
  // The connection ends right after the first message, so the "send 6" behind the close step is
  // never played.
  EXPECT_TRUE(sm.AtEof());
  ASSERT_TRUE(cm.Stop());
  // The last line tells who ended the session: "- close" for the script, "- eof" for the client.
  EXPECT_EQ(cm.LogOf("sm1").back(), "- close");
}

TEST_F(CellmgrSession, WithoutScriptTheManagerWaitsForTheDisconnect) {
  Start("");
  Client sm;
  Join(sm, 16);
  // Without a script the message is recorded but neither answered nor taken as the end; only the
  // disconnect ends the session.
  ASSERT_TRUE(sm.Send({1, {"0"}}));
  EXPECT_TRUE(sm.Quiet(100));
  sm.ShutdownWrite();
  EXPECT_TRUE(sm.AtEof());
  ASSERT_TRUE(cm.Stop());
  EXPECT_EQ(cm.LogOf("sm1"), (Lines{"+ listen 5565 type 16", "+ accept",
                                    R"(< 0 "vornobjcopy" "product")", R"(< 1 "0")", "- eof"}));
}

// A session of type 2 answers each query by its code. The two blocks for 1620 are used in turn,
// and a block may send several messages for one query.
TEST_F(CellmgrSession, QuerySessionAnswersFromCannedReplies) {
  Start(R"(
query 1024
  send 1025 "r1"
  send 5 "0" "0" "" "" "rec"
end
query 1620
  send 1621 "2" "3" "ov1" "sess1" "x"
  send 5 "1254" "2" "fn" "no more"
end
query 1620
  send 5 "0" "0" "" ""
end
)");
  Client sm;
  Join(sm, 2, Encode({2, {}}));
  ASSERT_TRUE(sm.Send({1024, {"/fs:/ 'x'", "0", "1"}}));
  EXPECT_EQ(sm.Recv(), (TMsg{1025, {"r1"}}));
  EXPECT_EQ(sm.Recv(), (TMsg{5, {"0", "0", "", "", "rec"}}));
  ASSERT_TRUE(sm.Send({1620, {"ov1", "160"}}));
  EXPECT_EQ(sm.Recv(), (TMsg{1621, {"2", "3", "ov1", "sess1", "x"}}));
  EXPECT_EQ(sm.Recv(), (TMsg{5, {"1254", "2", "fn", "no more"}}));
  ASSERT_TRUE(sm.Send({1620, {"ov1", "160"}}));
  EXPECT_EQ(sm.Recv(), kOk);
  ASSERT_TRUE(sm.Send({1620, {"ov1", "160"}}));  // the last block repeats
  EXPECT_EQ(sm.Recv(), kOk);
  // A query without a block gets an error result instead of silence, so the client is not left
  // waiting.
  ASSERT_TRUE(sm.Send({1050, {"obj", "0"}}));  // no reply in the scenario
  EXPECT_EQ(sm.Recv(), (TMsg{5, {"1009", "2", "Query", "no reply"}}));
  ASSERT_TRUE(cm.Stop());
  // Entries 0 to 2 are the listen, accept and identification lines, so the first query is entry 3.
  EXPECT_EQ(cm.LogOf("sm1")[3], R"(< 1024 "/fs:/ 'x'" "0" "1")");
  // The note comes second to last because the error result sent to the client is logged after it.
  EXPECT_EQ(cm.LogOf("sm1").end()[-2], "! no reply for query 1050");
}

TEST_F(CellmgrSession, QueryBlocksWithFieldsAnswerMatchingQueriesOnly) {
  Start(R"(
query 1620
  send 5 "0" "0" "" "" "any"
end
query 1620 "ov2"
  send 5 "0" "0" "" "" "ov2 first"
end
query 1620 "ov2"
  send 5 "0" "0" "" "" "ov2 then"
end
query 1620 "ov2" "160"
  send 5 "0" "0" "" "" "ov2 160"
end
query 1002 "obj"
  send 5 "0" "0" "" "" "obj"
end
)");
  Client sm;
  Join(sm, 2, Encode({2, {}}));
  // The order of the cases matters. "ov2" with "7" uses up "ov2 first"; "160" then picks the block
  // with two matching fields and leaves the one-field blocks where they were, so "8" gets "ov2
  // then" and "9" repeats it. A block without fields answers what no other block matches, even a
  // query with no fields.
  const struct {
    TMsg query;
    std::string reply;  // last field of the result; empty: no reply block
  } cases[] = {
      {{1620, {"ov2", "7"}}, "ov2 first"}, {{1620, {"ov1", "160"}}, "any"},
      {{1620, {"ov2", "160"}}, "ov2 160"}, {{1620, {"ov2", "8"}}, "ov2 then"},
      {{1620, {"ov2", "9"}}, "ov2 then"},  {{1620, {}}, "any"},
      {{1002, {"obj", "s"}}, "obj"},       {{1002, {"other", "s"}}, ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(sm.Send(c.query));
    TMsg r = sm.Recv();
    // Code 1002 has only a block for "obj" and none without fields, so "other" finds nothing.
    if (c.reply.empty())
      EXPECT_EQ(r, (TMsg{5, {"1009", "2", "Query", "no reply"}}));
    else
      EXPECT_EQ(r, (TMsg{5, {"0", "0", "", "", c.reply}})) << c.query.code << " " << c.reply;
  }
}

TEST_F(CellmgrSession, QueriesOfOtherSessionsAreOnlyRecorded) {
  Start("query 1024\n  send 5 \"0\" \"0\" \"\" \"\"\nend\n");
  Client sm;
  Join(sm, 16);
  // The scenario has a block for this code, but a session of type 16 does not consult query
  // blocks.
  ASSERT_TRUE(sm.Send({1024, {"obj", "0", "1"}}));
  EXPECT_TRUE(sm.Quiet(100));
}

TEST_F(CellmgrSession, SessionsRunSideBySide) {
  Start("session 16\n  expect 11\n  send 6 \"3\"\nend\n");
  Client a, b;
  Join(a, 16);
  Join(b, 16);
  // The second session is answered while the first still waits at the same expect, so each manager
  // keeps its own place in the script and none blocks another.
  ASSERT_TRUE(b.Send({11, {"dev"}}));
  EXPECT_EQ(b.Recv(), (TMsg{6, {"3"}}));
  EXPECT_TRUE(a.Quiet(50));
  ASSERT_TRUE(a.Send({11, {"dev"}}));
  EXPECT_EQ(a.Recv(), (TMsg{6, {"3"}}));
}

}  // namespace
}  // namespace cmtest

// The integration agent: started through the inet service, it plays its
// block on the same connection.
namespace cmtest {
namespace {

// The first message on the inet connection. Its sixth field is 36, where QueryPort sends 15 in the
// same place.
const TMsg kAgentStart{2,
                       {"node", "0", "user", "group", "C", "36", "-r1", "-delete", "2026/12/12-1"}};

TEST(CellmgrAgent, ConversationOnTheStartConnection) {
  StandIn cm;
  ASSERT_TRUE(cm.Start(R"(agent
  send 15 "packed"
  expect 7
  send 1 "3"
end
agent
  close
end
)")) << cm.stderrText();
  // No port is handed out as for sessions: the agent's messages come back on the connection that
  // carried the start request.
  Client first;
  ASSERT_TRUE(first.Connect(kInetPort));
  ASSERT_TRUE(first.Send(kAgentStart));
  EXPECT_EQ(first.Recv(), (TMsg{15, {"packed"}}));
  EXPECT_TRUE(first.Quiet(50));
  ASSERT_TRUE(first.Send({7, {}}));
  EXPECT_EQ(first.Recv(), (TMsg{1, {"3"}}));
  // The last block repeats for every later agent.
  for (int i = 0; i < 2; ++i) {
    // Both later agents get the closing block, the second of them by repetition.
    Client next;
    ASSERT_TRUE(next.Connect(kInetPort));
    ASSERT_TRUE(next.Send(kAgentStart));
    EXPECT_TRUE(next.AtEof());
  }
  ASSERT_TRUE(cm.Stop());
  // Each inet connection has its own numbered log, and the start request is its second entry.
  EXPECT_EQ(cm.LogOf("inet1")[1],
            R"(< 2 "node" "0" "user" "group" "C" "36" "-r1" "-delete" "2026/12/12-1")");
  EXPECT_EQ(cm.LogOf("inet2").back(), "- close");
}

TEST(CellmgrAgent, WithoutAnAgentBlockTheServiceIsUnknown) {
  StandIn cm;
  ASSERT_TRUE(cm.Start("")) << cm.stderrText();
  Client c;
  ASSERT_TRUE(c.Connect(kInetPort));
  ASSERT_TRUE(c.Send(kAgentStart));
  // The connection is closed without any reply, so the reason is found only in the log.
  EXPECT_TRUE(c.AtEof());
  ASSERT_TRUE(cm.Stop());
  EXPECT_EQ(cm.LogOf("inet1")[2], "! unknown service");
}

}  // namespace
}  // namespace cmtest
