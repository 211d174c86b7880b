// Always-on error log ("debug.log" in the log directory, with fallbacks),
// opened and closed around each entry, and the guarded formatters that
// survive a faulting argument.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

inline constexpr const char DBGLOG_DEFAULT_NAME[] = "debug.log";
inline constexpr int DBGLOG_PATH_SIZE = 1024;  // buffer size for DbgLogPath

// Append one entry: header line, then the message when fmt is neither NULL
// nor empty.
// logName NULL means "debug.log"; errno is kept.
void DbgLogError(const char* src, int line, const char* progName, int pid, int tid,
                 const char* logName, const char* fmt, ...) __attribute__((format(printf, 7, 8)));
// Append the formatted text and "\n" without a header; errno is kept.
void DbgLogWriteV(const char* logName, const char* fmt, va_list ap)
    __attribute__((format(printf, 2, 0)));
void DbgLogWrite(const char* logName, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

FILE* DbgLogOpen(const char* logName);
FILE* DbgLogOpenIn(const char* dir, const char* name);
void DbgLogClose(FILE* fp);
// First candidate path of DbgLogOpen into out (DBGLOG_PATH_SIZE bytes); its length.
int DbgLogPath(char* out, const char* name);

// Short source name of a "$Header:" identification; static buffer.
const char* DbgLogSrcName(const char* src);

// Formatting guarded against SIGSEGV: a fault writes a note to the stream,
// or the format itself into the buffer. The buffer variant is bounded by size
// and always terminated.
int DbgLogVfprintf(FILE* fp, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
int DbgLogVsprintf(char* buf, size_t size, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));
