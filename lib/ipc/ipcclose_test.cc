#include "ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "erh.h"
#include "ipcint.h"
#include "ipctestutil.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class IpcClose : public IpcTest {
 protected:
  void SetUp() override {
    IpcTest::SetUp();
    ConnectPair(listener_, &c_);
  }
  void TearDown() override {
    unsetenv("ZX3SHUTDOWNFLAGS");
    unsetenv("ZX3SHUTDOWNTIMEOUT");
    if (peerThread_.joinable()) peerThread_.join();
    IpcTest::TearDown();
  }
  // The peer reads until the end of stream, then closes.
  void PeerClosesAfterEof() {
    const int peer = c_.peer;
    c_.peer = -1;
    peerThread_ = std::thread([peer] {
      ReadUpTo(peer, 1 << 20);
      close(peer);
    });
  }
  bool Released(IpcHandle h) { return IpcGetInstance("test")->slots[h] == nullptr; }
  RawListener listener_;
  Connected c_;
  std::thread peerThread_;
};

TEST_F(IpcClose, PlainCloseClosesAndReleases) {
  const int fd = IpcGetReadSocket(c_.handle);
  EXPECT_EQ(IpcCloseConnection(c_.handle), 0);
  EXPECT_TRUE(Released(c_.handle));
  EXPECT_EQ(fcntl(fd, F_GETFL), -1);
  EXPECT_EQ(ReadUpTo(c_.peer, 1).size(), 0u);  // the peer sees the end of stream
  EXPECT_EQ(IpcCloseConnection(c_.handle), -1);
  EXPECT_EQ(ErhErrno(), EIPCBADHANDLE);
}

TEST_F(IpcClose, CloseReleasesHandlesOfEveryType) {
  const IpcHandle unset = IpcFindEmptyIpcHandle();
  const IpcHandle shm = IpcFindEmptyIpcHandle();
  IpcGetEntry(shm, "test")->type = IPC_TYPE_SHMEM;
  EXPECT_EQ(IpcCloseConnection(unset), 0);
  EXPECT_EQ(IpcCloseConnection(shm), 0);
  EXPECT_TRUE(Released(unset));
  EXPECT_TRUE(Released(shm));
}

TEST_F(IpcClose, GracefulCloseReturnsOnceThePeerCloses) {
  PeerClosesAfterEof();
  const auto start = Clock::now();
  EXPECT_EQ(IpcShutdownAndCloseConnection(c_.handle), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(Released(c_.handle));
  EXPECT_EQ(ErhErrno(), 0);
}

TEST_F(IpcClose, GracefulCloseDiscardsWhatThePeerStillSends) {
  const int peer = c_.peer;
  c_.peer = -1;
  peerThread_ = std::thread([peer] {
    const std::string chunk(5000, 'c');
    for (int i = 0; i < 3; ++i) {
      WriteAll(peer, chunk.data(), chunk.size());
      std::this_thread::sleep_for(milliseconds(50));
    }
    ReadUpTo(peer, 1 << 20);
    close(peer);
  });
  EXPECT_EQ(IpcShutdownAndDiscard(c_.handle, 1, 5), 0);
  EXPECT_EQ(ErhErrno(), 0);
  EXPECT_TRUE(IsBlocking(IpcGetReadSocket(c_.handle)));
  EXPECT_EQ(ipcI_slot(c_.handle)->ahead, nullptr);  // the drain reads on the stack only
}

TEST_F(IpcClose, SilentPeerEndsTheDrainAfterTheTimeout) {
  ShortSeconds shortened;
  setenv("ZX3SHUTDOWNTIMEOUT", "1", 1);
  const auto start = Clock::now();
  EXPECT_EQ(IpcShutdownAndCloseConnection(c_.handle), 0);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, ShortSecondsOf(0.9));
  EXPECT_LT(took, ShortSecondsOf(10));
  EXPECT_TRUE(Released(c_.handle));
  EXPECT_EQ(ErhErrno(), EIPCREAD);  // the drain timed out
}

TEST_F(IpcClose, EveryChunkRestartsTheDrainTimeout) {
  ShortSeconds shortened;
  const int peer = c_.peer;
  peerThread_ = std::thread([peer] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(ShortSecondsOf(0.5));
      WriteAll(peer, "x", 1);
    }
  });
  // The silence that ends the drain is six times the gap between chunks,
  // so a peer thread woken late under load does not end it early.
  const auto start = Clock::now();
  EXPECT_EQ(IpcShutdownAndDiscard(c_.handle, 1, 3), -1);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, ShortSecondsOf(5.4));  // 2.5 seconds of chunks, then 3 of silence
  EXPECT_EQ(ErhErrno(), EIPCREAD);
  EXPECT_TRUE(IsBlocking(IpcGetReadSocket(c_.handle)));
}

