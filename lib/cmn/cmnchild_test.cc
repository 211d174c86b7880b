#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "cmnrun.h"
#include "cmnrun_testutil.h"
#include "cmnrunint.h"
#include "erh.h"

namespace {

std::vector<std::string> Lines;  // what reached the output hook
void Collect(const char* text) { Lines.emplace_back(text); }

// Time-outs count the runner's seconds, shortened for every test here.
class CmnChild : public ::testing::Test {
 protected:
  int fds[2] = {-1, -1};
  ShortRunSeconds shortSeconds;

  void SetUp() override {
    Lines.clear();
    ErhSetHooks(nullptr, Collect);
    CmnChildReset();
    ASSERT_EQ(pipe(fds), 0);
  }
  void TearDown() override {
    ErhSetHooks(nullptr, nullptr);
    CmnChildReset();
    signal(SIGCHLD, SIG_DFL);
    signal(SIGALRM, SIG_DFL);
    alarm(0);
    if (fds[1] >= 0) close(fds[1]);
  }
  void Write(const std::string& text) {
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseWriter() {
    close(fds[1]);
    fds[1] = -1;
  }

  // A child ended as the action says, not yet reaped.
  static pid_t Child(int exitCode, int signal = 0) {
    pid_t pid = fork();
    if (pid == 0) {
      if (signal != 0) raise(signal);
      _exit(exitCode);
    }
    return pid;
  }
};

// ReadFromPipe closes the descriptor it was given.
TEST_F(CmnChild, ReadFromPipeLinesAndCookie) {
  struct Case {
    const char* text;
    int result;
    int out;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\n", 0, 0, {"a\n", "b\n"}},
      {"", 0, 0, {}},
      {"Cookie_error 2\n", -3, 2, {}},
      {"a\nCookie_error 13\nb\n", -3, 13, {"a\n", "b\n"}},
      {"Cookie_errorless\n", -3, 0, {}},
      // An errno that does not read whole is none: never wrapped, nor
      // taken as "no cookie" when negative.
      {"Cookie_error 4294967298\n", -3, 0, {}},
      {"Cookie_error -1\n", -3, 0, {}},
      {"Cookie_error 2x\n", -3, 0, {}},
      {"Cookie_error 99999999999999999999", -3, 0, {}},
  };
  for (const Case& c : cases) {
    Lines.clear();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], c.text, strlen(c.text)), static_cast<ssize_t>(strlen(c.text)));
    close(p[1]);
    int out = -1;
    EXPECT_EQ(ReadFromPipe(0, p[0], 5, &out, 0), c.result) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(Lines, c.lines) << c.text;
    EXPECT_EQ(fcntl(p[0], F_GETFD), -1);
  }
}

TEST_F(CmnChild, ReadFromPipeTimeOutKeepsWhatCame) {
  Write("early\npartial");
  int out = -1;
  EXPECT_EQ(ReadFromPipe(0, fds[0], 1, &out, CMN_RUN_NOTRACE_OUTPUT), CMN_RUN_TIMEOUT);
  EXPECT_EQ(Lines, (std::vector<std::string>{"early\n", "partial"}));
}

// Once the child has been reaped, what is in the pipe is read and the read
// ends although another process may still hold the writing end.
TEST_F(CmnChild, ReadFromPipeAfterTheChildDied) {
  Write("left\nover\n");
  CmnChildState.pid = 4242;
  CmnChildState.exited = 1;
  int out = -1;
  EXPECT_EQ(ReadFromPipe(4242, fds[0], 0, &out, 0), 0);
  EXPECT_EQ(Lines, (std::vector<std::string>{"left\n", "over\n"}));
}

TEST_F(CmnChild, CheckStatusTable) {
  struct Case {
    int err;
    int status;
    int result;
    int out;
  } cases[] = {
      {0, 0 << 8, 0, 0}, {0, 3 << 8, 0, 3},       {0, SIGKILL, -1, 109},
      {EINTR, 0, -2, 4}, {ECHILD, 0, -1, ECHILD},
  };
  for (const Case& c : cases) {
    int out = -1;
    EXPECT_EQ(CheckStatus(c.err, c.status, &out, 1), c.result) << c.err << " " << c.status;
    EXPECT_EQ(out, c.out) << c.err << " " << c.status;
  }
}

TEST_F(CmnChild, WaitForPid) {
  int out = -1;
  EXPECT_EQ(WaitForPid(Child(4), &out), 0);
  EXPECT_EQ(out, 4);
  EXPECT_EQ(WaitForPid(Child(0, SIGKILL), &out), -1);
  EXPECT_EQ(out, 109);
  EXPECT_EQ(WaitForPid(getpid(), &out), -1);
  EXPECT_EQ(out, ECHILD);
}

// The handler reaps the remembered child only; the flag wakes the waiter.
TEST_F(CmnChild, ChildExitAndWaitForSigchld) {
  signal(SIGCHLD, ChildExit);
  EXPECT_EQ(WaitForSigchld(0), CMN_RUN_TIMEOUT);

  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  CmnChildState.pid = Child(6);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(WaitForSigchld(30), 0);
  int out = -1;
  EXPECT_EQ(CheckStatus(CmnChildState.err, CmnChildState.status, &out, CmnChildState.pid), 0);
  EXPECT_EQ(out, 6);

  // Another child's end leaves the flag alone.
  CmnChildReset();
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  pid_t waiting = fork();
  if (waiting == 0) {
    char c;
    close(hold[1]);
    _exit(read(hold[0], &c, 1) == 0 ? 0 : 1);
  }
  close(hold[0]);
  CmnChildState.pid = waiting;
  pid_t other = Child(1);
  int status;
  EXPECT_EQ(WaitForSigchld(1), CMN_RUN_TIMEOUT);
  EXPECT_EQ(CmnChildState.exited, 0);
  EXPECT_EQ(waitpid(other, &status, 0), other);
  close(hold[1]);
  EXPECT_EQ(WaitForSigchld(30), 0);
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
}

TEST_F(CmnChild, SetAlarmInterruptsARead) {
  CmnSetAlarm(0);
  struct sigaction sa;
  sigaction(SIGALRM, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
  CmnSetAlarm(1);
  char c;
  EXPECT_EQ(read(fds[0], &c, 1), -1);
  EXPECT_EQ(errno, EINTR);
  close(fds[0]);
}

}  // namespace
