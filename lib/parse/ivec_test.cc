#include "ivec.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "erh.h"
#include "safemem.h"

#if defined(__SANITIZE_ADDRESS__)
#define IVEC_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IVEC_TEST_ASAN 1
#endif
#endif

#ifdef IVEC_TEST_ASAN
// Under AddressSanitizer a refused allocation must fail like the C library's.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}
#endif

namespace {

using Strings = std::vector<std::string>;

// Element addresses handed to the destroy callback, as texts of the elements.
std::vector<std::string> destroyed;
void RecordDestroy(void* element) { destroyed.emplace_back(static_cast<const char*>(element)); }

class IVecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    destroyed.clear();
    ErhState = ErhStateRec{};
  }
  void TearDown() override { safe_set_handlers(nullptr, nullptr); }

  static Strings Texts(const IVec& v) {
    Strings out;
    for (int i = 0; i < v.count; ++i) out.emplace_back(IVecStr(&v, i));
    return out;
  }
};

TEST_F(IVecTest, InitAddsOneToEachHint) {
  IVec v;
  IVecInit(&v, 0, 0, nullptr);
  EXPECT_EQ(1, v.slotCap);
  EXPECT_EQ(1, v.byteCap);
  EXPECT_EQ(0, v.count);
  EXPECT_EQ(0, v.byteUsed);
  EXPECT_EQ(0, IVecAdd(&v, "abcd", 5));
  EXPECT_EQ(8, v.byteCap);  // 1 -> 2 -> 4 -> 8
  EXPECT_EQ(1, v.slotCap);
  EXPECT_EQ(1, IVecAdd(&v, "xy", 3));
  EXPECT_EQ(2, v.slotCap);
  EXPECT_EQ(8, v.byteUsed);
  EXPECT_EQ(16, v.byteCap);  // 8 bytes used of 8 leaves no spare byte
  EXPECT_EQ((Strings{"abcd", "xy"}), Texts(v));
  IVecFree(&v);
}

TEST_F(IVecTest, AppendKeepsOneSpareByte) {
  IVec v;
  IVecInit(&v, 4, 7, nullptr);
  EXPECT_EQ(8, v.byteCap);
  EXPECT_EQ(0, IVecAdd(&v, "1234567", 7));
  EXPECT_EQ(8, v.byteCap);
  EXPECT_EQ(1, IVecAdd(&v, "8", 1));  // exactly the room left still grows
  EXPECT_EQ(16, v.byteCap);
  IVecFree(&v);
}

TEST_F(IVecTest, AppendDoublesUpToEightMiBThenGrowsInSteps) {
  std::vector<char> block(IVecLinearStep, 'x');
  IVec v;
  IVecInit(&v, 0, IVecLinearStep - 1, nullptr);
  ASSERT_EQ(IVecLinearStep, v.byteCap);
  EXPECT_EQ(0, IVecAdd(&v, block.data(), IVecLinearStep));
  EXPECT_EQ(2 * IVecLinearStep, v.byteCap);
  EXPECT_EQ(1, IVecAdd(&v, block.data(), IVecLinearStep));
  EXPECT_EQ(3 * IVecLinearStep, v.byteCap);  // not 4 times
  IVecFree(&v);
}

TEST_F(IVecTest, InsertAndUpdateGrowByDoublingOnly) {
  std::vector<char> block(IVecLinearStep, 'x');
  IVec v;
  IVecInit(&v, 0, 2 * IVecLinearStep - 1, nullptr);
  ASSERT_EQ(0, IVecAdd(&v, block.data(), IVecLinearStep));
  ASSERT_EQ(2 * IVecLinearStep, v.byteCap);
  EXPECT_EQ(1, IVecInsert(&v, 0, block.data(), IVecLinearStep));
  EXPECT_EQ(4 * IVecLinearStep, v.byteCap);
  IVecFree(&v);

  IVecInit(&v, 0, 2 * IVecLinearStep - 1, nullptr);
  ASSERT_EQ(0, IVecAdd(&v, block.data(), IVecLinearStep));
  EXPECT_EQ(2 * IVecLinearStep, IVecUpdate(&v, 0, block.data(), IVecLinearStep));
  EXPECT_EQ(4 * IVecLinearStep, v.byteCap);
  IVecFree(&v);
}

