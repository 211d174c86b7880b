// Starting a child: the program's path, the pipes, the fork, the child's
// set-up up to exec, and the parent's run from the input to the child's end.
#include "cmnrun.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmnrunint.h"
#include "cmntables.h"
#include "dbg.h"
#include "env.h"
#include "erh.h"
#include "globopt.h"
#include "nls.h"
#include "str.h"
#include "zx3file.h"

static const char SrcId[] = "$Header: /src/lib/cmn/cmnrun.cc /main/1 2026/12/12 vorn $";

static constexpr int RunTraceLevel = 10;
static constexpr int CmnDirScripts = 3;  // /opt/vorn/lbin
static constexpr char ExecTimeoutEnv[] = "ZX3EXECTIMEOUT";
static constexpr char DevNull[] = "/dev/null";
static constexpr int NoUserExitCode = 13;
static constexpr int KillWaitSeconds = 10;
// Catalogue text the child writes when it cannot switch to the user.
static constexpr int RunNlsSet = 61;
static constexpr int RunMsgNoUser = 10004;

int CmnSetUid(const char* user) {
  struct passwd* pw = getpwnam(StrOrEmpty(user));
  if (pw == nullptr && GlobalOptions.ScriptUser[0] != '\0') pw = getpwnam(GlobalOptions.ScriptUser);
  if (pw == nullptr) return 0;
  // Supplementary groups first: the new user must not keep the caller's.
  if (initgroups(pw->pw_name, pw->pw_gid) == -1 || setgid(pw->pw_gid) == -1 ||
      setuid(pw->pw_uid) == -1)
    return -1;
  return 1;
}

namespace {

// Everything the child needs, prepared before the fork.
struct ChildPlan {
  std::string path;
  std::vector<char*> args;  // NULL-terminated
  const char* user;
  std::string userMsg;  // written when the user switch fails
  int outW = -1;        // -1: output to /dev/null
  int inR = -1;         // -1: standard input inherited
  int execW = -1;       // gets the errno of a failed exec
  sigset_t mask;        // the caller's signal mask
};

// Makes fd the standard descriptor target; the pipe ends are close-on-exec,
// so one that already is the target keeps its place but loses that flag.
int MoveTo(int fd, int target) {
  if (fd == target) return fcntl(fd, F_SETFD, 0);
  return dup2(fd, target) == -1 ? -1 : 0;
}

// The child's side up to exec; it always leaves with _exit so that nothing
// of the parent (exit handlers, stream buffers) runs twice.
[[noreturn]] void RunChild(const ChildPlan& plan) {
  signal(SIGCHLD, SIG_DFL);
  sigset_t mask = plan.mask;
  sigdelset(&mask, SIGCHLD);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  int outFd = plan.outW >= 0 ? plan.outW : open(DevNull, O_WRONLY | O_CLOEXEC);
  if (outFd == -1 || MoveTo(outFd, STDOUT_FILENO) == -1) {
    DBG_TRACE(DBG_LEVEL_ERROR, "dup failed, err=%d", errno);
    _exit(errno);
  }
  if (MoveTo(STDOUT_FILENO, STDERR_FILENO) == -1) {
    DBG_TRACE(DBG_LEVEL_ERROR, "STDERR dup failed, err=%d", errno);
    _exit(errno);
  }
  if (plan.inR >= 0 && MoveTo(plan.inR, STDIN_FILENO) == -1) {
    DBG_TRACE(DBG_LEVEL_ERROR, "dup failed, err=%d", errno);
    _exit(errno);
  }
  DbgPrintf(RunTraceLevel, "Username to start script: %s", plan.user ? plan.user : "NULL");
  if (plan.user != nullptr) {
    int r = CmnSetUid(plan.user);
    if (r <= 0) {
      DbgPrintf(RunTraceLevel, "CmnSetUid() returns %d, err=%d!", r, errno);
      CmnWriteAll(STDOUT_FILENO, plan.userMsg.data(), plan.userMsg.size());
      _exit(NoUserExitCode);
    }
    DbgPrintf(RunTraceLevel, "CmnSetUid() returns %d!", r);
  }
  DbgPrintf(RunTraceLevel, "execvp (%s)", plan.path.c_str());
  execvp(plan.path.c_str(), plan.args.data());
  int err = errno;
  DBG_TRACE(DBG_LEVEL_ERROR, "execvp failed! (%s) errno=%d\nArg list:", plan.path.c_str(), err);
  for (size_t i = 0; plan.args[i] != nullptr; ++i) DbgPrintf(DBG_LEVEL_ERROR, "\t%s", plan.args[i]);
  char cookie[64];
  int len = snprintf(cookie, sizeof cookie, "%s %d\n", CmnCookieError, err);
  CmnWriteAll(STDOUT_FILENO, cookie, static_cast<size_t>(len));
  CmnWriteAll(plan.execW, &err, sizeof err);
  _exit(err);
}

std::string ScriptPath(const char* dir, const char* program) {
  if (dir != nullptr) return std::string(dir) + "/" + program;
  if (program[0] == '/') return program;
  return std::string(CmnDirTable[CmnDirScripts]) + "/" + program;
}

void TraceCall(const char* fcn, const char* dir, int argc, char* const* argv, const char* input,
               int flags) {
  DbgPrintf(RunTraceLevel, "[%s] Entering...", fcn);
  DbgPrintf(RunTraceLevel, "\tDirectory: %s, executable: %s", dir ? dir : "NULL",
            argv && argc > 0 && argv[0] ? argv[0] : "NULL");
  DbgPrintf(RunTraceLevel, "\tNumber of arguments = %d", argc);
  DbgPrintf(RunTraceLevel, "\tArgument list:");
  for (int i = 0; argv != nullptr && i < argc; ++i)
    DbgPrintf(RunTraceLevel, "\t%s", StrOrEmpty(argv[i]));
  if (!(flags & CMN_RUN_NOTRACE_INPUT))
    DbgPrintf(RunTraceLevel, "\tStdin parms=\n\t%s", input ? input : "NULL");
}

// The three pipes of a run: their parent ends, and the child's ends that the
// parent closes after the fork. All are close-on-exec.
struct RunPipes {
  int out[2] = {-1, -1};
  int in[2] = {-1, -1};
  int exec[2] = {-1, -1};

