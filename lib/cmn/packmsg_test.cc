/*
 * Checks the packing and the receiving side of catalogue messages against a small catalogue that
 * is compiled and opened anew for each test. Msg and Ref build NUL-separated texts by hand, so the
 * readers can be tested without the packing functions; other tests send packed texts through both
 * sides. Results come back as heap texts, which Take turns into strings. Readers that change their
 * text in place are given writable copies.
 */
#include "packmsg.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cat/cattest.h"
#include "nls.h"
#include "safemem.h"
#include "str.h"
#include "testenv.h"

static const char SrcId[] = "$Header: /src/lib/cmn/packmsg_test.cc /main/1 2026/12/12 vorn $";

namespace {

const std::string Etx(1, PackEtx);

// A StrMsg text: the code, then each field after a blank, NUL-separated.
std::string Msg(int code, const std::vector<std::string>& fields) {
  std::string m = std::to_string(code);
  m += '\0';
  for (const std::string& f : fields) {
    m += ' ';
    m += f;
    m += '\0';
  }
  // This second NUL is the empty field that ends the list: Msg(4, {"x"}) is "4" 00 " x" 00 00.
  m += '\0';
  return m;
}

// The marker pass replaces this reference by 0x07 and the catalogue text, so Ref(57, 10) becomes
// 07 "Host %s is not reachable.", and the 0x07 left in front tells SKPrintf that the field is a
// template.
std::string Ref(int set, int number) {
  return "\x07\x01[" + std::to_string(set) + ":" + std::to_string(number) + "]";
}

constexpr int PackLongText = 4000;  // catalogue text (57, 18)

class PackMsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cattest::MakeDirs("/var/opt/vorn/log");
    setenv("LC_ALL", "C", 1);
    // The tabs separate the number, the directives in argument order ("-" for none) and the text.
    // Texts keep their newline when read back, which is why expected results contain it, even in
    // the middle.
    ASSERT_EQ(cattest::Compile("/opt/vorn/lib/nls/C/vorn.cat",
                               {{11, "2003\t-\tMajor\n2004\t-\n"},
                                {57,
                                 "10\t%s\tHost %s is not reachable.\n"
                                 "11\t-\tNo directives here.\n"
                                 "12\t%s %s\t%2$s before %1$s\n"
                                 "13\t%s %s\t%s and %s\n"
                                 "14\t%s %s\touter [%s] then %s\n"
                                 "15\t%s\t100%% of %s\n"
                                 "16\t%d %s\t%d files of %-5s|\n"
                                 "17\t%f\tvalue %.2f\n"
                                 "18\t-\t" +
                                     std::string(PackLongText, 'w') + "\n"}}),
              "");
    ASSERT_EQ(NlsOpenCatalog(), 0);
  }
  void TearDown() override { NlsCloseCatalog(); }

  // Formats a StrMsg text with NlsFormatPackedMessage; "<NULL>" for none.
  static std::string Format(std::string text) { return Take(NlsFormatPackedMessage(text.data())); }
  // Frees the heap text after copying it, so the pointer is dead afterwards. NULL becomes a string
  // that can be compared like the other results.
  static std::string Take(char* heap) {
    if (heap == nullptr) return "<NULL>";
    std::string s = heap;
    SAFE_FREE(heap);
    return s;
  }
};

