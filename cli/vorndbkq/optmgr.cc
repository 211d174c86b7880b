// Option manager of vorndbkq: the trace words (command line or "ZX3OPTS"),
// the walk over the option words with their arguments, the password
// prompts, and the usage and version.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>

#include "cli.h"
#include "cmninit.h"
#include "dbg.h"
#include "env.h"
#include "keyword.h"
#include "nls.h"
#include "objname.h"
#include "safemem.h"
#include "scramble.h"
#include "str.h"
#include "strmsg.h"
#include "vorndbkq.h"
#include "zx3file.h"

static const char SrcId[] = "$Header: /src/cli/vorndbkq/optmgr.cc /main/1 2026/12/12 vorn $";

KqOptions KqOpts;

namespace {

constexpr int kTraceLevel = 99;
constexpr char kDebugWord[] = "-debug";
constexpr char kOptsVariable[] = "ZX3OPTS";
constexpr int kVersionLen = 255;
constexpr int kBadLun = 13;  // OptParseOptions: the number after -lun did not read

enum OptionId {
  OptHelp = 1,
  OptVersion = 2,
  OptDebug = 3,
  OptExclude = 4,
  OptPut = 5,
  OptGet = 6,
  OptCheck = 7,
  OptInit = 8,
  OptForce = 9,
  OptDelete = 10,
  OptIr = 11,
  OptSession = 12,
  OptServer = 13,
  OptLun = 14,
  OptKqPasswd = 17,
  OptTvlPasswd = 18,
  OptHeader = 19,
  OptDbCheck = 20,
  OptTest = 100,  // no action: handled like an unknown word
};

constexpr CliKeyword kOptions[] = {
    {OptHelp, "h[elp", 0},
    {OptVersion, "ver[sion", 0},
    {OptDebug, "debug", 0},
    {OptExclude, "exc[lude", 0},
    {OptPut, "put", 0},
    {OptGet, "get", 0},
    {OptCheck, "check", 0},
    {OptInit, "init", 0},
    {OptForce, "force", 0},
    {OptDelete, "del[ete", 0},
    {OptIr, "ir", 0},
    {OptSession, "sess[ion", 0},
    {OptServer, "ser[ver", 0},
    {OptLun, "lun", 0},
    {OptKqPasswd, "kqp[asswd", 0},
    {OptTvlPasswd, "tvlp[asswd", 0},
    {OptHeader, "he[ader", CLI_KW_NEGATABLE},
    {OptDbCheck, "dbc[heck", 0},
    {OptTest, "t[est", 0},
};
constexpr int kOptionRows = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);

// The trace words read from ZX3OPTS, kept for the life of the process.
std::string envWords[3];

// The walk over the words: the index of the word in hand.
struct Walk {
  int argc;
  char** argv;
  int i;
  bool excludeSeen;
  // The word after the one in hand when it exists and is no option.
  const char* Plain() const {
    return i + 1 < argc && argv[i + 1][0] != '-' ? argv[i + 1] : nullptr;
  }
  char* Take() { return argv[++i]; }
};

void Replace(char** slot, char* text) {
  SAFE_FREE(*slot);
  *slot = text;
}

// Prints the message and the usage, then ends the process with -1.
[[noreturn]] void ArgumentError(int message, const char* word = nullptr) {
  KqPrintMsg(message, word);
  OptPrintUsage();
  exit(KqExitFailed);
}

void SetDebugWords(Walk& w) {
  KqOpts.flags |= KqFlagTrace;
  for (const char** slot : {&KqOpts.ranges, &KqOpts.postfix, &KqOpts.select}) {
    if (w.Plain() == nullptr) break;
    *slot = w.Take();
  }
}

