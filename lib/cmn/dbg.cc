/*
 * Runs the trace of a process: it decides from ZX3DBG or the arguments whether to trace, opens the
 * output, writes header and message lines, and closes it with an end banner. DbgInit creates the
 * shared control block and the function stack; the writing functions test the level through
 * DbgWriting before they touch the stream. Errors take a second path into the error log, which
 * works without a trace. A circular trace is wrapped by DbgHeader, before a new header, so a
 * header and its message stay together. DbgExit ends the trace and permits a new DbgInit, while
 * DbgCleanup also frees the stack.
 */
#include "dbg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmninit.h"
#include "dbgint.h"
#include "dbglog.h"
#include "env.h"
#include "safemem.h"
#include "str.h"
#include "zx3file.h"

// Passed along with the line number; DbgLogSrcName takes the part shown in a header from it, here
// "lib/cmn/dbg.cc /main/1".
static const char SrcId[] = "$Header: /src/lib/cmn/dbg.cc /main/1 2026/12/12 vorn $";

// Null until DbgInit finds a range text and again after DbgExit. It can exist with a null file,
// when the ranges, the selection or the open failed.
DbgControlRec* DbgControl = nullptr;
// Separate from the control block because function entries are recorded with tracing off too; it
// outlives DbgExit.
DbgFcnStackRec* DbgFcnStack = nullptr;