// Arguments are inserted as finished text and not scanned again, so "%n%s" comes out unchanged and
// the width in "%-5s" has no effect here. A directive without an argument adds nothing, and "%%"
// uses up no argument.
TEST_F(PackMsgTest, FillsTemplatesFromTheCatalogue) {
  // In the type 3 case the 0x03 survives because the text is not packed: its first NUL follows
  // "15", and StrEtxToNul stops there. The field then starts with 0x07 but has no '%', so just the
  // 0x07 is removed.
  struct Case {
    const char* what;
    std::vector<std::string> fields;
    std::string expected;
  } cases[] = {
      {"no directives", {Ref(57, 11)}, "No directives here.\n"},
      {"one argument", {Ref(57, 10), "alpha"}, "Host alpha is not reachable.\n"},
      {"positional", {Ref(57, 12), "a", "b"}, "b before a\n"},
      {"missing argument", {Ref(57, 13), "a"}, "a and \n"},
      {"literal percent", {Ref(57, 15), "disk"}, "100% of disk\n"},
      {"arguments arrive formatted", {Ref(57, 16), "7", "db"}, "7 files of db|\n"},
      {"arguments are text, not formats", {Ref(57, 13), "%n%s", "%x"}, "%n%s and %x\n"},
      {"literal marker", {Ref(57, 13), "\x07\x02[2003]", "y"}, "Major\n and y\n"},
      {"type 3 is plain text", {Ref(57, 13), "\x07\x03x", "y"}, "\x03x and y\n"},
      {"missing template", {Ref(57, 99), "a"}, "Bad catalog access for message #99 in set 57!\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(Msg(PackMsgCode, c.fields)), c.expected) << c.what;
}

TEST_F(PackMsgTest, TimeMarkersUseTheReceiversForms) {
  // Both times are computed with the functions the reader itself calls, so the expectation holds
  // in whatever time zone the test runs.
  std::string epochLong = StrTimeLong(0);
  std::string later = StrTimeDefault(1151975007);
  // The literals are split because a hex escape takes in all hex digits that follow: "\x040" would
  // be the single byte 0x40.
  EXPECT_EQ(Format(Msg(PackMsgCode, {Ref(57, 13),
                                     "\x07\x04"
                                     "0",
                                     "\x07\x05"
                                     "1151975007"})),
            epochLong + " and " + later + "\n");
}

TEST_F(PackMsgTest, FloatMarkerAcceptsOnlyOneBoundedFloatingDirective) {
  // A refused format leaves the number as sent. "%1$f" fails since '$' follows what was read as a
  // width, and "%f%f" since it has two directives. "xyz" is no number for strtod, and 1e300 in
  // "%40.17f" needs over 300 digits, more than the buffer holds.
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"3.14159S%.2f", "3.14"},    {"2,5S%.1f", "2.5"},     {"1.5S%08.3e", "1.500e+00"},
      {"1.5S%g%%", "1.5%"},        {"1.5S%lf", "1.500000"}, {"1.5", "1.5"},
      {"1.5S%s", "1.5"},           {"1.5S%n", "1.5"},       {"1.5S%f%f", "1.5"},
      {"1.5S%*f", "1.5"},          {"1.5S%1$f", "1.5"},     {"1.5S%500f", "1.5"},
      {"1.5S%.99f", "1.5"},        {"1.5S%Lf", "1.5"},      {"1.5S%d", "1.5"},
      {"1.5Sno directive", "1.5"}, {"xyzS%f", "xyz"},       {"1e300S%40.17f", "1e300"},
  };
  for (const Case& c : cases) {
    // The result may be longer than the input, so the buffer needs its full size: "1.5S%lf" takes
    // 8 bytes with its NUL, "1.500000" takes 9.
    char buf[PackFloatBufSize];
    std::strcpy(buf, c.value);
    EXPECT_STREQ(NlsFormatFloat(buf), c.expected) << c.value;
  }
  EXPECT_EQ(Format(Msg(PackMsgCode, {Ref(57, 10),
                                     "\x07\x06"
                                     "3.14159S%.3f"})),
            "Host 3.142 is not reachable.\n");
  // At 103 bytes after the marker the value does not fit the float buffer, so the digits before
  // 'S' are copied without conversion.
  std::string longValue = "\x07\x06" + std::string(100, '9') + "S%f";
  EXPECT_EQ(Format(Msg(PackMsgCode, {Ref(57, 10), longValue})),
            "Host " + std::string(100, '9') + " is not reachable.\n");
}

TEST_F(PackMsgTest, FloatMarkerReadsTheSendersNumberInTheLocale) {
  if (!UseTestLocale("de_DE")) GTEST_SKIP() << "localedef cannot build de_DE here";
  ASSERT_NE(setlocale(LC_ALL, "de_DE"), nullptr);
  // The point becomes the locale's comma before strtod reads it; otherwise reading would stop at
  // "2" and print "2,00".
  char buf[PackFloatBufSize] = "2.5S%.2f";
  EXPECT_STREQ(NlsFormatFloat(buf), "2,50");
  // The locale belongs to the whole process and would carry over into the tests that follow.
  setlocale(LC_ALL, "C");
}

