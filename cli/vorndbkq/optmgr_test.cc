// The option walk of vorndbkq: modes and their words, the trace words, and
// the argument errors that end the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cmninit.h"
#include "nls.h"
#include "str.h"
#include "testenv.h"
#include "vorndbkq.h"

namespace {

class KqOptionsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CmnInit("VORNTEST", "", "", "", "", 0), 0); }
  void TearDown() override {
    OptFree();
    CmnExit();
  }
  // OptInit over the words (the program name put first).
  void Init(const std::vector<std::string>& words) {
    OptFree();
    args_ = words;
    args_.insert(args_.begin(), "vorndbkq");
    argv_.clear();
    for (std::string& w : args_) argv_.push_back(w.data());
    OptInit(static_cast<int>(argv_.size()), argv_.data());
  }
  // OptInit and OptParseOptions over the words.
  int Parse(const std::vector<std::string>& words) {
    Init(words);
    return OptParseOptions(static_cast<int>(argv_.size()), argv_.data());
  }
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  SavedEnvironment env_;
};

TEST_F(KqOptionsTest, ModesAndTheirWords) {
  const struct {
    std::vector<std::string> words;
    int result;
    int mode;
    int lun;
    int flags;
  } cases[] = {
      {{"-exc", "-del"}, 0, KqModeDeleteExcl, 0, 0},
      {{"-del", "2005/01/02-3", "-exclude"}, 0, KqModeDeleteSession, 0, 0},
      {{"-init", "-exclude"}, 0, KqModeInit, 0, 0},
      {{"-exclude", "-init", "-force"}, 0, KqModeInitExcl, 0, KqFlagForce},
      {{"-check", "W", "010"}, 0, KqModeCheck, 8, 0},
      {{"-lun"}, 0, KqModeLun, 0, 0},
      {{"-lun", "12", "-no_header"}, 0, KqModeLun, 12, KqFlagNoHeader},
      {{"-lun", "x"}, 13, KqModeNone, 0, 0},
      // A LUN is read whole and never wrapped (4294967302 was LUN 6).
      {{"-lun", "4294967302"}, 13, KqModeNone, 0, 0},
      {{"-lun", "2147483648"}, 13, KqModeNone, 0, 0},
      {{"-lun", "5x"}, 13, KqModeNone, 0, 0},
      {{"-check", "W", "0x7fffffff"}, 0, KqModeCheck, INT_MAX, 0},
      {{"-lun", "x", "-bogus"}, -1, KqModeNone, 0, 0},
      {{"-he"}, -1, KqModeNone, 0, 0},
      {{"-hea"}, 0, KqModeNone, 0, 0},
      {{"-t", "-dbc"}, -1, KqModeDbCheck, 0, 0},
      {{"-session", "-ir"}, 0, KqModeSessions, 0, 0},
      {{"-debug", "1-9", "pf", "-session"}, 0, KqModeSessions, 0, KqFlagTrace},
  };
  for (const auto& c : cases) {
    const std::string line = testing::PrintToString(c.words);
    EXPECT_EQ(Parse(c.words), c.result) << line;
    EXPECT_EQ(KqOpts.mode, c.mode) << line;
    EXPECT_EQ(KqOpts.lun, c.lun) << line;
    EXPECT_EQ(KqOpts.flags, c.flags) << line;
  }
}

TEST_F(KqOptionsTest, SessionWordsAndTheServer) {
  ASSERT_EQ(Parse({"-delete", "05/1/2-3", "-server", "cm1"}), 0);
  EXPECT_STREQ(KqOpts.sessId, "2005/01/02-3");
  EXPECT_STREQ(KqOpts.server, "cm1");
  ASSERT_EQ(Parse({"-delete", "17"}), 0);
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char today[32];
  strftime(today, sizeof today, "%Y/%m/%d-17", &local);
  EXPECT_STREQ(KqOpts.sessId, today);
  ASSERT_EQ(Parse({"-session", "2005/01/02-3", "-server"}), 0);
  EXPECT_EQ(KqOpts.mode, KqModeSession);
  EXPECT_STREQ(KqOpts.sessId, "2005/01/02 0003");
  EXPECT_STREQ(KqOpts.server, "");
}

