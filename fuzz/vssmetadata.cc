// The packed writer documents of a VSS metadata record: the documents
// unpacked hold no more bytes than the text, or none are given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzutil.h"
#include "vorndbvss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text = FuzzText(data, size, 1);
  VssMetadataInfo record{};
  record.packed_metadata = text.data();
  std::vector<std::string> docs;
  const int rc = UnpackMetadata(&record, &docs);
  size_t bytes = 0;
  for (const std::string& d : docs) bytes += d.size();
  if (bytes > text.size() || (rc != 0 && !docs.empty())) abort();
  return 0;
}
