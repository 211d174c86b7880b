// Administration requests: fields on the wire, results, the error text of a
// refused request and the checks before sending.
#include <functional>
#include <iterator>
#include <string>

#include "csaint.h"
#include "csatestutilint.h"
#include "dbg.h"

namespace {

using CsaAdmin = CsaOwnTest;

// An administration call with its error-text output.
using Call = std::function<int(const char** errText)>;

// Runs a table of calls against the scripted server and compares what arrived with the expected
// wire lines. A line is the request code followed by its fields in quotes, numbers included, so
// flags 3 arrive as "3" and the unsigned 4294967295 arrives unwrapped. A null text, as in the last
// install server case, arrives as an empty field rather than being left out.
TEST_F(CsaAdmin, RequestsCarryTheirFieldsInOrder) {
  Bind();
  const struct {
    Call call;
    const char* line;
  } cases[] = {
      {[](const char**) { return MCsaRedebug(0, "1-99", "pf", "crs"); },
       "< 227 \"1-99\" \"pf\" \"crs\""},
      {[](const char** e) { return MCsaImportHost(0, "client1", 3, e); },
       "< 228 \"client1\" \"3\""},
      {[](const char** e) { return MCsaImportHostEx(0, "nas1", 2, 10000, "admin", "pw", 1, e); },
       "< 258 \"nas1\" \"2\" \"10000\" \"admin\" \"pw\" \"1\""},
      {[](const char** e) { return MCsaExportHost(0, "client1", 4294967295u, e); },
       "< 229 \"client1\" \"4294967295\""},
      {[](const char** e) { return MCsaUpdateHost(0, "client1", 7, e); },
       "< 231 \"client1\" \"7\""},
      {[](const char** e) { return MCsaImportCluster(0, "cl", e); }, "< 246 \"cl\""},
      // The cluster requests of two names send the second first.
      {[](const char** e) { return MCsaImportClusterNode(0, "node", "cl", e); },
       "< 247 \"cl\" \"node\""},
      {[](const char** e) { return MCsaImportClusterVS(0, "vs", "cl", e); }, "< 248 \"cl\" \"vs\""},
      {[](const char** e) { return MCsaExportCluster(0, "cl", e); }, "< 249 \"cl\""},
      {[](const char** e) { return MCsaExportClusterNode(0, "node", "cl", e); },
       "< 250 \"cl\" \"node\""},
      {[](const char** e) { return MCsaExportClusterVS(0, "vs", "cl", e); }, "< 251 \"cl\" \"vs\""},
      {[](const char** e) { return MCsaImportInstallServer(0, "inst", e); }, "< 261 \"inst\""},
      {[](const char** e) { return MCsaExportInstallServer(0, nullptr, e); }, "< 262 \"\""},
      {[](const char**) { return MCsaIsRunning(0, 4711); }, "< 235 \"4711\""},
  };
  Lines want;
  for (const auto& c : cases) {
    // Request sets the output to null before it sends and a success leaves it so. The two calls
    // that take no output leave the marker as it is, hence the two accepted values below.
    const char* errText = "untouched";
    EXPECT_EQ(c.call(&errText), 0) << c.line << ErhGetMsg();
    EXPECT_TRUE(errText == nullptr || std::string(errText) == "untouched") << c.line;
    want.push_back(c.line);
  }
  // The lists are compared whole, so a missing, doubled or reordered request fails as well as a
  // wrong field.
  EXPECT_EQ(Matching(Requests(), "< "), want);
}

// The script answers the first, second and third request of code 228 differently. The four values
// after "error" are code, severity, function and system text; what follows them is the field that
// Answer hands out.
TEST_F(CsaAdmin, ARefusedRequestHandsOutTheAnswersErrorText) {
  Bind(
      "fault 228:1 error 1002 2 ImportHost \"refused\" \"in another cell\"\n"
      "fault 228:2 error 1002 2 ImportHost \"refused\"\n"
      "fault 228:3 close\n");
  // Tracing has to be on before the call, because the "Buffer:" line checked below is written
  // while the failure is handled.
  DbgInit("t", "30", "");
  const char* errText = nullptr;
  EXPECT_EQ(MCsaImportHost(0, "c1", 0, &errText), -1);
  EXPECT_EQ(ErhErrno(), CSA_EREFUSED);
  ASSERT_NE(errText, nullptr);
  EXPECT_STREQ(errText, "in another cell");
  EXPECT_NE(TraceText().find("Buffer:in another cell, error=1002"), std::string::npos);
  TakeError();
  // No field after the quadruple: no text; a NULL output is allowed.
  EXPECT_EQ(MCsaImportHost(0, "c1", 0, &errText), -1);
  // The pointer still held "in another cell" from the call before, so null here also shows that an
  // old text does not survive a new request.
  EXPECT_EQ(errText, nullptr);
  EXPECT_EQ(TakeError(), CSA_EREFUSED);
  // A broken connection hands out nothing.
  errText = "untouched";
  EXPECT_EQ(MCsaImportHost(0, "c1", 0, &errText), -1);
  // Request had already replaced the marker by null, and for CSA_ECOMM Answer does not parse the
  // client message, as no answer came.
  EXPECT_EQ(errText, nullptr);
  EXPECT_EQ(TakeError(), CSA_ECOMM);
}

TEST_F(CsaAdmin, ImportHostExTracesNoPassword) {
  Bind();
  DbgInit("t", "30", "");
  ASSERT_EQ(MCsaImportHostEx(0, "nas1", 2, 10000, "admin", "s3cr3t", 0, nullptr), 0);
  const std::string trace = TraceText();
  // Finding the censored text proves that the call was traced at all; without it the search for
  // the password below would pass on an empty trace.
  EXPECT_NE(trace.find("password=(censored)"), std::string::npos);
  // The search covers the whole trace, so a password written by some other trace line in the range
  // fails too.
  EXPECT_EQ(trace.find("s3cr3t"), std::string::npos);
}

// The first exec has no fault and gets the server's normal result 0; the faults answer the second
// to fourth: 42, a success lacking the extra field, and a refusal.
TEST_F(CsaAdmin, ExecHandsOutTheCommandsResult) {
  Bind(
      "fault 234:2 error 0 0 \"\" \"\" 42\n"
      "fault 234:3 error 0 0 \"\" \"\"\n"
      "fault 234:4 error 1006 2 Exec \"failed\"\n");
  // Starts at -1 so that the 0 of the first call is seen to be written.
  int result = -1;
  EXPECT_EQ(MCsaExec(0, "ls /", &result), 0) << ErhGetMsg();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(MCsaExec(0, "ls /", &result), 0) << ErhGetMsg();
  EXPECT_EQ(result, 42);
  // A result without the command's result is out of protocol.
  EXPECT_EQ(MCsaExec(0, "ls /", &result), -1);
  EXPECT_EQ(TakeError(), ERH_INTERNAL);
  EXPECT_EQ(MCsaExec(0, "ls /", &result), -1);
  EXPECT_EQ(TakeError(), CSA_EFAILED);
  // Neither failed call wrote its output, so the 42 of the second call is still there.
  EXPECT_EQ(result, 42);
}

// The result is a whole int, or the answer is a bad message (atoi took
// 4294967338 as 42).
TEST_F(CsaAdmin, ExecResultNotAWholeIntIsABadMessage) {
  // 4294967338 is 2^32 + 42 and 2147483648 is INT_MAX + 1. The others have a trailing letter, a
  // leading blank, a plus sign or no digits. The empty text is a field that is present, so it ends
  // as a bad message and not as the protocol error of a missing field.
  const char* const results[] = {"4294967338", "2147483648", "42x", " 42", "+42", ""};
  std::string script;
  // Faults count requests from 1, hence i + 1 for the answer to results[i].
  for (size_t i = 0; i < std::size(results); ++i)
    script +=
        "fault 234:" + std::to_string(i + 1) + " error 0 0 \"\" \"\" \"" + results[i] + "\"\n";
  Bind(script);
  for (const char* text : results) {
    int result = 7;
    EXPECT_EQ(MCsaExec(0, "ls /", &result), -1) << text;
    EXPECT_EQ(TakeError(), ERH_BADMSG) << text;
    // The 7 set before the call must survive, since a refused number may not reach the caller's
    // variable.
    EXPECT_EQ(result, 7) << text;
  }
}

// The same calls run twice: first with the client stopped, then with it running but a row that is
// not in use.
TEST_F(CsaAdmin, ChecksFailBeforeAnythingIsSent) {
  int result = 0;
  // The calls capture row by reference, so setting it to 1 further down redirects them without a
  // second table.
  int row = 0;
  const Call calls[] = {
      [&](const char**) { return MCsaRedebug(row, "1", "", ""); },
      [&](const char** e) { return MCsaImportHost(row, "h", 0, e); },
      [&](const char** e) { return MCsaExportClusterVS(row, "vs", "cl", e); },
      [&](const char**) { return MCsaExec(row, "x", &result); },
      [&](const char**) { return MCsaIsRunning(row, 1); },
  };
  for (const Call& call : calls) {
    EXPECT_EQ(call(nullptr), -1);
    EXPECT_EQ(TakeError(), CSA_ENOTRUNNING);
  }
  Bind();
  // Bind fills row 0 alone, which makes 1 the first row not in use.
  row = 1;
  for (const Call& call : calls) {
    const char* errText = "untouched";
    EXPECT_EQ(call(&errText), -1);
    EXPECT_EQ(ErhSeverity(), ERH_SEV_ERROR);
    EXPECT_EQ(TakeError(), CSA_ENOROW);
    EXPECT_TRUE(errText == nullptr || std::string(errText) == "untouched");
  }
  // The row check stands before CsaRequest in Request, so none of the refused calls may have left
  // a line at the server.
  EXPECT_EQ(Requests(), Lines{});
}

}  // namespace