namespace {

constexpr char kStderrPath[] = "stderr";
constexpr char kDebugOption[] = "-debug";
constexpr int kTimeMillis = 1000;
constexpr int kUnameSize = 256;
// The dump at exit shows up in a trace only if its ranges include this level, as with "1-199".
constexpr int kExitLevel = 199;  // final stack dump

// The conversions must stay in step with the argument list at the end of DbgInit.
constexpr char kStartBanner[] =
    "==================================================================\n\n"
    "  DEBUGGING STARTED\n"
    "     PROGNAME: %s\n"
    "     VERSION:  %s Build %s\n"
    "     RANGES:   %s\n"
    "     SELECT:   %s\n"
    "     FILE:     %s\n"
    "     PID/TID:  %d.%d\n"
    "     USER:     %s\n"
    "     GROUP:    %s\n"
    "     MACHINE:  %s\n\n"
    "==================================================================\n\n";

// Written by DbgExit alone, so a trace without it comes from a process that is still running or
// ended abruptly.
constexpr char kEndBanner[] =
    "==================================================================\n"
    "  DEBUGGING ENDED PROPERLY\n"
    "==================================================================\n";

constexpr char kCircularEnd[] =
    "==================================================================\n"
    "  *** CIRCULAR DEBUG TRACE END MARKER ***\n"
    "  \n"
    "  Debug output continues at \"CIRCULAR DEBUG TRACE START MARKER\"\n"
    "  End of trace is in the middle of the file and is marked by the\n"
    "  \"DEBUGGING ENDED PROPERLY\" banner, unless the process\n"
    "  terminated unexpectedly.\n"
    "==================================================================\n";

constexpr char kCircularStart[] =
    "==================================================================\n"
    "  *** CIRCULAR DEBUG TRACE START MARKER ***\n"
    "  \n"
    "  Some debug output has already been overwritten. Output just\n"
    "  prior to the output that follows can be found at the end of the\n"
    "  file. End of trace is in the middle of the file and can be found\n"
    "  by searching for the banner or by checking the time stamps.\n"
    "==================================================================\n";

// Goes first at the wrap point, which can fall in the middle of an old line, and sets the kept
// beginning apart from the newer output.
constexpr char kCircularGap[] = "...\n\n...\n\n...\n\n...\n";

int Pid() { return static_cast<int>(getpid()); }

void LogEntry(int line, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Reports trouble with the trace itself, so it writes to the error log and needs no open trace.
// The finished text is passed as an argument of "%s", which keeps a percent sign in a path from
// being read as a conversion.
void LogEntry(int line, const char* fmt, ...) {
  char text[DBG_FMT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  DbgLogVsprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  DbgLogError(SrcId, line, CmnIdentity.progName, Pid(), 0, nullptr, "%s", text);
}

// Next word of the ZX3DBG value: white space separates words; a word that
// starts with a quote runs to the same quote (or the end), quotes removed.
bool DbgNextToken(const char** cursor, std::string* word) {
  // The cursor moves past each word taken, so repeated calls walk the text. A closing quote ends a
  // word without a blank: 'a'b gives a and then b, and '' gives an empty word that can hold a
  // place.
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
  if (*p == '\0') return false;
  if (*p == '\'' || *p == '"') {
    const char quote = *p++;
    const char* end = strchr(p, quote);
    word->assign(p, end ? end - p : strlen(p));
    *cursor = end ? end + 1 : p + strlen(p);
    return true;
  }
  // A quote inside a word is an ordinary character here, since white space alone ends the word.
  const char* end = p + strcspn(p, " \t\n");
  word->assign(p, end - p);
  *cursor = end;
  return true;
}

std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  std::string word;
  while (DbgNextToken(&text, &word)) words.push_back(word);
  return words;
}

// ZX3DBG replaces the three arguments.
void DbgParseEnv(const char* value) {
  std::vector<std::string> words = Words(value);
  const char* first = value;
  while (*first == ' ' || *first == '\t' || *first == '\n') ++first;
  // The value may come wrapped in quotes as a whole: "1-99 post host1" is one word at first and
  // three after the second split. The original text is tested because the word has already lost
  // its quotes. Several words, quoted or not, are left as they are.
  if (words.size() == 1 && (*first == '\'' || *first == '"')) words = Words(words[0].c_str());
  size_t i = 0;
  if (!words.empty() && strcasecmp(words[0].c_str(), kDebugOption) == 0) i = 1;
  // Missing words become empty texts and words after the third are ignored. The order is ranges,
  // postfix, selection, unlike the arguments of DbgInit.
  auto next = [&]() { return i < words.size() ? words[i++].c_str() : ""; };
  StrCopyBuf(DbgControl->rangeText, next());
  StrCopyBuf(DbgControl->postfix, next());
  StrCopyBuf(DbgControl->select, next());
}

void UseStderr() {
  DbgControl->file = stderr;
  StrCopyBuf(DbgControl->path, kStderrPath);
  // The standard error stream cannot be rewound, so a requested limit is dropped.
  DbgControl->circular = 0;
}

// Opens the trace file; 0 when a stream is open.
int DbgOpenFile(const char* postfix) {
  // An empty postfix means the terminal if there is one; otherwise a file is made whose name ends
  // in an underscore.
  if (*postfix == '\0' && isatty(STDERR_FILENO)) {
    UseStderr();
    return 0;
  }
  char copy[DBG_NAME_MAX + 1];
  StrCopyBuf(copy, postfix);
  // Backslashes have to become slashes before the split, or the directory part would stay in the
  // file name.
  PathToSlash(copy);
  const char* namePart = PathSplitLast(copy);
  std::string dir;
  // ZX3DBGDIR wins over a directory in the postfix, which wins over ZX3DBG_PATH, with /tmp as the
  // last choice. The file name takes just the last part of the postfix in each case.
  if (const char* env = GetEnv("ZX3DBGDIR")) {
    dir = env;
  } else if (postfix[0] == '/') {
    dir = copy;
  } else {
    const char* path = GetEnv("ZX3DBG_PATH");
    dir = path ? path : "/tmp";
  }
  // An unset session leaves two underscores in a row, as in ZX3DBG_71__VORNUSERS_host1_71_t for
  // process 71 with its default ID.
  snprintf(DbgControl->path, sizeof DbgControl->path, "%s/ZX3DBG_%s_%s_%s_%s_%d_%s", dir.c_str(),
           DbgControl->id, DbgControl->session, CmnIdentity.progName, CmnIdentity.localNodeName,
           Pid(), namePart);

  // The file has a predictable name: never follow a symlink to it.
  struct stat st {};
  // lstat looks at a link itself, so a link is refused even when its target is a regular file. A
  // missing file passes and is created below, where O_NOFOLLOW covers a link that appears in
  // between.
  if (lstat(DbgControl->path, &st) == 0 && !S_ISREG(st.st_mode)) {
    if (isatty(STDERR_FILENO)) {
      LogEntry(__LINE__, "File [%s] is not regular file. Redirecting to STDERR.\n",
               DbgControl->path);
      UseStderr();
      return 0;
    }
    LogEntry(__LINE__, "File [%s] is not regular file. Debug file not created.\n",
             DbgControl->path);
    return -1;
  }
  const bool truncate = DbgControl->circular != 0;
  // Append mode sends each write to the end, which would defeat the seek of a wrap, so a circular
  // trace is opened for plain writing and starts empty. The other kind keeps earlier content and
  // needs read access to match "a+".
  int flags =
      O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_WRONLY | O_TRUNC : O_RDWR | O_APPEND);
  int fd = open(DbgControl->path, flags, 0666);
  FILE* fp = fd >= 0 ? fdopen(fd, truncate ? "w" : "a+") : nullptr;
  if (fp == nullptr) {
    // Saved first because close() may change errno; after a failed fdopen() the descriptor still
    // belongs to this function.
    int err = errno;
    if (fd >= 0) close(fd);
    LogEntry(__LINE__, "Debug file cannot be opened, errcode=%d [path=%s]\n", err,
             DbgControl->path);
    return -1;
  }
  DbgControl->file = fp;
  return 0;
}

void DbgTimeStamp(char* out, size_t size) {
  out[0] = '\0';
  if (DbgControl->timeMode == 0) return;
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  int n = StrFromTime(out, size, STR_TIME_ISO, tv.tv_sec);
  // n is the length of the text so far and the fraction goes over its terminator: 7250
  // microseconds add ".007".
  if (DbgControl->timeMode == kTimeMillis && n >= 0 && static_cast<size_t>(n) < size)
    snprintf(out + n, size - n, ".%03d", static_cast<int>(tv.tv_usec / 1000));
}

// A stream that writes at its end whatever the position (the standard error
// stream, a file opened for appending) cannot wrap.
bool CanWrap(FILE* fp) {
  if (fp == stderr) return false;
  int flags = fcntl(fileno(fp), F_GETFL);
  return flags >= 0 && (flags & O_APPEND) == 0;
}

// Wraps a circular trace back to a quarter of its limit once it is reached.
void DbgCircular() {
  // Works on the position before the next header, so the file may pass the limit by the last
  // message and the end marker. An output without a position, such as a pipe, loses its limit
  // here.
  long pos = ftell(DbgControl->file);
  if (pos < 0) {
    DbgControl->circular = 0;
    return;
  }
  if (pos < DbgControl->circular) return;
  if (!CanWrap(DbgControl->file)) {
    DbgControl->circular = 0;
    return;
  }
  // A limit below the minimum is raised and the trace goes on; a later header decides again.
  if (DbgControl->circular < DBG_CIRCULAR_MIN) {
    DbgControl->circular = DBG_CIRCULAR_MIN;
    return;
  }
  // The end marker must be written before the seek to stand at the end of the file. Seeking to a
  // quarter keeps the start banner region: with a limit of 4096 the new output begins at 1024.
  DbgPrintf(DBG_LEVEL_NOTE, "%s", kCircularEnd);
  fseek(DbgControl->file, DbgControl->circular / 4, SEEK_SET);
  fputs(kCircularGap, DbgControl->file);
  DbgHeader(SrcId, __LINE__, DBG_LEVEL_NOTE, "");
  DbgPrintf(DBG_LEVEL_NOTE, "%s", kCircularStart);
}

void WritePrefix(int level) {
  if (!DbgControl->noPrefix && level != DBG_LEVEL_NOTE) fprintf(DbgControl->file, "[%3d] ", level);
}

// Every write of the trace ignores SIGXFSZ while it lasts: past the
// file-size limit the trace is lost, as on a full disk, and the run goes on.
void DbgVPrintf(int level, const char* fmt, va_list ap) {
  if (level == DBG_LEVEL_ERROR) {
    va_list copy;
    // The trace below reads the same arguments again, and a va_list cannot be used twice.
    va_copy(copy, ap);
    DbgLogWriteV(nullptr, fmt, copy);
    va_end(copy);
  }
  if (!DbgWriting(level)) return;
  const CmnFileSizeSignalIgnored ignored;
  WritePrefix(level);
  DbgLogVfprintf(DbgControl->file, fmt, ap);
  fputc('\n', DbgControl->file);
  // Flushing puts the line in the file even if the process dies next, and it must happen while the
  // signal is still ignored.
  fflush(DbgControl->file);
}

}  // namespace

