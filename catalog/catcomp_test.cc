/*
 * Exercises the catalogue compiler from file names and line parsing through format analysis and
 * whole-catalogue checks to the bytes of the binary image. Most cases feed set-file text through
 * Parse, and CheckError passes the result on to CheckEntries and hands back the message for
 * matching. Messages are matched by fragments, so the rest of their wording may change freely. The
 * last test differs: it reads a catalogue already built under VORN_BUILD_DIR, which must exist
 * before the test runs.
 */
#include "catcomp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using catcomp::Entry;

// Names the file "t", so errors and Entry::where read "t:LINE". A parse failure is recorded
// without stopping the test, and the entries read so far are returned.
std::vector<Entry> Parse(int set, const std::string& content) {
  std::vector<Entry> out;
  std::string err;
  EXPECT_TRUE(catcomp::ParseSetFile(set, content, "t", out, err)) << err;
  return out;
}

// The content must parse and then fail in CheckEntries; a line that the parser itself refuses
// would be reported as a failure in Parse.
std::string CheckError(int set, const std::string& content) {
  std::string err;
  EXPECT_FALSE(catcomp::CheckEntries(Parse(set, content), err)) << content;
  return err;
}

uint32_t Word(const std::string& bin, size_t at) {
  uint32_t v;
  // memcpy reads the word at any alignment and in host byte order, matching how BuildCatalog
  // stores it.
  std::memcpy(&v, bin.data() + at, sizeof v);
  return v;
}

TEST(CatcompTest, SetFromFileName) {
  EXPECT_EQ(catcomp::SetFromFileName("/a/b/set012.txt"), 12);
  EXPECT_EQ(catcomp::SetFromFileName("set149.txt"), 149);
  // The names fail for different reasons: no digits, zero, wrong suffix, wrong prefix, trailing
  // letter, and a negative number that parses but is not positive.
  for (const char* bad : {"set.txt", "set0.txt", "set12.cat", "x012.txt", "set1a.txt", "set-3.txt"})
    EXPECT_EQ(catcomp::SetFromFileName(bad), -1) << bad;
}

TEST(CatcompTest, ParsesLinesCommentsAndEmptyTexts) {
  auto e = Parse(30, "# comment\n\n20\t-\tLeaving.\r\n21\t%d %s\t  %d of %s\n22\t-\n");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].number, 20);
  EXPECT_EQ(e[0].manifest, "");
  EXPECT_EQ(e[0].text, "Leaving.");
  EXPECT_EQ(e[1].manifest, "%d %s");
  // Blanks after the second tab belong to the text and must survive.
  EXPECT_EQ(e[1].text, "  %d of %s");
  EXPECT_EQ(e[2].text, "");
  EXPECT_EQ(e[2].where, "t:5");
}

TEST(CatcompTest, RejectsMalformedLines) {
  // Covers a missing tab, numbers that are not wholly digits, and manifests that are empty or
  // blank, with and without a text after them.
  for (const char* bad : {"20 - no tabs\n", "x\t-\ttext\n", "20x\t-\ttext\n", "20\t\ttext\n",
                          "20\t  \ttext\n", "20\t\n"}) {
    std::vector<Entry> out;
    std::string err;
    EXPECT_FALSE(catcomp::ParseSetFile(12, bad, "t", out, err)) << bad;
    EXPECT_NE(err.find("t:1"), std::string::npos) << err;
  }
}

TEST(CatcompTest, UnescapesLikeTheReader) {
  // The input holds literal backslashes: \t and \n become control characters, a doubled backslash
  // becomes one, and the unknown \q becomes q.
  EXPECT_EQ(catcomp::Unescape("a\\tb\\nc\\\\d\\qe"), "a\tb\nc\\dqe");
}

