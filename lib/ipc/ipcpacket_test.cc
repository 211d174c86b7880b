#include "ipc.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cmnintr.h"
#include "erh.h"
#include "ipcint.h"
#include "ipctestutil.h"
#include "secretwatch_testutil.h"
#include "strconv.h"
#include "strmsg.h"
#include "tracetest.h"

namespace {

using Clock = std::chrono::steady_clock;

class IpcPacket : public IpcTest {
 protected:
  void SetUp() override {
    IpcTest::SetUp();
    ConnectPair(listener_, &c_);
  }
  // A new connection whose peer sent the bytes and closed.
  void ConnectSentAndClosed(const std::vector<unsigned char>& bytes, Connected* c) {
    ConnectPair(listener_, c);
    ASSERT_TRUE(WriteAll(c->peer, bytes.data(), bytes.size()));
    close(c->peer);
    c->peer = -1;
  }
  RawListener listener_;
  Connected c_;
};

// Record boundaries of a SOCK_SEQPACKET pair show every single write.
class IpcPacketWrites : public IpcTest {
 protected:
  void SetUp() override {
    IpcTest::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv_), 0);
    handle_ = IpcAttachConnection(sv_[0], sv_[0]);
    ASSERT_GE(handle_, 0);
  }
  void TearDown() override {
    IpcTest::TearDown();
    close(sv_[1]);
  }
  // Sizes of the records waiting at the peer.
  std::vector<size_t> Records() {
    std::vector<size_t> sizes;
    std::vector<char> buf(1 << 16);
    pollfd p{sv_[1], POLLIN, 0};
    while (poll(&p, 1, 0) == 1) {
      const ssize_t n = recv(sv_[1], buf.data(), buf.size(), 0);
      if (n <= 0) break;
      sizes.push_back(static_cast<size_t>(n));
    }
    return sizes;
  }
  int sv_[2] = {-1, -1};
  IpcHandle handle_ = -1;
};

TEST_F(IpcPacketWrites, SmallPacketsLeaveInOneWriteLargerOnesInTwo) {
  const struct {
    int length;
    std::vector<size_t> writes;
    int result;
  } cases[] = {
      {0, {4}, 4}, {1, {5}, 5}, {252, {256}, 256}, {253, {4, 253}, 253}, {5000, {4, 5000}, 5000},
  };
  for (const auto& c : cases) {
    const std::string payload(static_cast<size_t>(c.length), 'p');
    EXPECT_EQ(IpcSendData(handle_, payload.data(), c.length), c.result) << c.length;
    EXPECT_EQ(Records(), c.writes) << c.length;
  }
}

TEST_F(IpcPacket, BytesOnTheWireAreLengthThenPayload) {
  const std::string payload = "hello";
  ASSERT_EQ(IpcSendData(c_.handle, payload.data(), 5), 9);
  const std::string big(300, 'x');
  ASSERT_EQ(IpcSendData(c_.handle, big.data(), 300), 300);
  std::vector<unsigned char> want = Packet(payload);
  AppendPacket(&want, big);
  EXPECT_EQ(ReadUpTo(c_.peer, want.size()), want);
  EXPECT_EQ(PacketHeader(300), (std::vector<unsigned char>{0, 0, 1, 0x2C}));
}

TEST_F(IpcPacket, StrMsgTravelsWithItsFinalNul) {
  StrMsg* m = StrMsgCreate();
  ASSERT_EQ(StrMsgStart(m, nullptr, 0, 205, 0), 0);
  ASSERT_EQ(StrMsgAddField(m, "a"), 0);
  ASSERT_EQ(StrMsgAddField(m, ""), 0);
  ASSERT_EQ(IpcSendStrMsgL(c_.handle, m), 14);
  const std::vector<unsigned char> want = {0, 0, 0, 10, '2', '0', '5', 0, ' ', 'a', 0, ' ', 0, 0};
  EXPECT_EQ(ReadUpTo(c_.peer, want.size()), want);
  StrMsgDestroy(&m);
}

TEST_F(IpcPacket, EmptyStrMsgIsOneNul) {
  StrMsg empty;
  StrMsgInit(&empty);
  ASSERT_EQ(IpcSendStrMsgL(c_.handle, &empty), 5);
  EXPECT_EQ(ReadUpTo(c_.peer, 5), (std::vector<unsigned char>{0, 0, 0, 1, 0}));
}

TEST_F(IpcPacket, SendStrMsgSendsTheHandlesMessage) {
  ASSERT_EQ(IpcNewStrMsgs(c_.handle), 0);
  StrMsg* m = IpcGetStrMsg(c_.handle);
  ASSERT_EQ(StrMsgStart(m, nullptr, 0, 7, 0), 0);
  ASSERT_EQ(IpcSendStrMsg(c_.handle), 7);
  EXPECT_EQ(ReadUpTo(c_.peer, 7), (std::vector<unsigned char>{0, 0, 0, 3, '7', 0, 0}));
}

