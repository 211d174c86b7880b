// The frame of the copy commands: the -debug words read before start-up, the
// usage error, and the monitor's handling of session-manager messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"
#include "ivec.h"
#include "objectcopy.h"
#include "occmd.h"
#include "str.h"
#include "strmsg.h"

namespace {

constexpr int kCopyNlsSet = 57;  // the copy command's catalogue set

std::string Printed;
int Capture(const char* text) {
  Printed += StrOrEmpty(text);
  return 0;
}

class OcFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    command.progId = "VORNOBJCOPY";
    command.nlsSet = kCopyNlsSet;
    command.putText = Capture;
    command.file = [] { return 1; };
    OcCmd = &command;
    SetDefaults();
    Printed.clear();
    CliInterrupted = 0;
  }
  void TearDown() override {
    ExitCommand();
    Release();
    SetDefaults();
    CliInterrupted = 0;
    OcCmd = nullptr;
  }
  // Frees what Initialize set up (a program leaves it to its exit).
  static void Release() {
    IVecFree(&OcRun.fullSessions);
    ObjectCopyFree(&OcRun.spec);
    OCC_freeEntry(&OcRun.pending.object);
    OCC_freeEntry(&OcRun.pending.device);
  }
  // Initialize over a command line (the program name first), from the
  // defaults.
  void Run(std::vector<std::string> words) {
    Release();
    SetDefaults();
    words.insert(words.begin(), "vornobjcopy");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Initialize(static_cast<int>(words.size()), argv.data());
  }
  OcCommand command{};
};

// Every -debug word is cut to its buffer; a word as long as the buffer or
// longer leaves the record's next field (monitoring on) as it was.
TEST_F(OcFrame, DebugWordsAreCutToTheirBuffers) {
  const std::string fits(OcDebugWordLen, 's');
  const std::string longer(OcDebugWordLen + 1, 's');
  const std::string huge(4 * OcDebugWordLen, 's');
  struct {
    std::vector<std::string> words;
    std::string ranges, postfix, select;
  } cases[] = {
      {{"1-99", "post", fits}, "1-99", "post", fits},
      {{"1-99", "post", longer}, "1-99", "post", fits},
      {{"1-99", "post", huge}, "1-99", "post", fits},
      {{huge, huge, huge}, fits, fits, fits},
      {{"1-5", "-rawdisk", "h1"}, "1-5", "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line = {"-debug"};
    line.insert(line.end(), c.words.begin(), c.words.end());
    Run(line);
    EXPECT_EQ(OcRun.dbgRanges, c.ranges);
    EXPECT_EQ(OcRun.dbgPostfix, c.postfix);
    EXPECT_EQ(OcRun.dbgSelect, c.select);
    EXPECT_EQ(OcRun.monitor, 1) << c.words.back().size();
    ExitCommand();
  }
}

TEST_F(OcFrame, DebugWithoutRangesAndAnEmptyLineAreUsageErrors) {
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"-debug"}, std::vector<std::string>{"-debug", "-rawdisk", "h1"},
        std::vector<std::string>{}}) {
    Printed.clear();
    Run(line);
    EXPECT_EQ(OcRun.exitCode, OcExitUsage);
    EXPECT_EQ(OcRun.stop, 1);
    EXPECT_FALSE(Printed.empty());  // the usage
    ExitCommand();
  }
}

// One session-manager message, built as the session manager sends it.
bool Handle(int code, const std::vector<const char*>& fields) {
  static char buf[1024];
  StrStartList(buf, sizeof buf, code, nullptr);
  for (const char* f : fields) StrAddFields(f, nullptr);
  return OcHandleMessage(buf);
}

TEST_F(OcFrame, MonitorActsOnEachMessage) {
  struct {
    const char* what;
    int code;
    std::vector<const char*> fields;
    bool ok;
    int exitCode, stop, interrupted;
    const char* printed;  // NULL: not checked
  } cases[] = {
      {"text", 4, {"Copying\n"}, true, 0, 0, 0, "Copying\n"},
      {"end with its code", 6, {"5"}, true, 5, 1, 0, ""},
      {"end without a code", 6, {}, true, 0, 1, 0, ""},
      {"end code beyond a status", 6, {"256"}, true, OcExitFailure, 1, 0, ""},
      {"negative end code", 6, {"-1"}, true, OcExitFailure, 1, 0, ""},
      {"end code no number", 6, {"x"}, false, OcExitFailure, 1, 0, nullptr},
      {"stop", 1, {}, true, OcExitFailure, 1, 0, ""},
      {"unknown code", 99, {"x"}, true, 0, 0, 0, ""},
      {"mount request", 7, {"a", "b", "c"}, true, 0, 0, 1, nullptr},
  };
  for (const auto& c : cases) {
    SetDefaults();
    Printed.clear();
    CliInterrupted = 0;
    EXPECT_EQ(Handle(c.code, c.fields), c.ok) << c.what;
    EXPECT_EQ(OcRun.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(OcRun.stop, c.stop) << c.what;
    EXPECT_EQ(CliInterrupted, c.interrupted) << c.what;
    if (c.printed != nullptr) {
      EXPECT_EQ(Printed, c.printed) << c.what;
    }
  }
}

}  // namespace
