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

// A block filled piece by piece (a received body, a file read whole, a
// conversion's output). A secret one (a password) goes back to the
// allocator only wiped, over its whole capacity. A plain block is resized
// by realloc, which can grow it in place or move its pages; a secret one is
// copied on every move, so it grows geometrically (to at least twice its
// capacity) and filling it copies each byte a bounded number of times.
struct SafeBlock {
  char* data;
  unsigned long capacity;
  bool secret;
};
// Room for at least `size` bytes, the content kept; a secret block grows to
// twice its capacity, though not beyond `most` (unless `size` is). 0, or -1
// (the block as it was) when memory fails.
int safe_block_reserve(SafeBlock* block, unsigned long size, unsigned long most, const char* src,
                       int line);
// Exactly `size` bytes, the content kept up to that size; 0 or -1 as above.
int safe_block_resize(SafeBlock* block, unsigned long size, const char* src, int line);
// Gives the block back (wiped when secret) and leaves it empty.
void safe_block_free(SafeBlock* block, const char* src, int line);

// Test seam: allocated(block, size, carried) after each block that
// safe_malloc or safe_realloc hands out (carried: 1 when a realloc carried
// the content of the block last released over into it), released(block)
// just before safe_free gives one back and before safe_realloc may move
// one; NULLs end it.
typedef void (*SafeAllocatedFn)(void* block, unsigned long size, int carried);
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
#define SAFE_BLOCK_RESERVE(b, n, most) safe_block_reserve((b), (n), (most), SrcId, __LINE__)
#define SAFE_BLOCK_RESIZE(b, n) safe_block_resize((b), (n), SrcId, __LINE__)
#define SAFE_BLOCK_FREE(b) safe_block_free((b), SrcId, __LINE__)