TEST_F(PackMsgTest, NestedMessageIsFilledFirst) {
  // Copied into a string because the next NlsPackMessage call overwrites the static buffer.
  // Filling runs from the last field back: text 10 takes "alpha" and removes that field, so text
  // 14 then finds the finished sentence and "z" as its two arguments.
  std::string nested = NlsPackMessage(57, 10, "alpha");
  std::string packed = NlsPackMessage(57, 14, nested.c_str(), "z");
  EXPECT_EQ(packed, "15" + Etx + " " + Ref(57, 14) + Etx + " " + Ref(57, 10) + Etx + " alpha" +
                        Etx + " z" + Etx);
  EXPECT_EQ(Format(packed), "outer [Host alpha is not reachable.\n] then z\n");
}

TEST_F(PackMsgTest, TemplateDirectivesWithoutArguments) {
  // Templates as they stand after the marker pass.
  struct Case {
    // A used argument is emptied, so a later "%1$s" adds nothing. "%0$s" gives index -1 and refers
    // to none. "%.|" has no conversion letter, stays plain text and does not advance the count, so
    // the "%s" after it still takes the first argument.
    std::vector<std::string> fields;
    std::string expected;
  } cases[] = {
      {{"\x07%0$s|%2$s", "a", "b"}, "|b"},     {{"\x07%2|%1 x", "a", "b"}, "b|a x"},
      {{"\x07%2|%1x", "a", "b"}, "b|"},         // "%1x" is the second directive: argument 1, used
      {{"\x07%5.1s|%-3d", "a", "b"}, ".1s|b"},  // "%5" names argument 5
      {{"\x07%s %s %1$s", "a", "b"}, "a b "},  {{"\x07%.|%s", "a"}, "%.|a"},
      {{"\x07no percent", "a"}, "no percent"}, {{"plain", "a"}, "plain"},
  };
  for (const Case& c : cases) {
    std::string text = Msg(PackMsgCode, c.fields);
    EXPECT_EQ(Take(SKPrintf(text.c_str())), c.expected) << c.fields[0];
  }
}

TEST_F(PackMsgTest, OnlyCodes15And1068AreFilled) {
  EXPECT_EQ(Take(SKPrintf(Msg(4, {"x"}).c_str())), "<NULL>");
  EXPECT_EQ(Take(SKPrintf(Msg(PackWrapCode, {"\x07%s!", "x"}).c_str())), "x!");
  EXPECT_EQ(Format(Msg(PackMsgCode, {})), "<NULL>");
  EXPECT_EQ(Take(NlsFormatPackedMessage(nullptr)), "<NULL>");
}

TEST_F(PackMsgTest, RefusesMoreThanTheFieldLimit) {
  // Exactly 1000 fields pass; one more makes the whole message NULL instead of dropping the
  // surplus.
  std::vector<std::string> fields(PackMaxFields, "f");
  EXPECT_EQ(Format(Msg(PackMsgCode, fields)), "f");
  fields.push_back("f");
  EXPECT_EQ(Format(Msg(PackMsgCode, fields)), "<NULL>");
}

TEST_F(PackMsgTest, RefusesAFieldOfTemplatesWhileItExpands) {
  // One field of 100,000 references to a 4,000-byte text would resolve to
  // 400 MB; it is refused once it passes the limit.
  std::string field;
  for (int i = 0; i < 100000; ++i) field += Ref(57, 18);
  struct rusage before {};
  // ru_maxrss is a peak that never falls, so the difference shows how far the call pushed it. The
  // large field is built before the first reading and does not count.
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(Format(Msg(PackMsgCode, {field})), "<NULL>");
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024);  // in KiB
  // Just within the limit it is filled.
  std::string fits;
  // Each reference resolves to 4002 bytes: 0x07, 4000 letters and the newline. The loop adds 25 of
  // them, 100050 bytes, and a 26th would pass 102400.
  for (size_t i = 0; (i + 1) * (PackLongText + 2) < PackWrapBufSize; ++i) fits += Ref(57, 18);
  EXPECT_NE(Format(Msg(PackMsgCode, {fits})), "<NULL>");
}