TEST(CatcompTest, FormatArgsKinds) {
  struct Case {
    const char* format;
    std::vector<std::string> kinds;
  } cases[] = {
      {"plain 100%% sure", {}},
      {"%s and %-5d, %lu %5.2f %c %p %x", {"str", "int", "long", "double", "int", "ptr", "int"}},
      {"%*.*s", {"int", "int", "str"}},
      {"%2$s before %1$d", {"int", "str"}},
      {"%1$s twice %1$s", {"str"}},
      {"%lld %zu %Lf %ls", {"llong", "size", "ldouble", "wstr"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> kinds;
    std::string err;
    EXPECT_TRUE(catcomp::FormatArgs(c.format, kinds, err)) << c.format << ": " << err;
    EXPECT_EQ(kinds, c.kinds) << c.format;
  }
}

TEST(CatcompTest, FormatArgsRefusesBadDirectives) {
  // Besides unknown and cut-off directives, the list has mixed styles, a gap at argument 1, one
  // argument with two types, and a star in a positional directive.
  for (const char* bad : {"%n", "%", "%5", "%1$s %s", "%2$s only", "%1$s %1$d", "%1$*d", "%k"}) {
    std::vector<std::string> kinds;
    std::string err;
    EXPECT_FALSE(catcomp::FormatArgs(bad, kinds, err)) << bad;
    EXPECT_FALSE(err.empty());
  }
}

TEST(CatcompTest, AcceptsAGoodCatalogue) {
  std::string err;
  // Message 1 prints its six arguments in shuffled order. It passes because positional kinds are
  // listed by argument number, not by place in the text.
  auto e = Parse(12,
                 "1\t%s %s %s %s %s %s\t[%3$s@%4$s %6$s %2$s] %1$s%5$s\n"
                 "6\t%s %s\t%s  System error: %s\n1000\t-\tAll slots in use.\n");
  EXPECT_TRUE(catcomp::CheckEntries(e, err)) << err;
}

TEST(CatcompTest, RefusesOrderDuplicatesAndNumbers) {
  EXPECT_NE(CheckError(12, "5\t-\ta\n3\t-\tb\n").find("out of order"), std::string::npos);
  EXPECT_NE(CheckError(12, "5\t-\ta\n5\t-\tb\n").find("appears twice"), std::string::npos);
  EXPECT_NE(CheckError(12, "0\t-\ta\n").find("positive"), std::string::npos);
  // A negative number gets through the parser, so CheckEntries has to be the one that refuses it.
  EXPECT_NE(CheckError(12, "-4\t-\ta\n").find("positive"), std::string::npos);
}

TEST(CatcompTest, RefusesTextsThatDoNotMatchTheirCallers) {
  struct Case {
    const char* line;
    const char* why;
  } cases[] = {
      {"1\t%s\tno directive\n", "callers pass (str)"},
      {"1\t-\tstray %s\n", "takes (str)"},
      {"1\t%s %s\tonly %s\n", "but callers pass (str str)"},
      {"1\t%d\ta word %s\n", "takes (str)"},
      {"1\t%s %d\t%2$d then %1$d\n", "takes (int int)"},
      {"1\t-\t50\\% off\n", "takes (int)"},  // "% o" once unescaped
      {"1\t%q\tx\n", "bad manifest"},
      {"1\t-\tbad %n\n", "unsupported directive"},
      {"1\t-\tends in \\\n", "lone backslash"},
  };
  // The text is checked before the manifest, and both before the comparison; a line expecting "bad
  // manifest" therefore needs a valid text.
  for (const Case& c : cases)
    EXPECT_NE(CheckError(30, c.line).find(c.why), std::string::npos)
        << c.line << " -> " << CheckError(30, c.line);
  std::string err;
  // Two backslashes at the end form a complete escape, unlike the single one in the table above.
  EXPECT_TRUE(catcomp::CheckEntries(Parse(30, "1\t-\tends in \\\\\n"), err)) << err;
}

TEST(CatcompTest, RefusesTextsTooLongForTheReader) {
  // Pins both sides of the limit: exactly MaxStoredText bytes pass and one more fails.
  std::string fits = "1\t-\t" + std::string(catcomp::MaxStoredText, 'x') + "\n";
  std::string err;
  EXPECT_TRUE(catcomp::CheckEntries(Parse(30, fits), err)) << err;
  std::string longer = "1\t-\t" + std::string(catcomp::MaxStoredText + 1, 'x') + "\n";
  EXPECT_NE(CheckError(30, longer).find("longer"), std::string::npos);
}

TEST(CatcompTest, LiteralListsEndWithAnEmptyText) {
  std::string err;
  // 4201 closes the run that starts at 4200, and 9400 is a run of its own whose single text is
  // already empty.
  EXPECT_TRUE(catcomp::CheckEntries(Parse(149, "4200\t-\tnone\n4201\t-\n9400\t-\n"), err)) << err;
  EXPECT_NE(CheckError(149, "4200\t-\tnone\n4201\t-\tuntil\n").find("empty text"),
            std::string::npos);
  // 3680 does not follow 2001, so it starts a new run that nothing closes; the error must point at
  // its line, the third.
  EXPECT_NE(CheckError(11, "2000\t-\tNormal\n2001\t-\n3680\t-\tDone.\n").find("t:3"),
            std::string::npos);
  // Set 30 is not a literal set, so its last text may be non-empty.
  EXPECT_TRUE(catcomp::CheckEntries(Parse(30, "30\t-\tday\n"), err)) << err;
}

TEST(CatcompTest, BuildsTheBinaryLayout) {
  std::vector<Entry> e = Parse(11, "2000\t-\tNormal\n2001\t-\n");
  // The escape in this text must reach the image as a backslash and a letter, which the final
  // comparison confirms.
  auto more = Parse(12, "7\t-\tNo\\terror.\n");
  e.insert(e.end(), more.begin(), more.end());
  std::string bin = catcomp::BuildCatalog(e);
  const unsigned char magic[] = {0xFD, 0xFC, 0xEB, 0xEA};
  // 12 header bytes plus three index records of 12 bytes must be there before the words below are
  // read.
  ASSERT_GE(bin.size(), 12u + 36u);
  EXPECT_EQ(std::memcmp(bin.data(), magic, 4), 0);
  EXPECT_EQ(Word(bin, 4), 3u);  // N
  EXPECT_EQ(Word(bin, 8), 2u);  // S
  // The text area begins after header and index, at byte 48, and the stored offsets are relative
  // to it.
  size_t base = 12 + 12 * 3;
  EXPECT_EQ(Word(bin, 12), 11u);
  EXPECT_EQ(Word(bin, 16), 2000u);
  EXPECT_EQ(Word(bin, 20), 0u);
  EXPECT_EQ(Word(bin, 28), 2001u);
  EXPECT_EQ(Word(bin, 32), 7u);  // "Normal\n"
  EXPECT_EQ(Word(bin, 36), 12u);
  EXPECT_EQ(Word(bin, 40), 7u);
  // Message 2001 is empty but still takes one byte for its newline, so the text of set 12 starts
  // at 7 + 1 = 8.
  EXPECT_EQ(Word(bin, 44), 8u);  // after "\n"
  EXPECT_EQ(bin.substr(base), "Normal\n\nNo\\terror.\n");
}

// The catalogue of this project compiles, and holds the texts others rely on.
TEST(CatcompTest, ProjectCatalogueIsBuilt) {
  const char* dir = std::getenv("VORN_BUILD_DIR");
  ASSERT_NE(dir, nullptr);
  std::ifstream in(std::string(dir) + "/catalog/vorn.cat", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bin = ss.str();
  ASSERT_GE(bin.size(), 12u);
  EXPECT_EQ(Word(bin, 0), catcomp::Magic);
  uint32_t n = Word(bin, 4);
  // Guards the index reads in has. Widening n to size_t first keeps 12 * n from wrapping in 32
  // bits when the count is corrupt.
  ASSERT_GE(bin.size(), 12 + 12 * size_t{n});
  // Scans the index from the start; record i holds its set at 12 + 12 * i and its number 4 bytes
  // later.
  auto has = [&](uint32_t set, uint32_t num) {
    for (uint32_t i = 0; i < n; ++i)
      if (Word(bin, 12 + 12 * i) == set && Word(bin, 16 + 12 * i) == num) return true;
    return false;
  };
  for (uint32_t num : {1u, 2u, 3u, 5u, 6u, 7u, 1007u, 1024u, 2001u, 3001u, 3038u, 10304u})
    EXPECT_TRUE(has(12, num)) << num;
  for (uint32_t num = 20; num <= 28; ++num) EXPECT_TRUE(has(30, num)) << num;
  for (uint32_t num : {30u, 31u, 32u, 33u, 34u, 37u, 40u, 46u}) EXPECT_TRUE(has(30, num)) << num;
  for (uint32_t num = 2000; num <= 2005; ++num) EXPECT_TRUE(has(11, num)) << num;
  for (uint32_t num : {3680u, 3693u}) EXPECT_TRUE(has(11, num)) << num;
  for (uint32_t num = 4200; num <= 4205; ++num) EXPECT_TRUE(has(149, num)) << num;
}

}  // namespace
