/*
 * Tests the life of the marked error: mark, promote, clear, report, and transfer through a
 * message. The fixture empties the global state before each test, so a test runs uninitialised
 * until it calls ErhInit or StartAll. Results are read from four places: the state record, the
 * trace, the error log and the texts caught by RecordHook. Expected user texts are built from the
 * catalogue by CatText, so the tests do not depend on its wording. Because the first mark wins,
 * tests that mark more than once clear in between unless the clash is the point.
 */
#include "erh.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "nls.h"
#include "packmsg.h"
#include "safemem.h"
#include "strmsg.h"
#include "tracetest.h"

static const char SrcId[] = "$Header: /src/lib/cmn/erh_test.cc /main/1 2026/12/12 vorn $";

namespace {

// The short form of SrcId above; the two must change together, or the place checks fail.
const char kShortSrc[] = "lib/cmn/erh_test.cc /main/1";
// A typed null pointer, because a bare NULL in a variable argument list may be passed as an
// integer.
const char* const kEnd = nullptr;  // ends a list of message fields

// Holds copies, as the text handed to a hook need not live on after the call. Emptied by SetUp.
std::vector<std::string> hookTexts;
void RecordHook(const char* text) { hookTexts.emplace_back(text); }

// The catalogue text of (set, number) filled with two texts.
std::string CatText(int set, int number, const char* a = "", const char* b = "") {
  // A format with fewer than two conversions ignores the spare arguments, so the same helper
  // serves messages with none, one or two texts.
  std::string format = NlsGetMsg(set, number);
  char out[ERH_MSG_SIZE];
  snprintf(out, sizeof out, format.c_str(), a, b);
  return out;
}

class ErhTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    // Sets initialised back to 0 as well; otherwise ErhInit would return at once in every test
    // after the first and keep the old threshold.
    ErhState = ErhStateRec{};
    NlsOpenCatalog();
    hookTexts.clear();
  }
  void TearDown() override {
    // The hooks are global, so a recording hook left in place would reach into the next test.
    ErhSetHooks(nullptr, nullptr);
    TraceTest::TearDown();
  }
  // Tracing of the mark levels (severity + 2) and initialised error handling.
  static void StartAll() {
    // Covers the trace levels of the severities, which run from 1 for -1 to 6 for 4, and level 90
    // of the recursion message.
    Start("1-9 90");
    ErhInit(0);
  }
};

TEST_F(ErhTest, FirstMarkWins) {
  StartAll();
  // Taken on the line right above the mark, so that the + 1 gives the mark's own line. Nothing may
  // be put between the two, here or in the tests below.
  const int first = __LINE__ + 1;
  ERH_MARK(1613, 0, "First", ERH_SEV_ERROR);
  const int second = __LINE__ + 1;
  ERH_MARK(1004, 0, "Second", ERH_SEV_1);
  EXPECT_EQ(1613, ErhErrno());
  EXPECT_EQ(ERH_SEV_ERROR, ErhSeverity());
  EXPECT_STREQ("First", ErhState.markFcn);
  EXPECT_EQ(first, ErhState.markLine);
  // The first mark has severity 3 and so shows at level 5. The refused one must leave a note
  // naming both places.
  std::string trace = Trace();
  EXPECT_TRUE(Contains(trace, "[  5] [MARK 3] in First\n    Code is:1613\n")) << trace;
  EXPECT_TRUE(Contains(
      trace, "\nErhMark twice: in [" + std::string(kShortSrc) + ":" + std::to_string(second) +
                 "], function Second, errcode=1004\nAlready marked in [" + kShortSrc + ":" +
                 std::to_string(first) + "], function First, errcode=1613\n"))
      << trace;
}

TEST_F(ErhTest, MarkKeepsTheSystemErrorText) {
  StartAll();
  // 111 is the Linux number for a refused connection; the stored text carries the number in
  // brackets in front of the system's wording.
  ERH_MARK(3001, 111, "Connect", ERH_SEV_2);
  EXPECT_STREQ("[111] Connection refused", ErhGetSysErr());
  EXPECT_STREQ(kShortSrc, ErhState.markSrc);
  EXPECT_TRUE(Contains(
      Trace(),
      "[  4] [MARK 2] in Connect\n    Code is:3001  SystemErr: [111] Connection refused\n"));
}

