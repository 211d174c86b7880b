#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cli.h"
#include "erh.h"
#include "nls.h"
#include "packmsg.h"
#include "str.h"
#include "strmsg.h"

namespace {

static const char SrcId[] = "$Header: /src/lib/cmn/cli_test.cc /main/1 2026/12/12 vorn $";

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

TEST(Console, PrintfFormatsAndFlushes) {
  CaptureStdout();
  ConPrintf("%s=%d\n", "answer", 42);
  ConPutsStdoutFlush("plain\n");
  ConPutsStdout("unflushed\n");
  ConFlush();
  EXPECT_EQ(GetCapturedStdout(), "answer=42\nplain\nunflushed\n");

  CaptureStderr();
  ConFPrintf(stderr, "%05d", 7);
  ConPutsFlush(stderr, "|");
  ConPuts(stderr, "end");
  fflush(stderr);
  EXPECT_EQ(GetCapturedStderr(), "00007|end");
}

// What the pipe holds now, without waiting.
std::string Drain(int fd) {
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

// A listing's lines stay in the standard output's buffer until the listing
// ends or something goes to the standard error, which comes after them.
TEST(Console, ListingLinesGoOutTogetherAndBeforeErrors) {
  fflush(stdout);
  if (isatty(STDOUT_FILENO)) GTEST_SKIP() << "a terminal shows every line at once";
  int out[2];
  ASSERT_EQ(pipe2(out, O_NONBLOCK), 0);
  const int saved = dup(STDOUT_FILENO);
  dup2(out[1], STDOUT_FILENO);
  CaptureStderr();
  ConListingBegin();
  ConPrintf("line %d\n", 1);
  ConPutsStdoutFlush("line 2\n");
  const std::string held = Drain(out[0]);
  ConPutsFlush(stderr, "error\n");
  const std::string beforeError = Drain(out[0]);
  ConFPrintf(stdout, "line %d\n", 3);
  const std::string heldAgain = Drain(out[0]);
  ConListingEnd();
  const std::string atEnd = Drain(out[0]);
  ConPrintf("after\n");
  const std::string after = Drain(out[0]);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(out[0]);
  close(out[1]);
  EXPECT_EQ(GetCapturedStderr(), "error\n");
  EXPECT_EQ(held, "");
  EXPECT_EQ(beforeError, "line 1\nline 2\n");
  EXPECT_EQ(heldAgain, "");
  EXPECT_EQ(atEnd, "line 3\n");
  EXPECT_EQ(after, "after\n");
}

TEST(Console, LongOutputIsCutToTheBuffer) {
  std::string big(5000, 'z');
  CaptureStdout();
  ConPrintf("%s", big.c_str());
  EXPECT_EQ(GetCapturedStdout(), std::string(ConPrintfBufSize - 1, 'z'));
}

TEST(Console, Mode) {
  EXPECT_EQ(ConGetMode(), 1);
  EXPECT_EQ(ConSetMode(5), 1);
  EXPECT_EQ(ConGetMode(), 5);
  EXPECT_EQ(ConSetMode(0), 5);
}

TEST(PrintError, PlainTextAndEmptyText) {
  CaptureStderr();
  CliPrintError("something failed");
  std::string empty = "";
  CliPrintError(empty.c_str());  // an empty text, not the sentinel
  EXPECT_EQ(GetCapturedStderr(), "something failed\n\n");
}

TEST(PrintError, SentinelPrintsTheMarkedError) {
  ErhMark(ERH_NOCSHOST, 0, "CliReadCSHost", ERH_SEV_ERROR, SrcId, __LINE__);
  std::string expected = std::string(ErhGetMsg()) + "\n";
  ASSERT_NE(expected, "\n");
  CaptureStderr();
  CliPrintError(StrEmptySentinel);
  EXPECT_EQ(GetCapturedStderr(), expected);
}

void PrintMsg(int set, int number, ...) {
  va_list args;
  va_start(args, number);
  CliPrintMsgV(set, number, args);
  va_end(args);
}

TEST(PrintError, CatalogueMessageWithoutItsOwnLineEnd) {
  const std::string text = NlsFormatMsg(NlsSetCommon, 46, "Done", "a", "b", "c");
  ASSERT_EQ(text.back(), '\n');
  CaptureStderr();
  PrintMsg(NlsSetCommon, 46, "Done", "a", "b", "c");
  EXPECT_EQ(GetCapturedStderr(), text);
}

int PrintMsgTo(FILE* stream, int set, int number, ...) {
  va_list args;
  va_start(args, number);
  const int r = ConVPrintMsg(stream, set, number, args);
  va_end(args);
  return r;
}

// The text as formatted, its line end kept, on the stream given.
TEST(PrintMsg, CatalogueMessageOnTheStream) {
  const std::string text = NlsFormatMsg(NlsSetCommon, 46, "Done", "a", "b", "c");
  CaptureStdout();
  CaptureStderr();
  EXPECT_GE(PrintMsgTo(stdout, NlsSetCommon, 46, "Done", "a", "b", "c"), 0);
  EXPECT_GE(PrintMsgTo(stderr, NlsSetCommon, 46, "Err", "d", "e", "f"), 0);
  EXPECT_EQ(GetCapturedStdout(), text);
  EXPECT_EQ(GetCapturedStderr(), NlsFormatMsg(NlsSetCommon, 46, "Err", "d", "e", "f"));
}

TEST(ExitStatus, OnlyCodesTheSystemKeepsPassAsTheyAre) {
  constexpr int kFailure = 3;
  constexpr int kLeft = 77;
  const struct {
    const char* text;
    int result, status;
  } cases[] = {{"0", 0, 0},
               {"1", 0, 1},
               {"255", 0, 255},
               {"256", 0, kFailure},
               {"512", 0, kFailure},
               {"-1", 0, kFailure},
               {"-256", 0, kFailure},
               {"4294967296", 0, kFailure},
               {"4294967297", 0, kFailure},
               {"99999999999999999999", 0, kFailure},
               {"12x", -1, kLeft},
               {"x", -1, kLeft},
               {"", -1, kLeft},
               {nullptr, -1, kLeft}};
  for (const auto& c : cases) {
    int status = kLeft;
    EXPECT_EQ(CliExitStatus(c.text, kFailure, &status), c.result) << StrOrEmpty(c.text);
    EXPECT_EQ(status, c.status) << StrOrEmpty(c.text);
  }
}

// A child process whose standard output goes where the case says, with
// its error stream on a pipe: it checks its output at exit, prints lines
// and exits with its own status. Its status and what it said on the error
// stream.
struct OutputRun {
  int status;
  std::string errors;
};
constexpr char kOutFile[] = "/tmp/cli_test.out";
constexpr int kCheckFailure = 7;
enum class Out { kFile, kSmallFile, kClosedPipe };

// The ways the programs put their lines on the standard output.
constexpr int kLines = 100;
std::string Line(int i) { return "line " + std::to_string(i) + " of the output\n"; }
void Printed() {
  for (int i = 0; i < kLines; ++i) ConPrintf("line %d of the output\n", i);
}
void Listed() {
  ConListingBegin();
  Printed();
  ConListingEnd();
}
// A service's text messages, as the delete agent of vorndbkq sends them.
void Packed() {
  for (int i = 0; i < kLines; ++i) {
    std::string m = std::to_string(PackTextMsgCode) + '\0' + ' ' + Line(i) + '\0' + '\0';
    PrintPackedMessageStdout(m.data());
  }
}
// Lines still buffered when an error is reported, which puts them out first.
constexpr char kReport[] = "the report";
void Reported() {
  for (int i = 0; i < kLines; ++i) ConPutsStdout(Line(i).c_str());
  ErhDefaultReportHook(kReport);
}

OutputRun RunWithOutput(Out out, void (*write)(), int ownStatus) {
  fflush(nullptr);
  int err[2];
  int sink[2];
  EXPECT_EQ(pipe(err), 0);
  EXPECT_EQ(pipe(sink), 0);
  // The pipe has no reader from the start: a reader still open in this
  // process until after the fork would let the child's first writes through.
  close(sink[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);  // as the programs run once the IPC library started
    signal(SIGXFSZ, SIG_IGN);
    if (out == Out::kClosedPipe) {
      dup2(sink[1], STDOUT_FILENO);
    } else {
      const rlimit limit{64, 64};
      if (out == Out::kSmallFile) setrlimit(RLIMIT_FSIZE, &limit);
      dup2(open(kOutFile, O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
    }
    dup2(err[1], STDERR_FILENO);
    CliCheckOutputAtExit(kCheckFailure);
    write();
    exit(ownStatus);
  }
  close(err[1]);
  close(sink[1]);
  OutputRun run{-1, Drain(err[0])};  // up to the child's end
  int status = 0;
  waitpid(pid, &status, 0);
  close(err[0]);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Output that was lost ends the process with failure, whatever it would
// have exited with; a reader that went away is no error to report.
TEST(OutputAtExit, LostOutputIsAFailure) {
  const std::string tooLarge = NlsFormatMsg(NlsSetCommon, 50, strerror(EFBIG));
  CaptureStderr();
  ErhDefaultReportHook(kReport);
  const std::string report = GetCapturedStderr();
  const struct {
    Out out;
    void (*write)();
    int ownStatus;
    int status;
    std::string errors;
  } cases[] = {
      {Out::kFile, Printed, 0, 0, ""},
      {Out::kFile, Listed, 2, 2, ""},
      {Out::kFile, Packed, 0, 0, ""},
      {Out::kFile, Reported, 0, 0, report},
      {Out::kSmallFile, Printed, 0, kCheckFailure, tooLarge},
      {Out::kSmallFile, Listed, 0, kCheckFailure, tooLarge},
      {Out::kSmallFile, Printed, 2, kCheckFailure, tooLarge},
      {Out::kSmallFile, Packed, 0, kCheckFailure, tooLarge},
      {Out::kSmallFile, Reported, 0, kCheckFailure, report + tooLarge},
      {Out::kClosedPipe, Printed, 0, kCheckFailure, ""},
      {Out::kClosedPipe, Listed, 0, kCheckFailure, ""},
      {Out::kClosedPipe, Packed, 0, kCheckFailure, ""},
      {Out::kClosedPipe, Reported, 0, kCheckFailure, report},
  };
  for (const auto& c : cases) {
    const OutputRun run = RunWithOutput(c.out, c.write, c.ownStatus);
    const int n = static_cast<int>(&c - cases);
    EXPECT_EQ(run.status, c.status) << n;
    EXPECT_EQ(run.errors, c.errors) << n;
  }
  unlink(kOutFile);
}

TEST(PrintResult, TextOrLiteralByType) {
  std::string withText = NlsFormatMsg(NlsSetCommon, 46, "Done", "a", "b", "c");
  std::string type1 = std::string(NlsGetLiteral(3693)) + "\n";
  std::string type6 = std::string(NlsGetLiteral(3680)) + "\n";
  CaptureStdout();
  CliPrintResult(6, "Done", nullptr, "a", "b", "c");
  CliPrintResult(1, nullptr, nullptr, nullptr, nullptr, nullptr);
  CliPrintResult(6, nullptr, nullptr, nullptr, nullptr, nullptr);
  CliPrintResult(2, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetCapturedStdout(), withText + type1 + type6);
}

TEST(PrintResult, MissingArgumentsPrintEmpty) {
  std::string expected = NlsFormatMsg(NlsSetCommon, 46, "Done", "", "", "");
  CaptureStdout();
  CliPrintResult(6, "Done", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetCapturedStdout(), expected);
}

}  // namespace
