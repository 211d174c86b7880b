// The keyword scanner of specification texts, over both keyword tables and
// with ':' as a word character or not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzzutil.h"
#include "parscan.h"
#include "wltokens.h"

namespace {

const std::vector<char>* input;
size_t pos;
int NextChar(void*, void*) {
  return pos < input->size() ? static_cast<unsigned char>((*input)[pos++]) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> bytes = FuzzBytes(data, size);
  input = &bytes;
  const PsToken* tables[] = {WlDatalistTable, WlBarlistTable};
  for (int colon = 0; colon < 2; ++colon) {
    for (const PsToken* table : tables) {
      PsColonInWord = colon;
      pos = 0;
      int look = ' ';
      // Every token but the end consumes input, so size + 2 scans reach it.
      for (size_t n = 0; n < size + 2; ++n) {
        int option = 0, variant = 0;
        if (PsGetToken(NextChar, &look, nullptr, nullptr, table, &option, &variant) == PS_TOK_END)
          break;
      }
    }
  }
  PsColonInWord = 0;
  return 0;
}