// After the promotion the mark place still names the first line and the report place names the
// second, while the code is the new one.
TEST_F(ErhTest, PromotionKeepsTheFirstPlace) {
  StartAll();
  const int markLine = __LINE__ + 1;
  ERH_MARK(3001, 111, "Connect", ERH_SEV_ERROR);
  const int promoteLine = __LINE__ + 1;
  ERH_PROMOTE(1601);
  EXPECT_EQ(1601, ErhErrno());
  EXPECT_STREQ("Connect", ErhState.markFcn);
  EXPECT_EQ(markLine, ErhState.markLine);
  EXPECT_STREQ(kShortSrc, ErhState.reportSrc);
  EXPECT_EQ(promoteLine, ErhState.reportLine);
  EXPECT_STREQ("[111] Connection refused", ErhGetSysErr());
  std::string trace = Trace();
  EXPECT_TRUE(Contains(trace, "\":" + std::to_string(promoteLine) +
                                  ") A.06.00 b331\n[  5] [PROMOTE 3]\n    Marked: (\"" + kShortSrc +
                                  "\":" + std::to_string(markLine) +
                                  ")\n    Code is:1601  SystemErr: [111] Connection refused\n"))
      << trace;
}

TEST_F(ErhTest, PromotionWithoutMarkStillSetsTheCode) {
  StartAll();
  // Nothing was marked, so there is no earlier place to hint at and the "Possibly" line must be
  // missing.
  ERH_PROMOTE(1601);
  EXPECT_EQ(1601, ErhErrno());
  EXPECT_TRUE(Contains(Trace(), "ErhPromoteError and no ErhMark: in [" + std::string(kShortSrc)));
  EXPECT_FALSE(Contains(Trace(), "Possibly marked without error"));

  // The promoted code fills the record just as a mark does; without clearing it the next mark
  // would be refused.
  ERH_CLEAR();
  const int markLine = __LINE__ + 1;
  ERH_MARK(1005, 0, "Lookup", ERH_SEV_ERROR);
  ERH_PROMOTE(0);  // the code is gone, the place stays
  ERH_PROMOTE(1006);
  EXPECT_EQ(1006, ErhErrno());
  EXPECT_TRUE(Contains(Trace(), "errcode=1006\n  Possibly marked without error in [" +
                                    std::string(kShortSrc) + ":" + std::to_string(markLine) +
                                    "], function Lookup\n"));
}

// Severity 4 is used because it differs from the usual 3 and from the 0 of a fresh record, so a
// lost value would show.
TEST_F(ErhTest, ClearEmptiesTheStateButKeepsTheSeverity) {
  StartAll();
  ERH_MARK(3001, 111, "Connect", ERH_SEV_4);
  ERH_PROMOTE(1601);
  ERH_CLEAR();
  EXPECT_EQ(0, ErhErrno());
  EXPECT_EQ(ERH_SEV_4, ErhSeverity());
  for (const char* text : {ErhState.sysErr, ErhState.markSrc, ErhState.markFcn, ErhState.reportSrc,
                           ErhState.reportComponent})
    EXPECT_STREQ("", text);
  EXPECT_EQ(0, ErhState.markLine);
  EXPECT_EQ(0, ErhState.reportLine);
  EXPECT_TRUE(Contains(Trace(), "[  6] [CLEAR 4]\n    Marked: (\"" + std::string(kShortSrc)));
  // The record must be free again: this mark has to be accepted, not noted as a second one.
  ERH_MARK(1005, 0, "Again", ERH_SEV_1);
  EXPECT_EQ(1005, ErhErrno());
}

// ErhInit is not called here, so the plain number is expected instead of a catalogue text. The
// second half shows that ERH_SYSTEXT works without it.
TEST_F(ErhTest, MessageBeforeInit) {
  ERH_MARK(1613, 0, "F", ERH_SEV_ERROR);
  EXPECT_STREQ("Marked error: 1613", ErhGetMsg());
  ERH_CLEAR();
  ERH_MARK(ERH_SYSTEXT, 0, "F", ERH_SEV_ERROR);
  ErhSetSysErr("the whole message");
  EXPECT_STREQ("the whole message", ErhGetMsg());
}

