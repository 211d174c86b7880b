// Directories and application-integration types, with their lookups.
#include "cmntables.h"

#include "str.h"

// Holds the installation's directory texts and the rows describing each application integration,
// and finds integrations and backup types by name. Directories are read by position: the header's
// index constants count places in this list, so a row inserted in the middle would shift every
// later one. The integration rows are built by constexpr helpers from constants, so they are ready
// before any start-up code runs. CmnFindInteg picks a row, which CmnFindIntegBackupType can then
// search. Both treat a NULL name as the end and return pointers into the static tables, which
// callers must not free.
const char* const CmnDirTable[CmnDirCount] = {
    "/opt/vorn",
    "/opt/vorn/bin",
    "/opt/vorn/sbin",
    "/opt/vorn/lbin",
    "/opt/vorn/lbin/scripts",
    "/etc/opt/vorn/server",
    "/etc/opt/vorn",
    "/etc/opt/vorn/client",
    "/opt/vorn/newconfig",
    "/var/opt/vorn/server/db40",
    "/opt/vorn/lib/nls",
    "/opt/vorn/databases",
    "/opt/vorn/gui/help",
    "/opt/vorn/lib/icons",
    "/opt/vorn/lib/pxm",
    "/opt/vorn/lib",
    "/var/opt/vorn/server/sessions",
    "/var/opt/vorn/log",
    "/var/opt/vorn/server/log",
    "/var/opt/vorn/enhincrdb",
    "/var/opt/vorn/tmp",
    "/opt/vorn/lib/man",
    "/var/opt/vorn/emc",
    "/var/opt/vorn/tmp/emc",
    "/var/opt/vorn/fastrax",
    "/var/opt/vorn/tmp/fastrax",
    "/var/opt/vorn/server/db40/datafiles",
    "/var/opt/vorn/server/db40/datafiles/catalog",
    "/var/opt/vorn/server/db40/datafiles/cdb",
    "/var/opt/vorn/server/db40/datafiles/mmdb",
    "/var/opt/vorn/server/db40/logfiles",
    "/var/opt/vorn/server/db40/logfiles/syslog",
    "/var/opt/vorn/server/db40/logfiles/rlog",
    "/var/opt/vorn/server/db40/msg",
    "/var/opt/vorn/server/db40/meta",
    "/var/opt/vorn/server/db40/zrdb/ldev",
    "/var/opt/vorn/server/db40/zrdb/exclude",
    "/var/opt/vorn/server/db40/zrdb/cm",
    "/var/opt/vorn/server/db40/kqdb/ldev",
    "/var/opt/vorn/server/db40/kqdb/exclude",
    "/var/opt/vorn/server/db40/kmqdb/login",
    "/var/opt/vorn/server/db40/kmqdb/snap",
    "/var/opt/vorn/server/db40/kmqdb/dgrules",
    "/var/opt/vorn/server/db40/kmqdb/port",
    "/var/opt/vorn/server/db40/sqldb",
    "/var/opt/vorn/server/db40/ltdb/snapshots",
};

