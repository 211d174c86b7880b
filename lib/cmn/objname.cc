// Session identifiers and object names.
#include "objname.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbg.h"
#include "str.h"

// Converts session identifiers between their internal and user forms, and builds, splits and
// redisplays object names. Both session converters leave the number to ReadSessionNumber, and
// StrFromUserSessionId also widens short years through StrFixYear. Each converter fills a static
// buffer of its own, so the result of one can be passed straight to the other. The builder and the
// splitter of object names share the separator constants, so a change to one of these changes what
// is written and what is accepted alike. StrObjectNameDisplay works on the parts that
// StrFromObjectName yields.
static const char SrcId[] = "$Header: /src/lib/cmn/objname.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int FirstFourDigitYear = 100;
constexpr int EpochYear = 1970;
constexpr int PivotYear = 70;  // 0..69: 2000s, 70..99: 1900s

const char ObjNameTypeSep[] = " ";
const char ObjNameHostSep[] = ":";
const char ObjNameDescrSep[] = " // ";

constexpr unsigned SessionNumberMax = 65535;

// A session number where "%hu" reads it (blanks skipped, digits up to the
// first other character), but whole, without a sign and within 0..65535,
// where "%hu" would cut a larger number to its low 16 bits and read "-1" as
// 65535. false when no number reads so.
bool ReadSessionNumber(const char* text, unsigned short* number) {
  while (*text == ' ' || *text == '\t' || *text == '\n') ++text;
  unsigned value = 0;
  size_t digits = 0;
  for (; text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    value = value * 10 + static_cast<unsigned>(text[digits] - '0');
    // Checked after each digit, so value never passes 655359 and cannot overflow, however many
    // digits follow.
    if (value > SessionNumberMax) return false;
  }
  if (digits == 0) return false;
  *number = static_cast<unsigned short>(value);
  return true;
}

}  // namespace

const char* StrToUserSessionId(const char* sessId) {
  static char buf[SessionIdLen];
  char date[11];
  unsigned short number = 0;
  int at = 0;
  // "%10s" ends the date after ten characters and "%n" stores where the number starts without
  // counting as a conversion, hence the 1. For "2006/06/13" alone, at becomes 10 and
  // ReadSessionNumber fails on the empty rest.
  if (sessId == nullptr || sscanf(sessId, "%10s %n", date, &at) != 1 || at == 0 ||
      !ReadSessionNumber(sessId + at, &number)) {
    DBG_TRACE(DBG_LEVEL_ERROR, "  StrToUserSessionId: \"%s\": not in correct format",
              StrOrEmpty(sessId));
    return nullptr;
  }
  snprintf(buf, sizeof buf, "%s-%d", date, number);
  return buf;
}

const char* StrFromUserSessionId(const char* userId) {
  static char buf[SessionIdLen];
  int year = 0;
  int month = 0;
  int day = 0;
  unsigned short number = 0;
  int at = 0;  // past "Y/M/D-" when the text starts so
  // A missing '-' still gives 3 conversions but leaves at 0, so "2006/06/13 0042" goes on to the
  // next branch and reads as session 2006 of today.
  if (userId != nullptr && sscanf(userId, "%d/%d/%d-%n", &year, &month, &day, &at) == 3 && at > 0) {
    if (!ReadSessionNumber(userId + at, &number)) at = -1;
    // The result is ignored: a negative year is accepted as 1970.
    StrFixYear(&year);
  } else if (userId != nullptr && ReadSessionNumber(userId, &number)) {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
  } else {
    at = -1;
  }
  if (at == -1) {
    DBG_TRACE(DBG_LEVEL_ERROR, "  StrFromUserSessionId: \"%s\": not in correct format",
              StrOrEmpty(userId));
    return nullptr;
  }
  char date[SessionDateMaxLen + 1];
  snprintf(date, sizeof date, "%4d/%02d/%02d", year, month, day);
  // Widths are minimums: 42 becomes "0042", while 12345 keeps its five digits.
  snprintf(buf, sizeof buf, "%10s %04hu", date, number);
  return buf;
}