TEST_F(KqOptionsTest, PasswordsAreKeptScrambled) {
  ASSERT_EQ(Parse({"-kqpasswd", "W", "abc"}), 0);
  EXPECT_EQ(KqOpts.mode, KqModeKqPassword);
  EXPECT_STREQ(KqOpts.wwn, "W");
  EXPECT_STREQ(KqOpts.password, "CHBBDHBBEHBB");
  ASSERT_EQ(Parse({"-tvlpasswd", "H", "U", ""}), 0);
  EXPECT_EQ(KqOpts.mode, KqModeTvlPassword);
  EXPECT_STREQ(KqOpts.user, "U");
  EXPECT_STREQ(KqOpts.password, "");
}

// The password word is wiped where it stands in the command line (so that
// /proc/PID/cmdline no longer shows it); the words around it stay.
TEST_F(KqOptionsTest, PasswordWordsAreWipedInPlace) {
  const struct {
    std::vector<std::string> words;
    std::vector<size_t> wiped;  // indexes of the passwords among the words
  } cases[] = {
      {{"-kqpasswd", "W", "secret"}, {2}},
      {{"-tvlpasswd", "H", "U", "secret", "-debug", "1-9", "p"}, {3}},
      {{"-kqp", "W", "secret", "-kqp", "W", "secret"}, {2, 5}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Parse(c.words), 0);
    const std::string line = testing::PrintToString(c.words);
    EXPECT_STREQ(KqOpts.password, "EIBBGHBBEHBBDIBBGHBBFIBB") << line;
    for (size_t i = 0; i < c.words.size(); ++i) {
      if (std::find(c.wiped.begin(), c.wiped.end(), i) != c.wiped.end()) {
        EXPECT_EQ(args_[i + 1], std::string(c.words[i].size(), '\0')) << line << " " << i;
      } else {
        EXPECT_EQ(args_[i + 1], c.words[i]) << line << " " << i;
      }
    }
  }
}

TEST_F(KqOptionsTest, TraceWordsFromTheCommandLineOrZx3opts) {
  const struct {
    std::vector<std::string> words;
    const char* zx3opts;
    const char* ranges;
    const char* postfix;
    const char* select;
  } cases[] = {
      {{"-debug", "1-99", "kq", "-session"}, "-debug 5 other", "1-99", "kq", ""},
      {{"-debug", "1-99", "kq", "host"}, nullptr, "1-99", "kq", "host"},
      {{"-debug", "1-99"}, "-debug 5 env sel", "5", "env", "sel"},
      {{"-session"}, "-debug 5", "", "", ""},
      {{"-session"}, "", "", "", ""},
  };
  for (const auto& c : cases) {
    if (c.zx3opts != nullptr)
      setenv("ZX3OPTS", c.zx3opts, 1);
    else
      unsetenv("ZX3OPTS");
    Init(c.words);
    const std::string line = testing::PrintToString(c.words);
    EXPECT_STREQ(KqOpts.ranges, c.ranges) << line;
    EXPECT_STREQ(KqOpts.postfix, c.postfix) << line;
    EXPECT_STREQ(KqOpts.select, c.select) << line;
    EXPECT_EQ((KqOpts.flags & KqFlagTrace) != 0, c.ranges[0] != '\0') << line;
  }
}

using KqOptionsDeathTest = KqOptionsTest;

