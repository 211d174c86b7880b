#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cli.h"
#include "cmninit.h"
#include "nls.h"
#include "vornobjcopy.h"

void OcPrintMsg(bool toStderr, int number, ...) {
  FILE* stream = toStderr ? stderr : stdout;
  va_list args;
  va_start(args, number);
  ConVPrintf(stream, NlsGetMsg(OcNlsSet, number), args);
  va_end(args);
  fflush(stream);
}

void ExitCommand(void) { CmnExit(); }

int main(int argc, char** argv) {
  Initialize(argc, argv);
  if (!OcRun.stop) Process(argc, argv);
  ExitCommand();
  exit(OcRun.exitCode);
}
