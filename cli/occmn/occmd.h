// The frame of the object copy and object consolidation commands: start-up,
// mode detection, the option loop with its handlers, the end of the command
// line with the session's start message, and the session phase (monitor loop
// and command mode). A command describes what differs in an OcCommand and
// hands it to OcMain.
#pragma once

#include <cstddef>
#include <span>

#include "copyentries.h"
#include "ivec.h"
#include "keyword.h"
#include "objectcopy.h"

// Catalogue messages, numbered alike in the set of each command.
inline constexpr int OcMsgUsage = 1;
inline constexpr int OcMsgUsageMore = 2;
inline constexpr int OcMsgPrompt = 10;
inline constexpr int OcMsgSessionKey = 11;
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
inline constexpr size_t OcDebugWordLen = 255;
inline constexpr size_t OcVersionLen = 255;
inline constexpr size_t OcSessionLen = 16;  // internal session identifier
inline constexpr int OcListSlots = 50;      // word lists made by the parser
inline constexpr int OcListBytes = 3200;

// Option identifiers of the rows that both commands' tables share.
enum OcOptionId {
  OcOptVersion = 1,
  OcOptHelp = 2,
  OcOptServer = 3,
  OcOptDebug = 4,
  OcOptFilesystem = 5,
  OcOptWinfs = 6,
  OcOptSession = 10,
  OcOptCopyId = 11,
  OcOptSourceDevice = 12,
  OcOptTargetDevice = 13,
  OcOptKeepCatalog = 21,
  OcOptProtect = 22,
  OcOptLog = 23,
  OcOptLogDirs = 24,
  OcOptLogFile = 25,
  OcOptRecycle = 26,
  OcOptMonitor = 27,
  OcOptList = 28,  // -copylist, -consolidationlist
  OcOptScheduled = 29,
  OcOptPostBackup = 30,
  OcOptConcurrency = 41,
  OcOptCrc = 42,
  OcOptPool = 43,
  OcOptPrealloc = 44,
  OcOptLocationPriority = 45,
  OcOptDynamic = 46,
};

// Object kinds given to StrToObjectName.
inline constexpr int OcKindRawDisk = 1;
inline constexpr int OcKindFilesystem = 2;
inline constexpr int OcKindVornDb = 3;
inline constexpr int OcKindApplication = 5;
inline constexpr int OcKindWinFs = 6;
inline constexpr int OcKindNetware = 8;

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
  int postCount;  // list-mode words given that need -session
  int sessionGiven;
  const char* listName;  // -copylist or -consolidationlist; points into argv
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

// The command line being walked; i is the word being handled.
struct OcWords {
  int argc;
  char** argv;
  int i;
};

// One row of a command's option table: the keyword row that the lookup
// matches, and its action. The handler reads the option at w->i and its
// values, advancing w->i over them; false when the run stops. A row without
// a handler is matched like any other but is an unknown option. A command's
// table is the rows that both commands share (in occmn) and its own.
struct OcOption;
using OcOptionFn = bool (*)(const OcOption& opt, OcWords* w, int negated);
struct OcOption {
  CliKeyword keyword;
  OcOptionFn read;
  int arg;           // object kind, log level, or OcNeedsSession for a list-mode word
  const char* text;  // an application's fixed label, or the field a list-mode word appends
};
inline constexpr int OcCommonOptionRows = 24;  // the rows both commands share
inline constexpr int OcNeedsSession = 1;       // a list-mode word that requires -session

// The options that select a mode.
inline constexpr int OcModeIds = 14;
struct OcModeGroup {
  int mode;
  const char* trace;
  int ids[OcModeIds];  // ended by 0
};

// What sets one command apart.
struct OcCommand {
  const char* progId;  // given to CmnInit and CmnSetProgName
  int nlsSet;          // catalogue set of its messages
  int sessionType;
  std::span<const OcOption> options;   // its own rows, besides those both commands share
  std::span<const OcModeGroup> modes;  // in the order DetectMode tests them
  const char* listTwiceTrace;          // traced at a second list name; NULL: none
  const char* rightsTrace;             // traced when neither rights bit is set
  const char* specField;               // the start-message field before the specification text
  const char* specTitle;               // names the text in its traces
  int (*putText)(const char* text);    // console output on stdout
  int (*file)(void);  // files what is pending (AddToList with the command's rule): 1 or -1
};
extern const OcCommand* OcCmd;

// Runs the command: Initialize, Process unless stopped, ExitCommand, and
// exits with the exit code.
[[noreturn]] void OcMain(const OcCommand* cmd, int argc, char** argv);

void SetDefaults(void);
void Initialize(int argc, char** argv);
// Sets the mode from the options present; 0, or 1 after a usage error.
int DetectMode(int argc, char** argv);
void Process(int argc, char** argv);
void ExitCommand(void);
// Prints the usage; exit code 1 and the stop flag set. Returns 1.
int UsageError(void);
void PrintUsage(void);
// Without -server, the cell manager's name from the client configuration;
// false after printing the error (exit code 1, stop flag set).
bool OcReadServer(void);
// Prints catalogue message number of the command's set on stdout or stderr.
void OcPrintMsg(bool toStderr, int number, ...);

// Acts on one session-manager message as the monitor loop does: prints what
// it carries and sets the exit code, the stop flag or the interrupted flag;
// one that does not parse is ignored. false on a malformed message, after
// printing the error (exit code 3). The text stays the caller's.
bool OcHandleMessage(char* text);

// One call each to the session manager of handle, tried again after an
// interrupt (running the command mode when asked); 0, or -1 with the error
// marked. Both do nothing once the stop flag is set.
int WriteToSM(int handle, const char* text);
int ReadFromSM(int handle, char** text);  // the message is the caller's to free

// Helpers of the option handlers.
bool OcUsageStop(void);                         // UsageError; false
const char* OcNextValue(const OcWords& w);      // the next word unless missing or an option
void OcSetText(char** slot, const char* text);  // a heap copy, the old one freed
CopyObject& OcPendingObject(void);
bool OcObjectPending(void);

// Option handlers for the commands' own action rows.
bool OcReadObject(const OcOption& opt, OcWords* w, int negated);    // arg: the object kind
bool OcReadListName(const OcOption& opt, OcWords* w, int negated);  // text: its field
bool OcReadListWord(const OcOption& opt, OcWords* w, int negated);  // text: its field
