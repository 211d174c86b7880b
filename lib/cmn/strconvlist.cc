// In-place UTF-16 list helpers, character-range tests and the 6-bit text
// encoding.
#include <cstring>

#include "safemem.h"
#include "strconv.h"

static const char SrcId[] = "$Header: /src/lib/cmn/strconvlist.cc /main/1 2026/12/12 vorn $";

namespace {

// The narrowed text keeps one byte per unit, so a wide character costs its identity but not the
// length of the list.
constexpr unsigned char kNarrowedWide = '_';  // a unit above 255 after narrowing
constexpr int kSixBitOffset = 32;
constexpr unsigned kSixBitMask = 0x3F;

// Reading byte by byte gives the same value on any host and needs no alignment of p.
uint32_t unitLE(const unsigned char* p) { return p[0] | p[1] << 8; }
uint32_t unitBE(const unsigned char* p) { return p[0] << 8 | p[1]; }

// Elements of a list up to and including its ending empty string; at(i)
// gives element i.
template <typename At>
size_t listLength(At at) {
  // Starting as true makes a list whose first element is 0 one element long. The elements a 0 b 0
  // 0 count as 5, because only a 0 at a string's start ends the list.
  bool atStringStart = true;
  for (size_t i = 0;; ++i) {
    if (at(i) != 0)
      atStringStart = false;
    else if (atStringStart)
      return i + 1;
    else
      atStringStart = true;
  }
}

// Narrows the list after the mark unit at `list`; every unit becomes one
// byte, up to and including the ending empty string.
int narrow(void* list, uint32_t (*unitAt)(const unsigned char*)) {
  if (list == nullptr) return -1;
  auto* bytes = static_cast<unsigned char*>(list);
  const unsigned char* in = bytes + 2;
  // The length has to be known before the loop below, which overwrites the mark and then the units
  // themselves.
  const size_t n = listLength([&](size_t i) { return unitAt(in + 2 * i); });
  // Going upwards is safe in place: byte i is written while unit i sits at 2 + 2 * i, so no unread
  // unit is hit.
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = unitAt(in + 2 * i);
    bytes[i] = u > 0xFF ? kNarrowedWide : static_cast<unsigned char>(u);
  }
  return 1;
}

// The 64 values map to the characters 32 to 95, space to underscore.
char sixBit(unsigned v) { return static_cast<char>((v & kSixBitMask) + kSixBitOffset); }
// The mask wraps characters outside that range instead of rejecting them: 'a' (97) gives 65 and so
// 1, the same as '!'.
unsigned fromSixBit(char c) {
  return (static_cast<unsigned char>(c) - kSixBitOffset) & kSixBitMask;
}

}  // namespace

int StrNarrowLE(void* list) { return narrow(list, unitLE); }
int StrNarrowBE(void* list) { return narrow(list, unitBE); }

// Returns 0 and leaves the text alone when there is no mark, 1 after narrowing.
int StrNarrow(void* list) {
  switch (StrBomType(list)) {
    case STR_BOM_NONE:
      return 0;
    case STR_BOM_LE:
      return StrNarrowLE(list);
    case STR_BOM_BE:
      return StrNarrowBE(list);
    default:
      return -2;
  }
}

int StrWidenLE(char* list, int size) {
  if (list == nullptr || size < 0) return -1;
  // The list is read no further than the buffer; it widens to a mark and
  // two bytes per element.
  const size_t room = static_cast<size_t>(size);
  // Past the buffer the elements read as 0, so the search ends even for an unended list. Four
  // bytes "abcd" then count as 6, more than the room, and fail below.
  const size_t n = listLength([&](size_t i) { return i < room ? list[i] : 0; });
  // Nothing has been written yet, so a list that does not fit stays as it was. Six elements need 2
  // + 12 = 14 bytes; a size of 13 fails.
  if (n > room || 2 + 2 * n > room) return -1;
  auto* bytes = reinterpret_cast<unsigned char*>(list);
  // Runs from the last element down, since element k moves up to 2 + 2 * k and would overwrite
  // elements not yet moved in the other direction.
  for (size_t k = n; k-- > 0;) {
    bytes[2 + 2 * k] = bytes[k];
    bytes[3 + 2 * k] = 0;
  }
  bytes[0] = 0xFF;
  bytes[1] = 0xFE;
  return 1;
}

