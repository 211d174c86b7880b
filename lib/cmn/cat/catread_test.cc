/*
 * Checks the catalogue reader against real files under /tmp/cat. Well-formed catalogues are
 * compiled from message sources, while unusual or malformed ones are assembled record by record
 * with cattest::Raw. The fixture holds the open descriptor in cd_ and closes it after each test.
 * Since the reader keeps one catalogue and one text buffer for the whole process, several tests
 * look at what survives between calls: the buffered text, the file offset and the tables after a
 * close.
 */
#include "cat/catread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cat/cattest.h"
#include "dbglog.h"

namespace {

using catread::catclose;
using catread::catgets;
using catread::catopen;

// Comparisons with Dflt itself are pointer comparisons: they prove that catgets returned the
// caller's default, not a copy of it.
constexpr char Dflt[] = "default";

class CatReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cattest::MakeDirs("/var/opt/vorn/log");
    cattest::MakeDirs("/tmp/cat");
  }
  // A test that closes the catalogue itself sets cd_ to -1, or assigns it anew by opening another.
  void TearDown() override {
    if (cd_ >= 0) catclose(cd_);
  }
  // Compiles the sets into path and opens the result.
  void Open(const std::map<int, std::string>& sets) {
    ASSERT_EQ(cattest::Compile(path_, sets), "");
    cd_ = catopen(path_.c_str(), 0);
    ASSERT_GE(cd_, 0);
  }
  // Header counts and offsets are written as given, so they need not agree with the records that
  // follow.
  void OpenRaw(const cattest::Raw& raw) {
    cattest::WriteFile(path_, raw.bytes);
    cd_ = catopen(path_.c_str(), 0);
    ASSERT_GE(cd_, 0);
  }
  // Returns a copy, because the next lookup overwrites the reader's static buffer.
  std::string Get(int set, int number) {
    errno = 0;
    return catgets(cd_, set, number, Dflt);
  }
  static std::string ErrorLog() {
    char path[DBGLOG_PATH_SIZE];
    DbgLogPath(path, nullptr);
    return cattest::ReadFile(path);
  }

  std::string path_ = "/tmp/cat/vorn.cat";
  int cd_ = -1;
};

TEST_F(CatReadTest, ResolvesEscapesAndKeepsTheClosingNewline) {
  // An unknown escape such as \q loses only its backslash, and a message with no text still yields
  // its newline.
  Open({{30, "1\t-\ta\\tb\\nc\\qd\\\\e\n2\t-\tplain\n3\t-\n"}});
  EXPECT_EQ(Get(30, 1),
            "a\tb\nc"
            "qd\\e\n");
  EXPECT_EQ(Get(30, 2), "plain\n");
  EXPECT_EQ(Get(30, 3), "\n");
}

TEST_F(CatReadTest, MissingMessagesGiveTheDefaultWithErrno42) {
  Open({{12, "1\t-\tone\n7\t-\tseven\n"}, {30, "20\t-\ttwenty\n"}});
  struct Case {
    // Number 1 exists in set 12 but not in set 30, and 8 lies past the last number of set 12.
    int set, number;
  } misses[] = {{13, 1}, {12, 2}, {12, 8}, {30, 1}, {0, 0}, {-12, 1}};
  for (const Case& c : misses) {
    errno = 0;
    EXPECT_EQ(catgets(cd_, c.set, c.number, Dflt), Dflt) << c.set << ":" << c.number;
    EXPECT_EQ(errno, 42);
  }
  EXPECT_EQ(Get(12, 7), "seven\n");
  EXPECT_EQ(Get(30, 20), "twenty\n");
}

// A set's lookup never runs into the records of the next set, even where the
// next set's numbers go on rising.
TEST_F(CatReadTest, LookupStaysWithinTheSet) {
  Open({{30, "46\t-\tresult\n"}, {149, "4200\t-\tnone\n4201\t-\n"}});
  errno = 0;
  EXPECT_EQ(catgets(cd_, 30, 4200, Dflt), Dflt);
  EXPECT_EQ(errno, 42);
  EXPECT_EQ(Get(30, 46), "result\n");
  EXPECT_EQ(Get(149, 4200), "none\n");
  errno = 0;
  EXPECT_EQ(catgets(cd_, 149, 46, Dflt), Dflt);
}

