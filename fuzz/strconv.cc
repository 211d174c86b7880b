// Character-set conversion of received texts and data files: UTF-16 to
// UTF-8 and back in every input mode, bounded by the bytes given, and the
// in-place conversion of a received data file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzzutil.h"
#include "safemem.h"
#include "strconv.h"

static const char SrcId[] = "$Header: /src/fuzz/strconv.cc /main/1 2026/12/12 vorn $";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the options, the rest is the input.
  const int options = data[0] & (STRCONV_LIST | STRCONV_COUNTED | STRCONV_NO_MARK |
                                 STRCONV_WRITE_MARK | STRCONV_BIG_ENDIAN);
  std::vector<char> in = FuzzBytes(data + 1, size - 1);
  const int count = static_cast<int>(in.size());
  if (count >= 2) {
    StrMsg out;
    StrMsgInit(&out);
    StrConvUTF16ToUTF8(in.data(), &out, count / 2, options | STRCONV_COUNTED);
    StrConvUTF16ToUTF8(in.data(), &out, count / 2, options | STRCONV_LIST);
    StrMsgFreeBuffers(&out);
  }
  StrMsg wide;
  StrMsgInit(&wide);
  StrConvUTF8ToUTF16(in.data(), &wide, count, options | STRCONV_COUNTED);
  StrMsgFreeBuffers(&wide);

  char small[16];
  StrMsg borrowed;
  StrMsgInit(&borrowed);
  StrMsgAttachBuf(&borrowed, small, sizeof small, 0, 0);
  if (count >= 2) StrConvUTF16ToUTF8(in.data(), &borrowed, count / 2, options | STRCONV_COUNTED);

  // A received data file: its length in bytes, converted in place.
  char* file = static_cast<char*>(SAFE_MALLOC(in.size() + 2));
  if (file == nullptr) return 0;
  if (!in.empty()) memcpy(file, in.data(), in.size());
  file[in.size()] = file[in.size() + 1] = '\0';
  int length = count;
  StrConvBufferToUTF8(
      &file, &length,
      ((data[0] & 0x80) != 0 ? STRCONV_SHRINK : 0) | ((data[0] & 0x40) != 0 ? STRCONV_SECRET : 0));
  SAFE_FREE(file);
  return 0;
}
