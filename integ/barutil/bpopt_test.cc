/*
 * Checks how option trees are read, built, changed and freed. The getter tests share one parsed
 * record, set up anew for each test. The build and change tests start from a tree of their own and
 * compare the one-line text BpDescribe gives, which shows order, types and nesting at once.
 * Failing calls are mixed in between, and the tree is compared again afterwards to show that they
 * changed nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "bpoptint.h"
#include "bptestutil.h"
#include "safemem.h"
#include "str.h"

namespace {

// Six top-level items, at indices 0 to 5: n, s, r, l, Disk_0 and a second n. The tests below rely
// on these positions, and on the duplicate n holding 4 where the first holds 3.
constexpr char kRecord[] =
    "n = 3; s = 'text'; r = [1, 2]; l = (a, b);\n"
    "Disk_0 = { path = 'p0'; inner = { deep = 7 } }\n"
    "n = 4";

class BpGetters : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so the tests can follow lookup
  // results without checking each for NULL.
  void SetUp() override { ASSERT_EQ(t_.Parse(kRecord), BP_OK); }
  BpOpt* Top() { return &t_.top; }
  BpTree t_;
};

TEST_F(BpGetters, CountIndexNameAndPath) {
  // Only direct items count: Disk_0 is one, whatever it holds. A non-list gives -1, which keeps it
  // apart from an empty list's 0.
  EXPECT_EQ(BP_GetCount(Top()), 6);
  EXPECT_EQ(BP_GetCount(BP_FindOpt("n", Top())), -1);
  EXPECT_EQ(BP_GetCount(nullptr), -1);
  EXPECT_STREQ(BP_GetOptByIndex(2, Top())->name, "r");
  EXPECT_EQ(BP_GetOptByIndex(6, Top()), nullptr);
  EXPECT_EQ(BP_GetOptByIndex(-1, Top()), nullptr);
  // Index 0 would exist in the record, but the option passed is the integer n, which has no items.
  EXPECT_EQ(BP_GetOptByIndex(0, BP_FindOpt("n", Top())), nullptr);
  // Names ignore case; the first of equal names wins.
  EXPECT_EQ(BP_FindOpt("N", Top())->num.first, 3);
  EXPECT_EQ(BP_FindOpt("x", Top()), nullptr);
  // Each component is matched without regard to case: disk_0 finds Disk_0, INNER finds inner, and
  // deep holds 7.
  EXPECT_EQ(BP_GetOptByPath("disk_0/INNER/deep", Top())->num.first, 7);
  EXPECT_STREQ(BP_GetOptByPath("disk_0", Top())->name, "Disk_0");
  EXPECT_EQ(BP_GetOptByPath("disk_0/missing/deep", Top()), nullptr);
  // n exists but is an integer, so the walk cannot go below it.
  EXPECT_EQ(BP_GetOptByPath("n/x", Top()), nullptr);
  EXPECT_EQ(BP_GetOptByPath(nullptr, Top()), nullptr);
}

TEST_F(BpGetters, TypedGettersByNameAndIndex) {
  int v = 0, first = 0, second = 0;
  char* text = nullptr;
  BpStrList sl{};
  BpList l{};
  BpOpt* item = nullptr;
  EXPECT_EQ(BP_GetIntByName("n", &v, Top()), BP_OK);
  EXPECT_EQ(v, 3);
  // The second n can be reached by index only; the lookup by name above stops at the first.
  EXPECT_EQ(BP_GetIntByIndex(5, &v, Top()), BP_OK);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(BP_GetStrByName("S", &text, Top()), BP_OK);
  EXPECT_STREQ(text, "text");
  EXPECT_EQ(BP_GetStrByIndex(1, &text, Top()), BP_OK);
  EXPECT_EQ(BP_GetRangeByName("r", &first, &second, Top()), BP_OK);
  // Folds both ends into one number: 1 * 10 + 2 = 12, while swapped ends would give 21.
  EXPECT_EQ(first * 10 + second, 12);
  EXPECT_EQ(BP_GetRangeByIndex(2, &first, &second, Top()), BP_OK);
  // Fatal on failure, because the lines below index into sl.items.
  ASSERT_EQ(BP_GetStrListByName("l", &sl, Top()), BP_OK);
  ASSERT_EQ(sl.count, 2);
  EXPECT_STREQ(sl.items[1], "b");
  EXPECT_EQ(BP_GetStrListByIndex(3, &sl, Top()), BP_OK);
  // By index the getter fills a holder with the count and items; by name it gives the list item
  // itself. Hence the check of a count here (path and inner make 2) and of a name below.
  ASSERT_EQ(BP_GetListByIndex(4, &l, Top()), BP_OK);
  EXPECT_EQ(l.count, 2);
  ASSERT_EQ(BP_GetListByName("disk_0", &item, Top()), BP_OK);
  EXPECT_STREQ(item->name, "Disk_0");
}

TEST_F(BpGetters, MissingItemsWrongTypesAndNonLists) {
  struct Case {
    const char* what;
    int result;
  };
  int v = 0, a = 0, b = 0;
  char* text = nullptr;
  BpStrList sl{};
  BpList l{};
  BpOpt* item = nullptr;
  BpOpt* n = BP_FindOpt("n", Top());
  // The getters run while this array is initialized, so each result is already stored when the
  // loop compares it.
  const Case cases[] = {
      {"int of a string", BP_GetIntByName("s", &v, Top())},
      {"int missing", BP_GetIntByName("zz", &v, Top())},
      {"int index out of range", BP_GetIntByIndex(6, &v, Top())},
      {"int of a non-list", BP_GetIntByName("n", &v, n)},
      {"str of an int", BP_GetStrByName("n", &text, Top())},
      {"str by index of a range", BP_GetStrByIndex(2, &text, Top())},
      {"range of a list", BP_GetRangeByName("l", &a, &b, Top())},
      {"range by index of a string", BP_GetRangeByIndex(1, &a, &b, Top())},
      {"string list of a range", BP_GetStrListByName("r", &sl, Top())},
      {"string list by index of an int", BP_GetStrListByIndex(0, &sl, Top())},
      {"list by index of a string list", BP_GetListByIndex(3, &l, Top())},
      {"list of an int", BP_GetListByName("n", &item, Top())},
      {"list of a null option", BP_GetListByName("n", &item, nullptr)},
  };
  // Matches cases by position, so a new case needs its code at the same place. BP_INVALID stands
  // at positions 3 and 12, where the option itself is no list; the other calls have a proper list
  // but no item that fits.
  const int expected[] = {BP_NOTFOUND, BP_NOTFOUND, BP_NOTFOUND, BP_INVALID,  BP_NOTFOUND,
                          BP_NOTFOUND, BP_NOTFOUND, BP_NOTFOUND, BP_NOTFOUND, BP_NOTFOUND,
                          BP_NOTFOUND, BP_NOTFOUND, BP_INVALID};
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].result, expected[i]) << cases[i].what;
  // A failing getter leaves the caller's variable as it was.
  EXPECT_EQ(v, 0);
  EXPECT_EQ(text, nullptr);
}

TEST_F(BpGetters, StringCopiesAndReferences) {
  char* copy = BP_GetStr(Top(), "s");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  // Compares addresses, not texts: the copy must have storage of its own, since it is freed below
  // while the tree keeps its string.
  EXPECT_NE(copy, BP_GetStrRef(Top(), "s"));
  safe_free(copy, "bpopt_test.cc", __LINE__);
  EXPECT_EQ(BP_GetStr(nullptr, "s"), nullptr);
  EXPECT_EQ(BP_GetStr(Top(), ""), nullptr);
  EXPECT_EQ(BP_GetStr(Top(), "n"), nullptr);
  EXPECT_EQ(BP_GetStrRef(Top(), nullptr), nullptr);
  EXPECT_STREQ(BP_GetStrRef(Top(), "S"), "text");
}

TEST(BpBuild, AddersAppendInOrder) {
  BpTree t;
  BpOpt* inner = nullptr;
  // The array and its texts come from the heap because BP_AddStrList takes them over; this test
  // must not free them.
  char** items = static_cast<char**>(safe_malloc(2 * sizeof(char*), "t", __LINE__));
  items[0] = StrDup("x");
  items[1] = StrDup("y");
  EXPECT_EQ(BP_AddInt(&t.top, "i", -5), BP_OK);
  EXPECT_EQ(BP_AddStr(&t.top, "s", "abcdef", 3), BP_OK);
  // The length is an upper limit: with 10 allowed, copying still stops at the end of "ab".
  EXPECT_EQ(BP_AddStr(&t.top, "short", "ab", 10), BP_OK);
  EXPECT_EQ(BP_AddRange(&t.top, "r", 4, 9), BP_OK);
  EXPECT_EQ(BP_AddStrList(&t.top, "l", items, 2), BP_OK);
  EXPECT_EQ(BP_AddList(&t.top, "d", &inner), BP_OK);
  // Filled before the next item is appended to the top list, since inner points into the tree and
  // is good only until that changes.
  EXPECT_EQ(BP_AddInt(inner, "k", 1), BP_OK);
  EXPECT_EQ(BP_AddList(&t.top, "e", nullptr), BP_OK);
  EXPECT_EQ(BpDescribe(&t.top), "i=-5 s='abc' short='ab' r=[4,9] l=('x','y') d={k=1} e={}");
  // Adders on a non-list change nothing.
  BpOpt* i = BP_FindOpt("i", &t.top);
  EXPECT_EQ(BP_AddInt(i, "x", 1), BP_INVALID);
  EXPECT_EQ(BP_AddStr(i, "x", "a", 1), BP_INVALID);
  EXPECT_EQ(BP_AddRange(i, "x", 1, 2), BP_INVALID);
  // A refused array stays with the caller, so NULL is passed here to leave nothing to free.
  EXPECT_EQ(BP_AddStrList(i, "x", nullptr, 0), BP_INVALID);
  EXPECT_EQ(BP_AddList(i, "x", nullptr), BP_INVALID);
  EXPECT_EQ(BP_AddOptByPath(i, "x", nullptr), BP_INVALID);
  EXPECT_EQ(i->num.first, -5);
}

TEST(BpBuild, AddOptByPathTakesOrAppendsLists) {
  BpTree t;
  ASSERT_EQ(t.Parse("a = { b = { } } c = 1"), BP_OK);
  BpOpt* last = nullptr;
  // A matches the existing a, b is taken as it is, and only new is appended.
  EXPECT_EQ(BP_AddOptByPath(&t.top, "A/b/new", &last), BP_OK);
  EXPECT_STREQ(last->name, "new");
  // c exists but is no list: a list c is appended beside it.
  EXPECT_EQ(BP_AddOptByPath(&t.top, "c/d", &last), BP_OK);
  EXPECT_EQ(BP_AddInt(last, "v", 2), BP_OK);
  EXPECT_EQ(BpDescribe(&t.top), "a={b={new={}}} c=1 c={d={v=2}}");
}

TEST(BpBuild, AddValueKinds) {
  BpList* holder = nullptr;
  // The holder starts as NULL and is created by the first value. The length of 2 cuts "42x" to 42.
  EXPECT_EQ(BP_AddValue(&holder, BP_INT, StrDup("i"), "42x", 2, nullptr, nullptr, 0), BP_OK);
  EXPECT_EQ(BP_AddValue(&holder, BP_RANGE, StrDup("r"), "-3", 2, nullptr, "8", 0), BP_OK);
  EXPECT_EQ(BP_AddValue(&holder, BP_STR, StrDup("s"), "abc", 2, nullptr, nullptr, 0), BP_OK);
  EXPECT_EQ(BP_AddValue(&holder, BP_LIST, StrDup("l"), nullptr, 0, nullptr, nullptr, 0), BP_OK);
  // The name is taken over even for an unknown kind, so it is not freed here.
  EXPECT_EQ(BP_AddValue(&holder, 9, StrDup("bad"), nullptr, 0, nullptr, nullptr, 0), BP_NOTFOUND);
  // A list item built by hand around the holder, so that BpDescribe can show the values and
  // BP_FreeOpt can release them.
  BpOpt top{BP_LIST, StrDup("top"), {0, 0}, {.list = holder}};
  EXPECT_EQ(BpDescribe(&top), "i=42 r=[-3,8] s='ab' l={}");
  BP_FreeOpt(&top);
}

TEST(BpChange, SettersChangeTheFirstOrAppend) {
  BpTree t;
  ASSERT_EQ(t.Parse("i = 1; s = 'a'; r = [1, 2]; i = 9"), BP_OK);
  // Changes the first i only; the second keeps its 9.
  EXPECT_EQ(BP_SetInt(&t.top, "I", 5), BP_OK);
  EXPECT_EQ(BP_SetStr(&t.top, "s", "bb"), BP_OK);
  EXPECT_EQ(BP_SetRange(&t.top, "r", 3, 4), BP_OK);
  // j, t and q do not exist yet, so these three calls append them in this order.
  EXPECT_EQ(BP_SetInt(&t.top, "j", 6), BP_OK);
  EXPECT_EQ(BP_SetStr(&t.top, "t", "c"), BP_OK);
  EXPECT_EQ(BP_SetRange(&t.top, "q", 7, 8), BP_OK);
  EXPECT_EQ(BpDescribe(&t.top), "i=5 s='bb' r=[3,4] i=9 j=6 t='c' q=[7,8]");
  // Another type under the name, or a non-list option: 5 and no change.
  EXPECT_EQ(BP_SetInt(&t.top, "s", 1), BP_INVALID);
  EXPECT_EQ(BP_SetStr(&t.top, "i", "x"), BP_INVALID);
  EXPECT_EQ(BP_SetRange(&t.top, "i", 1, 1), BP_INVALID);
  EXPECT_EQ(BP_SetInt(BP_FindOpt("i", &t.top), "x", 1), BP_INVALID);
  EXPECT_EQ(BpDescribe(&t.top), "i=5 s='bb' r=[3,4] i=9 j=6 t='c' q=[7,8]");
}

TEST(BpChange, StringListElements) {
  BpTree t;
  ASSERT_EQ(t.Parse("l = (a, b); e = (); n = 1"), BP_OK);
  EXPECT_EQ(BP_SetStrListItem(&t.top, "l", "B", 1), BP_OK);
  // Index 2 equals the count. Setting does not extend the list; BP_AppendStrListItem does that.
  EXPECT_EQ(BP_SetStrListItem(&t.top, "l", "x", 2), BP_INVALID);
  EXPECT_EQ(BP_SetStrListItem(&t.top, "l", "x", -1), BP_INVALID);
  EXPECT_EQ(BP_SetStrListItem(&t.top, "n", "x", 0), BP_INVALID);
  EXPECT_EQ(BP_SetStrListItem(&t.top, "zz", "x", 0), BP_INVALID);
  EXPECT_EQ(BP_AppendStrListItem(&t.top, "l", "c"), BP_OK);
  EXPECT_EQ(BP_AppendStrListItem(&t.top, "e", "first"), BP_OK);
  EXPECT_EQ(BP_AppendStrListItem(&t.top, "n", "x"), BP_INVALID);
  // Unlike the setters above, appending a text does not create a list that is missing.
  EXPECT_EQ(BP_AppendStrListItem(&t.top, "zz", "x"), BP_INVALID);
  EXPECT_EQ(BpDescribe(&t.top), "l=('a','B','c') e=('first') n=1");
}

TEST(BpChange, RemoveMovesTheLastItemIntoTheGap) {
  BpTree t;
  ASSERT_EQ(t.Parse("a = 1; b = { x = 'y' }; c = 3; d = 4"), BP_OK);
  EXPECT_EQ(BP_RemoveByIndex(&t.top, 4), BP_INVALID);
  EXPECT_EQ(BP_RemoveByIndex(&t.top, -1), BP_INVALID);
  EXPECT_EQ(BpDescribe(&t.top), "a=1 b={x='y'} c=3 d=4");
  // Frees b at index 1 and moves d, the last item, there: a, b, c, d becomes a, d, c.
  EXPECT_EQ(BP_RemoveByIndex(&t.top, 1), BP_OK);
  EXPECT_EQ(BpDescribe(&t.top), "a=1 d=4 c=3");
  EXPECT_EQ(BP_RemoveByName(&t.top, "C"), BP_OK);
  EXPECT_EQ(BP_RemoveByName(&t.top, "c"), BP_NOREMOVE);
  // The option is the integer a, so the call fails with BP_INVALID before a missing name could
  // matter.
  EXPECT_EQ(BP_RemoveByName(BP_FindOpt("a", &t.top), "a"), BP_INVALID);
  EXPECT_EQ(BP_RemoveByName(&t.top, "d"), BP_OK);
  EXPECT_EQ(BP_RemoveByIndex(&t.top, 0), BP_OK);
  // The emptied option is still a list, so it counts 0 rather than -1.
  EXPECT_EQ(BP_GetCount(&t.top), 0);
  EXPECT_EQ(BP_RemoveByIndex(&t.top, 0), BP_INVALID);
}

TEST(BpChange, FreeClearsTheItem) {
  BpOpt top;
  BP_InitOpt(&top, "top");
  ASSERT_EQ(BP_ParseBuffer("a = { b = (x) c = 's' }", nullptr, &top), BP_OK);
  // Releases the name and the nested values but not top, which lives on the stack.
  BP_FreeOpt(&top);
  EXPECT_EQ(top.name, nullptr);
  EXPECT_EQ(top.val.list, nullptr);
  BP_FreeOpt(&top);  // a cleared item frees nothing more
  BP_FreeOpt(nullptr);
}

}  // namespace