TEST_F(IpcPacket, ReceivesIntoBufferAndMessage) {
  const std::string_view text("12\0 x\0\0", 7);
  std::vector<unsigned char> wire = Packet("abc");
  AppendPacket(&wire, text);
  ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
  char buf[8] = {};
  ASSERT_EQ(IpcReceiveData(c_.handle, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  StrMsg* m = StrMsgCreate();
  ASSERT_EQ(IpcReceiveStrMsgL(c_.handle, m), static_cast<int>(text.size()));
  EXPECT_EQ(IpcGetEntry(c_.handle, "test")->receiveMsg, &StrGlobalMsg);  // lent for one receive
  EXPECT_EQ(StrMsgParseStart(m, nullptr), 12);
  EXPECT_STREQ(StrMsgParseNext(m), "x");
  StrMsgDestroy(&m);
}

TEST_F(IpcPacket, ZeroLengthPacketAndEndOfStreamReturnZero) {
  const std::vector<unsigned char> wire = PacketHeader(0);
  ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
  char buf[4];
  EXPECT_EQ(IpcReceiveData(c_.handle, buf, sizeof buf), 0);
  close(c_.peer);
  c_.peer = -1;
  EXPECT_EQ(IpcReceiveData(c_.handle, buf, sizeof buf), 0);
  EXPECT_EQ(ErhErrno(), 0);
}

// The same streams through the receive that tells an empty packet from the
// end of the stream: each case is what the peer sends before it closes,
// and the results of the receives until the end.
TEST_F(IpcPacket, ReceivePacketOrEndTellsAnEmptyPacketFromTheEnd) {
  const struct {
    std::vector<unsigned char> bytes;
    std::vector<int> results;
  } cases[] = {
      {{}, {IPC_STREAM_ENDED}},
      {PacketHeader(0), {0, IPC_STREAM_ENDED}},
      {Packet("abc"), {3, IPC_STREAM_ENDED}},
      {{0, 0}, {IPC_STREAM_ENDED}},
      {{0, 0, 0, 10, 'a', 'b', 'c'}, {IPC_STREAM_ENDED}},
  };
  for (const auto& c : cases) {
    Connected other;
    ASSERT_NO_FATAL_FAILURE(ConnectSentAndClosed(c.bytes, &other));
    for (int expected : c.results) {
      char buf[16];
      EXPECT_EQ(IpcReceivePacketOrEnd(other.handle, buf, sizeof buf), expected) << c.bytes.size();
      EXPECT_EQ(ErhErrno(), 0) << c.bytes.size();
    }
  }
}

TEST_F(IpcPacket, ReceivePacketOrEndFailsAsTheReceive) {
  const std::vector<unsigned char> wire = Packet(std::string(20, 'z'));
  ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
  char buf[10];
  EXPECT_EQ(IpcReceivePacketOrEnd(c_.handle, buf, sizeof buf), -1);
  EXPECT_EQ(ErhErrno(), EIPCPACKETSIZE);
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcReceivePacketOrEnd(IPC_MAX_HANDLES, buf, sizeof buf), -1);
  EXPECT_EQ(ErhErrno(), EIPCBADHANDLE);
}

TEST_F(IpcPacket, BufferTooSmallRefusesWith3030AndLeavesPayloadUnread) {
  const std::vector<unsigned char> wire = Packet(std::string(200, 'z'));
  ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
  char buf[100];
  EXPECT_EQ(IpcReceiveData(c_.handle, buf, sizeof buf), -1);
  EXPECT_EQ(ErhErrno(), EIPCPACKETSIZE);
  EXPECT_EQ(ErhSeverity(), ERH_SEV_2);
  // The payload is what the connection gives next.
  char rest[200];
  ASSERT_EQ(ipcI_receivePacket(c_.handle, IpcGetReadSocket(c_.handle), rest, sizeof rest, 0, 0),
            200);
  EXPECT_EQ(std::string(rest, sizeof rest), std::string(200, 'z'));
}

// Bytes waiting in the socket of fd.
int Unread(int fd) {
  int n = -1;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// A connection the library opened reads what the socket holds at once: the
// next packet then waits in the handle, and the waits see it although the
// socket is empty.
TEST_F(IpcPacket, PacketsThatArrivedTogetherAreReadAtOnceAndWaitInTheHandle) {
  std::vector<unsigned char> wire;
  AppendPacket(&wire, "first");
  AppendPacket(&wire, "second");
  ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
  char buf[16] = {};
  ASSERT_EQ(IpcReceiveData(c_.handle, buf, sizeof buf), 5);
  EXPECT_EQ(Unread(IpcGetReadSocket(c_.handle)), 0);
  EXPECT_EQ(IpcWaitForIpcEventOnHandle(c_.handle, 0), IPC_WAIT_TCP_READABLE);
  EXPECT_EQ(IpcWaitForIpcEvent(0), c_.handle);
  ASSERT_EQ(IpcReceiveData(c_.handle, buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf, 6), "second");
  EXPECT_EQ(IpcWaitForIpcEventOnHandle(c_.handle, 0), -1);  // nothing left
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_TIMEOUT);
}

// Packets of every size around the header, the small packet and the
// read-ahead, arriving in chunks that cut them anywhere: each is received
// whole and in order.
TEST_F(IpcPacket, PacketsCutAnywhereAreReceivedWholeAndInOrder) {
  const std::vector<int> sizes = {0,     1,     3,     4,     5,      252, 253, 4095,
                                  65531, 65532, 65535, 65536, 100000, 7,   0,   70000};
  std::vector<unsigned char> wire;
  for (size_t i = 0; i < sizes.size(); ++i)
    AppendPacket(&wire, std::string(static_cast<size_t>(sizes[i]), static_cast<char>('a' + i)));
  const int peer = c_.peer;
  std::thread writer([peer, &wire] {
    unsigned seed = 7;
    for (size_t at = 0; at < wire.size();) {
      seed = seed * 1103515245 + 12345;
      const size_t chunk = std::min<size_t>(1 + (seed >> 8) % 9000, wire.size() - at);
      if (!WriteAll(peer, wire.data() + at, chunk)) return;
      at += chunk;
    }
  });
  std::vector<char> buf(100001);
  for (size_t i = 0; i < sizes.size(); ++i) {
    ASSERT_EQ(IpcReceiveData(c_.handle, buf.data(), static_cast<int>(buf.size())), sizes[i]) << i;
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(sizes[i])),
              std::string(static_cast<size_t>(sizes[i]), static_cast<char>('a' + i)))
        << i;
  }
  writer.join();
}

