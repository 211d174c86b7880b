// The KQ exclude file: the match of one LUN through the automaton, and the
// section tables (a section found by its array key and parsed into a table
// of excluded LUNs).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dbkq/dbkq.h"
#include "fuzzutil.h"
#include "safemem.h"

static const char SrcId[] = "$Header: /src/fuzz/kqexclude.cc /main/1 2026/12/12 vorn $";

namespace {
constexpr int kTableSize = 64;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> text = FuzzText(data, size, 1);
  std::vector<unsigned char> table(kTableSize);
  KQexclude_parse(table.data(), text.data(), kTableSize);
  for (const char* wwn : {"ABC", "", "50060E8005C26200"}) {
    const int excluded = dbKQ_lunCheckText(text.data(), wwn, 5);
    if (excluded < -1 || excluded > 1) abort();
    unsigned char* found = nullptr;
    dbKQ_ExclMatrixFromBuf(wwn, text.data(), kTableSize, &found);
    if (found != nullptr) SAFE_FREE(found);
  }
  return 0;
}
