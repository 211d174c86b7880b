// The inet service, the request server and the store, driven over the wire.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testclient.h"

namespace cmtest {
namespace {

using Lines = std::vector<std::string>;

// The plain success result: code 5 with four status fields. Tests compare whole messages with it,
// so an answer carrying even one more field does not match.
const TMsg kOk{5, {"0", "0", "", ""}};

// Puts the extra fields behind the four status fields, so Result({"0"}) is 5 "0" "0" "" "" "0",
// the answer expected for a command with its exit code.
TMsg Result(std::vector<std::string> extra) {
  TMsg m = kOk;
  m.fields.insert(m.fields.end(), extra.begin(), extra.end());
  return m;
}

// Builds an error with exactly four fields, the second fixed at "2". An error that carries further
// text, like the scripted ImportHost one, has to be written out in full.
TMsg Error(int code, const std::string& fn, const std::string& text) {
  return {5, {std::to_string(code), "2", fn, text}};
}

class CellmgrServer : public testing::Test {
 protected:
  // ASSERT_TRUE needs a function returning void and leaves only this helper when it fails: the
  // failure is recorded, but the calling test body goes on.
  void Start(const std::string& scenario = "") {
    ASSERT_TRUE(cm.Start(scenario)) << cm.stderrText();
  }
  // Nothing is started here, because some tests must first write files into cm.dir or set
  // cm.capture. Each test therefore starts the server itself.
  void SetUp() override {}
  // Sends a request and reads a download answer.
  void Get(Client& c, const TMsg& req, std::string& body, TMsg& result) {
    // A refused request also ends in a complete answer, just without a body, so Download()
    // succeeds for it too and the caller has to check result to tell the cases apart.
    ASSERT_TRUE(c.Send(req));
    ASSERT_TRUE(Download(c, body, result));
  }
  // Returns a value, so it cannot use ASSERT_TRUE. A failed send or upload gives an empty message
  // instead, which differs from the results the tests compare it with. The answer is read only
  // after the whole body has been sent, even when the server refuses the request.
  TMsg Put(Client& c, const TMsg& req, std::string_view body, size_t chunk = 81920) {
    if (!c.Send(req) || !Upload(c, body, chunk)) return {};
    return c.Recv();
  }
  // gtest builds a new fixture for each test, so no store content passes from one test to the
  // next. A test about a restart has to do both runs itself.
  StandIn cm;
};

TEST_F(CellmgrServer, InetServiceAnswersThePortQueryAndWaitsForTheClose) {
  Start();
  Client c;
  ASSERT_TRUE(c.Connect(kInetPort));
  ASSERT_TRUE(c.Send({2, {"vornhost", "0", "root", "sys", "C", "15"}}));
  EXPECT_EQ(c.Recv(), (TMsg{109, {"5556", "0"}}));
  // A second request on the same connection is logged, not answered.
  ASSERT_TRUE(c.Send({2, {"vornhost", "0", "root", "sys", "C", "15"}}));
  EXPECT_TRUE(c.Quiet(100));
  // The client closes first, so the connection's log ends in "- eof". A connection that the server
  // ends itself is logged with "- close".
  c.Close();
  ASSERT_TRUE(cm.Stop());
  // LogOf() picks the lines of one connection and drops its name: "+ inet1 accept" in the file is
  // compared here as "+ accept".
  EXPECT_EQ(cm.LogOf("inet1"), (Lines{
                                   "+ accept",
                                   R"(< 2 "vornhost" "0" "root" "sys" "C" "15")",
                                   R"(> 109 "5556" "0")",
                                   R"(< 2 "vornhost" "0" "root" "sys" "C" "15")",
                                   "- eof",
                               }));
}

TEST_F(CellmgrServer, InetServiceRefusesUnknownServicesAndRequests) {
  Start();
  // An unknown service number, a missing service field and a wrong request code. The first two
  // give the same complaint, the third its own.
  const TMsg bad[] = {
      {2, {"vornhost", "0", "root", "sys", "C", "99"}},
      {2, {"vornhost", "0", "root", "sys", "C"}},
      {3, {"vornhost", "0", "root", "sys", "C", "15"}},
  };
  for (const TMsg& m : bad) {
    // The server closes the connection after each refusal, so every case needs a new one. The
    // connections are numbered in order of accept, which ties case 1 to inet1 and so on.
    Client c;
    ASSERT_TRUE(c.Connect(kInetPort));
    ASSERT_TRUE(c.Send(m));
    EXPECT_TRUE(c.AtEof());
  }
  ASSERT_TRUE(cm.Stop());
  // Index 2 is the line after the accept and the logged request.
  EXPECT_EQ(cm.LogOf("inet1")[2], "! unknown service");
  EXPECT_EQ(cm.LogOf("inet2")[2], "! unknown service");
  EXPECT_EQ(cm.LogOf("inet3")[2], "! start request expected");
}

TEST_F(CellmgrServer, ServesPortQueryHelloOptionsAndProtocolAsScenarioSays) {
  // The six words after hello become the fields behind the status fields of the hello answer, and
  // the option lines become name and value pairs in the order written. An empty value still takes
  // up its field.
  Start(R"(
# rights word and the hello fields
hello 14339 7 "HP A.06.00 331" "info text" 3 "cellmgr.example"
option BindTimeout 30
option "Empty Value" ""
protocol 22 100 600 "332" "crs" 1
)");
  ASSERT_EQ(QueryPort(), kCrsPort);
  Client c;
  EXPECT_EQ(Bind(c), Result({"14339", "7", "HP A.06.00 331", "info text", "3", "cellmgr.example"}));
  ASSERT_TRUE(c.Send({225, {}}));
  EXPECT_EQ(c.Recv(), (TMsg{120, {"BindTimeout", "30", "Empty Value", ""}}));
  EXPECT_EQ(c.Recv(), kOk);
  // The request says "331" and "vornobjcopy" but the answer must say "332" and "crs", which shows
  // that it comes from the scenario and is not an echo.
  ASSERT_TRUE(c.Send({267, {"22", "100", "600", "331", "vornobjcopy", "1"}}));
  EXPECT_EQ(c.Recv(), (TMsg{267, {"0", "0", "", "", "22", "100", "600", "332", "crs", "1"}}));
  EXPECT_TRUE(c.Quiet(50));  // the protocol answer has no result after it
}

TEST_F(CellmgrServer, DefaultsWithoutScenario) {
  Start();
  Client c;
  TMsg hello = Bind(c);
  // Four status fields and six hello fields, so index 4 is the first hello field and index 9 the
  // last.
  ASSERT_EQ(hello.fields.size(), 10u);
  EXPECT_EQ(hello.fields[4], "65535");
  EXPECT_EQ(hello.fields[9], "cellmgr");
  ASSERT_TRUE(c.Send({225, {}}));
  // Without options the list message is still sent, with no fields, and the result follows it. A
  // client that skipped reading it would take it for the result.
  EXPECT_EQ(c.Recv(), (TMsg{120, {}}));
  EXPECT_EQ(c.Recv(), kOk);
  // Unknown requests and requests lacking fields get an error result.
  ASSERT_TRUE(c.Send({212, {}}));
  // A code the server does not know is reported under the name "Request"; a known code lacking
  // fields is reported under its own function name.
  EXPECT_EQ(c.Recv(), Error(1009, "Request", "malformed request"));
  ASSERT_TRUE(c.Send({202, {}}));
  EXPECT_EQ(c.Recv(), Error(1009, "GetSingleFile", "malformed request"));
  // An upload lacking a field is answered once, after its body.
  ASSERT_TRUE(c.Send({203, {"1"}}));
  ASSERT_TRUE(Upload(c, "abc"));
  EXPECT_EQ(c.Recv(), Error(1009, "PutSingleFile", "malformed request"));
  EXPECT_TRUE(c.Quiet(50));
  // A further request shows that the connection is still in step: the body of the refused upload
  // was consumed and not taken for new requests.
  ASSERT_TRUE(c.Send({225, {}}));
  EXPECT_EQ(c.Recv(), (TMsg{120, {}}));
}

// Administration requests change nothing: a plain result (an exit code for
// a command), an error for missing fields, or what a fault says.
TEST_F(CellmgrServer, AdministrationRequests) {
  // The fault is tied to the second request of code 228, so the two equal 228 rows below expect
  // different answers and must keep their order.
  Start(R"(fault 228:2 error 1002 2 ImportHost "refused" "in another cell")");
  Client c;
  Bind(c);
  const struct {
    TMsg req;
    TMsg answer;
  } cases[] = {
      {{227, {"1-99", "", ""}}, kOk},
      {{228, {"client1", "0"}}, kOk},
      {{228, {"client1", "0"}}, {5, {"1002", "2", "ImportHost", "refused", "in another cell"}}},
      {{258, {"nas1", "2", "10000", "admin", "secret", "0"}}, kOk},
      {{229, {"client1", "4294967295"}}, kOk},
      {{231, {"client1", "1"}}, kOk},
      {{246, {"cluster1"}}, kOk},
      {{247, {"node1", "cluster1"}}, kOk},
      {{248, {"vs1", "cluster1"}}, kOk},
      {{249, {"cluster1"}}, kOk},
      {{250, {"node1", "cluster1"}}, kOk},
      {{251, {"vs1", "cluster1"}}, kOk},
      {{261, {"inst1"}}, kOk},
      {{262, {"inst1"}}, kOk},
      {{234, {"ls /"}}, Result({"0"})},
      {{235, {"4711"}}, kOk},
      {{258, {"nas1", "2"}}, Error(1009, "ImportHostEx", "malformed request")},
      {{234, {}}, Error(1009, "Exec", "malformed request")},
  };
  // All cases run on one connection, so a request answered twice or not at all would also upset
  // the rows after it. The printed code tells which row failed.
  for (const auto& t : cases) {
    ASSERT_TRUE(c.Send(t.req));
    EXPECT_EQ(c.Recv(), t.answer) << t.req.code;
  }
}

// A stand-in on another loopback address is a cell manager of its own, with
// its own store and hello.
TEST_F(CellmgrServer, ListensOnTheGivenAddress) {
  constexpr char kMember[] = "127.0.0.2";
  ASSERT_TRUE(cm.Start("hello 1 0 \"\" \"\" 0 member\nfile 16 \"cellmgr\"\n", kInetPort, kMember))
      << cm.stderrText();
  Client other;
  EXPECT_FALSE(other.Connect(kInetPort));  // 127.0.0.1 has nothing there
  StandIn second;
  ASSERT_TRUE(second.Start("")) << second.stderrText();  // the same ports elsewhere
  EXPECT_EQ(QueryPort(), kCrsPort);
  EXPECT_EQ(QueryPort(kInetPort, kMember), kCrsPort);
  Client member;
  ASSERT_TRUE(member.Connect(kCrsPort, kMember));
  ASSERT_TRUE(member.Send({0, {"p", "x", "u", "g", "1", "n"}}));
  EXPECT_EQ(member.Recv(), Result({"1", "0", "", "", "0", "member"}));
  ASSERT_TRUE(member.Send({202, {"16"}}));
  std::string body;
  TMsg result;
  ASSERT_TRUE(Download(member, body, result));
  EXPECT_EQ(body, "cellmgr");
  member.Close();
  ASSERT_TRUE(cm.Stop());
  EXPECT_TRUE(second.Stop());
  StandIn bad;
  EXPECT_FALSE(bad.Start("", kInetPort, "not-an-address"));
  EXPECT_NE(bad.stderrText().find("not an IPv4 address"), std::string::npos);
}

TEST_F(CellmgrServer, SingleFilesDownloadInChunksAndUploadAtomically) {
  std::string big(200000, 'x');
  // A letter at every 97th byte makes a lost, repeated or swapped chunk change the content, which
  // a body of equal bytes would hide.
  for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
  // The file has to exist before Start(), as the scenario refers to it by a name relative to
  // cm.dir.
  WriteFile(cm.dir + "/big.txt", big);
  Start("file 1 \"user list\\n\"\nfile 2 <big.txt\nfile 3 \"\"\n");
  Client c;
  Bind(c);
  std::string body;
  TMsg result;
  Get(c, {202, {"1"}}, body, result);
  EXPECT_EQ(body, "user list\n");
  EXPECT_EQ(result, kOk);
  Get(c, {202, {"2"}}, body, result);
  EXPECT_EQ(body, big);
  Get(c, {202, {"3"}}, body, result);  // empty: no chunk at all
  EXPECT_EQ(body, "");
  Get(c, {202, {"9"}}, body, result);
  EXPECT_EQ(result, Error(1013, "GetSingleFile", "no such entry"));
  // Identifiers become file names in the store, as single/1 shows below, so one holding a path is
  // refused as invalid and not looked up as a missing entry.
  Get(c, {202, {"../1"}}, body, result);
  EXPECT_EQ(result, Error(1001, "GetSingleFile", "invalid identifier"));

  EXPECT_EQ(Put(c, {203, {"1", "200000"}}, big), kOk);
  EXPECT_EQ(ReadFile(cm.StatePath("single/1")), big);
  // A size of "-1" is accepted with an empty body and leaves an empty file, not a missing one.
  EXPECT_EQ(Put(c, {203, {"17", "-1"}}, ""), kOk);
  EXPECT_EQ(ReadFile(cm.StatePath("single/17")), "");
  Get(c, {202, {"1"}}, body, result);
  EXPECT_EQ(body, big);
  // No temporary file is left beside the single files.
  for (const auto& e : std::filesystem::directory_iterator(cm.StatePath("single")))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  ASSERT_TRUE(cm.Stop());
  Lines log = cm.LogOf("crs1");
  // 200000 bytes make two chunks of 81920 and one of 36160. A download announces only the size of
  // each chunk; its end is known by the code 5 result.
  const Lines download = {
      R"(< 202 "2")", R"(> 24 "81920")", "> data 81920", R"(> 24 "81920")",
      "> data 81920", R"(> 24 "36160")", "> data 36160", R"(> 5 "0" "0" "" "")",
  };
  auto at = std::search(log.begin(), log.end(), download.begin(), download.end());
  EXPECT_NE(at, log.end());
  // In an upload the announcement has a leading field, "0" while more chunks follow and "1" on the
  // last. The empty upload is a single last chunk of size 0 with no data packet after it.
  const Lines upload = {
      R"(< 203 "1" "200000")", R"(< 24 "0" "81920")",  "< data 81920",
      R"(< 24 "0" "81920")",   "< data 81920",         R"(< 24 "1" "36160")",
      "< data 36160",          R"(> 5 "0" "0" "" "")", R"(< 203 "17" "-1")",
      R"(< 24 "1" "0")",       R"(> 5 "0" "0" "" "")",
  };
  EXPECT_NE(std::search(log.begin(), log.end(), upload.begin(), upload.end()), log.end());
  EXPECT_EQ(std::count(log.begin(), log.end(), R"(> 24 "0")"), 0);
}

TEST_F(CellmgrServer, ChunkSizeFollowsTheScenario) {
  Start("chunk 4\nfile 5 \"0123456789\"\n");
  Client c;
  Bind(c);
  ASSERT_TRUE(c.Send({202, {"5"}}));
  // Ten bytes in chunks of 4 give 4, 4 and 2. The packets are read one by one here because
  // Download() joins them and would hide the boundaries.
  const TMsg want[] = {{24, {"4"}}, {24, {"4"}}, {24, {"2"}}};
  const char* parts[] = {"0123", "4567", "89"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.Recv(), want[i]);
    std::string p;
    ASSERT_EQ(c.RecvPacket(p), 1);
    EXPECT_EQ(p, parts[i]);
  }
  EXPECT_EQ(c.Recv(), kOk);
}

// emptychunks N: N chunks of size 0 after every chunk of a download, and N
// as an empty body; the body reads as it is stored.
TEST_F(CellmgrServer, EmptyChunksFollowEveryChunkAndMakeAnEmptyBody) {
  Start("chunk 4\nemptychunks 2\nfile 5 \"0123456789\"\nfile 6 \"\"\nitem 40 a \"abc\"\n");
  Client c;
  Bind(c);
  std::string body;
  TMsg result;
  Get(c, {202, {"5"}}, body, result);
  EXPECT_EQ(body, "0123456789");
  Get(c, {202, {"6"}}, body, result);
  EXPECT_EQ(body, "");
  Get(c, {214, {"40", "a"}}, body, result);
  EXPECT_EQ(body, "abc");
  EXPECT_EQ(result, kOk);
  ASSERT_TRUE(cm.Stop());
  const Lines log = cm.LogOf("crs1");
  Lines want;
  const auto chunk = [&](const std::string& n) {
    want.insert(want.end(), {"> 24 \"" + n + "\"", "> data " + n});
  };
  // The count of 2 must match emptychunks in the scenario above.
  const auto empty = [&] {
    for (int i = 0; i < 2; ++i) chunk("0");
  };
  const auto ok = [&] { want.push_back(R"(> 5 "0" "0" "" "")"); };
  want.push_back(R"(< 202 "5")");
  for (const char* n : {"4", "4", "2"}) {
    chunk(n);
    empty();
  }
  ok();
  want.push_back(R"(< 202 "6")");
  // With no bytes to send, the body is just the two empty chunks, where the default is to send
  // none.
  empty();
  ok();
  want.push_back(R"(< 214 "40" "a")");
  chunk("3");
  empty();
  ok();
  EXPECT_NE(std::search(log.begin(), log.end(), want.begin(), want.end()), log.end())
      << testing::PrintToString(log);
}

TEST_F(CellmgrServer, GroupItemsListGetPutAndRemove) {
  Start(R"(
item 40 "lun a" "first\n" 1700000000
item 40 b2 "second" 1600000000
item 41 x "other group"
)");
  Client c;
  Bind(c);
  ASSERT_TRUE(c.Send({211, {"40"}}));
  // Name and time pairs, not in scenario order: b2 was written second but comes first, being both
  // the older and the first by name. The item of group 41 must not appear.
  EXPECT_EQ(c.Recv(), (TMsg{102, {"b2", "1600000000", "lun a", "1700000000"}}));
  EXPECT_EQ(c.Recv(), kOk);
  ASSERT_TRUE(c.Send({211, {"77"}}));  // a group never written is empty
  EXPECT_EQ(c.Recv(), (TMsg{102, {}}));
  EXPECT_EQ(c.Recv(), kOk);

  std::string body;
  TMsg result;
  Get(c, {214, {"40", "lun a"}}, body, result);
  EXPECT_EQ(body, "first\n");
  EXPECT_EQ(result, kOk);
  Get(c, {214, {"40", "nope"}}, body, result);
  EXPECT_EQ(result, Error(1013, "GetGroupItem", "no such entry"));

  // Five bytes in chunks of 2 upload as 2, 2 and 1. The name holds a slash and a backslash, which
  // the store writes as %2F and %5C, while clients keep using the original name.
  EXPECT_EQ(Put(c, {215, {"40", "new/..\\item", "5"}}, "12345", 2), kOk);
  Get(c, {214, {"40", "new/..\\item"}}, body, result);
  EXPECT_EQ(body, "12345");
  ASSERT_TRUE(c.Send({216, {"40", "b2"}}));
  EXPECT_EQ(c.Recv(), kOk);
  ASSERT_TRUE(c.Send({216, {"40", "b2"}}));
  EXPECT_EQ(c.Recv(), Error(1013, "RemoveGroupItem", "no such entry"));
  ASSERT_TRUE(c.Send({211, {"40"}}));
  TMsg list = c.Recv();
  // Two pairs are left after one item was added and one removed. Only the names are compared,
  // since the scenario does not set the new item's time.
  ASSERT_EQ(list.fields.size(), 4u);
  EXPECT_EQ(list.fields[0], "lun a");
  EXPECT_EQ(list.fields[2], "new/..\\item");
  EXPECT_EQ(c.Recv(), kOk);
  // Every item stays a plain file inside its group's directory.
  EXPECT_TRUE(std::filesystem::is_regular_file(cm.StatePath("groups/40/new%2F..%5Citem")));
  EXPECT_FALSE(std::filesystem::exists(cm.StatePath("groups/item")));

  Get(c, {214, {"x40", "a"}}, body, result);
  EXPECT_EQ(result, Error(1001, "GetGroupItem", "invalid identifier"));
  Get(c, {214, {"40", ""}}, body, result);
  EXPECT_EQ(result, Error(1620, "GetGroupItem", "invalid item name"));
  // Item names have their own error, apart from that for group identifiers. It covers the empty
  // name and one of 300 bytes, longer than the 255 bytes common file systems allow.
  EXPECT_EQ(Put(c, {215, {"40", std::string(300, 'n'), "1"}}, "z"),
            Error(1620, "PutGroupItem", "invalid item name"));
}

// Binary items are group items read and written byte for byte.
TEST_F(CellmgrServer, BinaryGroupItemsKeepEveryByte) {
  Start("");
  Client c;
  Bind(c);
  // The explicit length keeps the zero byte and what follows it; without it the string would end
  // after "a".
  const std::string bytes("a\0b\xff", 4);
  EXPECT_EQ(Put(c, {257, {"180", "bin", "4"}}, bytes), kOk);
  std::string body;
  TMsg result;
  Get(c, {263, {"180", "bin"}}, body, result);
  EXPECT_EQ(body, bytes);
  EXPECT_EQ(result, kOk);
  Get(c, {263, {"180", "none"}}, body, result);
  EXPECT_EQ(result, Error(1013, "GetBinaryGroupItem", "no such entry"));
}

TEST_F(CellmgrServer, StoreSurvivesARestart) {
  Start("item 40 kept \"v1\"\n");
  {
    // The inner scope ends this client before the server is stopped, so the second run begins with
    // a connection of its own.
    Client c;
    Bind(c);
    EXPECT_EQ(Put(c, {203, {"2", "4"}}, "spec"), kOk);
    EXPECT_EQ(Put(c, {215, {"42", "bin\x01", "3"}}, std::string("\0\xff\n", 3)), kOk);
  }
  ASSERT_TRUE(cm.Stop());
  // The second run names no store content: what the first one wrote is served.
  Start();
  Client c;
  Bind(c);
  std::string body;
  TMsg result;
  Get(c, {202, {"2"}}, body, result);
  EXPECT_EQ(body, "spec");
  Get(c, {214, {"42", "bin\x01"}}, body, result);
  EXPECT_EQ(body, std::string("\0\xff\n", 3));
  // This item came from the first scenario, not from a client, so scenario content must have been
  // written to the store as well.
  Get(c, {214, {"40", "kept"}}, body, result);
  EXPECT_EQ(body, "v1");
}

TEST_F(CellmgrServer, WireLogRecordsEveryMessageInOrder) {
  Start("file 1 \"ab\"\n");
  // The port query makes inet1 the first connection of the run, which the check of the log's first
  // line at the end relies on.
  ASSERT_EQ(QueryPort(), kCrsPort);
  {
    Client c;
    Bind(c);
    ASSERT_TRUE(c.Send({202, {"1"}}));
    std::string body;
    TMsg result;
    ASSERT_TRUE(Download(c, body, result));
    // A tab, a quote and a control byte show the escaping that keeps each message on one log line.
    // The code is unknown to the server, so an error answer follows.
    ASSERT_TRUE(c.Send({4, {"tab\there", "quote\"", "\x01"}}));
    c.Recv();
    // Only the sending side is closed, so the client can still see the server end the connection
    // in turn.
    c.ShutdownWrite();
    EXPECT_TRUE(c.AtEof());
  }
  ASSERT_TRUE(cm.Stop());
  EXPECT_EQ(cm.LogOf("crs1"),
            (Lines{
                "+ accept",
                R"(< 0 "vorntest" "product" "root" "root" "4711" "vornhost")",
                R"(> 5 "0" "0" "" "" "65535" "0" "cellmgr A.01.00" "" "0" "cellmgr")",
                R"(< 202 "1")",
                R"(> 24 "2")",
                "> data 2",
                R"(> 5 "0" "0" "" "")",
                R"(< 4 "tab\there" "quote\"" "\x01")",
                R"(> 5 "1009" "2" "Request" "malformed request")",
                "- eof",
            }));
  // A line is complete on disk as soon as it is written.
  EXPECT_EQ(cm.Log().front(), "+ inet1 accept");
}

