// State of the child-process runner shared by its sources: the child of the
// current run, written by the SIGCHLD handler.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>

struct CmnChildStateRec {
  volatile pid_t pid;                // the run's child, 0 when none
  volatile sig_atomic_t exited;      // set by ChildExit once the child is reaped
  volatile sig_atomic_t status;      // wait status recorded by ChildExit
  volatile sig_atomic_t err;         // errno of a failed wait, else 0
  volatile sig_atomic_t waitFailed;  // the handler's waitpid failed
};
extern CmnChildStateRec CmnChildState;

// Forgets the child of an earlier run.
void CmnChildReset();

// Lines of a child's output: at most this many characters each.
inline constexpr size_t CMN_RUN_LINE_MAX = 1022;

// Moves output and input between the parent and the child until the output
// ends (outFd; -1 for none) and the input text is written (inFd; -1 for
// none), the child has exited, or timeout seconds (> 0) pass without a line
// or input progress. Results as ReadFromPipe; *writeErr gets the errno of a
// failed input write (0 when the input was written or the child stopped
// reading). The descriptors are left open.
int CmnChildPump(pid_t pid, int outFd, int inFd, const std::string& input, int timeout, int* out,
                 int flags, int* writeErr);

// Waits for the child-exited flag, at most seconds (<= 0: without limit).
int CmnChildWaitExit(int seconds);

// Milliseconds in a second of the runner's time-outs: CMN_RUN_MILLIS_PER_SECOND,
// which the product never changes; tests shorten it to see a time-out quickly.
inline constexpr int CMN_RUN_MILLIS_PER_SECOND = 1000;
extern int CmnRunMillisPerSecond;

// Whole seconds of a time-out as a duration.
std::chrono::milliseconds CmnRunSeconds(int seconds);