// A descriptor attached from outside is read no further than the packet:
// its owner may go on reading it.
TEST_F(IpcPacket, AttachedDescriptorIsReadNoFurtherThanThePacket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const IpcHandle h = IpcAttachConnection(sv[0], sv[0]);
  ASSERT_GE(h, 0);
  std::vector<unsigned char> wire;
  AppendPacket(&wire, "first");
  AppendPacket(&wire, "second");
  ASSERT_TRUE(WriteAll(sv[1], wire.data(), wire.size()));
  char buf[16];
  ASSERT_EQ(IpcReceiveData(h, buf, sizeof buf), 5);
  EXPECT_EQ(Unread(sv[0]), 10);
  close(sv[1]);
}

// Hostile headers: refused with 3030 before anything is allocated.
TEST_F(IpcPacket, OversizedHeadersAreRefusedWithoutAllocating) {
  ASSERT_EQ(IpcNewStrMsgs(c_.handle), 0);
  const StrMsg* m = IpcGetEntry(c_.handle, "test")->receiveMsg;
  for (uint32_t n : {0xFFFFFFFFu, 20u * 1024 * 1024, static_cast<uint32_t>(StrMsgMaxSize()) + 1}) {
    ErhClear(__FILE__, __LINE__);
    const std::vector<unsigned char> wire = PacketHeader(n);
    ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
    EXPECT_EQ(IpcReceiveData(c_.handle, nullptr, 0), -1) << n;
    EXPECT_EQ(ErhErrno(), EIPCPACKETSIZE) << n;
    EXPECT_EQ(m->buf, nullptr) << n;
    EXPECT_EQ(m->text, nullptr) << n;
    ErhClear(__FILE__, __LINE__);
    ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
    char small[16];
    EXPECT_EQ(IpcReceiveData(c_.handle, small, sizeof small), -1) << n;
    EXPECT_EQ(ErhErrno(), EIPCPACKETSIZE) << n;
  }
}

TEST_F(IpcPacket, OversizedHeaderIsRefusedWhateverTheOversizeFactor) {
  setenv("ZX3_DYNBUFOVERSIZE", "16", 1);
  StrMsgInitEnv();
  const std::vector<unsigned char> wire = PacketHeader(static_cast<uint32_t>(StrMsgMaxSize()) + 1);
  ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
  EXPECT_EQ(IpcReceiveData(c_.handle, nullptr, 0), -1);
  EXPECT_EQ(ErhErrno(), EIPCPACKETSIZE);
  unsetenv("ZX3_DYNBUFOVERSIZE");
  StrMsgInitEnv();
}

// Packets up to the limit itself are taken into a message; the text still
// ends inside its buffer, also when the payload fills it: a byte text with
// two NULs, one that starts with a UTF-16 mark with two NUL units.
TEST_F(IpcPacket, PacketsOfTheLimitsSizeAreReceivedIntoAMessage) {
  setenv("ZX3_DYNBUFMAX", "300000", 1);
  StrMsgInitEnv();
  const int limit = StrMsgMaxSize();
  ASSERT_EQ(limit, 300000);
  ASSERT_EQ(IpcNewStrMsgs(c_.handle), 0);
  const struct {
    int length;
    bool whole;  // a text with its closing NULs, else no NUL at all
  } cases[] = {{limit - 2, true}, {limit - 1, true},  {limit, true},
               {limit, false},    {limit - 1, false}, {limit - 3, false}};
  for (const auto& c : cases) {
    std::string payload(static_cast<size_t>(c.length), 'z');
    if (!c.whole) payload.replace(0, 2, "\xFF\xFE");  // a UTF-16 list without its end
    if (c.whole) {
      payload.replace(0, 3, std::string("12\0", 3));
      payload.replace(payload.size() - 2, 2, std::string(2, '\0'));
    }
    const std::vector<unsigned char> wire = Packet(payload);
    const int peer = c_.peer;
    std::thread writer([&wire, peer] { WriteAll(peer, wire.data(), wire.size()); });
    const int r = IpcReceiveData(c_.handle, nullptr, 0);
    writer.join();
    ASSERT_EQ(r, c.length) << c.length << (c.whole ? " text" : " raw");
    StrMsg* m = IpcGetEntry(c_.handle, "test")->receiveMsg;
    EXPECT_LE(StrMsgLen(m->buf), m->capacity) << c.length;
    EXPECT_LE(StrMsgTextSize(m->buf), m->capacity) << c.length;
    if (c.whole) {
      EXPECT_EQ(memcmp(m->buf, payload.data(), payload.size()), 0) << c.length;
      EXPECT_EQ(StrMsgParseStart(m, nullptr), 12) << c.length;
    }
  }
  unsetenv("ZX3_DYNBUFMAX");
  StrMsgInitEnv();
}

TEST_F(IpcPacket, PeerClosingInsideHeaderOrPayloadEndsTheStream) {
  const struct {
    std::vector<unsigned char> bytes;
  } cases[] = {{{0, 0}}, {{0, 0, 0, 10, 'a', 'b', 'c'}}};
  for (const auto& c : cases) {
    Connected other;
    ASSERT_NO_FATAL_FAILURE(ConnectSentAndClosed(c.bytes, &other));
    ASSERT_EQ(IpcNewStrMsgs(other.handle), 0);
    EXPECT_EQ(IpcReceiveData(other.handle, nullptr, 0), 0);
    EXPECT_EQ(ErhErrno(), 0);
  }
}

TEST_F(IpcPacket, PayloadWithoutClosingNulsEndsInsideTheBuffer) {
  const std::string raw = "12 abc";  // no NUL anywhere
  const std::vector<unsigned char> wire = Packet(raw);
  ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
  ASSERT_EQ(IpcNewStrMsgs(c_.handle), 0);
  ASSERT_EQ(IpcReceiveData(c_.handle, nullptr, 0), 6);
  StrMsg* m = IpcGetEntry(c_.handle, "test")->receiveMsg;
  ASSERT_NE(m->buf, nullptr);
  EXPECT_GE(m->capacity, 8);
  EXPECT_EQ(m->buf[6], '\0');
  EXPECT_EQ(m->buf[7], '\0');
  EXPECT_EQ(StrMsgLen(m->buf), 8);
  EXPECT_EQ(StrMsgParseStart(m, nullptr), 12);
  EXPECT_EQ(StrMsgParseNext(m), nullptr);
}

