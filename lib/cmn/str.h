// Small text helpers used everywhere instead of the C library's: NULL counts
// as the empty string, bounded copies always end with a NUL, heap results
// come from safe_malloc/safe_realloc and are freed with safe_free, texts
// returned from static buffers stay valid until the next call of the same
// function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// ---------------------------------------------------------------------------
// Header helpers
// ---------------------------------------------------------------------------

inline const char* StrOrEmpty(const char* s) { return s ? s : ""; }
inline int StrIsEmpty(const char* s) { return (s == nullptr || *s == '\0') ? 1 : 0; }
inline char* StrEnd(char* s) {
  while (*s) ++s;
  return s;
}
inline const char* StrEnd(const char* s) {
  while (*s) ++s;
  return s;
}

// ---------------------------------------------------------------------------
// Comparisons and copies (str.cc)
// ---------------------------------------------------------------------------

int StrCmp(const char* a, const char* b);
int StrCaseCmp(const char* a, const char* b);
int StrNCmp(const char* a, const char* b, size_t n);
int StrNCaseCmp(const char* a, const char* b, size_t n);

// Copy at most n characters and a NUL (dest needs n + 1 bytes); returns dest.
char* StrCopyN(char* dest, const char* src, size_t n);
char* StrNCpy(char* dest, const char* src, size_t n);
// Copy into a buffer of size bytes: at most size - 1 characters and a NUL,
// nothing for size 0; NULL copies the empty string. The size is the
// buffer's, never a length, so a fixed buffer is filled by its own size.
char* StrCopyBuf(char* dest, size_t size, const char* src);
// The same into an array, its size taken from its type.
template <size_t N>
char* StrCopyBuf(char (&dest)[N], const char* src) {
  return StrCopyBuf(dest, N, src);
}
char* StrCpy(char* dest, const char* src);

char* StrDup(const char* s);  // NULL gives a heap empty string
char* StrNDup(const char* s, size_t n);
char* StrDupEmpty(const char* s);
char* StrDupNonEmpty(const char* s);  // NULL for NULL or ""
size_t StrLen(const char* s);

// Overwrites n bytes at p with zeros, a store the compiler keeps even when
// the memory is freed or left next: for secrets such as passwords.
void StrWipe(void* p, size_t n);
// StrWipe over every character of the text (NULL is ignored); it reads "".
void StrWipeText(char* text);

char* StrChr(const char* s, int c);
char* StrRChr(const char* s, int c);
char* StrStr(const char* hay, const char* needle);
char* StrTok(char* s, const char* delim);

// Append so that dest holds at most n characters (dest needs n + 1 bytes).
char* StrNCat(char* dest, const char* src, size_t n);

// Bounded append at *end (NULL or *end NULL: the end of dest); see str.cc.
// Returns size minus the new used length (negative when cut), -1 for a
// NULL destination.
int StrCatEx(char* dest, const char* src, int size, char** end);

// Reallocates s (NULL allowed) to hold add appended; returns the new text.
char* StrAppend(char* s, const char* add);

char* StrReplaceChar(char* s, char from, char to);
char* StrToUpper(char* s);
char* StrToLower(char* s);
// Copy at most n characters lowering A-Z; the length when the text ends
// within n characters, else 0 (cut at n). src NULL lowers dest in place.
int StrLowerCopy(char* dest, const char* src, int n);

// Host-name comparison by the mode of ZX3_HOSTCMPINSENSITIVE (read once).
int StrHostCmp(const char* a, const char* b);

char* StrDupTrim(const char* s);  // NULL when empty or blank
char* StrDupTrimLeft(const char* s);
char* StrDupTrimRight(const char* s);
int StrHasShellMeta(const char* s);

// ---------------------------------------------------------------------------
// Conversions (strnum.cc). Each returns the count: 1 read, 0 no number,
// -1 empty or blank; out-of-range numbers are clamped. count may be NULL.
// ---------------------------------------------------------------------------

