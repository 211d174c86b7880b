// The password scrambler's decoders: codec A of any text, and every text
// encoded must decode to itself; codec B of any text into a bounded buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzutil.h"
#include "safemem.h"
#include "scramble.h"

static const char SrcId[] = "$Header: /src/fuzz/scramble.cc /main/1 2026/12/12 vorn $";

namespace {
constexpr int kOutSize = 64;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> text = FuzzText(data, size, 1);
  char* plain = ScrambleDecode(text.data());
  if (plain != nullptr) SAFE_FREE(plain);

  char* scrambled = ScrambleEncode(text.data());
  if (scrambled == nullptr) abort();
  char* back = ScrambleDecode(scrambled);
  if (back == nullptr || strcmp(back, text.data()) != 0) abort();
  SAFE_FREE(back);
  SAFE_FREE(scrambled);

  std::vector<unsigned char> out(kOutSize);
  if (ScrambleRandDecode(text.data(), out.data(), kOutSize) > kOutSize) abort();
  return 0;
}
