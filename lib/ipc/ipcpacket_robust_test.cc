// Robustness of the packet receive: a raw peer on the loopback sends random
// headers (zero, huge, negative as signed, longer than the payload) and
// random or mutated payloads; every receive gives a size, 0 at the end of the
// stream, or -1 with a marked error, and a text received into a message
// parses within its buffer.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "erh.h"
#include "ipc.h"
#include "ipctestutil.h"
#include "robust_testutil.h"
#include "strmsg.h"

namespace {

constexpr int kRounds = 150;
constexpr int kReceiveTimeout = 5;  // seconds; the peer has ended its stream
constexpr size_t kSmallBuffer = 64;

using IpcPacketRobust = IpcTest;

std::string Payload(RobustGen& g) {
  if (g.OneIn(3)) return g.Bytes(g.Below(600));
  StrMsg m;
  StrMsgInit(&m);
  StrMsgStart(&m, nullptr, 0, static_cast<int>(g.Below(300)), 0);
  for (size_t k = g.Below(5); k > 0; --k)
    StrMsgAddField(&m, g.From("ab 0\xFF", g.Below(20)).c_str());
  std::string text(m.buf, static_cast<size_t>(m.length + 1));
  StrMsgFreeBuffers(&m);
  return g.OneIn(2) ? g.MutateSome(text) : text;
}

// The bytes of a few packets; the last header may promise more than follows.
std::vector<unsigned char> Stream(RobustGen& g) {
  std::vector<unsigned char> wire;
  for (size_t k = g.Below(4) + 1; k > 0; --k) {
    const std::string p = Payload(g);
    uint32_t n = static_cast<uint32_t>(p.size());
    switch (g.Below(8)) {
      case 0:
        n = 0xFFFFFFFFu;
        break;
      case 1:
        n = 0x80000000u;
        break;
      case 2:
        n = static_cast<uint32_t>(StrMsgMaxSize()) + 1;
        break;
      case 3:
        n += static_cast<uint32_t>(g.Below(100) + 1);
        break;  // more than follows
      case 4:
        n = static_cast<uint32_t>(g.Below(n + 1));
        break;  // less than follows
      default:
        break;
    }
    AppendPacket(&wire, p, n);
  }
  if (g.OneIn(4)) wire.resize(g.Below(wire.size() + 1));  // cut anywhere, even in a header
  return wire;
}

TEST_F(IpcPacketRobust, RandomHeadersAndPayloads) {
  RobustGen g(10001);
  RawListener listener;
  int texts = 0;
  for (int round = 0; round < kRounds; ++round) {
    Connected c;
    ConnectPair(listener, &c);
    const std::vector<unsigned char> wire = Stream(g);
    ASSERT_TRUE(WriteAll(c.peer, wire.data(), wire.size()));
    shutdown(c.peer, SHUT_WR);  // the stream ends after these bytes

    StrMsg* m = StrMsgCreate();
    for (int k = 0; k < 20; ++k) {
      ErhClear(__FILE__, __LINE__);
      int r;
      if (g.OneIn(2)) {
        r = IpcReceiveStrMsgL(c.handle, m);
        if (r > 0) {
          ++texts;
          // The received text parses within the message's buffer.
          const int code = StrMsgParseStart(m, nullptr);
          for (int f = 0; code != -1 && f < 100000 && StrMsgParseNext(m) != nullptr; ++f) {
          }
        }
      } else {
        char buf[kSmallBuffer];
        r = ipc_receiveDataEx(c.handle, buf, sizeof buf, kReceiveTimeout);
        EXPECT_LE(r, static_cast<int>(sizeof buf));
      }
      if (r < 0) {
        EXPECT_NE(ErhErrno(), 0);
      }
      if (r <= 0) break;
    }
    StrMsgDestroy(&m);
    IpcCloseConnection(c.handle);
  }
  EXPECT_GT(texts, kRounds / 4);  // most streams start with a readable packet
}

}  // namespace
