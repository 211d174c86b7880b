// vornusers: adds a user to the cell's user list, removes users from it, or
// lists the users class by class. The list and the user-class specification
// are single files 1 and 2 of the cell manager's configuration store.
#pragma once
#include <cstdint>

#include "cmninit.h"

// Catalogue set of the command and its messages.
inline constexpr int UsrNlsSet = 69;
inline constexpr int UsrMsgUsage = 1;
inline constexpr int UsrMsgNoRights = 2;
inline constexpr int UsrMsgNoClass = 3;
inline constexpr int UsrMsgUserExists = 4;
inline constexpr int UsrMsgUserAdded = 5;
inline constexpr int UsrMsgNoMatch = 6;
inline constexpr int UsrMsgUserRemoved = 7;
inline constexpr int UsrMsgManyMatches = 8;
inline constexpr int UsrMsgBadClient = 9;
inline constexpr int UsrMsgMember = 10;
inline constexpr int UsrMsgClass = 11;
inline constexpr int UsrMsgNoMembers = 12;
inline constexpr int UsrMsgUnwritable = 13;  // an entry that would not read back

// Exit codes.
inline constexpr int UsrExitOk = 0;
inline constexpr int UsrExitUsage = 1;     // wrong usage or data
inline constexpr int UsrExitFailure = 3;   // start-up, cell manager or communication
inline constexpr int UsrExitNoRights = 7;  // no user-configuration right

// Rights word bit that allows user configuration.
inline constexpr uint32_t UsrRightUserConfig = 0x800;

enum UsrMode { UsrModeNone = 0, UsrModeAdd = 1, UsrModeRemove = 2, UsrModeList = 3 };
enum UsrType { UsrTypeUnset = 0, UsrTypeWindows = 1, UsrTypeUnix = 2 };

inline constexpr int UsrDebugWordLen = 255;  // each "-debug" word
inline constexpr int UsrVersionLen = 255;

// Option state of the run; every text a heap copy (NULL when unset).
struct UsrOptions {
  int mode;
  char* name;
  char* usergroup;
  char* group;
  char* client;
  char* description;
  int type;
  char dbgRanges[UsrDebugWordLen + 1];
  char dbgPostfix[UsrDebugWordLen + 1];
  char dbgSelect[UsrDebugWordLen + 1];
  char* csHost;
  char version[UsrVersionLen + 1];
  int exitCode;
  int stop;  // the command ended before doing its work
};
extern UsrOptions UsrOpts;

void UsrResetOptions(void);
// Reads the command line (argv[0] is the program) and starts the runtime.
void UsrParser(int argc, char** argv);
void UsrProcess(void);
void UsrCleanup(void);

int UsrCheckRights(void);
int UsrCheckUserGroup(void);
void UsrAddUser(void);
void UsrRemoveUser(void);
void UsrListUsers(void);

// Prints catalogue message number of set 69 on stdout or stderr.
void UsrPrintMsg(bool toStderr, int number, ...);
