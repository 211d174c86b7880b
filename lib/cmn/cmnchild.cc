// The parent's side of a run: the SIGCHLD handler, waiting for the child,
// and moving the input text and the output lines between parent and child.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cmnintr.h"
#include "cmnrun.h"
#include "cmnrunint.h"
#include "dbg.h"
#include "erh.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/cmn/cmnchild.cc /main/1 2026/12/12 vorn $";

CmnChildStateRec CmnChildState;

static constexpr int RunTraceLevel = 10;
static constexpr int SigchldTraceLevel = 5;
static constexpr size_t ReadChunk = 4096;

using RunClock = std::chrono::steady_clock;

int CmnRunMillisPerSecond = CMN_RUN_MILLIS_PER_SECOND;

std::chrono::milliseconds CmnRunSeconds(int seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds) * CmnRunMillisPerSecond);
}

void CmnChildReset() {
  CmnChildState.pid = 0;
  CmnChildState.exited = 0;
  CmnChildState.status = 0;
  CmnChildState.err = 0;
  CmnChildState.waitFailed = 0;
}

// Runs in signal context: only waitpid and plain stores. The child is reaped
// only when it has ended; a SIGCHLD of another child leaves the flag unset.
void ChildExit(int) {
  int saved = errno;
  pid_t pid = CmnChildState.pid;
  if (!CmnChildState.exited && pid > 0) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == -1) {
      CmnChildState.err = errno;
      CmnChildState.waitFailed = 1;
      CmnChildState.exited = 1;
    } else if (r == pid) {
      CmnChildState.status = status;
      CmnChildState.exited = 1;
    }
  }
  errno = saved;
}

int CheckStatus(int err, int status, int* out, pid_t pid) {
  static const char fcn[] = "CheckStatus";
  if (err != 0) {
    *out = err;
    DBG_TRACE(RunTraceLevel, "[%s] wait for pid %d failed, errno=%d", fcn, static_cast<int>(pid),
              err);
    return err == EINTR ? CMN_RUN_TIMEOUT : CMN_RUN_FAILED;
  }
  if (WIFEXITED(status)) {
    *out = WEXITSTATUS(status);
    return CMN_RUN_OK;
  }
  *out = WIFSIGNALED(status) ? CMN_RUN_SIGNAL_BASE + WTERMSIG(status) : WEXITSTATUS(status);
  DBG_TRACE(RunTraceLevel, "[%s] pid %d did not end normally (%d)", fcn, static_cast<int>(pid),
            *out);
  return CMN_RUN_FAILED;
}

int WaitForPid(pid_t pid, int* out) {
  int status = 0;
  int err = waitpid(pid, &status, 0) == -1 ? errno : 0;
  return CheckStatus(err, status, out, pid);
}

// The blocked-signal mask of a wait: the current one without SIGCHLD, so
// the handler runs only inside ppoll and cannot slip in between a check of
// the flag and the sleep.
static sigset_t WaitMask(const sigset_t& current) {
  sigset_t mask = current;
  sigdelset(&mask, SIGCHLD);
  return mask;
}

static timespec ToTimespec(RunClock::duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  if (ns < 0) ns = 0;
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

int CmnChildWaitExit(int seconds) {
  static const char fcn[] = "CmnChildWaitExit";
  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  sigset_t waitMask = WaitMask(old);
  RunClock::time_point deadline = RunClock::now() + CmnRunSeconds(seconds);
  int result = 0;
  while (!CmnChildState.exited) {
    RunClock::duration left = deadline - RunClock::now();
    if (seconds > 0 && left <= RunClock::duration::zero()) {
      result = CMN_RUN_TIMEOUT;
      break;
    }
    timespec ts = ToTimespec(left);
    ppoll(nullptr, 0, seconds > 0 ? &ts : nullptr, &waitMask);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (result == 0) {
    DBG_TRACE(SigchldTraceLevel, "Caught SIGCHLD! Waiting for pid %d",
              static_cast<int>(CmnChildState.pid));
    if (CmnChildState.waitFailed)
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] waitpid (pid %d) failed! returned:%d , errno:%d", fcn,
                static_cast<int>(CmnChildState.pid), -1, static_cast<int>(CmnChildState.err));
  }
  return result;
}

