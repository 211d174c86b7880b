#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "str.h"

// The numeric readers behave like sscanf with one conversion ("%d", "%ld",
// "%u", "%p"): the count is 1 when a number was read, 0 when the text does
// not start with one, -1 when it is empty or blank. Unlike sscanf they clamp
// a number that does not fit instead of leaving the result undefined.

static int SetCount(int* count, int n) {
  if (count != nullptr) *count = n;
  return n;
}

// Skips leading white space; NULL when nothing but white space is left.
static const char* SkipBlank(const char* text) {
  const char* p = StrOrEmpty(text);
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  return *p ? p : nullptr;
}

template <typename T>
static T Clamp(long long v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : static_cast<T>(v));
}

// Reads a signed decimal number clamped to [lo, hi]; the count as above.
static int ReadSigned(const char* text, long long lo, long long hi, long long* out) {
  const char* p = SkipBlank(text);
  if (p == nullptr) return -1;
  char* end = nullptr;
  long long v = strtoll(p, &end, 10);
  if (end == p) return 0;
  *out = Clamp(v, lo, hi);
  return 1;
}

int StrToInt(const char* text, int* value, int* count) {
  long long v = 0;
  int n = ReadSigned(text, INT_MIN, INT_MAX, &v);
  if (n == 1) *value = static_cast<int>(v);
  return SetCount(count, n);
}

int StrToInt2(const char* text, int* value, int* count) { return StrToInt(text, value, count); }

int StrToLong(const char* text, long* value, int* count) {
  long long v = 0;
  int n = ReadSigned(text, LONG_MIN, LONG_MAX, &v);
  if (n == 1) *value = static_cast<long>(v);
  return SetCount(count, n);
}

// Reads an unsigned number of the given base: a leading '-' negates modulo
// the type's range as "%u" does; a magnitude beyond max clamps to max.
static int ReadUnsigned(const char* text, int base, unsigned long long max,
                        unsigned long long* out) {
  const char* p = SkipBlank(text);
  if (p == nullptr) return -1;
  bool neg = false;
  const char* digits = p;
  if (*digits == '-' || *digits == '+') {
    neg = (*digits == '-');
    ++digits;
  }
  if (!isxdigit(static_cast<unsigned char>(*digits))) return 0;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = strtoull(digits, &end, base);
  if (end == digits) return 0;
  if (errno == ERANGE || v > max)
    v = max;
  else if (neg)
    v = (max - v + 1) & max;
  *out = v;
  return 1;
}

int StrToUInt(const char* text, unsigned* value, int* count) {
  unsigned long long v = 0;
  int n = ReadUnsigned(text, 10, UINT_MAX, &v);
  if (n == 1) *value = static_cast<unsigned>(v);
  return SetCount(count, n);
}

int StrToPointer(const char* text, void** value, int* count) {
  unsigned long long v = 0;
  int n = ReadUnsigned(text, 16, UINTPTR_MAX, &v);
  if (n == 1) *value = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
  return SetCount(count, n);
}

int StrToBool(const char* text, int* value, int* count) {
  static constexpr const char* trueWords[] = {"", "true", "yes", "on"};
  static constexpr const char* falseWords[] = {"false", "no", "off"};
  int n = 0;
  if (StrToInt(text, value, &n) == 1) return SetCount(count, 1);
  for (const char* w : trueWords)
    if (strcasecmp(StrOrEmpty(text), w) == 0) {
      *value = 1;
      return SetCount(count, 1);
    }
  for (const char* w : falseWords)
    if (strcasecmp(StrOrEmpty(text), w) == 0) {
      *value = 0;
      return SetCount(count, 1);
    }
  return SetCount(count, 0);
}

int StrToIntInRange(const char* text, int lo, int hi, int* value) {
  const char* p = StrOrEmpty(text);
  // strtoll would skip blanks and take a '+'.
  if (*p == '+' || isspace(static_cast<unsigned char>(*p))) return -1;
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(p, &end, 10);
  if (end == p || *end != '\0') return -1;
  if (errno == ERANGE || v < lo || v > hi) return 0;
  *value = static_cast<int>(v);
  return 1;
}

