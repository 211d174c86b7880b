// Console output helpers, the error printer and the interactive command mode
// of the copy commands.
#pragma once

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <ctime>

// ---------------------------------------------------------------------------
// Console output; each returns what the underlying C library call returned.
// ---------------------------------------------------------------------------

inline constexpr size_t ConPrintfBufSize = 2048;  // longer output is cut

int ConPuts(FILE* stream, const char* text);
int ConPutsFlush(FILE* stream, const char* text);
int ConVPrintf(FILE* stream, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
int ConFPrintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int ConPutsStdout(const char* text);
int ConFlush();
int ConPutsStdoutFlush(const char* text);
int ConPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The catalogue message (set, number) formatted with args, as it is (its own
// final newline kept, cut to NlsFormatBufSize bytes), then the stream flushed.
int ConVPrintMsg(FILE* stream, int set, int number, va_list args);
int ConSetMode(int mode);
int ConGetMode();
// A listing: from ConListingBegin to ConListingEnd the flushing helpers leave
// what they write to the standard output in its buffer, which goes out in
// large writes (on a terminal, line by line); output to another stream first
// flushes the standard output, so the two keep their order. ConListingEnd
// flushes it.
void ConListingBegin();
void ConListingEnd();

// Prints "text\n" on stderr; given StrEmptySentinel itself (the address),
// prints the marked error's text instead.
void CliPrintError(const char* text);
// Prints the catalogue message (set, number) formatted with args through
// CliPrintError, without the text's own final newline; cut to
// NlsFormatBufSize bytes.
void CliPrintMsgV(int set, int number, va_list args);

// Makes every later exit of the process check its standard output: what is
// left is flushed, and when a write to it failed (a full disk, a file-size
// limit, a reader that went away) the process ends with failure instead of
// its own status, after message (30, 50) with the reason on the standard
// error (none for a closed pipe, whose reader stopped on purpose). Each
// program calls it first, so that no output it lost reads as success.
// A write to a pipe without a reader fails only while SIGPIPE is ignored
// (from IpcInit to IpcExit); otherwise, as for -version and -help, SIGPIPE
// ends the process (status 141 in a shell), as it ends other tools in a
// pipeline.
void CliCheckOutputAtExit(int failure);

// The exit status for an exit code that a peer (a session manager, an
// integration agent) reported as text, into *status: the code itself within
// 0..255, failure for any other number, which the system would cut (256 or
// 4294967296 would read as success). 0; -1 with *status untouched when the
// text is no whole decimal number (StrToIntInRange).
int CliExitStatus(const char* text, int failure, int* status);

// With a text: catalogue message (30, 46) with the text and a1..a3; without:
// the literal of type 1 or 6. No program calls it.
void CliPrintResult(int type, const char* text, const void* unused, const char* a1, const char* a2,
                    const char* a3);

// ---------------------------------------------------------------------------
// Command mode
// ---------------------------------------------------------------------------

// Set by the SIGINT handler (and by the copy commands on a mount or clean
// request); cleared whenever CliCommandMode returns.
extern volatile sig_atomic_t CliInterrupted;
// Set by the SIGALRM handler while command mode waits for a line.
extern volatile sig_atomic_t CliTimedOut;

// Command-mode answers, also the bits of CliCommandMode's allowed mask.
inline constexpr int CliCmdMount = 1;
inline constexpr int CliCmdAbort = 2;
inline constexpr int CliCmdDisconnect = 4;
inline constexpr int CliCmdContinue = 8;
inline constexpr int CliCmdCancel = 16;

inline constexpr unsigned CliCommandTimeout = 30;  // seconds to wait for a line
inline constexpr size_t CliCommandWordLen = 255;   // out word and line limit

// Installs CliCtrlCHandler for SIGINT without SA_RESTART, so a blocking read
// fails with EINTR.
void CliSetCommandModeIntr();
// Both set their flag and count an interrupt (CmnNoteInterrupt).
void CliCtrlCHandler(int sig);
void CliAlarmHandler(int sig);

// Prompts on the terminal and returns CliCmdMount, CliCmdAbort,
// CliCmdDisconnect, CliCmdContinue or CliCmdCancel; for mount and cancel the
// word after the keyword goes to word (CliCommandWordLen + 1 bytes).
int CliCommandMode(const char* prompt, int allowed, char* word);

// ---------------------------------------------------------------------------
// Protection in words (static 256-byte result buffers). No program calls them.
// ---------------------------------------------------------------------------

inline constexpr int CliProtNone = 0;
inline constexpr int CliProtUntil = 1;
inline constexpr int CliProtDuration = 2;
inline constexpr int CliProtPermanent = 3;

const char* CliProtectionText(int set, int base, int kind, long value, const char* text1,
                              const char* text2, time_t start, int expiredNote);
const char* CliProtectionTextAlt(int set, int base, int kind, long value, const char* text1,
                                 const char* text2, time_t start, int expiredNote);