TEST_F(KqOptionsDeathTest, ArgumentErrorsEndWithStatus255) {
  const std::vector<std::string> cases[] = {
      {"-get"},
      {"-put", "-x"},
      {"-check", "W"},
      {"-check", "W", "x"},
      {"-check", "W", "4294967302"},
      {"-check", "W", "0x100000000"},
      {"-check", "W", "-5"},
      {"-check", "W", "8x"},
      {"-check", "W", "09"},
      {"-delete", "2005/01/02"},
      {"-delete", "2005/01/02-65539"},
      {"-delete", "65539"},
      {"-delete", "-1"},
      {"-delete"},
      {"-session", "a/b"},
      {"-kqpasswd"},
      {"-tvlpasswd", "H", "U"},
      {"-tvlpasswd", "H", "U", "-force"},
  };
  for (const auto& words : cases)
    EXPECT_EXIT(Parse(words), testing::ExitedWithCode(255), "Usage:")
        << testing::PrintToString(words);
  EXPECT_EXIT(Parse({"-help", "-bogus"}), testing::ExitedWithCode(0), "Usage:");
}

// What the child at a password prompt tells about itself: whether it could
// dump core, the signals it catches beyond those it caught before the prompt
// (bit N-1 for signal N), and whether each of those handlers blocks all of
// those signals (so that none of them interrupts another).
struct PromptReport {
  int dumpable;
  uint64_t caught;
  bool masked;
};

// The bit of the signal in a mask of signals (PromptReport, /proc/PID/status).
constexpr uint64_t Bit(int sig) { return uint64_t{1} << (sig - 1); }

int reportFd = -1;      // the child's end of the report pipe
sigset_t caughtBefore;  // the signals the child caught before the prompt

// Whether the signal has a handler of the prompt's (the report's own and
// those from before aside); its action in action.
bool PromptCatches(int sig, struct sigaction& action) {
  return sig != SIGUSR1 && !sigismember(&caughtBefore, sig) &&
         sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_DFL &&
         action.sa_handler != SIG_IGN;
}

void SendReport(int) {
  PromptReport report{prctl(PR_GET_DUMPABLE), 0, true};
  struct sigaction handler {
  }, other{};
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    if (!PromptCatches(sig, handler)) continue;
    report.caught |= Bit(sig);
    for (int blocked = 1; blocked <= SIGRTMAX; ++blocked)
      if (PromptCatches(blocked, other) && !sigismember(&handler.sa_mask, blocked))
        report.masked = false;
  }
  const ssize_t ignored = write(reportFd, &report, sizeof report);
  (void)ignored;
}

// The password prompt as the program meets it: OptParseOptions of
// "-kqpasswd W" runs in a child process whose controlling terminal is a
// pseudo-terminal, and the test types on its other side. The child reports
// (PromptReport) before the prompt, on SIGUSR1 (a handler of its own, which
// the prompt leaves alone), once the options are read and once they are
// freed; then it ends with status 0. Its standard error goes to a pipe
// (Errors). A test may keep the terminal from being the child's controlling
// one (controlling_), and give the child a last step before the prompt
// (beforePrompt_).
class KqPromptTest : public KqOptionsTest {
 protected:
  static constexpr auto kWait = std::chrono::seconds(20);

  void SetUp() override {
    KqOptionsTest::SetUp();
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(pipe(reports_), 0);
    ASSERT_EQ(pipe(errors_), 0);
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    for (int fd : {master_, slave_, reports_[0], reports_[1], errors_[0], errors_[1]}) close(fd);
    KqOptionsTest::TearDown();
  }

