// The cell's user-class specification: read, looked up and written.
#include <cstddef>
#include <cstdint>

#include "AdminParsers.h"
#include "fuzzutil.h"
#include "safemem.h"

// Runs one input through parsing, lookup and formatting of user classes without comparing any
// result; the formatted text may be NULL, and text and list are both released before the next
// input.
static const char SrcId[] = "$Header: /src/fuzz/userclass.cc /main/1 2026/12/12 vorn $";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text = FuzzText(data, size, 1);
  UserClass* classes = AdmParseClasses(text.data());
  AdmFindClass(classes, "admin");
  char* written = AdmFormatClasses(classes);
  if (written != nullptr) SAFE_FREE(written);
  AdmFreeClassList(classes);
  return 0;
}
