/*
 * Exercises the catalogue code against real files below /opt/vorn, so it needs a sandbox whose
 * installed catalogue may be wiped. The fixture puts back the build's English catalogue and a "C"
 * locale before a test; tests then spoil that catalogue or compile small ones with Install. The
 * code under test keeps its descriptor and language name in globals, so tear-down closes the
 * catalogue and resets the locale. Log checks look only at what was written after a remembered
 * size.
 */
#include "nls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cat/cattest.h"
#include "dbglog.h"
#include "testenv.h"

namespace {

constexpr char NlsDir[] = "/opt/vorn/lib/nls";
constexpr char EnglishCat[] = "/opt/vorn/lib/nls/C/vorn.cat";

// Each test starts with only the build's English catalogue installed and
// leaves it so; locale settings end with the test.
class NlsTest : public ::testing::Test {
 protected:
  // The catalogue is read into static memory before its folder is removed; later runs write it
  // back from there. LC_ALL outranks the other locale variables, so tests pick their locale
  // through it.
  void SetUp() override {
    if (english_.empty()) english_ = cattest::ReadFile(EnglishCat);
    std::filesystem::remove_all(NlsDir);
    cattest::MakeDirs(std::string(NlsDir) + "/C");
    std::ofstream(EnglishCat, std::ios::binary) << english_;
    cattest::MakeDirs("/var/opt/vorn/log");
    unsetenv("LANG");
    unsetenv("LC_MESSAGES");
    setenv("LC_ALL", "C", 1);
  }
  void TearDown() override {
    NlsCloseCatalog();
    setlocale(LC_ALL, "C");  // as a fresh process
  }
  static inline std::string english_;  // the build's catalogue, read once
  SavedEnvironment env_;