TEST_F(IVecTest, AddStrOfEmptyTextAddsItsNul) {
  IVec v;
  IVecInit(&v, 0, 0, nullptr);
  EXPECT_EQ(0, IVecAddStr(&v, "a"));
  EXPECT_EQ(1, IVecAddStr(&v, ""));
  EXPECT_EQ(3, v.byteUsed);
  EXPECT_STREQ("", IVecStr(&v, 1));
  IVecFree(&v);
}

TEST_F(IVecTest, InsertPlacesTheElementAndReturnsTheOldCount) {
  IVec v;
  IVecInit(&v, 1, 4, RecordDestroy);
  for (const char* s : {"a", "b", "c"}) IVecAddStr(&v, s);
  EXPECT_EQ(3, IVecInsert(&v, 0, "front", 6));
  EXPECT_EQ(4, IVecInsert(&v, 4, "end", 4));  // at count: an append
  EXPECT_EQ(5, IVecInsert(&v, 2, "mid", 4));
  EXPECT_EQ((Strings{"front", "a", "mid", "b", "c", "end"}), Texts(v));
  // Later indexes may point to earlier bytes.
  EXPECT_LT(v.offsets[3], v.offsets[2]);
  EXPECT_TRUE(destroyed.empty());
  IVecFree(&v);
}

TEST_F(IVecTest, RemoveDestroysAndMovesLaterIndexesDown) {
  IVec v;
  IVecInit(&v, 4, 16, RecordDestroy);
  for (const char* s : {"a", "b", "c"}) IVecAddStr(&v, s);
  const int32_t offsetOfC = v.offsets[2];
  IVecRemove(&v, 1);
  EXPECT_EQ((Strings{"b"}), destroyed);
  EXPECT_EQ((Strings{"a", "c"}), Texts(v));
  EXPECT_EQ(offsetOfC, v.offsets[1]);
  EXPECT_EQ(6, v.byteUsed);
  IVecRemove(&v, 1);
  EXPECT_EQ((Strings{"a"}), Texts(v));
  IVecFree(&v);
  EXPECT_EQ((Strings{"b", "c", "a"}), destroyed);
}

TEST_F(IVecTest, UpdateDestroysTheOldElementAndAppendsTheNew) {
  IVec v;
  IVecInit(&v, 4, 16, RecordDestroy);
  for (const char* s : {"a", "b"}) IVecAddStr(&v, s);
  EXPECT_EQ(10, IVecUpdate(&v, 0, "new!!", 6));
  EXPECT_EQ((Strings{"a"}), destroyed);
  EXPECT_EQ((Strings{"new!!", "b"}), Texts(v));
  EXPECT_EQ(4, v.offsets[0]);
  EXPECT_EQ(2, v.count);
  IVecFree(&v);
  EXPECT_EQ((Strings{"a", "new!!", "b"}), destroyed);
}

TEST_F(IVecTest, FreeDestroysEachElementOnceInIndexOrderAndAllowsReuse) {
  IVec v;
  IVecInit(&v, 0, 0, RecordDestroy);
  for (const char* s : {"x", "y", "z"}) IVecAddStr(&v, s);
  IVecInsert(&v, 0, "w", 2);
  IVecFree(&v);
  EXPECT_EQ((Strings{"w", "x", "y", "z"}), destroyed);
  EXPECT_EQ(nullptr, v.data);
  EXPECT_EQ(nullptr, v.offsets);
  EXPECT_EQ(0, v.slotCap + v.count + v.byteCap + v.byteUsed);
  // A freed vector grows again from nothing.
  EXPECT_EQ(0, IVecAddStr(&v, "again"));
  EXPECT_EQ(8, v.byteCap);
  EXPECT_EQ(2, v.slotCap);
  IVecFree(&v);

  EXPECT_EQ((Strings{"w", "x", "y", "z", "again"}), destroyed);

  IVec plain;
  IVecInit(&plain, 0, 0, nullptr);
  IVecAddStr(&plain, "p");
  IVecFree(&plain);
  EXPECT_EQ(5U, destroyed.size());
}

