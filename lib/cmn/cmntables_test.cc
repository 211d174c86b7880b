/*
 * Checks the fixed tables declared in cmntables.h and the functions that search them. The
 * directory tests look at the form of the paths and at the indexes used by name, the data test
 * compares the remaining tables with a second copy of their contents written out here, and the
 * lookup tests call the finders with matching, missing, null and borderline input. Rows are
 * compared by position, so a row added, moved or changed in a table has to be repeated here at the
 * same place. Two of the lookup tests write to GlobalOptions, and the values stay set for the rest
 * of the process.
 */
#include "cmntables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "globopt.h"

namespace {

// Tests for a whole path component, not just a text prefix: "/opt/vorn/lib" is under "/opt/vorn",
// but "/opt/vornx" is not. Equality is tested first, so once starts_with holds the path is longer
// than the root and path[root.size()] is inside it.
bool Under(std::string_view path, std::string_view root) {
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

// Every directory is an absolute, clean path below one of the installation's
// three roots, no two rows name the same directory, and the server
// database's folders lie below it.
TEST(CmnTablesDirs, EveryRowIsACleanPathUnderItsRoot) {
  const std::string_view roots[] = {"/opt/vorn", "/etc/opt/vorn", "/var/opt/vorn"};
  const std::string_view serverDb = CmnDirTable[CmnDirServerDb];
  std::set<std::string_view> seen;
  for (int i = 0; i < CmnDirCount; i++) {
    // Has to be an ASSERT that comes before the string_view, because building a string_view from a
    // null pointer is undefined behaviour. It also catches a table with fewer initialisers than
    // CmnDirCount, since the left-over entries are null.
    ASSERT_NE(CmnDirTable[i], nullptr) << "entry " << i;
    const std::string_view dir = CmnDirTable[i];
    SCOPED_TRACE(dir);
    EXPECT_EQ(dir.front(), '/');
    EXPECT_NE(dir.back(), '/');
    EXPECT_LE(dir.size(), CmnDirLen);
    for (std::string_view bad : {"//", "/./", "/../", " "})
      EXPECT_EQ(dir.find(bad), std::string_view::npos) << bad;
    EXPECT_TRUE(std::any_of(std::begin(roots), std::end(roots),
                            [&](std::string_view r) { return Under(dir, r); }));
    // Picks out the database folders by their text, not by index, so a new folder below db40 is
    // covered without a change here. The row CmnDirServerDb itself passes through the equality
    // branch of Under.
    if (dir.find("/db40") != std::string_view::npos) {
      EXPECT_TRUE(Under(dir, serverDb));
    }
    // insert() reports false in its second member when the set already holds the path, which is
    // how a repeated directory is found.
    EXPECT_TRUE(seen.insert(dir).second) << "entry " << i << " repeats a directory";
  }
}

// The rows the system reaches by their index hold the directories it means.
TEST(CmnTablesDirs, NamedIndexesFindTheirDirectories) {
  // The paths are spelled out instead of being built from one another, so a row inserted in the
  // middle of CmnDirTable without moving the constants shows up as a wrong directory at the
  // shifted indexes.
  const std::pair<int, const char*> named[] = {
      {CmnDirInstall, "/opt/vorn"},
      {CmnDirServerConfig, "/etc/opt/vorn/server"},
      {CmnDirClientConfig, "/etc/opt/vorn/client"},
      {CmnDirNls, "/opt/vorn/lib/nls"},
      {CmnDirHelp, "/opt/vorn/gui/help"},
      {CmnDirLog, "/var/opt/vorn/log"},
      {CmnDirServerLog, "/var/opt/vorn/server/log"},
      {CmnDirServerDb, "/var/opt/vorn/server/db40"},
      {CmnDirSessionMsg, "/var/opt/vorn/server/db40/msg"},
      {CmnDirZrLdev, "/var/opt/vorn/server/db40/zrdb/ldev"},
      {CmnDirZrExclude, "/var/opt/vorn/server/db40/zrdb/exclude"},
  };
  std::set<int> indexes;
  for (const auto& [index, dir] : named) {
    // The range is asserted before the index is used, because a constant outside the table would
    // make the comparison below read past its end.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, CmnDirCount);
    EXPECT_STREQ(CmnDirTable[index], dir);
    EXPECT_TRUE(indexes.insert(index).second) << dir;
  }
}

// The expected rows are typed in or generated by small rules, then compared field by field. Each
// row count is asserted before its loop, because the loop indexes the table and the expected
// vector with the same number.
TEST(CmnTablesData, EveryRowHoldsItsKeyFields) {
  // Integration types: groups and every backup type as
  // "name=level/code/option/full/second/text".
  auto bt = [](const std::string& name, int level, int code, const std::string& opt, int full,
               int second, int text) {
    // Flattens one backup type into text, for example "diff=13/43/-diff/0/1/212 ". The blank at
    // the end separates the entries, so several results can be joined with + and a whole row
    // compared as one string.
    return name + "=" + std::to_string(level) + "/" + std::to_string(code) + "/" + opt + "/" +
           std::to_string(full) + "/" + std::to_string(second) + "/" + std::to_string(text) + " ";
  };
  // The numbered levels follow a rule, but level 10 stands second in the row, before 1 to 9, and
  // order counts in the comparison. For n = 3 the loop adds "3=3/13/-incr 3/0/0/49 ", the text
  // number being 43 + 2 * 3.
  std::string zx3 = bt("0", 0, 2, "-full", 1, 0, 41) + bt("10", 10, 10, "-incr", 0, 0, 43);
  for (int n = 1; n <= 9; n++)
    zx3 += bt(std::to_string(n), n, 10 + n, "-incr " + std::to_string(n), 0, 0, 43 + 2 * n);
  // Builds the run of mode entries shared by two rows, Oracle with five and SAP with seven. mode1
  // becomes level 19, code 27, text 173, and mode7 becomes level 25, code 33, text 185.
  auto modes = [&](int count) {
    std::string s;
    for (int n = 1; n <= count; n++)
      s += bt("mode" + std::to_string(n), 18 + n, 26 + n, "-mode" + std::to_string(n), 0, 1,
              171 + 2 * n);
    return s;
  };
  // In this row the name and the option differ for the incremental types: "-incr1" goes with the
  // option "-or8incr1", level 1, code 11 and text 45.
  std::string or8 = bt("-full", 0, 2, "-full", 1, 1, 167);
  for (int n = 1; n <= 4; n++)
    or8 += bt("-incr" + std::to_string(n), n, 10 + n, "-or8incr" + std::to_string(n), 0, 1,
              43 + 2 * n);
  // These pieces are shared by several rows, so changing one changes what is expected of each row
  // built from it. mssql70, for instance, serves MSSQL70 and MSSPS as it stands and MSSQL with a
  // snapshot entry added.
  const std::string full41 = bt("full", 0, 2, "-full", 1, 1, 41);
  const std::string mssql70 =
      full41 + bt("trans", 18, 10, "-trans", 0, 1, 187) + bt("diff", 13, 43, "-diff", 0, 1, 212);
  const std::string exchange = full41 + bt("incr", 10, 10, "-incr", 0, 1, 43);
  struct IntegRow {
    const char* name;
    // The four groups are in the order list, schedule, template, template schedule. The numbers do
    // not have to rise in that order: Lotus has 90, 94, 92, 93.
    int groups[4];
    std::string types;
  };
  // Table order matters beyond this comparison, because a backup type searched for without a row
  // is taken from the first row that has it. An empty types string, as for Enabler, means that the
  // row's first backup type already has a null name.
  const std::vector<IntegRow> integ = {
      {"ZX3", {0, 2, 30, 31}, zx3},
      {"Oracle", {4, 6, 50, 60}, bt("full", 0, 2, "-full", 1, 1, 167) + modes(5)},
      {"Oracle8", {34, 35, 51, 61}, or8},
      {"Informix",
       {10, 11, 53, 63},
       bt("full", 0, 2, "-full", 1, 1, 155) + bt("inf_incr1", 1, 11, "-inf_incr1", 0, 1, 157) +
           bt("inf_incr2", 2, 12, "-inf_incr2", 0, 1, 159)},
      {"Sybase",
       {15, 16, 52, 62},
       bt("full", 0, 2, "-full", 1, 1, 167) + bt("trans", 18, 34, "-trans", 0, 1, 187)},
      {"MSSQL", {17, 18, 57, 67}, mssql70 + bt("snapshot", 14, 44, "-snapshot", 1, 1, 214)},
      {"MSSQL70", {17, 18, 57, 67}, mssql70},
      {"MSSPS", {165, 166, 167, 168}, mssql70},
      {"MSExchange", {19, 20, 58, 68}, exchange},
      {"MSESE", {44, 45, 59, 74}, exchange},
      {"Lotus",
       {90, 94, 92, 93},
       bt("-FULL", 0, 2, "-full", 1, 1, 41) + bt("-INCREMENTAL", 10, 10, "-incr", 0, 1, 43)},
      {"DB2",
       {91, 95, 96, 97},
       bt("-full", 0, 2, "-full", 1, 1, 41) + bt("-incr", 10, 10, "-incr", 0, 1, 27) +
           bt("-delta", 26, 45, "-delta", 0, 1, 220)},
      {"SAPDB",
       {120, 122, 121, 123},
       bt("full", 0, 2, "full", 1, 1, 221) + bt("diff", 13, 46, "diff", 0, 1, 222) +
           bt("trans", 18, 47, "trans", 0, 1, 223)},
      {"MSVSSW",
       {130, 131, 132, 133},
       full41 + bt("copy", 27, 48, "-copy", 1, 1, 224) + bt("incr", 10, 10, "-incr", 0, 1, 43) +
           bt("diff", 13, 49, "-diff", 0, 1, 212)},
      {"SAP",
       {5, 7, 54, 64},
       bt("full", 0, 2, "-full", 1, 0, 167) + bt("incr", 10, 10, "-incr", 0, 1, 43) + modes(7)},
      {"Mailbox",
       {160, 161, 162, 163},
       bt("-full", 0, 2, "-full", 1, 1, 41) + bt("-incr", 10, 10, "-incr", 0, 1, 43) +
           bt("-incr1", 1, 11, "-incr1", 0, 1, 45)},
      {"Enabler", {32, 33, 55, 65}, ""},
      {"Stream", {8, 9, 56, 66}, full41 + bt("backup_incr", 10, 35, "-backup_incr", 0, 1, 43)},
  };
  ASSERT_EQ(integ.size(), static_cast<size_t>(CmnIntegTypeCount));
  for (int i = 0; i < CmnIntegTypeCount; i++) {
    const CmnIntegTypeRec& r = CmnIntegType[i];
    SCOPED_TRACE(integ[i].name);
    EXPECT_STREQ(r.name, integ[i].name);
    EXPECT_EQ(r.listGroup, integ[i].groups[0]);
    EXPECT_EQ(r.scheduleGroup, integ[i].groups[1]);
    EXPECT_EQ(r.templateGroup, integ[i].groups[2]);
    EXPECT_EQ(r.templateScheduleGroup, integ[i].groups[3]);
    std::string types;
    // A null name ends the list early, and a row that fills its array ends with the array. Both
    // ends are needed, as the rows have different numbers of types.
    for (const CmnBackupTypeRec& b : r.backupTypes) {
      if (b.name == nullptr) break;
      types += bt(b.name, b.level, b.code, b.option, b.full, b.second, b.textNumber);
    }
    // One comparison covers the number of types, their order and all their fields, since a
    // missing, extra or swapped entry changes the joined text.
    EXPECT_EQ(types, integ[i].types);
  }
  // The closing row sits one past the count. Its null name is what stops loops that walk the table
  // without using the count, such as the one in CmnItemFromTname.
  const CmnIntegTypeRec& closing = CmnIntegType[CmnIntegTypeCount];
  EXPECT_EQ(closing.name, nullptr);
  EXPECT_EQ(closing.listGroup, -1);
  EXPECT_EQ(closing.templateScheduleGroup, -1);

  // Media classes: id, name, overwrites, size, further numbers, concurrency,
  // flags; visible and a 36-month age limit except in the closing row.
  struct ClassRow {
    int id;
    const char* name;
    int overwrites;
    uint32_t size;
    int f0, f1;
    int conc;
    int flags;
  };
  // The rows are not sorted by id: 18 stands right after 4, 19 after 12, and there is no 15. Up to
  // id 4 the index is id - 1, from 5 to 12 it equals the id, and after that it shifts again, so
  // code has to go through McClassIndex instead of computing an index.
  const std::vector<ClassRow> classes = {
      {1, "DDS", 100, 2097152, 1000, 64, 2, 256},
      {2, "QIC", 250, 4194304, 1000, 32, 2, 256},
      {3, "Exabyte", 250, 5242880, 1000, 64, 2, 256},
      {4, "AIT", 250, 26214400, 1000, 64, 4, 256},
      {18, "SAIT", 250, 26214400, 1000, 64, 4, 256},
      {5, "T3480/T4890/T9490", 250, 262144, 500, 64, 3, 256},
      {6, "Optical", 250, 332800, 10000, 64, 2, 0},
      {7, "File", 250, 102400, 10000, 64, 3, 0},
      {8, "T9840", 250, 41943040, 1000, 64, 4, 256},
      {9, "Tape", 250, 512000, 1000, 64, 3, 256},
      {10, "DLT", 250, 20971520, 2000, 64, 4, 256},
      {11, "SD-3", 250, 26214400, 2000, 256, 4, 256},
      {12, "T3590", 250, 10485760, 2000, 64, 4, 256},
      {19, "T3592", 250, 10485760, 2000, 64, 4, 256},
      {13, "LTO-Ultrium", 250, 104857600, 2000, 64, 4, 256},
      {14, "SuperDLT", 250, 104857600, 2000, 64, 4, 256},
      {16, "DTF", 250, 209715200, 2000, 64, 4, 256},
      {17, "T9940", 250, 62914560, 1000, 64, 4, 256},
      {0, "UNKNOWN", 0, 0, 1000, 64, 0, 0},
  };
  // The expected list includes the closing UNKNOWN row, hence the count plus one.
  ASSERT_EQ(classes.size(), static_cast<size_t>(McMediaClassCount + 1));
  for (size_t i = 0; i < classes.size(); i++) {
    const McMediaClassRec& c = McMediaClass[i];
    const ClassRow& e = classes[i];
    const bool closingRow = i == static_cast<size_t>(McMediaClassCount);
    SCOPED_TRACE(e.name);
    EXPECT_EQ(c.id, e.id);
    EXPECT_STREQ(c.name, e.name);
    EXPECT_EQ(c.visible, closingRow ? 0 : 1);
    // The limit is in seconds and counts a month as 30 days: 36 * 30 * 86400 = 93312000.
    EXPECT_EQ(c.ageLimit, closingRow ? 0 : 93312000);
    EXPECT_EQ(c.overwritesLimit, e.overwrites);
    EXPECT_EQ(c.defaultSize, e.size);
    EXPECT_EQ(c.further[0], e.f0);
    EXPECT_EQ(c.further[1], e.f1);
    // This number is the same in every row, the closing one included, which is why ClassRow has no
    // column for it.
    EXPECT_EQ(c.further[2], 12);
    EXPECT_EQ(c.defaultConc, e.conc);
    EXPECT_EQ(c.flags, e.flags);
    EXPECT_EQ(c.reserved, 0);
  }

  // Device types.
  struct DeviceRow {
    int id;
    const char* name;
    int visible;
    uint32_t mask;
    uint32_t flags;
  };
  // As with the media classes, the order is not that of the ids, and the last row, with id 0 and
  // zeros throughout, is the closing one that McDeviceTypeCount leaves out.
  const std::vector<DeviceRow> devices = {
      {1, "Standalone", 1, 0xffffe, 0x10},
      {3, "Stacker", 1, 0xc43a, 0x20},
      {10, "SCSI-II", 1, 0xff77a, 0x8f},
      {5, "Jukebox", 1, 0xc0, 0x8},
      {2, "Filelibrary", 1, 0x80, 0x8},
      {6, "External", 1, 0xff5fa, 0xf},
      {8, "DAS", 1, 0xc757a, 0x47},
      {9, "ACS", 1, 0xa7d20, 0x47},
      {0, "UNKNOWN", 0, 0, 0},
  };
  ASSERT_EQ(devices.size(), static_cast<size_t>(McDeviceTypeCount + 1));
  for (size_t i = 0; i < devices.size(); i++) {
    const McDeviceTypeRec& d = McDeviceType[i];
    SCOPED_TRACE(devices[i].name);
    EXPECT_EQ(d.id, devices[i].id);
    EXPECT_STREQ(d.name, devices[i].name);
    EXPECT_EQ(d.visible, devices[i].visible);
    EXPECT_EQ(d.mediaMask, devices[i].mask);
    EXPECT_EQ(d.flags, devices[i].flags);
    EXPECT_EQ(d.reserved, 0u);
  }

  // Value/name tables, written as "value:name:flag" rows.
  auto rows = [](const McValueNameRec* t) {
    std::string s;
    for (; t->name != nullptr; t++)
      s += std::to_string(t->value) + ":" + t->name + ":" + std::to_string(t->flag) + " ";
    return s + std::to_string(t->value);
  };
  // The value 2 is missing between NDMP and SplitMirror. Values are therefore not row numbers, and
  // a name has to be found by comparing values.
  EXPECT_EQ(rows(McBackupTypeNames),
            "0:ZX3:1 1:NDMP:1 3:SplitMirror:1 4:SnapShot:1 5:ExtendedCopy:1 -1");
  EXPECT_EQ(rows(McIntegrationNames),
            "0:Generic:1 1:Quarrow:1 2:NetApp:1 3:Symmetrix:1 4:KelmorZR:1 5:KelmorKQ:1 "
            "6:Celerra:1 7:DunmereKMQ:1 8:DunmereLT:1 9:DunmereKMQ-SMIS:1 -1");
  EXPECT_EQ(rows(McMirrorTypeNames), "1:local:1 2:remote:1 3:combined:1 -1");
  EXPECT_EQ(rows(McSptNdmpNames), "0:SPT:1 1:NDMP:1 -1");
  EXPECT_EQ(rows(McDataFormatNames), "0:ZX3:1 1:NDMP:1 2:Fastrax:1 -1");
  EXPECT_EQ(rows(McArrayFamilyNames),
            "0:Generic:1 1:Quarrow:1 2:NetApp:1 3:Celerra:1 4:Distributed:0 -1");

  // Platforms.
  struct PlatformRow {
    const char *vendor, *processor, *system;
    int id;
    // Holds the accepted beginnings of a version, separated by blanks. "10.20 10.30" accepts two
    // releases, while "11." accepts whatever starts with it.
    const char* versions;
  };
  std::vector<PlatformRow> platforms;
  // Each id yields two rows, one per processor, before the next id follows. Id 2 has to come ahead
  // of id 1: a version 10.20 also begins with "10.", and the first matching row wins, so the
  // reverse order would give 1 for it.
  for (auto [id, versions] : std::vector<std::pair<int, const char*>>{
           {2, "10.20 10.30"}, {18, "11."}, {20, "11."}, {1, "10."}}) {
    platforms.push_back({"tessaly", "vx1", "tarnix", id, versions});
    platforms.push_back({"tessaly", "vx2", "tarnix", id, versions});
  }
  // Rows with the same system and overlapping versions are told apart by order alone. Both 9 and 7
  // accept aix "4.3", and the lookup test expects 9, the earlier one.
  const std::vector<PlatformRow> middle = {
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
  };
  platforms.insert(platforms.end(), middle.begin(), middle.end());
  // The processor loop is the inner one, so the four gpl rows come first and the four public rows
  // after them, all with id 3.
  for (const char* vendor : {"gpl", "public"})
    for (const char* cpu : {"i386", "i686", "ia64", "x86_64"})
      platforms.push_back({vendor, cpu, "linux", 3, "2."});
  // The DYNIX row has an empty version list, which accepts any version, even an empty one. The
  // processor "Alpha" is written with a capital here but as "alpha" in the dec rows, and the
  // platform lookup tells the two apart.
  const std::vector<PlatformRow> tail = {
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
  };
  platforms.insert(platforms.end(), tail.begin(), tail.end());
  ASSERT_EQ(platforms.size(), static_cast<size_t>(CmnPlatformCount));
  for (int i = 0; i < CmnPlatformCount; i++) {
    const CmnPlatformRec& p = CmnPlatformTable[i];
    // Traces the index because vendor, processor and even id repeat from row to row and would not
    // identify the failing one.
    SCOPED_TRACE(i);
    EXPECT_STREQ(p.vendor, platforms[i].vendor);
    EXPECT_STREQ(p.processor, platforms[i].processor);
    EXPECT_STREQ(p.system, platforms[i].system);
    EXPECT_EQ(p.id, platforms[i].id);
    EXPECT_STREQ(p.versions, platforms[i].versions);
  }
  EXPECT_EQ(CmnPlatformTable[CmnPlatformCount].vendor, nullptr);
}

// Every integration row is found by its name, and every backup type of a
// row by its name within the row: no name hides another.
TEST(CmnTablesLookup, EveryRowIsFoundByItsName) {
  // Compares addresses, not names, so finding a different row with an equal name counts as a
  // failure. The loops bind by reference for the same reason: with a copy, &b would not be an
  // address inside the table.
  for (int i = 0; i < CmnIntegTypeCount; i++) {
    const CmnIntegTypeRec& r = CmnIntegType[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CmnFindInteg(r.name), &r);
    for (const CmnBackupTypeRec& b : r.backupTypes) {
      if (b.name == nullptr) break;
      EXPECT_EQ(CmnFindIntegBackupType(&r, b.name), &b) << b.name;
    }
  }
  for (int i = 0; i < McMediaClassCount; i++)
    EXPECT_EQ(McClassIndex(McMediaClass[i].id), i) << McMediaClass[i].name;
  // Goes both ways, from name to value and back, which passes if neither a name nor a value occurs
  // twice in one table. As names are matched without regard to case, two that differ in case alone
  // would fail here too.
  for (const McValueNameRec* table : {McBackupTypeNames, McIntegrationNames, McMirrorTypeNames,
                                      McSptNdmpNames, McDataFormatNames, McArrayFamilyNames})
    for (const McValueNameRec* t = table; t->name != nullptr; t++) {
      EXPECT_EQ(McValueFromName(table, t->name), t->value) << t->name;
      EXPECT_STREQ(McNameFromValue(table, t->value), t->name);
    }
}

// Names are matched whole and without regard to case, and the row returned carries the table's own
// spelling.
TEST(CmnTablesLookup, IntegrationsAndBackupTypes) {
  ASSERT_NE(CmnFindInteg("oracle8"), nullptr);
  EXPECT_STREQ(CmnFindInteg("oracle8")->name, "Oracle8");
  EXPECT_EQ(CmnFindInteg("Oracle9"), nullptr);
  EXPECT_EQ(CmnFindInteg(nullptr), nullptr);

  // Without a row the first backup type in table order wins: "Sybase".
  const CmnBackupTypeRec* trans = CmnFindIntegBackupType(nullptr, "TRANS");
  ASSERT_NE(trans, nullptr);
  // The code tells which row was hit: trans has code 34 in Sybase, 10 in the MSSQL rows and 47 in
  // SAPDB.
  EXPECT_EQ(trans->code, 34);
  EXPECT_EQ(trans, &CmnFindInteg("Sybase")->backupTypes[1]);

  const CmnBackupTypeRec* snap = CmnFindIntegBackupType(CmnFindInteg("MSSQL"), "snapshot");
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->textNumber, 214);
  // A row is searched alone.
  EXPECT_EQ(CmnFindIntegBackupType(CmnFindInteg("MSSQL70"), "snapshot"), nullptr);
  // Enabler has no backup types, so nothing is found although other rows have a "full". A null row
  // would instead search the whole table, so a caller must check the result of CmnFindInteg before
  // passing it on if one integration is meant.
  EXPECT_EQ(CmnFindIntegBackupType(CmnFindInteg("Enabler"), "full"), nullptr);
  EXPECT_EQ(CmnFindIntegBackupType(nullptr, "nonesuch"), nullptr);
}

TEST(CmnTablesLookup, ValueNameTables) {
  EXPECT_EQ(McValueFromName(McBackupTypeNames, "splitmirror"), 3);
  // Part of a name is not enough: "Mirror" occurs inside "SplitMirror" but gives -1, the result
  // for no match.
  EXPECT_EQ(McValueFromName(McBackupTypeNames, "Mirror"), -1);
  EXPECT_EQ(McValueFromName(nullptr, "ZX3"), -1);
  EXPECT_STREQ(McNameFromValue(McBackupTypeNames, 4), "SnapShot");
  EXPECT_EQ(McNameFromValue(McBackupTypeNames, 2), nullptr);
  // -1 is the value of the closing row as well as the result for an unknown name, and it must not
  // be mistaken for an entry.
  EXPECT_EQ(McNameFromValue(McBackupTypeNames, -1), nullptr);
  EXPECT_EQ(McNameFromValue(nullptr, 0), nullptr);
  EXPECT_STREQ(McNameFromValue(McMirrorTypeNames, 3), "combined");
  EXPECT_EQ(McValueFromName(McIntegrationNames, "dunmerekmq-smis"), 9);
}

// An id without a row, like 15 or 99, gives McMediaClassCount. That is the index of the closing
// row, so the result can be used on McMediaClass directly and then shows the name "UNKNOWN".
TEST(CmnTablesLookup, MediaClassIndex) {
  EXPECT_EQ(McClassIndex(7), 7);
  EXPECT_EQ(McClassIndex(18), 4);
  EXPECT_EQ(McClassIndex(1), 0);
  EXPECT_EQ(McClassIndex(15), McMediaClassCount);
  EXPECT_EQ(McClassIndex(0), McMediaClassCount);
  EXPECT_STREQ(McMediaClass[McClassIndex(99)].name, "UNKNOWN");
}

TEST(CmnTablesLookup, MediumQuality) {
  // The fair limit is a percentage of both limits and is set here so that the cases don't depend
  // on a default. With 80, a medium turns fair at 80 of 100 overwrites or at age 800 of 1000, and
  // poor when either limit is reached.
  GlobalOptions.MmFairLimit = 80;
  struct Case {
    int poor;
    time_t age;
    int overwrites;
    int expected;
  };
  const int ageLimit = 1000;
  const int overwritesLimit = 100;
  for (const Case& c : std::vector<Case>{
           {0, 0, 0, McQualityGood},
           {0, 0, 85, McQualityFair},
           {0, 0, 80, McQualityFair},
           {0, 0, 79, McQualityGood},
           {0, 0, 100, McQualityPoor},
           {0, 800, 0, McQualityFair},
           {0, 799, 0, McQualityGood},
           {0, 1000, 0, McQualityPoor},
           {1, 0, 0, McQualityPoor},
       }) {
    // The current time is passed as first use plus age, so any starting time gives the same ages.
    // A medium marked poor stays poor even at age 0 with no overwrites.
    const time_t firstUse = 1000000;
    EXPECT_EQ(McMediumQuality(firstUse + c.age, c.poor, firstUse, c.overwrites, ageLimit,
                              overwritesLimit),
              c.expected)
        << "age " << c.age << " overwrites " << c.overwrites << " poor " << c.poor;
  }
}

TEST(CmnTablesLookup, MediumFormat) {
  struct Case {
    const char* format;
    const char* label;
    int expected;
  };
  // A format is recognised by a leading dash and exact spelling: "tar" is plain and "-TAR" falls
  // to McFormatOther. The last row needs the cleaning prefix to be still empty, so these cases run
  // before it is set.
  const std::vector<Case> cases = {
      {"", "A1", McFormatNone},
      {nullptr, "A1", McFormatNone},
      {"tar", "A1", McFormatPlain},
      {"-tar", "A1", McFormatTar},
      {"-cpio", "A1", McFormatCpio},
      {"-Varnet", "A1", McFormatVarnet},
      {"-FileSystem", "A1", McFormatFileSystem},
      {"-Quellan I", "A1", McFormatQuellan},
      {"-ansi", "A1", McFormatAnsi},
      {"-fbackup", "A1", McFormatFbackup},
      {"-Cleaning Tape", "A1", McFormatCleaning},
      {"-UNKNOWN", "A1", McFormatUnknown},
      {"-foreign application", "A1", McFormatForeign},
      {"-TAR", "A1", McFormatOther},
      {"-tar", "CLN042", McFormatTar},  // no prefix set yet
  };
  for (const Case& c : cases)
    EXPECT_EQ(McMediumFormat(c.format, c.label), c.expected) << (c.format ? c.format : "NULL");

  snprintf(GlobalOptions.ClnTapeBCPrefix, sizeof GlobalOptions.ClnTapeBCPrefix, "CLN");
  // The same arguments gave McFormatTar above. With the prefix set, a label that begins with it
  // outweighs the format, while a null label leaves the format to decide.
  EXPECT_EQ(McMediumFormat("-tar", "CLN042"), McFormatCleaning);
  EXPECT_EQ(McMediumFormat("", "CL"), McFormatNone);
  EXPECT_EQ(McMediumFormat("-tar", nullptr), McFormatTar);
}

TEST(CmnTablesLookup, PlatformIdAndClass) {
  struct Case {
    const char* text;
    int id;
  };
  // The text is "vendor processor system-version", compared with regard to case. The dash is
  // required, so "linux 2.6" fails, and "linux-3.10" fails because the linux rows accept "2."
  // alone.
  const std::vector<Case> cases = {
      {"gpl x86_64 linux-2.6", 3},
      {"public i686 linux-2.4.21", 3},
      {"gpl x86_64 linux-3.10", -1},
      {"sun sparc solaris-5.8", 6},  // "5." comes first
      {"sun sparc solaris-5.6.1", 6},
      {"tessaly vx2 tarnix-10.20", 2},
      {"tessaly vx1 tarnix-10.10", 1},
      {"tessaly vx1 tarnix-11.00", 18},
      {"sgi mips irix-6.4", 16},
      {"ibm rs6000 aix-4.3", 9},
      {"sequent i386 DYNIX-anything", 12},
      {"sequent i386 DYNIX-", 12},
      {"novell i386 netware-5.1", 51},
      {"microsoft Alpha wNT-4.0", 101},
      {"microsoft alpha wNT-4.0", -1},
      {"additional CW hostname-0.0", 200},
      {"gpl x86_64 linux 2.6", -1},
      {"", -1},
      {nullptr, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CmnPlatformId(c.text), c.id) << (c.text ? c.text : "NULL");

  for (int id : {50, 51}) EXPECT_EQ(CmnPlatformClass(id), CmnPlatformClassNetware);
  for (int id : {100, 101, 110}) EXPECT_EQ(CmnPlatformClass(id), CmnPlatformClassWindows);
  // Unix is the class for whatever is neither NetWare nor Windows. That includes -1, so a failed
  // CmnPlatformId has to be noticed before its result is classified.
  for (int id : {3, 0, -1, 200}) EXPECT_EQ(CmnPlatformClass(id), CmnPlatformClassUnix);
}

}  // namespace
