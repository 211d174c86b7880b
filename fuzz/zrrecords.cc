// The ZR record parsers: LDEV lines and item names, and device files, which
// must read back as the same items once written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dbzr/irdbzr.h"
#include "fuzzutil.h"
#include "safemem.h"

static const char SrcId[] = "$Header: /src/fuzz/zrrecords.cc /main/1 2026/12/12 vorn $";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> text = FuzzText(data, size, 1);
  ZrLdevRecord record{};
  dbZR_parseLdevLine(text.data(), &record);
  uint32_t serial = 0, ldev = 0;
  dbZR_parseName(text.data(), &serial, &ldev);

  ZrCmItem* items = nullptr;
  int count = 0;
  if (dbZR_buffToStruct(text.data(), &items, &count) != 0) return 0;
  char* back = nullptr;
  dbZR_structToBuff(&back, items, count);
  ZrCmItem* again = nullptr;
  int againCount = 0;
  dbZR_buffToStruct(back, &again, &againCount);
  if (againCount != count) abort();
  if (again != nullptr) SAFE_FREE(again);
  if (back != nullptr) SAFE_FREE(back);
  if (items != nullptr) SAFE_FREE(items);
  return 0;
}
