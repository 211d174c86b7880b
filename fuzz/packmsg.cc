// Packed catalogue messages of a session manager or an agent: formatted,
// printed and extracted as the monitors do, against the build's catalogue.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzzutil.h"
#include "nls.h"
#include "packmsg.h"
#include "safemem.h"

static const char SrcId[] = "$Header: /src/fuzz/packmsg.cc /main/1 2026/12/12 vorn $";

namespace {

FILE* Sink = nullptr;

// The input as received: a StrMsg text, and a packed text that ends at its
// first NUL.
std::vector<char> Text(const uint8_t* data, size_t size) { return FuzzReceived(data, size); }

void Free(char* shown) {
  if (shown != nullptr) SAFE_FREE(shown);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  NlsOpenCatalog();  // the sandbox installs the build's catalogue
  Sink = fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> a = Text(data, size);
  Free(NlsFormatText(a.data()));
  std::vector<char> b = Text(data, size);
  Free(NlsFormatPackedMessage(b.data()));
  std::vector<char> c = Text(data, size);
  PrintPackedMessage(Sink, c.data());
  std::vector<char> d = FuzzText(data, size, 1);
  Free(NlsExtractFromSM(d.data()));
  return 0;
}