  void StartPrompt() {
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(master_);  // so that the test's close hangs the terminal up
      setsid();
      if (controlling_) ioctl(slave_, TIOCSCTTY, 0);
      dup2(errors_[1], STDERR_FILENO);
      reportFd = reports_[1];
      sigemptyset(&caughtBefore);
      struct sigaction action {};
      for (int sig = 1; sig <= SIGRTMAX; ++sig)
        if (PromptCatches(sig, action)) sigaddset(&caughtBefore, sig);
      action = {};
      action.sa_handler = SendReport;
      sigaction(SIGUSR1, &action, nullptr);
      SendReport(0);
      if (beforePrompt_) beforePrompt_();
      Parse({"-kqpasswd", "W"});
      SendReport(0);
      OptFree();
      SendReport(0);
      _exit(0);
    }
    for (int* fd : {&slave_, &errors_[1]}) {
      close(*fd);
      *fd = -1;
    }
  }

  // What the child wrote on its standard error, once it has ended.
  std::string Errors() {
    std::string text;
    char data[256];
    for (ssize_t n; (n = read(errors_[0], data, sizeof data)) > 0;) text.append(data, n);
    return text;
  }

  // The next report of the child.
  PromptReport NextReport() {
    PromptReport report{-1, 0, false};
    pollfd ready{reports_[0], POLLIN, 0};
    if (poll(&ready, 1, std::chrono::milliseconds(kWait).count()) == 1)
      EXPECT_EQ(read(reports_[0], &report, sizeof report), static_cast<ssize_t>(sizeof report));
    else
      ADD_FAILURE() << "no report from the child";
    return report;
  }

  // The report of the child waiting at a prompt.
  PromptReport AskReport() {
    kill(child_, SIGUSR1);
    return NextReport();
  }

  // Until the child has written the catalogue prompt on the terminal (after
  // what earlier calls saw).
  void ShowsPrompt(int number) {
    std::string want = NlsGetMsg(KqNlsSet, number);
    want.pop_back();  // its line end
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      const size_t at = shown_.find(want, seen_);
      if (at != std::string::npos) {
        seen_ = at + want.size();
        return;
      }
      pollfd ready{master_, POLLIN, 0};
      char data[256];
      ssize_t n = 0;
      if (std::chrono::steady_clock::now() > deadline || poll(&ready, 1, 100) < 0 ||
          (ready.revents != 0 && (n = read(master_, data, sizeof data)) <= 0))
        FAIL() << "no prompt '" << want << "' on the terminal: " << shown_;
      shown_.append(data, static_cast<size_t>(n));
    }
  }

  void Type(const std::string& line) {
    const std::string typed = line + "\n";
    ASSERT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  }

  // Until the child stops under the test's trace or ends; its status.
  int WaitChild() {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    int status = 0;
    while (waitpid(child_, &status, WNOHANG | __WALL) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the child neither stopped nor ended";
        break;
      }
      poll(nullptr, 0, 1);
    }
    return status;
  }

  // The child traced from here on (also its end, PTRACE_EVENT_EXIT), stopped.
  void Seize() {
    ASSERT_EQ(ptrace(PTRACE_SEIZE, child_, nullptr,
                     PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL),
              0);
    ASSERT_EQ(ptrace(PTRACE_INTERRUPT, child_, nullptr, nullptr), 0);
  }

  // Runs the traced child, its signals passed on, until it enters the
  // system call nr (with the second argument arg1, unless arg1 is -1) or,
  // with nr -1, until it is about to end; false when it does not get there.
  // It is left stopped there.
  bool TraceUntil(long nr, long arg1 = -1) {
    const auto resume = nr < 0 ? PTRACE_CONT : PTRACE_SYSCALL;
    if (std::exchange(held_, false) && ptrace(resume, child_, nullptr, 0) != 0) return false;
    for (;;) {
      const int status = WaitChild();
      if (!WIFSTOPPED(status)) return false;
      held_ = true;
      if (nr < 0 && status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) return true;
      int pass = 0;  // the signal passed on
      if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
        __ptrace_syscall_info call{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, child_, sizeof call, &call) > 0 &&
            call.op == PTRACE_SYSCALL_INFO_ENTRY && static_cast<long>(call.entry.nr) == nr &&
            (arg1 < 0 || static_cast<long>(call.entry.args[1]) == arg1))
          return true;
      } else if (status >> 16 == 0) {
        pass = WSTOPSIG(status);  // a signal for the child
      }
      held_ = false;
      if (ptrace(resume, child_, nullptr, pass) != 0) return false;
    }
  }

  // Until the child ends by the signal.
  void EndsBy(int sig) {
    const int status = WaitChild();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    child_ = -1;
  }

  // CTRL-\ (SIGQUIT, whose own action is a core dump) for the traced child:
  // as it ends, its memory holds the marker (made before it started, so
  // the memory was read) but not the text.
  void QuitLeavesNo(const std::string& text, const std::string& marker) {
    kill(child_, SIGQUIT);
    ASSERT_TRUE(TraceUntil(-1));
    EXPECT_TRUE(MemoryHolds(marker));
    EXPECT_FALSE(MemoryHolds(text));
    ptrace(PTRACE_CONT, child_, nullptr, 0);
    EndsBy(SIGQUIT);
  }

  // Whether the child's writable memory holds the text anywhere.
  bool MemoryHolds(const std::string& text) {
    constexpr uintptr_t kLargest = 64 << 20;  // larger ones are a sanitizer's shadow
    std::ifstream maps("/proc/" + std::to_string(child_) + "/maps");
    const int mem = open(("/proc/" + std::to_string(child_) + "/mem").c_str(), O_RDONLY);
    EXPECT_GE(mem, 0);
    bool holds = false;
    for (std::string line; !holds && std::getline(maps, line);) {
      uintptr_t start = 0, end = 0;
      char perms[5] = {};
      if (sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) != 3 ||
          perms[0] != 'r' || perms[1] != 'w' || end - start > kLargest)
        continue;
      std::string data(end - start, '\0');
      const ssize_t n = pread(mem, data.data(), data.size(), static_cast<off_t>(start));
      holds = n > 0 && data.find(text) < static_cast<size_t>(n);
    }
    close(mem);
    return holds;
  }

  // Until the child waits at a prompt: the terminal's echo off, the child
  // asleep; false when it does not get there.
  bool WaitsQuietly() {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      termios modes{};
      std::ifstream stat("/proc/" + std::to_string(child_) + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t state = line.rfind(") ");
      if (tcgetattr(master_, &modes) == 0 && !(modes.c_lflag & ECHO) &&
          state != std::string::npos && line.compare(state + 2, 1, "S") == 0)
        return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      poll(nullptr, 0, 1);
    }
  }

  // A mask field of the child's /proc/PID/status ("SigBlk", "SigCgt").
  uint64_t SignalMask(const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(child_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(field + ":", 0) == 0)
        return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    ADD_FAILURE() << "no " << field << " for the child";
    return 0;
  }

  bool controlling_ = true;
  std::function<void()> beforePrompt_;
  pid_t child_ = -1;
  int master_ = -1, slave_ = -1;
  int reports_[2] = {-1, -1};
  int errors_[2] = {-1, -1};
  bool held_ = false;  // the traced child stands at a stop that TraceUntil returned at
  std::string shown_;  // what the child wrote on the terminal
  size_t seen_ = 0;    // shown_ before this matched a prompt
};

