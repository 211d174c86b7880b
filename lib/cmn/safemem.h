// Traced allocation: every allocation outside the tracing module goes
// through these, so that a failure is a marked error (1024) with a
// replaceable out-of-memory hook.
#pragma once

void* safe_malloc(unsigned long size, const char* src, int line);
void* safe_realloc(void* old, unsigned long size, const char* src, int line);
void safe_free(void* p, const char* src, int line);
// For a block whose first `had` bytes held a secret: they are wiped before
// the block goes back to the allocator. The realloc never leaves the old
// block to it unwiped: it allocates anew, copies, wipes and frees the old
// one (on failure the old block stays as it is, as with realloc). With had 0
// they are safe_realloc and safe_free.
void* safe_realloc_wipe(void* old, unsigned long had, unsigned long size, const char* src,
                        int line);
void safe_free_wipe(void* p, unsigned long had, const char* src, int line);

// Test seam: allocated(block, size) after each block that safe_malloc or
// safe_realloc hands out, released(block) just before safe_free gives one
// back and before safe_realloc may move one; NULLs end it.
typedef void (*SafeAllocatedFn)(const void* block, unsigned long size);
typedef void (*SafeReleasedFn)(const void* block);
void safe_set_watch(SafeAllocatedFn allocated, SafeReleasedFn released);

// Out-of-memory hooks; NULL restores the default (report, then exit(3)).
typedef void (*SafeMemHookFn)(void);
void safe_set_handlers(SafeMemHookFn mallocHook, SafeMemHookFn reallocHook);
void safe_malloc_failed(void);
void safe_realloc_failed(void);

inline constexpr int SAFE_EXIT_NOMEM = 3;  // exit code of the default hooks

#define SAFE_MALLOC(n) safe_malloc((n), SrcId, __LINE__)
#define SAFE_REALLOC(p, n) safe_realloc((p), (n), SrcId, __LINE__)
#define SAFE_FREE(p) safe_free((p), SrcId, __LINE__)
#define SAFE_REALLOC_WIPE(p, had, n) safe_realloc_wipe((p), (had), (n), SrcId, __LINE__)
#define SAFE_FREE_WIPE(p, had) safe_free_wipe((p), (had), SrcId, __LINE__)