int StrSwapBytesList(uint16_t* list) {
  if (list == nullptr) return -1;
  // The count includes the ending zeros, which swapping leaves as they are.
  return StrSwapBytes(list, static_cast<int>(listLength([&](size_t i) { return list[i]; })));
}

int StrSwapBytes(uint16_t* units, int count) {
  if (units == nullptr) return -1;
  for (int i = 0; i < count; ++i) units[i] = static_cast<uint16_t>(units[i] << 8 | units[i] >> 8);
  return 0;
}

// Gives the widest class met: 7, 8, 16 or 20 bits, and 0 for null or empty text. A bound of -1
// looks at the first unit only; otherwise the scan stops once the result exceeds the bound.
int StrMaxBitsUTF16LE(const void* text, int bound) {
  if (text == nullptr) return 0;
  constexpr int kWidest = 20;
  const auto* p = static_cast<const unsigned char*>(text);
  int widest = 0;
  for (uint32_t u = unitLE(p); u != 0; p += 2, u = unitLE(p)) {
    // Only a high surrogate counts as 20. It comes first in a pair, so the scan ends before the
    // low one, which alone would count as 16.
    const int bits = u < 0x80 ? 7 : u < 0x100 ? 8 : (u >= 0xD800 && u < 0xDC00) ? kWidest : 16;
    if (bits > widest) widest = bits;
    if (bound == -1 || widest > bound || widest == kWidest) break;
  }
  return widest;
}

int StrUsesPUAspecialUTF16LE(const void* text) {
  if (text == nullptr) return 0;
  for (const auto* p = static_cast<const unsigned char*>(text); unitLE(p) != 0; p += 2) {
    const uint32_t u = unitLE(p);
    // Just the units that carry a raw byte 0x80 to 0xFF match, so 0xEE80 does and 0xEE7F does not.
    if (u >= STRCONV_CARRY_BASE + 0x80 && u <= STRCONV_CARRY_BASE + 0xFF) return 1;
  }
  return 0;
}

int StrIs7Bit(const char* text) {
  if (text == nullptr) return 1;
  for (const char* c = text; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) >= 0x80) return 0;
  }
  return 1;
}

// Three bytes become four characters, and a rest of one or two bytes becomes two or three, without
// padding. "abc" gives the values 24, 22, 9, 35 and so "86)C". On success the caller frees the
// result with SAFE_FREE.
int StrEncode6Bit(const char* bytes, char** result) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes != nullptr ? bytes : "");
  const size_t n = strlen(reinterpret_cast<const char*>(in));
  auto* out = static_cast<char*>(SAFE_MALLOC((n + 2) / 3 * 4 + 1));
  if (out == nullptr) return -1;
  char* o = out;
  for (size_t i = 0; i < n; i += 3) {
    const unsigned b0 = in[i];
    const unsigned b1 = i + 1 < n ? in[i + 1] : 0;
    const unsigned b2 = i + 2 < n ? in[i + 2] : 0;
    *o++ = sixBit(b0 >> 2);
    *o++ = sixBit(b0 << 4 | b1 >> 4);
    if (i + 1 < n) *o++ = sixBit(b1 << 2 | b2 >> 6);
    if (i + 2 < n) *o++ = sixBit(b2);
  }
  *o = '\0';
  *result = out;
  return 0;
}

int StrDecode6Bit(const char* text, char** result) {
  const char* in = text != nullptr ? text : "";
  const size_t n = strlen(in);
  // The extra 3 covers two bytes from an incomplete group and the NUL.
  auto* out = static_cast<unsigned char*>(SAFE_MALLOC(n / 4 * 3 + 3));
  if (out == nullptr) return -1;
  unsigned char* o = out;
  // A group needs two characters to yield a byte, so a single one left over is ignored.
  for (size_t i = 0; i + 1 < n; i += 4) {
    const unsigned v0 = fromSixBit(in[i]);
    const unsigned v1 = fromSixBit(in[i + 1]);
    *o++ = static_cast<unsigned char>(v0 << 2 | v1 >> 4);
    if (i + 2 < n) {
      const unsigned v2 = fromSixBit(in[i + 2]);
      *o++ = static_cast<unsigned char>(v1 << 4 | v2 >> 2);
      if (i + 3 < n) *o++ = static_cast<unsigned char>(v2 << 6 | fromSixBit(in[i + 3]));
    }
  }
  *o = '\0';
  *result = reinterpret_cast<char*>(out);
  return 0;
}
