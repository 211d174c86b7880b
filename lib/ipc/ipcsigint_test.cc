#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "erh.h"
#include "ipc.h"
#include "ipcint.h"
#include "ipctestutil.h"

namespace {

constexpr char kLine[] = "IPC - SIGINT caught! Exiting...\n";

int Refuse() { return 1; }

// Runs body in a child whose standard error is collected; the child's exit
// code (or 100 + signal) and its standard error text.
struct ChildResult {
  int code;
  std::string err;
};
ChildResult InChild(const std::function<int()>& body) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], STDERR_FILENO);
    close(p[0]);
    _exit(body());
  }
  close(p[1]);
  const std::vector<unsigned char> err = ReadUpTo(p[0], 4096);
  close(p[0]);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status),
          std::string(err.begin(), err.end())};
}

// Each test forks: the interrupt state of this process stays untouched.
TEST(IpcSigInt, WithoutCallbackTheProcessEnds) {
  ChildResult r = InChild([] {
    if (IpcInit() != 0) return 3;
    IpcInstallSigIntr(nullptr);
    raise(SIGINT);
    return 0;
  });
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, kLine);
}

// The handler only notes the interrupt; the next asynchronous wait stops the
// library and calls the callback, which lets the process go on.
TEST(IpcSigInt, CallbackThatLetsTheProcessGoOn) {
  ChildResult r = InChild([] {
    if (IpcInit() != 0) return 3;
    IpcInstallSigIntr(ipcI_nullHook);
    raise(SIGINT);
    if (IpcGetInstance("test") == nullptr) return 4;  // not in the handler
    if (IpcWaitForAsyncIpcEvent(30) != -1 || ErhErrno() != EIPCINTR) return 5;
    if (IpcGetInstance("test") != nullptr) return 6;  // stopped by now
    return 0;
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kLine);
}

TEST(IpcSigInt, CallbackThatRefusesEndsTheProcess) {
  ChildResult r = InChild([] {
    if (IpcInit() != 0) return 3;
    IpcInstallSigIntr(Refuse);
    raise(SIGINT);
    IpcWaitForAsyncIpcEvent(30);
    return 0;
  });
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, kLine);
}

// An interrupt while the wait sleeps ends the sleep at once.
TEST(IpcSigInt, InterruptDuringTheWait) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    if (IpcInit() != 0 || IpcAcceptConnections(0) != 0) _exit(3);
    IpcInstallSigIntr(ipcI_nullHook);
    const char c = 'r';
    if (write(ready[1], &c, 1) != 1) _exit(4);
    const int h = IpcWaitForAsyncIpcEvent(60);
    _exit(h == -1 && ErhErrno() == EIPCINTR ? 0 : 5);
  }
  close(ready[1]);
  ASSERT_EQ(ReadUpTo(ready[0], 1).size(), 1u);
  close(ready[0]);
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Restoring brings back the action kept at the first installation.
TEST(IpcSigInt, RestoreKeepsTheFirstAction) {
  ChildResult r = InChild([] {
    signal(SIGINT, SIG_IGN);
    IpcInstallSigIntr(ipcI_nullHook);
    IpcInstallSigIntr(nullptr);
    IpcRestoreSigIntr();
    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    if (now.sa_handler != SIG_IGN) return 2;
    raise(SIGINT);
    return 0;
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