void DbgInit(const char* postfix, const char* ranges, const char* select) {
  static bool cleanupRegistered = false;
  // A block left by a refused start also stops further calls, until DbgExit frees it.
  if (DbgControl != nullptr) return;
  // Allocated before the decision to trace, so that entries are recorded in an untraced process as
  // well.
  if (DbgFcnStack == nullptr) {
    DbgFcnStack = static_cast<DbgFcnStackRec*>(calloc(1, sizeof(DbgFcnStackRec)));
    if (DbgFcnStack == nullptr) return;
  }
  // The text is owned here and has to be freed on each way out; an empty ZX3DBG counts as unset.
  char* env = EnvGetString("ZX3DBG");
  const bool useEnv = env != nullptr && *env != '\0';
  if (!useEnv && (ranges == nullptr || *ranges == '\0')) {
    safe_free(env, SrcId, __LINE__);
    return;
  }
  DbgControl = static_cast<DbgControlRec*>(calloc(1, sizeof(DbgControlRec)));
  if (DbgControl == nullptr) {
    safe_free(env, SrcId, __LINE__);
    return;
  }
  if (useEnv) {
    DbgParseEnv(env);
  } else {
    StrCopyBuf(DbgControl->rangeText, ranges);
    StrCopyBuf(DbgControl->postfix, postfix);
    StrCopyBuf(DbgControl->select, select);
  }
  safe_free(env, SrcId, __LINE__);

  // Returning here keeps the control block with no file, so the stored texts can still be read
  // while nothing is written.
  if (DbgSetRanges(DbgControl->rangeText) <= 0 || !DbgIsSelected(DbgControl->select)) return;
  if (DbgOpenFile(DbgControl->postfix) != 0) return;
  // Tracing can be stopped and started again, and the flag keeps each restart from registering
  // another exit handler.
  if (!cleanupRegistered) {
    atexit(DbgCleanup);
    cleanupRegistered = true;
  }
  char uname[kUnameSize];
  CmnGetUname(uname, sizeof uname);
  DbgHeader(SrcId, __LINE__, DBG_LEVEL_NOTE, "");
  DbgPrintf(DBG_LEVEL_NOTE, kStartBanner, CmnIdentity.progName, CmnProductVersion, CmnBuildNumber,
            DbgControl->rangeText, DbgControl->select, DbgControl->path, Pid(), 0,
            CmnIdentity.userName, CmnIdentity.groupName, uname);
}

