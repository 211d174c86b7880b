/*
 * Collects host names from brace groups and matches a host or IPv4 address against a pattern list.
 * HostListRead loads a file and passes its text to HostListParse, which scans it once and steps
 * back to the start of a group when it meets the host there. HostMatchList splits its list at
 * semicolons and lets HostParseIpPattern decide whether an entry is an address range or a host
 * name.
 */
#include "hostlist.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "argvmgr.h"
#include "cmntables.h"
#include "dbg.h"
#include "erh.h"
#include "safemem.h"
#include "str.h"
#include "zx3file.h"

static const char SrcId[] = "$Header: /src/lib/parse/hostlist.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 50;

// isspace is undefined for negative values other than EOF, so a char above 127 must be cast first.
bool IsBlank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
// '#' does not end a word, so "b#c" is one word; a comment starts only where a word could start.
bool EndsWord(char c) { return c == '\0' || IsBlank(c) || c == '{' || c == '}'; }

const char* SkipLine(const char* p) {
  while (*p != '\0' && *p != '\n') ++p;
  return p;
}

// One address part: number, "*" or "lo-hi". Advances *p past it.
bool ReadNumber(const char** p, int* value) {
  const char* s = *p;
  int digits = 0;
  int v = 0;
  while (isdigit(static_cast<unsigned char>(*s))) {
    // Five digits keep v at 99999 or less, so it cannot overflow. Leading zeros count: "00010"
    // gives 10, "000010" is refused.
    if (++digits > HOST_IP_DIGITS) return false;
    v = v * 10 + (*s++ - '0');
  }
  if (digits == 0 || v > HOST_IP_PART_MAX) return false;
  *value = v;
  *p = s;
  return true;
}

// On failure *p may already have moved, so the caller has to give up the whole text.
bool ReadPart(const char** p, int* lo, int* hi, bool plainOnly) {
  if (**p == '*') {
    if (plainOnly) return false;
    ++*p;
    *lo = 0;
    *hi = HOST_IP_PART_MAX;
    return true;
  }
  if (!ReadNumber(p, lo)) return false;
  *hi = *lo;
  if (**p != '-') return true;
  if (plainOnly) return false;
  ++*p;
  return ReadNumber(p, hi) && *lo < *hi;
}

// Passing no high array makes the parser refuse "*" and ranges. The values may be partly written
// when this returns false.
bool IsPlainAddress(const char* text, int* values) {
  return text != nullptr && HostParseIpPattern(text, values, nullptr, HOST_IP_PARTS) == 1;
}

}  // namespace

int HostParseIpPattern(const char* text, int* low, int* high, int parts) {
  if (text == nullptr || parts <= 0) return 0;
  const bool plainOnly = low != nullptr && high == nullptr;
  const char* p = text;
  for (int i = 0; i < parts; ++i) {
    // A dot is required before each part but the first; a dot after the last one fails the end
    // check below.
    if (i > 0 && *p++ != '.') return 0;
    int lo = 0;
    int hi = 0;
    if (!ReadPart(&p, &lo, &hi, plainOnly)) return 0;
    if (low != nullptr) low[i] = lo;
    if (high != nullptr) high[i] = hi;
  }
  return *p == '\0' ? 1 : 0;
}

