// Child-process runner: runs a program or script (relative names from the
// installation's script directory), optionally as another user and fed a text
// on its standard input, and passes its standard output and standard error
// line by line to the error module's output hook, under a time-out that bounds
// the silence between lines. One child at a time per process.
#pragma once

#include <sys/types.h>

// Run flags.
inline constexpr int CMN_RUN_NOTRACE_OUTPUT = 0x0800;  // do not trace each output line
inline constexpr int CMN_RUN_NO_OUTPUT = 0x1000;       // output to /dev/null; only wait
inline constexpr int CMN_RUN_EXEC = 0x2000;            // replace this process (no child)
inline constexpr int CMN_RUN_NOTRACE_INPUT = 0x8000;   // do not trace the input text

// Result codes of a run.
inline constexpr int CMN_RUN_OK = 0;         // the child ended; out = its exit code
inline constexpr int CMN_RUN_FAILED = -1;    // out = errno, or 100 + signal number
inline constexpr int CMN_RUN_TIMEOUT = -2;   // time-out or interrupted wait
inline constexpr int CMN_RUN_NOTFOUND = -3;  // the program could not start; out = errno
inline constexpr int CMN_RUN_NOPROGRAM = -4;

inline constexpr int CMN_RUN_NOWAIT = -1;  // time-out: do not wait for the child
// Out value of a child ended by a signal: this plus the signal number.
inline constexpr int CMN_RUN_SIGNAL_BASE = 100;
// The line a child writes to its output when the program cannot be executed.
inline constexpr char CmnCookieError[] = "Cookie_error";

// argv[0] is the program; argc elements are used (argv needs no NULL end).
// input: text for the standard input, or NULL to leave it inherited. The
// child is reaped unless timeout is CMN_RUN_NOWAIT; on a time-out it is killed.
int CmnRunScriptExAsUser(const char* dir, int argc, char* const* argv, const char* input,
                         int timeout, int flags, const char* user, int* out);
int CmnRunScriptEx(const char* dir, int argc, char* const* argv, const char* input, int timeout,
                   int flags, int* out);
// text: program, a blank, one argument. 0 with *exitCode the child's exit
// code; -1 (no program, time-out) or the errno / 100 + signal with *exitCode 0.
int CmnRunScript(const char* text, const char* input, int timeout, int* exitCode);

// Switches the process to the user (or the "ScriptUser" global option when
// the user is unknown): 1 switched, 0 no such user, -1 switching failed.
int CmnSetUid(const char* user);

// Passes the lines read from fd to the output hook until its end, until the
// child (pid) has exited and nothing is left, or until timeout seconds (> 0)
// pass without a line: 0, -1 (read error, *out = errno), -2 time-out, -3 a
// cookie line (*out = the child's errno).
int ReadFromPipe(pid_t pid, int fd, int timeout, int* out, int flags);
// Blocking wait: 0 with *out the exit code; -1 / -2 as CheckStatus.
int WaitForPid(pid_t pid, int* out);
// Waits for the child-exited flag: 0, or -2 after more than seconds seconds.
int WaitForSigchld(int seconds);
// Result of a wait (err: errno of a failed wait, else 0): 0 with the exit
// code; -1 with 100 + signal, the status's exit byte or the errno; -2 with 4
// for an interrupted wait.
int CheckStatus(int err, int status, int* out, pid_t pid);
// SIGCHLD handler of a run: reaps the run's child and sets the exited flag.
void ChildExit(int sig);
// When seconds > 0: CmnAlarmHandler for SIGALRM and the alarm started.
void CmnSetAlarm(int seconds);
// Counts an interrupt (CmnNoteInterrupt) and nothing else.
void CmnAlarmHandler(int sig);
