/*
 * Adds, inserts, replaces and removes elements by editing an array of offsets, while the element
 * bytes are only ever appended behind byteUsed. The calls that add first make room in both
 * buffers, then copy the bytes, then record the offset, so a refusal comes before any element is
 * touched. Index order and byte order may therefore differ. IVecInit must come first, or the
 * record must be all zero, as IVecFree leaves its sizes and buffers.
 */
#include "ivec.h"

#include <cstring>

#include "erh.h"
#include "safemem.h"

static const char SrcId[] = "$Header: /src/lib/parse/ivec.cc /main/1 2026/12/12 vorn $";

namespace {

// Offsets are 32 bits: no size of the vector may pass this.
constexpr int64_t kMaxSize = INT32_MAX;

enum class Growth { Append, Doubling };

int32_t Clamp(int64_t size) { return size > kMaxSize ? INT32_MAX : static_cast<int32_t>(size); }

// Makes room for length more data bytes, always keeping one spare byte.
// 0, or -1 with the buffer unchanged.
int GrowData(IVec* vec, int length, Growth growth) {
  // The sum is taken in 64 bits because byteUsed + length can pass INT32_MAX. Equality also grows:
  // 8 bytes needed of 8 gives 16.
  const int64_t need = static_cast<int64_t>(vec->byteUsed) + length;
  if (need < vec->byteCap) return 0;
  if (need >= kMaxSize) return -1;
  int64_t cap = vec->byteCap == 0 ? 1 : vec->byteCap;
  // Appending 5 bytes to an empty buffer of 1 goes 1, 2, 4, 8. A capacity of exactly
  // IVecLinearStep still doubles; steps start above it.
  while (need >= cap)
    cap = growth == Growth::Append && cap > IVecLinearStep ? cap + IVecLinearStep : cap * 2;
  void* data = SAFE_REALLOC(vec->data, static_cast<unsigned long>(Clamp(cap)));
  if (data == nullptr) return -1;
  vec->data = static_cast<char*>(data);
  vec->byteCap = Clamp(cap);
  return 0;
}

// Doubles the offset slots when every slot is taken. 0, or -1 unchanged.
int GrowSlots(IVec* vec) {
  if (vec->count < vec->slotCap) return 0;
  if (vec->count >= kMaxSize) return -1;
  const int32_t cap = Clamp(2 * static_cast<int64_t>(vec->slotCap == 0 ? 1 : vec->slotCap));
  void* offsets = SAFE_REALLOC(vec->offsets, static_cast<unsigned long>(cap) * sizeof(int32_t));
  if (offsets == nullptr) return -1;
  vec->offsets = static_cast<int32_t*>(offsets);
  vec->slotCap = cap;
  return 0;
}

// Copies the bytes to the end of the data; their offset.
int32_t Store(IVec* vec, const void* src, int length) {
  // The caller must have called GrowData for this length. A zero length copies nothing, and its
  // offset still lies inside the buffer thanks to the spare byte.
  const int32_t at = vec->byteUsed;
  if (length > 0) memcpy(vec->data + at, src, static_cast<size_t>(length));
  vec->byteUsed += length;
  return at;
}

void Destroy(IVec* vec, int index) {
  if (vec->destroy != nullptr) vec->destroy(IVecAt(vec, index));
}

// A negative hint counts as 0, and INT32_MAX stays INT32_MAX instead of wrapping.
int32_t Hint(int hint) { return Clamp(static_cast<int64_t>(hint < 0 ? 0 : hint) + 1); }

}  // namespace

void IVecInit(IVec* vec, int n, int b, IVecDestroyFn destroy) {
  vec->slotCap = Hint(n);
  vec->count = 0;
  vec->byteCap = Hint(b);
  vec->byteUsed = 0;
  vec->offsets = static_cast<int32_t*>(
      SAFE_MALLOC(static_cast<unsigned long>(vec->slotCap) * sizeof(int32_t)));
  vec->data = static_cast<char*>(SAFE_MALLOC(static_cast<unsigned long>(vec->byteCap)));
  vec->destroy = destroy;
}

void IVecFree(IVec* vec) {
  // The callbacks read their elements from data, so they run before it is released. The destroy
  // pointer itself is kept for reuse.
  for (int i = 0; i < vec->count; ++i) Destroy(vec, i);
  vec->slotCap = 0;
  vec->count = 0;
  vec->byteCap = 0;
  vec->byteUsed = 0;
  if (vec->data != nullptr) SAFE_FREE(vec->data);
  vec->data = nullptr;
  if (vec->offsets != nullptr) SAFE_FREE(vec->offsets);
  vec->offsets = nullptr;
}

int IVecAdd(IVec* vec, const void* src, int length) {
  ERH_ASSERT("IVecAdd", vec != nullptr && src != nullptr && length >= 0);
  if (GrowData(vec, length, Growth::Append) < 0 || GrowSlots(vec) < 0) return -1;
  vec->offsets[vec->count] = Store(vec, src, length);
  return vec->count++;
}

int IVecAddStr(IVec* vec, const char* str) {
  ERH_ASSERT("IVecAdd", str != nullptr);
  return IVecAdd(vec, str, static_cast<int>(strlen(str) + 1));
}

int IVecInsert(IVec* vec, int index, const void* src, int length) {
  ERH_ASSERT("IVecInsert()",
             vec != nullptr && src != nullptr && length >= 0 && index >= 0 && index <= vec->count);
  if (GrowData(vec, length, Growth::Doubling) < 0 || GrowSlots(vec) < 0) return -1;
  // GrowSlots has left a free slot at the end. With count 3 and index 1, two offsets move up; at
  // index == count none do.
  memmove(vec->offsets + index + 1, vec->offsets + index,
          static_cast<size_t>(vec->count - index) * sizeof(int32_t));
  vec->offsets[index] = Store(vec, src, length);
  return vec->count++;
}

void IVecRemove(IVec* vec, int index) {
  ERH_ASSERT("IVecRemove()", vec != nullptr && index >= 0 && index < vec->count);
  // Must precede the move, which overwrites this element's offset.
  Destroy(vec, index);
  memmove(vec->offsets + index, vec->offsets + index + 1,
          static_cast<size_t>(vec->count - index - 1) * sizeof(int32_t));
  --vec->count;
}

int IVecUpdate(IVec* vec, int index, const void* src, int length) {
  ERH_ASSERT("IVecUpdate()",
             vec != nullptr && src != nullptr && length >= 0 && index >= 0 && index < vec->count);
  if (GrowData(vec, length, Growth::Doubling) < 0 || GrowSlots(vec) < 0) return -1;
  // Runs after the growth, so a refusal leaves the old element alive and the callback gets its
  // address in the current buffer.
  Destroy(vec, index);
  vec->offsets[index] = Store(vec, src, length);
  return vec->byteUsed;
}
