// Password scrambler: codec A (letters per UTF-16 unit) and codec B (hex
// digits offset by a seeded pseudo-random sequence).
#include "scramble.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "safemem.h"
#include "str.h"
#include "strconv.h"

// Codec A runs text through UTF-16 units and spells each unit's four nibbles as letters; decoding
// rebuilds the units and converts them back. Codec B writes its seed first, and the decoder
// reseeds rand() from it and draws one value per byte in the same order. Both codec B calls
// therefore reset the C library's process-wide random sequence.
static const char SrcId[] = "$Header: /src/lib/xtra/scramble.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kBase = 'B';         // letter of the 4-bit value 0
constexpr int kLettersPerUnit = 4;  // codec A: letters per UTF-16 unit
constexpr int kSeedDigits = 4;      // codec B: hex digits of the seed
constexpr unsigned kSeedMask = 0xFFFF;

// The mask lets callers pass a whole byte and get the letter of its low half.
char Letter(unsigned nibble) { return static_cast<char>(kBase + (nibble & 0xF)); }

// Wraps any character into 0 to 15, so 'A', one below the base, gives 15.
unsigned Nibble(char letter) { return static_cast<unsigned>(letter - kBase) & 0xF; }

char HexDigit(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10); }

unsigned HexValue(char c) { return static_cast<unsigned>(c < 'A' ? c - '0' : c - 'A' + 10); }

}  // namespace

char* ScrambleEncode(const char* text) {
  uint16_t* units = DynConvS2W(text != nullptr ? text : "", STRCONV_SECRET);
  if (units == nullptr) return nullptr;
  size_t n = 0;
  while (units[n] != 0) ++n;
  char* out = static_cast<char*>(SAFE_MALLOC(kLettersPerUnit * n + 2));
  if (out != nullptr) {
    // Zeroing also supplies the NUL after the last letter, and makes an empty input an empty text.
    memset(out, 0, kLettersPerUnit * n + 2);
    char* p = out;
    for (size_t i = 0; i < n; ++i) {
      // For 'a' (0x61, high byte 0) the nibbles 1, 6, 0, 0 become "CHBB".
      const unsigned bytes[] = {units[i] & 0xFFu, static_cast<unsigned>(units[i]) >> 8};
      for (unsigned b : bytes) {
        *p++ = Letter(b);
        *p++ = Letter(b >> 4);
      }
    }
  }
  // Outside the allocation check, so the clear units are wiped even when no output block was
  // obtained.
  StrWipe(units, n * sizeof *units);  // the password in clear
  SAFE_FREE(units);
  return out;
}

char* ScrambleDecode(const char* text) {
  // Integer division drops an incomplete group: 13 letters give 3 units.
  const size_t n = text != nullptr ? strlen(text) / kLettersPerUnit : 0;
  uint16_t* units = static_cast<uint16_t*>(SAFE_MALLOC(2 * n + 2));
  if (units == nullptr) return nullptr;
  memset(units, 0, 2 * n + 2);
  for (size_t i = 0; i < n; ++i) {
    const char* c = text + kLettersPerUnit * i;
    const unsigned low = Nibble(c[0]) | Nibble(c[1]) << 4;
    const unsigned high = Nibble(c[2]) | Nibble(c[3]) << 4;
    // "KPBB" gives low = 9 + 14 * 16 = 0xE9 and high = 0, the unit 0x00E9.
    units[i] = static_cast<uint16_t>(low + 256 * high);
  }
  char* out = DynConvW2S(units, STRCONV_SECRET);
  StrWipe(units, n * sizeof *units);  // the password in clear
  SAFE_FREE(units);
  return out;
}

int ScrByteToHex(unsigned char value, char* out) {
  out[0] = HexDigit(value >> 4);
  out[1] = HexDigit(value & 0xF);
  return 2;
}

unsigned char ScrHexToByte(const char* pair) {
  return static_cast<unsigned char>((HexValue(pair[0]) << 4) + HexValue(pair[1]));
}

int ScrambleRandEncode(const void* bytes, int length, char* out) {
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  // Counting the NUL makes the decoded bytes a terminated text again.
  if (length < 0) length = static_cast<int>(strlen(static_cast<const char*>(bytes))) + 1;
  srand(static_cast<unsigned>(time(nullptr)));
  rand();
  const unsigned seed = static_cast<unsigned>(rand()) & kSeedMask;
  char* p = out;
  p += ScrByteToHex(static_cast<unsigned char>(seed >> 8), p);
  p += ScrByteToHex(static_cast<unsigned char>(seed & 0xFF), p);
  // Reseeding with the 16-bit value just written starts the sequence where the decoder will start
  // it.
  srand(seed);
  // Sums wrap at 256: 0xF0 plus a draw ending in 0x25 is stored as "15", and the decoder's
  // subtraction wraps back to 0xF0.
  for (int i = 0; i < length; ++i)
    p += ScrByteToHex(static_cast<unsigned char>(in[i] + static_cast<unsigned>(rand())), p);
  *p = '\0';
  return static_cast<int>(p - out);
}

int ScrambleRandDecode(const char* text, void* out, int maximum) {
  unsigned char* o = static_cast<unsigned char*>(out);
  // A text that ends inside its seed decodes to nothing.
  if (text == nullptr || strnlen(text, kSeedDigits) < static_cast<size_t>(kSeedDigits)) return 0;
  // "0123" gives 1 * 256 + 35 = 291.
  const unsigned seed = ScrHexToByte(text) * 256u + ScrHexToByte(text + 2);
  srand(seed & kSeedMask);
  int n = 0;
  // Whole pairs only: a lone last digit is not read past its NUL.
  for (const char* p = text + kSeedDigits; p[0] != '\0' && p[1] != '\0' && n < maximum; p += 2)
    o[n++] = static_cast<unsigned char>(ScrHexToByte(p) - static_cast<unsigned>(rand()));
  return n;
}