// The capture holds each received packet byte for byte, with the local port
// of every connection and one record per packet sent, in the wire log's order.
TEST_F(CellmgrServer, CaptureHoldsTheReceivedPacketsForAReplay) {
  cm.capture = cm.dir + "/capture";
  Start("file 1 \"ab\"\n");
  const std::string tabbed = Encode({4, {"tab\there"}});
  {
    Client c;
    // No greeting is sent, so the file request is the first packet in the capture. The request
    // server answers it all the same.
    ASSERT_TRUE(c.Connect(kCrsPort));
    ASSERT_TRUE(c.Send({202, {"1"}}));
    std::string body;
    TMsg result;
    ASSERT_TRUE(Download(c, body, result));
    ASSERT_TRUE(c.SendPacket(tabbed));
    c.Recv();
    c.ShutdownWrite();
    EXPECT_TRUE(c.AtEof());
  }
  ASSERT_TRUE(cm.Stop());
  const std::string capture = ReadFile(cm.capture);
  const std::string request = Encode({202, {"1"}});
  // The three sent packets after the first request are the chunk announcement, its data and the
  // result; the single one at the end answers the second request. Each received packet has its
  // size in front, so its bytes need no escaping.
  EXPECT_EQ(capture, "+ crs1 " + std::to_string(kCrsPort) + "\n< crs1 " +
                         std::to_string(request.size()) + "\n" + request +
                         "> crs1\n> crs1\n> crs1\n< crs1 " + std::to_string(tabbed.size()) + "\n" +
                         tabbed + "> crs1\n- crs1\n");
}

