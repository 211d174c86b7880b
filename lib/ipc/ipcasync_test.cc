/*
 * Drives the asynchronous receive, send and accept calls over real sockets and pipes, with the
 * test itself playing the peer. A test arms an operation, moves it on by calling the step function
 * directly or by waiting with IpcWaitForAsyncIpcEvent, then checks the handle's last event, its
 * byte counts and the error mark. The mark outlives the call that set it, so tests clear it before
 * a step whose own mark they check.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "erh.h"
#include "ipc.h"
#include "ipcint.h"
#include "ipctestutil.h"
#include "strmsg.h"

namespace {

constexpr int kWaitSeconds = kTestWaitMs / 1000;

class IpcAsync : public IpcTest {
 protected:
  void SetUp() override {
    IpcTest::SetUp();
    // The budget is a global that outlives a test. IdleReceiveStepsMarkOnlyTheFirstTen counts
    // marks exactly and needs it full, whatever ran before.
    ipcI_idleReceiveBudget = IPC_IDLE_RECEIVE_BUDGET;
    for (Connected& c : conns_) ConnectPair(listener_, &c);
  }
  void TearDown() override {
    ipcI_idleReceiveBudget = IPC_IDLE_RECEIVE_BUDGET;
    IpcTest::TearDown();
  }
  static std::string Text(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
  }
  RawListener listener_;
  Connected conns_[2];
};

TEST_F(IpcAsync, ArmingRefusals) {
  const IpcHandle h = conns_[0].handle;
  char buf[8];
  // A real buffer with length 0 is refused. The pair nullptr and 0 is a different request: it
  // selects the handle's own message, as ReceiveIntoTheHandlesMessage shows.
  EXPECT_EQ(IpcReceiveAsync(h, buf, 0), EIPCPACKETSIZE);
  EXPECT_EQ(ErhErrno(), EIPCPACKETSIZE);
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcSendAsync(h, buf, 0), EIPCPACKETSIZE);
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcReceiveAsync(h, buf, sizeof buf), 0);
  // A handle holds one receive at a time. The second is refused and the first stays armed, which
  // is why IpcCanReceiveAsync gives 0 below; a free handle gives 1 and a bad one -1.
  EXPECT_EQ(IpcReceiveAsync(h, buf, sizeof buf), EIPCRECEIVEARMED);
  EXPECT_EQ(ErhErrno(), EIPCRECEIVEARMED);
  EXPECT_EQ(ErhSeverity(), ERH_SEV_ERROR);
  EXPECT_EQ(IpcCanReceiveAsync(h), 0);
  EXPECT_EQ(IpcCanReceiveAsync(999), -1);
  EXPECT_EQ(IpcCanSendAsync(-1), -1);
  EXPECT_EQ(IpcReceiveAsync(998, buf, 1), -1);
  EXPECT_EQ(IpcSendAsync(998, buf, 1), -1);
  // Progress of a handle not in use, or out of range, is -1 and touches nothing.
  for (IpcHandle bad : {-1, 998, IPC_MAX_HANDLES, 5000}) {
    EXPECT_EQ(IpcAsyncBytesReceived(bad), -1);
    EXPECT_EQ(IpcAsyncSendProgress(bad), -1);
  }
}

// A 100-byte payload leaves in one step together with its 4-byte header, 104 bytes in all, and the
// callback returns the handle straight away. The 1000 bytes of the next test need a second step.
TEST_F(IpcAsync, SmallSendIsOneWriteFromThePacketBuffer) {
  const IpcHandle h = conns_[0].handle;
  const std::string payload(100, 'p');
  ASSERT_EQ(IpcSendAsync(h, payload.data(), 100), 0);
  EXPECT_EQ(IpcCanSendAsync(h), 0);
  EXPECT_EQ(IpcSendAsyncCallBack(h), h);
  EXPECT_EQ(IpcAsyncBytesSent(h), 104);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(h), IPC_EVENT_SENT);
  EXPECT_EQ(IpcCanSendAsync(h), 1);
  EXPECT_EQ(ReadUpTo(conns_[0].peer, 104), Packet(payload));
}

TEST_F(IpcAsync, LargeSendWritesHeaderThenPayload) {
  const IpcHandle h = conns_[0].handle;
  const std::string payload(1000, 'L');
  ASSERT_EQ(IpcSendAsync(h, payload.data(), 1000), 0);
  // The first step writes just the 4 header bytes, and -2 tells that the packet is unfinished. The
  // wait below runs the payload step and brings the count to 1004.
  EXPECT_EQ(IpcSendAsyncCallBack(h), -2);
  EXPECT_EQ(IpcAsyncBytesSent(h), 4);
  EXPECT_EQ(IpcSendAsync(h, "x", 1), EIPCSENDBUSY);
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcGetStrMsg(h), nullptr);
  EXPECT_EQ(ErhErrno(), EIPCSENDBUSY);
  EXPECT_EQ(IpcWaitForAsyncIpcEvent(kWaitSeconds), h);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(h), IPC_EVENT_SENT);
  EXPECT_EQ(IpcAsyncSendProgress(h), 1004);
  EXPECT_EQ(ReadUpTo(conns_[0].peer, 1004), Packet(payload));
}

TEST_F(IpcAsync, StrMsgSends) {
  const IpcHandle h = conns_[0].handle;
  StrMsg* m = StrMsgCreate();
  ASSERT_EQ(StrMsgStart(m, nullptr, 0, 205, 0), 0);
  ASSERT_EQ(StrMsgAddField(m, "a"), 0);
  ASSERT_EQ(IpcSendStrMsgAsyncL(h, m), 0);
  EXPECT_EQ(IpcFlushAsyncHandle(h, kWaitSeconds), 1);
  const std::vector<unsigned char> first = ReadUpTo(conns_[0].peer, 4 + m->length + 1);
  EXPECT_EQ(first, Packet(std::string(m->buf, static_cast<size_t>(m->length) + 1)));
  StrMsgDestroy(&m);

  ASSERT_EQ(IpcNewStrMsgs(h), 0);
  ASSERT_EQ(StrMsgStart(IpcGetStrMsg(h), nullptr, 0, 7, 0), 0);
  ASSERT_EQ(IpcSendStrMsgAsync(h), 0);
  EXPECT_EQ(IpcFlushAsyncHandle(h, kWaitSeconds), 1);
  // 4 header bytes and 3 of payload: the field "7" with its zero, then the zero that ends the
  // message. The explicit 3 is needed, since a string built from the bare literal would stop at
  // the first zero.
  EXPECT_EQ(Text(ReadUpTo(conns_[0].peer, 7)), Text(Packet(std::string("7\0\0", 3))));
  // Nothing armed: the flush has nothing to do.
  EXPECT_EQ(IpcFlushAsyncHandle(h, kWaitSeconds), 1);
  EXPECT_EQ(IpcFlushAsyncHandle(998, kWaitSeconds), -1);
}

TEST_F(IpcAsync, ReceiveIntoTheHandlesMessage) {
  const IpcHandle h = conns_[0].handle;
  ASSERT_EQ(IpcNewStrMsgs(h), 0);
  // The count 11 is 3 bytes for "12" and its zero, 7 for " field" and its zero, and 1 closing
  // zero. With the header the receive reports 15.
  const std::string text("12\0 field\0\0", 11);
  ASSERT_TRUE(WriteAll(conns_[0].peer, Packet(text).data(), text.size() + 4));
  ASSERT_EQ(IpcReceiveAsync(h, nullptr, 0), 0);
  EXPECT_EQ(IpcWaitForAsyncIpcEvent(kWaitSeconds), h);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(h), IPC_EVENT_RECEIVED);
  EXPECT_EQ(IpcAsyncBytesReceived(h), 15);
  StrMsg* m = IpcGetReceiveStrMsg(h);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(StrMsgParseStart(m, nullptr), 12);
  EXPECT_STREQ(StrMsgParseNext(m), "field");
}

// A packet that a blocking receive read ahead with the one before it is
// what an asynchronous receive then gets, without the socket.
TEST_F(IpcAsync, ReceiveTakesWhatABlockingReceiveReadAhead) {
  const IpcHandle h = conns_[0].handle;
  std::vector<unsigned char> wire;
  AppendPacket(&wire, "first");
  AppendPacket(&wire, "second");
  ASSERT_TRUE(WriteAll(conns_[0].peer, wire.data(), wire.size()));
  char buf[16] = {};
  ASSERT_EQ(IpcReceiveData(h, buf, sizeof buf), 5);
  // Wipes "first" and leaves zeros behind the six letters of "second", so the string comparison
  // below has an end to stop at.
  memset(buf, 0, sizeof buf);
  ASSERT_EQ(IpcReceiveAsync(h, buf, sizeof buf), 0);
  EXPECT_EQ(IpcWaitForAsyncIpcEvent(0), h);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(h), IPC_EVENT_RECEIVED);
  EXPECT_STREQ(buf, "second");
}

// Bytes trickling in: every step moves what is there, the wait goes on.
TEST_F(IpcAsync, ReceiveInPiecesIntoACallersBuffer) {
  const IpcHandle h = conns_[0].handle;
  char buf[32] = {};
  ASSERT_EQ(IpcReceiveAsync(h, buf, sizeof buf), 0);
  const std::vector<unsigned char> wire = Packet("hello world");
  // Of the 15 bytes, 4 header and 11 payload, 2 arrive first. The wait of 0 picks them up and
  // reports a timeout, yet the receive stays armed with progress 2, and the next wait carries on
  // from there.
  ASSERT_TRUE(WriteAll(conns_[0].peer, wire.data(), 2));
  EXPECT_EQ(IpcWaitForAsyncIpcEvent(0), -1);  // the header half: nothing finished
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_TIMEOUT);
  EXPECT_EQ(IpcAsyncReceiveProgress(h), 2);
  ASSERT_TRUE(WriteAll(conns_[0].peer, wire.data() + 2, wire.size() - 2));
  EXPECT_EQ(IpcWaitForAsyncIpcEvent(kWaitSeconds), h);
  EXPECT_STREQ(buf, "hello world");
  EXPECT_EQ(IpcCanReceiveAsync(h), 1);
}

TEST_F(IpcAsync, ReceiveEndsBadly) {
  // wire is what the peer sends before it closes or falls silent. PacketHeader(10) announces ten
  // bytes that never come, and 33 is one more than the 32-byte buffer. An empty packet counts as
  // the peer closing, not as a receive of length 0.
  struct Case {
    const char* name;
    std::vector<unsigned char> wire;
    bool closeAfter;
    int bufSize;  // 0: into the message
    int event;
    int code;
  } cases[] = {
      {"peer closes in the payload", PacketHeader(10), true, 32, IPC_EVENT_PEERCLOSED, 0},
      {"peer closes in the header", {0, 0}, true, 32, IPC_EVENT_PEERCLOSED, 0},
      {"empty packet", PacketHeader(0), false, 32, IPC_EVENT_PEERCLOSED, 0},
      {"buffer too small", PacketHeader(33), false, 32, IPC_EVENT_ERROR, EIPCPACKETSIZE},
      {"above the message limit", PacketHeader(0xFFFFFFF0u), false, 0, IPC_EVENT_ERROR,
       EIPCPACKETSIZE},
  };
  for (Case& c : cases) {
    Connected pair;
    ConnectPair(listener_, &pair);
    ErhClear(__FILE__, __LINE__);
    ASSERT_TRUE(WriteAll(pair.peer, c.wire.data(), c.wire.size()));
    if (c.closeAfter) {
      close(pair.peer);
      pair.peer = -1;
    }
    char buf[32];
    ASSERT_EQ(IpcReceiveAsync(pair.handle, c.bufSize ? buf : nullptr, c.bufSize), 0);
    EXPECT_EQ(IpcWaitForAsyncIpcEvent(kWaitSeconds), pair.handle) << c.name;
    EXPECT_EQ(IpcGetLastIpcHandleEvent(pair.handle), c.event) << c.name;
    EXPECT_EQ(ErhErrno(), c.code) << c.name;
    if (c.code != 0) {
      EXPECT_EQ(ErhSeverity(), ERH_SEV_2) << c.name;
    }
    EXPECT_EQ(IpcCanReceiveAsync(pair.handle), 1) << c.name;
    IpcCloseConnection(pair.handle);
  }
}

// Successive waits serve ready handles in handle order after the cursor.
TEST_F(IpcAsync, HandlesAreServedInTurn) {
  // Three packets arrive per handle, but the fourth buffer is needed too: once a has its third
  // packet, the last round arms a again with nothing left to come.
  char bufs[2][4][16];
  for (const Connected& c : conns_) {
    for (const char* word : {"one", "two", "six"}) {
      const std::vector<unsigned char> p = Packet(word);
      ASSERT_TRUE(WriteAll(c.peer, p.data(), p.size()));
    }
  }
  const IpcHandle a = conns_[0].handle, b = conns_[1].handle;
  IpcGetInstance("test")->cursor = b;  // the search starts after b
  std::vector<IpcHandle> served;
  int next[2] = {0, 0};
  for (int i = 0; i < 6; ++i) {
    // Arms a handle only when its last receive is over: both in the first round, afterwards just
    // the one served by the wait before.
    for (int k = 0; k < 2; ++k)
      if (IpcCanReceiveAsync(conns_[k].handle) == 1) {
        ASSERT_EQ(IpcReceiveAsync(conns_[k].handle, bufs[k][next[k]++], 16), 0);
      }
    served.push_back(IpcWaitForAsyncIpcEvent(kWaitSeconds));
  }
  EXPECT_EQ(served, (std::vector<IpcHandle>{a, b, a, b, a, b}));
  EXPECT_EQ(std::string(bufs[0][0], 3), "one");
  EXPECT_EQ(std::string(bufs[1][2], 3), "six");
}

// With nothing armed, all twelve steps return -2, but those with i from 0 to 9 set a mark and 10
// and 11 do not. The send step at the end still marks, although the receive budget is used up.
TEST_F(IpcAsync, IdleReceiveStepsMarkOnlyTheFirstTen) {
  const IpcHandle h = conns_[0].handle;
  for (int i = 0; i < 12; ++i) {
    ErhClear(__FILE__, __LINE__);
    EXPECT_EQ(IpcReceiveAsyncCallBack(h), -2);
    EXPECT_EQ(ErhErrno(), i < 10 ? EIPCNOEVENT : 0) << i;
  }
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcSendAsyncCallBack(h), -2);
  EXPECT_EQ(ErhErrno(), EIPCNOEVENT);
}

TEST_F(IpcAsync, InvalidStates) {
  IpcEntry* e = IpcGetEntry(conns_[0].handle, "test");
  // Writes the state straight into the entry, past the calls that normally change it. The steps
  // answer differently: -2 for the receive, -1 for the send.
  e->rcvState = 7;
  EXPECT_EQ(IpcReceiveAsyncCallBack(conns_[0].handle), -2);
  EXPECT_EQ(ErhErrno(), EIPCINVFSMREADSTATE);
  e->rcvState = 0;
  ErhClear(__FILE__, __LINE__);
  e->sndState = 7;
  EXPECT_EQ(IpcSendAsyncCallBack(conns_[0].handle), -1);
  EXPECT_EQ(ErhErrno(), EIPCINVFSMWRITESTATE);
  e->sndState = 0;
}

TEST_F(IpcAsync, WaitTimeOutsAndNothingToWaitFor) {
  EXPECT_EQ(IpcWaitForAsyncIpcEvent(0), -1);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_TIMEOUT);
  EXPECT_EQ(ErhErrno(), 0);
  // Without a limit and with nothing armed the wait could never end.
  EXPECT_EQ(IpcWaitForAsyncIpcEvent(-1), -1);
  EXPECT_EQ(ErhErrno(), EIPCNOEVENT);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_ERROR);
}

TEST_F(IpcAsync, AcceptedConnection) {
  ASSERT_EQ(IpcAcceptConnections(0), 0);
  const int client = RawConnect(IpcGetListenPort());
  ASSERT_GE(client, 0);
  const IpcHandle h = IpcWaitForAsyncIpcEvent(kWaitSeconds);
  ASSERT_GE(h, 0);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(h), IPC_EVENT_ACCEPTED);
  // The new handle carries packets like any other.
  ASSERT_EQ(IpcSendAsync(h, "hi", 2), 0);
  EXPECT_EQ(IpcFlushAsyncHandle(h, kWaitSeconds), 1);
  EXPECT_EQ(ReadUpTo(client, 6), Packet("hi"));
  close(client);
  // Nothing pending on the listening socket: the step fails and releases.
  ErhClear(__FILE__, __LINE__);
  const int listen = IpcGetListenSocket();
  // With nothing pending, accept on a blocking socket would hang the test; O_NONBLOCK makes it
  // fail at once. Reading F_GETFL first keeps the other flags.
  ASSERT_EQ(fcntl(listen, F_SETFL, fcntl(listen, F_GETFL) | O_NONBLOCK), 0);
  EXPECT_EQ(IpcAcceptAsyncCallBack(), -1);
  EXPECT_EQ(ErhErrno(), EIPCACCEPT);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_RELEASED);
}

// A peer that reads nothing: the send moves what the socket takes and the
// flush times out instead of blocking in a write.
TEST_F(IpcAsync, FlushTimesOutOnAPeerThatDoesNotRead) {
  const IpcHandle h = conns_[0].handle;
  // These 33,554,432 bytes have to exceed what the socket takes unread, so that the send stops
  // midway, with a count above the 4 header bytes and below the payload size.
  const std::string big(32 << 20, 'b');
  ASSERT_EQ(IpcSendAsync(h, big.data(), static_cast<int>(big.size())), 0);
  EXPECT_EQ(IpcFlushAsyncHandle(h, 1), -1);
  EXPECT_EQ(IpcCanSendAsync(h), 0);
  const int sent = IpcAsyncBytesSent(h);
  EXPECT_GT(sent, 4);
  EXPECT_LT(sent, static_cast<int>(big.size()));
  EXPECT_TRUE(IsBlocking(IpcGetWriteSocket(h)));

  // A reader drains it: the same send then finishes.
  std::thread reader([&] { ReadUpTo(conns_[0].peer, big.size() + 4); });
  EXPECT_EQ(IpcFlushAsyncHandle(h, kWaitSeconds), 1);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(h), IPC_EVENT_SENT);
  // The reader uses big and conns_ by reference, so it has to end before they go. The checks above
  // are EXPECT, not ASSERT, so the join is reached even when they fail; destroying a joinable
  // thread would end the program.
  reader.join();
}

TEST_F(IpcAsync, SendToAClosedPeer) {
  int sv[2];
  // A local socket pair reports the closed end at the first write, while over TCP a first write
  // after the peer's close can still succeed.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const IpcHandle h = IpcAttachConnection(sv[0], sv[0]);
  ASSERT_GE(h, 0);
  close(sv[1]);
  ErhClear(__FILE__, __LINE__);
  ASSERT_EQ(IpcSendAsync(h, "gone", 4), 0);
  EXPECT_EQ(IpcWaitForAsyncIpcEvent(kWaitSeconds), h);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(h), IPC_EVENT_PEERCLOSED);
  EXPECT_EQ(ErhErrno(), EIPCWRITE);
  EXPECT_EQ(IpcCanSendAsync(h), 1);
}

TEST_F(IpcAsync, PipeHandles) {
  const IpcHandle h = IpcOpenPipes();
  ASSERT_GE(h, 0);
  IpcEntry* e = IpcGetEntry(h, "test");
  // One process on both ends: it writes pipe A and reads it back.
  e->pipeWriteFd = e->pipeA[1];
  e->pipeReadFd = e->pipeA[0];
  char buf[16] = {};
  ASSERT_EQ(IpcSendAsync(h, "piped", 6), 0);
  ASSERT_EQ(IpcReceiveAsync(h, buf, sizeof buf), 0);
  std::vector<IpcHandle> served;
  // Both operations are armed on one handle, and each wait finishes one of them. The pipe is empty
  // until the send has run, so the receive comes second and RECEIVED is the last event.
  for (int i = 0; i < 2; ++i) served.push_back(IpcWaitForAsyncIpcEvent(kWaitSeconds));
  EXPECT_EQ(served, (std::vector<IpcHandle>{h, h}));
  EXPECT_STREQ(buf, "piped");
  EXPECT_EQ(IpcGetLastIpcHandleEvent(h), IPC_EVENT_RECEIVED);
}

}  // namespace
