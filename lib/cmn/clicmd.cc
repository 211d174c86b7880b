// Interactive command mode of the copy commands: a prompt on the terminal,
// one answer line read within 30 seconds, CTRL-C leaves with "disconnect".
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "cli.h"
#include "clicmdint.h"
#include "cmnintr.h"
#include "dbg.h"
#include "erh.h"
#include "keyword.h"
#include "nls.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/cmn/clicmd.cc /main/1 2026/12/12 vorn $";

volatile sig_atomic_t CliInterrupted = 0;
volatile sig_atomic_t CliTimedOut = 0;
unsigned CliCommandWaitSeconds = CliCommandTimeout;

namespace {

constexpr CliKeyword CommandTable[] = {
    {CliCmdMount, "mou[nt", 0},           {CliCmdAbort, "abo[rt", 0},
    {CliCmdDisconnect, "dis[connect", 0}, {CliCmdContinue, "con[tinue", 0},
    {CliCmdCancel, "can[cel", 0},
};

// Catalogue messages of set 30.
constexpr int MsgLeaving = 20;      // leaving command mode
constexpr int MsgPromptStart = 21;  // before the caller's prompt
constexpr int MsgPromptEnd = 26;    // after the choices
constexpr int MsgTimedOut = 27;
constexpr int MsgDisconnecting = 28;

// Choices offered in the prompt, in this order.
struct PromptChoice {
  int bit;
  int msg;
};
constexpr PromptChoice PromptChoices[] = {
    {CliCmdAbort, 22}, {CliCmdCancel, 23}, {CliCmdMount, 24}, {CliCmdDisconnect, 25}};

constexpr char WordSeparators[] = " ";

enum class ReadResult { Line, TimedOut, Interrupted, End };

void PutCommon(int msg) { ConPutsStdoutFlush(NlsFormatMsg(NlsSetCommon, msg)); }

void PrintPrompt(const char* prompt, int allowed) {
  PutCommon(MsgPromptStart);
  ConPutsStdoutFlush(StrOrEmpty(prompt));
  for (const PromptChoice& choice : PromptChoices)
    if (allowed & choice.bit) PutCommon(choice.msg);
  PutCommon(MsgPromptEnd);
}

// One line from the standard input within CliCommandWaitSeconds. SIGALRM
// is installed without SA_RESTART so that it interrupts the read; the alarm
// is cancelled and the caller's SIGALRM action restored before returning.
ReadResult ReadLine(char* line, int size, int& err) {
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = CliAlarmHandler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, &previous);
  CliTimedOut = 0;
  alarm(CliCommandWaitSeconds);
  clearerr(stdin);
  errno = 0;
  char* got = fgets(line, size, stdin);
  err = errno;
  alarm(0);
  sigaction(SIGALRM, &previous, nullptr);

  if (got != nullptr) return ReadResult::Line;
  if (CliTimedOut) {
    DBG_TRACE(10, "Alarm interrupt\n");
    return ReadResult::TimedOut;
  }
  if (err == EINTR) {
    if (CliInterrupted) DBG_TRACE(10, "CTRL-C interrupt\n");
    return ReadResult::Interrupted;
  }
  return ReadResult::End;
}

// The state an answer line leads to (0: ask again), or -1 for a line
// without a word.
int Interpret(char* line, int allowed, char* word) {
  size_t len = strlen(line);
  if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
  char* save = nullptr;
  const char* first = strtok_r(line, WordSeparators, &save);
  if (first == nullptr) return -1;
  int negated = 0;
  int id = CliFindKeyword(first, CommandTable, static_cast<int>(std::size(CommandTable)), &negated);
  switch (id) {
    case CliCmdMount:
    case CliCmdCancel: {
      const char* second = strtok_r(nullptr, WordSeparators, &save);
      if (!(allowed & id) || second == nullptr) return 0;
      StrCopyBuf(word, CliCommandWordLen + 1, second);
      return id;
    }
    case CliCmdAbort:
    case CliCmdDisconnect:
      return (allowed & id) ? id : 0;
    case CliCmdContinue:
      return id;
    default:
      DBG_TRACE(10, "Command mode-> Option not known\n");
      return 0;
  }
}

int Leave(int state) {
  CliInterrupted = 0;
  return state;
}

}  // namespace

void CliCtrlCHandler(int) {
  CliInterrupted = 1;
  CmnNoteInterrupt();
}

void CliAlarmHandler(int) {
  CliTimedOut = 1;
  CmnNoteInterrupt();
}

void CliSetCommandModeIntr() {
  static const char fcn[] = "CliSetCommandModeIntr";
  struct sigaction action = {};
  action.sa_handler = CliCtrlCHandler;
  action.sa_flags = 0;
  if (sigemptyset(&action.sa_mask) == -1)
    DBG_TRACE(DBG_LEVEL_ERROR, "%s: sigemptyset() failed, errcode=%d", fcn, errno);
  if (sigaction(SIGINT, &action, nullptr) == -1)
    DBG_TRACE(DBG_LEVEL_ERROR, "%s: sigaction() failed, errcode=%d [signal=SIGINT]", fcn, errno);
}

int CliCommandMode(const char* prompt, int allowed, char* word) {
  if (!isatty(STDIN_FILENO)) {
    CliPrintError(ErhStrError(errno));
    return Leave(CliCmdContinue);
  }
  int state = 0;
  bool ask = true;
  while (state == 0) {
    if (ask) PrintPrompt(prompt, allowed);
    char line[CliCommandWordLen + 1];
    int err = 0;
    switch (ReadLine(line, sizeof line, err)) {
      case ReadResult::TimedOut:
        PutCommon(MsgTimedOut);
        state = CliCmdContinue;
        break;
      case ReadResult::Interrupted:
        state = CliCmdDisconnect;
        break;
      case ReadResult::End:
        // End of input or a read error, also on a terminal (CTRL-D).
        CliPrintError(ErhStrError(err));
        return Leave(CliCmdContinue);
      case ReadResult::Line:
        state = Interpret(line, allowed, word);
        ask = state != -1;
        if (state == -1) state = 0;
        break;
    }
  }
  PutCommon(state == CliCmdDisconnect ? MsgDisconnecting : MsgLeaving);
  return Leave(state);
}