int WaitForSigchld(int seconds) {
  DbgPrintf(RunTraceLevel, "Waiting %d seconds for SIGCHLD\n", seconds);
  if (seconds <= 0 && !CmnChildState.exited) {
    DbgPrintf(RunTraceLevel, "SIGCHILD timeout");
    return CMN_RUN_TIMEOUT;
  }
  int r = CmnChildWaitExit(seconds);
  DbgPrintf(RunTraceLevel, r == 0 ? "SIGCHLD OK" : "SIGCHILD timeout");
  return r;
}

void CmnAlarmHandler(int) { CmnNoteInterrupt(); }

void CmnSetAlarm(int seconds) {
  if (seconds <= 0) return;
  struct sigaction sa {};
  sa.sa_handler = CmnAlarmHandler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART: a blocked read returns EINTR
  long long ms = CmnRunSeconds(seconds).count();
  itimerval timer{};  // as alarm(seconds), in the runner's seconds
  timer.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000);
  setitimer(ITIMER_REAL, &timer, nullptr);
}

namespace {

// Cuts the output into lines of at most CMN_RUN_LINE_MAX characters and
// hands each on: a cookie line is noted, every other goes to the output hook.
struct LineSink {
  int flags = 0;
  int cookieErr = -1;  // errno of a cookie line, -1 when none came
  std::string line;

  // True when at least one line was complete.
  bool Add(const char* data, size_t n) {
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
      line += data[i];
      if (data[i] == '\n' || line.size() == CMN_RUN_LINE_MAX) {
        Deliver();
        any = true;
      }
    }
    return any;
  }

  void Finish() {
    if (!line.empty()) Deliver();
  }

  // The errno after the cookie line's first blank, read whole; 0 when the
  // line holds none (nothing is wrapped into a negative "no cookie").
  int CookieErrno() const {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) return 0;
    std::string number = line.substr(blank + 1);
    if (number.ends_with('\n')) number.pop_back();
    int err = 0;
    if (StrToIntInRange(number.c_str(), 0, INT_MAX, &err) == 1) return err;
    DBG_TRACE(DBG_LEVEL_ERROR, "Cookie line without a valid errno: -%s-", number.c_str());
    return 0;
  }

  void Deliver() {
    if (!(flags & CMN_RUN_NOTRACE_OUTPUT)) DbgPrintf(RunTraceLevel, "Got -%s-", line.c_str());
    if (line.starts_with(CmnCookieError)) {
      cookieErr = CookieErrno();
    } else {
      ErhOutput(line.c_str());
    }
    line.clear();
  }
};

// What is in the pipe now; the child has ended, so no more is awaited.
void DrainOutput(int fd, LineSink& sink) {
  int avail = 0;
  if (ioctl(fd, FIONREAD, &avail) == -1) return;
  char buf[ReadChunk];
  while (avail > 0) {
    ssize_t n = read(fd, buf, std::min(sizeof buf, static_cast<size_t>(avail)));
    if (n <= 0) break;
    sink.Add(buf, static_cast<size_t>(n));
    avail -= static_cast<int>(n);
  }
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// SIGPIPE stays blocked while input is written, so a child that stops
// reading shows as EPIPE; a SIGPIPE raised here is taken back before the
// mask is restored.
struct SignalBlock {
  sigset_t old;
  bool pipe;
  bool pipeWasPending = false;

  explicit SignalBlock(bool blockPipe) : pipe(blockPipe) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    if (pipe) sigaddset(&set, SIGPIPE);
    sigprocmask(SIG_BLOCK, &set, &old);
    sigset_t pending;
    sigpending(&pending);
    pipeWasPending = pipe && sigismember(&pending, SIGPIPE) == 1;
  }
  ~SignalBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (pipe && !pipeWasPending && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      timespec zero{};
      sigtimedwait(&set, nullptr, &zero);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
  sigset_t PollMask() const {
    sigset_t mask = WaitMask(old);
    if (pipe) sigaddset(&mask, SIGPIPE);
    return mask;
  }
};

}  // namespace

