// Internals shared by the files of the ZR record layer.
#pragma once

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "safemem.h"

inline constexpr int ZR_LVL = 99;       // function frames
inline constexpr int ZR_LVL_STEP = 35;  // progress

// Lists the type's group for a walk: 0 with the list, or -1 (the listing
// failed; no list at all: 1007 of the severity; not a file list: 1009).
int zrI_listGroup(const char* fn, int type, int noListSeverity, char** list);
// The text of a file of the type; -1 when it cannot be read.
int zrI_read(int type, const char* name, std::string& text);

// The words of a text, split at white space.
std::vector<std::string_view> zrI_words(std::string_view text);
// A whole word as a decimal number of the type (an optional sign).
template <typename T>
bool zrI_number(std::string_view word, T* out) {
  if (!word.empty() && word[0] == '+') word.remove_prefix(1);
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *out);
  return ec == std::errc() && !word.empty() && end == word.data() + word.size();
}
// Copies a word into dest (size bytes); false when it does not fit.
bool zrI_copy(char* dest, size_t size, std::string_view word);

// Keeps the first error code met while a walk goes on over bad files.
struct ZrRemembered {
  int code = 0;
  void Keep(int c) {
    if (code == 0) code = c;
  }
  // The end of a walk: a remembered code is marked when nothing is; the
  // result is -1 when an error is marked.
  int Finish(const char* fn, int ret);
};

// A heap copy of the elements (NULL for none), freed with safe_free.
template <typename T>
T* zrI_heapArray(const std::vector<T>& v, const char* src, int line) {
  if (v.empty()) return nullptr;
  T* out = static_cast<T*>(safe_malloc(sizeof(T) * v.size(), src, line));
  if (out != nullptr) memcpy(static_cast<void*>(out), v.data(), sizeof(T) * v.size());
  return out;
}
