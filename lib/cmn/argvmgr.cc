/*
 * Keeps heap copies of texts in an array that grows by a fixed step. ArgvInit must come first, as
 * it sets the fields without reading them; ArgvAdd also accepts a vector emptied by ArgvFree and
 * starts a new array.
 */
#include "argvmgr.h"

#include "erh.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/cmn/argvmgr.cc /main/1 2026/12/12 vorn $";

char** ArgvInit(ArgvVector* vec, int32_t capacity) {
  if (capacity < 0) capacity = 0;
  vec->count = 0;
  vec->capacity = capacity;
  // One slot at least, so that an empty vector still owns an array.
  vec->argv = static_cast<char**>(SAFE_MALLOC(sizeof(char*) * (capacity > 0 ? capacity : 1)));
  if (vec->argv == nullptr) vec->capacity = 0;
  return vec->argv;
}

int ArgvAdd(ArgvVector* vec, const char* text) {
  static const char fcn[] = "ArgvAdd";
  ERH_ASSERT(fcn, vec != nullptr);
  ERH_ASSERT(fcn, text != nullptr);
  if (vec->argv == nullptr || vec->count >= vec->capacity) {
    const int32_t grown = (vec->capacity > 0 ? vec->capacity : 0) + ARGV_GROW_SLOTS;
    // A separate pointer keeps the old array reachable in vec when growing fails.
    auto* bigger = static_cast<char**>(SAFE_REALLOC(vec->argv, sizeof(char*) * grown));
    if (bigger == nullptr) return -1;
    vec->argv = bigger;
    vec->capacity = grown;
    // After ArgvFree count is -1, which would index before the array.
    if (vec->count < 0) vec->count = 0;
  }
  char* copy = StrDup(text);
  if (copy == nullptr) return -1;
  // count rises only once the copy exists, so ArgvFree meets no unset slot.
  vec->argv[vec->count++] = copy;
  return 0;
}

void ArgvFree(ArgvVector* vec) {
  if (vec->argv != nullptr) {
    for (int32_t i = 0; i < vec->count; ++i) SAFE_FREE(vec->argv[i]);
    SAFE_FREE(vec->argv);
  }
  vec->argv = nullptr;
  vec->capacity = -1;
  vec->count = -1;
}
