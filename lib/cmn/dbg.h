// Debug tracing: header lines naming the place, message lines, function
// entry and exit with a function stack. Off unless "-debug" or ZX3DBG gives
// level ranges; negative levels are always written to an open trace, level
// -2 also goes to the error log whether tracing is on or not.
#pragma once

#include <cstdio>

inline constexpr int DBG_LEVEL_NOTE = -1;   // banners and notes, no prefix
inline constexpr int DBG_LEVEL_ERROR = -2;  // errors, also to the error log

inline constexpr int DBG_MAX_RANGES = 20;
inline constexpr int DBG_STACK_DEPTH = 99;
inline constexpr int DBG_FMT_SIZE = 2048;  // argument / result formatting buffer

// Start tracing once (postfix, range words, host or program selection).
void DbgInit(const char* postfix, const char* ranges, const char* select);
// Header line "[lvl] time ("src":line) version bbuild"; a non-empty text
// follows as a message line. Level -2 also appends an error-log entry.
void DbgHeader(const char* src, int line, int level, const char* text);
void DbgPrintf(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Function entry / exit. The stack compares name pointers: pass the same
// constant text to both (e.g. static const char fcn[] = "Name").
// fmt may be NULL.
void DbgFcnIn(const char* src, int line, const char* name, int level, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
void DbgFcnOut(const char* src, int line, const char* name, int level, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// 1 when a range was kept, 0 when none, -1 without a control block.
int DbgSetRanges(const char* ranges);
int DbgIsLevelOn(int level);
int DbgIsSelected(const char* select);

void DbgDumpStack(int level);
void DbgDumpHex(int level, const void* data, long length);
const char* DbgGetParmsFromStack(void);

void DbgSetDbgSessID(const char* sessId);
FILE* DbgGetFile(void);
// Stored texts; "" when tracing was never started.
const char* DbgGetRanges(void);
const char* DbgGetPostfix(void);
const char* DbgGetSelect(void);
const char* DbgGetId(void);
const char* DbgGetDbgSessID(void);

void DbgExit(void);
void DbgCleanup(void);
void DbgNop(void);

// Every source file defines: static const char SrcId[] = "$Header: ... $";
#define DBG_TRACE(level, fmt, ...)                      \
  do {                                                  \
    DbgHeader(SrcId, __LINE__, (level), "");            \
    DbgPrintf((level), fmt __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)
#define DBG_FCN_IN(name, level, fmt, ...) \
  DbgFcnIn(SrcId, __LINE__, (name), (level), fmt __VA_OPT__(, ) __VA_ARGS__)
#define DBG_FCN_OUT(name, level, fmt, ...) \
  DbgFcnOut(SrcId, __LINE__, (name), (level), fmt __VA_OPT__(, ) __VA_ARGS__)
