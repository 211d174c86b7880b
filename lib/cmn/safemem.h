// Traced allocation: every allocation outside the tracing module goes
// through these, so that a failure is a marked error (1024) with a
// replaceable out-of-memory hook.
#pragma once

void* safe_malloc(unsigned long size, const char* src, int line);
void* safe_realloc(void* old, unsigned long size, const char* src, int line);
void safe_free(void* p, const char* src, int line);

// Out-of-memory hooks; NULL restores the default (report, then exit(3)).
typedef void (*SafeMemHookFn)(void);
void safe_set_handlers(SafeMemHookFn mallocHook, SafeMemHookFn reallocHook);
void safe_malloc_failed(void);
void safe_realloc_failed(void);

inline constexpr int SAFE_EXIT_NOMEM = 3;  // exit code of the default hooks

#define SAFE_MALLOC(n) safe_malloc((n), SrcId, __LINE__)
#define SAFE_REALLOC(p, n) safe_realloc((p), (n), SrcId, __LINE__)
#define SAFE_FREE(p) safe_free((p), SrcId, __LINE__)
