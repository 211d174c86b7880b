// Exclude files of the split-mirror integrations: the syntax check and the
// match of both key forms.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "automaton.h"
#include "fuzzutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> text = FuzzText(data, size, 1);
  int line = 0;
  AutoCheckSyntax(&AutoKq, text.data(), &line);
  AutoCheckSyntax(&AutoZr, text.data(), &line);
  AutoMatchKq(text.data(), "50060E8005", 3);
  AutoMatchZr(text.data(), 10001, 3);
  return 0;
}
