/*
 * Tests the checks on item names, single file numbers and groups, and the split of a text into a
 * group and an item name. Failure is reported both by the result -1 and by a mark in the shared
 * ErhState, and the cases look at both. The fixture clears the mark before a test and ExpectMarked
 * clears it after each expected failure, so a loop can run many bad inputs without an old mark
 * passing for a new one.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cmninit.h"
#include "erh.h"

namespace {

static const char SrcId[] = "$Header: /src/lib/cmn/cmnvalid_test.cc /main/1 2026/12/12 vorn $";

// Every case starts with nothing marked.
class Validators : public ::testing::Test {
 protected:
  void SetUp() override { ErhClear(SrcId, __LINE__); }
  void ExpectMarked(int code, const char* fcn) {
    EXPECT_EQ(ErhErrno(), code);
    EXPECT_STREQ(ErhState.markFcn, fcn);
    ErhClear(SrcId, __LINE__);
  }
};

TEST_F(Validators, ItemNames) {
  for (const char* good : {"a", "my list", "Daily-Backup_1.2", "x:y", "name~#%"}) {
    EXPECT_EQ(CmnValidItemName(good), 0) << good;
    EXPECT_EQ(ErhErrno(), 0) << good;
  }
  // Held as std::string so that the loop passes c_str() and can print the name. The control
  // characters include both ends of the refused range, 1 and 31 (\x1f).
  const std::string bad[] = {"",    "a/b", "a\\b", "a*",   "a?",   "a\"b", "a>b",
                             "a<b", "a|b", "a\tb", "a\nb", "\x01", "a\x1f"};
  for (const std::string& name : bad) {
    EXPECT_EQ(CmnValidItemName(name.c_str()), -1) << name;
    ExpectMarked(ERH_BADITEMNAME, "CmnValidItemName");
  }
  EXPECT_EQ(CmnValidItemName(nullptr), -1);
  ExpectMarked(ERH_BADITEMNAME, "CmnValidItemName");
  EXPECT_EQ(ErhState.severity, 0);
}

TEST_F(Validators, SingleFiles) {
  for (int n = 0; n <= 28; ++n) {
    bool gap = n == 4 || n == 7 || n == 10 || n == 13 || n == 14 || n == 25;
    EXPECT_EQ(CmnValidSingleFile(n), gap ? -1 : 0) << n;
    if (gap) ExpectMarked(ERH_BADPARAM, "CmnValidSingleFile");
  }
  for (int n : {29, 100, -1}) {
    EXPECT_EQ(CmnValidSingleFile(n), -1) << n;
    // Read before ExpectMarked, which clears the error state. Single files are marked with
    // severity 3, groups with 0.
    EXPECT_EQ(ErhState.severity, 3);
    ExpectMarked(ERH_BADPARAM, "CmnValidSingleFile");
  }
}

TEST_F(Validators, Groups) {
  // Takes the first and last number of the ranges, such as 38 and 69. The invalid list below holds
  // their outer neighbours, 37 and 70, so a range that is one too wide or too narrow is noticed.
  const int valid[] = {0,   2,   4,   7,   10,  20,  30,  35,  38,  69,  74,  80,  90,  97,
                       100, 103, 105, 114, 120, 123, 130, 133, 140, 141, 150, 152, 155, 158,
                       160, 163, 165, 168, 170, 173, 175, 180, 182, 200, 202, 210, 212};
  for (int n : valid) EXPECT_EQ(CmnValidGroup(n), 0) << n;
  const int invalid[] = {-1,  1,   3,   8,   9,   21,  29,  36,  37,  70,  73,  75,  79,  81,
                         89,  98,  99,  104, 115, 119, 124, 129, 134, 139, 142, 149, 153, 154,
                         159, 164, 169, 174, 176, 179, 183, 199, 203, 209, 213, 1000};
  for (int n : invalid) {
    EXPECT_EQ(CmnValidGroup(n), -1) << n;
    EXPECT_EQ(ErhState.severity, 0);
    ExpectMarked(ERH_BADPARAM, "CmnValidGroup");
  }
}

struct TnameCase {
  const char* kind;
  const char* text;
  int group;         // -1: fails
  const char* item;  // expected item, or the failing function
};

class ItemFromTname : public Validators, public ::testing::WithParamInterface<TnameCase> {};

TEST_P(ItemFromTname, Splits) {
  const TnameCase& c = GetParam();
  // Neither start value is a possible result, so the failing cases can prove that the outputs were
  // left alone.
  int group = -7;
  char item[CmnItemNameLen + 1] = "untouched";
  int result = CmnItemFromTname(&group, item, c.kind, c.text);
  if (c.group >= 0) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(group, c.group);
    EXPECT_STREQ(item, c.item);
    EXPECT_EQ(ErhErrno(), 0);
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(group, -7);
    EXPECT_STREQ(item, "untouched");
    ExpectMarked(ERH_BADITEMNAME, c.item);
  }
}

// The split is at the first blank, so "Oracle nightly db" keeps the blank inside its item, and a
// newline ends the text. The generated names are Case0, Case1 and so on, by position in this list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemFromTname,
    ::testing::Values(TnameCase{"datalist", "Oracle nightly db", 4, "nightly db"},
                      TnameCase{"schedule", "Oracle nightly", 6, "nightly"},
                      TnameCase{"template", "Oracle nightly", 50, "nightly"},
                      TnameCase{"tempschedule", "Oracle nightly", 60, "nightly"},
                      TnameCase{"datalist", "ZX3 weekly\nrest", 0, "weekly"},
                      TnameCase{"datalist", "MSSPS farm", 165, "farm"},
                      TnameCase{"datalist", "oracle nightly", -1, "CmnItemFromTname"},
                      TnameCase{"datalist", "Unknown nightly", -1, "CmnItemFromTname"},
                      TnameCase{"barlist", "Oracle nightly", -1, "CmnItemFromTname"},
                      TnameCase{"datalist", "Oracle", -1, "CmnItemFromTname"},
                      TnameCase{"datalist", "Oracle ", -1, "CmnItemFromTname"},
                      TnameCase{"datalist", " Oracle x", -1, "CmnItemFromTname"},
                      TnameCase{"datalist", "", -1, "CmnItemFromTname"},
                      TnameCase{"datalist", "Oracle a/b", -1, "CmnValidItemName"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(Validators, ItemFromTnameCutsTextAt255) {
  std::string text = "SAP " + std::string(300, 'n');
  int group = 0;
  char item[CmnItemNameLen + 1];
  ASSERT_EQ(CmnItemFromTname(&group, item, "datalist", text.c_str()), 0);
  EXPECT_EQ(group, 5);
  // The cut applies to the whole text, not to the item: "SAP " uses four characters of
  // CmnItemNameLen, and the rest is left for the name.
  EXPECT_EQ(strlen(item), CmnItemNameLen - 4);
}

}  // namespace
