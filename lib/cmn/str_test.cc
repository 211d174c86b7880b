/*
 * Checks the text functions of the library with GoogleTest, mostly the edges: NULL arguments, cuts
 * at a limit, exact fits and bytes that must stay as they were. Bounded writers run on stack
 * buffers, many filled with 'Z' first, so a write past the limit shows up as a changed byte.
 * Results on the heap go into Heap, which frees them even when an assertion leaves the test early.
 * The tests share no buffers and can run in any order; host-name comparison goes through HostCmpIn
 * because its mode lasts for the whole process.
 */
#include "str.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "safemem.h"

static const char SrcId[] = "$Header: /src/lib/cmn/str_test.cc /main/1 2026/12/12 vorn $";

namespace {

// Frees a heap text of the library when the test ends.
struct Heap {
  char* p;
  explicit Heap(char* q) : p(q) {}
  ~Heap() { SAFE_FREE(p); }
  // Heap owns its pointer; a copy would make two destructors free the same block.
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
};

TEST(StrHeader, NullIsEmpty) {
  EXPECT_STREQ(StrOrEmpty(nullptr), "");
  EXPECT_STREQ(StrOrEmpty("x"), "x");
  EXPECT_EQ(StrIsEmpty(nullptr), 1);
  EXPECT_EQ(StrIsEmpty(""), 1);
  EXPECT_EQ(StrIsEmpty(" "), 0);
  char s[] = "abc";
  EXPECT_EQ(StrEnd(s), s + 3);
}

TEST(StrCompare, NullCountsAsEmpty) {
  EXPECT_EQ(StrCmp(nullptr, ""), 0);
  EXPECT_LT(StrCmp(nullptr, "a"), 0);
  EXPECT_EQ(StrCaseCmp("ABC", "abc"), 0);
  EXPECT_GT(StrCaseCmp("b", nullptr), 0);
  // The pair pins the limit: with n = 3 the differing fourth character is not reached, with n = 4
  // it is.
  EXPECT_EQ(StrNCmp("abcx", "abcy", 3), 0);
  EXPECT_NE(StrNCmp("abcx", "abcy", 4), 0);
  EXPECT_EQ(StrNCaseCmp("ABCx", "abcy", 3), 0);
  EXPECT_EQ(StrNCaseCmp(nullptr, nullptr, 5), 0);
}

TEST(StrCopy, BoundedCopyEndsWithNul) {
  char buf[16];
  memset(buf, 'Z', sizeof buf);
  // Here n counts characters without the NUL, so the buffer needs n + 1 bytes: n = 3 fills indexes
  // 0 to 2 and puts the NUL at 3. StrCopyBuf differs, as its size includes the NUL.
  StrNCpy(buf, "abcdef", 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'Z');  // nothing written past index n
  StrNCpy(buf, "abcdef", 10);
  EXPECT_STREQ(buf, "abcdef");
  StrCopyN(buf, nullptr, 10);
  EXPECT_STREQ(buf, "");
  StrCpy(buf, "xyz");
  EXPECT_STREQ(buf, "xyz");
  StrCpy(buf, nullptr);
  EXPECT_STREQ(buf, "");
}

// A copy sized by its buffer never writes past the buffer, whatever the
// source's length: the byte after it (the next field of a record) stays.
TEST(StrCopy, BufferSizedCopyStaysInsideTheBuffer) {
  const std::string longText(300, 'x');
  struct {
    const char* what;
    size_t size;
    const char* src;
    const char* want;
  } cases[] = {
      {"fits", 8, "abc", "abc"},
      {"one short of the size", 8, "abcdefg", "abcdefg"},
      {"exactly the size", 8, "abcdefgh", "abcdefg"},
      {"far longer", 8, longText.c_str(), "xxxxxxx"},
      {"NULL", 8, nullptr, ""},
      {"one byte", 1, "abc", ""},
  };
  for (const auto& c : cases) {
    // One byte more than the largest size, so even the cases of size 8 have a guard byte, at index
    // 8.
    char buf[9];
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(StrCopyBuf(buf, c.size, c.src), buf) << c.what;
    EXPECT_STREQ(buf, c.want) << c.what;
    for (size_t i = c.size; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 'Z') << c.what << " at " << i;
  }
  char untouched = 'Z';
  StrCopyBuf(&untouched, 0, "abc");  // no room at all: nothing written
  EXPECT_EQ(untouched, 'Z');
}

TEST(StrCopy, ArrayCopyTakesTheArraysSize) {
  struct {
    char word[4];
    int next;
  } record{"", 1};
  // The size comes from the array type: word has 4 bytes, so three letters and the NUL fit. One
  // byte more would land in next.
  StrCopyBuf(record.word, "abcdefgh");
  EXPECT_STREQ(record.word, "abc");
  EXPECT_EQ(record.next, 1);
}

// StrDup and StrDupEmpty turn NULL into an allocated empty text, while StrDupNonEmpty gives NULL
// for both NULL and "", so its callers must expect NULL.
TEST(StrCopy, HeapCopies) {
  Heap a(StrDup(nullptr));
  ASSERT_NE(a.p, nullptr);
  EXPECT_STREQ(a.p, "");
  Heap b(StrNDup("abcdef", 2));
  EXPECT_STREQ(b.p, "ab");
  Heap c(StrDupEmpty(nullptr));
  EXPECT_STREQ(c.p, "");
  EXPECT_EQ(StrDupNonEmpty(""), nullptr);
  EXPECT_EQ(StrDupNonEmpty(nullptr), nullptr);
  Heap d(StrDupNonEmpty("q"));
  EXPECT_STREQ(d.p, "q");
  EXPECT_EQ(StrLen(nullptr), 0u);
  EXPECT_EQ(StrLen("abc"), 3u);
}

TEST(StrWipe, ZerosTheTextAndNothingAfterIt) {
  // The inner NUL at index 6 separates two texts. StrWipeText stops there and keeps "tail" at
  // index 7; StrWipe goes by its count, so 2 clears just "ta".
  char buf[] = "secret\0tail";
  StrWipeText(buf);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(buf[i], '\0') << i;
  EXPECT_STREQ(buf + 7, "tail");
  StrWipe(buf + 7, 2);
  EXPECT_STREQ(buf + 9, "il");
  EXPECT_EQ(buf[7], '\0');
  EXPECT_EQ(buf[8], '\0');
  StrWipeText(nullptr);
  StrWipe(nullptr, 4);
}

TEST(StrSearch, NullGivesNull) {
  EXPECT_EQ(StrChr(nullptr, 'a'), nullptr);
  EXPECT_EQ(StrRChr(nullptr, 'a'), nullptr);
  const char* s = "a/b/c";
  EXPECT_EQ(StrChr(s, '/'), s + 1);
  EXPECT_EQ(StrRChr(s, '/'), s + 3);
  EXPECT_EQ(StrStr(nullptr, "a"), nullptr);
  EXPECT_EQ(StrStr("a", nullptr), nullptr);
  EXPECT_EQ(StrStr(s, "b/"), s + 2);
  char t[] = "x,y";
  EXPECT_EQ(StrTok(t, nullptr), nullptr);
  // Still finds "x", which shows that the call with NULL delimiters left the text uncut.
  EXPECT_STREQ(StrTok(t, ","), "x");
}

// Unlike in strncat, n limits the length of the whole result, not the characters added: "abcd" has
// 4, so n = 5 leaves room for one.
TEST(StrNCat, ResultStaysWithinN) {
  struct Case {
    const char* dest;
    const char* src;
    size_t n;
    const char* want;
  } cases[] = {
      {"abcd", "xyz", 5, "abcdx"},  {"", "xyz", 5, "xyz"},          {"ab", nullptr, 5, "ab"},
      {"abcde", "xyz", 5, "abcde"}, {"abcdefg", "xyz", 5, "abcde"},  // a longer destination is cut
                                                                     // at n
  };
  for (const Case& c : cases) {
    char buf[16];
    memset(buf, 'Z', sizeof buf);
    strcpy(buf, c.dest);
    StrNCat(buf, c.src, c.n);
    EXPECT_STREQ(buf, c.want) << c.dest << " + " << StrOrEmpty(c.src);
    // A destination longer than n already has its own NUL further out, put there by strcpy. For
    // "abcdefg" that is index 7, so the first untouched byte is 8, not 6.
    EXPECT_EQ(buf[std::max(c.n, strlen(c.dest)) + 1], 'Z');  // nothing written past index n
  }
}

TEST(StrCatEx, CutsAndKeepsCounting) {
  char buf[16];
  memset(buf, 'Z', sizeof buf);
  strcpy(buf, "12345678");
  char* end = nullptr;
  // The result is n minus the length the full text would have had: 10 - (8 + 5) = -3. A negative
  // value tells how many characters were lost, and end points to where the uncut text would have
  // ended.
  EXPECT_EQ(StrCatEx(buf, "abcde", 10, &end), -3);
  EXPECT_STREQ(buf, "12345678ab");
  EXPECT_EQ(buf[10], '\0');
  EXPECT_EQ(buf[11], 'Z');
  EXPECT_EQ(end, buf + 13);
  // Counting goes on from end, not from the cut text: 10 - (13 + 2) = -5, where the stored 10
  // characters would have given -2.
  EXPECT_EQ(StrCatEx(buf, "xy", 10, &end), -5);
  EXPECT_STREQ(buf, "12345678ab");
  EXPECT_EQ(end, buf + 15);
}

TEST(StrCatEx, ExactFitAndChains) {
  char buf[16] = "abc";
  EXPECT_EQ(StrCatEx(buf, "de", 5, nullptr), 0);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(StrCatEx(buf, "f", 5, nullptr), -1);  // full: nothing written
  EXPECT_STREQ(buf, "abcde");

  char chain[32] = "";
  char* end = nullptr;
  // A NULL end makes the first call start at the text's own end. The results are the room left: 20
  // - 3 = 17, the same after NULL, then 17 - 4 = 13.
  EXPECT_EQ(StrCatEx(chain, "one", 20, &end), 17);
  EXPECT_EQ(StrCatEx(chain, nullptr, 20, &end), 17);
  EXPECT_EQ(StrCatEx(chain, ",two", 20, &end), 13);
  EXPECT_STREQ(chain, "one,two");
  EXPECT_EQ(end, chain + 7);
}

TEST(StrCatEx, NullDestination) { EXPECT_EQ(StrCatEx(nullptr, "x", 10, nullptr), -1); }

TEST(StrAppend, GrowsHeapText) {
  char* s = StrAppend(nullptr, "ab");
  // The block may move as it grows, so each result replaces s, and Heap takes the pointer only
  // after the last append.
  s = StrAppend(s, nullptr);
  s = StrAppend(s, "cd");
  Heap h(s);
  EXPECT_STREQ(h.p, "abcd");
}

TEST(StrCase, InPlaceConversions) {
  char s[] = "a-b-c";
  EXPECT_STREQ(StrReplaceChar(s, '-', '+'), "a+b+c");
  EXPECT_EQ(StrReplaceChar(nullptr, 'a', 'b'), nullptr);
  char u[] = "MiXed1";
  EXPECT_STREQ(StrToUpper(u), "MIXED1");
  EXPECT_STREQ(StrToLower(u), "mixed1");
  EXPECT_EQ(StrToUpper(nullptr), nullptr);
  EXPECT_EQ(StrToLower(nullptr), nullptr);
}

TEST(StrLowerCopy, LengthOrCut) {
  char buf[16];
  // Gives the length only when the source is shorter than n. A cut still writes n characters and a
  // NUL, so the buffer needs n + 1 bytes.
  EXPECT_EQ(StrLowerCopy(buf, "HoSt", 8), 4);
  EXPECT_STREQ(buf, "host");
  EXPECT_EQ(StrLowerCopy(buf, "ABCDEFGH", 5), 0);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(StrLowerCopy(buf, "ABCDE", 5), 0);  // n characters or more: cut, 0
  EXPECT_STREQ(buf, "abcde");
  char in[] = "\xC4Xy";  // only A-Z are lowered
  // With a NULL source the destination itself is lowered in place.
  EXPECT_EQ(StrLowerCopy(in, nullptr, 8), 3);
  EXPECT_STREQ(in, "\xC4xy");
}

// The host-name mode is read once per process, so each mode is checked in a
// child process of its own.
int HostCmpIn(const char* mode, const char* a, const char* b) {
  // The child inherits the parent's memory, including a mode already read, so the test process
  // must not call StrHostCmp itself before this fork.
  pid_t pid = fork();
  if (pid == 0) {
    if (mode)
      setenv("ZX3_HOSTCMPINSENSITIVE", mode, 1);
    else
      unsetenv("ZX3_HOSTCMPINSENSITIVE");
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(StrHostCmp(a, b) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that crashes gives -1, which matches neither expected value, so the case fails.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StrHostCmp, Modes) {
  // 64 letters tell modes 1 and 2 apart: the texts compare equal in mode 1 but not in mode 2,
  // though both ignore case for short names.
  const std::string longUpper(64, 'A');
  const std::string longLower(64, 'a');
  struct Case {
    const char* mode;
    const char* a;
    const char* b;
    int equal;
  } cases[] = {
      {"0", "HostA", "hosta", 0},
      {"1", "HostA", "hosta", 1},
      {"2", "HostA", "hosta", 1},
      {nullptr, "HostA", "hosta", 1},  // default lower-casing mode
      {"yes", "HostA", "hosta", 1},
      {"2", "\xC4x", "\xE4x", 0},  // ASCII letters only
      {"2", longUpper.c_str(), longLower.c_str(), 0},
      {"1", longUpper.c_str(), longLower.c_str(), 1},
      {"2", nullptr, "", 1},
      {"0", "a", "a", 1},
      {"-1", "HostA", "hosta", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostCmpIn(c.mode, c.a, c.b), c.equal ? 0 : 1)
        << StrOrEmpty(c.mode) << ": " << StrOrEmpty(c.a) << " / " << StrOrEmpty(c.b);
}

TEST(StrTrim, HeapCopiesWithoutWhiteSpace) {
  Heap a(StrDupTrim(" \t a b \n"));
  EXPECT_STREQ(a.p, "a b");
  Heap l(StrDupTrimLeft("  a  "));
  EXPECT_STREQ(l.p, "a  ");
  Heap r(StrDupTrimRight("  a  "));
  EXPECT_STREQ(r.p, "  a");
  // Blank input gives NULL, not an empty heap text. The cast gives the list a single element type;
  // a bare nullptr would not compile here.
  for (const char* blank : {"", " \t\n", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(StrDupTrim(blank), nullptr);
    EXPECT_EQ(StrDupTrimLeft(blank), nullptr);
    EXPECT_EQ(StrDupTrimRight(blank), nullptr);
  }
}

// A '$' or a dot alone does not count: "$HOME" and "a.b" give 0, "$(x)" and "../x" give 1.
TEST(StrHasShellMeta, Table) {
  struct Case {
    const char* s;
    int want;
  } cases[] = {{"plain/path-name_1.txt", 0},
               {"a;b", 1},
               {"`x`", 1},
               {"$(x)", 1},
               {"$HOME", 0},
               {"a&b", 1},
               {"a|b", 1},
               {"a>b", 1},
               {"a<b", 1},
               {"../x", 1},
               {"a.b", 0},
               {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(StrHasShellMeta(c.s), c.want) << StrOrEmpty(c.s);
}

}  // namespace
