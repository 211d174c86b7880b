/*
 * Splits text into pieces: configuration-like lines into key and value, and a command line into an
 * argument vector. The key/value reader works in place, so its results point into the caller's
 * buffer and the cursor carries the position between calls. The argument splitter copies each
 * piece to the heap, and StrFreeArgs must release what it returns.
 */
#include <cctype>
#include <cstring>
#include <vector>

#include "dbg.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/cmn/strkv.cc /main/1 2026/12/12 vorn $";

static bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

static void CutTrailingSpace(char* s) {
  char* e = StrEnd(s);
  while (e > s && IsSpace(e[-1])) --e;
  *e = '\0';
}

int StrNextKeyValue(char** cursor, char** key, char** value) {
  *key = nullptr;
  *value = nullptr;
  if (cursor == nullptr || *cursor == nullptr) return -1;
  char* p = *cursor;
  for (;;) {
    while (IsSpace(*p)) ++p;
    // The cursor stays on the final NUL, so a further call also returns -1.
    if (*p == '\0') {
      *cursor = p;
      return -1;
    }
    // The line is cut off first, which keeps the search for '=' from running into the next one.
    char* next = strchr(p, '\n');
    if (next != nullptr)
      *next++ = '\0';
    else
      next = StrEnd(p);
    if (*p == '#') {
      p = next;
      continue;
    }
    *key = p;
    char* eq = strchr(p, '=');
    if (eq != nullptr) {
      *eq = '\0';
      CutTrailingSpace(p);
      *value = eq + 1;
      // Only the end is trimmed: "KEY = value" yields " value" with its leading space.
      CutTrailingSpace(*value);
    }
    *cursor = next;
    return 0;
  }
}

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int StrSplitArgs(const char* prog, const char* line, int* argc, char*** argv) {
  std::vector<char*> args;
  args.push_back(prog ? StrDup(prog) : nullptr);
  const char* p = StrOrEmpty(line);
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    const char* start = p;
    const char* end = nullptr;
    // A quote counts only at the start of an argument: a"b c" splits into a"b and c".
    if (*p == '"' || *p == '\'') {
      if (p[1] == '\0') break;  // an opening quote at the very end
      start = p + 1;
      end = strchr(start, *p);
      if (end == nullptr) end = StrEnd(start);
      p = *end ? end + 1 : end;
    } else {
      end = start;
      while (*end && !IsBlank(*end)) ++end;
      p = end;
    }
    args.push_back(StrNDup(start, static_cast<size_t>(end - start)));
  }
  char** v = static_cast<char**>(SAFE_MALLOC((args.size() + 1) * sizeof(char*)));
  if (v == nullptr) {
    // The copies have no other owner yet, so they are freed before failing.
    for (char* a : args) SAFE_FREE(a);
    *argc = 0;
    *argv = nullptr;
    return -1;
  }
  memcpy(v, args.data(), args.size() * sizeof(char*));
  v[args.size()] = nullptr;
  *argc = static_cast<int>(args.size());
  *argv = v;
  DBG_TRACE(10, "\tNumber of arguments = %d", *argc);
  DbgPrintf(10, "\tArgument list:");
  for (char* a : args) DbgPrintf(10, "\t%s", StrOrEmpty(a));
  return 0;
}

void StrFreeArgs(int* argc, char*** argv) {
  if (*argv != nullptr) {
    for (char** a = *argv; a < *argv + *argc; ++a) SAFE_FREE(*a);
    SAFE_FREE(*argv);
  }
  *argc = 0;
  *argv = nullptr;
}
