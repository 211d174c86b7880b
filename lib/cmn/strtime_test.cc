/*
 * Checks how times are written by kind, how the static formatters share a buffer, and which date
 * texts are read or refused. The fixture sets the time zone to UTC before each test, and Local
 * builds the expected values through mktime in that same zone. Forms that depend on the locale are
 * compared with each other instead of with fixed text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "str.h"

namespace {

class StrTime : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // The C library takes up the changed TZ here; localtime_r need not reread it by itself.
    tzset();
  }
};

// Takes the calendar year and a month from 1, and shifts both to what struct tm holds: 2006 and 6
// become 106 and 5.
time_t Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

TEST_F(StrTime, ZeroIsDashWhateverTheKind) {
  // 99 and -1 lie outside the format table; time zero is answered before the kind is looked at.
  for (int kind : {0, 1, 2, 3, 4, 5, 6, 7, 99, -1}) {
    char buf[64] = "junk";
    EXPECT_EQ(StrFromTime(buf, sizeof buf, kind, 0), 0);
    EXPECT_STREQ(buf, "-");
  }
}

// The table holds only kinds made of numeric fields, whose text is the same in every locale.
TEST_F(StrTime, FormatsByKind) {
  const time_t t = Local(2006, 6, 13, 8, 34, 5);
  struct Case {
    int kind;
    const char* want;
  } cases[] = {
      {2, "06/13/2006 08:34:05"},
      {3, "2006-06-13 08:34:05"},
      {6, "06/13/06 08:34:05"},
      {7, "2006-06-13 08:34"},
  };
  for (const Case& c : cases) {
    char buf[64];
    EXPECT_EQ(StrFromTime(buf, sizeof buf, c.kind, t), static_cast<int>(strlen(c.want)));
    EXPECT_STREQ(buf, c.want);
  }
  char def[64];
  char other[64];
  StrFromTime(def, sizeof def, 0, t);
  StrFromTime(other, sizeof other, 42, t);  // unknown kinds use the default form
  EXPECT_STREQ(def, other);
  // Kinds 1 and 5 have the same format, so their texts must match whatever the locale gives.
  StrFromTime(other, sizeof other, 1, t);
  StrFromTime(def, sizeof def, 5, t);
  EXPECT_STREQ(def, other);
}

// The ISO form needs 19 characters and a terminator, so strftime returns 0 for 8 bytes and the
// dash replaces whatever is in the buffer.
TEST_F(StrTime, TooSmallBufferGivesDash) {
  const time_t t = Local(2006, 6, 13, 8, 34, 5);
  char buf[8] = "junk";
  EXPECT_EQ(StrFromTime(buf, sizeof buf, 3, t), 0);
  EXPECT_STREQ(buf, "-");
  // One byte has room for the terminator alone, so even the dash is cut.
  char one[1] = {'x'};
  EXPECT_EQ(StrFromTime(one, sizeof one, 3, t), 0);
  EXPECT_EQ(one[0], '\0');
}

TEST_F(StrTime, StaticFormattersShareOneBuffer) {
  const time_t t = Local(2006, 6, 13, 8, 34, 5);
  const char* d = StrTimeDefault(t);
  // Comparing the pointers shows the sharing: d now reads as the text of the latest call, which is
  // why the US form is expected through it below.
  EXPECT_EQ(StrTimeLong(t), d);
  EXPECT_EQ(StrTimeUS(t), d);
  EXPECT_STREQ(d, "06/13/06 08:34:05");
  EXPECT_STREQ(StrTimeDefault(0), "-");
}

// Only the time of day is cleared; the date stays.
TEST_F(StrTime, Midnight) {
  EXPECT_EQ(StrTimeMidnight(Local(2006, 6, 13, 8, 34, 5)), Local(2006, 6, 13));
}

// Two-digit years below 69 are taken as 20xx and those from 70 as 19xx; 69 itself stays 69 and is
// refused. Exactly three or six fields are accepted, so "2006-06-13 08:34" with five gives 0,
// while text after the sixth field is ignored. The twenty-digit year is clamped to the int range
// and then fails the year limit. A run of separators is allowed unless it is longer than one
// character and ends in '-', so "2026-/1/5" is read and "2026/-1/5" is not.
TEST_F(StrTime, ReadsDates) {
  struct Case {
    const char* text;
    time_t want;
  } cases[] = {
      {"2006-06-13", Local(2006, 6, 13)},
      {"06/6/13", Local(2006, 6, 13)},
      {"2006/06/13", Local(2006, 6, 13)},
      {"2006-06-13T08:34:05", Local(2006, 6, 13, 8, 34, 5)},
      {"2006-06-13 08.34.05", Local(2006, 6, 13, 8, 34, 5)},
      {"2006-06-13 8:34:05 trailing", Local(2006, 6, 13, 8, 34, 5)},
      {"70-01-02", Local(1970, 1, 2)},
      {"99-12-31", Local(1999, 12, 31)},
      {"2006-12-31 23:59:59", Local(2006, 12, 31, 23, 59, 59)},
      {"2004-02-29", Local(2004, 2, 29)},
      {"2000-02-29", Local(2000, 2, 29)},
      // A field out of its range is refused, not carried into the next.
      {"2006-13-01", 0},
      {"2026/13/45", 0},
      {"2006-00-10", 0},
      {"2006-03-00", 0},
      {"2006-04-31", 0},
      {"2006-02-29", 0},
      {"2006-06-13 24:00:00", 0},
      {"2006-06-13 08:60:00", 0},
      {"2006-06-13 08:00:60", 0},
      {"2006-06-13 -1:00:00", 0},
      {"2037-12-31", Local(2037, 12, 31)},
      {"2038-01-01", 0},
      {"1969-12-31", 0},
      {"69-01-01", 0},
      {"2006-06-13 08:34", 0},
      {"2006-06", 0},
      {"garbage", 0},
      {"", 0},
      {nullptr, 0},
      {"99999999999999999999-1-1", 0},
      // A field is digits only: no sign (also none that a run of separators
      // would end in) and no blank before them.
      {"2026/-1/5", 0},
      {"2026--1-5", 0},
      {"2026/1/-5", 0},
      {"2026/+1/5", 0},
      {"+2026/1/5", 0},
      {"2026/ 1/5", 0},
      {" 2026/1/5", 0},
      {"\t2026/1/5", 0},
      {"2026/1/5 +8:00:00", 0},
      {"2026/1/5 08:-0:00", 0},
      {"2026/1/5 08: 0:00", 0},
      {"2026-/1/5", Local(2026, 1, 5)},
      {"2026//1//5", Local(2026, 1, 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToTime(c.text), c.want) << StrOrEmpty(c.text);
}

}  // namespace
