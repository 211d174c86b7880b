// The KQ record layer's names, lines, exclude tables and item names (no
// cell manager needed).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbkq/dbkq.h"
#include "dbkq/dbkqint.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/smbdb/dbkq/dbkq_test.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kWwn[] = "50060E8005C26200ABCDEF0123456789";
constexpr char kLine[] =
    "2005/01/02 0003 50060E8005C26200ABCDEF0123456789 5 77 1104624000 some-lun 9 1 app bkp "
    "daily list\n";

KqLunEntry Entry() {
  KqLunEntry e{};
  strcpy(e.sessId, "2005/01/02 0003");
  strcpy(e.wwn, kWwn);
  e.lun = 5;
  e.value4 = 77;
  e.timestamp = 1104624000;
  strcpy(e.lunText, "some-lun");
  e.value7 = 9;
  e.ir = 1;
  strcpy(e.appSystem, "app");
  strcpy(e.bckpSystem, "bkp");
  strcpy(e.listName, "daily list");
  return e;
}

TEST(KqNames, SessionIdToggles) {
  const struct {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"2005/01/02 0003", "2005.01.02 0003"},
      {"2005.01.02 0003", "2005/01/02 0003"},
      {"2005-01-02 0003", nullptr},
      {"2005/1/2", nullptr},
      {"2005/01/0", nullptr},  // nine characters
      {"2005/01.02 0003", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    char* r = sessID2fileName(text.data());
    if (c.out == nullptr) {
      EXPECT_EQ(r, nullptr) << c.in;
    } else {
      EXPECT_EQ(r, text.data()) << c.in;
      EXPECT_EQ(text, c.out);
    }
  }
}

TEST(KqNames, EntryNameHasFiveParts) {
  KqLunEntry e = Entry();
  e.lun = 5;
  e.timestamp = 1234;
  char name[KQ_NAME_LEN + 1];
  ASSERT_TRUE(dbKQ_entryName(&e, "daily", name));
  EXPECT_STREQ(name, "2005.01.02 0003 0000001234 50060E8005C26200 5 daily");
  strcpy(e.wwn, "ABC");
  ASSERT_TRUE(dbKQ_entryName(&e, "a list", name));
  EXPECT_STREQ(name, "2005.01.02 0003 0000001234              ABC 5 a list");
  strcpy(e.sessId, "2005-01-02 0003");
  EXPECT_FALSE(dbKQ_entryName(&e, "daily", name));
  // A list name that makes the name too long is no name.
  strcpy(e.sessId, "2005/01/02 0003");
  EXPECT_FALSE(dbKQ_entryName(&e, std::string(KQ_NAME_LEN, 'l').c_str(), name));
}

// A name's timestamp reads back as the name was written, however many digits
// that took, up to the first character that is no digit; no digit, more
// than 64 bits, or fewer than ten digits that another character follows (a
// WWN where the timestamp is missing) is no timestamp.
TEST(KqNames, TimestampReadsAsWritten) {
  for (int64_t t : {int64_t{0}, int64_t{1104660000}, int64_t{9999999999}, int64_t{10000000000},
                    INT64_MAX, int64_t{-1}, INT64_MIN}) {
    KqLunEntry e = Entry();
    e.timestamp = t;
    char name[KQ_NAME_LEN + 1];
    ASSERT_TRUE(dbKQ_entryName(&e, "daily", name));
    const char* stamp = name + strlen("2005.01.02 0003 ");
    int64_t read = 0;
    EXPECT_EQ(dbKQ_nameTimestamp(stamp, &read), static_cast<int>(strchr(stamp, ' ') - stamp))
        << name;
    EXPECT_EQ(read, t) << name;
  }
  const struct {
    const char* text;
    int used;
    int64_t timestamp;
  } cases[] = {
      {"1104660000", 10, 1104660000},
      {"00000000000000000000000001104660000 W", 35, 1104660000},
      {"42 W", 2, 42},
      {"18446744073709551616 W", 0, 7},
      {"1104660000x W", 10, 1104660000},
      {"18446744073709551615-W", 20, -1},
      {"50060E8004277B21 5 daily", 0, 7},
      {"123456789x W", 0, 7},
      {"123456789", 9, 123456789},
      {"42\tW", 2, 42},
      {"+104660000 W", 0, 7},
      {"-104660000 W", 0, 7},
      {" 1104660000 W", 0, 7},
      {"", 0, 7},
  };
  for (const auto& c : cases) {
    int64_t read = 7;
    EXPECT_EQ(dbKQ_nameTimestamp(c.text, &read), c.used) << c.text;
    EXPECT_EQ(read, c.timestamp) << c.text;
  }
}

