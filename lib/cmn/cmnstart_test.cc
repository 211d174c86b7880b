// Start-up and shut-down of a whole program: a child process starts the
// runtime as every front end does, reports its identity, ends it twice and
// exits, so the exit handlers repeat the endings once more.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "cmninit.h"
#include "erh.h"
#include "testenv.h"

namespace {

namespace fs = std::filesystem;

constexpr char OutFile[] = "/tmp/start.out";
constexpr char ErrFile[] = "/tmp/start.err";
constexpr char Catalogue[] = "/opt/vorn/lib/nls/C/vorn.cat";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The program: start as a front end does, report, end.
[[noreturn]] void Program(const char* ranges) {
  if (!freopen(OutFile, "w", stdout) || !freopen(ErrFile, "w", stderr)) _exit(99);
  if (CmnInit("VORNTEST", "cli", "e2e", ranges, "", 0) == -1) {
    ConPutsFlush(stderr, "Cannot open desired message catalog!\n");
    ConPutsFlush(stderr, "Aborting!\n");
    exit(3);
  }
  const char* rc = getenv("VORNSTART_RC");
  printf("prog=%s comp=%s user=%s group=%s node=%s local=%s cs=%s cw=%d mark=%d rc=%s\n",
         CmnGetProgName(), CmnGetComponent(), CmnIdentity.userName, CmnIdentity.groupName,
         CmnIdentity.nodeName, CmnIdentity.localNodeName, CmnIdentity.csHost, CmnIdentity.cwEnabled,
         ErhErrno(), rc != nullptr ? rc : "<unset>");
  fflush(stdout);
  CmnExit();
  CmnExit();
  exit(0);
}

Outcome Start(const char* ranges) {
  Outcome run;
  pid_t pid = fork();
  if (pid == 0) Program(ranges);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.status = WEXITSTATUS(status);
  run.out = ReadAll(OutFile);
  run.err = ReadAll(ErrFile);
  return run;
}

// The trace files written in the sandbox's private directories.
std::vector<fs::path> TraceFiles() {
  std::vector<fs::path> found;
  for (const char* top : {"/var/opt", "/tmp", "/opt", "/etc/opt"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().rfind("ZX3DBG_", 0) == 0) found.push_back(it->path());
  }
  return found;
}

// Content of the one trace file of the run.
std::string TheTrace() {
  std::vector<fs::path> traces = TraceFiles();
  return traces.size() == 1 ? ReadAll(traces[0]) : std::to_string(traces.size()) + " trace files";
}

// Each run starts without a resource file, a cell_server file or traces of
// an earlier run; the catalogue and the environment are put back after it.
class StartUp : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"/opt/vorn/.vornrc", "/etc/opt/vorn/client/cell_server"}) fs::remove(f);
    for (const fs::path& t : TraceFiles()) fs::remove_all(t);
    catalogue_ = ReadAll(Catalogue);
  }
  void TearDown() override {
    if (!catalogue_.empty()) WriteFile(Catalogue, catalogue_);
  }
  std::string catalogue_;
  SavedEnvironment env_;
};

TEST_F(StartUp, FillsIdentityFromConfigurationAndResourceFile) {
  ASSERT_TRUE(fs::exists(Catalogue)) << "the build's catalogue is installed in the sandbox";
  WriteFile("/opt/vorn/.vornrc", "ZX3CWENABLED=1\nVORNSTART_RC=from rc\n");
  WriteFile("/etc/opt/vorn/client/cell_server", "nosuchhost.invalid\nCELLMGR\n");
  Outcome run = Start("1-200");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "prog=VORNTEST comp=cli user=root group=root node=vornhost local=vornhost "
            "cs=localhost cw=1 mark=0 rc=from rc\n");
  EXPECT_EQ(run.err, "");

  std::string trace = TheTrace();
  EXPECT_NE(trace.find("VORNTEST"), std::string::npos);
  EXPECT_NE(trace.find("CmnInit() done"), std::string::npos);
  EXPECT_NE(trace.find("CmnExit()"), std::string::npos);
  EXPECT_EQ(trace.find("CmnInit() failed"), std::string::npos);
}

TEST_F(StartUp, MissingCellServerLeavesUnnamedHost) {
  Outcome run = Start("");
  EXPECT_EQ(run.status, 0) << run.err;
  // Error handling starts after the host was read and clears its mark.
  EXPECT_EQ(run.out,
            "prog=VORNTEST comp=cli user=root group=root node=vornhost local=vornhost "
            "cs=unnamed cw=0 mark=0 rc=<unset>\n");
  EXPECT_TRUE(TraceFiles().empty());
}

TEST_F(StartUp, ResourceFileReachesTracing) {
  WriteFile("/opt/vorn/.vornrc", "ZX3DBG=1-99 rcpostfix\n");
  Outcome run = Start("");
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<fs::path> traces = TraceFiles();
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_NE(traces[0].filename().string().find("rcpostfix"), std::string::npos);
}

// Started with its standard descriptors closed (a shell's <&- >&- 2>&-), the
// program finds each on /dev/null, opened for the other direction: the files
// that the start opens (the catalogue) take other numbers, and a use of a
// closed stream still fails.
TEST_F(StartUp, ClosedStandardDescriptorsGetTheNullDevice) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) close(fd);
    if (CmnInit("VORNTEST", "cli", "", "", "", 0) == -1) _exit(3);
    std::string text;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      char target[64] = {};
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      if (readlink(link.c_str(), target, sizeof target - 1) < 0) strcpy(target, "closed");
      const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
      text += std::to_string(fd) + " " + target + (mode == O_RDONLY ? " r" : " w") + "\n";
    }
    char c = '\0';
    errno = 0;
    text += read(STDIN_FILENO, &c, 1) < 0 && errno == EBADF ? "read fails\n" : "read\n";
    const ssize_t ignored = write(report[1], text.data(), text.size());
    (void)ignored;
    _exit(0);
  }
  close(report[1]);
  std::string text;
  char data[256];
  for (ssize_t n; (n = read(report[0], data, sizeof data)) > 0;) text.append(data, n);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(text, "0 /dev/null w\n1 /dev/null r\n2 /dev/null r\nread fails\n");
}

TEST_F(StartUp, MissingCatalogueFailsTheStart) {
  fs::remove(Catalogue);
  setenv("LANG", "de_DE.UTF-8", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  Outcome run = Start("1-200");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  // The last candidate of the fallback chain is named.
  EXPECT_EQ(run.err,
            "Message catalog /opt/vorn/lib/nls/C/vorn.cat: No such file or directory\n"
            "Cannot open desired message catalog!\nAborting!\n");
  std::string trace = TheTrace();
  EXPECT_NE(trace.find("CmnInit() failed"), std::string::npos);
  EXPECT_EQ(trace.find("CmnInit() done"), std::string::npos);
}

}  // namespace
