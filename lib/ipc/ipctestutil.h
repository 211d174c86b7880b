// Test helpers of the IPC library: raw loopback peers, bounded in time.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "erh.h"
#include "ipc.h"
#include "ipcint.h"

inline constexpr int kTestWaitMs = 5000;  // bound of every wait of a test peer

// The library's second shortened to kShortSecondMs while the object lives,
// for tests of time-outs and retry sleeps.
inline constexpr int kShortSecondMs = 250;
struct ShortSeconds {
  ShortSeconds() { ipcI_millisPerSecond = kShortSecondMs; }
  ~ShortSeconds() { ipcI_millisPerSecond = IPC_MILLIS_PER_SECOND; }
  ShortSeconds(const ShortSeconds&) = delete;
  ShortSeconds& operator=(const ShortSeconds&) = delete;
};
// A number of those shortened seconds.
inline std::chrono::milliseconds ShortSecondsOf(double n) {
  return std::chrono::milliseconds(static_cast<long long>(n * kShortSecondMs));
}

// The library started afresh, and stopped after the test.
class IpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErhClear(__FILE__, __LINE__);
    ASSERT_EQ(IpcInit(), 0);
  }
  void TearDown() override { IpcExit(); }
};

// A raw TCP listener on 127.0.0.1 and an ephemeral port.
class RawListener {
 public:
  RawListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RawListener() { close(fd_); }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;
  int port() const { return port_; }
  int fd() const { return fd_; }
  // The next connection, or -1 when none arrives within the bound.
  int Accept() const {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kTestWaitMs) != 1) return -1;
    return accept(fd_, nullptr, nullptr);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A raw TCP connection to 127.0.0.1:port.
inline int RawConnect(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

inline bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Exactly n bytes, or fewer when the stream ends or the bound passes.
inline std::vector<unsigned char> ReadUpTo(int fd, size_t n) {
  std::vector<unsigned char> out;
  unsigned char buf[4096];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kTestWaitMs) != 1) break;
    const size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    const ssize_t r = read(fd, buf, want);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

// Appends one packet as a peer sends it: the 4-byte big-endian `length`, then
// `payload`. A length other than the payload's size makes a packet that
// promises more or less than follows.
inline void AppendPacket(std::vector<unsigned char>* wire, std::string_view payload,
                         uint32_t length) {
  const size_t at = wire->size();
  wire->resize(at + 4 + payload.size());
  unsigned char* p = wire->data() + at;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(length >> (24 - 8 * i));
  std::copy(payload.begin(), payload.end(), p + 4);
}

inline void AppendPacket(std::vector<unsigned char>* wire, std::string_view payload) {
  AppendPacket(wire, payload, static_cast<uint32_t>(payload.size()));
}

// One packet whose header announces exactly its payload.
inline std::vector<unsigned char> Packet(std::string_view payload) {
  std::vector<unsigned char> wire;
  AppendPacket(&wire, payload);
  return wire;
}

// A packet header alone, announcing `length` bytes.
inline std::vector<unsigned char> PacketHeader(uint32_t length) {
  std::vector<unsigned char> wire;
  AppendPacket(&wire, {}, length);
  return wire;
}

// An IPC handle connected to a raw peer on the loopback.
struct Connected {
  IpcHandle handle = -1;
  int peer = -1;
  ~Connected() {
    if (peer >= 0) close(peer);
  }
};

inline void ConnectPair(const RawListener& l, Connected* c) {
  c->handle = IpcConnectToProcess("localhost", l.port(), 0);
  ASSERT_GE(c->handle, 0);
  c->peer = l.Accept();
  ASSERT_GE(c->peer, 0);
}

inline bool IsBlocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0; }

// Whether a TCP socket sends small writes at once (Nagle's algorithm off).
inline bool SendsAtOnce(int fd) {
  int on = 0;
  socklen_t len = sizeof on;
  return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on != 0;
}