TEST_F(ErhTest, MessageCases) {
  ErhInit(0);
  EXPECT_EQ(CatText(NlsSetError, 7), ErhGetMsg());

  ERH_MARK(1613, 0, "F", ERH_SEV_ERROR);
  EXPECT_EQ(CatText(NlsSetError, 1613), ErhGetMsg());

  ERH_CLEAR();
  ERH_MARK(1613, 0, "F", ERH_SEV_ERROR);
  // The system text is added after the mark, since a mark with err 0 empties it. The expected
  // message then joins code text and system text.
  ErhSetSysErr("T");
  std::string codeText = NlsGetMsg(NlsSetError, 1613);
  EXPECT_EQ(CatText(NlsSetError, 6, codeText.c_str(), "T"), ErhGetMsg());

  ERH_CLEAR();
  // The 2 first stores the text of that errno; ErhSetSysErr replaces it, and only the replacement
  // may appear.
  ERH_MARK(ERH_SYSTEXT, 2, "F", ERH_SEV_ERROR);
  ErhSetSysErr("complete message");
  EXPECT_STREQ("complete message", ErhGetMsg());
}

TEST_F(ErhTest, CodesBelow1000ShowAsInternalError) {
  ErhInit(0);
  ERH_MARK(500, 0, "Small", ERH_SEV_ERROR);
  EXPECT_EQ(CatText(NlsSetError, ERH_INTERNAL), ErhGetMsg());
  // The message is exchanged, the marked code is not.
  EXPECT_EQ(500, ErhErrno());
  EXPECT_TRUE(Contains(ReadFile(kErrorLog),
                       "Errors below 1000 should not be marked: " + std::string(kShortSrc)));

  // With a system text the code's own text is used.
  ERH_CLEAR();
  // The same code with errno 2: the system text leads to the branch that takes the catalogue text
  // of 500 itself.
  ERH_MARK(500, 2, "Small", ERH_SEV_ERROR);
  std::string codeText = NlsGetMsg(NlsSetError, 500);
  EXPECT_EQ(CatText(NlsSetError, 6, codeText.c_str(), "[2] No such file or directory"),
            ErhGetMsg());
}

TEST_F(ErhTest, StrError) {
  EXPECT_STREQ("[2] No such file or directory", ErhStrError(2));
  EXPECT_EQ(4, ErhDbgLevel(2));
  // These three values surround the limit: INT_MAX - 2 just reaches INT_MAX by adding, the two
  // larger ones are held there.
  EXPECT_EQ(INT_MAX, ErhDbgLevel(INT_MAX));
  EXPECT_EQ(INT_MAX, ErhDbgLevel(INT_MAX - 1));
  EXPECT_EQ(INT_MAX, ErhDbgLevel(INT_MAX - 2));
}

TEST_F(ErhTest, InitOnceAndExit) {
  // Marked before the initialisation, so ErhInit must drop it.
  ERH_MARK(1613, 0, "F", ERH_SEV_ERROR);
  ErhInit(2);
  EXPECT_EQ(0, ErhErrno());
  EXPECT_EQ(2, ErhGetReportLevel());
  // Already initialised, so the new threshold 4 is ignored and 2 stays. Only ErhSetReportLevel
  // changes it from here on.
  ErhInit(4);
  EXPECT_EQ(2, ErhGetReportLevel());
  ErhSetReportLevel(1);
  EXPECT_EQ(1, ErhGetReportLevel());
  ErhExit();
  EXPECT_EQ(0, ErhState.initialised);
  ErhSetHooks(RecordHook, nullptr);
  // Severity 4 would pass the threshold of 1, so the silent hook shows that reporting stops after
  // ErhExit.
  ErhReportMsg("c", ERH_SEV_4, "text", SrcId, __LINE__);
  EXPECT_TRUE(hookTexts.empty());
}

TEST_F(ErhTest, ThresholdFiltersButPlainMessagesPass) {
  ErhInit(0);
  ErhSetHooks(RecordHook, nullptr);
  ErhSetReportLevel(2);
  // Severity 1 lies below the threshold of 2, so the report of this mark must not reach the hook.
  ERH_MARK(1613, 0, "F", ERH_SEV_1);
  ERH_REPORT("comp");
  // Severity 4 is high enough, but an empty text is not handed on.
  ErhCallReportHook("comp", "", ERH_SEV_4);
  EXPECT_TRUE(hookTexts.empty());
  // -1 is also below 2, yet a plain message must arrive, and without any formatting around it.
  ErhCallReportHook("comp", "raw text", ERH_SEV_PLAIN);
  ASSERT_EQ(1u, hookTexts.size());
  EXPECT_EQ("raw text", hookTexts[0]);
  EXPECT_STREQ("comp", ErhState.reportComponent);
}

