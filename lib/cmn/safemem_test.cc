#include "safemem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "erh.h"
#include "nls.h"
#include "secretwatch_testutil.h"
#include "tracetest.h"

static const char SrcId[] = "$Header: /src/lib/cmn/safemem_test.cc /main/1 2026/12/12 vorn $";

// Under AddressSanitizer an impossible allocation must fail like the C
// library's instead of ending the process.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

SECRETWATCH_CXX_BLOCKS()

namespace {

const unsigned long kImpossible = ~0UL >> 2;

int hookCalls = 0;
void CountHook() { ++hookCalls; }

class SafeMemTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    ErhState = ErhStateRec{};
    hookCalls = 0;
  }
  void TearDown() override {
    safe_set_handlers(nullptr, nullptr);
    TraceTest::TearDown();
  }
};

TEST_F(SafeMemTest, AllocationsAreTraced) {
  Start("501-503");
  char* p = static_cast<char*>(SAFE_MALLOC(10));
  ASSERT_NE(nullptr, p);
  memcpy(p, "012345678", 10);
  p = static_cast<char*>(SAFE_REALLOC(p, 20));
  ASSERT_NE(nullptr, p);
  EXPECT_STREQ("012345678", p);
  SAFE_FREE(p);
  std::string trace = Trace();
  EXPECT_TRUE(Contains(trace, "[501] MALLOC Size=10  Address=0x")) << trace;
  EXPECT_TRUE(Contains(trace, "[502] REALLOC Size=20  OldAddress=0x"));
  EXPECT_TRUE(Contains(trace, "[503] FREE  Address=0x"));
  EXPECT_TRUE(Contains(trace, "(\"lib/cmn/safemem_test.cc /main/1\":"));
}

TEST_F(SafeMemTest, ReallocOfNullAllocatesAndOfSizeZeroFrees) {
  Start("501-503");
  void* p = SAFE_REALLOC(nullptr, 10);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(nullptr, SAFE_REALLOC(p, 0));
  std::string trace = Trace();
  EXPECT_TRUE(Contains(trace, "[502] REALLOC as MALLOC\n"));
  EXPECT_TRUE(Contains(trace, "[501] MALLOC Size=10  Address="));
  EXPECT_TRUE(Contains(trace, "[502] REALLOC as FREE\n"));
  EXPECT_TRUE(Contains(trace, "[503] FREE  Address="));
}

TEST_F(SafeMemTest, FreeOfNullOnlyTraces) {
  Start("503");
  SAFE_FREE(nullptr);
  std::string trace = Trace();
  EXPECT_TRUE(Contains(trace, "[503] FREE  Address=(nil)\n"));
  EXPECT_TRUE(Contains(trace, "(\"lib/cmn/safemem.cc /main/1\":"));
  EXPECT_TRUE(Contains(trace, "[503] NULL pointer in FREE\n"));
}

TEST_F(SafeMemTest, FailedMallocMarksAndCallsTheHook) {
  safe_set_handlers(CountHook, CountHook);
  const int line = __LINE__ + 1;
  EXPECT_EQ(nullptr, SAFE_MALLOC(kImpossible));
  EXPECT_EQ(1, hookCalls);
  EXPECT_EQ(ERH_NOMEM, ErhErrno());
  EXPECT_EQ(ERH_SEV_ERROR, ErhSeverity());
  EXPECT_STREQ("MALLOC CALL", ErhState.markFcn);
  EXPECT_EQ(line, ErhState.markLine);
  EXPECT_EQ(std::string(SrcId).substr(0, ERH_TEXT_MAX), ErhState.markSrc);
  EXPECT_STREQ("[12] Cannot allocate memory", ErhGetSysErr());
  EXPECT_TRUE(Contains(ReadFile(kErrorLog),
                       "MALLOC failed Size=" + std::to_string(kImpossible) + ", errcode=12\n"));
}

