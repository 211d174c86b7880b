#include "dbglog.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cmninit.h"
#include "cmntables.h"
#include "str.h"
#include "zx3file.h"

namespace {

constexpr char kServerPrefix[] = "server";
constexpr size_t kServerPrefixLen = sizeof(kServerPrefix) - 1;
constexpr char kConsole[] = "/dev/console";
constexpr char kTmpDir[] = "/tmp";
constexpr size_t kSrcNameMax = 510;
constexpr size_t kSmallFormat = 1024;
constexpr char kSegvNote[] =
    "Got SIGSEGV while printing debug message.\nThe format string was:\n\"%s\"\n";

// Name after the defaults and leading separators; *rest is the part after a
// leading "server" when the name starts with "server/" (else NULL).
const char* LogName(const char* name, const char** rest) {
  if (name == nullptr || *name == '\0') name = DBGLOG_DEFAULT_NAME;
  while (*name == '/' || *name == '\\') ++name;
  *rest = nullptr;
  if (strncasecmp(name, kServerPrefix, kServerPrefixLen) == 0 &&
      (name[kServerPrefixLen] == '/' || name[kServerPrefixLen] == '\\'))
    *rest = name + kServerPrefixLen;
  return name;
}

// ---- guarded formatting -------------------------------------------------

// The SIGSEGV handler is installed at the first guarded format and stays:
// while a format runs it jumps back to the guard; a fault anywhere else is
// handed back to the handler that was there before.
sigjmp_buf guardJump;
volatile sig_atomic_t guarding = 0;
struct sigaction previousSegv {};
bool guardInstalled = false;

void GuardSegv(int sig, siginfo_t* info, void*) {
  if (guarding) siglongjmp(guardJump, 1);
  sigaction(SIGSEGV, &previousSegv, nullptr);
  guardInstalled = false;
  // A fault repeats under the previous handler when the faulting instruction
  // runs again; a signal that was sent is sent again.
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void InstallGuard() {
  if (guardInstalled) return;
  struct sigaction guard {};
  guard.sa_sigaction = GuardSegv;
  // Not blocked in the handler, so the jump back needs no saved signal mask.
  guard.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&guard.sa_mask);
  guardInstalled = sigaction(SIGSEGV, &guard, &previousSegv) == 0;
}

constexpr int kFaulted = -2;

// vsnprintf with SIGSEGV caught: the count it gave, or kFaulted.
int GuardedFormat(char* buf, size_t size, const char* fmt, va_list ap) {
  InstallGuard();
  volatile int n = kFaulted;
  if (sigsetjmp(guardJump, 0) == 0) {
    guarding = 1;
    n = vsnprintf(buf, size, fmt, ap);
  }
  guarding = 0;
  return n;
}

}  // namespace

// ---- short source names -----------------------------------------------------

const char* DbgLogSrcName(const char* src) {
  static char name[kSrcNameMax + 1];
  if (src == nullptr || src[0] != '$') return src;
  const char* start = nullptr;
  if (const char* p = strstr(src, "/src/")) {
    start = p + 5;
  } else if (const char* q = strstr(src, "/PAN")) {
    start = q + 1;
  } else if (const char* b = strchr(src, ' ')) {
    start = b + 1;
  } else {
    return src;
  }
  size_t len = 0;
  int blanks = 0;
  while (start[len] != '\0' && len < kSrcNameMax) {
    if (start[len] == ' ' && ++blanks == 2) break;
    ++len;
  }
  memcpy(name, start, len);
  name[len] = '\0';
  return name;
}

// ---- opening ------------------------------------------------------------------

FILE* DbgLogOpenIn(const char* dir, const char* name) {
  const bool inDir = dir != nullptr && *dir != '\0';
  std::string path = std::string(inDir ? dir : kTmpDir) + "/" + (name ? name : "");
  struct stat st {};
  // A symlink counts as not regular: the log lives at a predictable name.
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fopen(kConsole, "a+");
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  const bool created = fd >= 0;
  if (fd < 0 && errno == EEXIST)
    fd = open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Processes of other users append to the same log.
  if (created && inDir) fchmod(fd, 0666);
  FILE* fp = fdopen(fd, "a+");
  if (fp == nullptr) close(fd);
  return fp;
}