TEST_F(ErhTest, SeverityAtTheThresholdIsReported) {
  ErhInit(0);
  ErhSetHooks(RecordHook, nullptr);
  ErhSetReportLevel(2);
  // The threshold itself still counts as reportable: 2 passes at level 2 and 1 does not.
  ErhCallReportHook("comp", "at", ERH_SEV_2);
  ErhCallReportHook("comp", "below", ERH_SEV_1);
  ASSERT_EQ(1u, hookTexts.size());
  EXPECT_TRUE(Contains(hookTexts[0], "at"));
  // The filtered call came last, and its severity is nevertheless the one kept.
  EXPECT_EQ(ERH_SEV_1, ErhSeverity());
}

TEST_F(ErhTest, ReportOfTheMarkedError) {
  StartAll();
  ErhSetHooks(RecordHook, nullptr);
  strcpy(CmnIdentity.component, "cli");
  const int markLine = __LINE__ + 1;
  ERH_MARK(1613, 0, "F", ERH_SEV_ERROR);
  ERH_REPORT("Binding");
  ASSERT_EQ(1u, hookTexts.size());
  char expected[ERH_MSG_SIZE];
  // Built from the same message, severity and mark time as the report, so the texts can be
  // compared in full, time included.
  ErhFormatReport(expected, ErhGetMsg(), ERH_SEV_ERROR, ErhState.markTime);
  EXPECT_EQ(expected, hookTexts[0]);
  EXPECT_TRUE(Contains(expected, "VORNUSERS"));
  EXPECT_TRUE(Contains(expected, ErhGetMsg()));
  // Reporting does not clear the error; that remains the caller's task.
  EXPECT_EQ(1613, ErhErrno());
  EXPECT_STREQ("Binding", ErhState.reportComponent);
  EXPECT_TRUE(Contains(Trace(), "[REPORT 3] in Binding\n    Marked: (\"" + std::string(kShortSrc) +
                                    "\":Line:" + std::to_string(markLine) +
                                    " in 'F')\n    Code is:1613\n\n"));
}

TEST_F(ErhTest, ReportWithoutMarkDoesNothing) {
  ErhInit(0);
  ErhSetHooks(RecordHook, nullptr);
  // Neither a report with no marked code nor a direct call with an empty text may trigger the
  // hook.
  ERH_REPORT("c");
  ErhCallReportHook("c", "", ERH_SEV_ERROR);
  EXPECT_TRUE(hookTexts.empty());
}

TEST_F(ErhTest, ReportMessage) {
  StartAll();
  ErhSetHooks(RecordHook, nullptr);
  // The line number 77 is made up, so it can be recognised in reportLine.
  ErhReportMsg("comp", ERH_SEV_2, "something happened", SrcId, 77);
  ASSERT_EQ(1u, hookTexts.size());
  EXPECT_TRUE(Contains(hookTexts[0], "something happened"));
  EXPECT_EQ(ERH_SEV_2, ErhSeverity());
  EXPECT_EQ(77, ErhState.reportLine);
  EXPECT_TRUE(Contains(Trace(), "[  4] [REPORT 2] in comp\n"));
  // The text was reported without a mark, so the code in the trace is 0.
  EXPECT_TRUE(Contains(Trace(), "    Code is:0\nsomething happened\n\n"));

  ErhReportMsg("comp", ERH_SEV_PLAIN, "plain", SrcId, 78);
  EXPECT_EQ("plain", hookTexts[1]);
  // Severity -1 maps to level 1, which StartAll switches on, so the missing line is not just
  // filtered out.
  EXPECT_FALSE(Contains(Trace(), "[REPORT -1]"));
}

TEST_F(ErhTest, DefaultHooksWriteToStderr) {
  ErhInit(0);
  ErhReportMsg("comp", ERH_SEV_PLAIN, "first line", SrcId, __LINE__);
  ErhOutput("second line");
  // The two default hooks wrap their text in different catalogue messages, 3 for a report and 2
  // for an output line.
  EXPECT_EQ(CatText(NlsSetError, 3, "first line") + CatText(NlsSetError, 2, "second line"),
            Stderr());
}

