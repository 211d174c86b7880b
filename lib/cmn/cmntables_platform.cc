// The platform table and its lookups.
#include <string>
#include <string_view>

#include "cmntables.h"

// Maps a platform text to an id by the first matching row, and an id to a platform class.
// CmnPlatformId compares the part up to the dash with each row and leaves the rest to
// VersionMatches. Row order is therefore part of the data: tarnix 10.20 gives 2 because that row
// precedes the general "10." row, which gives 1 for other 10 releases.
const CmnPlatformRec CmnPlatformTable[CmnPlatformCount + 1] = {
    {"tessaly", "vx1", "tarnix", 2, "10.20 10.30"},
    {"tessaly", "vx2", "tarnix", 2, "10.20 10.30"},
    {"tessaly", "vx1", "tarnix", 18, "11."},
    {"tessaly", "vx2", "tarnix", 18, "11."},
    {"tessaly", "vx1", "tarnix", 20, "11."},
    {"tessaly", "vx2", "tarnix", 20, "11."},
    {"tessaly", "vx1", "tarnix", 1, "10."},
    {"tessaly", "vx2", "tarnix", 1, "10."},
    {"sgi", "mips", "irix", 4, "5."},
    {"sgi", "mips", "irix", 16, "6.2 6.3 6.4"},
    {"ibm", "rs6000", "aix", 17, "4.2"},
    {"ibm", "rs6000", "aix", 9, "4.3"},
    {"ibm", "rs6000", "aix", 7, "4.3"},
    {"ibm", "rs6000", "aix", 10, "5.1"},
    {"sun", "sparc", "solaris", 6, "5."},
    {"sun", "sparc", "solaris", 19, "5.6."},
    {"sun", "sparc", "solaris", 5, "5.7. 5.8."},
    {"dec", "alpha", "osf1", 15, "4. 5."},
    {"dec", "alpha", "osf1", 8, "5."},
    {"gpl", "i386", "linux", 3, "2."},
    {"gpl", "i686", "linux", 3, "2."},
    {"gpl", "ia64", "linux", 3, "2."},
    {"gpl", "x86_64", "linux", 3, "2."},
    {"public", "i386", "linux", 3, "2."},
    {"public", "i686", "linux", 3, "2."},
    {"public", "ia64", "linux", 3, "2."},
    {"public", "x86_64", "linux", 3, "2."},
    {"sco", "i386", "sco_sv", 11, "3.2"},
    {"sco", "i386", "unixware", 21, "5."},
    {"ncr", "i386", "ncr_sv", 14, "3."},
    {"sequent", "i386", "DYNIX", 12, ""},
    {"siemens", "r400", "sinix", 13, "5.4"},
    {"novell", "i386", "netware", 50, "3."},
    {"novell", "i386", "netware", 51, "4. 5."},
    {"microsoft", "i386", "wNT", 100, "3.51 4. 5."},
    {"microsoft", "ia64", "wNT", 100, "5."},
    {"microsoft", "amd64", "wNT", 100, "5."},
    {"microsoft", "i386", "w95", 110, "4."},
    {"microsoft", "Alpha", "wNT", 101, "3.51 4. 5."},
    {"additional", "CW", "hostname", 200, "0.0"},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

namespace {

// 1 when `version` starts with one of the blank-separated prefixes (or the
// list is empty).
bool VersionMatches(std::string_view prefixes, std::string_view version) {
  // Stays false when the list holds no prefix at all, which then accepts any version, as for
  // DYNIX.
  bool any = false;
  size_t pos = 0;
  while (pos < prefixes.size()) {
    size_t end = prefixes.find(' ', pos);
    // The last prefix has no blank after it. Leaving npos here would make end + 1 wrap to 0 and
    // the loop start over without end.
    if (end == std::string_view::npos) end = prefixes.size();
    std::string_view prefix = prefixes.substr(pos, end - pos);
    // Doubled blanks yield an empty prefix, which every version would start with.
    if (!prefix.empty()) {
      any = true;
      // Plain text comparison: "5." accepts "5.8" but not "50.1", while "4.3" without a closing
      // dot also accepts "4.33".
      if (version.starts_with(prefix)) return true;
    }
    pos = end + 1;
  }
  return !any;
}

}  // namespace

// For "gpl x86_64 linux-2.6" the row's "gpl x86_64 linux-" is cut off and "2.6" matches "2.",
// giving 3. Case counts, and the dash in the prefix keeps a longer system name from matching.
int CmnPlatformId(const char* text) {
  if (text == nullptr) return -1;
  std::string_view t(text);
  for (const CmnPlatformRec* r = CmnPlatformTable; r->vendor != nullptr; r++) {
    std::string prefix = std::string(r->vendor) + ' ' + r->processor + ' ' + r->system + '-';
    // A version that does not fit moves on to the next row: aix 5.1 passes the 4.2 and 4.3 rows
    // and gives 10.
    if (t.starts_with(prefix) && VersionMatches(r->versions, t.substr(prefix.size()))) return r->id;
  }
  return -1;
}

int CmnPlatformClass(int id) {
  switch (id) {
    case 50:
    case 51:
      return CmnPlatformClassNetware;
    case 100:
    case 101:
    case 110:
      return CmnPlatformClassWindows;
    // Takes in every other id, also the -1 of an unrecognised platform, so callers who care must
    // test for -1 first.
    default:
      return CmnPlatformClassUnix;
  }
}
