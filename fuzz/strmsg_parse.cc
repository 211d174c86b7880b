// StrMsg parsing of a received text: the bytes in a buffer of exactly their
// size (as a receive buffer holds them) and as a borrowed text behind which
// NULs end it (byte or UTF-16); every field is read, some into small buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzzutil.h"
#include "strmsg.h"

namespace {

constexpr int kMaxFields = 100000;

void ReadAll(StrMsg* msg, int code) {
  if (code < 0 && msg->cursor == nullptr) return;
  char* first = nullptr;
  char* second = nullptr;
  StrMsgParseFields(msg, 2, &first, &second);
  char word[8];
  int number = 0;
  float real = 0;
  StrMsgUnpack(msg, "%s%d%f", word, sizeof word, &number, &real);
  for (int n = 0; n < kMaxFields; ++n) {
    const char* field = StrMsgParseNext(msg);
    if (field == nullptr) return;
    (void)strlen(field);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<char> bytes = FuzzBytes(data, size);
  StrMsg sized;
  StrMsgInit(&sized);
  StrMsgAttachBuf(&sized, bytes.data(), static_cast<int>(size), 0, 0);
  ReadAll(&sized, StrMsgParseStart(&sized, nullptr));
  StrMsgFreeBuffers(&sized);

  std::vector<char> text = FuzzBytes(data, size);
  text.insert(text.end(), STRMSG_END_NULS, '\0');
  StrMsg borrowed;
  StrMsgInit(&borrowed);
  ReadAll(&borrowed, StrMsgParseStart(&borrowed, text.data()));
  StrMsgFreeBuffers(&borrowed);

  StrMsg copy;
  StrMsgInit(&copy);
  if (StrMsgCopyIn(bytes.data(), static_cast<int>(size), &copy) == 0)
    ReadAll(&copy, StrMsgParseStart(&copy, nullptr));
  StrMsgFreeBuffers(&copy);
  return 0;
}
