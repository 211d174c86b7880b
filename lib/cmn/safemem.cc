#include "safemem.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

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

SafeMemHookFn mallocHook = safe_malloc_failed;
SafeMemHookFn reallocHook = safe_realloc_failed;

void LogFailure(const char* what, unsigned long size, int err) {
  DbgLogError(SrcId, __LINE__, CmnIdentity.progName, static_cast<int>(getpid()), 0, nullptr,
              "%s failed Size=%lu, errcode=%d", what, size, err);
}

}  // namespace

void* safe_malloc(unsigned long size, const char* src, int line) {
  DbgHeader(src, line, kMallocLevel, "");
  void* p = malloc(size);
  if (p != nullptr) {
    DbgPrintf(kMallocLevel, "MALLOC Size=%lu  Address=%p\n", size, p);
    return p;
  }
  const int err = errno;
  DbgPrintf(kMallocLevel, "MALLOC failed Size=%lu\n", size);
  ErhMark(ERH_NOMEM, err, "safe_malloc", ERH_SEV_ERROR, SrcId, __LINE__);
  StrCopyN(ErhState.markSrc, StrOrEmpty(src), ERH_TEXT_MAX);
  StrCopyN(ErhState.markFcn, "MALLOC CALL", ERH_TEXT_MAX);
  ErhState.markLine = line;
  LogFailure("MALLOC", size, err);
  mallocHook();
  return nullptr;
}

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
  const uintptr_t oldAddress = reinterpret_cast<uintptr_t>(old);
  void* p = realloc(old, size);
  if (p != nullptr) {
    DbgPrintf(kReallocLevel, "REALLOC Size=%lu  OldAddress=%p  Address=%p\n", size,
              reinterpret_cast<void*>(oldAddress), p);
    return p;
  }
  const int err = errno;
  ErhMark(ERH_NOMEM, err, "safe_realloc", ERH_SEV_ERROR, SrcId, __LINE__);
  StrCopyN(ErhState.reportSrc, StrOrEmpty(src), ERH_TEXT_MAX);
  StrCopyN(ErhState.reportComponent, "REALLOC CALL", ERH_TEXT_MAX);
  ErhState.reportLine = line;
  LogFailure("REALLOC", size, err);
  reallocHook();
  return nullptr;
}

void safe_free(void* p, const char* src, int line) {
  DbgHeader(src, line, kFreeLevel, "");
  DbgPrintf(kFreeLevel, "FREE  Address=%p\n", p);
  if (p == nullptr) {
    DbgHeader(SrcId, __LINE__, kFreeLevel, "NULL pointer in FREE");
    return;
  }
  free(p);
}

void safe_set_handlers(SafeMemHookFn malloc_hook, SafeMemHookFn realloc_hook) {
  mallocHook = malloc_hook ? malloc_hook : safe_malloc_failed;
  reallocHook = realloc_hook ? realloc_hook : safe_realloc_failed;
}

void safe_malloc_failed(void) {
  ErhReport("MALLOC CALL", SrcId, __LINE__);
  exit(SAFE_EXIT_NOMEM);
}

void safe_realloc_failed(void) {
  ErhReport("REALLOC CALL", SrcId, __LINE__);
  exit(SAFE_EXIT_NOMEM);
}