// The new bytes have the same length, so the offsets in the index loaded at opening still fit.
// Only the last text is buffered: reading message 2 evicts message 1, whose next request then
// shows the changed file.
TEST_F(CatReadTest, RepeatedRequestIsServedFromTheBuffer) {
  Open({{12, "1\t-\tAAAA\n2\t-\tBBBB\n"}});
  EXPECT_EQ(Get(12, 1), "AAAA\n");
  // Change the file under the open descriptor: only a real read sees it.
  std::string bytes = cattest::ReadFile(path_);
  for (char& c : bytes)
    if (c == 'A' || c == 'B') c = 'Z';
  int fd = open(path_.c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  close(fd);
  EXPECT_EQ(Get(12, 1), "AAAA\n");
  EXPECT_EQ(Get(12, 2), "ZZZZ\n");
  EXPECT_EQ(Get(12, 1), "ZZZZ\n");
}

// A miss is not remembered, so errno is set anew on the second request too.
TEST_F(CatReadTest, MissIsLookedUpAgain) {
  Open({{12, "1\t-\tone\n"}});
  EXPECT_EQ(Get(12, 1), "one\n");
  for (int i = 0; i < 2; ++i) {
    errno = 0;
    EXPECT_EQ(catgets(cd_, 12, 5, Dflt), Dflt);
    EXPECT_EQ(errno, 42);
  }
  EXPECT_EQ(Get(12, 1), "one\n");
}

// A forked process shares the descriptor and its offset: a lookup neither
// depends on the offset nor moves it, so lookups of parent and child at the
// same time each get their own text.
TEST_F(CatReadTest, LookupLeavesTheSharedOffsetAlone) {
  Open({{12, "1\t-\tone\n2\t-\ttwo\n"}});
  constexpr off_t elsewhere = 5;  // where the other process's lookup left it
  ASSERT_EQ(lseek(cd_, elsewhere, SEEK_SET), elsewhere);
  EXPECT_EQ(Get(12, 2), "two\n");
  EXPECT_EQ(lseek(cd_, 0, SEEK_CUR), elsewhere);
  EXPECT_EQ(Get(12, 1), "one\n");
  EXPECT_EQ(lseek(cd_, 0, SEEK_CUR), elsewhere);
}

// The text ends at the bytes read, at a NUL, or after 4,095 bytes.
TEST_F(CatReadTest, TextEndsWhereTheFileEnds) {
  std::string longText(200, 'x');
  std::string huge(5000, 'y');
  // The first text takes 200 + 1 bytes, so the second starts at offset 201, the third at 209 and
  // the fourth at 214. With four records the texts begin at byte 60 of the file, which puts the
  // second at 261.
  int32_t second = static_cast<int32_t>(longText.size() + 1);
  int32_t third = second + 8;
  OpenRaw(cattest::Raw(catread::CatMagic, 4, 1)
              .Record(1, 1, 0)
              .Record(1, 2, second)
              .Record(1, 3, third)
              .Record(1, 4, third + 5)
              .Text(longText + "\n")
              .Text(std::string("ab\0cd\n\n\n", 8))
              .Text("fifth")
              .Text(huge));
  EXPECT_EQ(Get(1, 1), longText + "\n");
  // The newline at index 5 cuts the text first, then the NUL at index 2 shortens it to "ab".
  EXPECT_EQ(Get(1, 2), "ab");
  // One byte of the 4,096 is kept for the terminator.
  EXPECT_EQ(Get(1, 4), std::string(4095, 'y'));
  EXPECT_EQ(Get(1, 1), longText + "\n");
  // Shorter than what the buffer held before: nothing of the old text stays.
  std::string tail = path_ + ".tail";
  catclose(cd_);
  cd_ = -1;
  OpenRaw(cattest::Raw(catread::CatMagic, 2, 1)
              .Record(1, 1, 0)
              .Record(1, 2, 201)
              .Text(longText + "\n")
              .Text("abc"));
  EXPECT_EQ(Get(1, 1), longText + "\n");
  // Only 3 bytes are read over the 201 of the previous text, so the length read has to bound the
  // result.
  EXPECT_EQ(Get(1, 2), "abc");
}

// ENOENT is the one open error that catopen leaves out of the log.
TEST_F(CatReadTest, MissingFileFailsWithoutTrace) {
  std::string before = ErrorLog();
  EXPECT_EQ(catopen("/tmp/nowhere/vorn.cat", 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(ErrorLog(), before);
}

TEST_F(CatReadTest, RejectsMalformedFilesWithTheWrongFormatTrace) {
  constexpr uint32_t M = catread::CatMagic;
  // count is the number of records really written, independent of the N in the header.
  auto records = [](cattest::Raw r, int count, bool distinctSets) {
    for (int i = 0; i < count; ++i) r.Record(distinctSets ? i + 1 : 1, i + 1, 0);
    return r.Text("t\n");
  };
  // The short index claims 3 records, so it should end at byte 48, but the file has 36. In the
  // last case S = 2 leaves room for 2 + 5 = 7 sets, and the eighth is refused.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"bad magic", records(cattest::Raw(0xEAEBFCFC, 1, 1), 1, false).bytes},
      {"short header", cattest::Raw(M, 1, 1).bytes.substr(0, 8)},
      {"empty file", ""},
      {"short index", records(cattest::Raw(M, 3, 1), 2, false).bytes.substr(0, 12 + 24)},
      {"negative N", records(cattest::Raw(M, -1, 1), 1, false).bytes},
      {"oversized N", records(cattest::Raw(M, 0x7FFFFFFF, 1), 1, false).bytes},
      {"negative S", records(cattest::Raw(M, 1, -1), 1, false).bytes},
      {"S above N", records(cattest::Raw(M, 1, 0x7FFFFFFF), 1, false).bytes},
      {"more sets than room", records(cattest::Raw(M, 8, 2), 8, true).bytes},
  };
  for (const Case& c : cases) {
    cattest::WriteFile(path_, c.bytes);
    std::string before = ErrorLog();
    EXPECT_EQ(catopen(path_.c_str(), 0), -1) << c.what;
    // The log keeps growing, so only the part added by this open is searched.
    std::string added = ErrorLog().substr(before.size());
    EXPECT_NE(added.find("[catopen] catopen(): Wrong file format [file=" + path_ + "]"),
              std::string::npos)
        << c.what << ": " << added;
  }
  // The failed opens left no descriptor behind.
  int fd = open("/dev/null", O_RDONLY);
  // No catalogue is open here, so a foreign descriptor must give the default whatever its number.
  EXPECT_EQ(catgets(fd, 1, 1, Dflt), Dflt);
  close(fd);
  // The same 8 sets with S = 3 fill the 3 + 5 rows exactly. Set 8 is the last one, so its records
  // end at N.
  cattest::WriteFile(path_, records(cattest::Raw(M, 8, 3), 8, true).bytes);
  cd_ = catopen(path_.c_str(), 0);
  EXPECT_GE(cd_, 0) << "S + 5 sets fit";
  EXPECT_EQ(Get(8, 8), "t\n");
}

// The spare rows keep the message table from being empty, so the lookup really runs and sets
// errno, unlike a call with a wrong descriptor.
TEST_F(CatReadTest, EmptyCatalogueOpensAndFindsNothing) {
  OpenRaw(cattest::Raw(catread::CatMagic, 0, 0));
  errno = 0;
  EXPECT_EQ(catgets(cd_, 1, 1, Dflt), Dflt);
  EXPECT_EQ(errno, 42);
}

TEST_F(CatReadTest, CloseOnlyOwnDescriptor) {
  Open({{12, "1\t-\tone\n"}});
  int other = open("/dev/null", O_RDONLY);
  errno = 0;
  EXPECT_EQ(catclose(other), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_NE(fcntl(other, F_GETFD), -1) << "still open";
  close(other);
  // The reader marks "nothing open" with -1 too, so -1 has to be refused separately, here and in
  // catgets below.
  EXPECT_EQ(catclose(-1), -1);

  // A copy is kept because cd_ is reset, which stops TearDown from closing a second time.
  int cd = cd_;
  EXPECT_EQ(catclose(cd), 0);
  cd_ = -1;
  EXPECT_EQ(catgets(cd, 12, 1, Dflt), Dflt) << "tables are gone";
  EXPECT_EQ(catgets(-1, 12, 1, Dflt), Dflt);
}

// Both files use set 12, number 1, so a buffer still marked valid after the reopening would answer
// with the English text.
TEST_F(CatReadTest, ReopeningForgetsTheOldFilesText) {
  Open({{12, "1\t-\tEnglish\n"}});
  EXPECT_EQ(Get(12, 1), "English\n");
  catclose(cd_);
  path_ = "/tmp/cat/de/vorn.cat";
  Open({{12, "1\t-\tDeutsch\n"}});
  EXPECT_EQ(Get(12, 1), "Deutsch\n");
}

}  // namespace
