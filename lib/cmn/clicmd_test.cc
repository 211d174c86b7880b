// Command mode on a real pseudo-terminal: the child process runs
// CliCommandMode with the terminal as its standard input and output; the
// test types on the master side and reads what the child prints.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cli.h"
#include "clicmdint.h"
#include "nls.h"

namespace {

using Clock = std::chrono::steady_clock;

// Text of a set-30 message as the child prints it.
std::string Common(int number) { return NlsFormatMsg(NlsSetCommon, number); }

constexpr int AllowAll = CliCmdMount | CliCmdAbort | CliCmdDisconnect | CliCmdCancel;

class CommandModeTerminal : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Starts CliCommandMode in a child on a new terminal. The child reports
  // "RESULT <state> <word>", the pending alarm and whether SIGALRM is back
  // to its default action, then exits.
  void Start(const char* prompt, int allowed) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    ASSERT_NE(pid_, -1);
    if (pid_ == 0) {
      CliSetCommandModeIntr();
      char word[CliCommandWordLen + 1] = "";
      int state = CliCommandMode(prompt, allowed, word);
      unsigned pending = alarm(0);
      struct sigaction current = {};
      sigaction(SIGALRM, nullptr, &current);
      printf("\nRESULT %d <%s> alarm=%u default=%d interrupted=%d\n", state, word, pending,
             current.sa_handler == SIG_DFL ? 1 : 0, static_cast<int>(CliInterrupted));
      fflush(stdout);
      _exit(0);
    }
  }

  // Reads the child's output until it contains text (or the child ends).
  bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = Clock::now() + limit;
    while (output_.find(text, seen_) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return false;
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[512];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;  // the child closed the terminal
      for (ssize_t i = 0; i < n; ++i)
        if (buf[i] != '\r')  // the terminal writes every newline as CR LF
          output_ += buf[i];
    }
    seen_ = output_.find(text, seen_) + text.size();
    return true;
  }

  // Waits until the child blocks in read() on the terminal, so that a
  // signal now interrupts that read.
  bool WaitForBlockedRead() {
    auto end = Clock::now() + std::chrono::seconds(20);
    std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
    while (Clock::now() < end) {
      std::ifstream in(path);
      long number = -1;
      if (in >> number && number == 0)  // read
        return true;
      usleep(1000);
    }
    return false;
  }

  void Type(const std::string& text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Waits for the child's report and its exit.
  std::string Result() {
    EXPECT_TRUE(WaitFor("RESULT ")) << output_;
    EXPECT_TRUE(WaitFor("\n")) << output_;
    size_t at = output_.rfind("RESULT ");
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    std::string line = output_.substr(at + 7);
    return line.substr(0, line.find('\n'));
  }

  std::string Before(const std::string& marker) const {
    return output_.substr(0, output_.find(marker));
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  size_t seen_ = 0;
};

TEST_F(CommandModeTerminal, PromptOffersOnlyAllowedChoices) {
  Start("Mount DLT1 in drive 1.\n", CliCmdMount | CliCmdCancel);
  ASSERT_TRUE(WaitFor(Common(26))) << output_;
  std::string prompt = output_;
  EXPECT_NE(prompt.find(Common(21)), std::string::npos);
  EXPECT_NE(prompt.find("Mount DLT1 in drive 1."), std::string::npos);
  EXPECT_NE(prompt.find(Common(23)), std::string::npos);
  EXPECT_NE(prompt.find(Common(24)), std::string::npos);
  EXPECT_EQ(prompt.find(Common(22)), std::string::npos);
  EXPECT_EQ(prompt.find(Common(25)), std::string::npos);
  Type("continue\n");
  EXPECT_EQ(Result(), "8 <> alarm=0 default=1 interrupted=0");
}

struct TypedCase {
  const char* name;
  int allowed;
  const char* lines;   // typed after the first prompt
  int prompts;         // prompts shown in all
  const char* result;  // child's report
};

class CommandModeTyped : public CommandModeTerminal,
                         public ::testing::WithParamInterface<TypedCase> {};

TEST_P(CommandModeTyped, AnswersLeadToState) {
  const TypedCase& c = GetParam();
  Start("prompt\n", c.allowed);
  ASSERT_TRUE(WaitFor(Common(26))) << output_;
  Type(c.lines);
  std::string result = Result();
  EXPECT_EQ(result, c.result) << output_;
  size_t prompts = 0;
  for (size_t at = 0; (at = output_.find(Common(21), at)) != std::string::npos; ++at) ++prompts;
  EXPECT_EQ(prompts, static_cast<size_t>(c.prompts)) << output_;
  bool disconnected = result.rfind("4 ", 0) == 0;
  EXPECT_NE(output_.find(Common(disconnected ? 28 : 20)), std::string::npos) << output_;
}

constexpr TypedCase TypedCases[] = {
    {"MountWithDevice", AllowAll, "mount DLT1\n", 1, "1 <DLT1> alarm=0 default=1 interrupted=0"},
    {"MountAbbreviated", AllowAll, "MOU  tape7  extra\n", 1,
     "1 <tape7> alarm=0 default=1 interrupted=0"},
    {"MountWithoutDeviceAsksAgain", AllowAll, "mount\ncontinue\n", 2,
     "8 <> alarm=0 default=1 interrupted=0"},
    {"MountNotAllowed", CliCmdAbort, "mount DLT1\ncon\n", 2,
     "8 <> alarm=0 default=1 interrupted=0"},
    {"AbortNotAllowedAsksAgain", CliCmdMount, "abort\ncontinue\n", 2,
     "8 <> alarm=0 default=1 interrupted=0"},
    {"AbortAllowed", CliCmdAbort, "abort\n", 1, "2 <> alarm=0 default=1 interrupted=0"},
    {"DisconnectAllowed", CliCmdDisconnect, "dis\n", 1, "4 <> alarm=0 default=1 interrupted=0"},
    {"CancelWithWord", CliCmdCancel, "cancel req42\n", 1,
     "16 <req42> alarm=0 default=1 interrupted=0"},
    {"ContinueAlwaysAllowed", 0, "continue\n", 1, "8 <> alarm=0 default=1 interrupted=0"},
    {"UnknownWordsAskAgain", AllowAll, "bogus\nc\nno_mount X\nabort\n", 4,
     "2 <> alarm=0 default=1 interrupted=0"},
    {"EmptyLineReadsAgainWithoutPrompt", AllowAll, "\n   \nabort\n", 1,
     "2 <> alarm=0 default=1 interrupted=0"},
};

INSTANTIATE_TEST_SUITE_P(Lines, CommandModeTyped, ::testing::ValuesIn(TypedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandModeTerminal, LongLineKeepsItsLastCharacter) {
  // A line filling the whole buffer has no newline; nothing of it is cut.
  std::string device(CliCommandWordLen - 6, 'D');
  Start("prompt\n", AllowAll);
  ASSERT_TRUE(WaitFor(Common(26))) << output_;
  Type("mount " + device + "\n");
  EXPECT_EQ(Result(), "1 <" + device + "> alarm=0 default=1 interrupted=0");
}

TEST_F(CommandModeTerminal, CtrlCDisconnects) {
  Start("prompt\n", AllowAll);
  ASSERT_TRUE(WaitFor(Common(26))) << output_;
  ASSERT_TRUE(WaitForBlockedRead());
  Type("\x03");
  EXPECT_EQ(Result(), "4 <> alarm=0 default=1 interrupted=0");
  EXPECT_NE(output_.find(Common(28)), std::string::npos) << output_;
  EXPECT_EQ(output_.find(Common(20)), std::string::npos) << output_;
}

TEST_F(CommandModeTerminal, EndOfInputOnTerminalContinues) {
  Start("prompt\n", AllowAll);
  ASSERT_TRUE(WaitFor(Common(26))) << output_;
  Type("\x04");  // CTRL-D at the start of a line
  EXPECT_EQ(Result(), "8 <> alarm=0 default=1 interrupted=0");
  EXPECT_EQ(output_.find(Common(20)), std::string::npos) << output_;
}

TEST(CommandModeTimeout, PromptWaitsThirtySeconds) {
  EXPECT_EQ(CliCommandTimeout, 30u);
  EXPECT_EQ(CliCommandWaitSeconds, CliCommandTimeout);
}

// The wait, shortened to one second, ends the prompt as the thirty do. The
// wait is measured from before the child starts, so that a parent that reads
// the prompt late (under load) cannot make it look shorter than the alarm.
TEST_F(CommandModeTerminal, UnansweredPromptContinuesAfterTheWait) {
  auto started = Clock::now();
  CliCommandWaitSeconds = 1;  // the child started next inherits it
  Start("prompt\n", AllowAll);
  CliCommandWaitSeconds = CliCommandTimeout;
  ASSERT_TRUE(WaitFor(Common(26))) << output_;
  ASSERT_TRUE(WaitFor(Common(27), std::chrono::seconds(20))) << output_;
  EXPECT_GE(Clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(Result(), "8 <> alarm=0 default=1 interrupted=0");
  EXPECT_NE(output_.find(Common(20)), std::string::npos) << output_;
}

TEST(CommandMode, InputNotATerminalContinuesAtOnce) {
  FILE* in = tmpfile();
  ASSERT_NE(in, nullptr);
  fputs("mount DLT1\n", in);
  rewind(in);
  const int savedStdin = dup(STDIN_FILENO);
  ASSERT_NE(savedStdin, -1);
  ASSERT_NE(dup2(fileno(in), STDIN_FILENO), -1);
  CliInterrupted = 1;
  char word[CliCommandWordLen + 1] = "";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(CliCommandMode("prompt\n", AllowAll, word), CliCmdContinue);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  EXPECT_STREQ(word, "");
  EXPECT_EQ(CliInterrupted, 0);
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  fclose(in);
}

TEST(CommandMode, HandlersOnlySetTheirFlags) {
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &previous), 0);
  CliSetCommandModeIntr();
  struct sigaction current = {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, &CliCtrlCHandler);
  EXPECT_EQ(current.sa_flags & SA_RESTART, 0);
  CliInterrupted = 0;
  raise(SIGINT);
  EXPECT_EQ(CliInterrupted, 1);
  CliTimedOut = 0;
  CliAlarmHandler(SIGALRM);
  EXPECT_EQ(CliTimedOut, 1);
  sigaction(SIGINT, &previous, nullptr);
  CliInterrupted = 0;
  CliTimedOut = 0;
}

}  // namespace