TEST_F(ErhTest, OutputHookIsReplaceable) {
  ErhSetHooks(nullptr, RecordHook);
  ErhOutput("line");
  ASSERT_EQ(1u, hookTexts.size());
  EXPECT_EQ("line", hookTexts[0]);
  // NULL stands for the default of each slot, not for having no hook.
  ErhSetHooks(nullptr, nullptr);
  EXPECT_EQ(ErhDefaultOutputHook, ErhOutputHook);
  EXPECT_EQ(ErhDefaultReportHook, ErhReportHook);
}

// A hook that reports again from inside a report, to provoke the recursion.
void ReportAgain(const char* text) { ErhReportMsg("again", ERH_SEV_ERROR, text, SrcId, __LINE__); }

TEST_F(ErhTest, RecursiveReportAborts) {
  StartAll();
  ErhSetHooks(ReportAgain, nullptr);
  // The death test runs the call in a child process. What the child writes to the trace can still
  // be read here afterwards.
  EXPECT_DEATH(ErhReportMsg("c", ERH_SEV_ERROR, "x", SrcId, __LINE__), "");
  EXPECT_TRUE(Contains(Trace(), "[ 90] Report hook called recursively!!!! Calling abort()!\n"));
}

TEST_F(ErhTest, FailedAssertionReportsAndAborts) {
  ErhInit(0);
  // A condition that holds must leave no error behind; the second one must end the process.
  ERH_ASSERT("Check", 1 + 1 == 2);
  EXPECT_EQ(0, ErhErrno());
  const int line = __LINE__ + 1;
  // Besides dying, the child has to print the place of the assertion to stderr, which is what the
  // pattern looks for.
  EXPECT_DEATH(ERH_ASSERT("Check", 1 + 1 == 3), kShortSrc);
  EXPECT_TRUE(Contains(ReadFile(kErrorLog), "ErhAssert in Check [\"" + std::string(kShortSrc) +
                                                "\":" + std::to_string(line) + "]\n"));
}

// The mark goes into the message as four texts, and the numbers come back as decimal strings. Once
// they are packed, the sender no longer holds the error.
TEST_F(ErhTest, PackHandsTheErrorOver) {
  ERH_MARK(1613, 111, "Remote", ERH_SEV_ERROR);
  StrMsg msg;
  StrMsgInit(&msg);
  ASSERT_EQ(0, StrMsgStart(&msg, nullptr, 0, 5, 0));
  ASSERT_EQ(0, ErhPackMsgL(&msg));
  EXPECT_EQ(0, ErhErrno());
  ASSERT_EQ(5, StrMsgParseStart(&msg, nullptr));
  char* f[4] = {};
  ASSERT_EQ(0, StrMsgParseFields(&msg, 4, &f[0], &f[1], &f[2], &f[3]));
  EXPECT_STREQ("1613", f[0]);
  EXPECT_STREQ("3", f[1]);
  EXPECT_STREQ("Remote", f[2]);
  EXPECT_STREQ("[111] Connection refused", f[3]);
  StrMsgFreeBuffers(&msg);
}

// Success is sent as a quadruple too, so the receiver can read the same four fields in either
// case.
TEST_F(ErhTest, PackWithoutMarkSendsCodeZero) {
  StartAll();
  StrMsg msg;
  StrMsgInit(&msg);
  ASSERT_EQ(0, StrMsgStart(&msg, nullptr, 0, 5, 0));
  ASSERT_EQ(0, ErhPackMsgL(&msg));
  ASSERT_EQ(5, StrMsgParseStart(&msg, nullptr));
  char* f[4] = {};
  ASSERT_EQ(0, StrMsgParseFields(&msg, 4, &f[0], &f[1], &f[2], &f[3]));
  EXPECT_STREQ("0", f[0]);
  EXPECT_STREQ("", f[2]);
  EXPECT_STREQ("", f[3]);
  // With no code marked there is nothing to clear, so packing must not trace a clear.
  EXPECT_FALSE(Contains(Trace(), "[CLEAR"));
  StrMsgFreeBuffers(&msg);
}

// A message that cannot take the fields keeps the error with the sender.
TEST_F(ErhTest, PackIntoAFullMessageKeepsTheError) {
  ERH_MARK(1613, 0, "Remote", ERH_SEV_ERROR);
  // Eight bytes are too few for the four fields, so packing has to fail.
  char small[8];
  StrMsg msg;
  StrMsgInit(&msg);
  ASSERT_EQ(0, StrMsgStart(&msg, small, sizeof small, 5, 0));
  EXPECT_EQ(-1, ErhPackMsgL(&msg));
  EXPECT_EQ(1613, ErhErrno());
  EXPECT_STREQ("Remote", ErhState.markFcn);
  StrMsgFreeBuffers(&msg);
}

