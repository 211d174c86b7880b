// Test helpers of the cell-manager client and of the modules built on it: a
// fixture that runs the client against the stand-in cell manager.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "cmninit.h"
#include "csa.h"
#include "erh.h"
#include "globopt.h"
#include "testclient.h"
#include "testenv.h"

using Lines = std::vector<std::string>;

inline constexpr char kCellHost[] = "cellmgr";
inline constexpr char kHelloLine[] =
    "> 5 \"0\" \"0\" \"\" \"\" \"65535\" \"0\" \"cellmgr A.01.00\" \"\" \"0\" \"cellmgr\"";

// Lines of a wire log that start with the prefix.
inline Lines Matching(const Lines& log, const std::string& prefix) {
  Lines out;
  for (const std::string& l : log)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// The client started against the stand-in; the client stops after the test.
class CsaTest : public testing::Test {
 protected:
  void SetUp() override {
    GlobalOptions = GlobalOptionsRec{};  // as in a fresh process: nothing fetched yet
    ASSERT_EQ(CmnInit("VORNTEST", "cli", "", "", "", 0), 0);
  }
  // The client and the runtime end after each test, so the next one starts
  // with fresh tables, error and trace state.
  void TearDown() override {
    ResetClient();
    CmnExit();
  }
  // Ends the client and the external-IPC setting a test may have made.
  virtual void ResetClient() {
    CsaExit();
    CsaExternalIpc = 0;
  }
  void Start(const std::string& scenario = "") {
    ASSERT_TRUE(cm.Start(scenario)) << cm.stderrText();
  }
  // Starts the stand-in and binds to it as row 0.
  void Bind(const std::string& scenario = "") {
    Start(scenario);
    ASSERT_EQ(MCsaInit(kCellHost), 0) << ErhGetMsg();
  }
  // True once the log holds the line (bounded wait).
  bool WaitFor(const std::string& line) {
    for (int i = 0; i < cmtest::kWaitMs / 10; ++i) {
      const Lines log = cm.Log();
      if (std::find(log.begin(), log.end(), line) != log.end()) return true;
      usleep(10000);
    }
    return false;
  }
  // Ends the client, waits until the stand-in saw every connection end, and
  // stops it.
  void StopAll() {
    CsaExit();
    for (int i = 0; i < cmtest::kWaitMs / 10; ++i) {
      const Lines log = cm.Log();
      const auto accepted = std::count_if(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("+ ", 0) == 0 && l.ends_with(" accept");
      });
      const auto ended = std::count_if(log.begin(), log.end(),
                                       [](const std::string& l) { return l.rfind("- ", 0) == 0; });
      if (accepted == ended) break;
      usleep(10000);
    }
    EXPECT_TRUE(cm.Stop());
  }
  // The log of one connection after StopAll.
  Lines Log(const std::string& conn = "crs1") {
    StopAll();
    return cm.LogOf(conn);
  }
  Lines AllLog() {
    StopAll();
    return cm.Log();
  }
  // The log lines of a connection from the first request after the
  // options fetch on, once the client and the stand-in have ended.
  Lines Requests(const std::string& conn = "crs1") {
    const Lines all = Log(conn);
    Lines out;
    auto it = std::find_if(all.begin(), all.end(),
                           [](const std::string& l) { return l.rfind("> 120", 0) == 0; });
    if (it == all.end() || ++it == all.end()) return out;
    std::copy_if(it + 1, all.end(), std::back_inserter(out),
                 [](const std::string& l) { return l.rfind("- ", 0) != 0; });
    return out;
  }
  // The marked error's code, cleared for the next request.
  static int TakeError() {
    const int code = ErhErrno();
    ErhClear(__FILE__, __LINE__);
    return code;
  }
  SavedEnvironment env_;  // variables a test sets end with it
  cmtest::StandIn cm;
};
