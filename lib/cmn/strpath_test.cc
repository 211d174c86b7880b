/*
 * Checks the path functions mainly through tables of input and wanted text, with separate checks
 * for returned pointers and in-place edits. Normalising cases run through both the caller-buffer
 * form and the static form, which must agree. Null input is covered along with the edge cases,
 * since the functions answer it in different ways: an empty string, a null pointer, 0 or -1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "str.h"

namespace {

TEST(PathSlashes, ConvertInPlace) {
  // A writable array, since the conversion edits its argument; the second call works on the result
  // of the first.
  char a[] = "a\\b/c\\";
  EXPECT_STREQ(PathToSlash(a), "a/b/c/");
  EXPECT_STREQ(PathToBackslash(a), "a\\b\\c\\");
}

// Without STR_NORM_UNC a leading pair shrinks to one separator, while a path made of separators
// alone keeps one.
TEST(StrNormPathTo, CollapsesSeparators) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"\\\\host\\share\\", "/host/share"},
      {"/", "/"},
      {"\\", "/"},
      {"//", "/"},
      {"a//b\\/c/", "a/b/c"},
      {"/home", "/home"},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_STREQ(StrNormPathTo(c.in, out), c.want) << StrOrEmpty(c.in);
    EXPECT_STREQ(StrNormPath(c.in), c.want);
  }
}

// With options 0 only '/' is a separator, so a doubled backslash stays. The two STR_NORM_FIRST
// cases differ only in which separator comes first, and so in which run is collapsed.
TEST(StrNormPathExTo, Options) {
  struct Case {
    const char* in;
    int options;
    const char* want;
  } cases[] = {
      {"a\\\\b//c/", 0, "a\\\\b/c"},
      {"a\\\\b//c\\", STR_NORM_BOTH, "a/b/c"},
      {"a\\\\b//c", STR_NORM_FIRST, "a/b//c"},
      {"a//b\\\\c", STR_NORM_FIRST, "a/b\\\\c"},
      {"\\\\host\\share", STR_NORM_UNC | STR_NORM_BOTH, "//host/share"},
      {"\\\\\\host\\share\\", STR_NORM_UNC | STR_NORM_BOTH | STR_NORM_BACKSLASH, "\\\\host\\share"},
      {"//host//share", STR_NORM_UNC, "//host/share"},
      {"//host", 0, "/host"},
      {"a/b/", STR_NORM_BACKSLASH2, "a\\b"},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_STREQ(StrNormPathExTo(c.in, out, c.options), c.want) << c.in << " " << c.options;
    EXPECT_STREQ(StrNormPathEx(c.in, c.options), c.want);
  }
}

TEST(StrNormPath, StaticResultIsBounded) {
  // Three times the buffer size, so the cut must happen on the copy into the static input; one
  // byte is left for the terminator.
  std::string longPath(3 * STR_PATH_BUF, 'x');
  EXPECT_EQ(strlen(StrNormPath(longPath.c_str())), STR_PATH_BUF - 1);
}

// Covers each mix of a separator present or absent on either side, and empty or null parts, which
// must not add a separator.
TEST(PathJoin, OneSeparatorAtTheJoint) {
  struct Case {
    const char* first;
    const char* second;
    const char* want;
  } cases[] = {
      {"/a/", "/b", "/a/b"}, {"a", "b", "a/b"},   {"", "b", "b"},  {"", "/b", "/b"},
      {"a/", "b", "a/b"},    {"a", "/b", "a/b"},  {"a", "", "a"},  {"a/", "", "a/"},
      {"a", nullptr, "a"},   {nullptr, "b", "b"}, {"/", "/", "/"},
  };
  for (const Case& c : cases) {
    char out[64];
    char* last = PathJoin(out, c.first, c.second);
    EXPECT_STREQ(out, c.want) << StrOrEmpty(c.first) << " + " << StrOrEmpty(c.second);
    // The returned pointer must be the last character, also when the second part is empty: "a" and
    // "" give out + 0.
    EXPECT_EQ(last, out + strlen(c.want) - 1);
  }
  // Joining nothing to nothing has no last character, so the buffer start is returned rather than
  // the byte before it.
  char empty[8] = "";
  EXPECT_EQ(PathAppend(empty, ""), empty);
  EXPECT_STREQ(empty, "");
}

// The head and the returned tail share one array, so both are checked after each cut. A path
// ending in a slash gives an empty tail, and one without a slash comes back whole.
TEST(PathSplitLast, CutsAtLastSlash) {
  char a[] = "/x/y/name";
  EXPECT_STREQ(PathSplitLast(a), "name");
  EXPECT_STREQ(a, "/x/y");
  char b[] = "name";
  EXPECT_EQ(PathSplitLast(b), b);
  EXPECT_STREQ(b, "name");
  char c[] = "dir/";
  EXPECT_STREQ(PathSplitLast(c), "");
  EXPECT_STREQ(c, "dir");
  EXPECT_EQ(PathSplitLast(nullptr), nullptr);
}

TEST(PathBaseName, PartAfterLastSlash) {
  EXPECT_STREQ(PathBaseName("/a/b"), "b");
  EXPECT_STREQ(StrBaseName("b"), "b");
  EXPECT_EQ(PathBaseName(nullptr), nullptr);
}

TEST(PathCutTrailingSep, Separators) {
  char a[] = "a//";
  char* end = PathCutTrailingSep(a, '/');
  EXPECT_STREQ(a, "a");
  // The returned pointer is the new terminator, one past the last kept character.
  EXPECT_EQ(end, a + 1);
  char b[] = "a\\/";
  PathCutTrailingSep(b, 0);
  EXPECT_STREQ(b, "a");
  char c[] = "a\\/";
  // With an explicit separator the cut stops at the first other character, here the backslash.
  PathCutTrailingSep(c, '/');
  EXPECT_STREQ(c, "a\\");
  EXPECT_EQ(PathCutTrailingSep(nullptr, 0), nullptr);
}

// A drive or a share counts as root with or without a final slash, but not with a name after it;
// null gives -1, distinct from "not a root".
TEST(PathRoot, UncAndDrives) {
  EXPECT_EQ(PathIsUNC("\\\\h\\s"), 1);
  EXPECT_EQ(PathIsUNC("\\h"), 0);
  EXPECT_EQ(PathIsUNC(nullptr), 0);
  struct Case {
    const char* path;
    int root;
  } cases[] = {
      {"/", 1}, {"", 1},        {"/x", 0},       {"C:", 1},        {"C:/", 1},  {"C:/x", 0},
      {"x", 0}, {"\\\\h/s", 1}, {"\\\\h/s/", 1}, {"\\\\h/s/d", 0}, {"/a:b", 0}, {nullptr, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(PathIsRoot(c.path), c.root) << StrOrEmpty(c.path);
  const char* unc = "\\\\h/s/d";
  // Five characters cover the two backslashes, "h", "/" and "s", so the slash after the share
  // belongs to the rest.
  EXPECT_EQ(PathSkipRoot(unc), unc + 5);
  EXPECT_EQ(PathSkipRoot(nullptr), nullptr);
}

}  // namespace
