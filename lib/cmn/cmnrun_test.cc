#include "cmnrun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cmnrun_testutil.h"
#include "cmnrunint.h"
#include "erh.h"
#include "globopt.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines;  // what reached the output hook
void Collect(const char* text) { Lines.emplace_back(text); }

// Every test starts without hooks, child, user option or time-out override
// of an earlier one, and leaves no child behind.
class CmnRun : public ::testing::Test {
 protected:
  const std::string dir = "/tmp/cmnrun_test";

  void SetUp() override {
    Lines.clear();
    ErhSetHooks(nullptr, Collect);
    CmnChildReset();
    unsetenv("ZX3EXECTIMEOUT");
    GlobalOptions.ScriptUser[0] = '\0';
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    ErhSetHooks(nullptr, nullptr);
    unsetenv("ZX3EXECTIMEOUT");
    GlobalOptions.ScriptUser[0] = '\0';
    int status;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a child was left behind";
    EXPECT_EQ(errno, ECHILD);
  }

  // sh -c script, with optional input, time-out and flags.
  static int Sh(const char* script, int* out, const char* input = nullptr, int timeout = 30,
                int flags = 0, const char* user = nullptr) {
    const char* argv[] = {"/bin/sh", "-c", script};
    return CmnRunScriptExAsUser(nullptr, 3, const_cast<char* const*>(argv), input, timeout, flags,
                                user, out);
  }

  void Script(const std::string& path, const std::string& body) const {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
  }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(CmnRun, OutputLinesExitCodesAndSignals) {
  struct Case {
    const char* script;
    int result;
    int out;
    std::vector<std::string> lines;
  } cases[] = {
      {"echo one; echo two >&2; echo three; exit 2", 0, 2, {"one\n", "two\n", "three\n"}},
      {"exit 0", 0, 0, {}},
      {"printf 'no newline'", 0, 0, {"no newline"}},
      {"echo gone; kill -9 $$", -1, 109, {"gone\n"}},
      {"kill -15 $$", -1, 115, {}},
  };
  for (const Case& c : cases) {
    Lines.clear();
    int out = -99;
    EXPECT_EQ(Sh(c.script, &out), c.result) << c.script;
    EXPECT_EQ(out, c.out) << c.script;
    EXPECT_EQ(Lines, c.lines) << c.script;
  }
}

// Lines longer than the limit arrive in pieces of the limit.
TEST_F(CmnRun, LongLinesAreCut) {
  int out = -1;
  ASSERT_EQ(Sh("head -c 2500 /dev/zero | tr '\\0' x; echo", &out), 0);
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[0], std::string(CMN_RUN_LINE_MAX, 'x'));
  EXPECT_EQ(Lines[1], std::string(CMN_RUN_LINE_MAX, 'x'));
  EXPECT_EQ(Lines[2], std::string(2500 - 2 * CMN_RUN_LINE_MAX, 'x') + "\n");
}

TEST_F(CmnRun, InputTextReachesTheChild) {
  int out = -1;
  EXPECT_EQ(Sh("cat; exit 4", &out, "first\nsecond\n"), 0);
  EXPECT_EQ(out, 4);
  EXPECT_EQ(Lines, (std::vector<std::string>{"first\n", "second\n"}));
}

// A child that writes far more than a pipe holds before it reads its input,
// and a large input: neither side waits for the other.
TEST_F(CmnRun, OutputBeforeInputDoesNotDeadlock) {
  std::string input;
  for (int i = 0; i < 30000; ++i) input += "input line\n";
  int out = -1;
  ASSERT_EQ(Sh("yes output | head -n 30000; wc -l", &out, input.c_str(), 30,
               CMN_RUN_NOTRACE_OUTPUT | CMN_RUN_NOTRACE_INPUT),
            0);
  ASSERT_EQ(Lines.size(), 30001u);
  EXPECT_EQ(Lines[0], "output\n");
  EXPECT_EQ(std::stoi(Lines.back()), 30000);
}

