// Helpers of the robustness tests: a seeded generator of random and mutated
// inputs. Only raw engine outputs are used, so a seed gives the same inputs
// on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

class RobustGen {
 public:
  explicit RobustGen(uint32_t seed) : engine_(seed) {}

  // 0 .. n-1 (n > 0).
  size_t Below(size_t n) { return static_cast<size_t>(engine_()) % n; }
  bool OneIn(size_t n) { return Below(n) == 0; }
  char Byte() { return static_cast<char>(engine_() & 0xFF); }
  char Pick(const std::string& alphabet) { return alphabet[Below(alphabet.size())]; }

  // n random bytes of the whole byte range.
  std::string Bytes(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += Byte();
    return out;
  }

  // n bytes drawn from the alphabet.
  std::string From(const std::string& alphabet, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += Pick(alphabet);
    return out;
  }

  // A number text that breaks assumptions: huge, negative, hex, empty.
  std::string OddNumber() {
    static const char* const numbers[] = {"0",
                                          "-1",
                                          "-2147483648",
                                          "2147483647",
                                          "2147483648",
                                          "4294967295",
                                          "99999999999999999999",
                                          "-99999999999",
                                          "0x7fffffff",
                                          "0xffffffff",
                                          "",
                                          " ",
                                          "1e308",
                                          "-0",
                                          "18446744073709551616",
                                          "+5",
                                          "007",
                                          "1.5"};
    return numbers[Below(sizeof numbers / sizeof numbers[0])];
  }

  // One mutation of the input: flips, truncation, duplicated or removed
  // ranges, inserted NUL / 0x03 / 0x07 bytes, odd numbers.
  std::string Mutate(std::string s) {
    static const char special[] = {'\0', '\x03', '\x07', '\xff', '\xfe', ' ', '"', '\'', '\n', '%',
                                   '[',  ']',    ':',    '\\',   '{',    '}', ';', '*',  '-',  '.'};
    const size_t pos = s.empty() ? 0 : Below(s.size() + 1);
    switch (Below(9)) {
      case 0:  // flip a byte
        if (!s.empty()) s[Below(s.size())] ^= static_cast<char>(1u << Below(8));
        break;
      case 1:  // truncate
        s.resize(pos);
        break;
      case 2: {  // duplicate a range
        const size_t n = Below(s.size() - pos + 1);
        s.insert(pos, s.substr(pos, n));
        break;
      }
      case 3:  // remove a range
        s.erase(pos, Below(s.size() - pos + 1));
        break;
      case 4:  // insert a special byte
      case 5:
        s.insert(pos, 1, special[Below(sizeof special)]);
        break;
      case 6:  // insert an odd number
        s.insert(pos, OddNumber());
        break;
      case 7:  // overwrite with a random byte
        if (!s.empty()) s[Below(s.size())] = Byte();
        break;
      default:  // a long run of one byte
        s.insert(pos, Below(4096) + 1, special[Below(sizeof special)]);
        break;
    }
    return s;
  }

  // One to four mutations.
  std::string MutateSome(std::string s) {
    for (size_t k = Below(4) + 1; k > 0; --k) s = Mutate(std::move(s));
    return s;
  }

  std::mt19937& Engine() { return engine_; }

 private:
  std::mt19937 engine_;
};

// The bytes in a heap block of exactly their size, so that a read past the
// end is caught by the address checker.
inline std::vector<char> ExactCopy(const std::string& s) {
  return std::vector<char>(s.begin(), s.end());
}
