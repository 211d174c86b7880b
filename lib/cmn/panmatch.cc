#include "panmatch.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

const char* PanMatchBracket(const char* p, char c) {
  bool negated = (*p == '!');
  if (negated) ++p;
  const auto uc = static_cast<unsigned char>(c);
  bool found = false;
  while (*p != '\0' && *p != ']') {
    const auto lo = static_cast<unsigned char>(p[0]);
    if (p[1] == '-' && p[2] != ']' && p[2] != '\0') {
      const auto hi = static_cast<unsigned char>(p[2]);
      found = found || (lo <= uc && uc <= hi);
      p += 3;
    } else {
      found = found || (lo == uc);
      ++p;
    }
  }
  if (*p != ']') return nullptr;  // no closing ']': never matches
  return found != negated ? p + 1 : nullptr;
}

namespace {

enum class Known : unsigned char { Nothing, NoMatch, NoMatchFromHereOn };

struct Mode {
  bool path;
  bool noCase;
  bool brackets;
  // What is known of a pattern position after '*' and a text position, so
  // that a pattern of many '*' against a long text is tried once per
  // position pair rather than once per way of splitting the text; sized on
  // first use.
  const char* pattern;
  const char* text;
  std::vector<Known> failed;
  size_t columns = 0;
  size_t Slot(const char* p, const char* t) {
    if (failed.empty()) {
      columns = strlen(text) + 1;
      failed.resize((strlen(pattern) + 1) * columns);
    }
    return static_cast<size_t>(p - pattern) * columns + static_cast<size_t>(t - text);
  }
};

bool Agree(char p, char t, const Mode& m) {
  if (m.noCase)
    return tolower(static_cast<unsigned char>(p)) == tolower(static_cast<unsigned char>(t));
  return p == t;
}

// True when t may be taken by a wildcard.
bool Wild(char t, const Mode& m) { return t != '\0' && !(m.path && t == '/'); }

bool Match(const char* p, const char* t, Mode& m) {
  for (;;) {
    const char c = *p;
    if (c == '\0') return *t == '\0';
    if (c == '*') {
      while (*p == '*') ++p;
      if (*p == '\0') return !m.path || strchr(t, '/') == nullptr;
      if (m.path && *p == '/') {
        t = strchr(t, '/');
        if (t == nullptr) return false;
        continue;
      }
      const size_t start = m.Slot(p, t);
      size_t slot = start;
      for (;; ++t, ++slot) {
        if (m.failed[slot] == Known::NoMatchFromHereOn) break;
        if (m.failed[slot] == Known::Nothing) {
          if (Match(p, t, m)) return true;
          m.failed[slot] = Known::NoMatch;
        }
        if (!Wild(*t, m)) break;
      }
      // Every text position tried fails with every later one: a later '*'
      // loop reaching one of them stops there.
      std::fill(m.failed.begin() + static_cast<long>(start),
                m.failed.begin() + static_cast<long>(slot), Known::NoMatchFromHereOn);
      return false;
    }
    if (c == '?') {
      if (!Wild(*t, m)) return false;
    } else if (c == '[' && m.brackets) {
      if (!Wild(*t, m)) return false;
      p = PanMatchBracket(p + 1, *t);
      if (p == nullptr) return false;
      ++t;
      continue;
    } else if (*t == '\0' || !Agree(c, *t, m)) {
      return false;
    }
    ++p;
    ++t;
  }
}

}  // namespace

int PanMatch(const char* pattern, const char* text, char flags) {
  if (pattern == nullptr || text == nullptr) return 0;
  Mode m{(flags & PANMATCH_PATH) != 0,
         (flags & PANMATCH_NOCASE) && !(flags & PANMATCH_CASE),
         (flags & PANMATCH_NOBRACKET) == 0,
         pattern,
         text,
         {},
         0};
  return Match(pattern, text, m) ? 1 : 0;
}
