/*
 * Runs the command from start to exit code: parses the options, does the work unless parsing ended
 * the command, then cleans up.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cli.h"
#include "cmninit.h"
#include "nls.h"
#include "vornusers.h"

void UsrPrintMsg(bool toStderr, int number, ...) {
  va_list args;
  va_start(args, number);
  ConVPrintMsg(toStderr ? stderr : stdout, UsrNlsSet, number, args);
  va_end(args);
}

void UsrCleanup(void) {
  UsrResetOptions();
  CmnExit();
}

int main(int argc, char** argv) {
  CliCheckOutputAtExit(UsrExitFailure);
  UsrParser(argc, argv);
  if (!UsrOpts.stop) UsrProcess();
  // Must be read before UsrCleanup, which zeroes UsrOpts.
  const int exitCode = UsrOpts.exitCode;
  UsrCleanup();
  exit(exitCode);
}
