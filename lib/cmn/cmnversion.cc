// Version and product strings, version comparison and the compatibility check
// between components.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cmninit.h"
#include "dbg.h"
#include "kesmark.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/cmn/cmnversion.cc /main/1 2026/12/12 vorn $";

namespace {

// Minimum versions between a component and its peer; an empty component
// matches any, the closing row (NULL names) gives the minimum of every other
// pair.
struct CompatRow {
  const char* component;
  const char* peer;
  const char* minimum;
};

// The first matching row counts, so a more special row has to stand above a general one, and the
// null row has to stay last because it ends the search.
constexpr CompatRow CompatTable[] = {
    {"", "VBDA", "A.03.00"},     {"", "NVBDA", "A.03.00"},          {"", "RBDA", "A.03.00"},
    {"", "FSBRDA", "A.03.00"},   {"CRS", "CRS", "A.03.00"},         {"VORNCC", "CRS", "A.03.00"},
    {"BSM", "MMD", "A.03.00"},   {"RSM", "MMD", "A.03.00"},         {"DBSM", "CRS", "A.03.00"},
    {"DBSM", "DBSM", "A.03.00"}, {nullptr, nullptr, "A.04.00.%B0"},
};

bool RowMatches(const char* rowName, const char* name) {
  return *rowName == '\0' || strcmp(rowName, StrOrEmpty(name)) == 0;
}

// The order of the arguments matters: BSM with MMD gives "A.03.00", while MMD with BSM matches no
// row and gets the closing row's minimum.
const char* MinimumVersion(const char* compA, const char* compB) {
  const CompatRow* row = CompatTable;
  for (; row->component != nullptr; ++row)
    if (RowMatches(row->component, compA) && RowMatches(row->peer, compB)) break;
  return row->minimum;
}

// "A.04.00" becomes "A", "04", "00". A dot at the end adds an empty last part, while an empty or
// null version has no parts at all.
std::vector<std::string> SplitVersion(const char* version) {
  std::vector<std::string> parts;
  if (StrIsEmpty(version)) return parts;
  std::string_view rest(version);
  for (;;) {
    size_t dot = rest.find('.');
    parts.emplace_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    rest.remove_prefix(dot + 1);
  }
}

// A text "<name> <version>" split at its last blank; false without a blank.
bool SplitNameVersion(const char* text, std::string& name, std::string& version) {
  std::string_view s(StrOrEmpty(text));
  // Searching from the end allows blanks inside the name, but not inside the version.
  size_t blank = s.rfind(' ');
  if (blank == std::string_view::npos) return false;
  name = s.substr(0, blank);
  version = s.substr(blank + 1);
  return true;
}

std::string_view Trimmed(const char* text) {
  constexpr char Space[] = " \t\n\r\f\v";
  std::string_view s(text);
  size_t first = s.find_first_not_of(Space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(Space) - first + 1);
}

}  // namespace

void CmnGetVersionString(long size, char* buf) {
  if (buf == nullptr || size <= 0) return;
  std::string_view prog = Trimmed(CmnIdentity.progName);
  char built[STR_TIME_BUF];
  StrFromTime(built, sizeof built, STR_TIME_LOCALE, CmnBuildInfo.buildTime);
  const char* brand = GetKesmarkString(KesmarkProductName);
  const char* release = GetKesmarkString(KesmarkProductRelease);
  auto format = [&](char* out, size_t n) {
    return snprintf(out, n, "%s %s%s: %.*s, internal build %s, built on %s", brand, release, "",
                    static_cast<int>(prog.size()), prog.data(), CmnBuildInfo.buildNumber, built);
  };
  // The first call measures and the second writes, so the text is either complete or empty, not
  // cut. snprintf does not count the terminator, so a length equal to size is already too long.
  int len = format(nullptr, 0);
  if (len < 0 || len >= size)
    *buf = '\0';
  else
    format(buf, static_cast<size_t>(size));
}

void CmnGetProductString(long size, char* buf) {
  constexpr long Reserve = 6;
  if (buf == nullptr || size <= 0) return;
  // The text needs a blank and a terminator beyond the two lengths, and Reserve asks for more: a
  // name of 4 and a version of 7 characters require size 17.
  long needed = static_cast<long>(strlen(CmnProductName) + strlen(CmnProductVersion)) + Reserve;
  if (size < needed) {
    *buf = '\0';
    return;
  }
  snprintf(buf, static_cast<size_t>(size), "%s %s", CmnProductName, CmnProductVersion);
}

// Only the sign of the result counts. Parts are compared as text, so numbers need equal width:
// "04" is above "03", but "9" is above "10".
int CmnCompareVersions(const char* a, const char* b) {
  std::vector<std::string> pa = SplitVersion(a);
  std::vector<std::string> pb = SplitVersion(b);
  size_t common = std::min(pa.size(), pb.size());
  for (size_t i = 0; i < common; ++i)
    if (int cmp = strcmp(pa[i].c_str(), pb[i].c_str()); cmp != 0) return cmp;
  if (pa.size() == pb.size()) return 0;
  // The side that still has components compares lower.
  return pa.size() > pb.size() ? -1 : 1;
}

// Returns 1 if both texts carry the same name and both versions reach the minimum for the pair,
// otherwise 0. Against "A.04.00.%B0", the version "A.04.00" passes, because the minimum has one
// part more and so compares lower, while "A.03.10" fails at its second part.
int IsCompatible(const char* compA, const char* textA, const char* compB, const char* textB) {
  DBG_TRACE(7, "IsCompatible called with:\n%s - %s\n%s - %s\n", StrOrEmpty(compA),
            StrOrEmpty(textA), StrOrEmpty(compB), StrOrEmpty(textB));
  std::string nameA, versionA, nameB, versionB;
  if (!SplitNameVersion(textA, nameA, versionA) || !SplitNameVersion(textB, nameB, versionB) ||
      nameA != nameB)
    return 0;
  const char* minimum = MinimumVersion(compA, compB);
  if (CmnCompareVersions(versionA.c_str(), minimum) >= 0 &&
      CmnCompareVersions(versionB.c_str(), minimum) >= 0)
    return 1;
  DBG_TRACE(DBG_LEVEL_ERROR, "Version mismatch:\n%s %s\n%s %s\n", StrOrEmpty(compA),
            StrOrEmpty(textA), StrOrEmpty(compB), StrOrEmpty(textB));
  return 0;
}
