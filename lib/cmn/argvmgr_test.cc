/*
 * Checks the vector's numbers and texts through its life: creation, growth, release and use after
 * release. The tests read the struct's fields directly, so they fix the growth step and the -1
 * state as well as the contents.
 */
#include "argvmgr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Argv, InitGivesEmptyVector) {
  ArgvVector v;
  ASSERT_NE(ArgvInit(&v, 3), nullptr);
  EXPECT_EQ(v.capacity, 3);
  EXPECT_EQ(v.count, 0);
  ArgvFree(&v);
}

TEST(Argv, AddBeyondCapacityGrowsByFiftySlotsAndKeepsTexts) {
  ArgvVector v;
  ArgvInit(&v, 2);
  std::string text;
  for (int i = 0; i < 53; ++i) {
    text = "host" + std::to_string(i);
    ASSERT_EQ(ArgvAdd(&v, text.c_str()), 0);
    // The third text exceeds the 2 slots: 2 + 50 = 52. The 53rd exceeds those and gives 102.
    if (i == 2) {
      EXPECT_EQ(v.capacity, 52);
    }
  }
  EXPECT_EQ(v.capacity, 102);
  ASSERT_EQ(v.count, 53);
  for (int i = 0; i < 53; ++i) EXPECT_EQ(v.argv[i], "host" + std::to_string(i));
  // The vector holds copies, not the caller's buffer.
  EXPECT_NE(v.argv[52], text.c_str());
  ArgvFree(&v);
}

TEST(Argv, ZeroCapacityGrowsOnFirstAdd) {
  ArgvVector v;
  ASSERT_NE(ArgvInit(&v, 0), nullptr);
  ASSERT_EQ(ArgvAdd(&v, "a"), 0);
  EXPECT_EQ(v.capacity, 50);
  EXPECT_STREQ(v.argv[0], "a");
  ArgvFree(&v);
}

TEST(Argv, FreeSetsBothNumbersToMinusOne) {
  ArgvVector v;
  ArgvInit(&v, 1);
  ArgvAdd(&v, "x");
  ArgvAdd(&v, "y");
  ArgvFree(&v);
  EXPECT_EQ(v.capacity, -1);
  EXPECT_EQ(v.count, -1);
  EXPECT_EQ(v.argv, nullptr);
}

// Growth starts from 0 rather than from the -1 left by ArgvFree, so the capacity is 50, not 49.
TEST(Argv, AddAfterFreeStartsAFreshArray) {
  ArgvVector v;
  ArgvInit(&v, 1);
  ArgvAdd(&v, "old");
  ArgvFree(&v);
  ASSERT_EQ(ArgvAdd(&v, "new"), 0);
  EXPECT_EQ(v.capacity, 50);
  ASSERT_EQ(v.count, 1);
  EXPECT_STREQ(v.argv[0], "new");
  ArgvFree(&v);
}

TEST(ArgvDeathTest, NullTextIsAsserted) {
  ArgvVector v;
  ArgvInit(&v, 1);
  // The statement dies in a child process, so the parent's vector still has to be freed.
  EXPECT_DEATH(ArgvAdd(&v, nullptr), "");
  ArgvFree(&v);
}

}  // namespace