// -delete ID: "Y/M/D-N", or "N" for today; the user form in sessId.
void SetDeleteSession(Walk& w) {
  const char* word = w.Plain();
  if (word == nullptr) ArgumentError(KqMsgBadArguments);
  // Only the two whole forms (a date alone is refused); the conversion then
  // refuses a number that is signed or beyond 65535.
  int year = 0, month = 0, day = 0;
  unsigned short number = 0;
  const int n = sscanf(word, "%d/%d/%d-%hu", &year, &month, &day, &number);
  const char* internal = n == 4 || n == 1 ? StrFromUserSessionId(word) : nullptr;
  if (internal == nullptr) ArgumentError(KqMsgBadWord, word);
  // "DATE NNNN" becomes "DATE-N".
  const std::string_view id = internal;
  const size_t blank = id.rfind(' ');
  const std::string user = std::string(id.substr(0, blank)) + "-" +
                           std::to_string(strtoul(internal + blank + 1, nullptr, 10));
  Replace(&KqOpts.sessId, StrDup(user.c_str()));
  KqOpts.mode = KqModeDeleteSession;
  w.Take();
}

void SetSession(Walk& w) {
  const char* word = w.Plain();
  if (word == nullptr) {
    KqOpts.mode = KqModeSessions;
    return;
  }
  const char* id = StrFromUserSessionId(word);
  if (id == nullptr) ArgumentError(KqMsgBadWord, word);
  Replace(&KqOpts.sessId, StrDup(id));
  KqOpts.mode = KqModeSession;
  w.Take();
}

// The LUN of -check, whole: decimal, hexadecimal after "0x" or octal after a
// leading "0", within 0..INT_MAX.
bool ReadCheckLun(const char* word, int* lun) {
  if (!isdigit(static_cast<unsigned char>(word[0]))) return false;  // no blank, sign
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(word, &end, 0);
  if (*end != '\0' || errno == ERANGE || v > INT_MAX) return false;
  *lun = static_cast<int>(v);
  return true;
}

// -lun [N]; kBadLun when N does not read (the mode stays as it was).
int SetLun(Walk& w) {
  const char* word = w.Plain();
  if (word == nullptr) {
    KqOpts.mode = KqModeLun;
    return 0;
  }
  w.Take();
  if (StrToIntInRange(word, 0, INT_MAX, &KqOpts.lun) != 1) {
    KqPrintMsg(KqMsgBadWord, word);
    return kBadLun;
  }
  KqOpts.mode = KqModeLun;
  return 0;
}

// The scrambled copy of a password; the empty text stays empty.
char* Scrambled(const char* password) {
  return password[0] == '\0' ? StrDup("") : ScrambleEncode(password);
}

// Replaces the scrambled password, wiping the one it held.
void ReplacePassword(char* scrambled) {
  StrWipeText(KqOpts.password);
  Replace(&KqOpts.password, scrambled);
}

// The process's dumpable state from before it held a password (the
// scrambler is keyless, so the scrambled copy counts); kNoSecret while it
// holds none.
constexpr int kNoSecret = -1;
int dumpableBefore = kNoSecret;

// From here until ReleaseSecret the process writes no core dump, and other
// processes of its user can neither trace it nor read its memory.
void HoldSecret() {
  if (dumpableBefore != kNoSecret) return;
  dumpableBefore = prctl(PR_GET_DUMPABLE);
  prctl(PR_SET_DUMPABLE, 0);
}

// Once the password is wiped: the dumpable state as it was.
void ReleaseSecret() {
  if (dumpableBefore == kNoSecret) return;
  prctl(PR_SET_DUMPABLE, dumpableBefore);
  dumpableBefore = kNoSecret;
}

// The catalogue prompt without its line end.
std::string Prompt(int number) {
  std::string p = NlsGetMsg(KqNlsSet, number);
  if (!p.empty() && p.back() == '\n') p.pop_back();
  return p;
}

// One line typed at a password prompt: room for one character more than a
// password may have, so that a longer one shows; length counts every
// character typed, so that a NUL among them shows too.
struct Answer {
  char text[KqPasswordLen + 2];
  size_t length;
  bool TooLong() const { return length > static_cast<size_t>(KqPasswordLen); }
  bool HoldsNul() const { return strlen(text) < std::min(length, sizeof text - 1); }
};

