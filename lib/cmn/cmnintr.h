// Interrupts that a blocking call gives way to, told apart from the signals
// it sleeps through.
//
// Linux ends a socket call that has a time-out (SO_RCVTIMEO, SO_SNDTIMEO)
// with EINTR after the process was stopped and continued (CTRL-Z, fg), and
// it ends such a call, poll, select and the sleeps with EINTR after any
// signal handler ran, even one installed with SA_RESTART. Neither asks the
// call to stop waiting. A handler that is meant to break off a blocking call
// (installed without SA_RESTART) counts itself with CmnNoteInterrupt; a wait
// that sees EINTR gives way only when the count moved since it began, and
// otherwise goes on for the time it had left.
#pragma once

using CmnInterruptMark = unsigned;

// Counts one interrupt; async-signal-safe, for handlers.
void CmnNoteInterrupt();

// The count now, to compare with later.
CmnInterruptMark CmnInterruptNow();

// True when an interrupt was counted since mark was taken.
bool CmnInterruptedSince(CmnInterruptMark mark);