  // Puts a catalogue of the sets into the language's folder.
  static void Install(const std::string& lang, const std::map<int, std::string>& sets) {
    ASSERT_EQ(cattest::Compile(std::string(NlsDir) + "/" + lang + "/vorn.cat", sets), "");
  }
  static std::string ErrorLog() {
    char path[DBGLOG_PATH_SIZE];
    DbgLogPath(path, nullptr);
    return cattest::ReadFile(path);
  }
};

TEST_F(NlsTest, OpensTheEnglishCatalogueInLocaleC) {
  ASSERT_EQ(access(EnglishCat, R_OK), 0) << "the sandbox installs the build's catalogue";
  EXPECT_EQ(NlsOpenCatalog(), 0);
  EXPECT_STREQ(NlsCatalogLanguage, "C");
  EXPECT_STREQ(NlsGetMsg(12, 7), "No error.\n");
  EXPECT_STREQ(NlsGetLiteral(2003), "Major\n");
  EXPECT_STREQ(NlsGetLiteralAlt(4204), "permanent\n");
}

TEST_F(NlsTest, LocaleCWithoutCatalogueFails) {
  unlink(EnglishCat);
  std::string before = ErrorLog();
  EXPECT_EQ(NlsOpenCatalog(), -1);
  EXPECT_NE(ErrorLog()
                .substr(before.size())
                .find("NlsOpenCatalog: catopen() failed - errcode=2, lang=\"C\"!"),
            std::string::npos);
  // The lookup tries to open the catalogue again before it answers with this text.
  EXPECT_STREQ(NlsGetMsg(12, 7),
               "Catalog not open, bad catalog access for message #7 in set 12!\n");
}

// The failure names the catalogue it tried and why it did not open.
TEST_F(NlsTest, FailureNamesThePathAndTheReason) {
  struct Case {
    const char* what;
    void (*spoil)();
    const char* reason;
  };
  const Case cases[] = {
      {"missing", [] { unlink(EnglishCat); }, "No such file or directory"},
      {"not a catalogue", [] { std::ofstream(EnglishCat, std::ios::trunc) << "text\n"; },
       "not a message catalog"},
      {"a folder",
       [] {
         unlink(EnglishCat);
         mkdir(EnglishCat, 0755);
       },
       "Is a directory"},
  };
  for (const Case& c : cases) {
    // Each case destroys the catalogue, so the set-up runs again to restore it.
    SetUp();
    c.spoil();
    EXPECT_EQ(NlsOpenCatalog(), -1) << c.what;
    EXPECT_EQ(NlsOpenFailure(), std::string("Message catalog ") + EnglishCat + ": " + c.reason)
        << c.what;
  }
}

// "de" is the fifth name tried, after the full name, the one without "@euro", the one with
// ISO8859-1, and the one without territory. The English catalogue in "C" is still installed but
// comes later.
TEST_F(NlsTest, FallsBackAlongTheLocaleName) {
  if (!UseTestLocale("de_DE.ISO8859-15@euro"))
    GTEST_SKIP() << "localedef cannot build de_DE@euro here (package locales)";
  setenv("LC_ALL", "de_DE.ISO8859-15@euro", 1);
  Install("de", {{12, "7\t-\tKein Fehler.\n"}});
  EXPECT_EQ(NlsOpenCatalog(), 0);
  EXPECT_STREQ(NlsCatalogLanguage, "de");
  EXPECT_STREQ(NlsGetMsg(12, 7), "Kein Fehler.\n");
}

// LC_ALL carries no codeset, so ".ISO8859-1" is taken from LANG. The "de" catalogue is a decoy:
// the search would end there if the codeset were not appended.
TEST_F(NlsTest, LanguageTakesTheCodesetOfLang) {
  if (!UseTestLocale("de_DE")) GTEST_SKIP() << "localedef cannot build de_DE here";
  setenv("LC_ALL", "de_DE", 1);
  setenv("LANG", "de_DE.ISO8859-1", 1);
  Install("de_DE.ISO8859-1", {{12, "7\t-\tLatin-1.\n"}});
  Install("de", {{12, "7\t-\tde.\n"}});
  EXPECT_EQ(NlsOpenCatalog(), 0);
  EXPECT_STREQ(NlsCatalogLanguage, "de_DE.ISO8859-1");
  EXPECT_STREQ(NlsGetMsg(12, 7), "Latin-1.\n");
}

TEST_F(NlsTest, LocaleFallbackChain) {
  struct Case {
    const char* start;
    std::vector<std::string> chain;
  } cases[] = {
      {"de_DE.ISO8859-15@euro", {"de_DE.ISO8859-15", "de_DE.ISO8859-1", "de.ISO8859-1", "de", "C"}},
      {"de_DE.ISO885915", {"de_DE.ISO88591", "de.ISO88591", "de", "C"}},
      {"fr_FR@euro", {"fr_FR", "fr", "C"}},
      {"en.UTF-8", {"en", "C"}},
      {"C", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    char name[NlsLanguageLen + 1];
    std::strcpy(name, c.start);
    // name changes in place, so each candidate is copied into the chain; the limit of 10 ends the
    // loop should the fallback never return null.
    std::vector<std::string> chain;
    while (NlsLocaleFallback(name) != nullptr && chain.size() < 10) chain.push_back(name);
    EXPECT_EQ(chain, c.chain) << c.start;
  }
}

// A missing number in a known set and an unknown set both give the fallback, and a later hit is
// unaffected.
TEST_F(NlsTest, MissingMessagesGiveTheFallbackText) {
  Install("C", {{12, "7\t-\tseven\n"}, {30, "20\t-\ttwenty\n"}});
  ASSERT_EQ(NlsOpenCatalog(), 0);
  EXPECT_STREQ(NlsGetMsg(12, 5), "Bad catalog access for message #5 in set 12!\n");
  EXPECT_EQ(errno, 42);
  EXPECT_STREQ(NlsGetMsg(99, 1), "Bad catalog access for message #1 in set 99!\n");
  EXPECT_STREQ(NlsGetMsg(12, 7), "seven\n");
  // Its arguments are then not used.
  EXPECT_STREQ(NlsFormatMsg(30, 40, 80, "label"),
               "Bad catalog access for message #40 in set 30!\n");
}

// The second close finds nothing open and returns; the lookup then opens the catalogue by itself.
TEST_F(NlsTest, LookupReopensAClosedCatalogue) {
  ASSERT_EQ(NlsOpenCatalog(), 0);
  NlsCloseCatalog();
  NlsCloseCatalog();
  EXPECT_STREQ(NlsGetMsg(12, 7), "No error.\n");
}

TEST_F(NlsTest, FormatMsgFillsTheTextIntoItsBuffer) {
  Install("C", {{12, "6\t%s %s\t%s  System error: %s\n"}, {30, "40\t%d %s\tlonger than %d: %s\n"}});
  ASSERT_EQ(NlsOpenCatalog(), 0);
  const char* r = NlsFormatMsg(30, 40, 80, "label");
  EXPECT_STREQ(r, "longer than 80: label\n");
  // A previous result as argument.
  EXPECT_STREQ(NlsFormatMsg(12, 6, r, "[2] gone"),
               "longer than 80: label\n  System error: [2] gone\n");
  EXPECT_EQ(NlsFormatMsg(12, 6, "x", "y"), r) << "one static buffer";
  // Longer results are cut to the buffer.
  std::string big(3000, 'b');
  // 3000 characters are cut to 2047, leaving one byte of the 2048 for the NUL.
  EXPECT_EQ(std::strlen(NlsFormatMsg(12, 6, big.c_str(), "z")), NlsFormatBufSize - 1);
}

// index starts at -7 and must keep that value on a failed search. The empty word fails because an
// empty literal ends the list before it can be compared.
TEST_F(NlsTest, GetDefineFindsOptionWords) {
  ASSERT_EQ(NlsOpenCatalog(), 0);
  struct Case {
    int base;
    const char* word;
    int caseFlag;
    int result, index;
  } cases[] = {
      {4200, "none", 0, 0, 0},      {4200, "Days", 0, 0, 2},
      {4200, "PERMANENT", 0, 0, 4}, {4200, "forever", 0, -1, -7},
      {4200, "", 0, -1, -7},        {4200, "weeks", 1, 0, 3},
      {9400, "none", 0, 0, 0},      {9400, "same_as_data_protection", 0, 0, 4},
      {9400, "permanent", 0, 0, 5}, {9400, "source", 0, -1, -7},
  };
  for (const Case& c : cases) {
    int index = -7;
    EXPECT_EQ(NlsGetDefine(&index, c.base, c.word, c.caseFlag), c.result) << c.word;
    EXPECT_EQ(index, c.index) << c.word;
  }
}

// Entries without a text (4201, 5002) end their lists. Exact "none" passes over "NONE" and finds
// nothing in set 11 either; ignoring case, "Beta" equals "beta" at 5001, one past base 5000, so
// index is 1.
TEST_F(NlsTest, GetDefineCaseAndLiteralSet) {
  Install("C", {{11, "4200\t-\n5000\t-\tALPHA\n5001\t-\tbeta\n5002\t-\n"},
                {149, "4200\t-\tNONE\n4201\t-\n"}});
  ASSERT_EQ(NlsOpenCatalog(), 0);
  int index = -7;
  EXPECT_EQ(NlsGetDefine(&index, 4200, "none", 0), 0);
  EXPECT_EQ(index, 0);
  index = -7;
  EXPECT_EQ(NlsGetDefine(&index, 4200, "none", 1), -1);
  EXPECT_EQ(index, -7);
  // Without a list in set 149, set 11 is searched.
  EXPECT_EQ(NlsGetDefine(&index, 5000, "Beta", 0), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(NlsGetDefine(&index, 5000, "Beta", 1), -1);
}

// Only set 12 exists, so each literal is the non-empty fallback text and no list end appears; both
// loops run their 100 rounds before the error is logged.
TEST_F(NlsTest, GetDefineStopsWithoutSentry) {
  Install("C", {{12, "1\t-\tx\n"}});
  ASSERT_EQ(NlsOpenCatalog(), 0);
  std::string before = ErrorLog();
  int index = -7;
  EXPECT_EQ(NlsGetDefine(&index, 500, "word", 0), -1);
  EXPECT_NE(
      ErrorLog()
          .substr(before.size())
          .find(
              "NlsGetDefine: Keyword not found after 100 literals (sentry missing for base=500)."),
      std::string::npos);
}

// The language name is written by hand instead of opening a catalogue. From "de_DE.ISO8859-1" the
// search drops to "de.ISO8859-1" and then "de", the folder made here.
TEST_F(NlsTest, FindsTheLanguageDirectory) {
  cattest::MakeDirs("/opt/vorn/gui/help/de");
  std::strcpy(NlsCatalogLanguage, "de_DE.ISO8859-1");
  char path[512] = "/opt/vorn/gui/help";
  const char* lang = NlsFindLangDir(path);
  ASSERT_NE(lang, nullptr);
  EXPECT_STREQ(lang, "de");
  EXPECT_STREQ(path, "/opt/vorn/gui/help/de");
  EXPECT_STREQ(NlsGetHelpDir(), "/opt/vorn/gui/help/de");

  // This part relies on there being no folder for "fr_FR", "fr" or "C": the whole chain fails and
  // path must come back without the added language.
  std::strcpy(NlsCatalogLanguage, "fr_FR");
  std::strcpy(path, "/opt/vorn/gui/help");
  EXPECT_EQ(NlsFindLangDir(path), nullptr);
  EXPECT_STREQ(path, "/opt/vorn/gui/help");
  EXPECT_EQ(NlsGetHelpDir(), nullptr);
}

}  // namespace