// From the first prompt until the password is wiped, the process writes no
// core dump (nor can another process of its user read its memory); then it
// is as it was. The handlers of the prompt block each other's signals.
TEST_F(KqPromptTest, NoCoreDumpWhileThePasswordIsHeld) {
  StartPrompt();
  const std::string password = "typed" + std::to_string(getpid());
  const PromptReport before = NextReport();
  EXPECT_EQ(before.dumpable, 1);
  for (int prompt : {KqMsgPassword, KqMsgPasswordAgain}) {
    ShowsPrompt(prompt);
    const PromptReport asking = AskReport();
    EXPECT_EQ(asking.dumpable, 0) << prompt;
    EXPECT_TRUE(asking.masked) << prompt;
    Type(password);
  }
  EXPECT_EQ(NextReport().dumpable, 0);  // the scrambled password held
  EXPECT_EQ(NextReport().dumpable, before.dumpable);
  const int status = WaitChild();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  child_ = -1;
}

// Between an answer and the next prompt the terminal and the handlers go
// back and are set again: each time the terminal's modes or a handler
// change, every signal the prompt still catches is blocked (a CTRL-Z there
// would otherwise leave the echo off for good), but SIGTTIN and SIGTTOU, by
// which the system stops a background job before it changes the modes, and
// the signals of a fault, which cannot wait. The child is traced through its
// system calls from the first answer to the quiet modes of the second
// prompt.
TEST_F(KqPromptTest, TheTerminalAndTheHandlersChangeWithThePromptsSignalsBlocked) {
  StartPrompt();
  NextReport();
  ShowsPrompt(KqMsgPassword);
  uint64_t never = Bit(SIGTTIN) | Bit(SIGTTOU);
  for (int fault : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP}) never |= Bit(fault);
  const uint64_t prompts = AskReport().caught & ~never;
  EXPECT_NE(prompts, 0u);
  ASSERT_EQ(ptrace(PTRACE_SEIZE, child_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL), 0);
  ASSERT_EQ(ptrace(PTRACE_INTERRUPT, child_, nullptr, nullptr), 0);
  Type("secret");
  int changes = 0, quiet = 0;  // quiet: the terminal's modes set, 2 once the second prompt stands
  for (;;) {
    const int status = WaitChild();
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    int pass = 0;  // the signal passed on
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info call{};
      ASSERT_GT(ptrace(PTRACE_GET_SYSCALL_INFO, child_, sizeof call, &call), 0);
      const bool modes = call.entry.nr == SYS_ioctl && call.entry.args[1] == TCSETSF;
      if (call.op == PTRACE_SYSCALL_INFO_ENTRY &&
          (modes || (call.entry.nr == SYS_rt_sigaction && call.entry.args[1] != 0))) {
        ++changes;
        quiet += modes;
        const uint64_t unblocked = prompts & SignalMask("SigCgt") & ~SignalMask("SigBlk");
        EXPECT_EQ(unblocked, 0u) << std::hex << "system call " << call.entry.nr << " "
                                 << call.entry.args[1];
      }
    } else if (status >> 16 == 0) {
      pass = WSTOPSIG(status);  // a signal for the child
    }
    if (quiet == 2) break;
    ASSERT_EQ(ptrace(PTRACE_SYSCALL, child_, nullptr, pass), 0);
  }
  EXPECT_GT(changes, 2);
  ASSERT_EQ(ptrace(PTRACE_DETACH, child_, nullptr, nullptr), 0);
  ShowsPrompt(KqMsgPasswordAgain);
}

