/*
 * Tests the environment helpers against the real process environment. Apart from the PutEnv test,
 * the cases share one variable, Var, so each sets or unsets it before reading and does not rely on
 * what an earlier test left there.
 */
#include "env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "safemem.h"

static const char SrcId[] = "$Header: /src/lib/cmn/env_test.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char Var[] = "VORN_ENV_TEST";

TEST(GetEnv, EnvironmentsOwnText) {
  unsetenv(Var);
  EXPECT_EQ(GetEnv(Var), nullptr);
  setenv(Var, "v", 1);
  // Compares pointers, not texts: GetEnv must not copy.
  EXPECT_EQ(GetEnv(Var), getenv(Var));
}

// A variable of its own: the environment keeps pointing at the copy to the end.
TEST(PutEnv, SetsTheVariable) {
  char text[] = "VORN_PUTENV_TEST=first";
  EXPECT_EQ(PutEnv(text), 0);
  strcpy(text, "VORN_PUTENV_TEST=other");  // the environment has its own copy
  EXPECT_STREQ(getenv("VORN_PUTENV_TEST"), "first");
}

TEST(EnvReadInt, NumbersAndSwitchWords) {
  struct Case {
    const char* value;  // NULL = unset
    int result;
    int want;  // 42 = the default kept
  } cases[] = {
      {"yes", 1, 1}, {"YeS", 1, 1},    {"on", 1, 1},  {"17", 1, 17},
      {"-3", 1, -3}, {"", 1, 1},       {"off", 1, 0}, {"FALSE", 1, 0},
      {"0", 1, 0},   {"maybe", 0, 42}, {" ", 0, 42},  {nullptr, 0, 42},
  };
  // The same variable is rewritten for each row, and v starts at 42, so a refused text such as
  // "maybe" shows as an untouched default while "off" shows as a real 0.
  for (const Case& c : cases) {
    if (c.value)
      setenv(Var, c.value, 1);
    else
      unsetenv(Var);
    int v = 42;
    EXPECT_EQ(EnvReadInt(Var, &v), c.result) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(v, c.want) << (c.value ? c.value : "(unset)");
  }
}

TEST(EnvGetInt, DefaultZero) {
  unsetenv(Var);
  EXPECT_EQ(EnvGetInt(Var), 0);
  setenv(Var, "7", 1);
  EXPECT_EQ(EnvGetInt(Var), 7);
  // A word that is no switch word is refused, so the 0 here is the default.
  setenv(Var, "seven", 1);
  EXPECT_EQ(EnvGetInt(Var), 0);
}

TEST(EnvGetString, HeapCopy) {
  unsetenv(Var);
  EXPECT_EQ(EnvGetString(Var), nullptr);
  setenv(Var, "some text", 1);
  char* copy = EnvGetString(Var);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "some text");
  EXPECT_NE(copy, getenv(Var));
  SAFE_FREE(copy);
  // Set but empty is not the same as unset: the result is an empty copy that still has to be
  // freed.
  setenv(Var, "", 1);
  copy = EnvGetString(Var);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "");
  SAFE_FREE(copy);
}

}  // namespace