int StrToInt(const char* text, int* value, int* count);
int StrToInt2(const char* text, int* value, int* count);
int StrToLong(const char* text, long* value, int* count);
int StrToUInt(const char* text, unsigned* value, int* count);
int StrToPointer(const char* text, void** value, int* count);
// A number, or "" / true / yes / on (1), false / no / off (0); count 1,
// any other text leaves the value and gives 0.
int StrToBool(const char* text, int* value, int* count);
const char* StrFromLongLong(long long v);
// Reads a number that a peer sent (an exit code, a size) as one whole
// decimal: an optional '-' and digits, nothing before or after them (no
// blank, no '+'). 1 and the value when it lies in [lo, hi]; 0 for a number
// outside (however long: none is cut or wrapped); -1 for a text that is no
// whole number (NULL and "" included). value is set only with 1.
int StrToIntInRange(const char* text, int lo, int hi, int* value);
// The same for an unsigned field: digits only, or '-' and zeros ("-0" is 0;
// any other negative number lies outside).
int StrToUintInRange(const char* text, unsigned lo, unsigned hi, unsigned* value);
int StrToUint64InRange(const char* text, uint64_t lo, uint64_t hi, uint64_t* value);

struct StrVersion {
  int major;
  int minor;
  char letter;  // 'Z' when absent
  int number;
};
inline constexpr char STR_VERSION_NO_LETTER = 'Z';

void StrParseVersion(StrVersion* v, const char* text);
int StrCmpVersion(const char* a, const char* b);

inline constexpr int STR_FILEMODE_WINDOWS = 0x10;
const char* StrFileMode(int type, int flags, unsigned mode);

// ---------------------------------------------------------------------------
// Times (strtime.cc)
// ---------------------------------------------------------------------------

inline constexpr int STR_TIME_DEFAULT = 0;  // "%x %X"
inline constexpr int STR_TIME_LONG = 1;     // "%c"
inline constexpr int STR_TIME_US4 = 2;      // "%m/%d/%Y %H:%M:%S"
inline constexpr int STR_TIME_ISO = 3;      // "%Y-%m-%d %H:%M:%S"
inline constexpr int STR_TIME_SHORT = 4;    // "%x %H:%M"
inline constexpr int STR_TIME_LOCALE = 5;   // "%c"
inline constexpr int STR_TIME_US = 6;       // "%m/%d/%y %H:%M:%S"
inline constexpr int STR_TIME_ISO_MIN = 7;  // "%Y-%m-%d %H:%M"
inline constexpr size_t STR_TIME_BUF = 256;

// Length written; time 0 (or a failure) writes "-" and gives 0.
int StrFromTime(char* buf, size_t size, int kind, time_t t);
const char* StrTimeDefault(time_t t);
const char* StrTimeLong(time_t t);
const char* StrTimeUS(time_t t);
time_t StrTimeMidnight(time_t t);
// "Y-M-D" or "Y-M-D h:m:s" (separators - / and " .T", ":."); 0 when unreadable.
time_t StrToTime(const char* text);

// ---------------------------------------------------------------------------
// Paths (strpath.cc)
// ---------------------------------------------------------------------------

char* PathToSlash(char* path);
char* PathToBackslash(char* path);

inline constexpr int STR_NORM_UNC = 1;          // keep a leading double separator
inline constexpr int STR_NORM_BOTH = 2;         // '/' and '\' are separators
inline constexpr int STR_NORM_FIRST = 4;        // the separator met first
inline constexpr int STR_NORM_BACKSLASH = 8;    // write '\'
inline constexpr int STR_NORM_BACKSLASH2 = 16;  // write '\'
inline constexpr size_t STR_PATH_BUF = 1024;    // static results of StrNormPath*

// out needs strlen(path) + 1 bytes.
char* StrNormPathTo(const char* path, char* out);
const char* StrNormPath(const char* path);
char* StrNormPathExTo(const char* path, char* out, int options);
const char* StrNormPathEx(const char* path, int options);

// Returns a pointer to the last character of the result.
char* PathAppend(char* buf, const char* component);
char* PathJoin(char* out, const char* first, const char* second);
char* PathSplitLast(char* path);
char* PathBaseName(const char* path);
char* StrBaseName(const char* path);
char* PathCutTrailingSep(char* path, char sep);
int PathIsUNC(const char* path);
const char* PathSkipRoot(const char* path);
int PathIsRoot(const char* path);

// ---------------------------------------------------------------------------
// Lines of key and value, argument splitting (strkv.cc)
// ---------------------------------------------------------------------------

// 0 and key (value NULL without '='), or -1 at the end; works in place.
int StrNextKeyValue(char** cursor, char** key, char** value);
int StrSplitArgs(const char* prog, const char* line, int* argc, char*** argv);
void StrFreeArgs(int* argc, char*** argv);
