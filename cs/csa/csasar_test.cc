// Request and answer transport: chunked uploads and downloads, UTF-16
// bodies, remote errors, injected faults and malformed answers.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "csaint.h"
#include "csatestutilint.h"
#include "ipc.h"
#include "safemem.h"
#include "secretwatch_testutil.h"
#include "str.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cs/csa/csasar_test.cc /main/1 2026/12/12 vorn $";

namespace {

using cmtest::TMsg;
using Step = FakeCell::Step;

std::string Body(size_t n) {
  std::string s(n, 'a');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Upload lines of a body of n bytes in chunks of at most 81,920 bytes.
Lines UploadLines(size_t n) {
  Lines out;
  size_t pos = 0;
  do {
    const size_t rest = n - pos, k = rest < 81920 ? rest : 81920;
    out.push_back("< 24 \"" + std::string(rest <= 81920 ? "1" : "0") + "\" \"" + std::to_string(k) +
                  "\"");
    if (k > 0) out.push_back("< data " + std::to_string(k));
    pos += k;
  } while (pos < n);
  return out;
}

Lines DownloadLines(size_t n) {
  Lines out;
  for (size_t pos = 0; pos < n; pos += 81920) {
    const size_t k = n - pos < 81920 ? n - pos : 81920;
    out.push_back("> 24 \"" + std::to_string(k) + "\"");
    out.push_back("> data " + std::to_string(k));
  }
  return out;
}

const char kOkLine[] = "> 5 \"0\" \"0\" \"\" \"\"";

Lines Concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

using CsaSar = CsaOwnTest;

TEST_F(CsaSar, SingleFileAndGroupItemRoundTripsAtChunkBoundaries) {
  const size_t sizes[] = {0, 1, 81920, 81921, 200000};
  Bind();
  Lines want;
  for (size_t n : sizes) {
    const std::string body = Body(n);
    const std::string len = std::to_string(n);
    ASSERT_EQ(MCsaPutSingleFile(0, 1, body.c_str()), 0) << ErhGetMsg();
    char* text = nullptr;
    ASSERT_EQ(MCsaGetSingleFile(0, 1, &text, 0), 0) << ErhGetMsg();
    EXPECT_EQ(std::string(text), body);
    SAFE_FREE(text);
    ASSERT_EQ(MCsaPutGroupItem(0, 40, "item", body.c_str(), 1), 0) << ErhGetMsg();
    ASSERT_EQ(MCsaGetGroupItem(0, 40, "item", &text, 0), 0) << ErhGetMsg();
    EXPECT_EQ(std::string(text), body);
    SAFE_FREE(text);
    want = Concat({want,
                   {"< 203 \"1\" \"" + len + "\""},
                   UploadLines(n),
                   {kOkLine, "< 202 \"1\""},
                   DownloadLines(n),
                   {kOkLine, "< 215 \"40\" \"item\" \"" + len + "\""},
                   UploadLines(n),
                   {kOkLine, "< 214 \"40\" \"item\""},
                   DownloadLines(n),
                   {kOkLine}});
  }
  EXPECT_EQ(cmtest::ReadFile(cm.StatePath("single/1")), Body(200000));
  EXPECT_EQ(Requests(), want);
}

TEST_F(CsaSar, GroupListAndRemoval) {
  Bind("item 40 b \"x\" 1700000000\nitem 40 a \"y\" 1600000000\n");
  char* list = nullptr;
  ASSERT_EQ(CsaGetGroupList(0, 40, &list), 0) << ErhGetMsg();
  StrMsg m;
  StrMsgInit(&m);
  ASSERT_EQ(StrMsgParseStart(&m, list), CSA_DATA_ITEMLIST);
  EXPECT_STREQ(StrMsgParseNext(&m), "a");
  EXPECT_STREQ(StrMsgParseNext(&m), "1600000000");
  EXPECT_STREQ(StrMsgParseNext(&m), "b");
  SAFE_FREE(list);
  EXPECT_EQ(MCsaRemoveGroupItem(0, 40, "a", 0), 0) << ErhGetMsg();
  char* text = nullptr;
  EXPECT_EQ(MCsaGetGroupItem(0, 40, "a", &text, 0), -1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(TakeError(), CSA_ENOTLISTED);
  EXPECT_EQ(Requests(), (Lines{"< 211 \"40\"", "> 102 \"a\" \"1600000000\" \"b\" \"1700000000\"",
                               kOkLine, "< 216 \"40\" \"a\"", kOkLine, "< 214 \"40\" \"a\"",
                               "> 5 \"1013\" \"2\" \"GetGroupItem\" \"no such entry\""}));
}

TEST_F(CsaSar, Utf16DownloadsInBothByteOrdersArriveAsUtf8) {
  Bind("file 1 \"h\\xc3\\xa9llo\"\nfault 202:1 utf16le\nfault 202:2 utf16be\n");
  for (int i = 0; i < 3; ++i) {
    char* text = nullptr;
    ASSERT_EQ(MCsaGetSingleFile(0, 1, &text, 0), 0) << ErhGetMsg();
    EXPECT_STREQ(text, "h\xc3\xa9llo") << i;
    SAFE_FREE(text);
  }
  const Lines log = Requests();
  EXPECT_EQ(Matching(log, "> 24 ").size(), 3u);
  EXPECT_EQ(Matching(log, "* fault utf16").size(), 2u);
}

TEST_F(CsaSar, ReceivedPlainBodyCountsItsNul) {
  Bind("file 1 \"0123456789\"\nfile 28 \"a\\0b\"\n");
  ASSERT_EQ(CsaRequest(CSA_REQ_GETSINGLE, "%d", 1), 0);
  char* text = nullptr;
  EXPECT_EQ(SarReceivebuf(0, &text, 0), 11);
  EXPECT_STREQ(text, "0123456789");
  SAFE_FREE(text);
  // Binary: the bytes as they are, no NUL counted.
  ASSERT_EQ(CsaRequest(CSA_REQ_GETSINGLE, "%d", 28), 0);
  EXPECT_EQ(SarReceivebuf(0, &text, 1), 3);
  EXPECT_EQ(std::string(text, 3), std::string("a\0b", 3));
  SAFE_FREE(text);
}

TEST_F(CsaSar, ByteOrderMarkOfATextUploadIsNotSent) {
  Bind();
  // Text: the announced length is the whole text, the mark stays behind.
  EXPECT_EQ(MCsaPutGroupItem(0, 40, "le",
                             "\xFF\xFE"
                             "ab",
                             1),
            0)
      << ErhGetMsg();
  EXPECT_EQ(MCsaPutGroupItem(0, 40, "be",
                             "\xFE\xFF"
                             "ab",
                             1),
            0)
      << ErhGetMsg();
  // Only a mark: an empty body, no raw packet; one byte is sent as it is.
  EXPECT_EQ(MCsaPutGroupItem(0, 40, "mark", "\xFF\xFE", 1), 0) << ErhGetMsg();
  EXPECT_EQ(MCsaPutGroupItem(0, 40, "one", "\xFF", 1), 0) << ErhGetMsg();
  // Binary: sent whole.
  ASSERT_EQ(CsaRequest(CSA_REQ_PUTSINGLE, "%d%d", 1, 4), 0);
  EXPECT_EQ(SarSendbuf(0,
                       "\xFF\xFE"
                       "ab",
                       4, 1),
            0)
      << ErhGetMsg();
  EXPECT_EQ(Requests(),
            (Lines{"< 215 \"40\" \"le\" \"4\"", "< 24 \"1\" \"2\"", "< data 2", kOkLine,
                   "< 215 \"40\" \"be\" \"4\"", "< 24 \"1\" \"2\"", "< data 2", kOkLine,
                   "< 215 \"40\" \"mark\" \"2\"", "< 24 \"1\" \"0\"", kOkLine,
                   "< 215 \"40\" \"one\" \"1\"", "< 24 \"1\" \"1\"", "< data 1", kOkLine,
                   "< 203 \"1\" \"4\"", "< 24 \"1\" \"4\"", "< data 4", kOkLine}));
  EXPECT_EQ(cmtest::ReadFile(cm.StatePath("groups/40/le")), "ab");
  EXPECT_EQ(cmtest::ReadFile(cm.StatePath("groups/40/mark")), "");
  EXPECT_EQ(cmtest::ReadFile(cm.StatePath("single/1")),
            "\xFF\xFE"
            "ab");
}

TEST_F(CsaSar, RemoteErrorsBecomeTheMarkedErrorAndTheConnectionStaysUsable) {
  Bind(
      "file 1 x\nfault 214:1 error 1013 3 GetItem \"[2] No such file\"\n"
      "fault 211:1 error 1012 2 GetGroupList \"[13] denied\"\nfault 203:1 error 1009 2 "
      "PutSingleFile refused\n");
  char* text = nullptr;
  EXPECT_EQ(MCsaGetGroupItem(0, 40, "a", &text, 0), -1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(ErhErrno(), CSA_ENOTLISTED);
  EXPECT_EQ(ErhSeverity(), 3);
  EXPECT_STREQ(ErhState.markFcn, " -> GetItem");
  EXPECT_STREQ(ErhGetSysErr(), "[2] No such file");
  TakeError();
  EXPECT_EQ(CsaGetGroupList(0, 40, &text), -1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(ErhErrno(), ERH_FILEACCESS);
  EXPECT_STREQ(ErhState.markFcn, " -> GetGroupList");
  TakeError();
  EXPECT_EQ(MCsaPutSingleFile(0, 1, "abc"), -1);
  EXPECT_EQ(TakeError(), ERH_BADMSG);
  // An error left marked fails the next exchange although it succeeds.
  ERH_MARK(CSA_EFAILED, 0, "test", ERH_SEV_1);
  EXPECT_EQ(MCsaGetSingleFile(0, 1, &text, 0), -1);
  EXPECT_EQ(TakeError(), CSA_EFAILED);
  SAFE_FREE(text);
  // A query clears it and succeeds.
  ERH_MARK(CSA_EFAILED, 0, "test", ERH_SEV_1);
  EXPECT_EQ(CsaGetGroupList(0, 40, &text), 0);
  EXPECT_EQ(ErhErrno(), 0);
  SAFE_FREE(text);
}

TEST_F(CsaSar, InjectedFaultsEndInTheRightErrorWithoutACrash) {
  struct Case {
    const char* fault;
    int code;
  } cases[] = {
      {"badlength", CSA_ECOMM}, {"badlength 0", CSA_ECOMM},    {"truncate", CSA_ECOMM},
      {"close", CSA_ECOMM},     {"wrongcode 7", ERH_INTERNAL},
  };
  const int requests[] = {CSA_REQ_GETSINGLE, CSA_REQ_PUTSINGLE, CSA_REQ_GROUPLIST,
                          CSA_REQ_GETITEM,   CSA_REQ_PUTITEM,   CSA_REQ_REMOVEITEM};
  for (const Case& c : cases) {
    for (int request : requests) {
      Bind("file 1 x\nitem 40 a y\nfault " + std::to_string(request) + " " + c.fault + "\n");
      char* text = nullptr;
      int r = 0;
      switch (request) {
        case CSA_REQ_GETSINGLE:
          r = MCsaGetSingleFile(0, 1, &text, 0);
          break;
        case CSA_REQ_PUTSINGLE:
          r = MCsaPutSingleFile(0, 1, Body(100000).c_str());
          break;
        case CSA_REQ_GROUPLIST:
          r = CsaGetGroupList(0, 40, &text);
          break;
        case CSA_REQ_GETITEM:
          r = MCsaGetGroupItem(0, 40, "a", &text, 0);
          break;
        case CSA_REQ_PUTITEM:
          r = MCsaPutGroupItem(0, 40, "a", "z", 1);
          break;
        default:
          r = MCsaRemoveGroupItem(0, 40, "a", 0);
          break;
      }
      EXPECT_EQ(r, -1) << c.fault << " on " << request;
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(TakeError(), c.code) << c.fault << " on " << request;
      AllLog();
    }
  }
}

// An answer that stops before its result leaves the rest of it on the
// connection: the connection is closed, so the next request fails (1004)
// instead of taking that rest for its own answer. That holds for a message
// sent with the result's code that holds no result (wrongcode 5: a data
// announcement, a list), which an answer that is a result alone (put,
// remove) does not notice. After a remote error the answer has ended and
// the connection serves on.
TEST_F(CsaSar, AnAnswerNotReadToItsResultClosesItsConnection) {
  const struct {
    const char* fault;
    int code;  // of a get, a list
    int listCode;
    bool closed;
    bool resultAlone;  // the fault leaves an answer that is a result alone as it is
  } faults[] = {
      {"wrongcode 25", ERH_INTERNAL, ERH_INTERNAL, true, false},
      {"wrongcode 5", ERH_INTERNAL, ERH_BADMSG, true, true},
      {"truncate", CSA_ECOMM, CSA_ECOMM, true, false},
      {"close", CSA_ECOMM, CSA_ECOMM, true, false},
      {"error 1012 2 GetGroupItem \"[16] Device or resource busy\"", ERH_FILEACCESS, ERH_FILEACCESS,
       false, false},
  };
  const struct {
    int request;
    int (*exchange)();
    bool resultAlone;  // the answer is a result and nothing else
  } requests[] = {
      {CSA_REQ_GETITEM,
       [] {
         char* text = nullptr;
         return MCsaGetGroupItem(0, 40, "a", &text, 0);
       },
       false},
      {CSA_REQ_GROUPLIST,
       [] {
         char* list = nullptr;
         return CsaGetGroupList(0, 40, &list);
       },
       false},
      {CSA_REQ_PUTITEM, [] { return MCsaPutGroupItem(0, 40, "a", "z", 1); }, true},
      {CSA_REQ_REMOVEITEM, [] { return MCsaRemoveGroupItem(0, 40, "a", 0); }, true},
  };
  for (const auto& f : faults)
    for (const auto& r : requests) {
      const std::string what = std::string(f.fault) + " on " + std::to_string(r.request);
      Bind("item 40 a y\nitem 40 b w\nfault " + std::to_string(r.request) + ":1 " + f.fault + "\n");
      const bool unchanged = f.resultAlone && r.resultAlone;
      const bool closed = f.closed && !unchanged;
      EXPECT_EQ(r.exchange(), unchanged ? 0 : -1) << what;
      EXPECT_EQ(TakeError(), unchanged                        ? 0
                             : r.request == CSA_REQ_GROUPLIST ? f.listCode
                                                              : f.code)
          << what;
      EXPECT_EQ(CsaServerTable[0].connected, closed ? 0 : 1) << what;
      char* text = nullptr;
      const int next = MCsaGetGroupItem(0, 40, "b", &text, 0);
      if (closed) {
        EXPECT_EQ(next, -1) << what;
        EXPECT_EQ(TakeError(), CSA_ENOROW) << what;
        EXPECT_EQ(text, nullptr) << what;
        EXPECT_TRUE(Matching(AllLog(), "< crs1 214 \"40\" \"b\"").empty()) << what;
      } else {
        EXPECT_EQ(next, 0) << what;
        EXPECT_STREQ(text, "w") << what;
        SAFE_FREE(text);
        AllLog();
      }
    }
}

// A list of records named by numbers, sent with the result's code in place
// of the data, reads as an error quadruple: named 0, as a success; named by
// another number, as an error whose severity is a time. Neither is the
// answer's result, which is still to come: the connection is closed. A
// remote error in place of the list ends the answer.
TEST_F(CsaSar, AListSentAsAResultIsNoResult) {
  const struct {
    const char* scenario;
    int code;
    bool closed;
  } cases[] = {
      {"item 40 0 y 1700000000\nitem 40 4 w 1700000000\nfault 211:1 wrongcode 5\n", ERH_INTERNAL,
       true},
      {"item 40 1 y 1700000000\nitem 40 4 w 1700000000\nfault 211:1 wrongcode 5\n", ERH_INTERNAL,
       true},
      {"item 40 4 w\nfault 211:1 error 1012 2 GetGroupList \"[2] No such file\"\n", ERH_FILEACCESS,
       false},
  };
  for (const auto& c : cases) {
    Bind(c.scenario);
    char* list = nullptr;
    EXPECT_EQ(CsaGetGroupList(0, 40, &list), -1) << c.scenario;
    EXPECT_EQ(list, nullptr) << c.scenario;
    EXPECT_EQ(TakeError(), c.code) << c.scenario;
    EXPECT_EQ(CsaServerTable[0].connected, c.closed ? 0 : 1) << c.scenario;
    char* text = nullptr;
    EXPECT_EQ(MCsaGetGroupItem(0, 40, "4", &text, 0), c.closed ? -1 : 0) << c.scenario;
    EXPECT_EQ(TakeError(), c.closed ? CSA_ENOROW : 0) << c.scenario;
    EXPECT_STREQ(text, c.closed ? nullptr : "w") << c.scenario;
    SAFE_FREE(text);
    AllLog();
  }
}

TEST_F(CsaSar, FaultsDuringTheBindFailTheInit) {
  const char* faults[] = {"fault 2 close\n",           "fault 0 truncate\n",
                          "fault 0 badlength\n",       "fault 225 close\n",
                          "fault 225 wrongcode 121\n", "fault 225 error 1012 2 Options x\n"};
  const int codes[] = {CSA_EPORTQUERY, CSA_ECOMM,    CSA_ECOMM,
                       CSA_ECOMM,      ERH_INTERNAL, ERH_FILEACCESS};
  for (size_t i = 0; i < std::size(faults); ++i) {
    Start(faults[i]);
    EXPECT_EQ(MCsaInit(kCellHost), -1) << faults[i];
    EXPECT_EQ(TakeError(), codes[i]) << faults[i];
    EXPECT_EQ(CsaInitialised, 0);
    AllLog();
  }
}

// Binds to a fake whose request server answers one request with the steps;
// call makes the request.
template <typename Call>
void WithFakeAnswer(const std::vector<Step>& answer, Call call) {
  std::vector<Step> script = {FakeCell::Recv()};
  script.insert(script.end(), answer.begin(), answer.end());
  FakeCell fake(kPortAnswer, FakeCell::WithOptions(script));
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  call();
  CsaExit();
}

// Malformed answers that the stand-in never sends, from a scripted fake.
TEST_F(CsaSar, MalformedChunksAreProtocolErrors) {
  setenv("ZX3_DYNBUFMAX", "102400", 1);
  StrMsgInitEnv();
  const TMsg data{MSG_DATA, {"10"}};
  struct Case {
    std::vector<Step> answer;
    int code;
  } cases[] = {
      {{FakeCell::Send(TMsg{MSG_DATA, {"-5"}})}, ERH_INTERNAL},
      {{FakeCell::Send(TMsg{MSG_DATA, {}})}, ERH_INTERNAL},
      {{FakeCell::Send(TMsg{MSG_DATA, {"1x"}})}, ERH_INTERNAL},
      {{FakeCell::Send(data), FakeCell::Send(Packet("short"))}, ERH_INTERNAL},
      {{FakeCell::Send(data), FakeCell::Send(Packet("twelve bytes"))}, ERH_INTERNAL},
      {{FakeCell::Send(data), FakeCell::Send(Packet(std::string(100, 'x')))}, ERH_INTERNAL},
      // Announced sizes adding up beyond the largest buffer.
      {{FakeCell::Send(TMsg{MSG_DATA, {"60000"}}), FakeCell::Send(Packet(std::string(60000, 'x'))),
        FakeCell::Send(TMsg{MSG_DATA, {"60000"}})},
       ERH_INTERNAL},
      {{FakeCell::Send(TMsg{MSG_DATA, {"99999999999999999999"}})}, ERH_INTERNAL},
      {{FakeCell::Send(TMsg{7, {}})}, ERH_INTERNAL},
      // A chunk of size 0 and then the end of the stream.
      {{FakeCell::Send(TMsg{MSG_DATA, {"0"}})}, CSA_ECOMM},
      {{FakeCell::Send(data)}, CSA_ECOMM},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    WithFakeAnswer(cases[i].answer, [&] {
      char* text = nullptr;
      EXPECT_EQ(MCsaGetSingleFile(0, 1, &text, 0), -1);
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(TakeError(), cases[i].code) << "case " << i;
    });
  }
}

// The announcements and chunks of a body of at most n bytes each.
std::vector<Step> Chunks(const std::string& body, size_t n) {
  std::vector<Step> out;
  for (size_t pos = 0; pos < body.size(); pos += n) {
    const std::string chunk = body.substr(pos, n);
    out.push_back(FakeCell::Send(TMsg{MSG_DATA, {std::to_string(chunk.size())}}));
    out.push_back(FakeCell::Send(Packet(chunk)));
  }
  return out;
}

// A body received on a connection that carries a secret leaves no piece of
// it in a block given back: not as the body grows chunk by chunk, not as a
// UTF-16 body is converted, not when the transfer fails after chunks came.
// Without the secret flag the blocks go back as they are.
TEST_F(CsaSar, SecretBodiesLeaveNoCopyInFreedBlocks) {
  const std::string password = "pw9!Xq#Z7kR";
  const std::string body = "admin\n" + password;
  std::string wide = "\xFF\xFE";
  for (char c : body) wide += std::string{c, '\0'};
  const auto then = [](std::vector<Step> steps, std::vector<Step> more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  const struct {
    std::vector<Step> answer;
    int code;  // the error, 0 for success
  } cases[] = {
      {then(Chunks(body, 5), {FakeCell::Send(kOkResult)}), 0},
      {then(Chunks(wide, 6), {FakeCell::Send(kOkResult)}), 0},
      {Chunks(body, 5), CSA_ECOMM},  // the stream ends
      {then(Chunks(wide, 6),
            {FakeCell::Send(TMsg{MSG_DATA, {"4"}}), FakeCell::Send(Packet("too long"))}),
       ERH_INTERNAL},
  };
  for (const bool flagged : {true, false})
    for (size_t i = 0; i < std::size(cases); ++i)
      WithFakeAnswer(cases[i].answer, [&] {
        EXPECT_EQ(CsaSetSecret(0, flagged ? 1 : 0), 0);
        char* text = nullptr;
        {
          SecretWatch watch({password});
          EXPECT_EQ(MCsaGetGroupItem(0, 40, "a", &text, 0), cases[i].code == 0 ? 0 : -1) << i;
          EXPECT_EQ(watch.found().empty(), flagged)
              << i << " " << testing::PrintToString(watch.found());
        }
        EXPECT_EQ(TakeError(), cases[i].code) << i;
        if (text == nullptr) return;
        EXPECT_EQ(text, body) << i;
        StrWipeText(text);
        SAFE_FREE(text);
      });
}

// A chunk larger than announced stays unread behind the failed transfer, in
// the bytes the connection read ahead. The row's flag is cleared once the
// transfer is over, as the configuration layer does; bytes read while it was
// set are wiped all the same when the connection goes.
TEST_F(CsaSar, SecretBytesReadAheadAreWipedAfterTheFlagIsCleared) {
  const std::string password = "pw9!Xq#Z7kR";
  const std::string chunk = "admin\n" + password + std::string(64, '.');
  WithFakeAnswer({FakeCell::Send(TMsg{MSG_DATA, {"4"}}), FakeCell::Send(Packet(chunk))}, [&] {
    SecretWatch watch({password});
    ASSERT_EQ(CsaSetSecret(0, 1), 0);
    char* text = nullptr;
    EXPECT_EQ(MCsaGetGroupItem(0, 40, "a", &text, 0), -1);
    EXPECT_EQ(TakeError(), ERH_INTERNAL);
    EXPECT_EQ(CsaSetSecret(0, 0), 0);
    CsaExit();
    EXPECT_TRUE(watch.found().empty()) << testing::PrintToString(watch.found());
  });
}

// A secret sent where a message belongs (a chunk without its announcement)
// is received into the client message, whichever exchange meets it. Once
// the row's flag is cleared no piece of it is left there: neither the next
// request, which reuses the client message, nor the end of the client gives
// back a block that holds one.
TEST_F(CsaSar, SecretInPlaceOfAMessageLeavesNoCopyInTheClientMessage) {
  const std::string password = "pw9!Xq#Z7kR";
  const Step chunk = FakeCell::Send(Packet("admin\n" + password));
  const struct {
    const char* name;
    std::vector<Step> answer;
    int (*exchange)();
  } cases[] = {
      {"get",
       {chunk},
       [] {
         char* text = nullptr;
         return MCsaGetGroupItem(0, 40, "a", &text, 0);
       }},
      {"put",
       {FakeCell::Recv(), FakeCell::Recv(), chunk},
       [] { return MCsaPutGroupItem(0, 40, "a", "z", 1); }},
      {"remove", {chunk}, [] { return MCsaRemoveGroupItem(0, 40, "a", 0); }},
  };
  for (const auto& c : cases)
    WithFakeAnswer(c.answer, [&] {
      SecretWatch watch({password});
      ASSERT_EQ(CsaSetSecret(0, 1), 0);
      EXPECT_EQ(c.exchange(), -1) << c.name;
      EXPECT_EQ(TakeError(), ERH_INTERNAL) << c.name;
      EXPECT_EQ(CsaSetSecret(0, 0), 0);
      ASSERT_EQ(CsaRequest(CSA_REQ_GETSINGLE, "%d", 1), 0);
      CsaExit();
      EXPECT_TRUE(watch.found().empty()) << c.name << " " << testing::PrintToString(watch.found());
    });
}

// A secret body received in small chunks grows geometrically: the blocks
// it takes add up to a few times its size, not to the square of its size
// over the chunk's, with or without a UTF-16 conversion.
TEST_F(CsaSar, SecretBodiesGrowGeometrically) {
  constexpr size_t kSize = 256 * 1024;
  constexpr size_t kChunk = 256;
  const std::string body = Body(kSize);
  std::string wide = "\xFF\xFE";
  for (char c : body.substr(0, kSize / 2)) wide += std::string{c, '\0'};
  for (const std::string& sent : {body, wide}) {
    std::vector<Step> answer = Chunks(sent, kChunk);
    answer.push_back(FakeCell::Send(kOkResult));
    WithFakeAnswer(answer, [&] {
      ASSERT_EQ(CsaSetSecret(0, 1), 0);
      char* text = nullptr;
      unsigned long allocated = 0;
      {
        SecretWatch watch({"unused"});
        ASSERT_EQ(MCsaGetGroupItem(0, 40, "a", &text, 0), 0) << ErhGetMsg();
        allocated = watch.allocated();
      }
      EXPECT_EQ(strlen(text), sent == body ? kSize : kSize / 2);
      SAFE_FREE(text);
      EXPECT_LT(allocated, 8 * kSize) << sent.size();
    });
  }
}

TEST_F(CsaSar, EmptyChunkFollowedByAnEmptyPacketIsAnEmptyChunk) {
  FakeCell fake(kPortAnswer, FakeCell::WithOptions(
                                 {FakeCell::Recv(), FakeCell::Send(TMsg{MSG_DATA, {"0"}}),
                                  FakeCell::Send(Packet("")), FakeCell::Send(TMsg{MSG_DATA, {"3"}}),
                                  FakeCell::Send(Packet("abc")), FakeCell::Send(kOkResult),
                                  FakeCell::Recv(), FakeCell::Send(TMsg{MSG_DATA, {"0"}}),
                                  FakeCell::Send(Packet("")), FakeCell::Send(kOkResult)}));
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  char* text = nullptr;
  ASSERT_EQ(MCsaGetSingleFile(0, 1, &text, 0), 0) << ErhGetMsg();
  EXPECT_STREQ(text, "abc");
  SAFE_FREE(text);
  ASSERT_EQ(CsaRequest(CSA_REQ_GETSINGLE, "%d", 1), 0);
  EXPECT_EQ(SarReceivebuf(0, &text, 0), 0);
  EXPECT_STREQ(text, "");
  SAFE_FREE(text);
}

// A chunk of size 0 adds nothing wherever it comes and however many come:
// after a body, between chunks, in a row as an empty body, inside a UTF-16
// body, on a connection that carries a secret or not.
TEST_F(CsaSar, ChunksOfSize0AreTakenAnywhere) {
  using namespace std::string_literals;
  const struct {
    std::vector<std::string> chunks;
    const char* text;
  } cases[] = {
      {{"abc", ""}, "abc"},
      {{"ab", "", "c"}, "abc"},
      {{"", ""}, ""},
      {{"", "a", "", "", "bc", "", ""}, "abc"},
      {{"\xFF\xFE", "", "a\0b\0"s, ""}, "ab"},
  };
  for (const bool secret : {false, true})
    for (const auto& c : cases) {
      std::vector<Step> answer;
      for (const std::string& chunk : c.chunks) {
        answer.push_back(FakeCell::Send(TMsg{MSG_DATA, {std::to_string(chunk.size())}}));
        answer.push_back(FakeCell::Send(Packet(chunk)));
      }
      answer.push_back(FakeCell::Send(kOkResult));
      WithFakeAnswer(answer, [&] {
        ASSERT_EQ(CsaSetSecret(0, secret ? 1 : 0), 0);
        char* text = nullptr;
        EXPECT_EQ(MCsaGetGroupItem(0, 40, "a", &text, 0), 0) << testing::PrintToString(c.chunks);
        EXPECT_EQ(TakeError(), 0) << testing::PrintToString(c.chunks);
        EXPECT_STREQ(text, c.text) << testing::PrintToString(c.chunks);
        if (text != nullptr) SAFE_FREE(text);
      });
    }
}

TEST_F(CsaSar, QueryAnswersOfTheWrongShape) {
  struct Case {
    std::vector<Step> answer;
    int code;
  } cases[] = {
      // A result without an error in place of the data.
      {{FakeCell::Send(kOkResult)}, ERH_INTERNAL},
      {{FakeCell::Send(TMsg{104, {}})}, ERH_INTERNAL},
      // The data, then something else than the result.
      {{FakeCell::Send(TMsg{CSA_DATA_ITEMLIST, {}}), FakeCell::Send(TMsg{CSA_DATA_ITEMLIST, {}})},
       ERH_INTERNAL},
      {{FakeCell::Send(TMsg{CSA_DATA_ITEMLIST, {}}), FakeCell::Send(TMsg{MSG_RESULT, {"0"}})},
       ERH_INTERNAL},
      // The data, then a result with a remote error.
      {{FakeCell::Send(TMsg{CSA_DATA_ITEMLIST, {"a"}}),
        FakeCell::Send(TMsg{MSG_RESULT, {"1005", "1", "F", "T"}})},
       CSA_ENOTFOUND},
      {{FakeCell::Send(TMsg{CSA_DATA_ITEMLIST, {}})}, CSA_ECOMM},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    WithFakeAnswer(cases[i].answer, [&] {
      char* list = nullptr;
      EXPECT_EQ(CsaGetGroupList(0, 40, &list), -1);
      EXPECT_EQ(list, nullptr);
      EXPECT_EQ(TakeError(), cases[i].code) << "case " << i;
    });
  }
}

TEST_F(CsaSar, UploadAnsweredByAnotherMessageIsAProtocolError) {
  FakeCell fake(kPortAnswer,
                FakeCell::WithOptions({FakeCell::Recv(), FakeCell::Recv(), FakeCell::Recv(),
                                       FakeCell::Send(TMsg{120, {}})}));
  ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  EXPECT_EQ(MCsaPutSingleFile(0, 1, "abc"), -1);
  EXPECT_EQ(ErhErrno(), ERH_INTERNAL);
  CsaExit();
  ASSERT_EQ(fake.received.size(), 4u);  // options, request, announcement, chunk
  EXPECT_EQ(fake.received[3], "abc");
}

TEST_F(CsaSar, IsMessageTellsWhetherAnAnswerWaits) {
  EXPECT_EQ(CsaIsMessage(0), -1);
  EXPECT_EQ(TakeError(), CSA_ENOTRUNNING);
  Bind();
  const int h = CsaServerTable[0].ipcHandle;
  EXPECT_EQ(CsaIsMessage(h), -1);
  ASSERT_EQ(CsaRequest(CSA_REQ_GETSINGLE, "%d", 99), 0);
  ASSERT_EQ(SendMsg(0), 0);
  for (int i = 0; i < 500 && CsaIsMessage(h) != IPC_WAIT_TCP_READABLE; ++i) usleep(10000);
  EXPECT_EQ(CsaIsMessage(h), IPC_WAIT_TCP_READABLE);
  ASSERT_EQ(ReceiveMsg(0), 0);
  EXPECT_EQ(StrMsgParseStart(CsaClientMsg, nullptr), MSG_RESULT);
}

// An answer the client does not own is copied whole, a UTF-16 one to its
// end, with the NULs that end a received text.
TEST_F(CsaSar, BorrowedUtf16AnswerIsTakenWhole) {
  Bind();
  static const char kText[] =
      "\xff\xfe"
      "1\0"
      "2\0"
      "\0\0"
      " \0"
      "x\0"
      "\0\0"
      "\0\0\0\0";
  std::vector<char> text(kText, kText + sizeof kText);
  StrMsgAttachBuf(CsaClientMsg, text.data(), static_cast<int>(text.size()),
                  static_cast<int>(text.size()) - STRMSG_END_NULS, 0);
  char* taken = csaI_takeText(1);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(StrParseStart(taken), 12);
  EXPECT_STREQ(StrParseNext(), "x");
  SAFE_FREE(taken);
  StrMsgAttachBuf(CsaClientMsg, nullptr, 0, 0, 0);
}

}  // namespace