TEST_F(IpcClose, FlagsAndTimeoutZeroMakeAPlainClose) {
  setenv("ZX3SHUTDOWNFLAGS", "0", 1);
  setenv("ZX3SHUTDOWNTIMEOUT", "0", 1);
  const auto start = Clock::now();
  EXPECT_EQ(IpcShutdownAndCloseConnection(c_.handle), 0);
  EXPECT_LT(Clock::now() - start, milliseconds(500));
  EXPECT_TRUE(Released(c_.handle));
}

TEST_F(IpcClose, ShutdownFlagsChooseSidesAndSleeps) {
  ShortSeconds shortened;
  const struct {
    int flags;
    int seconds;
    long minMs;
    long maxMs;
  } cases[] = {
      // Four seconds keep a wide gap between no sleep and a sleep, so a
      // run slowed by a loaded machine is not taken for one that slept.
      {2, 4, 0, kShortSecondMs * 2},                              // both sides: no drain
      {6, 4, kShortSecondMs * 4 * 9 / 10, kShortSecondMs * 16},   // both sides, sleep after
      {10, 4, kShortSecondMs * 4 * 9 / 10, kShortSecondMs * 16},  // sleep before, both sides
      {3, 4, 0, kShortSecondMs * 2},                              // receiving side only: no drain
  };
  for (const auto& c : cases) {
    Connected other;
    ConnectPair(listener_, &other);
    ErhClear(__FILE__, __LINE__);
    const auto start = Clock::now();
    EXPECT_EQ(IpcShutdownAndCloseConnectionEx(other.handle, c.flags, c.seconds), 0) << c.flags;
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    EXPECT_GE(took, c.minMs) << c.flags;
    EXPECT_LT(took, c.maxMs) << c.flags;
    EXPECT_TRUE(Released(other.handle)) << c.flags;
    EXPECT_EQ(ErhErrno(), 0) << c.flags;
  }
}

TEST_F(IpcClose, FailedShutdownIsReportedAndTheCloseGoesOn) {
  IpcJustCloseSocket(c_.handle);  // the socket is gone, the handle stays
  EXPECT_EQ(IpcShutdownAndDiscard(c_.handle, 1, 0), -1);
  EXPECT_EQ(ErhErrno(), EIPCSHUTDOWN);
  EXPECT_EQ(ErhSeverity(), ERH_SEV_0);
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcShutdownAndCloseConnectionEx(c_.handle, 0, 0), 0);
  EXPECT_EQ(ErhErrno(), EIPCCLOSE);
  EXPECT_TRUE(Released(c_.handle));
}

TEST_F(IpcClose, NonSocketHandlesAreNotShutDown) {
  const IpcHandle pipes = IpcOpenPipes();
  ASSERT_GE(pipes, 0);
  EXPECT_EQ(IpcShutdownAndDiscard(pipes, 1, 60), 0);
  EXPECT_EQ(IpcShutdownAndCloseConnectionEx(pipes, 1, 60), 0);
  EXPECT_TRUE(Released(pipes));
}

TEST_F(IpcClose, ConnectionTestNeedsATcpHandle) {
  EXPECT_EQ(IpcTestConnection(c_.handle), 1);
  const IpcHandle unset = IpcFindEmptyIpcHandle();
  EXPECT_EQ(IpcTestConnection(unset), -1);
  EXPECT_EQ(ErhErrno(), EIPCNOTSOCKET);
  EXPECT_EQ(IpcTestConnection(998), -1);
}

TEST_F(IpcClose, JustCloseSocketKeepsTheHandle) {
  const int fd = IpcGetReadSocket(c_.handle);
  EXPECT_EQ(IpcJustCloseSocket(c_.handle), 0);
  EXPECT_EQ(fcntl(fd, F_GETFL), -1);
  EXPECT_FALSE(Released(c_.handle));
  EXPECT_EQ(IpcJustCloseSocket(998), -1);
  // The freed number is taken by another file; closing the handle later
  // fails as a stale close and leaves that file alone.
  ErhClear(__FILE__, __LINE__);
  const int other = open("/dev/null", O_RDONLY);
  ASSERT_EQ(other, fd);
  EXPECT_EQ(IpcCloseConnection(c_.handle), 0);
  EXPECT_EQ(ErhErrno(), EIPCCLOSE);
  EXPECT_NE(fcntl(other, F_GETFL), -1);
  EXPECT_TRUE(Released(c_.handle));
  close(other);
}

TEST_F(IpcClose, FixHandleForReconnectUnsetsTheType) {
  const int inUse = IpcGetInstance("test")->inUse;
  EXPECT_EQ(IpcFixHandleForReconnect(c_.handle), 0);
  EXPECT_EQ(IpcGetEntry(c_.handle, "test")->type, IPC_TYPE_UNSET);
  EXPECT_EQ(IpcGetInstance("test")->inUse, inUse + 1);
  EXPECT_EQ(IpcFixHandleForReconnect(998), -1);
}

}  // namespace
