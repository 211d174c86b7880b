// The option walk of vorndbkq: modes and their words, the trace words, and
// the argument errors that end the process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "cmninit.h"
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
      {"-delete", "2005/01/02"},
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

}  // namespace
