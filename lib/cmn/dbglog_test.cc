/*
 * Checks the error log end to end: entries go in through the public calls, and the resulting files
 * are read back for text, mode and place. The fixture deletes both log directories and the log in
 * /tmp before each of its tests, so a test picks the fallback it reaches by creating just the
 * directories it wants. The size-limit and fault cases use a forked child and real SIGSEGV
 * signals. Formatter tests need no log and go through small variadic wrappers. The paths are
 * absolute and shared, so fixture tests must not run in parallel.
 */
#include "dbglog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "cmninit.h"
#include "tracetest.h"

namespace fs = std::filesystem;

namespace {

const char kSrc[] = "$Header: /src/lib/cmn/error.c /main/107 2026/12/12 vorn $";
// Must equal the directory that CmnDirTable holds for the log; PathNamesTheFirstCandidate also
// relies on its length of 17 characters.
const char kLogDir[] = "/var/opt/vorn/log";
const char kServerLogDir[] = "/var/opt/vorn/server/log";

// Permission bits alone, without the file type. A failed stat is reported but does not stop the
// test; the mode then reads 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
  return st.st_mode & 07777;
}

void Entry(const char* log, const char* fmt, const char* arg) {
  DbgLogError(kSrc, 42, "VORNUSERS", 4711, 0, log, fmt, arg);
}

class DbgLogTest : public ::testing::Test {
 protected:
  // fs::remove also deletes an empty directory, which clears what NoCandidateDropsTheEntry leaves
  // at /tmp/debug.log.
  void SetUp() override {
    fs::remove_all(kLogDir);
    fs::remove_all(kServerLogDir);
    fs::remove("/tmp/debug.log");
  }
  static void MakeLogDir() { fs::create_directories(kLogDir); }
};

