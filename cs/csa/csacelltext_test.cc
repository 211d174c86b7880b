// Text steps of the member list and the CD-ROM table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csa.h"
#include "safemem.h"
#include "strmsg.h"

// Runs the member-list edits and the CD-ROM table reader over tables of small texts, with no
// server and no running client. The edited lists come back as allocated text, which Take copies
// and frees before the comparison. The CD-ROM cases pack into one StrMsg and read its buffer back
// through a second one, and the last test gives the packer a small fixed buffer to reach its
// failure return.
static const char SrcId[] = "$Header: /src/cs/csa/csacelltext_test.cc /main/1 2026/12/12 vorn $";

namespace {

// Takes ownership of text. A null shows up as "(null)" and fails the comparison, where building a
// std::string from it would be undefined.
std::string Take(char* text) {
  std::string s = text != nullptr ? text : "(null)";
  SAFE_FREE(text);
  return s;
}

TEST(CsaMemberList, AddListsTheHostOnce) {
  const struct {
    const char* list;
    const char* want;
  } cases[] = {
      {"", "mom\nm1\n"},                     // an empty list starts with the manager
      {"mom\n", "mom\nm1\n"},                //
      {"mom", "mom\nm1\n"},                  // a line end is added first
      {"mom\n\r", "mom\n\r\nm1\n"},          // after a list an export wrote
      {"mom\n  m1 \r\n", "mom\n  m1 \r\n"},  // listed already: unchanged
      {"mom\nm10\n", "mom\nm10\nm1\n"},      // lines match whole
      {" \n", " \nm1\n"},                    // blank is not empty
  };
  for (const auto& c : cases)
    EXPECT_EQ(Take(CsaMemberListAdd(c.list, "mom", "m1")), c.want) << c.list;
}

TEST(CsaMemberList, RemoveKeepsTheOtherLinesEndedByLfCr) {
  const struct {
    const char* list;
    const char* want;
    int matched;
  } cases[] = {
      {"mom\nm1\nm2\n", "mom\n\rm2\n\r", 1},
      {" mom \r\n\n\tm1\nm1", "mom\n\r", 2},
      {"mom\n\rm2\n\r", "mom\n\rm2\n\r", 0},  // what an export wrote reads back
      {"", "", 0},
  };
  for (const auto& c : cases) {
    // Starts at -1 so that the cases expecting 0 show that the function itself sets the count.
    int matched = -1;
    EXPECT_EQ(Take(CsaMemberListRemove(c.list, "m1", &matched)), c.want) << c.list;
    EXPECT_EQ(matched, c.matched) << c.list;
  }
}

TEST(CsaCdromEntries, UsableLinesGiveFourTrimmedParts) {
  using E = std::vector<std::string>;
  const struct {
    const char* table;
    std::vector<E> want;
  } cases[] = {
      {"a;b;c\n", {E{"a", "b", "c", ""}}},
      {" a ; b ;\tc ; d \r\n", {E{"a", "b", "c", "d"}}},
      {"a;;c;d\n", {}},  // a blank second part
      {"a;b\n;;;\n\n", {}},
      {"a;b;c;d;e\nx;y;z", {E{"a", "b", "c", "d"}, E{"x", "y", "z", ""}}},
      {"a;b;c; \n", {E{"a", "b", "c", ""}}},
  };
  for (const auto& c : cases) {
    StrMsg m;
    StrMsgInit(&m);
    ASSERT_EQ(StrMsgStart(&m, nullptr, 0, CSA_DATA_CDROMS, 0), 0);
    ASSERT_EQ(CsaCdromEntries(&m, c.table), 0) << c.table;
    StrMsg p;
    StrMsgInit(&p);
    EXPECT_EQ(StrMsgParseStart(&p, StrMsgGetBuf(&m)), CSA_DATA_CDROMS);
    std::vector<E> got;
    for (const char* f; (f = StrMsgParseNext(&p)) != nullptr;) {
      // The message is a flat run of fields, so a new entry opens after each fourth one. A line
      // that packed fewer fields would shift the entries after it and fail the comparison.
      if (got.empty() || got.back().size() == 4) got.emplace_back();
      got.back().push_back(f);
    }
    EXPECT_EQ(got, c.want) << c.table;
    StrMsgFreeBuffers(&p);
    StrMsgFreeBuffers(&m);
  }
}

TEST(CsaCdromEntries, AFullListFails) {
  std::vector<char> buffer(64);
  StrMsg m;
  StrMsgInit(&m);
  ASSERT_EQ(StrMsgStart(&m, buffer.data(), static_cast<int>(buffer.size()), CSA_DATA_CDROMS, 1), 0);
  std::string table;
  // The 17 letters of each line make 340 over 20 lines, well beyond the 64 bytes.
  for (int i = 0; i < 20; ++i) table += "drive;host;path;desc\n";
  EXPECT_EQ(CsaCdromEntries(&m, table.c_str()), -1);
  StrMsgFreeBuffers(&m);
}

}  // namespace
