// vorndbkq: administers what the cell manager keeps for split-mirror backups
// on the KQ disk-array family: the LUN entries of the sessions, the KQ
// exclude file and the stored passwords of arrays and management hosts. It
// also deletes a session through the integration agent on the session's
// application system, lists the LUN entries and repairs them. One run does
// one job.
#pragma once

#include <cstdint>

// Catalogue set of the command and its messages.
inline constexpr int KqNlsSet = 229;
inline constexpr int KqMsgUsage = 1;
inline constexpr int KqMsgCellManager = 2;  // stands for the cell manager without -server
inline constexpr int KqMsgYes = 3;
inline constexpr int KqMsgNo = 4;
inline constexpr int KqMsgAll = 5;
inline constexpr int KqMsgUnknownOption = 10;
inline constexpr int KqMsgNoFile = 11;
inline constexpr int KqMsgBadWord = 12;
inline constexpr int KqMsgBadArguments = 14;
inline constexpr int KqMsgNoMode = 15;
inline constexpr int KqMsgNoDatabase = 20;
inline constexpr int KqMsgStartFailed = 22;
inline constexpr int KqMsgNoRight = 24;
inline constexpr int KqMsgNoAgent = 25;
inline constexpr int KqMsgAgentBroken = 26;
inline constexpr int KqMsgUnwritable = 31;
inline constexpr int KqMsgUnreadable = 32;
inline constexpr int KqMsgSyntaxError = 33;
inline constexpr int KqMsgStoreExclFailed = 40;
inline constexpr int KqMsgGetExclFailed = 41;
inline constexpr int KqMsgListFailed = 43;
inline constexpr int KqMsgInitQuestion = 50;
inline constexpr int KqMsgInitDone = 51;
inline constexpr int KqMsgInitFailed = 52;
inline constexpr int KqMsgInitCancelled = 53;
inline constexpr int KqMsgPassword = 60;
inline constexpr int KqMsgPasswordAgain = 61;
inline constexpr int KqMsgPasswordsDiffer = 62;
inline constexpr int KqMsgPasswordFailed = 63;
inline constexpr int KqMsgPasswordStored = 64;
inline constexpr int KqMsgPasswordDeleted = 65;
inline constexpr int KqMsgPasswordNoAnswer = 66;
inline constexpr int KqMsgPasswordTooLong = 67;
inline constexpr int KqMsgPasswordNul = 68;
inline constexpr int KqMsgCheckHeader = 70;
inline constexpr int KqMsgEntryUnreadable = 71;
inline constexpr int KqMsgOldEntryKept = 72;
inline constexpr int KqMsgRewriteFailed = 73;
inline constexpr int KqMsgRepairQuestion = 74;
inline constexpr int KqMsgCheckOk = 75;
inline constexpr int KqMsgCheckErrors = 76;
inline constexpr int KqMsgNotExcluded = 77;
inline constexpr int KqMsgExcluded = 78;
inline constexpr int KqMsgDeleting = 80;
inline constexpr int KqMsgNoSession = 81;
inline constexpr int KqMsgNoEntry = 100;
inline constexpr int KqMsgDefaultExclude = 200;
// Listing numbers, also the numbers of their headers.
inline constexpr int KqListSessions = 101;
inline constexpr int KqListLuns = 102;
inline constexpr int KqListByLun = 103;

// Exit codes besides the agent's own.
inline constexpr int KqExitOk = 0;
inline constexpr int KqExitUsage = 1;  // also: not excluded, syntax error, no database
inline constexpr int KqExitFailed = -1;

// Run modes; the values are those of the mode field.
enum KqMode {
  KqModeNone = 0,
  KqModeGet = 1,
  KqModePut = 2,
  KqModeCheck = 3,
  KqModeInit = 4,
  KqModeInitExcl = 5,
  KqModeDeleteSession = 6,
  KqModeDeleteExcl = 7,
  KqModeSessions = 8,
  KqModeSession = 9,
  KqModeLun = 11,
  KqModeKqPassword = 12,
  KqModeTvlPassword = 13,
  KqModeDbCheck = 14,
};

// Bits of the caller's rights word.
inline constexpr uint32_t KqRightExclude = 0x1000;  // exclude file, passwords
inline constexpr uint32_t KqRightErase = 0x2000;    // removals, delete, repair

// Bits of KqOptions.flags.
inline constexpr int KqFlagForce = 1;
inline constexpr int KqFlagNoHeader = 2;
inline constexpr int KqFlagTrace = 16;

inline constexpr int KqAnswerWordLen = 12;  // yes, no and all words
inline constexpr int KqAnswerLen = 11;      // one line of the standard input
inline constexpr int KqPasswordLen = 255;   // a typed password

// The option values of the run, cleared by OptInit. Borrowed texts are
// command-line words (or the ZX3OPTS words, kept by the option manager);
// owned ones are heap copies that OptFree releases.
struct KqOptions {
  char* sessId;           // owned: -delete in user form, -session in internal form
  const char* postfix;    // borrowed
  const char* ranges;     // borrowed
  const char* select;     // borrowed
  const char* localFile;  // borrowed
  char* server;           // owned
  int mode;
  const char* wwn;  // borrowed: -check, -kqpasswd, the host of -tvlpasswd
  char* password;   // owned: the scrambled password, empty to delete
  const char* user;
  int lun;
  int ir;
  int flags;
};
extern KqOptions KqOpts;

// Clears KqOpts and takes the trace words of the first "-debug" with two
// words after it, else of "ZX3OPTS"; 0.
int OptInit(int argc, char** argv);
// Reads every option into KqOpts: 0, -1 after an unknown word, 13 after a
// bad -lun number. Ends the process for -help, -version (0) and argument
// errors (status 255).
int OptParseOptions(int argc, char** argv);
void OptPrintUsage(void);
void OptPrintVersion(void);
void OptFree(void);

// Catalogue message of set 229 with its arguments on stderr.
void KqPrintMsg(int number, ...);
// Reports message number of set 229 as component's error of the severity.
void KqReport(const char* component, int severity, int number, ...);

// Syntax check of an exclude-file text with the KQ automaton (AutoKq, whose
// line counter then tells the line of an error): 0 valid, -1 at the first
// error.
int Process(const char* text);

// The mode actions; each returns the exit code.
int run_get(void);
int run_put(void);
int run_check(void);
int run_init(void);
int run_init_excl(void);
int run_delete(void);
int run_KQpwd_update(void);

// The caller's rights word from the cell manager (a bind of its own); 0 when
// it cannot be read.
uint32_t getUserAcl(void);
// -delete ID: the session's application system from the LUN entries, then
// the conversation with its integration agent; the exit code.
int run_delete_session(uint32_t rights);
// The conversation with the integration agent on KqOpts.server; the exit
// code: the agent's, 0 for its success, -1 when it did not confirm.
int execSNAPA_R1(const char* const* args);

// Listing of the LUN entries matching pattern (NULL: all) in the layout
// 101, 102 or 103; 0, or -1 when none matches or the group cannot be listed.
int print_Sessions(const char* pattern, int listing);
// Checks and repairs every LUN entry; 0 when all are consistent or repaired.
int run_consistency_check(void);

// Reads one answer line (at most KqAnswerLen characters) from stdin into
// answer (KqAnswerLen + 1 bytes); false at the end of the input.
bool KqReadAnswer(char* answer);
// The catalogue word of set 229 without its line end, cut to
// KqAnswerWordLen characters, into word (KqAnswerWordLen + 1 bytes).
void KqAnswerWord(int number, char* word);
// The answer begins with the word (case counts, over the word's length).
bool KqAnswerIs(const char* answer, const char* word);
