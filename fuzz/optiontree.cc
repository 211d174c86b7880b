// Option-tree texts: parsed, dumped, and the dump parsed again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bpopt.h"
#include "fuzzutil.h"
#include "safemem.h"

static const char SrcId[] = "$Header: /src/fuzz/optiontree.cc /main/1 2026/12/12 vorn $";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bytes after the first NUL are dropped: "a", NUL, "b" is parsed as "a".
  const std::vector<char> text = FuzzText(data, size, 1);
  BpOpt top{};
  BP_InitOpt(&top, "top");
  BP_ParseBuffer(text.data(), "fuzz", &top);
  char* dump = BP_Dump(&top);
  if (dump != nullptr) {
    BpOpt again{};
    BP_InitOpt(&again, "top");
    // The dump goes into a tree of its own, freed before top; the two trees are not compared.
    BP_ParseBuffer(dump, "dump", &again);
    BP_FreeOpt(&again);
    SAFE_FREE(dump);
  }
  BP_FreeOpt(&top);
  return 0;
}
