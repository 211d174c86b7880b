/*
 * Cleans, joins and takes apart paths held in plain char buffers, without heap memory. Normalising
 * ends in StrNormPathExTo, one pass from input to output; the static forms run it on a bounded
 * copy and return a static buffer that the next such call overwrites. PathJoin builds on
 * PathAppend, and PathIsRoot judges what PathSkipRoot leaves. PathAppend, PathSplitLast and
 * PathBaseName look only for '/', so a path with backslashes has to go through PathToSlash or
 * normalising before them.
 */
#include <cstring>

#include "str.h"

static char* ReplaceAll(char* path, char from, char to) {
  if (path == nullptr) return nullptr;
  for (char* p = path; *p; ++p)
    if (*p == from) *p = to;
  return path;
}

char* PathToSlash(char* path) { return ReplaceAll(path, '\\', '/'); }

char* PathToBackslash(char* path) { return ReplaceAll(path, '/', '\\'); }

// Writes every run of separators as one separator, keeps a leading double
// separator with STR_NORM_UNC, and drops a trailing separator unless it is
// the whole result.
char* StrNormPathExTo(const char* path, char* out, int options) {
  const char* p = StrOrEmpty(path);
  const char writeSep = (options & (STR_NORM_BACKSLASH | STR_NORM_BACKSLASH2)) ? '\\' : '/';
  char slashSep = '/';  // the one separator without options
  char backSep = '\0';  // '\' too when enabled
  if (options & STR_NORM_BOTH) {
    backSep = '\\';
  } else if (options & STR_NORM_FIRST) {
    // The separator found first is the only one that counts: "a\\b//c" with doubled backslashes
    // becomes "a/b//c", the slashes being copied as ordinary characters.
    const char* first = strpbrk(p, "/\\");
    if (first != nullptr) slashSep = *first;
  }
  // The '\0' test matters because backSep is '\0' when disabled: without it the terminator would
  // match and the skipping loops would run past the end.
  auto isSep = [&](char c) { return c != '\0' && (c == slashSep || c == backSep); };

  char* o = out;
  // The whole leading run is consumed here, so three separators also give two.
  if ((options & STR_NORM_UNC) && isSep(p[0]) && isSep(p[1])) {
    *o++ = writeSep;
    *o++ = writeSep;
    while (isSep(*p)) ++p;
  }
  while (*p) {
    if (isSep(*p)) {
      *o++ = writeSep;
      while (isSep(*p)) ++p;
    } else {
      *o++ = *p++;
    }
  }
  if (o - out > 1 && o[-1] == writeSep) --o;
  *o = '\0';
  return out;
}

char* StrNormPathTo(const char* path, char* out) {
  return StrNormPathExTo(path, out, STR_NORM_BOTH);
}

// The static forms cut the input so that the result always fits.
const char* StrNormPathEx(const char* path, int options) {
  static char in[STR_PATH_BUF];
  static char out[STR_PATH_BUF];
  StrCopyBuf(in, path);
  return StrNormPathExTo(in, out, options);
}

const char* StrNormPath(const char* path) { return StrNormPathEx(path, STR_NORM_BOTH); }

// Returns a pointer to the last character of the joined path, or buf when that is empty. The
// caller must provide the room.
char* PathAppend(char* buf, const char* component) {
  const char* comp = StrOrEmpty(component);
  char* end = StrEnd(buf);
  // An empty buf gets no separator, so "" and "b" give "b", not "/b".
  if (end != buf) {
    bool bufSlash = end[-1] == '/';
    bool compSlash = comp[0] == '/';
    if (bufSlash && compSlash)
      ++comp;
    else if (!bufSlash && !compSlash && *comp)
      *end++ = '/';
  }
  strcpy(end, comp);
  end = StrEnd(end);
  return end == buf ? buf : end - 1;
}

char* PathJoin(char* out, const char* first, const char* second) {
  StrCpy(out, first);
  return PathAppend(out, second);
}

// Without a slash the result is path itself, unchanged; "/name" leaves an empty path.
char* PathSplitLast(char* path) {
  if (path == nullptr) return nullptr;
  char* slash = strrchr(path, '/');
  if (slash == nullptr) return path;
  *slash = '\0';
  return slash + 1;
}

char* PathBaseName(const char* path) {
  if (path == nullptr) return nullptr;
  const char* slash = strrchr(path, '/');
  return const_cast<char*>(slash ? slash + 1 : path);
}

char* StrBaseName(const char* path) { return PathBaseName(path); }

char* PathCutTrailingSep(char* path, char sep) {
  if (path == nullptr) return nullptr;
  char* end = StrEnd(path);
  // A zero sep stands for both separators.
  auto isSep = [sep](char c) { return sep ? c == sep : (c == '/' || c == '\\'); };
  while (end > path && isSep(end[-1])) --end;
  *end = '\0';
  return end;
}

int PathIsUNC(const char* path) { return (path && path[0] == '\\' && path[1] == '\\') ? 1 : 0; }

const char* PathSkipRoot(const char* path) {
  if (path == nullptr) return nullptr;
  if (PathIsUNC(path)) {
    // Host and share must end in '/': the result for "\\\\h/s/d" is "/d", and the end of the
    // string when nothing follows the share.
    const char* host = strchr(path + 2, '/');
    const char* share = host ? strchr(host + 1, '/') : nullptr;
    return share ? share : StrEnd(path);
  }
  // A leading '/' rules out a drive, so the colon in "/a:b" is part of a name.
  if (path[0] != '/') {
    const char* colon = strchr(path, ':');
    if (colon != nullptr) return colon + 1;
  }
  return path;
}

int PathIsRoot(const char* path) {
  if (path == nullptr) return -1;
  const char* rest = PathSkipRoot(path);
  return (rest[0] == '\0' || strcmp(rest, "/") == 0) ? 1 : 0;
}
