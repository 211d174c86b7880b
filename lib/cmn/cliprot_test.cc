// Protection texts against a small catalogue of the test's own: the period
// words of set 30 and, for a caller with two, one or no leading texts, the
// sets 901, 902 and 903 whose messages show their arguments.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "str.h"
#include "strmsg.h"

namespace {

// One catalogue message. The set and number go into the index, and the text is stored with its own
// line end, which the code under test strips from period words and keeps on whole messages.
struct CatEntry {
  int32_t set;
  int32_t number;
  const char* text;
};

// Sorted by set and number, as a catalogue must be.
const std::vector<CatEntry> TestCatalogue = {
    {30, 30, "day\n"},
    {30, 31, "days\n"},
    {30, 32, "week\n"},
    {30, 33, "weeks\n"},
    {30, 34, " (elapsed)\n"},
    {30, 37, " (expired)\n"},
    {901, 100, "P2 %s %s %d %s\n"},
    {901, 101, "U2 %s %s %s\n"},
    {901, 102, "N2 %s %s\n"},
    {901, 103, "F2 %s %s\n"},
    {901, 112, "A2 %s %s\n"},
    {902, 100, "P1 %s %d %s\n"},
    {902, 101, "U1 %s %s\n"},
    {902, 102, "N1 %s\n"},
    {902, 103, "F1 %s\n"},
    {902, 112, "A1 %s\n"},
    {903, 100, "P0 %d %s\n"},
    {903, 101, "U0 %s\n"},
    {903, 102, "N0\n"},
    {903, 103, "F0 %s\n"},
    {903, 112, "A0 %s\n"},
};

void Put32(std::string& out, int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// Writes the catalogue where the runtime looks for it last.
void InstallCatalogue() {
  // The index and the texts grow side by side, because the file holds the complete index before
  // the first text.
  std::string index, texts;
  int32_t sets = 0, lastSet = 0;
  for (const CatEntry& e : TestCatalogue) {
    Put32(index, e.set);
    Put32(index, e.number);
    // The offset must be taken before the text is appended: "day\n" starts at 0, "days\n" at 4,
    // "week\n" at 9.
    Put32(index, static_cast<int32_t>(texts.size()));
    texts += e.text;
    // Counts changes of the set number, so entries of one set must stand together; this table
    // gives 4.
    if (e.set != lastSet) ++sets;
    lastSet = e.set;
  }
  std::string file;
  Put32(file, static_cast<int32_t>(0xEAEBFCFDu));
  Put32(file, static_cast<int32_t>(TestCatalogue.size()));
  Put32(file, sets);
  std::filesystem::create_directories("/opt/vorn/lib/nls/C");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the first test runs.
  std::ofstream("/opt/vorn/lib/nls/C/vorn.cat", std::ios::binary) << file << index << texts;
}

// The offsets 0 to 3 and 12 added to this base give the numbers 100 to 103 and 112 of the sets
// above.
constexpr int Base = 100;
constexpr long Day = 86400;

class ProtectionText : public ::testing::Test {
 protected:
  // Runs once for each suite, so the derived parameterized suite writes the same file again.
  static void SetUpTestSuite() { InstallCatalogue(); }
};

TEST_F(ProtectionText, NoneAndUntil) {
  EXPECT_STREQ(CliProtectionText(901, Base, CliProtNone, 0, "a", "b", 0, 0), "N2 a b\n");
  EXPECT_STREQ(CliProtectionText(901, Base, CliProtNone, 0, "a", "b", 0, 1), "N2 a b (expired)\n");
  time_t until = 1151975007;
  // Two leading texts select the long time form, one the default form. The expected text comes
  // from the same functions, so the time zone doesn't matter.
  EXPECT_EQ(CliProtectionText(901, Base, CliProtUntil, until, "a", "b", 0, 0),
            std::string("U2 a b ") + StrTimeLong(until) + "\n");
  EXPECT_EQ(CliProtectionText(902, Base, CliProtUntil, until, "a", StrEmptySentinel, 0, 0),
            std::string("U1 a ") + StrTimeDefault(until) + "\n");
}

// A start of 1 plus any duration here lies far in the past, so the elapsed word is added; 0
// switches that check off.
struct DurationCase {
  long seconds;
  time_t start;  // 0: none; 1: long ago
  int note;
  const char* text;
};

class Duration : public ProtectionText, public ::testing::WithParamInterface<DurationCase> {};

TEST_P(Duration, CountAndPeriodWord) {
  const DurationCase& c = GetParam();
  EXPECT_STREQ(CliProtectionText(903, Base, CliProtDuration, c.seconds, "", StrEmptySentinel,
                                 c.start, c.note),
               c.text);
}

// Whole days are counted first: 2 * Day + 5 gives 2. Multiples of seven become weeks, so 14 gives
// 2 weeks while 10 stays days. Half a day gives 0 and falls back to the message for no protection,
// without notes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Duration,
    ::testing::Values(
        DurationCase{Day, 0, 0, "P0 1 day\n"}, DurationCase{7 * Day, 0, 0, "P0 1 week\n"},
        DurationCase{10 * Day, 0, 0, "P0 10 days\n"}, DurationCase{14 * Day, 0, 0, "P0 2 weeks\n"},
        DurationCase{2 * Day + 5, 0, 0, "P0 2 days\n"}, DurationCase{Day / 2, 0, 0, "N0\n"},
        // The notes belong to the period word.
        DurationCase{Day / 2, 0, 1, "N0\n"}, DurationCase{Day / 2, 1, 1, "N0\n"},
        DurationCase{Day, 1, 0, "P0 1 day (elapsed)\n"},
        DurationCase{Day, 1, 1, "P0 1 day (elapsed) (expired)\n"},
        DurationCase{3 * Day, 0, 1, "P0 3 days (expired)\n"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(ProtectionText, DurationNotElapsedFromNow) {
  EXPECT_STREQ(CliProtectionText(902, Base, CliProtDuration, 21 * Day, "x", StrEmptySentinel,
                                 time(nullptr), 0),
               "P1 x 3 weeks\n");
}

TEST_F(ProtectionText, Permanent) {
  EXPECT_STREQ(CliProtectionText(901, Base, CliProtPermanent, 0, "a", "b", 0, 0), "F2 a b\n");
  EXPECT_STREQ(CliProtectionText(902, Base, CliProtPermanent, 0, "a", StrEmptySentinel, 0, 1),
               "F1 a (expired)\n");
  // A permanent protection passes its first text even when it is empty, so the message with one
  // argument still fits.
  EXPECT_STREQ(CliProtectionText(902, Base, CliProtPermanent, 0, "", StrEmptySentinel, 0, 0),
               "F1 \n");
  EXPECT_STREQ(CliProtectionTextAlt(901, Base, CliProtPermanent, 0, "a", "b", 0, 0), "A2 a b\n");
}

TEST_F(ProtectionText, MissingTextsStandAsEmpty) {
  // A null second text is not the sentinel, so it counts as given and both arguments print empty.
  EXPECT_STREQ(CliProtectionText(901, Base, CliProtNone, 0, nullptr, nullptr, 0, 0), "N2  \n");
  EXPECT_STREQ(CliProtectionText(902, Base, CliProtPermanent, 0, nullptr, StrEmptySentinel, 0, 0),
               "F1 \n");
  EXPECT_STREQ(CliProtectionText(903, Base, CliProtNone, 0, nullptr, StrEmptySentinel, 0, 0),
               "N0\n");
}

TEST_F(ProtectionText, UnknownKindKeepsTheBuffer) {
  const char* first = CliProtectionText(903, Base, CliProtNone, 0, "", StrEmptySentinel, 0, 0);
  EXPECT_STREQ(first, "N0\n");
  // Compares pointers: an unknown kind returns the function's static buffer with the previous text
  // still in it.
  EXPECT_EQ(CliProtectionText(901, Base, 9, 0, "a", "b", 0, 0), first);
  EXPECT_STREQ(first, "N0\n");
  // The two functions have buffers of their own.
  CliProtectionTextAlt(901, Base, CliProtPermanent, 0, "a", "b", 0, 0);
  EXPECT_STREQ(first, "N0\n");
}

TEST_F(ProtectionText, ResultHoldsAtMost255Characters) {
  std::string longText(400, 'L');
  const char* text =
      CliProtectionText(902, Base, CliProtNone, 0, longText.c_str(), StrEmptySentinel, 0, 0);
  // The full message would take 3 + 400 + 1 = 404 characters; the cut also drops its line end.
  EXPECT_EQ(strlen(text), 255u);
}

}  // namespace
