/*
 * Checks the parse, build, match and free operations of both record kinds by calling them directly
 * on text, with no cell manager involved. The table tests run variants of one good file through
 * ExpectParses, which compares return codes only. The other tests look at single fields, at the
 * exact text a build writes and at key matching. Errors provoked on the way are cleared, so that
 * none stays marked for later checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "dbvss.h"
#include "dbvsstestutil.h"
#include "erh.h"
#include "irdbcmn.h"
#include "safemem.h"
#include "str.h"

namespace {

// full goes to the parse as its third argument: 0 for the quick parse, 1 for the whole record. The
// same text can therefore stand in a table twice with different results.
struct ParseCase {
  const char* what;
  std::string text;
  int full;
  int result;
};

// N is deduced from the array, but Record appears in no parameter, so each caller has to name it.
template <typename Record, size_t N>
void ExpectParses(const ParseCase (&cases)[N], int (*parse)(const char*, void*, int),
                  int (*freeItem)(void*)) {
  for (const ParseCase& c : cases) {
    // r is not initialised: the parse has to set each pointer that freeItem looks at, also when it
    // returns -1, because the free below runs after failures too.
    Record r;
    EXPECT_EQ(parse(c.text.c_str(), &r, c.full), c.result) << c.what;
    freeItem(&r);
    ErhClear(__FILE__, __LINE__);
  }
}

TEST(VssCloneParse, TableOfRecordFiles) {
  const std::string base = CloneFile("S1");
  // Limits are tried on both sides where it matters: a key of 255 characters fills storage_id with
  // its terminator, 256 do not fit. 4097 disks are one more than VSS_MAX_COUNT. The missing disk 1
  // fails only the full parse, as the quick one does not get as far as the disks.
  const ParseCase cases[] = {
      {"whole record", base, 1, 0},
      {"quick parse", base, 0, 0},
      {"only the key, quick", " storage_id='S1';\n", 0, 0},
      {"only the key, full", " storage_id='S1';\n", 1, -1},
      {"no key", With(base, "storage_id", "storage"), 0, -1},
      {"key as a number", With(base, "storage_id='S1'", "storage_id=5"), 0, -1},
      {"key of 255 characters", CloneFile(std::string(255, 'k')), 1, 0},
      {"key of 256 characters", CloneFile(std::string(256, 'k')), 0, -1},
      {"session id of 17 characters", CloneFile("S1", std::string(17, '1')), 1, -1},
      {"barlist of 256 characters", With(base, "'bl'", "'" + std::string(256, 'b') + "'"), 1, -1},
      {"two disks, disk 1 missing", With(base, "n_disks=1", "n_disks=2"), 1, -1},
      {"two disks, disk 1 missing, quick", With(base, "n_disks=1", "n_disks=2"), 0, 0},
      {"disk list not a list", With(base, "disk_0={", "disk_0=1; x={"), 1, -1},
      {"negative disk count", With(base, "n_disks=1", "n_disks=-1"), 1, -1},
      {"disk count beyond the bound", With(base, "n_disks=1", "n_disks=4097"), 1, -1},
      {"huge disk count", With(base, "n_disks=1", "n_disks=2147483647"), 1, -1},
      {"negative WWN count", With(base, "n_wwns=2", "n_wwns=-2"), 1, -1},
      {"WWN count beyond the bound", With(base, "n_wwns=2", "n_wwns=5000"), 1, -1},
      {"WWN missing", With(base, "n_wwns=2", "n_wwns=3"), 1, -1},
      {"no WWNs", With(base, "n_wwns=2", "n_wwns=0"), 1, 0},
      {"negative mount-point count", With(base, "n_mount_points=1", "n_mount_points=-5"), 1, -1},
      {"huge mount-point count", With(base, "n_mount_points=1", "n_mount_points=99999999"), 1, -1},
      {"no disks and no mount points",
       With(With(base, "n_disks=1", "n_disks=0"), "n_mount_points=1", "n_mount_points=0"), 1, 0},
      {"version as text", With(base, "version=3", "version='3'"), 1, -1},
      {"volume name missing", With(base, "volume_name", "volume"), 1, -1},
      {"syntax error", base + "x = [1;", 1, -1},
  };
  ExpectParses<VssCloneInfo>(cases, dbVss_parseContent_clone, dbVss_freeItem_clone);
}

TEST(VssCloneParse, FieldsOfAWholeRecord) {
  VssCloneInfo c;
  const std::string text = CloneFile("Stor1", "2026/12/12 0042", 7);
  ASSERT_EQ(dbVss_parseContent_clone(text.c_str(), &c, 1), 0);
  EXPECT_STREQ(c.storage_id, "Stor1");
  EXPECT_STREQ(c.session_id, "2026/12/12 0042");
  EXPECT_STREQ(c.barlist_name, "bl");
  EXPECT_EQ(c.storage_type, 7);
  EXPECT_EQ(c.version, 3);
  EXPECT_STREQ(c.volume_name, "C:\\");
  // An ASSERT, since a wrong count has to end the test before disks[0] is read.
  ASSERT_EQ(c.n_disks, 1);
  EXPECT_STREQ(c.disks[0].device_path, "\\\\?\\d0");
  EXPECT_EQ(c.disks[0].partition_style, 1);
  ASSERT_EQ(c.disks[0].n_wwns, 2);
  EXPECT_STREQ(c.disks[0].wwns[1], "w1");
  ASSERT_EQ(c.n_mount_points, 1);
  EXPECT_STREQ(c.mount_points[0], "C:\\mnt");
  dbVss_freeItem_clone(&c);
  // The free clears the pointers as well, so the same record can be parsed into again.
  EXPECT_EQ(c.disks, nullptr);
  // A quick parse reads only the key.
  ASSERT_EQ(dbVss_parseContent_clone(text.c_str(), &c, 0), 0);
  EXPECT_STREQ(c.storage_id, "Stor1");
  EXPECT_STREQ(c.session_id, "");
  // Null rather than left unset, so that the free below is valid after a quick parse too.
  EXPECT_EQ(c.swprv_name, nullptr);
  dbVss_freeItem_clone(&c);
}

TEST(VssCloneParse, NoTextMarksMissingInformation) {
  VssCloneInfo c;
  EXPECT_EQ(dbVss_parseContent_clone(nullptr, &c, 0), -1);
  EXPECT_EQ(ErhErrno(), static_cast<int>(IRDB_EMISSING));
  ErhClear(__FILE__, __LINE__);
}

TEST(VssCloneBuild, WritesTheFileLayoutAndReadsBack) {
  VssCloneInfo c;
  // Byte 1 followed by q is the file's form of a single quote, the character that delimits texts
  // there. The key reads back as S'1.
  ASSERT_EQ(dbVss_parseContent_clone(CloneFile("S\x01"
                                               "q1")
                                         .c_str(),
                                     &c, 1),
            0);
  char* text = nullptr;
  ASSERT_EQ(dbVss_buildContent_clone(&c, &text), 0);
  EXPECT_EQ(std::string(text), CloneFile("S\x01"
                                         "q1"));
  VssCloneInfo again;
  ASSERT_EQ(dbVss_parseContent_clone(text, &again, 1), 0);
  EXPECT_STREQ(again.storage_id, "S'1");
  EXPECT_STREQ(again.disks[0].wwns[0], "w0");
  safe_free(text, __FILE__, __LINE__);
  dbVss_freeItem_clone(&again);
  // Counts that the arrays cannot back are refused.
  c.n_disks = 2;
  // The record owns its arrays, so the second disk is added by reallocating the one the parse
  // made. The new element holds garbage until it is zeroed.
  c.disks = static_cast<VssDiskInfo*>(safe_realloc(c.disks, 2 * sizeof(VssDiskInfo), "t", 0));
  c.disks[1] = VssDiskInfo{};
  // Three WWNs are claimed while wwns is null.
  c.disks[1].n_wwns = 3;
  EXPECT_EQ(dbVss_buildContent_clone(&c, &text), -1);
  // text still held the pointer freed above, so null here shows that a failed build resets it.
  EXPECT_EQ(text, nullptr);
  c.disks[1].n_wwns = 0;
  c.n_mount_points = -1;
  EXPECT_EQ(dbVss_buildContent_clone(&c, &text), -1);
  // Back to the real length before the free: the record has no other note of how many mount points
  // the array holds.
  c.n_mount_points = 1;
  dbVss_freeItem_clone(&c);
  EXPECT_EQ(dbVss_buildContent_clone(nullptr, &text), -1);
  ErhClear(__FILE__, __LINE__);
}

TEST(VssMetadataParse, TableOfRecordFiles) {
  // Unlike a clone's, the quick parse of metadata also needs ir_session and version; only
  // packed_metadata is left to the full one.
  const std::string base = MetadataFile("2026/12/12-1", 1, "1 3 abc ");
  const ParseCase cases[] = {
      {"whole record", base, 1, 0},
      {"without packed metadata, quick", With(base, "packed_metadata", "packed"), 0, 0},
      {"without packed metadata, full", With(base, "packed_metadata", "packed"), 1, -1},
      {"session id of 19 characters", MetadataFile(std::string(19, '1'), 0, "0 "), 1, 0},
      {"session id of 20 characters", MetadataFile(std::string(20, '1'), 0, "0 "), 0, -1},
      {"ir_session as text", With(base, "ir_session=1", "ir_session='1'"), 0, -1},
      {"no version", With(base, "version", "v"), 0, -1},
  };
  ExpectParses<VssMetadataInfo>(cases, dbVss_parseContent_metadata, dbVss_freeItem_metadata);
}

TEST(VssMetadataBuild, WritesTheFileLayout) {
  VssMetadataInfo m{};
  StrCopyBuf(m.session_id, "2026/12/12-7");
  m.version = 1;
  m.ir_session = 1;
  // A heap copy, because the free operation releases this text.
  m.packed_metadata = StrDup("1 3 a'c ");
  char* text = nullptr;
  ASSERT_EQ(dbVss_buildContent_metadata(&m, &text), 0);
  EXPECT_EQ(std::string(text), MetadataFile("2026/12/12-7", 1,
                                            "1 3 a\x01q"
                                            "c "));
  safe_free(text, __FILE__, __LINE__);
  dbVss_freeItem_metadata(&m);
}

TEST(VssMatch, KeyComparedWithoutRegardToCase) {
  VssCloneInfo pattern{}, record{};
  StrCopyBuf(pattern.storage_id, "abc");
  StrCopyBuf(record.storage_id, "ABC");
  EXPECT_EQ(dbVss_patternMatch_clone(&pattern, &record, VSS_QUERY_KEY), 1);
  // A longer key that merely starts with the pattern does not match.
  StrCopyBuf(record.storage_id, "abcd");
  EXPECT_EQ(dbVss_patternMatch_clone(&pattern, &record, VSS_QUERY_KEY), 0);
  // VSS_QUERY_ALL matches without a pattern, so a null one must not be read.
  EXPECT_EQ(dbVss_patternMatch_clone(nullptr, &record, VSS_QUERY_ALL), 1);
  VssMetadataInfo mp{}, mr{};
  StrCopyBuf(mp.session_id, "2026/12/12-1");
  StrCopyBuf(mr.session_id, "2026/12/12-1");
  EXPECT_EQ(dbVss_patternMatch_metadata(&mp, &mr, VSS_QUERY_KEY), 1);
  StrCopyBuf(mr.session_id, "2026/12/12-2");
  EXPECT_EQ(dbVss_patternMatch_metadata(&mp, &mr, VSS_QUERY_KEY), 0);
  EXPECT_EQ(dbVss_patternMatch_metadata(nullptr, &mr, VSS_QUERY_ALL), 1);
}

}  // namespace