  int Open(bool withOutput, bool withInput) {
    if ((withOutput && pipe2(out, O_CLOEXEC) == -1) || (withInput && pipe2(in, O_CLOEXEC) == -1) ||
        pipe2(exec, O_CLOEXEC) == -1)
      return -1;
    return 0;
  }
  void CloseChildEnds() {
    Close(out[1]);
    Close(in[0]);
    Close(exec[1]);
  }
  void CloseAll() {
    for (int* p : {out, in, exec}) {
      Close(p[0]);
      Close(p[1]);
    }
  }
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// The errno that the child sent through the exec pipe, or 0 once exec has
// closed it.
int ExecError(int fd) {
  int err = 0;
  ssize_t n;
  do n = read(fd, &err, sizeof err);
  while (n == -1 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// A child that overran the time-out is killed and reaped.
void KillChild(pid_t pid) {
  DbgPrintf(RunTraceLevel, "Killing pid %d after the time-out", static_cast<int>(pid));
  kill(pid, SIGKILL);
  if (CmnChildWaitExit(KillWaitSeconds) != 0)
    DBG_TRACE(DBG_LEVEL_ERROR, "pid %d did not end after SIGKILL", static_cast<int>(pid));
}

// The parent's side after the fork: input, output, the child's end.
int RunParent(pid_t pid, RunPipes& pipes, const char* input, int timeout, int flags, int* out) {
  int execErr = ExecError(pipes.exec[0]);
  int writeErr = 0;
  int res = CmnChildPump(pid, pipes.out[0], pipes.in[1], StrOrEmpty(input), timeout, out, flags,
                         &writeErr);
  pipes.out[0] = pipes.in[1] = -1;  // closed by the pump
  if (timeout != CMN_RUN_NOWAIT) {
    if (res != CMN_RUN_TIMEOUT) {
      int w = timeout > 0 ? WaitForSigchld(timeout) : CmnChildWaitExit(0);
      if (w == CMN_RUN_TIMEOUT) res = CMN_RUN_TIMEOUT;
    }
    if (res == CMN_RUN_TIMEOUT)
      KillChild(pid);
    else if (res == CMN_RUN_OK)
      res = CheckStatus(CmnChildState.err, CmnChildState.status, out, pid);
  }
  if (execErr != 0) {
    *out = execErr;
    return CMN_RUN_NOTFOUND;
  }
  if (writeErr != 0 && res == CMN_RUN_OK) {
    *out = writeErr;
    return CMN_RUN_FAILED;
  }
  return res;
}

}  // namespace

int CmnRunScriptExAsUser(const char* dir, int argc, char* const* argv, const char* input,
                         int timeout, int flags, const char* user, int* out) {
  static const char fcn[] = "CmnRunScriptExAsUser";
  TraceCall(fcn, dir, argc, argv, input, flags);
  CmnChildReset();
  if (argc < 1 || argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') {
    *out = 0;
    return CMN_RUN_NOPROGRAM;
  }
  ChildPlan plan;
  plan.path = ScriptPath(dir, argv[0]);
  plan.args.assign(argv, argv + argc);
  plan.args.push_back(nullptr);
  plan.user = user;
  if (flags & CMN_RUN_EXEC) {
    execv(plan.path.c_str(), plan.args.data());
    *out = errno;
    return CMN_RUN_NOTFOUND;
  }
  if (user != nullptr) plan.userMsg = NlsFormatMsg(RunNlsSet, RunMsgNoUser, user);
  int envTimeout = 0;
  if (timeout >= 0 && EnvReadInt(ExecTimeoutEnv, &envTimeout) && envTimeout >= 0)
    timeout = envTimeout;

  RunPipes pipes;
  if (pipes.Open(!(flags & CMN_RUN_NO_OUTPUT), input != nullptr) == -1) {
    *out = errno;
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] pipe() failed, err=%d", fcn, *out);
    pipes.CloseAll();
    return CMN_RUN_FAILED;
  }
  plan.outW = pipes.out[1];
  plan.inR = pipes.in[0];
  plan.execW = pipes.exec[1];

  struct sigaction sa {
  }, oldAction;
  sa.sa_handler = timeout == CMN_RUN_NOWAIT ? SIG_IGN : ChildExit;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGCHLD, &sa, &oldAction);
  DbgPrintf(RunTraceLevel,
            timeout == CMN_RUN_NOWAIT ? "SIGCHLD set to ignore.\n" : "SIGCHLD set to ChildExit.\n");
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &plan.mask);
  fflush(nullptr);  // the child must not write the parent's buffered streams again
  pid_t pid = fork();
  if (pid == 0) RunChild(plan);
  int res;
  if (pid == -1) {
    *out = errno;
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] fork() failed, err=%d", fcn, *out);
    pipes.CloseAll();
    res = CMN_RUN_FAILED;
  } else {
    CmnChildState.pid = pid;
    DbgPrintf(RunTraceLevel, "Parent: chldPid=%d", static_cast<int>(pid));
    pipes.CloseChildEnds();
    res = RunParent(pid, pipes, input, timeout, flags, out);
    pipes.CloseAll();
  }
  sigprocmask(SIG_SETMASK, &plan.mask, nullptr);
  sigaction(SIGCHLD, &oldAction, nullptr);
  DbgPrintf(RunTraceLevel, "SIGCHLD reset.\n");
  DbgPrintf(RunTraceLevel, "[%s] Exiting (res=%d, retVal=%d)", fcn, res, *out);
  return res;
}

int CmnRunScriptEx(const char* dir, int argc, char* const* argv, const char* input, int timeout,
                   int flags, int* out) {
  return CmnRunScriptExAsUser(dir, argc, argv, input, timeout, flags, nullptr, out);
}

int CmnRunScript(const char* text, const char* input, int timeout, int* exitCode) {
  std::string program = StrOrEmpty(text), arg;
  size_t blank = program.find(' ');
  if (blank != std::string::npos) {
    arg = program.substr(blank + 1);
    program.resize(blank);
  }
  char* argv[] = {program.data(), arg.data()};
  int out = 0;
  int res =
      CmnRunScriptEx(nullptr, blank == std::string::npos ? 1 : 2, argv, input, timeout, 0, &out);
  *exitCode = 0;
  switch (res) {
    case CMN_RUN_OK:
      *exitCode = out;
      return 0;
    case CMN_RUN_NOTFOUND:
    case CMN_RUN_FAILED:
      return out;
    default:
      return -1;
  }
}
