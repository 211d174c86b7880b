// Console output helpers, the error printer and the result printer.
#include "cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "erh.h"
#include "nls.h"
#include "str.h"
#include "strmsg.h"

namespace {

int ConsoleMode = 1;
bool Listing = false;  // between ConListingBegin and ConListingEnd

constexpr int ResultMsg = 46;        // (30, 46): result with a text
constexpr int OutputFailedMsg = 50;  // (30, 50): the standard output was not written
int StdoutErrno = 0;                 // the first failed write to the standard output
int OutputFailure = 0;               // exit status of CliCheckOutputAtExit's check

// Notes the reason of a failed write to stream when it is the standard output.
int Noted(FILE* stream, int result) {
  if (result == EOF && stream == stdout && StdoutErrno == 0) StdoutErrno = errno != 0 ? errno : EIO;
  return result;
}

int Flush(FILE* stream) { return Noted(stream, fflush(stream)); }

void PrintMsg(int set, int number, ...) {
  va_list args;
  va_start(args, number);
  CliPrintMsgV(set, number, args);
  va_end(args);
}

void CheckOutput() {
  Flush(stdout);
  if (StdoutErrno == 0 && ferror(stdout) == 0) return;
  if (StdoutErrno != EPIPE)
    PrintMsg(NlsSetCommon, OutputFailedMsg, strerror(StdoutErrno != 0 ? StdoutErrno : EIO));
  fflush(nullptr);  // the other streams, which exit would have flushed
  _exit(OutputFailure);
}
// Result types printed as a literal word when no text is given.
struct ResultWord {
  int type;
  int literal;
};
constexpr ResultWord ResultWords[] = {{1, 3693}, {6, 3680}};

}  // namespace

int ConPuts(FILE* stream, const char* text) { return Noted(stream, fputs(text, stream)); }

// A listing's standard output is flushed at its end (or before anything goes
// to another stream), so its lines go out in large writes; on a terminal the
// stream's line buffering still shows each line at once.
int ConPutsFlush(FILE* stream, const char* text) {
  const bool deferred = Listing && stream == stdout;
  if (Listing && !deferred) Flush(stdout);
  int result = ConPuts(stream, text);
  if (!deferred) Flush(stream);
  return result;
}

void ConListingBegin() { Listing = true; }

void ConListingEnd() {
  Listing = false;
  Flush(stdout);
}

int ConVPrintf(FILE* stream, const char* format, va_list args) {
  char buf[ConPrintfBufSize];
  vsnprintf(buf, sizeof buf, format, args);
  return ConPutsFlush(stream, buf);
}

int ConFPrintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = ConVPrintf(stream, format, args);
  va_end(args);
  return result;
}

int ConPutsStdout(const char* text) { return ConPuts(stdout, text); }

int ConFlush() { return Flush(stdout); }

int ConPutsStdoutFlush(const char* text) { return ConPutsFlush(stdout, text); }

int ConPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = ConVPrintf(stdout, format, args);
  va_end(args);
  return result;
}

int ConSetMode(int mode) {
  int previous = ConsoleMode;
  ConsoleMode = mode;
  return previous;
}

int ConGetMode() { return ConsoleMode; }

void CliPrintError(const char* text) {
  std::string line = text == StrEmptySentinel ? ErhGetMsg() : (text != nullptr ? text : "");
  line += '\n';
  ConPutsFlush(stderr, line.c_str());
}

void CliCheckOutputAtExit(int failure) {
  OutputFailure = failure;
  static const bool registered = atexit(CheckOutput) == 0;
  (void)registered;
}

int CliExitStatus(const char* text, int failure, int* status) {
  constexpr int kLowest = 0;
  constexpr int kHighest = 255;
  int code = 0;
  const int read = StrToIntInRange(text, kLowest, kHighest, &code);
  if (read == -1) return -1;
  *status = read == 1 ? code : failure;
  return 0;
}

int ConVPrintMsg(FILE* stream, int set, int number, va_list args) {
  return ConPutsFlush(stream, NlsVFormatMsg(set, number, args));
}

void CliPrintMsgV(int set, int number, va_list args) {
  char text[NlsFormatBufSize];
  StrCopyBuf(text, NlsVFormatMsg(set, number, args));
  const size_t n = strlen(text);
  if (n > 0 && text[n - 1] == '\n') text[n - 1] = '\0';
  CliPrintError(text);
}

void CliPrintResult(int type, const char* text, const void*, const char* a1, const char* a2,
                    const char* a3) {
  if (text != nullptr)
    ConPutsStdoutFlush(NlsFormatMsg(NlsSetCommon, ResultMsg, text, StrOrEmpty(a1), StrOrEmpty(a2),
                                    StrOrEmpty(a3)));
  else
    for (const ResultWord& word : ResultWords)
      if (word.type == type) ConPrintf("%s\n", NlsGetLiteral(word.literal));
}