TEST_F(SafeMemTest, FailedReallocKeepsTheOldBlock) {
  safe_set_handlers(CountHook, CountHook);
  char* p = static_cast<char*>(SAFE_MALLOC(4));
  ASSERT_NE(nullptr, p);
  strcpy(p, "abc");
  const int line = __LINE__ + 1;
  EXPECT_EQ(nullptr, SAFE_REALLOC(p, kImpossible));
  EXPECT_EQ(1, hookCalls);
  EXPECT_STREQ("abc", p);
  EXPECT_EQ(ERH_NOMEM, ErhErrno());
  EXPECT_STREQ("safe_realloc", ErhState.markFcn);
  EXPECT_STREQ("REALLOC CALL", ErhState.reportComponent);
  EXPECT_EQ(line, ErhState.reportLine);
  EXPECT_TRUE(Contains(ReadFile(kErrorLog),
                       "REALLOC failed Size=" + std::to_string(kImpossible) + ", errcode=12\n"));
  SAFE_FREE(p);
}

// The default hooks report the marked error on stderr and exit with 3.
TEST_F(SafeMemTest, DefaultHooksReportAndExitWithThree) {
  NlsOpenCatalog();
  ErhInit(0);
  const char* sysText = "\\[12\\] Cannot allocate memory";
  EXPECT_EXIT(SAFE_MALLOC(kImpossible), ::testing::ExitedWithCode(SAFE_EXIT_NOMEM), sysText);
  void* p = SAFE_MALLOC(1);
  EXPECT_EXIT(SAFE_REALLOC(p, kImpossible), ::testing::ExitedWithCode(SAFE_EXIT_NOMEM), sysText);
  SAFE_FREE(p);
}

// The wiping forms give a block back only once the bytes that held the
// secret are wiped: a realloc moves the content to a new block first (the
// copy is whole, the old block wiped); with nothing to wipe they are the
// plain calls, whose blocks go back as they are. The watch sees them all.
TEST_F(SafeMemTest, WipingReallocAndFreeGiveNoSecretBack) {
  const std::string secret = "pw9!Xq#Z7kR";
  const auto fresh = [&] {
    char* p = static_cast<char*>(SAFE_MALLOC(secret.size() + 1));
    memcpy(p, secret.c_str(), secret.size() + 1);
    return p;
  };
  const unsigned long had = secret.size() + 1;
  const std::vector<std::string> secrets{secret};  // outlives the watch
  SecretWatch watch(secrets);
  char* p = static_cast<char*>(SAFE_REALLOC_WIPE(fresh(), had, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, secret.c_str());
  p = static_cast<char*>(SAFE_REALLOC_WIPE(p, 4096, 4));  // shrunk: the first bytes stay
  EXPECT_EQ(std::string(p, 4), secret.substr(0, 4));
  SAFE_FREE_WIPE(p, 4);
  EXPECT_EQ(SAFE_REALLOC_WIPE(fresh(), had, 0), nullptr);
  SAFE_FREE_WIPE(fresh(), had);
  EXPECT_EQ(watch.blocks(), 5u);
  EXPECT_EQ(watch.found(), std::vector<std::string>{});
  SAFE_FREE_WIPE(fresh(), 0);
  EXPECT_EQ(watch.blocks(), 6u);
  EXPECT_FALSE(watch.found().empty());
}

// What an earlier owner left unwiped in memory that comes back is never
// taken for a copy: every block handed out while a watch lives starts
// zeroed, a realloc's past the bytes it carried over.
TEST_F(SafeMemTest, AWatchTakesNoStaleBytesForACopy) {
  const std::string secret = "pw9!Xq#Z7kR";
  constexpr size_t kSize = 64;
  const std::string zeros(4 * kSize, '\0');
  // Given back unwiped before the watch: the allocator hands them out again.
  void* cxx = ::operator new(kSize);
  memcpy(cxx, secret.c_str(), secret.size());
  ::operator delete(cxx);
  void* c = malloc(kSize);
  memcpy(c, secret.c_str(), secret.size());
  free(c);

  const std::vector<std::string> secrets{secret};  // outlives the watch
  SecretWatch watch(secrets);
  cxx = ::operator new(kSize);
  EXPECT_EQ(std::string(static_cast<char*>(cxx), kSize), zeros.substr(0, kSize));
  ::operator delete(cxx);
  char* p = static_cast<char*>(SAFE_MALLOC(kSize));
  EXPECT_EQ(std::string(p, kSize), zeros.substr(0, kSize));
  memcpy(p, "kept", 4);
  p = static_cast<char*>(SAFE_REALLOC(p, 4 * kSize));
  EXPECT_EQ(std::string(p, 4 * kSize), "kept" + zeros.substr(4));
  SAFE_FREE(p);
  EXPECT_EQ(watch.found(), std::vector<std::string>{});
}

}  // namespace