TEST(KqEntries, LineReadsBackAsWritten) {
  KqLunEntry e{};
  ASSERT_EQ(dbKQ_parseEntry(kLine, &e), KQ_ENTRY_FIELDS);
  EXPECT_STREQ(e.sessId, "2005/01/02 0003");
  EXPECT_STREQ(e.wwn, kWwn);
  EXPECT_EQ(e.lun, 5u);
  EXPECT_EQ(e.value4, 77u);
  EXPECT_EQ(e.timestamp, 1104624000);
  EXPECT_STREQ(e.lunText, "some-lun");
  EXPECT_EQ(e.value7, 9u);
  EXPECT_EQ(e.ir, 1);
  EXPECT_STREQ(e.appSystem, "app");
  EXPECT_STREQ(e.bckpSystem, "bkp");
  EXPECT_STREQ(e.listName, "daily list");
  char line[2048];
  ASSERT_TRUE(dbKQ_formatEntry(&e, e.listName, line, sizeof line));
  EXPECT_STREQ(line, kLine);
  EXPECT_FALSE(dbKQ_formatEntry(&e, e.listName, line, 20));
}

// Fields read until the first one that does not read or does not fit.
TEST(KqEntries, ShortAndOverlongLines) {
  const std::string head = "2005/01/02 0003 W 5 1 2 T 3 0 a b ";
  const struct {
    std::string line;
    int fields;
  } cases[] = {
      {head + "list\r\n", 11},
      {"2005/01/02 0003 W 5 1 2 T 3 0 a b", 10},
      {"2005/01/02 0003 W x", 2},
      {"x", 0},
      {"", 0},
      {"2005/01/02 0003 " + std::string(KQ_WWN_LEN, 'w') + " 5 1 2 T 3 0 a b l", 11},
      {"2005/01/02 0003 " + std::string(KQ_WWN_LEN + 1, 'w') + " 5 1 2 T 3 0 a b l", 1},
      {"2005/01/02 0003 W 5 1 2 " + std::string(KQ_LUNTEXT_LEN + 1, 't') + " 3 0 a b l", 5},
      {"2005/01/02 0003 W 5 1 2 T 3 0 " + std::string(KQ_SYSTEM_LEN + 1, 'a') + " b l", 8},
      {"2005/01/02 0003 W 5 1 2 T 3 0 a " + std::string(KQ_SYSTEM_LEN + 1, 'b') + " l", 9},
      {head + std::string(KQ_LISTNAME_LEN, 'l'), 11},
      {head + std::string(KQ_LISTNAME_LEN + 1, 'l'), 10},
  };
  for (const auto& c : cases) {
    KqLunEntry e{};
    EXPECT_EQ(dbKQ_parseEntry(c.line.c_str(), &e), c.fields) << c.line.substr(0, 60);
  }
  KqLunEntry e{};
  EXPECT_EQ(dbKQ_parseEntry(nullptr, &e), 0);
}

// Each number reads whole and within its field's range, or ends the parse
// there ("%u" wrapped a LUN of 4294967302 to 6, "%lu" took a timestamp of
// "-1"). The timestamp holds the 64 bits that "%lu" writes.
TEST(KqEntries, NumbersReadWholeAndInRange) {
  const struct {
    int field;  // counted from 0
    const char* text;
    int fields;
  } cases[] = {
      {2, "4294967295", 11},
      {2, "4294967302", 2},
      {2, "4294967296", 2},
      {2, "-1", 2},
      {2, "+5", 2},
      {2, "5x", 2},
      {2, "0x5", 2},
      {2, "00000000000000000000000000000005", 2},  // longer than a number's room
      {3, "18446744073709551615", 11},
      {3, "18446744073709551616", 3},
      {3, "-1", 3},
      {4, "9223372036854775807", 11},
      {4, "18446744073709551615", 11},  // written "%lu": -1
      {4, "18446744073709551616", 4},
      {4, "-1", 4},
      {6, "18446744073709551616", 6},
      {6, "-3", 6},
      {7, "-2147483648", 11},
      {7, "2147483648", 7},
      {7, "0x10", 7},  // "%i" read it as 16
      {7, "010", 11},  // decimal ten, not octal
  };
  for (const auto& c : cases) {
    std::vector<std::string> fields = {
        "2005/01/02 0003", "W", "5", "1", "2", "T", "3", "0", "a", "b", "l"};
    fields[c.field] = c.text;
    std::string line;
    for (const auto& f : fields) line += (line.empty() ? "" : " ") + f;
    KqLunEntry e{};
    EXPECT_EQ(dbKQ_parseEntry(line.c_str(), &e), c.fields) << line;
  }
  KqLunEntry e{};
  ASSERT_EQ(dbKQ_parseEntry("2005/01/02 0003 W 4294967295 18446744073709551615 "
                            "9223372036854775807 T 7 010 a b l",
                            &e),
            KQ_ENTRY_FIELDS);
  EXPECT_EQ(e.lun, UINT32_MAX);
  EXPECT_EQ(e.value4, UINT64_MAX);
  EXPECT_EQ(e.timestamp, INT64_MAX);
  EXPECT_EQ(e.ir, 10);
  ASSERT_EQ(dbKQ_parseEntry("2005/01/02 0003 W 5 1 18446744073709551615 T 7 0 a b l", &e),
            KQ_ENTRY_FIELDS);
  EXPECT_EQ(e.timestamp, -1);
  ASSERT_EQ(dbKQ_parseEntry("2005/01/02 0003 W 5 1 9223372036854775808 T 7 0 a b l", &e),
            KQ_ENTRY_FIELDS);
  EXPECT_EQ(e.timestamp, INT64_MIN);
}