void DbgHeader(const char* src, int line, int level, const char* text) {
  if (text == nullptr) text = "";
  // With an empty text the log entry gets its heading alone, since a DbgPrintf at the same level
  // usually adds the message, as DBG_TRACE does.
  if (level == DBG_LEVEL_ERROR)
    DbgLogError(src, line, CmnIdentity.progName, Pid(), 0, nullptr, *text ? "%s" : nullptr, text);
  if (!DbgWriting(level)) return;
  const CmnFileSizeSignalIgnored ignored;
  // Notes never trigger a wrap. DbgCircular writes its markers as notes through this function, and
  // without the level test it would call itself again.
  if (level >= 0 && DbgControl->circular != 0) DbgCircular();
  char stamp[STR_TIME_BUF];
  DbgTimeStamp(stamp, sizeof stamp);
  FILE* fp = DbgControl->file;
  fprintf(fp, "\n[%3d] %s (\"%s\":%d) %s b%s\n", level, stamp, src ? DbgLogSrcName(src) : "", line,
          CmnProductVersion, CmnBuildNumber);
  if (*text != '\0') {
    WritePrefix(level);
    fprintf(fp, "%s\n", text);
  }
  fflush(fp);
}

void DbgPrintf(int level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  DbgVPrintf(level, fmt, ap);
  va_end(ap);
}