int StrFixYear(int* year) {
  if (*year >= FirstFourDigitYear) return 0;
  if (*year < 0) {
    *year = EpochYear;
    return -1;
  }
  *year += *year < PivotYear ? 2000 : 1900;
  return 1;
}

int StrToObjectName(int type, const char* host, const char* mpoint, const char* descr, char* out,
                    size_t outSize) {
  // Sized by the unnormalised path, so StrNormPathTo must not lengthen it.
  std::string norm(strlen(StrOrEmpty(mpoint)) + 1, '\0');
  StrNormPathTo(mpoint, norm.data());
  char d[ObjNameDescrLen + 1];
  StrCopyBuf(d, descr);
  snprintf(out, outSize, "%02d%s%s%s%s%s%s", type, ObjNameTypeSep, StrOrEmpty(host), ObjNameHostSep,
           norm.c_str(), ObjNameDescrSep, d);
  return 0;
}

namespace {

// Copies [from, to) into out (NULL: nothing).
void CopyPart(char* out, const char* from, const char* to) {
  if (out == nullptr) return;
  // No length check here: StrFromObjectName holds each part against its limit before it copies.
  memcpy(out, from, static_cast<size_t>(to - from));
  out[to - from] = '\0';
}

int ObjNameFail(const char* name, const char* fault) {
  DBG_TRACE(DBG_LEVEL_ERROR, "  StrFromObjectName: \"%s\": %s", name, fault);
  return -1;
}

}  // namespace

int StrFromObjectName(int* type, char* host, char* mpoint, char* descr, const char* name) {
  name = StrOrEmpty(name);
  // Each search takes the first match, so later ones stay in the text: "01 h:C:/dir // a // b"
  // gives mount point "C:/dir" and description "a // b".
  const char* blank = strstr(name, ObjNameTypeSep);
  if (blank == nullptr) return ObjNameFail(name, "no type/host delimiter");
  const char* colon = strstr(name, ObjNameHostSep);
  if (colon == nullptr) return ObjNameFail(name, "no host/mpoint delimiter");
  const char* sep = strstr(name, ObjNameDescrSep);
  if (sep == nullptr) return ObjNameFail(name, "no mpoint/label delimiter");
  if (colon < blank || sep < colon) return ObjNameFail(name, "wrong pos of delimiters in str");
  // Counted from the start of the name, type and blank included, so the host itself is always
  // shorter than the limit.
  if (static_cast<size_t>(colon - name) > ObjNameHostLen)
    return ObjNameFail(name, "hostname to long");
  const char* mp = colon + strlen(ObjNameHostSep);
  if (static_cast<size_t>(sep - mp) > ObjNameMpointLen) return ObjNameFail(name, "mpoint to long");
  const char* d = sep + strlen(ObjNameDescrSep);
  if (strlen(d) > ObjNameDescrLen) return ObjNameFail(name, "description to long");
  // The type is checked only when the caller asks for it, and before the copies, so a refused name
  // leaves host, mpoint and descr untouched.
  if (type != nullptr &&
      StrToIntInRange(std::string(name, blank).c_str(), INT_MIN, INT_MAX, type) != 1)
    return ObjNameFail(name, "type fld not in number fmt");
  CopyPart(host, blank + strlen(ObjNameTypeSep), colon);
  CopyPart(mpoint, mp, sep);
  CopyPart(descr, d, d + strlen(d));
  return 0;
}

int StrObjectNameDisplay(char* out, const char* name) {
  char host[ObjNameHostLen + 1];
  char mpoint[ObjNameMpointLen + 1];
  char descr[ObjNameDescrLen + 1];
  if (StrFromObjectName(nullptr, host, mpoint, descr, name) != 0) return -1;
  // The punctuation adds four characters, the 4 in ObjNameLen, so the longest parts still fit.
  snprintf(out, ObjNameLen + 1, "%s:%s \"%s\"", host, mpoint, descr);
  return 0;
}