TEST(KqEntries, UserSessionIds) {
  KqLunEntry e[5] = {Entry(), Entry(), Entry(), Entry(), Entry()};
  strcpy(e[1].sessId, "2005/01/02-7");
  e[2].sessId[0] = '\0';
  strcpy(e[3].sessId, "2005/01/0212345");  // its user form would not fit
  strcpy(e[4].sessId, "2005/01/02 x");
  EXPECT_EQ(dbKQ_kqDevListToUserSessionId(e, 5), -1);
  EXPECT_STREQ(e[0].sessId, "2005/01/02-3");
  EXPECT_EQ(e[0].flags, 0u);
  EXPECT_STREQ(e[1].sessId, "2005/01/02-7");
  EXPECT_EQ(e[1].flags, 0u);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(e[i].flags, KQ_FLAG_ERROR) << i;
  EXPECT_STREQ(e[3].sessId, "2005/01/0212345");
  EXPECT_EQ(dbKQ_kqDevListToUserSessionId(e, 2), 0);
}

TEST(KqEntries, HelpersForSorting) {
  std::vector<const char*> names = {"b", "a c", "a b"};
  qsort(names.data(), names.size(), sizeof(char*), dbKQ_cmpNames);
  EXPECT_STREQ(names[0], "a b");
  EXPECT_STREQ(names[2], "b");
  KqLunEntry a{}, b{};
  a.timestamp = 0x100000005;  // only the low 32 bits count
  b.timestamp = 3;
  EXPECT_EQ(dbKQ_cmpTimestamp(&a, &b), 2);
  EXPECT_EQ(dbKQ_cmpTimestamp(&b, &a), -2);
  char text[8] = "";
  EXPECT_STREQ(dbKQ_fillNA(text), "N/A");
  strcpy(text, "x");
  EXPECT_STREQ(dbKQ_fillNA(text), "x");
  EXPECT_EQ(dbKQ_fillNA(nullptr), nullptr);
}

std::string Marked(const std::vector<unsigned char>& table) {
  std::string out;
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i]) out += (out.empty() ? "" : ",") + std::to_string(i);
  return out;
}

