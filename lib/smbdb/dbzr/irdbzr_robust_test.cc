// Robustness of the ZR record parsers: random and mutated LDEV lines, file
// names and device files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbzr/irdbzr.h"
#include "robust_testutil.h"
#include "safemem.h"

// Feeds random bytes and mutated valid text to the LDEV-line, file-name and device-file parsers.
// Input may be refused, but whatever is accepted must fit its field and, for lines and device
// files, read the same after being written out and parsed again.
static const char SrcId[] =
    "$Header: /src/lib/smbdb/dbzr/irdbzr_robust_test.cc /main/1 2026/12/12 vorn $";

namespace {

// A NUL-terminated copy in a block of exactly its size.
std::vector<char> Text(const std::string& s) { return ExactCopy(s + std::string(1, '\0')); }

constexpr int kRounds = 3000;
const std::string kLineSeed = "[2006/06/21 0001] 7 1 2 3 4 5 6 06/21/2006 12:26:28 apphost bkphost";
const std::string kDeviceSeed = "301 hostA#\n302 hostB#\n";

// The line a record is written as.
std::string Line(const ZrLdevRecord& r) {
  char buf[2048];
  // The order is that of the file, value3 before value4, not that of the struct. dateTime already
  // holds two words, so eleven conversions give back the full line.
  snprintf(buf, sizeof buf, "[%s] %u %i %i %i %i %i %i %s %s %s", r.sessId, r.value1, r.ir,
           r.value3, r.value4, r.port, r.mirrorType, r.value7, r.dateTime, r.appSystem,
           r.bckpSystem);
  return buf;
}

TEST(ZrParsersRobust, LdevLinesAndNames) {
  RobustGen gen(226);
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<char> line =
        Text(gen.OneIn(4) ? gen.Bytes(gen.Below(300)) : gen.MutateSome(kLineSeed));
    ZrLdevRecord r{};
    if (dbZR_parseLdevLine(line.data(), &r)) {
      ASSERT_LE(strlen(r.sessId), static_cast<size_t>(ZR_SESSID_LEN));
      ASSERT_LE(strlen(r.dateTime), static_cast<size_t>(ZR_TEXT_LEN));
      ASSERT_LE(strlen(r.appSystem), static_cast<size_t>(ZR_TEXT_LEN));
      ASSERT_LE(strlen(r.bckpSystem), static_cast<size_t>(ZR_TEXT_LEN));
      // What was read is written back the same way and reads the same.
      ZrLdevRecord again{};
      ASSERT_TRUE(dbZR_parseLdevLine(Line(r).c_str(), &again)) << Line(r);
      EXPECT_EQ(Line(again), Line(r));
    }
    uint32_t serial, ldev;
    const std::vector<char> name = Text(gen.MutateSome("345_298"));
    // The name check ends at the first NUL, as the parser does. Digits and underscores only means
    // that an accepted name has no sign or blank.
    if (dbZR_parseName(name.data(), &serial, &ldev)) {
      const std::string n = name.data();
      EXPECT_EQ(n.find_first_not_of("0123456789_"), std::string::npos) << n;
      EXPECT_EQ(std::stoul(n.substr(n.find('_') + 1)), ldev) << n;
    }
  }
}

TEST(ZrParsersRobust, DeviceFiles) {
  RobustGen gen(102);
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<char> text =
        Text(gen.OneIn(4) ? gen.Bytes(gen.Below(200)) : gen.MutateSome(kDeviceSeed));
    ZrCmItem* items = nullptr;
    int count = -1;
    ASSERT_EQ(dbZR_buffToStruct(text.data(), &items, &count), 0);
    ASSERT_GE(count, 0);
    for (int i = 0; i < count; ++i)
      ASSERT_LE(strlen(items[i].hostname), static_cast<size_t>(ZR_ITEM_HOST_LEN));
    // The items written back read as the same items.
    char* back = nullptr;
    dbZR_structToBuff(&back, items, count);
    ZrCmItem* again = nullptr;
    int againCount = -1;
    // With no items, back is NULL, which reads as an empty text and gives a count of 0.
    dbZR_buffToStruct(back, &again, &againCount);
    ASSERT_EQ(againCount, count);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(again[i].instance, items[i].instance);
      EXPECT_STREQ(again[i].hostname, items[i].hostname);
    }
    int kept = count;
    if (count > 0) {
      std::string host = items[0].hostname;
      // dbZR_delItem appends the '#' itself, so it is taken off here. A mutated entry that had
      // none then matches nothing, which is why kept may still equal count.
      if (!host.empty() && host.back() == '#') host.pop_back();
      dbZR_delItem(items, host.c_str(), &kept);
      EXPECT_LE(kept, count);
    }
    SAFE_FREE(items);
    SAFE_FREE(again);
    SAFE_FREE(back);
  }
}

}  // namespace
