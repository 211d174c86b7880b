/*
 * Compares, copies, joins, trims and rewrites NUL-terminated texts. StrNCpy, StrCopyBuf and
 * StrNCat end in StrCopyN, which places the NUL; duplicates and trimmed copies go through StrNDup,
 * which allocates and then fills by StrCopyN. StrAppend may move its text, so callers go on with
 * the returned pointer. The host-name comparison keeps a mode read once from the environment, and
 * StrTok relies on the position that strtok remembers between calls.
 */
#include "str.h"

#include <cctype>
#include <cstring>
#include <string>

#include "dbg.h"
#include "env.h"
#include "safemem.h"

static const char SrcId[] = "$Header: /src/lib/cmn/str.cc /main/1 2026/12/12 vorn $";

int StrCmp(const char* a, const char* b) { return strcmp(StrOrEmpty(a), StrOrEmpty(b)); }

int StrCaseCmp(const char* a, const char* b) { return strcasecmp(StrOrEmpty(a), StrOrEmpty(b)); }

int StrNCmp(const char* a, const char* b, size_t n) {
  return strncmp(StrOrEmpty(a), StrOrEmpty(b), n);
}

int StrNCaseCmp(const char* a, const char* b, size_t n) {
  return strncasecmp(StrOrEmpty(a), StrOrEmpty(b), n);
}

char* StrCopyN(char* dest, const char* src, size_t n) {
  src = StrOrEmpty(src);
  // The source is read no further than n bytes, so it may lack a NUL there. Unlike strncpy, the
  // rest of dest is not padded.
  size_t len = strnlen(src, n);
  memcpy(dest, src, len);
  dest[len] = '\0';
  return dest;
}

char* StrNCpy(char* dest, const char* src, size_t n) { return StrCopyN(dest, src, n); }

char* StrCopyBuf(char* dest, size_t size, const char* src) {
  // With size 0 the subtraction would wrap to the largest size_t and lift the bound.
  return size > 0 ? StrCopyN(dest, src, size - 1) : dest;
}

char* StrCpy(char* dest, const char* src) { return strcpy(dest, StrOrEmpty(src)); }

char* StrNDup(const char* s, size_t n) {
  s = StrOrEmpty(s);
  size_t len = strnlen(s, n);
  char* p = static_cast<char*>(SAFE_MALLOC(len + 1));
  if (p != nullptr) StrCopyN(p, s, len);
  return p;
}

char* StrDup(const char* s) { return StrNDup(s, StrLen(s)); }

void StrWipe(void* p, size_t n) {
  if (p != nullptr) explicit_bzero(p, n);
}

void StrWipeText(char* text) { StrWipe(text, StrLen(text)); }

char* StrDupEmpty(const char* s) { return StrDup(s); }

char* StrDupNonEmpty(const char* s) { return StrIsEmpty(s) ? nullptr : StrDup(s); }

size_t StrLen(const char* s) { return s ? strlen(s) : 0; }

char* StrChr(const char* s, int c) { return s ? const_cast<char*>(strchr(s, c)) : nullptr; }

char* StrRChr(const char* s, int c) { return s ? const_cast<char*>(strrchr(s, c)) : nullptr; }

char* StrStr(const char* hay, const char* needle) {
  return (hay && needle) ? const_cast<char*>(strstr(hay, needle)) : nullptr;
}

// A NULL s goes on with the text of the previous call, as with strtok, which overwrites the
// delimiters in that text with NULs.
char* StrTok(char* s, const char* delim) { return delim ? strtok(s, delim) : nullptr; }

// Never writes past index n, whatever dest already holds.
char* StrNCat(char* dest, const char* src, size_t n) {
  // used never exceeds n, so n - used cannot wrap; with no NUL in the first n bytes only dest[n]
  // is written.
  size_t used = strnlen(dest, n);
  StrCopyN(dest + used, src, n - used);
  return dest;
}

// The end pointer advances by the source's full length even when the text
// was cut, so a chain of appends through one end pointer learns from the
// (negative) result how much room it would have needed.
int StrCatEx(char* dest, const char* src, int size, char** end) {
  if (dest == nullptr) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[StrCatEx] WARNING: got NULL pointer for destination!");
    DbgDumpStack(DBG_LEVEL_ERROR);
    return -1;
  }
  src = StrOrEmpty(src);
  char* pos = (end != nullptr && *end != nullptr) ? *end : StrEnd(dest);
  long used = pos - dest;
  long srcLen = static_cast<long>(strlen(src));
  // size counts characters, so dest needs size + 1 bytes. With "abc" in dest, size 5 and "defg" to
  // add, room is 2: dest becomes "abcde", the end pointer stands at offset 7 and the result is -2.
  // A further append finds used 7 and writes nothing.
  if (used < size) {
    long room = size - used;
    if (srcLen <= room) {
      memcpy(pos, src, srcLen + 1);
    } else {
      memcpy(pos, src, room);
      dest[size] = '\0';
    }
  }
  if (end != nullptr) *end = pos + srcLen;
  return static_cast<int>(size - (used + srcLen));
}