TEST(KqExcludeTable, SectionBodies) {
  const struct {
    const char* body;
    int ret;
    const char* marked;
  } cases[] = {
      {"1,3-5 # old\n7", 0, "1,3,4,5,7"},
      {"1-2-3", -1, ""},
      {"1x", -1, ""},
      {"2\n1x", -1, "2"},  // marks before the error stay
      {"5-3", 0, ""},
      {"8-12,\n\t 0", 0, "0,8,9"},  // beyond the table: ignored
      {"99999999999999999999", 0, ""},
      {"4\n[NEXT]\n6", 0, "4"},
      {"", 0, ""},
      {"#only a comment, 1-9", 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> table(10);
    EXPECT_EQ(KQexclude_parse(table.data(), c.body, 10), c.ret) << c.body;
    EXPECT_EQ(Marked(table), c.marked) << c.body;
  }
}

TEST(KqExcludeTable, SectionOfAnArray) {
  const char text[] = "# arrays\n[XY]\n1\n  [ABCD]\n2-3\n[AB]\n4\n[LAST]";
  const struct {
    const char* wwn;
    int ret;
    const char* marked;  // nullptr: no table
  } cases[] = {
      {"AB", 0, "2,3"},  // the first header that starts with the key
      {"XY", 0, "1"},   {"LAST", 0, ""}, {"ab", 0, nullptr}, {"NONE", 0, nullptr},
  };
  for (const auto& c : cases) {
    unsigned char* table = nullptr;
    EXPECT_EQ(dbKQ_ExclMatrixFromBuf(c.wwn, text, 8, &table), c.ret) << c.wwn;
    if (c.marked == nullptr) {
      EXPECT_EQ(table, nullptr) << c.wwn;
      continue;
    }
    ASSERT_NE(table, nullptr) << c.wwn;
    EXPECT_EQ(Marked(std::vector<unsigned char>(table, table + 8)), c.marked) << c.wwn;
    SAFE_FREE(table);
  }
  unsigned char* table = nullptr;
  EXPECT_EQ(dbKQ_ExclMatrixFromBuf("AB", "[AB]\n1-2-3", 8, &table), -1);
  SAFE_FREE(table);
}

TEST(KqExcludeMatch, OneLunOfOneArray) {
  const char text[] = "[ABC]\n5\n10-12\n";
  const struct {
    const char* text;
    const char* wwn;
    int lun;
    int ret;
  } cases[] = {
      {text, "ABC", 11, 1},        {text, "ABC", 5, 1},
      {text, "ABC", 9, 0},         {text, "abc", 11, 0},
      {text, "AB", 11, 0},         {"", "ABC", 11, 0},
      {nullptr, "ABC", 1, 0},      {"[ABC]\n11\n[X\n", "ABC", 11, -1},
      {"[ABC]\n1-5", "ABC", 5, 1},  // a range as the last bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(dbKQ_lunCheckText(c.text, c.wwn, c.lun), c.ret)
        << StrOrEmpty(c.text) << c.wwn << c.lun;
}

// Every check starts from a clean entry: a comment line before the first
// header reads its value without the key of the previous check's last entry.
TEST(KqExcludeMatch, EachCheckStartsClean) {
  const char text[] = "# note\n7\n[AB]\n5\n";
  EXPECT_EQ(dbKQ_lunCheckText(text, "AB", 7), 0);
  EXPECT_EQ(dbKQ_lunCheckText(text, "AB", 7), 0);
  EXPECT_EQ(dbKQ_lunCheckText(text, "AB", 5), 1);
  EXPECT_EQ(dbKQ_lunCheckText("[AB]\n5\n[X\n", "AB", 5), -1);
  EXPECT_EQ(dbKQ_lunCheckText(text, "AB", 7), 0);
}

TEST(KqPasswords, ItemNames) {
  char item[KQ_PWD_NAME_LEN + 1];
  ASSERT_TRUE(dbKQ_pwdItemName("50:06:0b:00:00:c2:62:00", item));
  EXPECT_STREQ(item, "50_06_0B_00_00_C2_62_00");
  ASSERT_TRUE(dbKQ_pwdItemName("50_06_0B_00_00_C2_62_00", item));
  EXPECT_STREQ(item, "50_06_0B_00_00_C2_62_00");
  ASSERT_TRUE(dbKQ_pwdItemName("mgmt.host", item));
  EXPECT_STREQ(item, "MGMT.HOST");
  EXPECT_TRUE(dbKQ_pwdItemName(std::string(KQ_PWD_NAME_LEN, 'a').c_str(), item));
  EXPECT_FALSE(dbKQ_pwdItemName(std::string(KQ_PWD_NAME_LEN + 1, 'a').c_str(), item));
}

// The split of a stored login leaves no byte of it behind in the stored
// text's block (which is freed next), also past the NUL that the split
// put at the line end; the byte after the text is not touched.
TEST(KqPasswords, LoginSplitWipesTheWholeStoredText) {
  const struct {
    std::string stored;
    int rc;
    const char* user;
    const char* password;
  } cases[] = {
      {"admin\nPWPW", 0, "admin", "PWPW"},
      {"admin\nPWPW\n", 0, "admin", "PWPW"},
      {"\nPWPW", -1, nullptr, nullptr},
      {"admin", -1, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::string block = c.stored + '\0' + 'Z';
    char* user = nullptr;
    char* password = nullptr;
    EXPECT_EQ(kqI_splitLogin(block.data(), &user, &password), c.rc) << c.stored;
    EXPECT_EQ(block, std::string(c.stored.size() + 1, '\0') + 'Z') << c.stored;
    if (c.rc != 0) {
      EXPECT_EQ(user, nullptr) << c.stored;
      continue;
    }
    EXPECT_STREQ(user, c.user);
    EXPECT_STREQ(password, c.password);
    safe_free(user, __FILE__, __LINE__);
  }
}

}  // namespace
