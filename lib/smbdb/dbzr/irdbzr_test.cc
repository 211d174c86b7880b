// The ZR record parsers and name tables (no cell manager needed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbzr/irdbzr.h"
#include "safemem.h"

// Checks the ZR parsers, name tables and device-item helpers on fixed input, mostly at the edges
// of what they accept. Everything here works on memory alone; lists and texts that are handed out
// are freed by the test.
static const char SrcId[] = "$Header: /src/lib/smbdb/dbzr/irdbzr_test.cc /main/1 2026/12/12 vorn $";

namespace {

// The seven numbers differ from one another, so a parser that swaps two fields is caught.
constexpr char kLine[] = "[2006/06/21 0001] 7 1 2 3 4 5 6 06/21/2006 12:26:28 apphost bkphost";

TEST(ZrLdevLine, ReadsEveryField) {
  ZrLdevRecord r{};
  ASSERT_TRUE(dbZR_parseLdevLine(kLine, &r));
  EXPECT_STREQ(r.sessId, "2006/06/21 0001");
  EXPECT_EQ(r.value1, 7u);
  EXPECT_EQ(r.ir, 1);
  EXPECT_EQ(r.value3, 2);
  EXPECT_EQ(r.value4, 3);
  EXPECT_EQ(r.port, 4);
  EXPECT_EQ(r.mirrorType, 5);
  EXPECT_EQ(r.value7, 6);
  EXPECT_STREQ(r.dateTime, "06/21/2006 12:26:28");
  EXPECT_STREQ(r.appSystem, "apphost");
  EXPECT_STREQ(r.bckpSystem, "bkphost");
  EXPECT_STREQ(dbZR_portName(r.port), "CL1-E");
  EXPECT_STREQ(dbZR_mirrorTypeName(r.mirrorType), "LMX1");
}

// Accepted lines show that words after the twelfth field are ignored, that the blank after ']' is
// optional and that a plus sign is allowed. Refused ones go one past a limit: a 17-character
// session, 2147483648 for a signed field, 4294967296 for value1. Date and time share one field, so
// 200 + 1 + 60 = 261 characters fail although each word alone would fit in 255.
TEST(ZrLdevLine, RefusesLinesThatDoNotReadOrFit) {
  const std::string big(ZR_TEXT_LEN + 1, 'h');
  const struct {
    std::string line;
    bool ok;
  } cases[] = {
      {"[S] 7 1 2 3 4 5 6 d t a b extra words", true},
      {"[S]7 -1 -2 +3 4 5 6 d t a b", true},
      {std::string("[") + std::string(ZR_SESSID_LEN, 's') + "] 1 1 1 1 1 1 1 d t a b", true},
      {"[2006/06/21 0001] 7 1 2 3 4 5 6 06/21/2006 12:26:28 apphost", false},
      {std::string("[") + std::string(ZR_SESSID_LEN + 1, 's') + "] 1 1 1 1 1 1 1 d t a b", false},
      {"[] 1 1 1 1 1 1 1 d t a b", false},
      {"S] 1 1 1 1 1 1 1 d t a b", false},
      {"[S 1 1 1 1 1 1 1 d t a b", false},
      {"[S] x 1 1 1 1 1 1 d t a b", false},
      {"[S] -1 1 1 1 1 1 1 d t a b", false},
      {"[S] 1 1 1 1 1 1 2147483648 d t a b", false},
      {"[S] 4294967296 1 1 1 1 1 1 d t a b", false},
      {"[S] 1 1x 1 1 1 1 1 d t a b", false},
      {"[S] 1 1 1 1 1 1 1 d t " + big + " b", false},
      {"[S] 1 1 1 1 1 1 1 d t a " + big, false},
      {"[S] 1 1 1 1 1 1 1 " + std::string(200, 'd') + " " + std::string(60, 't') + " a b", false},
      {"", false},
  };
  for (const auto& c : cases) {
    ZrLdevRecord r{};
    EXPECT_EQ(dbZR_parseLdevLine(c.line.c_str(), &r), c.ok) << c.line;
  }
  ZrLdevRecord r{};
  EXPECT_FALSE(dbZR_parseLdevLine(nullptr, &r));
}

// Both halves must be unsigned decimals that fit 32 bits, with a single underscore between them.
// Names such as ZRexclude are refused, which lets a walk over a listing tell device files from
// others.
TEST(ZrLdevLine, NamesAreTwoPlainNumbers) {
  const struct {
    const char* name;
    bool ok;
    uint32_t serial, ldev;
  } cases[] = {
      {"345_298", true, 345, 298},
      {"0_0", true, 0, 0},
      {"4294967295_1", true, 4294967295u, 1},
      {"4294967296_1", false, 0, 0},
      {"345-298", false, 0, 0},
      {"_1", false, 0, 0},
      {"1_", false, 0, 0},
      {"a_1", false, 0, 0},
      {"1_2x", false, 0, 0},
      {"-1_2", false, 0, 0},
      {"1_+2", false, 0, 0},
      {"1_2_3", false, 0, 0},
      {"ZRexclude", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t s = 0, l = 0;
    EXPECT_EQ(dbZR_parseName(c.name, &s, &l), c.ok) << c.name;
    // The outputs are compared only on success; a refused name promises nothing about them.
    if (c.ok) {
      EXPECT_EQ(std::make_pair(s, l), std::make_pair(c.serial, c.ldev)) << c.name;
    }
  }
}

// Sixteen ports share each CL number, so 15 is the last of CL1 and 16 the first of CL2. Index 8 is
// J, not I, and 15 is R, so the letters have gaps and can't be computed as 'A' plus the index.
// Mirror types have names from 4 to 7 only.
TEST(ZrNames, PortAndMirrorTypeTables) {
  const std::pair<int, const char*> ports[] = {{0, "CL1-A"},   {8, "CL1-J"},  {15, "CL1-R"},
                                               {16, "CL2-A"},  {31, "CL2-R"}, {32, "UNKNOWN"},
                                               {-1, "UNKNOWN"}};
  for (const auto& [i, name] : ports) EXPECT_STREQ(dbZR_portName(i), name) << i;
  const std::pair<int, const char*> mirrors[] = {{0, "UNKNOWN"}, {3, "UNKNOWN"}, {4, "LMX"},
                                                 {6, "RMX"},     {7, "RMX+LMX"}, {8, "UNKNOWN"},
                                                 {-1, "UNKNOWN"}};
  for (const auto& [i, name] : mirrors) EXPECT_STREQ(dbZR_mirrorTypeName(i), name) << i;
}

std::vector<std::pair<int, std::string>> ItemsOf(const char* text) {
  ZrCmItem* items = nullptr;
  int count = -1;
  EXPECT_EQ(dbZR_buffToStruct(text, &items, &count), 0);
  std::vector<std::pair<int, std::string>> out;
  for (int i = 0; i < count; ++i) out.emplace_back(items[i].instance, items[i].hostname);
  SAFE_FREE(items);
  return out;
}

TEST(ZrDeviceFile, LinesBecomeItemsAndBack) {
  using Items = std::vector<std::pair<int, std::string>>;
  const std::string longHost(ZR_ITEM_HOST_LEN + 1, 'h');
  EXPECT_EQ(ItemsOf("301 hostA#\n302 hostB#\n"), (Items{{301, "hostA#"}, {302, "hostB#"}}));
  EXPECT_EQ(ItemsOf("301 hostA#\n302 hostB#"), (Items{{301, "hostA#"}, {302, "hostB#"}}));
  // Only the last line is an item. The others are empty, lack a host, have no number, or carry a
  // host of 68 characters where 67 fit; the third word after c# is ignored.
  EXPECT_EQ(ItemsOf(("\n301\nx y#\n" + longHost + "\n305 " + longHost + "\n303 c# more\n").c_str()),
            (Items{{303, "c#"}}));
  EXPECT_EQ(ItemsOf(""), Items{});
  EXPECT_EQ(ItemsOf(nullptr), Items{});

  ZrCmItem items[] = {{301, "hostA#"}, {302, "hostB#"}};
  char* text = nullptr;
  EXPECT_EQ(dbZR_structToBuff(&text, items, 2), 0);
  EXPECT_STREQ(text, "301 hostA#\n302 hostB#\n");
  SAFE_FREE(text);
  // No items give NULL rather than an empty string, so text must be freed before this call
  // overwrites it.
  EXPECT_EQ(dbZR_structToBuff(&text, items, 0), 0);
  EXPECT_EQ(text, nullptr);
}

// A host is compared as a whole entry: "stA" is not "hostA".
TEST(ZrDeviceFile, DeletingAHostComparesWholeEntries) {
  // The host to drop occurs twice: one call removes both entries and closes the gaps in order, so
  // hostB# moves from index 2 to 1.
  ZrCmItem items[] = {{301, "hostA#"}, {302, "stA#"}, {303, "hostB#"}, {304, "stA#"}};
  int count = 4;
  EXPECT_EQ(dbZR_delItem(items, "stA", &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(items[0].hostname, "hostA#");
  EXPECT_STREQ(items[1].hostname, "hostB#");
  EXPECT_EQ(dbZR_delItem(items, "host", &count), -1);
  // The '#' is added to the argument, so this looks for "hostA##" and finds nothing. A failed call
  // leaves the count as it was.
  EXPECT_EQ(dbZR_delItem(items, "hostA#", &count), -1);
  EXPECT_EQ(count, 2);
}

}  // namespace