// The variants without a parameter use StrGlobalMsg on both sides. Packing clears the mark, so the
// unpacked error can take the record in the same process.
TEST_F(ErhTest, DefaultMessageCarriesTheErrorAcross) {
  ErhInit(0);
  ERH_MARK(1613, 0, "Remote", ERH_SEV_2);
  ErhSetSysErr("T");
  ASSERT_EQ(0, StrMsgStart(&StrGlobalMsg, nullptr, 0, 5, 0));
  ASSERT_EQ(0, ErhPackMsg());
  EXPECT_EQ(0, ErhErrno());
  ASSERT_EQ(5, StrMsgParseStart(&StrGlobalMsg, nullptr));
  ASSERT_EQ(0, ErhUnpackMsg());
  EXPECT_EQ(1613, ErhErrno());
  EXPECT_EQ(ERH_SEV_2, ErhSeverity());
  // The arrow in front of the function marks the error as one that came from a message.
  EXPECT_STREQ(" -> Remote", ErhState.markFcn);
  EXPECT_STREQ("T", ErhGetSysErr());
  StrMsgFreeBuffers(&StrGlobalMsg);
}

TEST_F(ErhTest, UnpackMarksTheRemoteError) {
  ErhInit(0);
  StrMsg msg;
  StrMsgInit(&msg);
  // Nine fields: a full error, a full success with code 0, and a lone "1". The three unpack calls
  // below consume four, four and then too few.
  ASSERT_EQ(
      0, StrMsgStartList(&msg, nullptr, 0, 5, "1613", "3", "F", "T", "0", "3", "", "", "1", kEnd));
  ASSERT_EQ(5, StrMsgParseStart(&msg, nullptr));
  ASSERT_EQ(0, ErhUnpackMsgL(&msg));
  EXPECT_EQ(1613, ErhErrno());
  EXPECT_EQ(3, ErhSeverity());
  EXPECT_STREQ(" -> F", ErhState.markFcn);
  std::string codeText = NlsGetMsg(NlsSetError, 1613);
  EXPECT_EQ(CatText(NlsSetError, 6, codeText.c_str(), "T"), ErhGetMsg());
  // A code of 0 leaves the marked error alone.
  ASSERT_EQ(0, ErhUnpackMsgL(&msg));
  EXPECT_EQ(1613, ErhErrno());
  EXPECT_STREQ("T", ErhGetSysErr());
  // Too few fields: nothing marked, -1.
  ERH_CLEAR();
  // A short quadruple is refused before anything is marked.
  EXPECT_EQ(-1, ErhUnpackMsgL(&msg));
  EXPECT_EQ(0, ErhErrno());
  StrMsgFreeBuffers(&msg);
}

// The code says what failed: it is read whole, and a remote code beyond int
// is no success (atoi would cut 4294967296 to 0); a code that does not read
// marks a bad message with the remote texts.
TEST_F(ErhTest, UnpackOfACodeNotWholeOrOutOfRangeMarksABadMessage) {
  // The two limits of the test are INT_MIN, which is still read, and 2 to the power of 32, which
  // would become 0 if cut to 32 bits.
  const struct {
    const char* code;
    int marked;
  } cases[] = {
      {"1613", 1613},
      {"-2147483648", INT_MIN},
      {"4294967296", ERH_BADMSG},
      {"-4294967296", ERH_BADMSG},
      {"99999999999999999999", ERH_BADMSG},
      {"1613x", ERH_BADMSG},
      {"", ERH_BADMSG},
  };
  for (const auto& c : cases) {
    // Without this the first row's error would stay and every later row would be refused as a
    // second mark.
    ERH_CLEAR();
    StrMsg msg;
    StrMsgInit(&msg);
    ASSERT_EQ(0, StrMsgStartList(&msg, nullptr, 0, 5, c.code, "2", "F", "T", kEnd));
    StrMsgParseStart(&msg, nullptr);
    ASSERT_EQ(0, ErhUnpackMsgL(&msg));
    EXPECT_EQ(c.marked, ErhErrno()) << c.code;
    // The message says severity 2. It is kept with a readable code; for a bad one the severity
    // field is not read and the usual 3 applies.
    EXPECT_EQ(c.marked == ERH_BADMSG ? ERH_SEV_ERROR : ERH_SEV_2, ErhSeverity()) << c.code;
    EXPECT_STREQ(" -> F", ErhState.markFcn);
    EXPECT_STREQ("T", ErhGetSysErr());
    StrMsgFreeBuffers(&msg);
  }
}

