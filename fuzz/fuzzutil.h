// Helpers of the libFuzzer targets: the input as texts of exactly their
// size, so that the address checker catches any read past them.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "strmsg.h"
#include "zx3file.h"

// The bytes of the input in a heap block of exactly their size.
inline std::vector<char> FuzzBytes(const uint8_t* data, size_t size) {
  return std::vector<char>(data, data + size);
}

// A received message: the bytes with the NULs that the IPC receive writes
// behind a payload, which end a byte text and a UTF-16 text alike.
inline std::vector<char> FuzzReceived(const uint8_t* data, size_t size) {
  std::vector<char> text = FuzzBytes(data, size);
  text.insert(text.end(), STRMSG_END_NULS, '\0');
  return text;
}

// The input cut at its first NUL and terminated by `nuls` NULs: a string
// (one NUL) or a StrMsg text (two), in a block of exactly that size.
inline std::vector<char> FuzzText(const uint8_t* data, size_t size, size_t nuls) {
  std::string s(reinterpret_cast<const char*>(data), size);
  s.resize(s.find('\0') == std::string::npos ? s.size() : s.find('\0'));
  std::vector<char> out(s.begin(), s.end());
  out.insert(out.end(), nuls, '\0');
  return out;
}

// The input split at its NUL bytes into at most `most` strings.
inline std::vector<std::string> FuzzWords(const uint8_t* data, size_t size, size_t most) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0)
      words.back() += static_cast<char>(data[i]);
    else if (words.size() < most)
      words.emplace_back();
  }
  return words;
}

// The peer of a receive under test: writes the input to fd, as much as the
// socket's buffer takes without waiting, then ends the stream.
inline void FuzzFeedAndEnd(int fd, const uint8_t* data, size_t size) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  CmnWriteAll(fd, data, size);  // stops at the first write that would block
  shutdown(fd, SHUT_WR);
}