// A child that leaves without reading: the input ends, the process lives on.
TEST_F(CmnRun, ChildThatStopsReadingEndsTheInput) {
  std::string input(1 << 20, 'z');
  int out = -1;
  EXPECT_EQ(Sh("exit 3", &out, input.c_str(), 30, CMN_RUN_NOTRACE_INPUT), 0);
  EXPECT_EQ(out, 3);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// A missing program is reported as such on every path, not as an exit code.
TEST_F(CmnRun, MissingProgramGivesNotFoundOnEveryPath) {
  const char* argv[] = {"/nonexistent/program", "arg"};
  struct Case {
    int timeout;
    int flags;
    const char* input;
  } cases[] = {
      {30, 0, nullptr},
      {30, 0, "some input\n"},
      {30, CMN_RUN_NO_OUTPUT, nullptr},
      {CMN_RUN_NOWAIT, 0, nullptr},
      {CMN_RUN_NOWAIT, CMN_RUN_NO_OUTPUT, nullptr},
  };
  for (const Case& c : cases) {
    Lines.clear();
    int out = -1;
    EXPECT_EQ(CmnRunScriptEx(nullptr, 2, const_cast<char* const*>(argv), c.input, c.timeout,
                             c.flags, &out),
              CMN_RUN_NOTFOUND)
        << c.timeout << " " << c.flags;
    EXPECT_EQ(out, ENOENT);
    EXPECT_TRUE(Lines.empty()) << "the cookie line is not output";
  }
  // With time-out -1 the ignored SIGCHLD lets the system reap the child.
  int status;
  for (int i = 0; i < 500 && waitpid(-1, &status, WNOHANG) != -1; ++i) usleep(10000);
}

// A cookie line that arrives while the child's end is still held by another
// process (the child died, its output is drained) still means "not found".
TEST_F(CmnRun, CookieAfterTheChildDied) {
  int out = -1;
  EXPECT_EQ(Sh("echo before; echo 'Cookie_error 13'; sleep 3 & exit 0", &out), CMN_RUN_NOTFOUND);
  EXPECT_EQ(out, 13);
  EXPECT_EQ(Lines, std::vector<std::string>{"before\n"});
}

// Time-outs count the runner's seconds, shortened here. Where the child must
// write before the time-out, it is given several of them: a shell may take
// longer than one to start on a loaded machine.
constexpr int StartSeconds = 5;

TEST_F(CmnRun, SilenceLongerThanTheTimeOutKillsTheChild) {
  ShortRunSeconds shortSeconds;
  auto start = std::chrono::steady_clock::now();
  int out = -1;
  EXPECT_EQ(Sh("echo started; exec sleep 30", &out, nullptr, StartSeconds), CMN_RUN_TIMEOUT);
  EXPECT_EQ(Lines, std::vector<std::string>{"started\n"});
  EXPECT_LT(Seconds(start), 20.0);
}

// The time-out bounds the silence between lines, not the whole run. The
// child writes its next line as soon as the output hook, having let more than
// half the time-out pass, releases it with a newline through a FIFO: the run
// outlasts the time-out while no silence between lines comes near it. The
// FIFO stays open on both sides for the whole run, so the child never reads
// an end.
constexpr int PauseSeconds = StartSeconds / 2 + 1;
constexpr char ReleaseFifo[] = "/tmp/cmnrun_test/release";
int ReleaseFd = -1;

void CollectPauseRelease(const char* text) {
  Collect(text);
  if (strcmp(text, "done\n") == 0) return;
  std::this_thread::sleep_for(CmnRunSeconds(PauseSeconds));
  // The child opens the FIFO after its first line; until then there is no
  // reader (ENXIO). The wait is bounded so that a broken run fails.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReleaseFd == -1 &&
         (ReleaseFd = open(ReleaseFifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) == -1 &&
         (errno == ENXIO || errno == EINTR) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(ReleaseFd, 0) << "the child never opened the FIFO: " << strerror(errno);
  EXPECT_EQ(write(ReleaseFd, "\n", 1), 1);
}

TEST_F(CmnRun, LinesRestartTheTimeOut) {
  ShortRunSeconds shortSeconds;
  ASSERT_EQ(mkfifo(ReleaseFifo, 0600), 0);
  ErhSetHooks(nullptr, CollectPauseRelease);
  std::string script = std::string("echo 1; exec 3<") + ReleaseFifo +
                       "; for i in 2 3 done; do read x <&3; echo $i; done";
  int out = -1;
  EXPECT_EQ(Sh(script.c_str(), &out, nullptr, StartSeconds), 0);
  EXPECT_EQ(Lines, (std::vector<std::string>{"1\n", "2\n", "3\n", "done\n"}));
  if (ReleaseFd >= 0) close(ReleaseFd);
  ReleaseFd = -1;
}

TEST_F(CmnRun, ExecTimeoutFromTheEnvironment) {
  ShortRunSeconds shortSeconds;
  setenv("ZX3EXECTIMEOUT", "1", 1);
  int out = -1;
  EXPECT_EQ(Sh("exec sleep 30", &out, nullptr, 0), CMN_RUN_TIMEOUT);
}

// The product's time-outs are whole real seconds.
TEST_F(CmnRun, TimeOutsCountRealSeconds) {
  EXPECT_EQ(CmnRunMillisPerSecond, CMN_RUN_MILLIS_PER_SECOND);
  EXPECT_EQ(CmnRunSeconds(3), std::chrono::seconds(3));
  EXPECT_EQ(CmnRunSeconds(0), std::chrono::seconds(0));
}

TEST_F(CmnRun, NoOutputFlag) {
  int out = -1;
  EXPECT_EQ(Sh("echo hidden; echo hidden >&2; exit 5", &out, nullptr, 30, CMN_RUN_NO_OUTPUT), 0);
  EXPECT_EQ(out, 5);
  EXPECT_TRUE(Lines.empty());
  EXPECT_EQ(Sh("cat >/dev/null; exit 6", &out, "fed\n", 30, CMN_RUN_NO_OUTPUT), 0);
  EXPECT_EQ(out, 6);
  // The time-out holds without output too.
  ShortRunSeconds shortSeconds;
  EXPECT_EQ(Sh("exec sleep 30", &out, nullptr, 1, CMN_RUN_NO_OUTPUT), CMN_RUN_TIMEOUT);
}

TEST_F(CmnRun, NoWaitReadsTheOutputOnly) {
  int out = -1;
  EXPECT_EQ(Sh("echo quick; exit 9", &out, nullptr, CMN_RUN_NOWAIT), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(Lines, std::vector<std::string>{"quick\n"});
  int status;
  for (int i = 0; i < 500 && waitpid(-1, &status, WNOHANG) != -1; ++i) usleep(10000);
}

TEST_F(CmnRun, ProgramPaths) {
  fs::create_directories("/opt/vorn/lbin");
  Script("/opt/vorn/lbin/cmnrun_test.sh", "echo from lbin $1");
  Script(dir + "/own.sh", "echo from dir $1");
  struct Case {
    const char* dir;
    const char* program;
    const char* line;
  } cases[] = {
      {nullptr, "cmnrun_test.sh", "from lbin x\n"},
      {nullptr, "/opt/vorn/lbin/cmnrun_test.sh", "from lbin x\n"},
      {dir.c_str(), "own.sh", "from dir x\n"},
  };
  for (const Case& c : cases) {
    Lines.clear();
    const char* argv[] = {c.program, "x"};
    int out = -1;
    EXPECT_EQ(CmnRunScriptEx(c.dir, 2, const_cast<char* const*>(argv), nullptr, 30, 0, &out), 0)
        << c.program;
    EXPECT_EQ(Lines, std::vector<std::string>{c.line}) << c.program;
  }
  fs::remove("/opt/vorn/lbin/cmnrun_test.sh");
}

TEST_F(CmnRun, NoProgram) {
  const char* empty[] = {""};
  int out = -1;
  EXPECT_EQ(CmnRunScriptEx(nullptr, 1, const_cast<char* const*>(empty), nullptr, 30, 0, &out),
            CMN_RUN_NOPROGRAM);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(CmnRunScriptEx(nullptr, 0, nullptr, nullptr, 30, 0, &out), CMN_RUN_NOPROGRAM);
}

// The sandbox's user namespace forbids setgroups, so every switch that calls
// initgroups fails there even for root, whose setgid and setuid would pass.
TEST_F(CmnRun, UserSwitch) {
  int out = -1;
  EXPECT_EQ(Sh("echo never", &out, nullptr, 30, 0, "no_such_user_here"), 0);
  EXPECT_EQ(out, 13);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_NE(Lines[0].find("no_such_user_here"), std::string::npos);

  Lines.clear();
  EXPECT_EQ(Sh("echo never", &out, nullptr, 30, 0, "root"), 0);
  EXPECT_EQ(out, 13);

  struct Case {
    const char* user;
    const char* scriptUser;
    int want;
  } cases[] = {
      {"no_such_user_here", "", 0},
      {"no_such_user_here", "no_such_either", 0},
      {"no_such_user_here", "root", -1},
      {"root", "", -1},
  };
  for (const Case& c : cases) {
    pid_t pid = fork();
    if (pid == 0) {
      strcpy(GlobalOptions.ScriptUser, c.scriptUser);
      _exit(CmnSetUid(c.user) + 10);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status) - 10, c.want) << c.user << " / " << c.scriptUser;
  }
}

TEST_F(CmnRun, ExecReplacesTheProcess) {
  const char* missing[] = {"/nonexistent/program"};
  int out = -1;
  EXPECT_EQ(CmnRunScriptEx(nullptr, 1, const_cast<char* const*>(missing), nullptr, 30, CMN_RUN_EXEC,
                           &out),
            CMN_RUN_NOTFOUND);
  EXPECT_EQ(out, ENOENT);

  pid_t pid = fork();
  if (pid == 0) {
    const char* argv[] = {"/bin/sh", "-c", "exit 7"};
    CmnRunScriptEx(nullptr, 3, const_cast<char* const*>(argv), nullptr, 30, CMN_RUN_EXEC, &out);
    _exit(99);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(CmnRun, SimpleForm) {
  Script(dir + "/exitwith.sh", "echo \"$1\"; exit $1");
  std::string ok = dir + "/exitwith.sh 5";
  int code = -1;
  EXPECT_EQ(CmnRunScript(ok.c_str(), nullptr, 30, &code), 0);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(Lines, std::vector<std::string>{"5\n"});

  EXPECT_EQ(CmnRunScript("/nonexistent/program arg", nullptr, 30, &code), ENOENT);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(CmnRunScript("", nullptr, 30, &code), -1);
  EXPECT_EQ(CmnRunScript(nullptr, nullptr, 30, &code), -1);
  EXPECT_EQ(code, 0);

  Script(dir + "/hang.sh", "exec sleep 30");
  std::string hang = dir + "/hang.sh";
  ShortRunSeconds shortSeconds;
  EXPECT_EQ(CmnRunScript(hang.c_str(), nullptr, 1, &code), -1);
  EXPECT_EQ(code, 0);
}

}  // namespace