namespace {

// Takes the backup types by array reference, so N is deduced from a braced list or a named array
// alike. The entries are copied, so rows built from the same array do not share storage.
template <size_t N>
constexpr CmnIntegTypeRec Integ(const char* name, int32_t list, int32_t schedule, int32_t tmpl,
                                int32_t tmplSchedule, const CmnBackupTypeRec (&types)[N]) {
  // Stops the build when a list outgrows the row. ZX3 has the longest list, 11 of the 12 places.
  static_assert(N <= CmnMaxBackupTypes);
  // The empty braces clear all places, so those the loop leaves unfilled keep a NULL name, which
  // ends the list for CmnFindIntegBackupType.
  CmnIntegTypeRec r{name, list, schedule, tmpl, tmplSchedule, {}};
  for (size_t i = 0; i < N; i++) r.backupTypes[i] = types[i];
  return r;
}

// For a row without backup types, as Enabler and the closing row: N cannot be deduced as zero from
// an empty list. The first name is already NULL, so a search of the row ends at once.
constexpr CmnIntegTypeRec Integ(const char* name, int32_t list, int32_t schedule, int32_t tmpl,
                                int32_t tmplSchedule) {
  return CmnIntegTypeRec{name, list, schedule, tmpl, tmplSchedule, {}};
}

// Entries that several integrations have in common. The two full ones differ only in textNumber;
// an integration that differs in anything else spells its entry out, as SAP does for a full backup
// with second 0.
constexpr CmnBackupTypeRec Full41 = {"full", 0, 2, "-full", 1, 1, 41};
constexpr CmnBackupTypeRec Full167 = {"full", 0, 2, "-full", 1, 1, 167};
constexpr CmnBackupTypeRec Incr43 = {"incr", 10, 10, "-incr", 0, 1, 43};
// Sybase has its own trans entry because its code is 34, not 10.
constexpr CmnBackupTypeRec Trans187 = {"trans", 18, 10, "-trans", 0, 1, 187};
constexpr CmnBackupTypeRec Diff212 = {"diff", 13, 43, "-diff", 0, 1, 212};

// Named because two rows use each list: MSSQL70 and MSSPS this one, MSExchange and MSESE the next.
constexpr CmnBackupTypeRec Mssql70Types[] = {Full41, Trans187, Diff212};
constexpr CmnBackupTypeRec ExchangeTypes[] = {Full41, Incr43};

}  // namespace

// Row order decides what a search over all rows finds. There "full" gives Oracle's entry with
// textNumber 167, not MSSQL's with 41, and "trans" gives Sybase's with code 34. MSSQL and MSSQL70
// have the same four groups, so a group number does not identify a row. The closing row uses -1
// because 0 is a real group, the list group of ZX3.
const CmnIntegTypeRec CmnIntegType[CmnIntegTypeCount + 1] = {
    Integ("ZX3", 0, 2, 30, 31,
          {{"0", 0, 2, "-full", 1, 0, 41},
           {"10", 10, 10, "-incr", 0, 0, 43},
           {"1", 1, 11, "-incr 1", 0, 0, 45},
           {"2", 2, 12, "-incr 2", 0, 0, 47},
           {"3", 3, 13, "-incr 3", 0, 0, 49},
           {"4", 4, 14, "-incr 4", 0, 0, 51},
           {"5", 5, 15, "-incr 5", 0, 0, 53},
           {"6", 6, 16, "-incr 6", 0, 0, 55},
           {"7", 7, 17, "-incr 7", 0, 0, 57},
           {"8", 8, 18, "-incr 8", 0, 0, 59},
           {"9", 9, 19, "-incr 9", 0, 0, 61}}),
    Integ("Oracle", 4, 6, 50, 60,
          {Full167,
           {"mode1", 19, 27, "-mode1", 0, 1, 173},
           {"mode2", 20, 28, "-mode2", 0, 1, 175},
           {"mode3", 21, 29, "-mode3", 0, 1, 177},
           {"mode4", 22, 30, "-mode4", 0, 1, 179},
           {"mode5", 23, 31, "-mode5", 0, 1, 181}}),
    Integ("Oracle8", 34, 35, 51, 61,
          {{"-full", 0, 2, "-full", 1, 1, 167},
           {"-incr1", 1, 11, "-or8incr1", 0, 1, 45},
           {"-incr2", 2, 12, "-or8incr2", 0, 1, 47},
           {"-incr3", 3, 13, "-or8incr3", 0, 1, 49},
           {"-incr4", 4, 14, "-or8incr4", 0, 1, 51}}),
    Integ("Informix", 10, 11, 53, 63,
          {{"full", 0, 2, "-full", 1, 1, 155},
           {"inf_incr1", 1, 11, "-inf_incr1", 0, 1, 157},
           {"inf_incr2", 2, 12, "-inf_incr2", 0, 1, 159}}),
    Integ("Sybase", 15, 16, 52, 62, {Full167, {"trans", 18, 34, "-trans", 0, 1, 187}}),
    Integ("MSSQL", 17, 18, 57, 67,
          {Full41, Trans187, Diff212, {"snapshot", 14, 44, "-snapshot", 1, 1, 214}}),
    Integ("MSSQL70", 17, 18, 57, 67, Mssql70Types),
    Integ("MSSPS", 165, 166, 167, 168, Mssql70Types),
    Integ("MSExchange", 19, 20, 58, 68, ExchangeTypes),
    Integ("MSESE", 44, 45, 59, 74, ExchangeTypes),
    Integ("Lotus", 90, 94, 92, 93,
          {{"-FULL", 0, 2, "-full", 1, 1, 41}, {"-INCREMENTAL", 10, 10, "-incr", 0, 1, 43}}),
    Integ("DB2", 91, 95, 96, 97,
          {{"-full", 0, 2, "-full", 1, 1, 41},
           {"-incr", 10, 10, "-incr", 0, 1, 27},
           {"-delta", 26, 45, "-delta", 0, 1, 220}}),
    Integ("SAPDB", 120, 122, 121, 123,
          {{"full", 0, 2, "full", 1, 1, 221},
           {"diff", 13, 46, "diff", 0, 1, 222},
           {"trans", 18, 47, "trans", 0, 1, 223}}),
    Integ("MSVSSW", 130, 131, 132, 133,
          {Full41,
           {"copy", 27, 48, "-copy", 1, 1, 224},
           Incr43,
           {"diff", 13, 49, "-diff", 0, 1, 212}}),
    Integ("SAP", 5, 7, 54, 64,
          {{"full", 0, 2, "-full", 1, 0, 167},
           Incr43,
           {"mode1", 19, 27, "-mode1", 0, 1, 173},
           {"mode2", 20, 28, "-mode2", 0, 1, 175},
           {"mode3", 21, 29, "-mode3", 0, 1, 177},
           {"mode4", 22, 30, "-mode4", 0, 1, 179},
           {"mode5", 23, 31, "-mode5", 0, 1, 181},
           {"mode6", 24, 32, "-mode6", 0, 1, 183},
           {"mode7", 25, 33, "-mode7", 0, 1, 185}}),
    Integ("Mailbox", 160, 161, 162, 163,
          {{"-full", 0, 2, "-full", 1, 1, 41},
           {"-incr", 10, 10, "-incr", 0, 1, 43},
           {"-incr1", 1, 11, "-incr1", 0, 1, 45}}),
    Integ("Enabler", 32, 33, 55, 65),
    Integ("Stream", 8, 9, 56, 66, {Full41, {"backup_incr", 10, 35, "-backup_incr", 0, 1, 43}}),
    Integ(nullptr, -1, -1, -1, -1),
};