int HostListParse(const char* text, const char* host, int flags, ArgvVector* vec) {
  static const char fcn[] = "HostListParse";
  DBG_FCN_IN(fcn, kTraceLevel, "host <%s> flags %d", StrOrEmpty(host), flags);
  if (host != nullptr && (flags & HOST_ADD_SELF) != 0) ArgvAdd(vec, host);
  // Without a host, collecting is on from the start and the first '}' ends it for good.
  bool collecting = host == nullptr;
  bool inGroup = false;
  bool seenGroup = false;
  bool added = false;
  const char* groupStart = nullptr;
  const char* p = StrOrEmpty(text);
  char word[HOST_WORD_MAX + 1];
  while (*p != '\0') {
    if (IsBlank(*p)) {
      ++p;
    } else if (*p == '#') {
      p = SkipLine(p);
    } else if (*p == '{') {
      inGroup = true;
      seenGroup = true;
      groupStart = ++p;
    } else if (*p == '}') {
      inGroup = false;
      collecting = false;
      ++p;
    } else if (inGroup || (host == nullptr && !seenGroup)) {
      size_t len = 0;
      while (!EndsWord(*p)) {
        // Characters beyond the limit are consumed but dropped, so the rest of a long word is not
        // read as another member.
        if (len < HOST_WORD_MAX) word[len++] = *p;
        ++p;
      }
      word[len] = '\0';
      if (host != nullptr && strcmp(word, host) == 0) {
        if (!collecting) {
          collecting = true;
          // Members before the host were passed over, so the group is read again. In "{a b c}"
          // with host c, the second pass adds a and b, then meets c with collecting on and moves
          // past it.
          p = groupStart;
        }
      } else if (collecting) {
        ArgvAdd(vec, word);
        added = true;
      }
    } else {
      // The rest of the line is dropped with the word, including a '{' on it, so a group has to
      // open before any other text on its line.
      p = SkipLine(p);
    }
  }
  DBG_FCN_OUT(fcn, kTraceLevel, "(int) %d", added ? 1 : 0);
  return added ? 1 : 0;
}

int HostListRead(const char* file, const char* host, int flags, ArgvVector* vec) {
  const std::string path = std::string(CmnDirTable[CmnDirServerConfig]) + "/" + StrOrEmpty(file);
  char* text = CmnGetFile(path.c_str(), nullptr);
  if (text == nullptr) {
    DBG_TRACE(kTraceLevel, "Host group file %s not readable\n", path.c_str());
    // A missing group file counts as having no groups, so its error must not stay marked for the
    // caller.
    ERH_CLEAR();
    if (host != nullptr && (flags & HOST_ADD_SELF) != 0) ArgvAdd(vec, host);
    return 0;
  }
  const int result = HostListParse(text, host, flags, vec);
  SAFE_FREE(text);
  return result;
}

int HostListContains(const char* name, const ArgvVector* vec) {
  for (int32_t i = 0; i < vec->count; ++i)
    if (StrHostCmp(vec->argv[i], name) == 0) return 1;
  return 0;
}

int HostMatchList(const char* host, const char* address, const char* patterns, int) {
  int addr[HOST_IP_PARTS];
  bool haveAddress = false;
  if (address == nullptr) {
    if (host == nullptr) return 0;
    if (IsPlainAddress(host, addr)) {
      haveAddress = true;
      // Clearing the host leaves just the address comparison; a dotted host is not compared as a
      // name as well.
      host = nullptr;
    }
  } else {
    haveAddress = IsPlainAddress(address, addr);
  }
  std::string_view rest = StrOrEmpty(patterns);
  while (!rest.empty()) {
    const size_t semi = rest.find(';');
    std::string_view entry = rest.substr(0, semi);
    // Moving on before the checks lets a skipped entry use continue without stalling the loop.
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    while (!entry.empty() && IsBlank(entry.front())) entry.remove_prefix(1);
    while (!entry.empty() && IsBlank(entry.back())) entry.remove_suffix(1);
    if (entry.empty() || entry.size() > HOST_ENTRY_MAX) continue;
    const std::string e(entry);
    if (e == "*") return 1;
    int lo[HOST_IP_PARTS];
    int hi[HOST_IP_PARTS];
    if (HostParseIpPattern(e.c_str(), lo, hi, HOST_IP_PARTS) == 1) {
      // addr is filled only when haveAddress is set, so it must not be read here otherwise.
      if (!haveAddress) continue;
      bool inside = true;
      for (int i = 0; i < HOST_IP_PARTS; ++i)
        inside = inside && lo[i] <= addr[i] && addr[i] <= hi[i];
      if (inside) return 1;
    } else if (host != nullptr && StrHostCmp(host, e.c_str()) == 0) {
      return 1;
    }
  }
  return 0;
}