// The answers to the password prompt and to its confirmation. They are
// static so that the handler of a signal that ends the program at a prompt
// reaches them: it wipes them before the signal's own action (a core dump,
// say) is taken. A signal that comes while no prompt waits acts on them with
// its own action; there the non-dumpable state (HoldSecret) keeps them out of
// a core.
Answer answers[2];

void WipeAnswers() { StrWipe(answers, sizeof answers); }

// Writes the text to fd as far as it goes.
void WriteText(int fd, std::string_view text) { CmnWriteAll(fd, text.data(), text.size()); }

// The terminal of a password prompt, for the signal handlers: its modes
// before the prompt, the quiet ones, where the prompt is written and the
// prompt itself. quietTty is -1 while no prompt stands; quietSet is 1 while
// the terminal has the quiet modes, which the program sets only while it
// holds the terminal.
volatile sig_atomic_t quietTty = -1;
volatile sig_atomic_t quietOut = -1;
volatile sig_atomic_t quietControlling = 0;  // the program's controlling terminal
volatile sig_atomic_t quietSet = 0;
termios quietSaved{};
termios quietModes{};
std::string_view quietPrompt;
// Set when the prompt was written again: the line typed before is gone.
volatile sig_atomic_t quietAskedAgain = 0;
// The handlers from before the prompt, by signal number, of the signals it
// took.
struct sigaction quietPrevious[NSIG] = {};
constexpr char kLineEnd[] = "\n";

// Writes from a signal handler: as far as one write goes.
void WriteFromHandler(int fd, std::string_view text) {
  const ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
}

// Whether the program may change the terminal's modes: its process group
// holds the terminal's foreground, or the terminal is not its controlling
// one (no job control there). A background job leaves the modes to the shell
// that holds the terminal.
bool HoldsTerminal() { return !quietControlling || tcgetpgrp(quietTty) == getpgrp(); }

// The quiet modes on, what was typed so far dropped, where the program holds
// the terminal; whether they are on.
bool QuietOn() {
  quietSet = quietTty >= 0 && HoldsTerminal() && tcsetattr(quietTty, TCSAFLUSH, &quietModes) == 0;
  return quietSet;
}

// The modes from before the prompt, where the quiet ones are on.
void QuietOff() {
  if (quietSet) tcsetattr(quietTty, TCSAFLUSH, &quietSaved);
  quietSet = 0;
}

