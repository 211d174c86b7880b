// Robustness of the KQ readers: random and mutated entry lines, file names,
// exclude-file sections and scrambled texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbkq/dbkq.h"
#include "robust_testutil.h"
#include "safemem.h"

static const char SrcId[] =
    "$Header: /src/lib/smbdb/dbkq/dbkq_robust_test.cc /main/1 2026/12/12 vorn $";

namespace {

// A NUL-terminated copy in a block of exactly its size.
std::vector<char> Text(const std::string& s) { return ExactCopy(s + std::string(1, '\0')); }

constexpr int kRounds = 3000;
constexpr int kTableSize = 32;
// A complete valid line, so that mutated copies can still reach the later fields instead of
// failing at the first.
const std::string kLineSeed =
    "2005/01/02 0003 50060E8005C26200ABCDEF0123456789 5 77 1104624000 some-lun 9 1 app bkp "
    "daily list\n";
const std::string kExcludeSeed = "# arrays\n[ABC]\n5\n10-12, 30 # old\n[XY]\n1-2\n";

TEST(KqReadersRobust, EntryLinesAndNames) {
  RobustGen gen(1051);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<char> line =
        Text(gen.OneIn(4) ? gen.Bytes(gen.Below(300)) : gen.MutateSome(kLineSeed));
    // Zeroed first, so that text fields the parse never reaches are empty strings for the length
    // checks.
    KqLunEntry e{};
    const int fields = dbKQ_parseEntry(line.data(), &e);
    ASSERT_GE(fields, 0);
    ASSERT_LE(fields, KQ_ENTRY_FIELDS);
    // Every text field stays within its room.
    ASSERT_LE(strlen(e.sessId), static_cast<size_t>(KQ_SESSID_LEN));
    ASSERT_LE(strlen(e.wwn), static_cast<size_t>(KQ_WWN_LEN));
    ASSERT_LE(strlen(e.listName), static_cast<size_t>(KQ_LISTNAME_LEN));
    if (fields == KQ_ENTRY_FIELDS) {
      // Room for the longest line: the six texts take at most 1678 characters, the five numbers
      // 81, the ten blanks and the line feed 11, and the NUL one, 1771 in all, so formatting a
      // fully parsed entry must succeed.
      char out[2048];
      ASSERT_TRUE(dbKQ_formatEntry(&e, e.listName, out, sizeof out));
      char name[KQ_NAME_LEN + 1];
      // The result is not checked: a parsed session id need not have the '/' form that a name
      // requires.
      dbKQ_entryName(&e, e.listName, name);
    }
    sessID2fileName(line.data());
  }
}

TEST(KqReadersRobust, ExcludeSections) {
  RobustGen gen(1062);
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<char> text =
        Text(gen.OneIn(4) ? gen.Bytes(gen.Below(200)) : gen.MutateSome(kExcludeSeed));
    std::vector<unsigned char> table(kTableSize);
    const int ret = KQexclude_parse(table.data(), text.data(), kTableSize);
    ASSERT_TRUE(ret == 0 || ret == -1);
    for (const char* wwn : {"ABC", "XY", ""}) {
      unsigned char* found = nullptr;
      dbKQ_ExclMatrixFromBuf(wwn, text.data(), kTableSize, &found);
      // A table can be handed out even when the section's parse fails, so the pointer and not the
      // result decides about freeing.
      if (found != nullptr) SAFE_FREE(found);
    }
  }
}

}  // namespace