TEST_F(IpcPacket, WriteToClosedPeerReports3019AndProcessSurvives) {
  close(c_.peer);
  c_.peer = -1;
  const std::string data(1000, 'd');
  int result = 0;
  // The first writes may still leave; the reset then shows as 3018
  // (ECONNRESET) once, every later write as 3019.
  for (int i = 0; i < 100 && ErhErrno() != EIPCPEERGONE; ++i) {
    ErhClear(__FILE__, __LINE__);
    result = IpcSendData(c_.handle, data.data(), static_cast<int>(data.size()));
    if (result < 0 && ErhErrno() != EIPCPEERGONE) {
      EXPECT_EQ(ErhErrno(), EIPCWRITE);
    }
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(ErhErrno(), EIPCPEERGONE);
  EXPECT_EQ(ErhSeverity(), ERH_SEV_ERROR);
}

// SIGPIPE's default action ends the process; a write whose peer has gone
// still fails with 3019 (EPIPE) and the process runs on: a socket is
// written without raising the signal, a pipe with it ignored meanwhile.
TEST_F(IpcPacket, WriteToAGonePeerFailsWithEpipeUnderTheDefaultSigPipe) {
  close(c_.peer);
  c_.peer = -1;
  int sv[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const IpcHandle attached = IpcAttachConnection(sv[0], sv[0]);
  ASSERT_GE(attached, 0);
  close(sv[1]);
  const IpcHandle pipes = IpcOpenPipes();
  ASSERT_GE(pipes, 0);
  ASSERT_EQ(IpcPrepareParentPipesAfterFork(pipes), 0);  // the read end is closed
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const IpcHandle attachedPipe = IpcAttachConnection(in[0], out[1]);
  ASSERT_GE(attachedPipe, 0);
  close(out[0]);
  signal(SIGPIPE, SIG_DFL);
  const struct {
    const char* what;
    IpcHandle handle;
  } rows[] = {{"TCP connection", c_.handle},
              {"socket pair", attached},
              {"pipe handle", pipes},
              {"attached pipe", attachedPipe}};
  const std::string data(1000, 'd');
  for (const auto& row : rows) {
    // A TCP peer's reset may show once as 3018 (ECONNRESET) first.
    int result = 0;
    ErhClear(__FILE__, __LINE__);
    for (int i = 0; i < 100 && ErhErrno() != EIPCPEERGONE; ++i) {
      ErhClear(__FILE__, __LINE__);
      result = IpcSendData(row.handle, data.data(), static_cast<int>(data.size()));
    }
    EXPECT_EQ(result, -1) << row.what;
    EXPECT_EQ(ErhErrno(), EIPCPEERGONE) << row.what;
    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << row.what;
  }
  close(in[1]);
}

TEST_F(IpcPacket, ReceiveTimeoutMarks3017AndRestoresBlocking) {
  ShortSeconds shortened;
  char buf[8];
  const int fd = IpcGetReadSocket(c_.handle);
  EXPECT_EQ(ipc_receiveDataEx(c_.handle, buf, sizeof buf, 1), -1);
  EXPECT_EQ(ErhErrno(), EIPCREAD);
  EXPECT_NE(std::string(ErhGetSysErr()).find("110"), std::string::npos);
  EXPECT_TRUE(IsBlocking(fd));
  // Refused packet and success restore it as well.
  ErhClear(__FILE__, __LINE__);
  std::vector<unsigned char> wire = PacketHeader(100);
  ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
  EXPECT_EQ(ipc_receiveDataEx(c_.handle, buf, sizeof buf, 1), -1);
  EXPECT_EQ(ErhErrno(), EIPCPACKETSIZE);
  EXPECT_TRUE(IsBlocking(fd));
  wire.assign(100, 'q');
  AppendPacket(&wire, "ok");
  ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
  ASSERT_EQ(ReadUpTo(fd, 100).size(), 100u);
  EXPECT_EQ(ipc_receiveDataEx(c_.handle, buf, sizeof buf, 1), 2);
  EXPECT_TRUE(IsBlocking(fd));
}

TEST_F(IpcPacket, SendTimeoutMarks3018AndRestoresBlocking) {
  ShortSeconds shortened;
  const int fd = IpcGetWriteSocket(c_.handle);
  const std::string chunk(1 << 20, 'w');
  int r = 0;
  // The peer never reads: the buffers fill and a send times out.
  for (int i = 0; i < 256 && r >= 0; ++i)
    r = ipc_sendDataEx(c_.handle, chunk.data(), static_cast<int>(chunk.size()), 1);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(ErhErrno(), EIPCWRITE);
  EXPECT_NE(std::string(ErhGetSysErr()).find("110"), std::string::npos);
  EXPECT_TRUE(IsBlocking(fd));
}

TEST_F(IpcPacket, NoBlockingSwitchWithFlagBit1) {
  ASSERT_EQ(IpcSetEntryFlag(c_.handle, IPC_FLAG_NONBLOCKOFF), 0);
  const std::vector<unsigned char> wire = Packet("k");
  ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
  char buf[4];
  EXPECT_EQ(ipc_receiveDataEx(c_.handle, buf, sizeof buf, 5), 1);
}

// ------------------------------------------------------------- secrets

bool Holds(const void* p, size_t n, std::string_view bytes) {
  return std::string_view(static_cast<const char*>(p), n).find(bytes) != std::string_view::npos;
}

// A handle that carries a secret keeps no copy of it once the copy has
// served: the packet buffer is wiped after a small packet has left (the
// blocking and the asynchronous send), read-ahead bytes once a receive has
// taken them. The peer gets the packets whole, the next packet stays.
TEST_F(IpcPacket, SecretLeavesNoCopyInTheHandlesBuffers) {
  constexpr std::string_view kSecret = "SECRET-PASSWORD";
  const int size = static_cast<int>(kSecret.size());
  IpcEntry* e = ipcI_slot(c_.handle);
  ASSERT_EQ(IpcSetEntryFlag(c_.handle, IPC_FLAG_SECRET), 0);
  EXPECT_EQ(IpcSendData(c_.handle, kSecret.data(), size), size + IPC_HEADER_SIZE);
  EXPECT_FALSE(Holds(e->packet, sizeof e->packet, kSecret));
  ASSERT_EQ(IpcSendAsync(c_.handle, kSecret.data(), size), 0);
  ASSERT_EQ(IpcFlushAsyncHandle(c_.handle, 5), 1) << ErhGetMsg();
  EXPECT_EQ(IpcGetLastIpcHandleEvent(c_.handle), IPC_EVENT_SENT);
  EXPECT_FALSE(Holds(e->packet, sizeof e->packet, kSecret));
  std::vector<unsigned char> twice = Packet(kSecret);
  AppendPacket(&twice, kSecret);
  EXPECT_EQ(ReadUpTo(c_.peer, twice.size()), twice);

  std::vector<unsigned char> wire = Packet(kSecret);
  AppendPacket(&wire, "next");
  ASSERT_TRUE(WriteAll(c_.peer, wire.data(), wire.size()));
  char buf[64] = {};
  ASSERT_EQ(IpcReceiveData(c_.handle, buf, sizeof buf), size) << ErhGetMsg();
  EXPECT_EQ(std::string_view(buf, kSecret.size()), kSecret);
  ASSERT_NE(e->ahead, nullptr);
  EXPECT_FALSE(Holds(e->ahead, static_cast<size_t>(e->aheadEnd), kSecret));
  ASSERT_EQ(IpcClearEntryFlag(c_.handle, IPC_FLAG_SECRET), 0);
  EXPECT_EQ(IpcReceiveData(c_.handle, buf, sizeof buf), 4);
  EXPECT_EQ(std::string_view(buf, 4), "next");
  // Without the flag the buffer keeps what it sent, as every other packet.
  EXPECT_GT(IpcSendData(c_.handle, kSecret.data(), size), 0);
  EXPECT_TRUE(Holds(e->packet, sizeof e->packet, kSecret));
}

// The four bytes taken as a header may be a secret's: its bytes sent
// without a header, or the payload of a packet refused as too large, taken
// once the flag has been cleared. On a handle that carries or carried the
// flag the error log reports the invalid header without its value (which is
// those bytes) or a dump, and the header is wiped; on any other handle the
// report gives the value and dumps the header, as it always did.
TEST_F(IpcPacket, InvalidHeaderOfASecretIsReportedWithoutItsBytes) {
  const std::string password = "pw9!Xq#Z7kR";
  std::filesystem::create_directories(std::filesystem::path(kErrorLog).parent_path());
  const struct {
    const char* name;
    bool flagged;   // the flag is set before the bytes arrive
    bool leftover;  // the bytes come as a packet refused as too large, the flag then cleared
  } cases[] = {{"never", false, false}, {"carries", true, false}, {"carried", true, true}};
  for (const auto& c : cases) {
    Connected conn;
    ConnectPair(listener_, &conn);
    std::filesystem::remove(kErrorLog);
    if (c.flagged) {
      ASSERT_EQ(IpcSetEntryFlag(conn.handle, IPC_FLAG_SECRET), 0);
    }
    const std::vector<unsigned char> wire =
        c.leftover ? Packet(password)
                   : std::vector<unsigned char>(password.begin(), password.end());
    ASSERT_TRUE(WriteAll(conn.peer, wire.data(), wire.size()));
    SecretWatch watch({password});
    if (c.leftover) {
      char small[IPC_HEADER_SIZE];
      EXPECT_EQ(IpcReceiveData(conn.handle, small, sizeof small), -1) << c.name;
      ASSERT_EQ(IpcClearEntryFlag(conn.handle, IPC_FLAG_SECRET), 0);
    }
    ErhClear(__FILE__, __LINE__);
    EXPECT_EQ(IpcReceiveData(conn.handle, nullptr, 0), -1) << c.name;
    EXPECT_EQ(ErhErrno(), EIPCPACKETSIZE) << c.name;
    ASSERT_EQ(IpcCloseConnection(conn.handle), 0);
    EXPECT_EQ(watch.found().empty(), c.flagged)
        << c.name << " " << testing::PrintToString(watch.found());
    const std::string log = ReadFile(kErrorLog);
    EXPECT_TRUE(Contains(log, c.flagged ? "[ipc_receiveDataEx] invalid IPC packet header => "
                                          "fail with ERROR\n"
                                        : "[ipc_receiveDataEx] invalid IPC packet header "
                                          "(1886861601) => fail with ERROR\n"))
        << c.name << "\n"
        << log;
    for (const char* dump :
         {"1886861601", "Dump of the first 4 bytes:\n", "70 77 39 21 ", "  pw9!\n"}) {
      EXPECT_EQ(Contains(log, dump), !c.flagged) << c.name << " " << dump << "\n" << log;
    }
  }
  std::filesystem::remove(kErrorLog);
  ErhClear(__FILE__, __LINE__);
}

// ------------------------------------------------- the socket's time-out

// The send or receive time-out of a socket, in milliseconds.
long SocketTimeoutMs(int fd, int option) {
  timeval tv{};
  socklen_t len = sizeof tv;
  if (getsockopt(fd, SOL_SOCKET, option, &tv, &len) != 0) return -1;
  return static_cast<long>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

// Every connect, accept and attach gives the socket's sends and receives
// the real 600 seconds; the hook with 0 takes the limit away.
TEST_F(IpcPacket, ConnectAcceptAndAttachSetTheSocketTimeOutOf600Seconds) {
  EXPECT_EQ(IPC_SOCK_TIMEOUT, 600);
  const int connected = IpcGetReadSocket(c_.handle);
  ASSERT_EQ(IpcAcceptConnections(0), 0) << ErhGetMsg();
  const int raw = RawConnect(IpcGetListenPort());
  ASSERT_GE(raw, 0);
  const IpcHandle accepted = IpcWaitForIpcEvent(5);
  ASSERT_GE(accepted, 0) << ErhGetMsg();
  int pair[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const IpcHandle attached = IpcAttachConnection(pair[0], pair[0]);
  ASSERT_GE(attached, 0);
  for (const int fd : {connected, IpcGetReadSocket(accepted), pair[0]}) {
    EXPECT_EQ(SocketTimeoutMs(fd, SO_RCVTIMEO), 600000) << fd;
    EXPECT_EQ(SocketTimeoutMs(fd, SO_SNDTIMEO), 600000) << fd;
  }
  EXPECT_EQ(ipcI_sockHookTimeout(pair[0], 0), 0);
  EXPECT_EQ(SocketTimeoutMs(pair[0], SO_RCVTIMEO), 0);
  EXPECT_EQ(SocketTimeoutMs(pair[0], SO_SNDTIMEO), 0);
  // Not a socket (an attached pipe): nothing to apply, no failure.
  int pipeFds[2] = {-1, -1};
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(ipcI_sockHookTimeout(pipeFds[0], IPC_SOCK_TIMEOUT), 0);
  for (const int fd : {raw, pair[1], pipeFds[0], pipeFds[1]}) close(fd);
}

// A send that times out takes the socket's send bound away (so the next
// send waits on its own time-out), but not the receive bound: a later
// blocking receive on the connection still ends after 600 seconds.
TEST_F(IpcPacket, SendTimeOutClearsTheSendBoundOnly) {
  const int fd = IpcGetWriteSocket(c_.handle);
  const std::string chunk(1 << 20, 's');
  int r = 0;
  ipcI_millisPerSecond = 1;
  for (int i = 0; i < 256 && r >= 0; ++i)
    r = ipc_sendDataEx(c_.handle, chunk.data(), static_cast<int>(chunk.size()), 1);
  ipcI_millisPerSecond = IPC_MILLIS_PER_SECOND;
  ASSERT_EQ(r, -1);
  EXPECT_EQ(ErhErrno(), EIPCWRITE);
  EXPECT_NE(std::string(ErhGetSysErr()).find("110"), std::string::npos) << ErhGetSysErr();
  EXPECT_EQ(SocketTimeoutMs(fd, SO_SNDTIMEO), 0);
  EXPECT_EQ(SocketTimeoutMs(fd, SO_RCVTIMEO), IPC_SOCK_TIMEOUT * 1000L);
}

// A peer that accepts and never answers: a blocking receive (time-out 0)
// ends after the socket's time-out with 3017, a blocking send into full
// buffers with 3018, both with ETIMEDOUT; the socket stays blocking. The
// library's second lasts 1 ms here and the hook is given 100 of them.
TEST_F(IpcPacket, SilentPeerEndsBlockingTransfersInTheSocketTimeOut) {
  Connected silent;
  ConnectPair(listener_, &silent);
  ipcI_millisPerSecond = 1;
  const int applied = ipcI_sockHookTimeout(IpcGetReadSocket(silent.handle), 100);
  ipcI_millisPerSecond = IPC_MILLIS_PER_SECOND;
  ASSERT_EQ(applied, 0);
  const int fd = IpcGetReadSocket(silent.handle);
  char buf[8];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IpcReceiveData(silent.handle, buf, sizeof buf), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_EQ(ErhErrno(), EIPCREAD);
  EXPECT_NE(std::string(ErhGetSysErr()).find("110"), std::string::npos) << ErhGetSysErr();
  EXPECT_TRUE(IsBlocking(fd));
  ErhClear(__FILE__, __LINE__);
  const std::string chunk(1 << 20, 'w');
  int r = 0;
  for (int i = 0; i < 256 && r >= 0; ++i)
    r = IpcSendData(silent.handle, chunk.data(), static_cast<int>(chunk.size()));
  EXPECT_EQ(r, -1);
  EXPECT_EQ(ErhErrno(), EIPCWRITE);
  EXPECT_NE(std::string(ErhGetSysErr()).find("110"), std::string::npos) << ErhGetSysErr();
  EXPECT_TRUE(IsBlocking(fd));
}

// ------------------------------------------------------------- signals

std::atomic<int> gSignals{0};
// A handler meant to break off a blocking call: it counts an interrupt.
void CountSignal(int) {
  ++gSignals;
  CmnNoteInterrupt();
}

// A connection with the handler installed for the signal, the action before
// it put back after the test.
template <int Sig, void (*Handler)(int), int Flags>
class IpcPacketWithHandler : public IpcPacket {
 protected:
  void SetUp() override {
    IpcPacket::SetUp();
    struct sigaction sa {};
    sa.sa_handler = Handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = Flags;
    sigaction(Sig, &sa, &old_);
    gSignals = 0;
  }
  void TearDown() override {
    sigaction(Sig, &old_, nullptr);
    IpcPacket::TearDown();
  }
  struct sigaction old_ {};
};

// No SA_RESTART: blocked reads see EINTR.
using IpcPacketSignal = IpcPacketWithHandler<SIGUSR1, CountSignal, 0>;

TEST_F(IpcPacketSignal, SignalBeforeAnyByteReports3037) {
  const pthread_t main = pthread_self();
  std::atomic<bool> done{false};
  std::thread poker([&] {
    for (int i = 0; i < 200 && !done; ++i) {
      pthread_kill(main, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  char buf[8];
  const int r = IpcReceiveData(c_.handle, buf, sizeof buf);
  done = true;
  poker.join();
  EXPECT_EQ(r, -1);
  EXPECT_EQ(ErhErrno(), EIPCINTR);
  EXPECT_EQ(ErhSeverity(), ERH_SEV_2);
}

TEST_F(IpcPacketSignal, SignalInsideAPacketFinishesIt) {
  const pthread_t main = pthread_self();
  const int peer = c_.peer;
  std::thread sender([&] {
    const std::vector<unsigned char> h = PacketHeader(6);
    WriteAll(peer, h.data(), 2);  // half a header
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(main, SIGUSR1);
    }
    WriteAll(peer, h.data() + 2, 2);
    WriteAll(peer, "abc", 3);  // half the payload
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(main, SIGUSR1);
    }
    WriteAll(peer, "def", 3);
  });
  char buf[8] = {};
  const int r = IpcReceiveData(c_.handle, buf, sizeof buf);
  sender.join();
  EXPECT_EQ(r, 6);
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  EXPECT_EQ(ErhErrno(), 0);
  EXPECT_GT(gSignals.load(), 0);
}

TEST_F(IpcPacketSignal, SignalInsideASendFinishesIt) {
  // A small send buffer: the payload cannot leave before the peer reads.
  const int small = 4096;
  ASSERT_EQ(setsockopt(IpcGetWriteSocket(c_.handle), SOL_SOCKET, SO_SNDBUF, &small, sizeof small),
            0);
  const std::string payload(4 << 20, 's');
  const pthread_t main = pthread_self();
  const int peer = c_.peer;
  std::vector<unsigned char> got;
  std::thread receiver([&] {
    pollfd p{peer, POLLIN, 0};
    poll(&p, 1, kTestWaitMs);  // the send has begun
    for (int i = 0; i < 20; ++i) {
      pthread_kill(main, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    got = ReadUpTo(peer, payload.size() + 4);
  });
  const int r = IpcSendData(c_.handle, payload.data(), static_cast<int>(payload.size()));
  const int err = ErhErrno();
  receiver.join();
  EXPECT_EQ(r, static_cast<int>(payload.size()));
  EXPECT_EQ(err, 0);
  const std::vector<unsigned char> want = Packet(payload);
  EXPECT_TRUE(got == want) << got.size();
}

// --------------------------------------------- signals that are no interrupt

// A stop and continue (CTRL-Z, fg) ends a blocking receive from a socket
// with a time-out in EINTR, and so does any handler, even one installed
// with SA_RESTART; neither asks the receive to stop waiting.

// The state letter of a process (R, S, T...), or 0.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '\0';
}

TEST_F(IpcPacket, StopAndContinueLeaveABlockingReceiveWaiting) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char buf[8];
    const int r = IpcReceiveData(c_.handle, buf, sizeof buf);
    _exit(r == 2 && std::string_view(buf, 2) == "ok" ? 0 : ErhErrno() == EIPCINTR ? 3 : 4);
  }
  // Stopped once it sleeps in the receive, continued once stopped, answered
  // once it runs again.
  const auto bound = Clock::now() + std::chrono::milliseconds(kTestWaitMs);
  while (ProcessState(pid) != 'S' && Clock::now() < bound) std::this_thread::yield();
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  ASSERT_EQ(waitpid(pid, &status, WCONTINUED), pid);
  const std::vector<unsigned char> answer = Packet("ok");
  ASSERT_TRUE(WriteAll(c_.peer, answer.data(), answer.size()));
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: interrupted, 4: another failure";
}

void GoOn(int) { ++gSignals; }

// SIGUSR2 with a handler that asks to go on (SA_RESTART), sent to the
// waiting thread every few milliseconds by a poker.
class IpcPacketGoOn : public IpcPacketWithHandler<SIGUSR2, GoOn, SA_RESTART> {
 protected:
  // Signals this thread for span, then runs then().
  std::thread Poke(std::chrono::milliseconds span, std::function<void()> then) {
    const pthread_t waiter = pthread_self();
    return std::thread([=] {
      for (const auto end = Clock::now() + span; Clock::now() < end;) {
        pthread_kill(waiter, SIGUSR2);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      then();
    });
  }
};

struct GoOnCase {
  const char* name;
  // Waits on the connection's handle; true when the wait ended as it should.
  std::function<bool(IpcHandle)> wait;
};

// Every wait sleeps through the signals and sees the answer that follows.
TEST_F(IpcPacketGoOn, EveryWaitSleepsThroughSignalsAndSeesTheAnswer) {
  char buf[8];
  const auto received = [&](int r) { return r == 2 && std::string_view(buf, 2) == "ok"; };
  const GoOnCase cases[] = {
      {"blocking receive", [&](IpcHandle h) { return received(IpcReceiveData(h, buf, 8)); }},
      {"receive with a time-out",
       [&](IpcHandle h) { return received(ipc_receiveDataEx(h, buf, 8, 30)); }},
      {"wait on the handle",
       [](IpcHandle h) { return IpcWaitForIpcEventOnHandle(h, 30) == IPC_WAIT_TCP_READABLE; }},
      {"wait on every handle", [](IpcHandle h) { return IpcWaitForIpcEvent(30) == h; }},
      {"asynchronous wait",
       [&](IpcHandle h) {
         return IpcReceiveAsync(h, buf, sizeof buf) == 0 && IpcWaitForAsyncIpcEvent(30) == h &&
                std::string_view(buf, 2) == "ok";
       }},
  };
  const std::vector<unsigned char> answer = Packet("ok");
  for (const GoOnCase& row : cases) {
    Connected c;
    ConnectPair(listener_, &c);
    const int peer = c.peer;
    gSignals = 0;
    std::thread poker =
        Poke(std::chrono::milliseconds(200), [&] { WriteAll(peer, answer.data(), answer.size()); });
    const bool ended = row.wait(c.handle);
    poker.join();
    EXPECT_TRUE(ended) << row.name << ": " << ErhGetMsg();
    EXPECT_EQ(ErhErrno(), 0) << row.name;
    EXPECT_GT(gSignals.load(), 1) << row.name;
    ErhClear(__FILE__, __LINE__);
    IpcCloseConnection(c.handle);
  }
}

// A blocking send into full buffers sleeps through the signals too.
TEST_F(IpcPacketGoOn, BlockingSendSleepsThroughSignals) {
  const int fd = IpcGetWriteSocket(c_.handle);
  const std::string filler(1 << 16, 'f');
  size_t queued = 0;
  ASSERT_EQ(ipcI_setNonBlocking(fd, 1), 0);
  for (ssize_t n = 0; n >= 0; queued += n > 0 ? static_cast<size_t>(n) : 0)
    n = send(fd, filler.data(), filler.size(), MSG_NOSIGNAL);
  ASSERT_EQ(ipcI_setNonBlocking(fd, 0), 0);
  const int peer = c_.peer;
  std::vector<unsigned char> got;
  std::thread poker =
      Poke(std::chrono::milliseconds(200), [&] { got = ReadUpTo(peer, queued + 6); });
  const int r = IpcSendData(c_.handle, "ok", 2);
  poker.join();
  EXPECT_EQ(r, 6) << ErhGetMsg();
  ASSERT_EQ(got.size(), queued + 6);
  const std::vector<unsigned char> want = Packet("ok");
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.end() - 6));
  EXPECT_GT(gSignals.load(), 1);
}

// The signals do not start the time-out again: a receive bounded by the
// socket's time-out, and a wait by its own, end when their time is up. The
// signals come for most of that time; starting anew after the last would
// take as long again.
TEST_F(IpcPacketGoOn, TimeOutsEndWhenTheirTimeIsUp) {
  ShortSeconds shortened;
  constexpr int kSeconds = 5;  // of kShortSecondMs each
  const auto limit = ShortSecondsOf(kSeconds);
  const GoOnCase cases[] = {
      {"blocking receive",
       [](IpcHandle h) {
         char buf[8];
         return ipcI_sockHookTimeout(IpcGetReadSocket(h), kSeconds) == 0 &&
                IpcReceiveData(h, buf, sizeof buf) == -1 && ErhErrno() == EIPCREAD &&
                std::string(ErhGetSysErr()).find("110") != std::string::npos;
       }},
      {"wait on the handle",
       [](IpcHandle h) {
         return IpcWaitForIpcEventOnHandle(h, kSeconds) == -1 && ErhErrno() == 0 &&
                IpcGetLastIpcEvent() == IPC_EVENT_TIMEOUT;
       }},
  };
  for (const GoOnCase& row : cases) {
    ErhClear(__FILE__, __LINE__);
    std::thread poker = Poke(limit * 3 / 4, [] {});
    const auto start = Clock::now();
    const bool ended = row.wait(c_.handle);
    const auto took = Clock::now() - start;
    poker.join();
    EXPECT_TRUE(ended) << row.name << ": " << ErhGetMsg();
    EXPECT_GE(took, limit - std::chrono::milliseconds(5)) << row.name;
    EXPECT_LT(took, limit * 3 / 2) << row.name;
  }
}

// ---------------------------------------------------------- throttling

TEST(IpcThrottle, LoadMaxOutsideOneToHundredKeepsFullLoad) {
  for (const char* value : {"0", "101", "-5"}) {
    setenv("ZX3IPCNETLOADMAX", value, 1);
    ASSERT_EQ(IpcInit(), 0);
    EXPECT_DOUBLE_EQ(IpcGetInstance("test")->maxNetLoad, 1.0) << value;
    IpcExit();
  }
  setenv("ZX3IPCNETLOADMAX", "50", 1);
  ASSERT_EQ(IpcInit(), 0);
  EXPECT_DOUBLE_EQ(IpcGetInstance("test")->maxNetLoad, 0.5);
  // A fraction other than 0 takes "ZX3IPCNETLOAD" instead.
  setenv("ZX3IPCNETLOAD", "25", 1);
  EXPECT_EQ(IpcSetMaxNetLoad(0.9), 0);
  EXPECT_DOUBLE_EQ(IpcGetInstance("test")->maxNetLoad, 0.25);
  unsetenv("ZX3IPCNETLOAD");
  EXPECT_EQ(IpcSetMaxNetLoad(1.5), -1);
  EXPECT_DOUBLE_EQ(IpcGetInstance("test")->maxNetLoad, 0.25);
  IpcExit();
  unsetenv("ZX3IPCNETLOADMAX");
}

TEST(IpcThrottle, HalfLoadSleepsOneSecondPerTenMebibytesOnTcpOnly) {
  setenv("ZX3IPCNETLOADMAX", "50", 1);
  setenv("ZX3IPCNETBANDW", "100", 1);
  ASSERT_EQ(IpcInit(), 0);
  RawListener l;
  Connected c;
  ConnectPair(l, &c);
  const IpcHandle pipes = IpcOpenPipes();
  ASSERT_GE(pipes, 0);
  auto start = Clock::now();
  IpcDecreaseLoad(pipes, 10485760);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  start = Clock::now();
  IpcDecreaseLoad(c.handle, 10485760);
  const auto slept = Clock::now() - start;
  EXPECT_GE(slept, std::chrono::milliseconds(990));
  EXPECT_LT(slept, std::chrono::seconds(3));
  IpcExit();
  unsetenv("ZX3IPCNETLOADMAX");
  unsetenv("ZX3IPCNETBANDW");
}

TEST(IpcThrottle, SelectSleepWaitsTheGivenTime) {
  const auto start = Clock::now();
  ipcI_selectSleep(0, 200000);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(195));
}

}  // namespace
