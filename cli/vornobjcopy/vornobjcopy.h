// vornobjcopy: turns its command line into a copy specification, starts an
// object copy session on the cell manager with it and follows the session
// until it ends (or, without monitoring, prints the session's key).
#pragma once

#include <cstddef>

#include "copyentries.h"
#include "ivec.h"
#include "objectcopy.h"

// Catalogue set of the command and its messages.
inline constexpr int OcNlsSet = 57;
inline constexpr int OcMsgUsage = 1;
inline constexpr int OcMsgUsageMore = 2;
inline constexpr int OcMsgPrompt = 10;
inline constexpr int OcMsgSessionKey = 11;
inline constexpr int OcMsgFullFailed = 12;
inline constexpr int OcMsgCleanRequest = 20;
inline constexpr int OcMsgNoCopyRights = 30;
inline constexpr int OcMsgNoListRights = 31;

// Exit codes.
inline constexpr int OcExitOk = 0;
inline constexpr int OcExitUsage = 1;
inline constexpr int OcExitFailure = 3;

// Start message and buffers.
inline constexpr int OcMsgOptionsCode = 2;  // MSG_OPTIONS
inline constexpr int OcBufSize = 81920;
inline constexpr int OcSessionType = 16;  // object copy session
inline constexpr size_t OcDebugWordLen = 255;
inline constexpr size_t OcVersionLen = 255;
inline constexpr size_t OcSessionLen = 16;  // internal session identifier

// Parser state of the run.
struct OcState {
  int exitCode;
  int stop;            // the run ends without further work
  int mode;            // OC_MODE_*
  const char* server;  // StrEmptySentinel: none given; else a heap copy
  char dbgRanges[OcDebugWordLen + 1];
  char dbgPostfix[OcDebugWordLen + 1];
  char dbgSelect[OcDebugWordLen + 1];
  int monitor;
  int wholeSpec;  // options go to the specification's OPTIONS
  int postBackups;
  int postConsolidations;
  int sessionGiven;
  const char* copyList;  // points into argv
  char objectName[OcObjectNameSize];
  char baseSession[OcSessionLen + 1];
  char version[OcVersionLen + 1];
  char startMsg[OcBufSize];
  CopySpec spec;
  CopyPending pending;
  IVec fullSessions;
  int metCount;  // object options and -targetdevice options met
};
extern OcState OcRun;

void SetDefaults(void);
void Initialize(int argc, char** argv);
void Process(int argc, char** argv);
void ExitCommand(void);
// Prints the usage; exit code 1 and the stop flag set. Returns 1.
int UsageError(void);
void PrintUsage(void);
// Prints catalogue message number of set 57 on stdout or stderr.
void OcPrintMsg(bool toStderr, int number, ...);
