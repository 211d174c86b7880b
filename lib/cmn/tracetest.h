// Helpers of the tracing, error-log and error-handling tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cmninit.h"
#include "dbg.h"

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

inline std::string Pid() { return std::to_string(getpid()); }

inline constexpr char kErrorLog[] = "/var/opt/vorn/log/debug.log";

// Trace file of this process for the user command on host1.
inline std::string TracePath(const std::string& postfix, const std::string& dir = "/tmp") {
  return dir + "/ZX3DBG_" + Pid() + "__VORNUSERS_host1_" + Pid() + "_" + postfix;
}

// The user command on host1 with a clean error log and no trace settings in
// the environment; stderr goes to /tmp/stderr.txt (a trace with an empty
// postfix would go to a terminal).
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    strcpy(CmnIdentity.progName, "VORNUSERS");
    strcpy(CmnIdentity.localNodeName, "host1");
    for (const char* v : {"ZX3DBG", "ZX3DBGDIR", "ZX3DBG_PATH"}) unsetenv(v);
    namespace fs = std::filesystem;
    fs::create_directories("/var/opt/vorn/log");
    fs::remove(kErrorLog);
    for (const auto& entry : fs::directory_iterator("/tmp"))
      if (entry.path().filename().string().rfind("ZX3DBG_", 0) == 0) fs::remove_all(entry.path());
    savedStderr_ = dup(STDERR_FILENO);
    int fd = open(kStderrFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  void TearDown() override {
    DbgCleanup();
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
  }

  // Starts tracing and gives the trace so far.
  static std::string Start(const char* ranges, const char* postfix = "t", const char* select = "") {
    DbgInit(postfix, ranges, select);
    return DbgGetFile() ? ReadFile(TracePath(postfix)) : "";
  }
  static std::string Trace(const char* postfix = "t") { return ReadFile(TracePath(postfix)); }
  static std::string Stderr() {
    fflush(stderr);
    return ReadFile(kStderrFile);
  }

  static constexpr char kStderrFile[] = "/tmp/stderr.txt";

 private:
  int savedStderr_ = -1;
};
