// Console output helpers, the error printer and the result printer.
#include "cli.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "erh.h"
#include "nls.h"
#include "str.h"
#include "strmsg.h"

namespace {

int ConsoleMode = 1;
bool Listing = false;  // between ConListingBegin and ConListingEnd

constexpr int ResultMsg = 46;  // (30, 46): result with a text
// Result types printed as a literal word when no text is given.
struct ResultWord {
  int type;
  int literal;
};
constexpr ResultWord ResultWords[] = {{1, 3693}, {6, 3680}};

}  // namespace

int ConPuts(FILE* stream, const char* text) { return fputs(text, stream); }

// A listing's standard output is flushed at its end (or before anything goes
// to another stream), so its lines go out in large writes; on a terminal the
// stream's line buffering still shows each line at once.
int ConPutsFlush(FILE* stream, const char* text) {
  const bool deferred = Listing && stream == stdout;
  if (Listing && !deferred) fflush(stdout);
  int result = fputs(text, stream);
  if (!deferred) fflush(stream);
  return result;
}

void ConListingBegin() { Listing = true; }

void ConListingEnd() {
  Listing = false;
  fflush(stdout);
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

int ConFlush() { return fflush(stdout); }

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

int CliExitStatus(int code, int failure) {
  constexpr int kLowest = 0;
  constexpr int kHighest = 255;
  return code < kLowest || code > kHighest ? failure : code;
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
