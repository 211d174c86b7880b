// Helpers of the StrMsg and character-set tests.
#pragma once

#include <cstdio>
#include <string>

#include "strmsg.h"

// A message on the test's storage that frees its buffers at the end.
struct TestMsg {
  StrMsg m;
  TestMsg() { StrMsgInit(&m); }
  ~TestMsg() { StrMsgFreeBuffers(&m); }
  TestMsg(const TestMsg&) = delete;
  TestMsg& operator=(const TestMsg&) = delete;
  StrMsg* operator&() { return &m; }
  StrMsg* operator->() { return &m; }
};

// Bytes as "32 30 35 00".
inline std::string HexOf(const void* data, size_t n) {
  const auto* b = static_cast<const unsigned char*>(data);
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    char h[4];
    snprintf(h, sizeof h, "%s%02X", i == 0 ? "" : " ", b[i]);
    out += h;
  }
  return out;
}