// The severity does not decide whether the answer failed: a code of 0 is a
// success whatever it says, and an error whose severity does not read within
// -1..4 keeps its code with the usual severity of an error, so that no trace
// level overflows (a severity of 2147483647 did).
TEST_F(ErhTest, UnpackOfASeverityNotWholeOrOutOfRangeKeepsTheCode) {
  // The reader is strict: a leading plus or blank makes the field unreadable, just as a trailing
  // letter does. 5 and -2 lie one step outside the allowed range.
  const struct {
    const char* severity;
    int marked;
  } cases[] = {
      {"-1", ERH_SEV_PLAIN},
      {"0", ERH_SEV_0},
      {"4", ERH_SEV_4},
      {"", ERH_SEV_ERROR},
      {"+2", ERH_SEV_ERROR},
      {" 2", ERH_SEV_ERROR},
      {"9", ERH_SEV_ERROR},
      {"5", ERH_SEV_ERROR},
      {"-2", ERH_SEV_ERROR},
      {"2147483647", ERH_SEV_ERROR},
      {"4294967298", ERH_SEV_ERROR},  // atoi: 2
      {"2x", ERH_SEV_ERROR},
  };
  for (const auto& c : cases) {
    // Each severity is tried with a success and with an error, since only the error may take
    // notice of it.
    for (const char* code : {"0", "1013"}) {
      ERH_CLEAR();
      StrMsg msg;
      StrMsgInit(&msg);
      ASSERT_EQ(0, StrMsgStartList(&msg, nullptr, 0, 5, code, c.severity, "F", "T", kEnd));
      StrMsgParseStart(&msg, nullptr);
      ASSERT_EQ(0, ErhUnpackMsgL(&msg));
      if (std::string(code) == "0") {
        EXPECT_EQ(0, ErhErrno()) << c.severity;
      } else {
        EXPECT_EQ(1013, ErhErrno()) << c.severity;
        EXPECT_EQ(c.marked, ErhSeverity()) << c.severity;
        // Every severity that can get through is small enough for the plain sum, so the upper
        // limit of ErhDbgLevel plays no part.
        EXPECT_EQ(c.marked + 2, ErhDbgLevel(ErhSeverity())) << c.severity;
      }
      StrMsgFreeBuffers(&msg);
    }
  }
}

// No clear before unpacking, on purpose: the local code 1005 wins as the first mark, while
// function and system text come from the message.
TEST_F(ErhTest, UnpackOverAnEarlierMarkReplacesFunctionAndText) {
  ERH_MARK(1005, 0, "Local", ERH_SEV_1);
  StrMsg msg;
  StrMsgInit(&msg);
  ASSERT_EQ(0, StrMsgStartList(&msg, nullptr, 0, 5, "1613", "3", "F", "T", kEnd));
  StrMsgParseStart(&msg, nullptr);
  ASSERT_EQ(0, ErhUnpackMsgL(&msg));
  EXPECT_EQ(1005, ErhErrno());
  EXPECT_STREQ(" -> F", ErhState.markFcn);
  EXPECT_STREQ("T", ErhGetSysErr());
  StrMsgFreeBuffers(&msg);
}

TEST_F(ErhTest, FatalInitText) {
  struct Case {
    int code;
    const char* sys;
    const char* expected;
  } cases[] = {
      {1041, "",
       "Non-recoverable error:\n(1041) Failed to open the message catalog.\nSystem error: "
       "Unknown.\n"},
      {1040, "[2] x",
       "Non-recoverable error:\n(1040) Failed to obtain home directory from registry.\nSystem "
       "error: [2] x\n"},
      {1042, "",
       "Non-recoverable error:\n(1042) Failed to load libKesmark shared library.\nSystem error: "
       "Unknown.\n"},
      {1613, "",
       "Non-recoverable error:\n(1613) Failed to initialize the working environment.\nSystem "
       "error: Unknown.\n"},
  };
  for (const Case& c : cases) {
    // Written straight into the state, past ErhMark, so no clearing is needed between the rows.
    ErhState.code = c.code;
    ErhSetSysErr(c.sys);
    char* text = ErhFatalInitText();
    EXPECT_STREQ(c.expected, text);
    SAFE_FREE(text);
  }
}

