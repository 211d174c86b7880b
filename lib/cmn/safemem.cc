/*
 * Wraps malloc, realloc and free with tracing, optional watch callbacks and one common path for
 * running out of memory. That path records the caller's place, logs, and runs a hook, which by
 * default ends the process. On top of these sit variants that wipe old contents before release,
 * and a growable SafeBlock that uses them when marked secret. Hooks and watches are global to the
 * process.
 */
#include "safemem.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmninit.h"
#include "dbg.h"
#include "dbglog.h"
#include "erh.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/cmn/safemem.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kMallocLevel = 501;
constexpr int kReallocLevel = 502;
constexpr int kFreeLevel = 503;
constexpr char kMallocCall[] = "MALLOC CALL";
constexpr char kReallocCall[] = "REALLOC CALL";

SafeMemHookFn mallocHook = safe_malloc_failed;
SafeMemHookFn reallocHook = safe_realloc_failed;
SafeAllocatedFn allocatedWatch = nullptr;
SafeReleasedFn releasedWatch = nullptr;

// Reports a successful allocation to the watch. carried is 1 when the contents came over from an
// earlier block through realloc, and 0 for a fresh one.
void* Allocated(void* p, unsigned long size, int carried) {
  if (allocatedWatch != nullptr) allocatedWatch(p, size, carried);
  return p;
}

// The out-of-memory path: mark 1024, put the caller's place into the given
// state fields, log, run the hook.
struct CallerFields {
  char* src;
  char* name;
  long* line;
};

// The hook runs last because the default ones call exit; whatever is to be recorded must be done
// before. NULL reaches the caller only when a replaced hook returns.
void* Failed(const char* fcn, const char* word, const char* what, CallerFields fields,
             const char* src, int line, unsigned long size, int err, SafeMemHookFn hook) {
  ErhMark(ERH_NOMEM, err, fcn, ERH_SEV_ERROR, SrcId, __LINE__);
  StrCopyBuf(fields.src, ERH_TEXT_MAX + 1, src);
  StrCopyBuf(fields.name, ERH_TEXT_MAX + 1, what);
  *fields.line = line;
  DbgLogError(SrcId, __LINE__, CmnIdentity.progName, static_cast<int>(getpid()), 0, nullptr,
              "%s failed Size=%lu, errcode=%d", word, size, err);
  hook();
  return nullptr;
}

}  // namespace

void* safe_malloc(unsigned long size, const char* src, int line) {
  DbgHeader(src, line, kMallocLevel, "");
  void* p = malloc(size);
  if (p != nullptr) {
    DbgPrintf(kMallocLevel, "MALLOC Size=%lu  Address=%p\n", size, p);
    return Allocated(p, size, 0);
  }
  // Save errno before the trace call, which may change it.
  const int err = errno;
  DbgPrintf(kMallocLevel, "MALLOC failed Size=%lu\n", size);
  return Failed("safe_malloc", "MALLOC", kMallocCall,
                {ErhState.markSrc, ErhState.markFcn, &ErhState.markLine}, src, line, size, err,
                mallocHook);
}

// Size 0 frees the block, so a NULL result then means released, not failed. A null old block makes
// it a plain allocation.
void* safe_realloc(void* old, unsigned long size, const char* src, int line) {
  DbgHeader(src, line, kReallocLevel, "");
  if (size == 0) {
    DbgPrintf(kReallocLevel, "REALLOC as FREE\n");
    safe_free(old, src, line);
    return nullptr;
  }
  if (old == nullptr) {
    DbgPrintf(kReallocLevel, "REALLOC as MALLOC\n");
    return safe_malloc(size, src, line);
  }
  // The old address is formatted before realloc: the block may be gone after it.
  char oldAddress[32];
  snprintf(oldAddress, sizeof oldAddress, "%p", old);
  if (releasedWatch != nullptr) releasedWatch(old);
  void* p = realloc(old, size);
  if (p != nullptr) {
    DbgPrintf(kReallocLevel, "REALLOC Size=%lu  OldAddress=%s  Address=%p\n", size, oldAddress, p);
    return Allocated(p, size, 1);
  }
  const int err = errno;
  return Failed("safe_realloc", "REALLOC", kReallocCall,
                {ErhState.reportSrc, ErhState.reportComponent, &ErhState.reportLine}, src, line,
                size, err, reallocHook);
}