int CmnChildPump(pid_t pid, int outFd, int inFd, const std::string& input, int timeout, int* out,
                 int flags, int* writeErr) {
  static const char fcn[] = "ReadFromPipe";
  *out = 0;
  *writeErr = 0;
  LineSink sink;
  sink.flags = flags;
  size_t sent = 0;
  if (inFd >= 0 && input.empty()) CloseFd(inFd);
  if (inFd >= 0) fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
  if (outFd >= 0) fcntl(outFd, F_SETFL, fcntl(outFd, F_GETFL) | O_NONBLOCK);
  SignalBlock block(inFd >= 0);
  sigset_t pollMask = block.PollMask();
  auto limit = CmnRunSeconds(timeout);
  RunClock::time_point deadline = RunClock::now() + limit;
  int result = CMN_RUN_OK;
  while (outFd >= 0 || inFd >= 0) {
    if (CmnChildState.exited && CmnChildState.pid == pid) {
      DBG_TRACE(RunTraceLevel, "Child died, quitting read...");
      if (outFd >= 0) DrainOutput(outFd, sink);
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    int outIx = -1, inIx = -1;
    if (outFd >= 0) fds[outIx = static_cast<int>(n++)] = pollfd{outFd, POLLIN, 0};
    if (inFd >= 0) fds[inIx = static_cast<int>(n++)] = pollfd{inFd, POLLOUT, 0};
    timespec ts = ToTimespec(deadline - RunClock::now());
    int rc = ppoll(fds, n, timeout > 0 ? &ts : nullptr, &pollMask);
    if (rc == -1 && errno == EINTR) continue;
    if (rc == -1) {
      *out = errno;
      DBG_TRACE(RunTraceLevel, "File error, errno=%d", *out);
      result = CMN_RUN_FAILED;
      break;
    }
    if (rc == 0) {
      DBG_TRACE(RunTraceLevel, "[%s] TIMEOUT!", fcn);
      result = CMN_RUN_TIMEOUT;
      break;
    }
    if (inIx >= 0 && fds[inIx].revents != 0) {
      ssize_t w = write(inFd, input.data() + sent, input.size() - sent);
      if (w > 0) {
        sent += static_cast<size_t>(w);
        deadline = RunClock::now() + limit;
        if (sent == input.size()) CloseFd(inFd);
      } else if (w == -1 && errno == EPIPE) {
        DBG_TRACE(RunTraceLevel, "[%s] the child stopped reading its input", fcn);
        CloseFd(inFd);
      } else if (w == -1 && errno != EAGAIN && errno != EINTR) {
        *writeErr = errno;
        DBG_TRACE(DBG_LEVEL_ERROR, "Write to pipe failed! err=%d", *writeErr);
        CloseFd(inFd);
      }
    }
    if (outIx >= 0 && fds[outIx].revents != 0) {
      char buf[ReadChunk];
      ssize_t r = read(outFd, buf, sizeof buf);
      if (r > 0) {
        if (sink.Add(buf, static_cast<size_t>(r))) deadline = RunClock::now() + limit;
      } else if (r == 0) {
        break;  // the child closed its output: the run is over
      } else if (errno != EAGAIN && errno != EINTR) {
        *out = errno;
        DBG_TRACE(RunTraceLevel, "File error, errno=%d", *out);
        result = CMN_RUN_FAILED;
        break;
      }
    }
  }
  sink.Finish();
  CloseFd(inFd);
  CloseFd(outFd);
  if (sink.cookieErr >= 0) {
    *out = sink.cookieErr;
    result = CMN_RUN_NOTFOUND;
  }
  return result;
}

int ReadFromPipe(pid_t pid, int fd, int timeout, int* out, int flags) {
  int writeErr = 0;
  return CmnChildPump(pid, fd, -1, std::string(), timeout, out, flags, &writeErr);
}
