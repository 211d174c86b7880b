// The cell's global options: an options message as the request server
// returns it, applied to the process-wide settings and the table overrides.
#include <cstddef>
#include <cstdint>

#include "fuzzutil.h"
#include "globopt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text = FuzzReceived(data, size);
  GlobalDispatch(text.data());
  OptDispatchGetMC(text.data());
  OptDispatchGetDP(text.data());
  return 0;
}