TEST_F(PackMsgTest, FormatTextResolvesNestedFields) {
  std::string nested = NlsPackMessage(57, 10, "beta");
  // Drops "15", 0x03 and the blank in front, and the 0x03 at the end; Msg adds a blank again. The
  // 0x03 left inside splits the field only because NlsFormatText converts beyond the first NUL.
  std::string text = Msg(PackMsgCode, {Ref(57, 14), nested.substr(4, nested.size() - 5), "z"});
  EXPECT_EQ(Take(NlsFormatText(text.data())), "outer [Host beta is not reachable.\n] then z\n");
}

// A packed text ends with its one NUL: nothing behind it is read.
TEST_F(PackMsgTest, FormatTextOfAPackedText) {
  std::string packed = NlsPackMessage(57, 10, "beta");
  std::vector<char> exact(packed.c_str(), packed.c_str() + packed.size() + 1);
  EXPECT_EQ(Take(NlsFormatText(exact.data())), "Host beta is not reachable.\n");
}

TEST_F(PackMsgTest, ExtractFromSMFillsTheFirstField) {
  std::string fields = Ref(57, 10) + Etx + " gamma";
  EXPECT_EQ(Take(NlsExtractFromSM(fields.c_str())), "Host gamma is not reachable.\n");
  // The text alone is as long as the work buffer, so no room is left for the code and the ending
  // NULs.
  std::string huge(PackWrapBufSize, 'x');
  EXPECT_EQ(Take(NlsExtractFromSM(huge.c_str())), "<NULL>");
}

TEST_F(PackMsgTest, PrintPackedMessage) {
  struct Case {
    std::string text;
    std::string printed;
  } cases[] = {
      {Msg(4, {"Hello there", "second"}), "Hello there"},
      {Msg(9, {"Nine"}), "Nine"},
      {std::string(NlsPackMessage(57, 10, "delta")) + '\0', "Host delta is not reachable.\n"},
      {Msg(7, {"x"}), "7"},
      {std::string("word\0\0", 6), "word"},
  };
  // Not const, because printing a code 15 message changes its text in place.
  for (Case& c : cases) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    PrintPackedMessage(f, c.text.data());
    rewind(f);
    char out[256] = "";
    size_t n = fread(out, 1, sizeof out - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(out, n), c.printed);
  }
}

// Byte texts that start FF FE, each in a buffer of exactly its size: the
// re-parse of the resolved text converts only within that text's size.
TEST_F(PackMsgTest, TextsStartingWithAUtf16MarkAreReadWithinTheirSize) {
  // Split so that '1' does not join the hex escape before it and '5' does not turn "\0" into an
  // octal escape. The length is given because of the NULs inside.
  const std::string utf16Code15(
      "\xFF\xFE"
      "1\0"
      "5\0\0",
      7);  // a code 15 as UTF-16
  const std::string floatFirst(
      "\x07\x06\xFF\xFE"
      "A\0\0",
      7);  // resolves to FF FE 'A'
  for (const std::string& bytes : {utf16Code15, floatFirst}) {
    std::vector<char> printed(bytes.begin(), bytes.end());
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    PrintPackedMessage(f, printed.data());
    fclose(f);
    std::vector<char> formatted(bytes.begin(), bytes.end());
    EXPECT_EQ(Take(NlsFormatText(formatted.data())), "<NULL>");
  }
}

TEST_F(PackMsgTest, FieldHelpers) {
  EXPECT_EQ(NlsTemplateArgCount("plain %s"), -1);
  EXPECT_EQ(NlsTemplateArgCount("\x07%s and %d"), 2);
  EXPECT_EQ(NlsTemplateArgCount("\x07none"), 0);
  EXPECT_STREQ(NlsGetFormat(57, 11), "No directives here.\n");

  // A writable array, since the lookup puts a NUL over the ']'. The next two lookups find no
  // usable number and return the static buffer as this one left it, so their order matters.
  char ref[] = "see [2003] here";
  EXPECT_STREQ(NlsLookupBracketed(ref), "Major\n");
  char none[] = "nothing";
  EXPECT_STREQ(NlsLookupBracketed(none), "Major\n") << "buffer unchanged";
  char zero[] = "[0]";
  EXPECT_STREQ(NlsLookupBracketed(zero), "Major\n");
}