// The receiver formats a packed report into the text of the plain one.
TEST_F(ErhTest, PackedReportFormatsLikeThePlainOne) {
  ErhInit(0);
  strcpy(CmnIdentity.component, "cli");
  // A fixed time, so that both formats are given the same moment.
  const time_t when = 1700000000;
  for (int severity : {ERH_SEV_0, ERH_SEV_ERROR, ERH_SEV_4}) {
    char plain[ERH_MSG_SIZE];
    char packed[ERH_MSG_SIZE];
    ErhFormatReport(plain, "some text", severity, when);
    ErhFormatReportP(packed, "some text", severity, when);
    // The result is a heap text of its own and is freed in each round.
    char* shown = NlsFormatPackedMessage(packed);
    ASSERT_NE(nullptr, shown);
    EXPECT_STREQ(plain, shown) << severity;
    SAFE_FREE(shown);
  }
}

TEST_F(ErhTest, PackedReportOfTheMarkedError) {
  StartAll();
  ErhSetHooks(RecordHook, nullptr);
  ERH_MARK(1613, 0, "F", ERH_SEV_ERROR);
  ErhReportP("Binding", SrcId, __LINE__);
  ASSERT_EQ(1u, hookTexts.size());
  // The packed text is checked against the kept copy before it is formatted below.
  EXPECT_EQ(hookTexts[0], ErhState.lastPackedReport);
  char* shown = NlsFormatPackedMessage(hookTexts[0].data());
  char plain[ERH_MSG_SIZE];
  // The plain report of the same error serves as the yardstick: packing may change the form of
  // transport but not the final wording.
  ErhFormatReport(plain, ErhGetMsg(), ERH_SEV_ERROR, ErhState.markTime);
  EXPECT_STREQ(plain, shown);
  SAFE_FREE(shown);
  EXPECT_EQ(1613, ErhErrno());
  EXPECT_TRUE(Contains(Trace(), "[REPORT 3] in Binding\n"));
}

TEST_F(ErhTest, PackedReportMessageTracesTheFormattedReport) {
  StartAll();
  ErhSetHooks(RecordHook, nullptr);
  ErhReportMsgP("comp", ERH_SEV_2, "packed text", SrcId, __LINE__);
  ASSERT_EQ(1u, hookTexts.size());
  char plain[ERH_MSG_SIZE];
  // Uses the time in the state after the report, so that both texts carry the same one.
  ErhFormatReport(plain, "packed text", ERH_SEV_2, ErhState.markTime);
  EXPECT_TRUE(Contains(Trace(), "[  4] [REPORT 2] in comp\n"));
  // The trace is meant for people to read, so it must hold the formatted report and not the packed
  // form given to the hook.
  EXPECT_TRUE(Contains(Trace(), "    Code is:0\n" + std::string(plain) + "\n\n")) << Trace();
}

TEST_F(ErhTest, FailedPackedAssertionReportsAndAborts) {
  ErhInit(0);
  // A condition of 1 passes without a mark; the 0 below has to end the child process and leave its
  // line in the error log.
  ErhAssertP("Check", 1, SrcId, __LINE__);
  EXPECT_EQ(0, ErhErrno());
  EXPECT_DEATH(ErhAssertP("Check", 0, SrcId, __LINE__), "");
  EXPECT_TRUE(
      Contains(ReadFile(kErrorLog), "ErhAssert in Check [\"" + std::string(kShortSrc) + "\":"));
}

TEST_F(ErhTest, PackedReportReachesTheHookAndIsKept) {
  ErhInit(0);
  ErhSetHooks(RecordHook, nullptr);
  ErhReportMsgP("comp", ERH_SEV_ERROR, "packed text", SrcId, __LINE__);
  ASSERT_EQ(1u, hookTexts.size());
  EXPECT_EQ(hookTexts[0], ErhState.lastPackedReport);
  char expected[ERH_MSG_SIZE];
  ErhFormatReportP(expected, "packed text", ERH_SEV_ERROR, ErhState.markTime);
  EXPECT_EQ(expected, hookTexts[0]);
  // The guard against recursion must be back at 0 after a report that went through, or the next
  // one would look recursive.
  EXPECT_EQ(0, ErhState.packedReportGuard);
}

}  // namespace