// A signal that ends the program at the confirmation prompt (CTRL-\, whose
// own action is a core dump) finds the first answer wiped: the memory of the
// process as it ends holds no typed password.
TEST_F(KqPromptTest, AnEndingSignalWipesTheAnswersFirst) {
  const std::string marker = "the child's memory is read " + std::to_string(getpid());
  StartPrompt();
  const std::string password = "typed" + std::to_string(child_);
  NextReport();
  ShowsPrompt(KqMsgPassword);
  Type(password);
  ShowsPrompt(KqMsgPasswordAgain);
  Seize();
  QuitLeavesNo(password, marker);
  termios modes{};
  ASSERT_EQ(tcgetattr(master_, &modes), 0);
  EXPECT_TRUE(modes.c_lflag & ECHO);
}

// An ending signal that comes while the answer is read (here as the
// terminal's modes go back) acts once the prompt is over, with its own
// action: the answer is wiped before.
TEST_F(KqPromptTest, AnEndingSignalHeldWhileTheAnswerIsReadFindsItWiped) {
  const std::string marker = "the child's memory is read " + std::to_string(getpid());
  StartPrompt();
  const std::string password = "typed" + std::to_string(child_);
  NextReport();
  ShowsPrompt(KqMsgPassword);
  Seize();
  Type(password);
  ASSERT_TRUE(TraceUntil(SYS_ioctl, TCSETSF));
  QuitLeavesNo(password, marker);
}

