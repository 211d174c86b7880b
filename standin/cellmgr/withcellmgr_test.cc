// The with-cellmgr fixture script: start, run a command, stop, keep results.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "testclient.h"

namespace cmtest {
namespace {

// Gives each test a fresh directory under /tmp for its scenario, state and captured stderr, and
// runs the script through the shell. VORN_CELLMGR is set in the test's own environment, which the
// script inherits.
class CellmgrWith : public testing::Test {
 protected:
  void SetUp() override {
    setenv("VORN_CELLMGR", CELLMGR_BIN, 1);
    // mkdtemp fills in the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/with.XXXXXX";
    dir = mkdtemp(tmpl);
  }
  // Runs with-cellmgr with the arguments; its exit status and stderr.
  int Run(const std::string& args, std::string* err = nullptr) {
    std::string cmd =
        std::string(CELLMGR_SOURCE_DIR) + "/with-cellmgr " + args + " 2>" + dir + "/err";
    int st = std::system(cmd.c_str());
    if (err) *err = ReadFile(dir + "/err");
    // -1 means that the shell itself did not exit normally, which no expected status can match.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string dir;
};

TEST_F(CellmgrWith, RunsTheCommandAgainstTheStandIn) {
  // The scenario file gets a backslash and an n, not a line break; the stored file is later
  // expected to hold a real newline.
  WriteFile(dir + "/scenario", "file 1 \"users\\n\"\n");
  std::string req = Encode({2, {"vornhost", "0", "root", "sys", "C", "15"}});
  WriteFile(dir + "/req", Be32(uint32_t(req.size())) + req);
  // The script reads exactly this many bytes plus the four of the length, so head ends without
  // waiting for the connection to close.
  std::string answer = Encode({109, {"5556", "0"}});
  // The command reaches the inet service by the name in cell_server.
  std::string script = "exec 3<>/dev/tcp/$(cat /etc/opt/vorn/client/cell_server)/5555; cat " + dir +
                       "/req >&3; head -c " + std::to_string(answer.size() + 4) + " <&3 >" + dir +
                       "/answer; exit 7";
  WriteFile(dir + "/cmd.sh", script);
  // The 7 is the script's own exit status, which with-cellmgr must hand on.
  EXPECT_EQ(
      Run("--state " + dir + "/state --scenario " + dir + "/scenario -- bash " + dir + "/cmd.sh"),
      7);
  EXPECT_EQ(ReadFile("/etc/opt/vorn/client/cell_server"), "cellmgr\n");
  EXPECT_EQ(ReadFile(dir + "/answer"), Be32(uint32_t(answer.size())) + answer);
  EXPECT_EQ(ReadFile(dir + "/state/single/1"), "users\n");
  std::string log = ReadFile(dir + "/state/wire.log");
  // 15 is the length of the expected first line, newline included.
  EXPECT_EQ(log.substr(0, 15), "+ inet1 accept\n") << log;
  EXPECT_NE(log.find("> inet1 109 \"5556\" \"0\"\n"), std::string::npos) << log;
  EXPECT_FALSE(WaitListening(kInetPort, 0));  // stopped
}

TEST_F(CellmgrWith, OwnPortAndWireLog) {
  EXPECT_EQ(Run("--state " + dir + "/s --port 6000 --wirelog " + dir + "/log -- true"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir + "/log"));
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/s/groups"));
}

// 143 is 128 plus 15, the number of SIGTERM. Comparing the whole of stderr makes the test fail if
// the script adds a message of its own.
TEST_F(CellmgrWith, ACommandEndedByASignalGivesItsStatusAndItsOwnOutputOnly) {
  std::string err;
  EXPECT_EQ(Run("--state " + dir + "/s -- bash -c 'echo said >&2; kill -TERM $$'", &err), 143);
  EXPECT_EQ(err, "said\n");
}

// 125 marks a failure of the fixture rather than of the command, and the absent "ran" file proves
// that the command was never started.
TEST_F(CellmgrWith, ReportsAStandInThatCannotStart) {
  WriteFile(dir + "/scenario", "nonsense\n");
  std::string err;
  EXPECT_EQ(
      Run("--state " + dir + "/s --scenario " + dir + "/scenario -- touch " + dir + "/ran", &err),
      125);
  EXPECT_NE(err.find("line 1: 'nonsense' is not a directive"), std::string::npos) << err;
  EXPECT_NE(err.find("did not start"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/ran"));
  // Without --state the script prints its usage and ends with the same status.
  EXPECT_EQ(Run("-- true", &err), 125);
  EXPECT_NE(err.find("usage"), std::string::npos);
}

}  // namespace
}  // namespace cmtest