TEST_F(CellmgrServer, MalformedInputClosesTheConnection) {
  Start();
  // The first packet has a correct length but is no valid message. The other two are refused on
  // their length alone, and for 16777216 no body is ever sent.
  struct Case {
    std::string bytes;
    std::string complaint;
  } cases[] = {
      {Be32(5) + std::string("5\0 a\0", 5), R"(! bad message "5\x00 a\x00")"},
      {Be32(0), "! empty packet"},
      {Be32(16777216), "! bad length 16777216"},
  };
  int n = 0;
  for (const Case& k : cases) {
    Client c;
    Bind(c);
    ASSERT_TRUE(c.SendBytes(k.bytes));
    EXPECT_TRUE(c.AtEof());
    // The log is read while the server still runs, which works because lines reach the disk as
    // they are written. Waiting for the end of the connection comes first, so that its last lines
    // are there.
    Lines log = cm.LogOf("crs" + std::to_string(++n));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], k.complaint);
    EXPECT_EQ(log.back(), "- close");
  }
}

TEST_F(CellmgrServer, UploadMustFollowTheDataAnnouncements) {
  Start();
  {
    Client c;
    Bind(c);
    ASSERT_TRUE(c.Send({203, {"1", "3"}}));
    ASSERT_TRUE(c.Send({24, {"1", "3"}}));
    // Four bytes follow an announcement of three. The size must match exactly, or the upload is
    // dropped with the connection.
    ASSERT_TRUE(c.SendPacket("abcd"));
    EXPECT_TRUE(c.AtEof());
  }
  {
    Client c;
    Bind(c);
    ASSERT_TRUE(c.Send({203, {"1", "3"}}));
    // A valid request, but sent where a data announcement is due: until the upload is over, no
    // other message is accepted on this connection.
    ASSERT_TRUE(c.Send({202, {"1"}}));
    EXPECT_TRUE(c.AtEof());
  }
  // The complaint is the line before the closing one, hence the index -2.
  EXPECT_EQ(cm.LogOf("crs1").end()[-2], "! data chunk of 3 bytes expected");
  EXPECT_EQ(cm.LogOf("crs2").end()[-2], "! data message expected");
  // Neither broken upload may leave anything under the entry's name, not even the part received.
  EXPECT_FALSE(std::filesystem::exists(cm.StatePath("single/1")));
}