// The copy starts after "/src/", else at "PAN", else after the first blank, and stops before the
// second blank from there. Text without a leading "$", or with no starting point, comes back
// unchanged.
TEST(DbgLogSrcName, ShortNames) {
  struct Case {
    const char* src;
    const char* expected;
  } cases[] = {
      {kSrc, "lib/cmn/error.c /main/107"},
      {"$Header: /vob/PANx/lib/y.c /main/3 2001/01/01 z $", "PANx/lib/y.c /main/3"},
      {"$Id: foo.c 12 2001/01/01 z $", "foo.c 12"},
      {"$Header: /src/a.c", "a.c"},
      {"$NoBlankAtAll", "$NoBlankAtAll"},
      {"plain text / src / x", "plain text / src / x"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.expected, DbgLogSrcName(c.src)) << c.src;
}

// No blank occurs within the first 510 characters after "/src/", so the length limit ends the
// name.
TEST(DbgLogSrcName, CutAt510Characters) {
  std::string src = "$Header: /src/" + std::string(600, 'x') + " /main/1 $";
  EXPECT_EQ(std::string(510, 'x'), DbgLogSrcName(src.c_str()));
}

TEST_F(DbgLogTest, EntryHeaderAndMessage) {
  MakeLogDir();
  Entry(nullptr, "value=%s", "abc");
  std::string log = ReadFile(std::string(kLogDir) + "/debug.log");
  // The entry opens with a newline of its own, which leaves a blank line between entries in a
  // growing log.
  std::regex entry(
      "^\n.+  VORNUSERS\\.4711\\.0 \\[\"lib/cmn/error\\.c /main/107\":42\\] A\\.06\\.00 "
      "b331\nvalue=abc\n$");
  EXPECT_TRUE(std::regex_match(log, entry)) << log;
}

TEST_F(DbgLogTest, EmptyFormatWritesHeaderAlone) {
  MakeLogDir();
  DbgLogError(kSrc, 7, "P", 1, 0, nullptr, "%s", "");
  Entry(nullptr, "", "");
  // Three newlines meet here: the end of the first header, the end of its empty message, and the
  // start of the second entry.
  std::string log = ReadFile(std::string(kLogDir) + "/debug.log");
  // The first entry has a message line (empty), the second none.
  std::regex two("^\n[^\n]+:7\\] A\\.06\\.00 b331\n\n\n[^\n]+:42\\] A\\.06\\.00 b331\n$");
  EXPECT_TRUE(std::regex_match(log, two)) << log;
}

TEST_F(DbgLogTest, WriteAppendsWithoutHeader) {
  MakeLogDir();
  DbgLogWrite(nullptr, "%d-%s", 5, "x");
  DbgLogWrite("other.log", "%s", "y");
  EXPECT_EQ("5-x\n", ReadFile(std::string(kLogDir) + "/debug.log"));
  EXPECT_EQ("y\n", ReadFile(std::string(kLogDir) + "/other.log"));
}

TEST_F(DbgLogTest, NewLogIsWorldWritableWhateverTheUmask) {
  MakeLogDir();
  // Under this umask the open alone would give 0600; the fchmod after creation in a log directory
  // brings it to 0666.
  mode_t old = umask(077);
  Entry(nullptr, "%s", "x");
  umask(old);
  EXPECT_EQ(0666u, ModeOf(std::string(kLogDir) + "/debug.log"));
}

TEST_F(DbgLogTest, ExistingLogKeepsItsMode) {
  MakeLogDir();
  std::string path = std::string(kLogDir) + "/debug.log";
  std::ofstream(path) << "old\n";
  chmod(path.c_str(), 0640);
  Entry(nullptr, "%s", "new");
  EXPECT_EQ(0640u, ModeOf(path));
  // The old text stays in front, and the second newline is the one that starts the appended entry.
  EXPECT_EQ(0u, ReadFile(path).find("old\n\n"));
}

// In /tmp no fchmod follows the creation, so the umask counts: 0666 without 027 is 0640.
TEST_F(DbgLogTest, FallsBackToTmpWithUmaskMode) {
  // No log directory at all.
  mode_t old = umask(027);
  Entry(nullptr, "%s", "to tmp");
  umask(old);
  EXPECT_NE(std::string::npos, ReadFile("/tmp/debug.log").find("to tmp\n"));
  EXPECT_EQ(0640u, ModeOf("/tmp/debug.log"));
}

TEST_F(DbgLogTest, LeadingSeparatorsOfTheNameAreSkipped) {
  MakeLogDir();
  Entry("//\\mine.log", "%s", "m");
  EXPECT_NE(std::string::npos, ReadFile(std::string(kLogDir) + "/mine.log").find("m\n"));
}

// The prefix is matched without regard to case. Once the server directory is gone, the same file
// name is tried in the ordinary log directory, without "server".
TEST_F(DbgLogTest, ServerNamesTryTheServerLogDirectoryFirst) {
  MakeLogDir();
  fs::create_directories(kServerLogDir);
  Entry("Server/srv.log", "%s", "first");
  EXPECT_NE(std::string::npos, ReadFile(std::string(kServerLogDir) + "/srv.log").find("first\n"));

  fs::remove_all(kServerLogDir);
  Entry("server/srv.log", "%s", "second");
  EXPECT_NE(std::string::npos, ReadFile(std::string(kLogDir) + "/srv.log").find("second\n"));
}

TEST_F(DbgLogTest, ServerWithoutSeparatorIsAPlainName) {
  MakeLogDir();
  fs::create_directories(kServerLogDir);
  Entry("serverx.log", "%s", "plain");
  EXPECT_NE(std::string::npos, ReadFile(std::string(kLogDir) + "/serverx.log").find("plain\n"));
  EXPECT_FALSE(fs::exists(std::string(kServerLogDir) + "/x.log"));
}

TEST_F(DbgLogTest, NoDirectoryMeansTmp) {
  for (const char* dir : {static_cast<const char*>(nullptr), ""}) {
    FILE* fp = DbgLogOpenIn(dir, "debug.log");
    ASSERT_NE(nullptr, fp);
    fputs("x", fp);
    DbgLogClose(fp);
  }
  EXPECT_EQ("xx", ReadFile("/tmp/debug.log"));
}

TEST_F(DbgLogTest, PathNamesTheFirstCandidate) {
  char out[DBGLOG_PATH_SIZE];
  // 17 characters of directory, one slash and 9 of "debug.log" make 27.
  EXPECT_EQ(27, DbgLogPath(out, nullptr));
  EXPECT_STREQ("/var/opt/vorn/log/debug.log", out);
  DbgLogPath(out, "server/x.log");
  // The part after "server" keeps its separator, hence the double slash.
  EXPECT_STREQ("/var/opt/vorn/server/log//x.log", out);
  std::string longName(2000, 'n');
  // snprintf reports the untruncated length, so the result is capped at 1023, the characters that
  // fit before the terminator.
  EXPECT_EQ(DBGLOG_PATH_SIZE - 1, DbgLogPath(out, longName.c_str()));
}

// A console stream, or NULL when the console cannot be opened here.
void ExpectConsoleOrNothing(FILE* fp) {
  if (fp == nullptr) return;
  struct stat got {
  }, console{};
  ASSERT_EQ(0, fstat(fileno(fp), &got));
  ASSERT_EQ(0, stat("/dev/console", &console));
  // Compares device numbers, since the stream itself does not tell which path it was opened from.
  EXPECT_EQ(console.st_rdev, got.st_rdev);
  DbgLogClose(fp);
}

TEST_F(DbgLogTest, NonRegularLogGoesToTheConsole) {
  // A directory at the log's own path is a simple way to get something that is not a regular file.
  fs::create_directories(std::string(kLogDir) + "/debug.log");
  ExpectConsoleOrNothing(DbgLogOpenIn(kLogDir, "debug.log"));
}

TEST_F(DbgLogTest, SymlinkAtTheLogPathIsNotFollowed) {
  MakeLogDir();
  std::ofstream("/tmp/target") << "";
  fs::create_symlink("/tmp/target", std::string(kLogDir) + "/debug.log");
  ExpectConsoleOrNothing(DbgLogOpenIn(kLogDir, "debug.log"));
  Entry(nullptr, "%s", "secret");
  EXPECT_EQ("", ReadFile("/tmp/target"));
}

TEST_F(DbgLogTest, ErrnoIsKept) {
  // With no log directory present, this entry goes through failing opens before it reaches /tmp.
  errno = 0;
  Entry(nullptr, "%s", "no directory: fallback");
  errno = EBADF;
  Entry(nullptr, "%s", "x");
  EXPECT_EQ(EBADF, errno);
  DbgLogWrite(nullptr, "%s", "y");
  EXPECT_EQ(EBADF, errno);
}

TEST_F(DbgLogTest, NoCandidateDropsTheEntry) {
  // Neither the log directory nor /tmp can take the file.
  fs::create_directories("/tmp/debug.log");
  errno = ENOSPC;
  Entry(nullptr, "%s", "lost");
  EXPECT_EQ(ENOSPC, errno);
  EXPECT_TRUE(fs::is_directory("/tmp/debug.log"));
}

// Past the file-size limit an entry is lost, as on a full disk; the process
// goes on, with the SIGXFSZ action it had.
TEST_F(DbgLogTest, FileSizeLimitDropsTheEntryAlone) {
  MakeLogDir();
  // The limit is set in a child because it would otherwise hold for every later test; _exit keeps
  // the child from running the rest of the test program.
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit lim = {8, 8};
    setrlimit(RLIMIT_FSIZE, &lim);
    Entry(nullptr, "%s", "past the limit");
    DbgLogWrite(nullptr, "%s", "past the limit");
    struct sigaction now {};
    sigaction(SIGXFSZ, nullptr, &now);
    _exit(now.sa_handler == SIG_DFL ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The write that crosses the limit is cut at 8 bytes, and the second call can add nothing.
  EXPECT_EQ(8u, fs::file_size(std::string(kLogDir) + "/debug.log"));
}

int FormatInto(char* buf, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = DbgLogVsprintf(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

int FormatTo(FILE* fp, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = DbgLogVfprintf(fp, fmt, ap);
  va_end(ap);
  return n;
}

// Address 16 lies in the first page, which is normally unmapped, so reading it faults. A null
// pointer would not do: glibc prints it as "(null)".
const char* BadPointer() { return reinterpret_cast<const char*>(16); }

TEST(DbgLogFormat, BufferIsBoundedAndTerminated) {
  char buf[8];
  // The result is the 7 characters stored, not the 10 that vsnprintf would have needed.
  EXPECT_EQ(7, FormatInto(buf, sizeof buf, "%s", "abcdefghij"));
  EXPECT_STREQ("abcdefg", buf);
  EXPECT_EQ(3, FormatInto(buf, sizeof buf, "%d", 123));
  EXPECT_STREQ("123", buf);
}

TEST(DbgLogFormat, FaultInBufferGivesTheFormat) {
  char buf[64];
  EXPECT_EQ(9, FormatInto(buf, sizeof buf, "bad <%s>!", BadPointer()));
  EXPECT_STREQ("bad <%s>!", buf);
}

// The second fault shows that the guard works again after a jump out of the handler, and the text
// between shows that normal output resumes.
TEST(DbgLogFormat, FaultOnStreamWritesTheNote) {
  char* text = nullptr;
  size_t size = 0;
  FILE* fp = open_memstream(&text, &size);
  FormatTo(fp, "bad <%s>", BadPointer());
  FormatTo(fp, "|%s|", "after");
  FormatTo(fp, "again <%s>", BadPointer());
  fclose(fp);
  EXPECT_EQ(
      "Got SIGSEGV while printing debug message.\nThe format string was:\n\"bad <%s>\"\n|after|"
      "Got SIGSEGV while printing debug message.\nThe format string was:\n\"again <%s>\"\n",
      std::string(text, size));
  // open_memstream hands the buffer to the caller, and its pointer and size are final only after
  // fclose.
  free(text);
}

// The guard stays installed between formats; a fault or a SIGSEGV sent
// outside a format still ends the process as it did before.
TEST(DbgLogFormatDeathTest, SegvOutsideAFormatStillEndsTheProcess) {
  // The threadsafe style starts the test program afresh for the child, so handlers set by earlier
  // tests are not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* what;
    void (*segv)();
  } cases[] = {
      {"fault",
       [] {
         // Volatile on both levels keeps the compiler from dropping the store or reasoning about
         // the null pointer.
         volatile int* volatile nowhere = nullptr;
         *nowhere = 1;
       }},
      {"sent", [] { raise(SIGSEGV); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One normal and one faulting format come first, so the guard is installed and has already
    // jumped once. Should the signal be swallowed, _exit(0) makes the death check fail.
    EXPECT_DEATH(
        {
          char buf[16];
          FormatInto(buf, sizeof buf, "%s", "guarded");
          FormatInto(buf, sizeof buf, "<%s>", BadPointer());
          c.segv();
          fprintf(stderr, "survived\n");
          _exit(0);
        },
        "");
  }
}

// 5002 characters exceed the 1024-byte first buffer, so this takes the second format into a heap
// buffer with the copied argument list.
TEST(DbgLogFormat, LongTextsReachTheStreamWhole) {
  char* text = nullptr;
  size_t size = 0;
  FILE* fp = open_memstream(&text, &size);
  std::string big(5000, 'b');
  EXPECT_EQ(5002, FormatTo(fp, "<%s>", big.c_str()));
  fclose(fp);
  EXPECT_EQ("<" + big + ">", std::string(text, size));
  free(text);
}

TEST_F(DbgLogTest, FaultingEntryLeavesTheNoteInTheLog) {
  MakeLogDir();
  Entry(nullptr, "oops %s", BadPointer());
  Entry(nullptr, "fine %s", "still running");
  std::string log = ReadFile(std::string(kLogDir) + "/debug.log");
  EXPECT_NE(
      std::string::npos,
      log.find("Got SIGSEGV while printing debug message.\nThe format string was:\n\"oops %s\"\n"));
  EXPECT_NE(std::string::npos, log.find("fine still running\n"));
}

}  // namespace