int StrToUint64InRange(const char* text, uint64_t lo, uint64_t hi, uint64_t* value) {
  const char* p = StrOrEmpty(text);
  const bool negative = *p == '-';
  const char* digits = negative ? p + 1 : p;
  // strtoull would skip blanks, take a sign and wrap a negative number.
  if (!isdigit(static_cast<unsigned char>(*digits))) return -1;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = strtoull(digits, &end, 10);
  if (*end != '\0') return -1;
  if (errno == ERANGE || (negative && v != 0) || v < lo || v > hi) return 0;
  *value = v;
  return 1;
}

int StrToUintInRange(const char* text, unsigned lo, unsigned hi, unsigned* value) {
  uint64_t v = 0;
  const int read = StrToUint64InRange(text, lo, hi, &v);
  if (read == 1) *value = static_cast<unsigned>(v);
  return read;
}

const char* StrFromLongLong(long long v) {
  static char buf[24];
  snprintf(buf, sizeof buf, "%lld", v);
  return buf;
}

// ---------------------------------------------------------------------------
// Versions
// ---------------------------------------------------------------------------

// Reads a run of decimal digits at p (clamped) and moves p past it.
static int ReadDigits(const char*& p) {
  long long v = 0;
  while (isdigit(static_cast<unsigned char>(*p))) {
    if (v <= INT_MAX) v = v * 10 + (*p - '0');
    ++p;
  }
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

void StrParseVersion(StrVersion* v, const char* text) {
  *v = StrVersion{0, 0, STR_VERSION_NO_LETTER, 0};
  const char* p = StrOrEmpty(text);
  while (*p && !isdigit(static_cast<unsigned char>(*p))) ++p;
  if (*p == '\0') return;
  v->major = ReadDigits(p);
  if (*p == '\0') return;
  ++p;
  v->minor = ReadDigits(p);
  if (*p == '\0') return;
  ++p;
  while (*p && !isalpha(static_cast<unsigned char>(*p))) ++p;
  if (*p == '\0') return;
  v->letter = *p;
  while (isalpha(static_cast<unsigned char>(*p))) ++p;
  if (*p != '\0') StrToInt(p, &v->number, nullptr);
}

int StrCmpVersion(const char* a, const char* b) {
  StrVersion va;
  StrVersion vb;
  StrParseVersion(&va, a);
  StrParseVersion(&vb, b);
  const int pa[] = {va.major, va.minor, va.letter, va.number};
  const int pb[] = {vb.major, vb.minor, vb.letter, vb.number};
  for (int i = 0; i < 4; ++i)
    if (pa[i] != pb[i]) return pa[i] > pb[i] ? 1 : -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Permission strings
// ---------------------------------------------------------------------------

const char* StrFileMode(int type, int flags, unsigned mode) {
  static char buf[11];
  if (flags & STR_FILEMODE_WINDOWS) {
    static constexpr struct {
      unsigned bit;
      char letter;
    } attrs[] = {{0x1, 'R'}, {0x2, 'H'}, {0x4, 'S'}, {0x20, 'A'}, {0x800, 'C'}};
    static constexpr unsigned normal = 0x80;
    int i = 0;
    for (const auto& a : attrs) buf[i++] = (!(mode & normal) && (mode & a.bit)) ? a.letter : ' ';
    buf[i] = '\0';
    return buf;
  }
  static constexpr char typeLetters[] =
      "?d-pbcls"
      "nHx";
  buf[0] = (type >= 1 && type <= 10) ? typeLetters[type] : 'U';
  static constexpr char rwx[] = "rwx";
  for (int i = 0; i < 9; ++i) buf[1 + i] = (mode & (0x100u >> i)) ? rwx[i % 3] : '-';
  static constexpr unsigned setUid = 0x800;
  static constexpr unsigned setGid = 0x400;
  if (mode & setUid) buf[3] = (mode & 0x40) ? 's' : 'S';
  if (mode & setGid) buf[6] = (mode & 0x8) ? 's' : 'S';
  buf[10] = '\0';
  return buf;
}