// The signal's default action, taken in its handler: the signal raised and
// let through.
void TakeDefaultAction(int sig) {
  signal(sig, SIG_DFL);
  raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// Whether the handling is the disposition given (SIG_DFL or SIG_IGN).
bool Disposed(const struct sigaction& handling, sighandler_t disposition) {
  return !(handling.sa_flags & SA_SIGINFO) && handling.sa_handler == disposition;
}

// The prompt ended by a signal: the answers wiped, the terminal as it was,
// the prompt's line ended. The prompt counts as gone, so that a stop signal
// delivered after that leaves the terminal as it is.
void EndPromptFromHandler() {
  WipeAnswers();
  if (quietSet) {
    QuietOff();
    WriteFromHandler(quietOut, kLineEnd);
  }
  quietTty = -1;
}

// A signal that ends the program at the prompt: the prompt ended, then the
// signal's own action, which ends the program here.
void OnEndingSignal(int sig) {
  EndPromptFromHandler();
  TakeDefaultAction(sig);
}

// A signal of a fault at the prompt: the prompt ended, then the signal goes
// to the handler from before the prompt, or takes its own action. Sent
// again, it waits until this handler returns; a fault the program caused
// comes again as well when the instruction runs again.
void OnFaultSignal(int sig) {
  EndPromptFromHandler();
  if (Disposed(quietPrevious[sig], SIG_DFL)) {
    TakeDefaultAction(sig);
    return;
  }
  sigaction(sig, &quietPrevious[sig], nullptr);
  raise(sig);
}

void OnStopSignal(int sig);

// Continued, also after a stop that no handler sees (SIGSTOP): in the
// foreground, once the shell put its own modes back, the quiet modes again,
// what was typed so far dropped, and the prompt written again. Continued in
// the background, the terminal is the shell's: the program stops at its next
// read (SIGTTIN) and asks once it is in the foreground.
void OnContinue(int) {
  const int saved = errno;
  if (QuietOn()) {
    quietAskedAgain = 1;
    WriteFromHandler(quietOut, quietPrompt);
  }
  errno = saved;
}

// The signals whose default action ends the program, stops it, or
// continues it, at the prompt, and those of a fault, which it takes also
// from a handler the program has (all but an ignored one) and hands on to
// it. held: blocked except while the prompt waits for input. SIGTTIN and
// SIGTTOU are never held: by them the system stops a background job before
// it changes the terminal's modes or reads from it. Nor are the signals of
// a fault: one the program causes while it is blocked ends it at once,
// without a handler.
enum class Action { kEnds, kFault, kStops, kContinues };
struct PromptSignal {
  int sig;
  Action action;
  bool held;
};
constexpr PromptSignal kPromptSignals[] = {
    {SIGHUP, Action::kEnds, true},    {SIGINT, Action::kEnds, true},
    {SIGQUIT, Action::kEnds, true},   {SIGTERM, Action::kEnds, true},
    {SIGALRM, Action::kEnds, true},   {SIGPIPE, Action::kEnds, true},
    {SIGUSR1, Action::kEnds, true},   {SIGUSR2, Action::kEnds, true},
    {SIGXCPU, Action::kEnds, true},   {SIGXFSZ, Action::kEnds, true},
    {SIGVTALRM, Action::kEnds, true}, {SIGPROF, Action::kEnds, true},
    {SIGIO, Action::kEnds, true},     {SIGPWR, Action::kEnds, true},
    {SIGSTKFLT, Action::kEnds, true}, {SIGABRT, Action::kFault, false},
    {SIGBUS, Action::kFault, false},  {SIGFPE, Action::kFault, false},
    {SIGILL, Action::kFault, false},  {SIGSEGV, Action::kFault, false},
    {SIGSYS, Action::kFault, false},  {SIGTRAP, Action::kFault, false},
    {SIGTSTP, Action::kStops, true},  {SIGTTIN, Action::kStops, false},
    {SIGTTOU, Action::kStops, false}, {SIGCONT, Action::kContinues, true},
};
// The real-time signals (SIGRTMIN to SIGRTMAX, known only at run time) end
// the program too.
constexpr PromptSignal kRealTimeSignal = {0, Action::kEnds, true};

// The prompt's row of the signal; nullptr for a signal it leaves alone.
const PromptSignal* PromptRow(int sig) {
  for (const PromptSignal& row : kPromptSignals)
    if (row.sig == sig) return &row;
  return sig >= SIGRTMIN && sig <= SIGRTMAX ? &kRealTimeSignal : nullptr;
}

// The prompt's signals: all of them (heldOnly false) are blocked while any
// of its handlers runs, so that none of them interrupts another; the held
// ones while the prompt's terminal and handlers are set or put back.
sigset_t PromptSignalSet(bool heldOnly) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig = 1; sig < NSIG; ++sig) {
    const PromptSignal* row = PromptRow(sig);
    if (row != nullptr && (row->held || !heldOnly)) sigaddset(&set, sig);
  }
  return set;
}

// The handler that keeps the terminal right for the prompt's signal; no
// SA_RESTART: the read sees EINTR and goes on.
void Handle(int sig) {
  const Action kind = PromptRow(sig)->action;
  struct sigaction action {};
  action.sa_handler = kind == Action::kEnds    ? OnEndingSignal
                      : kind == Action::kFault ? OnFaultSignal
                      : kind == Action::kStops ? OnStopSignal
                                               : OnContinue;
  action.sa_mask = PromptSignalSet(false);
  sigaction(sig, &action, nullptr);
}

