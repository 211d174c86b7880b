// Wildcard matching: a pattern, a text and the flags from the input.
#include <cstddef>
#include <cstdint>

#include "fuzzutil.h"
#include "panmatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char flags = static_cast<char>(
      data[0] & (PANMATCH_PATH | PANMATCH_NOCASE | PANMATCH_CASE | PANMATCH_NOBRACKET));
  std::vector<std::string> w = FuzzWords(data + 1, size - 1, 2);
  w.resize(2);
  PanMatch(w[0].c_str(), w[1].c_str(), flags);
  return 0;
}
