// StrMsg parsing of a received text: the bytes in a buffer of exactly their
// size (as a receive buffer holds them), as a borrowed text behind which
// NULs end it (byte or UTF-16), and, where the bytes hold a whole byte text,
// that text borrowed in a block of exactly its bytes; every field is read,
// some into small buffers.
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

// The size of the byte text at the start of the bytes (fields ended by NUL,
// the text by one more NUL), or 0 when they do not hold a whole one, or hold
// the start of a UTF-16 message (a mark, then a digit or '-' in UTF-16),
// which is read up to its two NUL units, beyond its byte form.
size_t ByteTextSize(const std::vector<char>& b) {
  constexpr size_t kUnit = 2;
  const bool mark = b.size() > 2 * kUnit &&
                    ((b[0] == '\xFF' && b[1] == '\xFE') || (b[0] == '\xFE' && b[1] == '\xFF'));
  const char first = mark ? b[b[0] == '\xFF' ? 2 : 3] : '\0';
  if ((first >= '0' && first <= '9') || first == '-') return 0;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] != '\0') continue;
    if (i + 1 >= b.size()) return 0;
    if (b[i + 1] == '\0') return i + 2;
    ++i;  // the separator
  }
  return 0;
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

  if (const size_t n = ByteTextSize(bytes); n != 0) {
    std::vector<char> exact(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    StrMsg alone;
    StrMsgInit(&alone);
    ReadAll(&alone, StrMsgParseStart(&alone, exact.data()));
    StrMsgFreeBuffers(&alone);
  }

  StrMsg copy;
  StrMsgInit(&copy);
  if (StrMsgCopyIn(bytes.data(), static_cast<int>(size), &copy) == 0)
    ReadAll(&copy, StrMsgParseStart(&copy, nullptr));
  StrMsgFreeBuffers(&copy);
  return 0;
}
