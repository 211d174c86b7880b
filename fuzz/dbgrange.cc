// Trace ranges from "-debug" and ZX3DBG: the range text is set and levels
// are tested against it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dbg.h"
#include "fuzzutil.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DbgInit("fuzz", "1", "");  // the trace file goes to the sandbox's /tmp
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text = FuzzText(data, size, 1);
  DbgSetRanges(text.data());
  for (int level : {0, 1, -1, -2, 99, 300, 0x7FFFFFFF, static_cast<int>(0x80000000u)})
    DbgIsLevelOn(level);
  if (size >= 4) {
    int level;
    memcpy(&level, data, sizeof level);
    DbgIsLevelOn(level);
  }
  (void)strlen(DbgGetRanges());
  DbgSetRanges("1");
  return 0;
}