// Compares whole names, so "oracle" finds Oracle and not Oracle8. The scan relies on the closing
// row's NULL name to stop.
const CmnIntegTypeRec* CmnFindInteg(const char* name) {
  if (name == nullptr) return nullptr;
  for (const CmnIntegTypeRec* r = CmnIntegType; r->name != nullptr; r++)
    if (StrCaseCmp(r->name, name) == 0) return r;
  return nullptr;
}

// A NULL integ widens the search to all rows. A caller passing on the result of CmnFindInteg must
// therefore check it first, or an unknown integration could yield the backup type of another one.
const CmnBackupTypeRec* CmnFindIntegBackupType(const CmnIntegTypeRec* integ, const char* name) {
  if (name == nullptr) return nullptr;
  // Starting on the closing row finds nothing, since its NULL name fails the condition at once.
  for (const CmnIntegTypeRec* r = integ ? integ : CmnIntegType; r->name != nullptr; r++) {
    for (const CmnBackupTypeRec& b : r->backupTypes) {
      // Ends this row's list only; a search over all rows goes on with the next. That is how
      // "backup_incr" is reached in Stream, past Enabler's empty list.
      if (b.name == nullptr) break;
      if (StrCaseCmp(b.name, name) == 0) return &b;
    }
    // Keeps a search for one integration inside its row. Without it, "trans" asked of Oracle8
    // would run on through Informix and return Sybase's entry.
    if (integ != nullptr) break;
  }
  return nullptr;
}
