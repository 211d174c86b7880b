// Injected faults on request answers and session steps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testclient.h"

namespace cmtest {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// The result of success: error, severity, function and text.
const TMsg kOk{5, {"0", "0", "", ""}};

class CellmgrFault : public testing::Test {
 protected:
  // A failed assertion in here leaves only this helper; the test body goes on.
  void Start(const std::string& scenario) {
    ASSERT_TRUE(cm.Start(scenario)) << cm.stderrText();
    Bind(c);
  }
  StandIn cm;
  Client c;
};

TEST_F(CellmgrFault, ErrorQuadrupleReplacesTheWholeAnswer) {
  Start(
      "file 1 \"data\"\nfault 202 error 1013 3 \"GetFile\" \"[2] No such file\"\nfault 225 error "
      "1601 2 f t\n");
  ASSERT_TRUE(c.Send({202, {"1"}}));
  EXPECT_EQ(c.Recv(), (TMsg{5, {"1013", "3", "GetFile", "[2] No such file"}}));
  ASSERT_TRUE(c.Send({225, {}}));
  EXPECT_EQ(c.Recv(), (TMsg{5, {"1601", "2", "f", "t"}}));
  // The error stands for the options message and the result together, so no second packet may
  // come.
  EXPECT_TRUE(c.Quiet(50));
  ASSERT_TRUE(cm.Stop());
  EXPECT_EQ(cm.LogOf("crs1")[4], "* fault error 1013");
}

TEST_F(CellmgrFault, ErrorOnAnUploadComesAfterTheBodyAndStoresNothing) {
  Start("fault 215 error 1009 2 PutGroupItem refused\n");
  ASSERT_TRUE(c.Send({215, {"40", "a", "3"}}));
  // The fault is applied once the body is complete, so the client sends all of it before it reads
  // the result.
  ASSERT_TRUE(Upload(c, "abc"));
  EXPECT_EQ(c.Recv(), (TMsg{5, {"1009", "2", "PutGroupItem", "refused"}}));
}

// A held answer, and what follows it on the connection, goes out in order
// once a line comes on the release pipe.
TEST_F(CellmgrFault, HoldKeepsTheAnswerUntilTheRelease) {
  Start("fault 225:1 hold\n");
  ASSERT_TRUE(c.Send({225, {}}));
  // This request has no fault of its own but must wait behind the held one.
  ASSERT_TRUE(c.Send({225, {}}));
  EXPECT_TRUE(c.Quiet(50));
  // Opened without blocking, so that a pipe nobody reads fails the test at once instead of hanging
  // it.
  const int release = open(cm.StatePath("release").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(release, 0);
  ASSERT_EQ(write(release, "\n", 1), 1);
  close(release);
  for (int i = 0; i < 2; ++i) {
    // The scenario sets no options, so the options message has no fields; the result follows it.
    EXPECT_EQ(c.Recv(), (TMsg{120, {}})) << i;
    EXPECT_EQ(c.Recv(), kOk) << i;
  }
  ASSERT_TRUE(cm.Stop());
  EXPECT_EQ(cm.LogOf("crs1")[4], "* fault hold");
  // Stopping also removes the pipe.
  EXPECT_EQ(access(cm.StatePath("release").c_str(), F_OK), -1);
}

TEST_F(CellmgrFault, OccurrenceSelectsOneRequest) {
  Start("file 1 \"d\"\nfault 202:2 close\n");
  std::string body;
  TMsg result;
  ASSERT_TRUE(c.Send({202, {"1"}}));
  ASSERT_TRUE(Download(c, body, result));
  EXPECT_EQ(result, kOk);
  ASSERT_TRUE(c.Send({202, {"1"}}));
  EXPECT_TRUE(c.AtEof());
  // The fault closed the connection. The count goes on across connections, so the next request is
  // the third and is served normally.
  Bind(c);
  ASSERT_TRUE(c.Send({202, {"1"}}));
  ASSERT_TRUE(Download(c, body, result));
  EXPECT_EQ(body, "d");
  ASSERT_TRUE(cm.Stop());
  EXPECT_EQ(cm.LogOf("crs1").end()[-2], "* fault close");
  EXPECT_EQ(cm.LogOf("crs1").back(), "- close");
}

TEST_F(CellmgrFault, BadLengthHeaders) {
  // Start has used the first greeting, so d sends the second and e the third. Without a number the
  // length is 4294967295.
  Start("fault 0:2 badlength\nfault 0:3 badlength 0x7ffffff0\n");
  Client d, e;
  ASSERT_TRUE(d.Connect(kCrsPort) && d.Send({0, {"p"}}));
  EXPECT_EQ(d.RecvBytes(4), "\xff\xff\xff\xff"s);
  // Neither a payload nor a close follows the header.
  EXPECT_TRUE(d.Quiet(50));
  ASSERT_TRUE(e.Connect(kCrsPort) && e.Send({0, {"p"}}));
  EXPECT_EQ(e.RecvBytes(4), "\x7f\xff\xff\xf0"s);
  ASSERT_TRUE(cm.Stop());
  EXPECT_EQ(cm.LogOf("crs2")[2], "* fault badlength 4294967295");
  EXPECT_EQ(cm.LogOf("crs2")[3], "> header 4294967295");
  // 0x7ffffff0 in decimal.
  EXPECT_EQ(cm.LogOf("crs3")[3], "> header 2147483632");
}

TEST_F(CellmgrFault, TruncatedPacketThenClose) {
  Start("fault 225 truncate\n");
  ASSERT_TRUE(c.Send({225, {}}));
  std::string whole = Encode({120, {}});
  EXPECT_EQ(c.RecvBytes(4), Be32(uint32_t(whole.size())));
  // Asks for the whole payload but gets only the half that came before the close. The message is
  // "120" and two NULs, 5 bytes, so 2 arrive.
  EXPECT_EQ(c.RecvBytes(whole.size()), whole.substr(0, whole.size() / 2));
  EXPECT_TRUE(c.AtEof());
  ASSERT_TRUE(cm.Stop());
  EXPECT_EQ(cm.LogOf("crs1").end()[-2], "> truncated 5 2");
}

TEST_F(CellmgrFault, Utf16DownloadsInBothByteOrders) {
  Start("item 40 a \"h\xc3\xa9\"\nfault 214:1 utf16le\nfault 214:2 utf16be\n");
  std::string body;
  TMsg result;
  ASSERT_TRUE(c.Send({214, {"40", "a"}}));
  ASSERT_TRUE(Download(c, body, result));
  // The 3 bytes of UTF-8 become a byte order mark and two units, 6 bytes. The announcement and the
  // result stay plain, or Download could not read them.
  EXPECT_EQ(body, "\xff\xfeh\0\xe9\0"s);
  EXPECT_EQ(result, kOk);
  ASSERT_TRUE(c.Send({214, {"40", "a"}}));
  ASSERT_TRUE(Download(c, body, result));
  EXPECT_EQ(body, "\xfe\xff\0h\0\xe9"s);
}

TEST_F(CellmgrFault, Utf16MessageWithoutBody) {
  Start("fault 0 utf16be\n");
  Client d;
  ASSERT_TRUE(d.Connect(kCrsPort) && d.Send({0, {}}));
  std::string p;
  ASSERT_EQ(d.RecvPacket(p), 1);
  ASSERT_GE(p.size(), 4u);
  // The literal is split because "\05" would be read as one octal escape.
  EXPECT_EQ(p.substr(0, 4),
            "\xfe\xff\0"s
            "5");
  ASSERT_TRUE(cm.Stop());
  EXPECT_EQ(cm.LogOf("crs2")[3].substr(0, 16), "> utf16be 5 \"0\" ");
}

TEST_F(CellmgrFault, WrongCodeOnTheFirstMessage) {
  // The second fault has no occurrence, so it also hits the greeting sent by Start.
  Start("fault 211 wrongcode 104\nfault 0 wrongcode 7\n");
  ASSERT_TRUE(c.Send({211, {"40"}}));
  // The item list takes the wrong code; the result behind it keeps its own.
  EXPECT_EQ(c.Recv(), (TMsg{104, {}}));
  EXPECT_EQ(c.Recv(), kOk);
  Client d;
  TMsg hello = Bind(d);
  EXPECT_EQ(hello.code, 7);
  // The result is the only message here, so it takes the code but keeps its fields: its own four
  // and six of the hello.
  EXPECT_EQ(hello.fields.size(), 10u);
}

TEST_F(CellmgrFault, SilentLeavesTheRequestUnanswered) {
  Start("fault 225:1 silent\n");
  ASSERT_TRUE(c.Send({225, {}}));
  EXPECT_TRUE(c.Quiet(200));
  // The connection has stayed open and the next request is answered in full.
  ASSERT_TRUE(c.Send({225, {}}));
  EXPECT_EQ(c.Recv(), (TMsg{120, {}}));
}

TEST_F(CellmgrFault, InetServiceFaults) {
  // Occurrences are counted across connections, so each of the three clients meets a different
  // fault.
  Start("fault 2:1 wrongcode 110\nfault 2:2 close\nfault 2:3 silent\n");
  Client a, b, d;
  ASSERT_TRUE(a.Connect(kInetPort) && a.Send({2, {"h", "0", "u", "g", "C", "15"}}));
  EXPECT_EQ(a.Recv(), (TMsg{110, {"5556", "0"}}));
  ASSERT_TRUE(b.Connect(kInetPort) && b.Send({2, {"h", "0", "u", "g", "C", "15"}}));
  EXPECT_TRUE(b.AtEof());
  ASSERT_TRUE(d.Connect(kInetPort) && d.Send({2, {"h", "0", "u", "g", "C", "15"}}));
  EXPECT_TRUE(d.Quiet(100));
}

TEST_F(CellmgrFault, SessionStepFaults) {
  // The four blocks share type 16 and are used in order, one for each join. A fault line applies
  // to the next send alone.
  Start(R"(
session 16
  fault utf16le
  send 4 "A"
  fault wrongcode 99
  send 4 "B"
  fault error 1012 0 "" ""
  send 6 "0"
  fault truncate
  send 4 "cut short"
end
session 16
  fault badlength 16777216
  send 4 "x"
  send 4 "after"
end
session 16
  send 4 "one"
  fault silent
  send 4 "never"
  send 6 "0"
end
session 16
  fault close
  send 4 "never"
end
)");
  auto join = [&](Client& sm) {
    ASSERT_TRUE(c.Send({205, {"16", "", "", "", "", "C"}}) && Upload(c, ""));
    TMsg r = c.Recv();
    ASSERT_EQ(r.fields.size(), 6u);
    // The port of the new session manager comes from the sixth field of the result.
    ASSERT_TRUE(sm.Connect(std::stoi(r.fields[5])));
    ASSERT_TRUE(sm.SendPacket(Encode({0, {"vornobjcopy", "p"}})));
  };
  Client s1, s2, s3, s4;
  join(s1);
  std::string p;
  ASSERT_EQ(s1.RecvPacket(p), 1);
  // A message is its code and a NUL, each field after a space and ended by a NUL, and a final NUL.
  // The literal is split so that the hex escape does not take in the 4.
  EXPECT_EQ(p,
            "\xff\xfe"
            "4\0\0\0 \0A\0\0\0\0\0"s);
  EXPECT_EQ(s1.Recv(), (TMsg{99, {"B"}}));
  EXPECT_EQ(s1.Recv(), (TMsg{5, {"1012", "0", "", ""}}));
  std::string whole = Encode({4, {"cut short"}});
  EXPECT_EQ(s1.RecvBytes(4), Be32(uint32_t(whole.size())));
  EXPECT_EQ(s1.RecvBytes(whole.size()), whole.substr(0, whole.size() / 2));
  EXPECT_TRUE(s1.AtEof());

  join(s2);
  // 16777216 is 0x01000000. The "x" is not sent, and the script goes on with the next step.
  EXPECT_EQ(s2.RecvBytes(4), "\x01\0\0\0"s);
  EXPECT_EQ(s2.Recv(), (TMsg{4, {"after"}}));

  join(s3);
  EXPECT_EQ(s3.Recv(), (TMsg{4, {"one"}}));
  // The script stops at the silent step: the result after it does not arrive either.
  EXPECT_TRUE(s3.Quiet(100));

  join(s4);
  EXPECT_TRUE(s4.AtEof());
  ASSERT_TRUE(cm.Stop());
  EXPECT_EQ(cm.LogOf("sm1"), (Lines{
                                 "+ listen 5565 type 16",
                                 "+ accept",
                                 R"(< 0 "vornobjcopy" "p")",
                                 "* fault utf16le",
                                 R"(> utf16le 4 "A")",
                                 "* fault wrongcode 99",
                                 R"(> 99 "B")",
                                 "* fault error 1012",
                                 R"(> 5 "1012" "0" "" "")",
                                 "* fault truncate",
                                 "> truncated 14 7",
                                 "- close",
                             }));
  EXPECT_EQ(cm.LogOf("sm3").back(), "* fault silent");
  EXPECT_EQ(cm.LogOf("sm4").back(), "- close");
}

TEST_F(CellmgrFault, ProtocolFaultOnTheSessionConnection) {
  // A request fault also reaches a protocol message on a session's own connection, where no script
  // is involved.
  Start("fault 267 error 1009 2 \"Protocol\" \"\"\n");
  ASSERT_TRUE(c.Send({205, {"16", "", "", "", "", "C"}}) && Upload(c, ""));
  TMsg r = c.Recv();
  ASSERT_EQ(r.fields.size(), 6u);
  Client sm;
  ASSERT_TRUE(sm.Connect(std::stoi(r.fields[5])));
  ASSERT_TRUE(sm.Send({267, {"22", "100", "600", "331", "vornobjcopy", "1"}}));
  EXPECT_EQ(sm.Recv(), (TMsg{5, {"1009", "2", "Protocol", ""}}));
}

}  // namespace
}  // namespace cmtest