char* StrAppend(char* s, const char* add) {
  size_t oldLen = StrLen(s);
  size_t addLen = StrLen(add);
  // The size is at least 1, as 0 would make the realloc a free. On failure the old text stays
  // valid and still belongs to the caller.
  char* p = static_cast<char*>(SAFE_REALLOC(s, oldLen + addLen + 1));
  if (p == nullptr) return nullptr;
  memcpy(p + oldLen, StrOrEmpty(add), addLen + 1);
  return p;
}

char* StrReplaceChar(char* s, char from, char to) {
  if (s == nullptr || from == '\0') return s;
  // The step past each replaced character comes before the NUL test, so a to of '\0' splits the
  // whole text: "a,b,c" becomes three texts in a row.
  for (char* p = s; *p; ++p)
    if (*p == from) *p = to;
  return s;
}

char* StrToUpper(char* s) {
  if (s == nullptr) return nullptr;
  // toupper is undefined for negative values, which a plain char above 127 may have.
  for (char* p = s; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  return s;
}

char* StrToLower(char* s) {
  if (s == nullptr) return nullptr;
  for (char* p = s; *p; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  return s;
}

static char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int StrLowerCopy(char* dest, const char* src, int n) {
  const char* from = src ? src : dest;
  for (int i = 0; i < n; ++i) {
    if (from[i] == '\0') {
      dest[i] = '\0';
      return i;
    }
    dest[i] = AsciiLower(from[i]);
  }
  // Reached when no NUL was met in the first n characters, so a text of exactly n is copied whole
  // and still gives 0: with n 3, "AB" gives 2 and "ABC" gives 0.
  dest[n < 0 ? 0 : n] = '\0';
  return 0;
}

// ---------------------------------------------------------------------------
// Host names
// ---------------------------------------------------------------------------

static constexpr char HostCmpEnv[] = "ZX3_HOSTCMPINSENSITIVE";
static constexpr int HostCmpExact = 0;
static constexpr int HostCmpNoCase = 1;
static constexpr int HostCmpLowered = 2;
static constexpr size_t HostNameMax = 63;  // longer names are compared as they are

static int HostCmpMode() {
  static bool read = false;
  static int mode = HostCmpLowered;
  if (!read) {
    read = true;
    EnvReadInt(HostCmpEnv, &mode);
  }
  return mode;
}

static std::string HostLowered(const char* name) {
  std::string s(name);
  if (!s.empty() && s.size() <= HostNameMax)
    for (char& c : s) c = AsciiLower(c);
  return s;
}

int StrHostCmp(const char* a, const char* b) {
  a = StrOrEmpty(a);
  b = StrOrEmpty(b);
  switch (HostCmpMode()) {
    case HostCmpExact:
      return strcmp(a, b);
    case HostCmpNoCase:
      return strcasecmp(a, b);
    // Any mode but 0 and 1 lands here. Only A-Z is folded, whatever the locale, and names over 63
    // characters stay case-sensitive.
    default:
      return HostLowered(a).compare(HostLowered(b));
  }
}

// ---------------------------------------------------------------------------
// Trimming
// ---------------------------------------------------------------------------

static int IsSpace(char c) { return isspace(static_cast<unsigned char>(c)); }

static char* DupTrimmed(const char* s, bool left, bool right) {
  if (s == nullptr) return nullptr;
  const char* b = s;
  const char* e = StrEnd(s);
  const char* firstNonBlank = b;
  while (firstNonBlank < e && IsSpace(*firstNonBlank)) ++firstNonBlank;
  // A blank text gives NULL whichever side is to be trimmed. Past this point a non-blank character
  // exists, which also stops the scan from the right.
  if (firstNonBlank == e) return nullptr;
  if (left) b = firstNonBlank;
  if (right)
    while (e > b && IsSpace(e[-1])) --e;
  return StrNDup(b, static_cast<size_t>(e - b));
}

char* StrDupTrim(const char* s) { return DupTrimmed(s, true, true); }
char* StrDupTrimLeft(const char* s) { return DupTrimmed(s, true, false); }
char* StrDupTrimRight(const char* s) { return DupTrimmed(s, false, true); }

int StrHasShellMeta(const char* s) {
  if (s == nullptr) return 0;
  if (strpbrk(s, ";`&|><") != nullptr) return 1;
  // These count only as pairs: "$HOME" and "a.b" give 0, "a..b" gives 1.
  return (strstr(s, "$(") != nullptr || strstr(s, "..") != nullptr) ? 1 : 0;
}