// A vector whose elements would pass 2 GiB - 1 bytes refuses before it
// allocates; the element to be replaced is left alone.
TEST_F(IVecTest, SizesBeyondThirtyTwoBitsAreRefused) {
  IVec v;
  IVecInit(&v, 4, 16, RecordDestroy);
  IVecAddStr(&v, "keep");
  const int32_t realUsed = v.byteUsed;
  v.byteUsed = INT32_MAX - 4;  // pretend: never touched on refusal
  char small[8] = "1234567";
  EXPECT_EQ(-1, IVecAdd(&v, small, 8));
  EXPECT_EQ(-1, IVecInsert(&v, 0, small, 8));
  EXPECT_EQ(-1, IVecUpdate(&v, 0, small, 8));
  EXPECT_EQ(1, v.count);
  EXPECT_EQ(16 + 1, v.byteCap);
  EXPECT_TRUE(destroyed.empty());
  v.byteUsed = realUsed;
  IVecFree(&v);
  EXPECT_EQ((Strings{"keep"}), destroyed);
}

void NoExitHook() {}

// Lets the next large allocation fail: AddressSanitizer refuses blocks over
// 256 MiB (see above); otherwise the address space is limited for the test.
class AllocationLimit {
 public:
  AllocationLimit() {
#ifndef IVEC_TEST_ASAN
    getrlimit(RLIMIT_AS, &saved_);
    rlimit lim = saved_;
    lim.rlim_cur = VmSize() + (256UL << 20);
    setrlimit(RLIMIT_AS, &lim);
#endif
  }
  ~AllocationLimit() {
#ifndef IVEC_TEST_ASAN
    setrlimit(RLIMIT_AS, &saved_);
#endif
  }

 private:
  static unsigned long VmSize() {
    unsigned long pages = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f != nullptr) {
      if (fscanf(f, "%lu", &pages) != 1) pages = 0;
      fclose(f);
    }
    return pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
  }
  rlimit saved_{};
};

// When growth fails and the out-of-memory hook returns, nothing changes:
// no element added, the one to be replaced not destroyed.
TEST_F(IVecTest, FailedGrowthLeavesTheVectorUnchanged) {
  safe_set_handlers(NoExitHook, NoExitHook);
  IVec v;
  IVecInit(&v, 4, 16, RecordDestroy);
  IVecAddStr(&v, "keep");
  const IVec before = v;
  // Pretend a large vector: growth then asks for about 2 GiB. Should the
  // allocation succeed, the element lands inside the new block.
  v.byteUsed = 1200000000;
  {
    AllocationLimit limit;
    EXPECT_EQ(-1, IVecAdd(&v, "x", 2));
    EXPECT_EQ(-1, IVecUpdate(&v, 0, "x", 2));
    EXPECT_EQ(-1, IVecInsert(&v, 0, "x", 2));
  }
  EXPECT_EQ(ERH_NOMEM, ErhErrno());
  EXPECT_EQ(before.data, v.data);
  EXPECT_EQ(before.byteCap, v.byteCap);
  EXPECT_EQ(1, v.count);
  EXPECT_TRUE(destroyed.empty());
  v.byteUsed = before.byteUsed;

  // Failed slot growth: the data may have grown, nothing was added.
  v.slotCap = v.count = 400000000;
  {
    AllocationLimit limit;
    EXPECT_EQ(-1, IVecAdd(&v, "y", 2));
  }
  EXPECT_EQ(400000000, v.count);
  EXPECT_EQ(before.offsets, v.offsets);
  EXPECT_EQ(before.byteUsed, v.byteUsed);
  v.slotCap = before.slotCap;
  v.count = before.count;
  IVecFree(&v);
  EXPECT_EQ((Strings{"keep"}), destroyed);
}

TEST_F(IVecTest, PreconditionsAreFatal) {
  IVec v;
  IVecInit(&v, 0, 0, nullptr);
  IVecAddStr(&v, "one");
  EXPECT_DEATH(IVecAdd(&v, nullptr, 1), "");
  EXPECT_DEATH(IVecInsert(&v, 2, "x", 2), "");
  EXPECT_DEATH(IVecRemove(&v, 1), "");
  EXPECT_DEATH(IVecUpdate(&v, -1, "x", 2), "");
  IVecFree(&v);
}

}  // namespace