TEST_F(PackMsgTest, EtxConversions) {
  std::string s = "a" + Etx + "b" + Etx;
  StrEtxToNul(s.data());
  EXPECT_EQ(s, std::string("a\0b\0", 4));

  std::string m = Msg(15, {"x" + Etx + "y"});  // "15" 00 " x" 03 "y" 00 00
  std::string inner = m;
  StrMsgNulToEtx(m.data());
  EXPECT_EQ(m, "15" + Etx + " x" + Etx + "y" + Etx + std::string(1, '\0'));
  StrMsgNulToEtxInner(inner.data());
  EXPECT_EQ(inner, "15" + Etx + " x" + Etx + "y" + std::string(2, '\0'));

  std::string back = Msg(15, {"x" + Etx + "y", "z" + Etx});
  StrMsgEtxToNul(back.data());
  EXPECT_EQ(back, Msg(15, {std::string("x\0y", 3), std::string("z\0", 2)}));
}

TEST_F(PackMsgTest, PacksArgumentsAsTheTemplateTakesThem) {
  // The sender applies "%-5s", so "db" travels padded to five characters and the receiver only
  // inserts it.
  EXPECT_EQ(std::string(NlsPackMessage(57, 16, 7, "db")),
            "15" + Etx + " " + Ref(57, 16) + Etx + " 7" + Etx + " db   " + Etx);
  EXPECT_EQ(std::string(NlsPackMessage(57, 12, "one", "two")),
            "15" + Etx + " " + Ref(57, 12) + Etx + " one" + Etx + " two" + Etx);
  EXPECT_EQ(std::string(NlsPackMessage(57, 17, 2.5)),
            "15" + Etx + " " + Ref(57, 17) + Etx + " 2.50" + Etx);
  EXPECT_EQ(std::string(NlsPackMessage(57, 10, static_cast<const char*>(nullptr))),
            "15" + Etx + " " + Ref(57, 10) + Etx + " (NULL)" + Etx);
  EXPECT_EQ(std::string(NlsPackMessage(57, 11)), "15" + Etx + " " + Ref(57, 11) + Etx);
  // Round trip.
  std::string packed = NlsPackMessage(57, 13, "a", "b");
  EXPECT_EQ(Format(packed), "a and b\n");
}

TEST_F(PackMsgTest, PackedTextStaysWithinItsLimit) {
  std::string big(3000, 'q');
  std::string packed = NlsPackMessage(57, 13, "a", big.c_str());
  EXPECT_LE(packed.size(), static_cast<size_t>(PackMaxText));
  // An argument that does not fit is left out whole, together with its blank and 0x03, so the
  // message keeps its form.
  EXPECT_EQ(packed, "15" + Etx + " " + Ref(57, 13) + Etx + " a" + Etx);
}

TEST_F(PackMsgTest, Markers) {
  EXPECT_STREQ(NlsPackMsgRef(2003), "\x07\x02[2003]");
  EXPECT_STREQ(NlsPackTime(1151975007),
               "\x07\x05"
               "1151975007");
  EXPECT_STREQ(NlsPackTimeLong(5),
               "\x07\x04"
               "5");
  EXPECT_STREQ(NlsPackFloat(2.5, "%.1f"),
               "\x07\x06"
               "2.5S%.1f");
  // "%s" is not a floating-point format, so "%g" is sent in its place.
  EXPECT_STREQ(NlsPackFloat(2.5, "%s"),
               "\x07\x06"
               "2.5S%g");
  char value[PackFloatBufSize];
  // Skips 0x07 and the type byte, because NlsFormatFloat expects its value to start at the number.
  std::strcpy(value, NlsPackFloat(0.125, "%.3f") + 2);
  EXPECT_STREQ(NlsFormatFloat(value), "0.125");
}

}  // namespace
