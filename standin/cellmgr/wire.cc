/*
 * Turns messages into the bytes that travel on a connection and back, and renders text for the
 * wire log and for UTF-16 output. On the way out MsgEncode builds the payload and Frame puts its
 * four-byte big-endian length in front. On the way in ReadBe32 gives the length and MsgDecode
 * parses a payload that has already been cut to it. Nothing here keeps state between calls.
 */
#include "wire.h"

#include <charconv>

namespace cellmgr {

std::string MsgEncode(const Msg& m) {
  std::string t = std::to_string(m.code);
  t.push_back('\0');
  for (const std::string& f : m.fields) {
    // The blank tells an empty field from the end of the message, where a NUL stands in its place.
    // A field must hold no NUL itself, because MsgDecode ends the field there.
    t.push_back(' ');
    t += f;
    t.push_back('\0');
  }
  t.push_back('\0');
  return t;
}

bool MsgDecode(std::string_view t, Msg& out) {
  size_t nul = t.find('\0');
  if (nul == std::string_view::npos || nul == 0) return false;
  const char* first = t.data();
  const char* last = t.data() + nul;
  auto [end, ec] = std::from_chars(first, last, out.code);
  // "12x" stops before the x and fails, but out.code is 12 by then, so out means nothing after a
  // false return.
  if (ec != std::errc() || end != last) return false;
  out.fields.clear();
  size_t pos = nul + 1;
  while (pos < t.size()) {
    // For "205\0 a\0 \0\0" pos goes 4, 7, 9, and 9 is the last of 10 bytes, so the text is whole.
    if (t[pos] == '\0') return pos + 1 == t.size();
    size_t stop = t.find('\0', pos + 1);
    if (stop == std::string_view::npos) return false;
    out.fields.emplace_back(t.substr(pos + 1, stop - pos - 1));
    pos = stop + 1;
  }
  return false;
}

std::string FrameHeader(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

std::string Frame(std::string_view payload) {
  return FrameHeader(static_cast<uint32_t>(payload.size())) + std::string(payload);
}

uint32_t ReadBe32(const char* p) {
  // Going through unsigned char keeps a byte such as 0xfe from being sign-extended and spoiling
  // the higher bytes.
  auto b = [p](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(p[i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

std::string EscapeField(std::string_view f) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "\"";
  for (unsigned char c : f) {
    switch (c) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\t':
        s += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          s += "\\x";
          s.push_back(kHex[c >> 4]);
          s.push_back(kHex[c & 15]);
        } else {
          s.push_back(static_cast<char>(c));
        }
    }
  }
  s.push_back('"');
  return s;
}

std::string MsgLogText(const Msg& m) {
  std::string s = std::to_string(m.code);
  for (const std::string& f : m.fields) s += " " + EscapeField(f);
  return s;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at i, advancing i; bad input yields U+FFFD.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i++);
  if (c < 0x80) return c;
  // The lead bytes C0, C1 and F5 upwards fit no valid sequence, and 80 to BF only continue one.
  int extra = c >= 0xC2 && c < 0xE0   ? 1
              : c >= 0xE0 && c < 0xF0 ? 2
              : c >= 0xF0 && c < 0xF5 ? 3
                                      : -1;
  if (extra < 0) return kReplacement;
  // The mask keeps the lead byte's payload bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (byte(i) & 0xC0) != 0x80) return kReplacement;
    cp = cp << 6 | (byte(i++) & 0x3F);
  }
  // Two-byte forms need no check, as a lead of C2 already starts at 0x80.
  bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

void PutUnit(std::string& out, char16_t u, bool bigEndian) {
  char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
  out.push_back(bigEndian ? hi : lo);
  out.push_back(bigEndian ? lo : hi);
}

}  // namespace

std::string ToUtf16(std::string_view utf8, bool bigEndian) {
  std::string out;
  PutUnit(out, 0xFEFF, bigEndian);
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and so becomes D83D DE00.
      cp -= 0x10000;
      PutUnit(out, static_cast<char16_t>(0xD800 + (cp >> 10)), bigEndian);
      PutUnit(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)), bigEndian);
    } else {
      PutUnit(out, static_cast<char16_t>(cp), bigEndian);
    }
  }
  return out;
}

}  // namespace cellmgr