void DbgSetDbgSessID(const char* sessId) {
  static const char fcn[] = "DbgSetDbgSessID";
  if (DbgControl == nullptr) return;
  if (sessId == nullptr) sessId = "";
  DbgHeader(SrcId, __LINE__, DBG_LEVEL_NOTE, "");
  DbgPrintf(DBG_LEVEL_NOTE, "%s(\"%s\")", fcn, sessId);
  // The first non-empty ID stays for the life of the control block; an empty one leaves the place
  // open.
  if (DbgControl->session[0] != '\0') {
    DbgPrintf(DBG_LEVEL_NOTE, "%s: Debugging session ID already set (\"%s\"), keeping previous.",
              fcn, DbgControl->session);
    return;
  }
  StrCopyBuf(DbgControl->session, sessId);
  // Slashes would split the file name into directories, so 05/12/2026-3 is stored as 05-12-2026-3.
  // A trace that is already open keeps its name.
  for (char* p = DbgControl->session; *p; ++p)
    if (*p == '/') *p = '-';
  StrCatEx(DbgControl->rangeText, ",SESSION:", DBG_RANGE_TEXT_LIMIT, nullptr);
  StrCatEx(DbgControl->rangeText, DbgControl->session, DBG_RANGE_TEXT_LIMIT, nullptr);
  DbgPrintf(DBG_LEVEL_NOTE, "%s: Range specification updated to: \"%s\"", fcn,
            DbgControl->rangeText);
}

FILE* DbgGetFile(void) { return DbgControl ? DbgControl->file : nullptr; }
// The returned texts lie in the control block and end with DbgExit.
const char* DbgGetRanges(void) { return DbgControl ? DbgControl->rangeText : ""; }
const char* DbgGetPostfix(void) { return DbgControl ? DbgControl->postfix : ""; }
const char* DbgGetSelect(void) { return DbgControl ? DbgControl->select : ""; }
const char* DbgGetId(void) { return DbgControl ? DbgControl->id : ""; }
const char* DbgGetDbgSessID(void) { return DbgControl ? DbgControl->session : ""; }

void DbgExit(void) {
  if (DbgControl == nullptr) return;
  if (FILE* fp = DbgControl->file) {
    DbgHeader(SrcId, __LINE__, kExitLevel, "");
    DbgDumpStack(kExitLevel);
    DbgHeader(SrcId, __LINE__, DBG_LEVEL_NOTE, "");
    DbgPrintf(DBG_LEVEL_NOTE, "%s", kEndBanner);
    // Cleared before the close so that nothing called from here on can write to the closing
    // stream.
    DbgControl->file = nullptr;
    const CmnFileSizeSignalIgnored ignored;
    if (fp != stderr && fclose(fp) != 0)
      LogEntry(__LINE__, "DbgExit: fclose() failed, errcode=%d\n", errno);
  }
  free(DbgControl);
  DbgControl = nullptr;
}

void DbgCleanup(void) {
  // Has to run before the stack is freed, because it dumps the stack into the trace.
  DbgExit();
  free(DbgFcnStack);
  DbgFcnStack = nullptr;
}

void DbgNop(void) {}