TEST_F(CellmgrServer, ServesSeveralConnectionsAtOnce) {
  Start("file 1 \"one\"\n");
  Client a, b;
  Bind(a);
  Bind(b);
  // a's upload is half done while b is served.
  ASSERT_TRUE(a.Send({203, {"2", "6"}}));
  // The leading "0" promises another chunk, so the server has to keep this upload's state while it
  // serves b.
  ASSERT_TRUE(a.Send({24, {"0", "3"}}));
  ASSERT_TRUE(a.SendPacket("abc"));
  std::string body;
  TMsg result;
  Get(b, {202, {"1"}}, body, result);
  EXPECT_EQ(body, "one");
  ASSERT_TRUE(a.Send({24, {"1", "3"}}));
  ASSERT_TRUE(a.SendPacket("def"));
  EXPECT_EQ(a.Recv(), kOk);
  // Reading through b what a uploaded shows that the connections share one store and that the
  // result is sent only once the entry can be read.
  Get(b, {202, {"2"}}, body, result);
  EXPECT_EQ(body, "abcdef");
}

TEST_F(CellmgrServer, BadScenarioIsReportedWithItsLine) {
  EXPECT_FALSE(cm.Start("option a b\nhello 1 2\n"));
  EXPECT_NE(cm.stderrText().find("line 2: wrong number of words after hello"), std::string::npos)
      << cm.stderrText();
}

}  // namespace
}  // namespace cmtest