FILE* DbgLogOpen(const char* logName) {
  const char* rest = nullptr;
  const char* name = LogName(logName, &rest);
  if (rest != nullptr) {
    if (FILE* fp = DbgLogOpenIn(CmnDirTable[CmnDirServerLog], rest)) return fp;
    name = rest;
  }
  if (FILE* fp = DbgLogOpenIn(CmnDirTable[CmnDirLog], name)) return fp;
  return DbgLogOpenIn(nullptr, name);
}

void DbgLogClose(FILE* fp) {
  if (fp == nullptr) return;
  fflush(fp);
  fclose(fp);
}

int DbgLogPath(char* out, const char* name) {
  const char* rest = nullptr;
  const char* base = LogName(name, &rest);
  int n = rest != nullptr
              ? snprintf(out, DBGLOG_PATH_SIZE, "%s/%s", CmnDirTable[CmnDirServerLog], rest)
              : snprintf(out, DBGLOG_PATH_SIZE, "%s/%s", CmnDirTable[CmnDirLog], base);
  return n < DBGLOG_PATH_SIZE ? n : DBGLOG_PATH_SIZE - 1;
}

// ---- writing ------------------------------------------------------------------

// A log entry past the file-size limit is lost, as on a full disk: it
// never ends the process (SIGXFSZ ignored while it is written).
void DbgLogError(const char* src, int line, const char* progName, int pid, int tid,
                 const char* logName, const char* fmt, ...) {
  const int saved = errno;
  const CmnFileSizeSignalIgnored ignored;
  if (FILE* fp = DbgLogOpen(logName)) {
    fprintf(fp, "\n%s  %s.%d.%d [\"%s\":%d] %s b%s\n", StrTimeDefault(time(nullptr)),
            progName ? progName : "", pid, tid, src ? DbgLogSrcName(src) : "", line,
            CmnProductVersion, CmnBuildNumber);
    if (fmt != nullptr && *fmt != '\0') {
      va_list ap;
      va_start(ap, fmt);
      DbgLogVfprintf(fp, fmt, ap);
      va_end(ap);
      fputc('\n', fp);
    }
    DbgLogClose(fp);
  }
  errno = saved;
}

void DbgLogWriteV(const char* logName, const char* fmt, va_list ap) {
  const int saved = errno;
  const CmnFileSizeSignalIgnored ignored;
  if (FILE* fp = DbgLogOpen(logName)) {
    DbgLogVfprintf(fp, fmt, ap);
    fputc('\n', fp);
    DbgLogClose(fp);
  }
  errno = saved;
}

void DbgLogWrite(const char* logName, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  DbgLogWriteV(logName, fmt, ap);
  va_end(ap);
}

// The text is formatted into memory first, so a fault leaves nothing half
// written and no stream lock held.
int DbgLogVfprintf(FILE* fp, const char* fmt, va_list ap) {
  char small[kSmallFormat];
  va_list again;
  va_copy(again, ap);
  int n = GuardedFormat(small, sizeof small, fmt, ap);
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    n = static_cast<int>(fwrite(small, 1, n, fp));
  } else if (n >= 0) {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    n = GuardedFormat(big.data(), big.size(), fmt, again);
    if (n >= 0) n = static_cast<int>(fwrite(big.data(), 1, n, fp));
  }
  va_end(again);
  if (n == kFaulted) n = fprintf(fp, kSegvNote, fmt);
  return n;
}

int DbgLogVsprintf(char* buf, size_t size, const char* fmt, va_list ap) {
  if (size == 0) return 0;
  int n = GuardedFormat(buf, size, fmt, ap);
  if (n == kFaulted) n = snprintf(buf, size, "%s", fmt);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}