// Another reader of the terminal takes the line that the prompt's wait saw:
// the prompt waits again with the ending signals on, and CTRL-C ends it at
// once (a read that blocked with them held waited for one more line).
TEST_F(KqPromptTest, ALineTakenByAnotherReaderLeavesThePromptInterruptible) {
  StartPrompt();
  NextReport();
  ShowsPrompt(KqMsgPassword);
  Seize();
  Type("taken");
  ASSERT_TRUE(TraceUntil(SYS_read));
  const int other = open(ptsname(master_), O_RDONLY | O_NOCTTY);
  ASSERT_GE(other, 0);
  char line[16] = {};
  EXPECT_EQ(read(other, line, sizeof line), 6);
  close(other);
  ASSERT_EQ(ptrace(PTRACE_DETACH, child_, nullptr, nullptr), 0);
  kill(child_, SIGINT);
  EndsBy(SIGINT);
}

// On a terminal in non-canonical mode whose reads end at once (MIN 0, TIME
// 0), a read that finds nothing typed is no end of the input: the prompt
// waits (the child traced until it does). A hang-up still ends it as the end
// of the input (the child ignores SIGHUP, which the prompt then leaves alone,
// so that only the read sees it).
TEST_F(KqPromptTest, ATerminalWithoutLinesIsWaitedForUntilItHangsUp) {
  termios modes{};
  ASSERT_EQ(tcgetattr(slave_, &modes), 0);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &modes), 0);
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &before);
  StartPrompt();
  sigaction(SIGHUP, &before, nullptr);
  NextReport();
  Seize();
  ASSERT_TRUE(TraceUntil(SYS_ppoll));
  ASSERT_EQ(ptrace(PTRACE_DETACH, child_, nullptr, nullptr), 0);
  close(master_);
  master_ = -1;
  const int status = WaitChild();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
  child_ = -1;
  EXPECT_NE(Errors().find(NlsGetMsg(KqNlsSet, KqMsgPasswordNoAnswer)), std::string::npos);
}

// The terminal read through a descriptor the prompt did not open itself:
// with its controlling terminal or without one (the terminal only its
// standard input), the child has one descriptor left (the terminal opens
// once, not a second time) or none (it does not open at all: the standard
// input is read). Either way the terminal's echo is off while the prompt
// waits, and its modes are put back when a signal ends it.
struct DescriptorsRow {
  bool controlling;
  int left;
};

void PrintTo(const DescriptorsRow& row, std::ostream* out) {
  *out << (row.controlling ? "controlling" : "standard input only") << ", " << row.left << " left";
}

class KqPromptDescriptorsTest : public KqPromptTest,
                                public testing::WithParamInterface<DescriptorsRow> {};

TEST_P(KqPromptDescriptorsTest, TheTerminalIsReadWithItsEchoOff) {
  controlling_ = GetParam().controlling;
  beforePrompt_ = [this] {
    dup2(slave_, STDIN_FILENO);
    const int lowest = dup(STDIN_FILENO);
    close(lowest);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowest + GetParam().left);
    setrlimit(RLIMIT_NOFILE, &limit);
  };
  StartPrompt();
  NextReport();
  ASSERT_TRUE(WaitsQuietly()) << "no prompt with the echo off";
  kill(child_, SIGTERM);
  EndsBy(SIGTERM);
  termios modes{};
  ASSERT_EQ(tcgetattr(master_, &modes), 0);
  EXPECT_TRUE(modes.c_lflag & ECHO);
}

INSTANTIATE_TEST_SUITE_P(Rows, KqPromptDescriptorsTest,
                         testing::Values(DescriptorsRow{true, 1}, DescriptorsRow{true, 0},
                                         DescriptorsRow{false, 1}, DescriptorsRow{false, 0}));

// A NUL among the typed characters (CTRL-@) would cut the password short:
// such an answer is refused, nothing kept, status 255.
TEST_F(KqPromptTest, AnAnswerWithANulIsRefused) {
  StartPrompt();
  NextReport();
  const std::string password("sec\0ret", 7);
  for (int prompt : {KqMsgPassword, KqMsgPasswordAgain}) {
    ShowsPrompt(prompt);
    Type(password);
  }
  const int status = WaitChild();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
  child_ = -1;
  EXPECT_NE(Errors().find(NlsGetMsg(KqNlsSet, KqMsgPasswordNul)), std::string::npos);
}

}  // namespace
