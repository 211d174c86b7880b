// The VSS record parsers: clone and metadata records, read quickly and
// fully; a record that reads fully is written and must read fully again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dbvss/dbvss.h"
#include "fuzzutil.h"
#include "safemem.h"

static const char SrcId[] = "$Header: /src/fuzz/vssrecords.cc /main/1 2026/12/12 vorn $";

namespace {

union AnyRecord {
  VssCloneInfo clone;
  VssMetadataInfo metadata;
};

void ReadBack(const VssItemDescriptor& kind, const void* record) {
  char* text = nullptr;
  if (kind.build(record, &text) != 0) return;
  AnyRecord again{};
  if (kind.parse(text, &again, 1) != 0) abort();
  kind.free(&again);
  SAFE_FREE(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> text = FuzzText(data, size, 1);
  for (const VssItemDescriptor* kind : {&VssCloneDescriptor, &VssMetadataDescriptor}) {
    for (int full : {0, 1}) {
      AnyRecord record{};
      if (kind->parse(text.data(), &record, full) == 0 && full) ReadBack(*kind, &record);
      kind->free(&record);
    }
  }
  return 0;
}
