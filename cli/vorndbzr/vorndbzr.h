// vorndbzr: administers what the cell manager keeps for split-mirror backups
// on the ZR disk-array family: the LDEV records of the sessions, the ZR
// exclude file and the device records. One run does one job.
#pragma once

#include <cstdio>

// Catalogue set of the command and its messages.
inline constexpr int ZrNlsSet = 226;
inline constexpr int ZrMsgUsage = 1;
inline constexpr int ZrMsgUnknownOption = 10;
inline constexpr int ZrMsgPutGetPlace = 11;
inline constexpr int ZrMsgNoSessionId = 12;
inline constexpr int ZrMsgNoSerialLdev = 13;
inline constexpr int ZrMsgNoExcludeOption = 14;
inline constexpr int ZrMsgNoDatabase = 20;
inline constexpr int ZrMsgStartFailed = 22;
inline constexpr int ZrMsgNoMajorOption = 24;
inline constexpr int ZrMsgSyntaxError = 32;
inline constexpr int ZrMsgStoreExclFailed = 40;
inline constexpr int ZrMsgGetExclFailed = 41;
inline constexpr int ZrMsgListFailed = 42;
inline constexpr int ZrMsgNoSessionRecord = 43;
inline constexpr int ZrMsgNoLdevRecord = 44;
inline constexpr int ZrMsgNotANumber = 45;
inline constexpr int ZrMsgNoExclude = 46;
inline constexpr int ZrMsgAddFailed = 60;
inline constexpr int ZrMsgUpdateFailed = 61;
inline constexpr int ZrMsgRemoveFailed = 62;
inline constexpr int ZrMsgRemoveAllFailed = 63;
inline constexpr int ZrMsgCmListFailed = 64;
inline constexpr int ZrMsgBadCmArgument = 65;
inline constexpr int ZrMsgInstanceRange = 66;
inline constexpr int ZrMsgInstanceTaken = 67;
inline constexpr int ZrMsgSessionHeader = 100;
inline constexpr int ZrMsgSessionLdev = 101;
inline constexpr int ZrMsgExcluded = 102;
inline constexpr int ZrMsgNotExcluded = 103;
inline constexpr int ZrMsgSessionCount = 104;
inline constexpr int ZrMsgSession = 105;
inline constexpr int ZrMsgLdevCount = 106;
inline constexpr int ZrMsgLdev = 107;
inline constexpr int ZrMsgLdevInFull = 108;
inline constexpr int ZrMsgDefaultExclude = 200;

// Texts taken from the KQ command's set.
inline constexpr int ZrKqNlsSet = 229;
inline constexpr int ZrKqMsgUnreadable = 30;
inline constexpr int ZrKqMsgUnwritable = 31;

// Exit codes.
inline constexpr int ZrExitOk = 0;
inline constexpr int ZrExitFailure = 1;

enum ZrMode {
  ZrModeNone,        // -debug given, no major option
  ZrModeNotYet,      // neither -debug nor a major option
  ZrModeUsage,       // -help: usage printed
  ZrModeUsageError,  // usage printed after a usage error
  ZrModeVersion,
  ZrModeGet,
  ZrModePut,
  ZrModeCheck,
  ZrModeInit,
  ZrModeDelete,
  ZrModeSessList,
  ZrModeSessShow,
  ZrModeLdevList,
  ZrModeLdevShow,
  ZrModeAdd,
  ZrModeUpdate,
  ZrModeRemove,
  ZrModeRemoveAll,
  ZrModeCmList,
};

inline constexpr int ZrWordLen = 255;   // each -debug word
inline constexpr int ZrSystemLen = 71;  // room of the system word
inline constexpr int ZrVersionLen = 255;

// The option values of the run, cleared by OptInit.
struct ZrOptions {
  const char* sessId;  // the command-line word itself
  char postfix[ZrWordLen + 1];
  char ranges[ZrWordLen + 1];
  char select[ZrWordLen + 1];
  char system[ZrSystemLen + 1];
  const char* localFile;  // the command-line word itself
  int mode;
  int cmSerial;
  int serial;
  int ldev;
  int ldevGiven;  // -cm forms: an LDEV word was given
  int instance;   // -1: not given
  int ir;         // -ir anywhere
  int cm;         // -cm anywhere
};
extern ZrOptions ZrOpts;

// Copies the -debug words into ZrOpts before the runtime starts; 1 when
// -debug has no word after it or the next word starts with '-', else 0.
int OptPreParseDebug(int argc, char** argv);
// Clears ZrOpts, selects the mode and reads its arguments; 0, or 1 when an
// argument is not valid (message printed).
int OptInit(int argc, char** argv);
// Reports unknown options; always 0.
int OptParseOptions(int argc, char** argv);
// CU:LDEV in hexadecimal or a decimal LDEV; 0, or 1 when it is neither.
int OptParseLdev(const char* text, int* ldev);
void OptPrintUsage(void);
void OptPrintVersion(void);

// Syntax check of an exclude-file text: 0 valid, 1 at the first error.
int Process(const char* text);

// Prints message number of set 226 on the stream.
void ZrPrintMsg(FILE* stream, int number, ...);