// A signal that stops the program (CTRL-Z, or a background job's change or
// read of the terminal): the terminal as it was while the program stands,
// quiet again once it goes on in the foreground.
void OnStopSignal(int sig) {
  const int saved = errno;
  QuietOff();
  TakeDefaultAction(sig);  // stops here until continued
  Handle(sig);
  QuietOn();
  errno = saved;
}

// After a stop and continue that interrupted a change of the terminal, a
// read or a wait: the held signals that came meanwhile act now, with the
// signal mask waiting, before the call is made again (a shell's kill of a
// stopped job is SIGTERM or SIGHUP, then SIGCONT; read again in the
// background, the job would stop at once, SIGTTIN, with the ending signal
// still held). Each wait runs one handler, as each blocks the others, so it
// is repeated until none is left. False when that fails.
bool LetHeldSignalsAct(const sigset_t& waiting) {
  const timespec now{};
  int acted = 0;
  while ((acted = ppoll(nullptr, 0, &now, &waiting)) < 0 && errno == EINTR) {
  }
  return acted >= 0;
}

// The prompt's held signals blocked while this lives (the mask as it was
// afterwards).
class PromptSignalsBlocked {
 public:
  PromptSignalsBlocked() {
    const sigset_t held = PromptSignalSet(true);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~PromptSignalsBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  const sigset_t& Before() const { return before_; }
  PromptSignalsBlocked(const PromptSignalsBlocked&) = delete;
  PromptSignalsBlocked& operator=(const PromptSignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

// A password prompt's terminal with its echo off while this lives. Its
// keyboard signals stay on, so CTRL-C interrupts the prompt as anywhere
// else; the handlers above take the signals that would otherwise act with
// the default action, and the previous actions come back afterwards. The
// held signals are blocked while this lives, except while the prompt waits
// for input (with WaitMask): no handler sees the terminal or the handlers
// half set, and a prompt written again starts the line anew at a known
// point. A background job is stopped (SIGTTOU) before the modes change, and
// reads them once it is in the foreground: they are then the job's own, not
// those of the shell that held the terminal. Holds() is false when the
// modes could not be set (a background job whose shell is gone).
class QuietTerminal {
 public:
  QuietTerminal(int tty, int out, std::string_view prompt) {
    for (int sig = 1; sig < NSIG; ++sig) {
      const PromptSignal* row = PromptRow(sig);
      struct sigaction& before = quietPrevious[sig];
      taken_[sig] = row != nullptr && sigaction(sig, nullptr, &before) == 0 &&
                    (Disposed(before, SIG_DFL) ||
                     (row->action == Action::kFault && !Disposed(before, SIG_IGN)));
      if (taken_[sig]) Handle(sig);
    }
    int set = -1;
    while (set != 0 && tcgetattr(tty, &quietSaved) == 0) {
      quietModes = quietSaved;
      quietModes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      set = tcsetattr(tty, TCSAFLUSH, &quietModes);
      if (set != 0 && (errno != EINTR || !LetHeldSignalsAct(blocked_.Before()))) break;
    }
    if (set != 0) return;
    quietControlling = tcgetpgrp(tty) != -1;
    quietTty = tty;
    quietOut = out;
    quietPrompt = prompt;
    quietSet = 1;
    // A continue before the prompt is written asks for nothing more.
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    const timespec now{};
    sigtimedwait(&cont, nullptr, &now);
  }
  ~QuietTerminal() {
    QuietOff();
    // An ending signal that came while the line was read acts once the mask
    // is put back, with its own action: the answers go first.
    sigset_t pending;
    sigpending(&pending);
    for (int sig = 1; sig < NSIG; ++sig)
      if (taken_[sig] && PromptRow(sig)->action == Action::kEnds && sigismember(&pending, sig) &&
          !sigismember(&blocked_.Before(), sig))
        WipeAnswers();
    for (int sig = 1; sig < NSIG; ++sig)
      if (taken_[sig]) sigaction(sig, &quietPrevious[sig], nullptr);
    quietTty = -1;
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;
  bool Holds() const { return quietTty >= 0; }
  const sigset_t& WaitMask() const { return blocked_.Before(); }

 private:
  PromptSignalsBlocked blocked_;  // first made, last gone
  bool taken_[NSIG] = {};         // by signal number
};

// Whether in is a terminal in non-canonical mode, where a read of 0 bytes
// says only that nothing was typed in the read's time (MIN 0), not that the
// input ended. A terminal that hung up no longer gives its modes.
bool ReadsWithoutLines(int in) {
  termios modes{};
  return tcgetattr(in, &modes) == 0 && !(modes.c_lflag & ICANON);
}

// Reads one line into answer. A read that finds nothing (in does not block,
// or a terminal without lines gives 0 bytes) waits for input with the
// signal mask waiting and reads again, so that the held signals act while
// nothing is there, also when another reader took what the wait saw. Where
// in blocks, it is read only once a wait saw input, so that no read waits
// with the held signals blocked. False when the input ended or failed
// before anything was typed.
bool ReadAnswer(int in, const sigset_t& waiting, Answer& answer) {
  const bool blocks = (fcntl(in, F_GETFL) & O_NONBLOCK) == 0;
  size_t n = 0;
  bool typed = false;
  bool wait = blocks;
  quietAskedAgain = 0;
  for (;;) {
    if (wait) {
      pollfd input{in, POLLIN, 0};
      const int ready = ppoll(&input, 1, nullptr, &waiting);
      if (ready < 0 && (errno != EINTR || !LetHeldSignalsAct(waiting))) break;
      if (ready < 0 && blocks) continue;  // interrupted: waits again
    }
    wait = blocks;
    if (quietAskedAgain) {
      n = 0;
      typed = false;
      quietAskedAgain = 0;
    }
    char c = '\0';
    const ssize_t got = read(in, &c, 1);
    if ((got < 0 && errno == EAGAIN) || (got == 0 && ReadsWithoutLines(in))) {
      wait = true;
      continue;
    }
    if (got < 0 && errno == EINTR) {
      if (!LetHeldSignalsAct(waiting)) break;
      continue;
    }
    if (got <= 0) break;
    typed = true;
    if (c == '\n') break;
    if (n + 1 < sizeof answer.text) answer.text[n] = c;
    ++n;
  }
  answer.text[std::min(n, sizeof answer.text - 1)] = '\0';
  answer.length = n;
  return typed;
}

// The terminal to ask on: the controlling terminal, else the terminal on
// the standard input, opened twice: for its modes and the prompt, and for
// reading without blocking. Where the second open fails (no descriptor
// left), the first is read, blocking. Where the terminal does not open at
// all, the prompt goes to stderr and stdin is read, blocking; tty is then
// stdin when that is a terminal, else -1 (no terminal).
struct PromptTerminal {
  int tty = -1;             // its modes
  int in = STDIN_FILENO;    // read
  int out = STDERR_FILENO;  // the prompt
  PromptTerminal() {
    const char* path = "/dev/tty";
    opened_[0] = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (opened_[0] < 0 && isatty(STDIN_FILENO)) {
      path = ttyname(STDIN_FILENO);
      if (path != nullptr) opened_[0] = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    if (opened_[0] >= 0) {
      tty = in = out = opened_[0];
      opened_[1] = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (opened_[1] >= 0) in = opened_[1];
    } else if (isatty(STDIN_FILENO)) {
      tty = STDIN_FILENO;
    }
  }
  ~PromptTerminal() {
    for (int fd : opened_)
      if (fd >= 0) close(fd);
  }
  PromptTerminal(const PromptTerminal&) = delete;
  PromptTerminal& operator=(const PromptTerminal&) = delete;

 private:
  int opened_[2] = {-1, -1};
};

// Asks with the catalogue prompt on the terminal, with its echo off, and
// reads one line into answer; the prompt's line is ended afterwards. Without
// a terminal the prompt goes to stderr and the line comes from stdin, with
// no signal held. False when the input ended or failed before anything was
// typed: no answer at all, unlike an empty line.
bool AskPassword(int number, Answer& answer) {
  const std::string prompt = Prompt(number);
  const PromptTerminal terminal;
  if (terminal.tty < 0) {
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    WriteText(STDERR_FILENO, prompt);
    const bool typed = ReadAnswer(STDIN_FILENO, mask, answer);
    WriteText(STDERR_FILENO, kLineEnd);
    return typed;
  }
  bool typed = false;
  {
    QuietTerminal quiet(terminal.tty, terminal.out, prompt);
    if (!quiet.Holds()) return false;
    WriteText(terminal.out, prompt);
    typed = ReadAnswer(terminal.in, quiet.WaitMask(), answer);
  }
  WriteText(terminal.out, kLineEnd);
  return typed;
}

// The password word after the option, or asked twice on the terminal. The
// word is wiped in place once read, so that the process's command line no
// longer shows it. From here on the process holds a password.
void SetPassword(Walk& w) {
  HoldSecret();
  if (w.Plain() != nullptr) {
    char* word = w.Take();
    ReplacePassword(Scrambled(word));
    StrWipeText(word);
    return;
  }
  auto& [first, second] = answers;
  int refusal = 0;
  if (!AskPassword(KqMsgPassword, first) || !AskPassword(KqMsgPasswordAgain, second))
    refusal = KqMsgPasswordNoAnswer;
  else if (first.TooLong() || second.TooLong())
    refusal = KqMsgPasswordTooLong;
  else if (first.HoldsNul() || second.HoldsNul())
    refusal = KqMsgPasswordNul;
  else if (strcmp(first.text, second.text) != 0)
    refusal = KqMsgPasswordsDiffer;
  else
    ReplacePassword(Scrambled(second.text));
  WipeAnswers();
  if (refusal == KqMsgPasswordNoAnswer) {
    // Nothing changes: the end of the input is no answer, not an empty one.
    KqPrintMsg(refusal);
    exit(KqExitFailed);
  }
  if (refusal == KqMsgPasswordTooLong) {
    KqPrintMsg(refusal, KqPasswordLen);
    OptPrintUsage();
    exit(KqExitFailed);
  }
  if (refusal != 0) ArgumentError(refusal);
}

// The option word in hand, by id; -1 for an unknown word, kBadLun, else 0.
int ReadOption(Walk& w, int id) {
  switch (id) {
    case OptHelp:
      OptPrintUsage();
      exit(KqExitOk);
    case OptVersion:
      OptPrintVersion();
      exit(KqExitOk);
    case OptDebug:
      SetDebugWords(w);
      return 0;
    case OptExclude:
      w.excludeSeen = true;
      return 0;
    case OptPut:
    case OptGet:
      if (w.Plain() == nullptr) ArgumentError(KqMsgNoFile);
      KqOpts.mode = id == OptPut ? KqModePut : KqModeGet;
      KqOpts.localFile = w.Take();
      return 0;
    case OptCheck: {
      if (w.Plain() == nullptr || w.i + 2 >= w.argc) ArgumentError(KqMsgBadArguments);
      KqOpts.wwn = w.Take();
      if (!ReadCheckLun(w.Take(), &KqOpts.lun)) ArgumentError(KqMsgBadArguments);
      KqOpts.mode = KqModeCheck;
      return 0;
    }
    case OptInit:
      KqOpts.mode = w.excludeSeen ? KqModeInitExcl : KqModeInit;
      return 0;
    case OptForce:
      KqOpts.flags |= KqFlagForce;
      return 0;
    case OptDelete:
      if (w.excludeSeen)
        KqOpts.mode = KqModeDeleteExcl;
      else
        SetDeleteSession(w);
      return 0;
    case OptIr:
      KqOpts.ir = 1;
      return 0;
    case OptSession:
      SetSession(w);
      return 0;
    case OptServer:
      Replace(&KqOpts.server, StrDup(w.i + 1 < w.argc ? w.Take() : ""));
      return 0;
    case OptLun:
      return SetLun(w);
    case OptKqPasswd:
      if (w.Plain() == nullptr) ArgumentError(KqMsgBadArguments);
      KqOpts.wwn = w.Take();
      KqOpts.mode = KqModeKqPassword;
      SetPassword(w);
      return 0;
    case OptTvlPasswd:
      if (w.Plain() == nullptr) ArgumentError(KqMsgBadArguments);
      KqOpts.wwn = w.Take();
      KqOpts.mode = KqModeTvlPassword;
      if (w.Plain() == nullptr || w.i + 2 >= w.argc || w.argv[w.i + 2][0] == '-')
        ArgumentError(KqMsgBadArguments);
      KqOpts.user = w.Take();
      SetPassword(w);
      return 0;
    case OptDbCheck:
      KqOpts.mode = KqModeDbCheck;
      return 0;
    default:
      return -1;
  }
}

}  // namespace

int OptInit(int argc, char** argv) {
  static const char fn[] = "OptInit";
  DBG_FCN_IN(fn, kTraceLevel, "argc=%d", argc);
  OptFree();
  KqOpts = KqOptions{};
  KqOpts.ranges = KqOpts.postfix = KqOpts.select = StrEmptySentinel;
  DBG_TRACE(kTraceLevel, "vorndbkq started");
  for (int i = 1; i + 2 < argc; ++i) {
    if (strcmp(argv[i], kDebugWord) != 0) continue;
    KqOpts.ranges = argv[i + 1];
    KqOpts.postfix = argv[i + 2];
    if (i + 3 < argc && argv[i + 3][0] != '-') KqOpts.select = argv[i + 3];
    KqOpts.flags |= KqFlagTrace;
    DBG_FCN_OUT(fn, kTraceLevel, "ret=%d", 0);
    return 0;
  }
  const char* opts = GetEnv(kOptsVariable);
  char* words[3] = {};
  const int n =
      opts != nullptr ? sscanf(opts, "-debug %ms %ms %ms", &words[0], &words[1], &words[2]) : 0;
  if (n == 2 || n == 3) {
    const char** slots[] = {&KqOpts.ranges, &KqOpts.postfix, &KqOpts.select};
    for (int i = 0; i < n; ++i) {
      envWords[i] = words[i];
      *slots[i] = envWords[i].c_str();
    }
    KqOpts.flags |= KqFlagTrace;
  }
  for (char* word : words) free(word);  // sscanf's own allocations
  DBG_FCN_OUT(fn, kTraceLevel, "ret=%d", 0);
  return 0;
}

int OptParseOptions(int argc, char** argv) {
  static const char fn[] = "OptParseOptions";
  DBG_FCN_IN(fn, kTraceLevel, "argc=%d", argc);
  int ret = 0;
  Walk w{argc, argv, 1, false};
  for (; w.i < argc; ++w.i) {
    const char* word = argv[w.i];
    if (word[0] != '-') continue;
    int negated = 0;
    const int id = CliFindKeyword(word + 1, kOptions, kOptionRows, &negated);
    if (id == OptHeader) {
      if (negated) KqOpts.flags |= KqFlagNoHeader;
      continue;
    }
    const int r = id < 0 ? -1 : ReadOption(w, id);
    if (r < 0) {
      KqPrintMsg(KqMsgUnknownOption, word);
      ret = -1;
    } else if (r != 0 && ret == 0) {
      ret = r;
    }
  }
  // Traced only now that the password words are wiped.
  for (int i = 0; i < argc; ++i) DBG_TRACE(kTraceLevel, "argv[%d]=%s", i, argv[i]);
  DBG_FCN_OUT(fn, kTraceLevel, "ret=%d, mode=%d", ret, KqOpts.mode);
  return ret;
}

void OptPrintUsage(void) { KqPrintMsg(KqMsgUsage); }

void OptPrintVersion(void) {
  char version[kVersionLen + 1];
  CmnGetVersionString(sizeof version, version);
  ConPrintf("%s\n", version);
  ConFlush();
}

void OptFree(void) {
  ReplacePassword(nullptr);
  ReleaseSecret();
  for (char** slot : {&KqOpts.server, &KqOpts.sessId}) Replace(slot, nullptr);
}
