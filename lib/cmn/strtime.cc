#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dbg.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/cmn/strtime.cc /main/1 2026/12/12 vorn $";

static constexpr const char* TimeFormats[] = {
    "%x %X",              // STR_TIME_DEFAULT, and every unknown kind
    "%c",                 // STR_TIME_LONG
    "%m/%d/%Y %H:%M:%S",  // STR_TIME_US4
    "%Y-%m-%d %H:%M:%S",  // STR_TIME_ISO
    "%x %H:%M",           // STR_TIME_SHORT
    "%c",                 // STR_TIME_LOCALE
    "%m/%d/%y %H:%M:%S",  // STR_TIME_US
    "%Y-%m-%d %H:%M",     // STR_TIME_ISO_MIN
};
static constexpr int TimeKinds = sizeof TimeFormats / sizeof TimeFormats[0];
static constexpr char NoTime[] = "-";

static int PutNoTime(char* buf, size_t size) {
  StrCopyBuf(buf, size, NoTime);
  return 0;
}

int StrFromTime(char* buf, size_t size, int kind, time_t t) {
  if (buf == nullptr || size == 0) return 0;
  if (t == 0) return PutNoTime(buf, size);
  const char* fmt = TimeFormats[(kind >= 0 && kind < TimeKinds) ? kind : STR_TIME_DEFAULT];
  struct tm tm {};
  size_t n = 0;
  if (localtime_r(&t, &tm) != nullptr) n = strftime(buf, size, fmt, &tm);
  if (n == 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "strftime(\"%s\", %d) failed, errcode=%d", fmt,
              static_cast<int>(size), errno);
    return PutNoTime(buf, size);
  }
  return static_cast<int>(n);
}

static char TimeBuf[STR_TIME_BUF];  // shared by the three static formatters

const char* StrTimeDefault(time_t t) {
  StrFromTime(TimeBuf, sizeof TimeBuf, STR_TIME_DEFAULT, t);
  return TimeBuf;
}

const char* StrTimeLong(time_t t) {
  StrFromTime(TimeBuf, sizeof TimeBuf, STR_TIME_LONG, t);
  return TimeBuf;
}

const char* StrTimeUS(time_t t) {
  StrFromTime(TimeBuf, sizeof TimeBuf, STR_TIME_US, t);
  return TimeBuf;
}

time_t StrTimeMidnight(time_t t) {
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return static_cast<time_t>(-1);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// ---------------------------------------------------------------------------
// Reading dates: "%ld%*[-/]%ld%*[-/]%ld%*[ .T]%ld%*[:.]%ld%*[:.]%ld"
// ---------------------------------------------------------------------------

namespace {

// One field's digits (the number clamped to the int range, which every
// field takes).
bool ScanNumber(const char*& p, long* out) {
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  char* end = nullptr;
  long long v = strtoll(p, &end, 10);
  *out = v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : static_cast<long>(v));
  p = end;
  return true;
}

// The days of the month (1 to 12) of the year, by the Gregorian rule.
long DaysInMonth(long year, long month) {
  static constexpr long days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Every field within its range: a date that does not exist is refused
// rather than taken as another one (a month 13 as January).
bool InRange(long year, const long* f) {
  constexpr long lastMonth = 12, lastHour = 23, lastMinute = 59, lastSecond = 59;
  return f[1] >= 1 && f[1] <= lastMonth && f[2] >= 1 && f[2] <= DaysInMonth(year, f[1]) &&
         f[3] >= 0 && f[3] <= lastHour && f[4] >= 0 && f[4] <= lastMinute && f[5] >= 0 &&
         f[5] <= lastSecond;
}

// One "%*[set]": at least one character of the set.
bool ScanSet(const char*& p, const char* set) {
  const char* q = p;
  while (*q && strchr(set, *q) != nullptr) ++q;
  if (q == p) return false;
  p = q;
  return true;
}

}  // namespace

static constexpr int DateFields = 3;
static constexpr int DateTimeFields = 6;
static constexpr long FirstYear = 1970;
static constexpr long LastYear = 2037;
static constexpr long PivotYear = 69;  // stays as it is, and so is refused

time_t StrToTime(const char* text) {
  static constexpr const char* separators[DateTimeFields - 1] = {"-/", "-/", " .T", ":.", ":."};
  long f[DateTimeFields] = {};
  const char* p = StrOrEmpty(text);
  int n = 0;
  while (n < DateTimeFields) {
    const char* before = p;
    if (n > 0 && !ScanSet(p, separators[n - 1])) break;
    // A field is digits only, where "%ld" would take a sign or blanks before
    // them: such a field, or a '-' ending a run of separators (2026/-1/5),
    // refuses the text.
    if (*p == '-' || *p == '+' || isspace(static_cast<unsigned char>(*p)) ||
        (p - before > 1 && p[-1] == '-'))
      return 0;
    if (!ScanNumber(p, &f[n])) break;
    ++n;
  }
  if (n != DateFields && n != DateTimeFields) return 0;
  long year = f[0];
  if (year >= 0 && year < PivotYear)
    year += 2000;
  else if (year > PivotYear && year <= 99)
    year += 1900;
  if (year < FirstYear || year > LastYear || !InRange(year, f)) return 0;
  struct tm tm {};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = static_cast<int>(f[1] - 1);
  tm.tm_mday = static_cast<int>(f[2]);
  tm.tm_hour = static_cast<int>(f[3]);
  tm.tm_min = static_cast<int>(f[4]);
  tm.tm_sec = static_cast<int>(f[5]);
  tm.tm_isdst = -1;
  return mktime(&tm);
}