void safe_free(void* p, const char* src, int line) {
  DbgHeader(src, line, kFreeLevel, "");
  DbgPrintf(kFreeLevel, "FREE  Address=%p\n", p);
  if (p == nullptr) {
    DbgHeader(SrcId, __LINE__, kFreeLevel, "NULL pointer in FREE");
    return;
  }
  if (releasedWatch != nullptr) releasedWatch(p);
  free(p);
}

// realloc may move a block and leave its old bytes behind in freed memory. This takes a new block,
// copies the smaller of both sizes (had 16, size 8 copies 8), then wipes and frees the old one. If
// the allocation fails, the old block stays valid and unchanged.
void* safe_realloc_wipe(void* old, unsigned long had, unsigned long size, const char* src,
                        int line) {
  if (old == nullptr || size == 0 || had == 0) {
    StrWipe(old, had);
    return safe_realloc(old, size, src, line);
  }
  void* p = safe_malloc(size, src, line);
  if (p == nullptr) return nullptr;
  memcpy(p, old, had < size ? had : size);
  safe_free_wipe(old, had, src, line);
  return p;
}

void safe_free_wipe(void* p, unsigned long had, const char* src, int line) {
  // Wipe first: the memory may not be touched once it is freed.
  StrWipe(p, had);
  safe_free(p, src, line);
}

int safe_block_resize(SafeBlock* block, unsigned long size, const char* src, int line) {
  // Passing 0 for a block that is not secret selects the plain realloc path without wiping.
  void* p = safe_realloc_wipe(block->data, block->secret ? block->capacity : 0, size, src, line);
  // On failure data and capacity keep their old values. NULL for size 0 is success and leaves an
  // empty block.
  if (p == nullptr && size != 0) return -1;
  block->data = static_cast<char*>(p);
  block->capacity = size;
  return 0;
}

int safe_block_reserve(SafeBlock* block, unsigned long size, unsigned long most, const char* src,
                       int line) {
  if (size <= block->capacity) return 0;
  unsigned long want = size;
  if (block->secret) {
    // Comparing with most / 2 keeps the doubling from overflowing. With most 100, capacity 40
    // grows to 80 and capacity 60 to 100, unless size asks for more; most limits only the
    // doubling, not size itself.
    const unsigned long doubled = block->capacity > most / 2 ? most : 2 * block->capacity;
    if (doubled > want) want = doubled;
  }
  return safe_block_resize(block, want, src, line);
}

void safe_block_free(SafeBlock* block, const char* src, int line) {
  if (block->data != nullptr)
    safe_free_wipe(block->data, block->secret ? block->capacity : 0, src, line);
  // Cleared fields make a second call harmless and let the block be reserved again.
  block->data = nullptr;
  block->capacity = 0;
}

void safe_set_watch(SafeAllocatedFn allocated, SafeReleasedFn released) {
  allocatedWatch = allocated;
  releasedWatch = released;
}

// A null hook restores the default one.
void safe_set_handlers(SafeMemHookFn malloc_hook, SafeMemHookFn realloc_hook) {
  mallocHook = malloc_hook ? malloc_hook : safe_malloc_failed;
  reallocHook = realloc_hook ? realloc_hook : safe_realloc_failed;
}

void safe_malloc_failed(void) {
  ErhReport(kMallocCall, SrcId, __LINE__);
  exit(SAFE_EXIT_NOMEM);
}

void safe_realloc_failed(void) {
  ErhReport(kReallocCall, SrcId, __LINE__);
  exit(SAFE_EXIT_NOMEM);
}
