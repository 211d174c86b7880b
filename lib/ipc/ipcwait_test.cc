/*
 * Exercises the event waits on two levels: the public waits run against real loopback sockets and
 * pipes, while ipcI_poll is driven by substitute poll functions that dictate its outcome. The
 * socket tests start from a fresh library with three connected handles, and a byte sent by a raw
 * peer makes a handle readable. The waits only report readiness and do not consume that byte, so a
 * handle stays ready across repeated waits. Results are checked through the return value, the
 * marked error, the last event and the cursor.
 */
#include "ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "erh.h"
#include "ipctestutil.h"

namespace {

// The waits take whole seconds, the test peers milliseconds: 5000 becomes 5.
constexpr int kWaitSeconds = kTestWaitMs / 1000;

class IpcWait : public IpcTest {
 protected:
  void SetUp() override {
    IpcTest::SetUp();
    // One pair at a time, so that each accepted peer belongs to the handle just connected. The
    // tests count on these handles being 0, 1 and 2.
    for (Connected& c : conns_) ConnectPair(listener_, &c);
  }
  // Data for the handle, which is then readable: a wait sees every handle
  // made readable before it.
  void MakeReadable(const Connected& c) {
    ASSERT_TRUE(WriteAll(c.peer, "r", 1));
    ASSERT_TRUE(Readable(IpcGetReadSocket(c.handle)));
  }
  static bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, kTestWaitMs) == 1;
  }
  RawListener listener_;
  Connected conns_[3];
};

TEST_F(IpcWait, ReadyHandlesAreServedRoundRobin) {
  for (const Connected& c : conns_) MakeReadable(c);
  // Data stays unread, so every handle stays ready.
  std::vector<IpcHandle> served;
  for (int i = 0; i < 6; ++i) served.push_back(IpcWaitForIpcEvent(kWaitSeconds));
  // The cursor stands at 0 before the first wait, so the search begins at handle 1; after 2 it
  // wraps, (2 + 1) % 3 = 0.
  EXPECT_EQ(served, (std::vector<IpcHandle>{1, 2, 0, 1, 2, 0}));
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_READ);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(0), IPC_EVENT_READ);
  EXPECT_EQ(IpcGetInstance("test")->cursor, 0);
}

TEST_F(IpcWait, HandleWithFlagBit0IsLeftOut) {
  for (const Connected& c : conns_) MakeReadable(c);
  // Handle 1 has data too, so its absence from the result is due to the flag alone.
  ASSERT_EQ(IpcSetEntryFlag(conns_[1].handle, IPC_FLAG_NOWAIT), 0);
  std::vector<IpcHandle> served;
  for (int i = 0; i < 4; ++i) served.push_back(IpcWaitForIpcEvent(kWaitSeconds));
  EXPECT_EQ(served, (std::vector<IpcHandle>{2, 0, 2, 0}));
}

TEST_F(IpcWait, PollWithNothingReadyTimesOutWithoutError) {
  EXPECT_EQ(IpcWaitForIpcEvent(0), -1);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_TIMEOUT);
  // A time-out shows only as the last event; no error is marked.
  EXPECT_EQ(ErhErrno(), 0);
}

TEST_F(IpcWait, PeerCloseCountsAsReadable) {
  close(conns_[2].peer);
  // Keeps the destructor of Connected from closing the same number again.
  conns_[2].peer = -1;
  EXPECT_EQ(IpcWaitForIpcEvent(kWaitSeconds), conns_[2].handle);
}

TEST_F(IpcWait, StaleDescriptorFailsTheWaitWith3015) {
  // The handle stays in the table without its socket, and that one fails the wait although the
  // other two handles are sound.
  ASSERT_EQ(IpcJustCloseSocket(conns_[0].handle), 0);
  EXPECT_EQ(IpcWaitForIpcEvent(0), -1);
  EXPECT_EQ(ErhErrno(), EIPCSELECT);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_ERROR);
}

TEST_F(IpcWait, ListeningSocketIsServedFirstAndAcceptsAHandle) {
  for (const Connected& c : conns_) MakeReadable(c);
  ASSERT_EQ(IpcAcceptConnections(0), 0);
  const int client = RawConnect(IpcGetListenPort());
  ASSERT_GE(client, 0);
  // The connection must be pending before the wait; otherwise one of the three readable handles
  // could be served instead.
  ASSERT_TRUE(Readable(IpcGetListenSocket()));
  const IpcHandle h = IpcWaitForIpcEvent(kWaitSeconds);
  ASSERT_EQ(h, 3);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_ACCEPTED);
  const IpcEntry* e = IpcGetEntry(h, "test");
  EXPECT_EQ(e->type, IPC_TYPE_TCP);
  EXPECT_EQ(e->readFd, e->writeFd);
  EXPECT_TRUE(SendsAtOnce(e->readFd));
  EXPECT_STREQ(e->connectionIP, "127.0.0.1");
  EXPECT_EQ(IpcHandleIsLocal(h), 1);
  // Packets flow over the accepted handle.
  ASSERT_EQ(IpcSendData(h, "hi", 2), 6);
  // The 6 bytes are the big-endian length 2 in four bytes and the two of the payload.
  EXPECT_EQ(ReadUpTo(client, 6), (std::vector<unsigned char>{0, 0, 0, 2, 'h', 'i'}));
  close(client);
}

TEST_F(IpcWait, PipeHandlesAreWatchedThroughTheirReadEnd) {
  const IpcHandle pipes = IpcOpenPipes();
  ASSERT_GE(pipes, 0);
  const IpcEntry* e = IpcGetEntry(pipes, "test");
  // No child process exists, so the test itself writes the byte that the wait is to find.
  ASSERT_EQ(write(e->pipeA[1], "p", 1), 1);
  ASSERT_EQ(IpcPrepareParentPipesAfterFork(pipes), 0);
  EXPECT_EQ(IpcWaitForIpcEvent(kWaitSeconds), pipes);
  // A readable pipe gives 0, where a TCP handle would give IPC_WAIT_TCP_READABLE.
  EXPECT_EQ(IpcWaitForIpcEventOnHandle(pipes, 1), 0);
}

TEST_F(IpcWait, SingleHandleWait) {
  const IpcHandle h = conns_[1].handle;
  EXPECT_EQ(IpcWaitForIpcEventOnHandle(h, 0), -1);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_TIMEOUT);
  EXPECT_EQ(IpcWaitForIpcEventOnHandleEx(h, 1, IPC_WAIT_WRITE), 0);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(h), IPC_EVENT_WRITE);
  // A wait on one handle moves the cursor too, so the next wait over all handles starts its search
  // after this one.
  EXPECT_EQ(IpcGetInstance("test")->cursor, h);
  MakeReadable(conns_[1]);
  EXPECT_EQ(IpcWaitForIpcEventOnHandle(h, 1), IPC_WAIT_TCP_READABLE);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(h), IPC_EVENT_READ);
  const IpcEntry* e = IpcGetEntry(h, "test");
  EXPECT_EQ(e->asyncReadFd, e->readFd);
  EXPECT_EQ(e->asyncWriteFd, e->writeFd);
}

TEST_F(IpcWait, SingleHandleWaitRefusesOtherTypesAndBadHandles) {
  const IpcHandle shm = IpcFindEmptyIpcHandle();
  // Setting the type by hand is enough, as the wait refuses it before looking at any descriptor.
  IpcGetEntry(shm, "test")->type = IPC_TYPE_SHMEM;
  EXPECT_EQ(IpcWaitForIpcEventOnHandle(shm, 0), -1);
  EXPECT_EQ(ErhErrno(), EIPCNOEVENT);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_ERROR);
  ErhClear(__FILE__, __LINE__);
  // The time-out of -1 has no bound, so a return at all shows that the handle was refused before
  // the poll.
  EXPECT_EQ(IpcWaitForIpcEventOnHandle(IPC_MAX_HANDLES, -1), -1);
  EXPECT_EQ(ErhErrno(), EIPCBADHANDLE);
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcWaitForIpcEventOnHandle(500, -1), -1);
  EXPECT_EQ(ErhErrno(), EIPCBADHANDLE);
}

// The poll result handling shared by the waits, driven by stand-in polls.
int Interrupted(pollfd*, nfds_t, int) {
  // ipcI_poll calls this directly, without the restart loop of ipcI_pollUntil, so the EINTR
  // reaches its error handling.
  errno = EINTR;
  return -1;
}
int Invalid(pollfd* fds, nfds_t, int) {
  fds[0].revents = POLLNVAL;
  // Returns 1 as poll does, which counts an invalid descriptor as an entry with events.
  return 1;
}
int Ready(pollfd* fds, nfds_t, int) {
  fds[0].revents = POLLIN;
  return 1;
}
int NothingReady(pollfd*, nfds_t, int) { return 0; }
// Stops the library and reports the interrupt, as a SIGINT whose callback
// lets the process go on does.
int InterruptedAndStopped(pollfd* fds, nfds_t n, int timeout) {
  IpcExit();
  return Interrupted(fds, n, timeout);
}

// The expected handle tells how the event was set: -1 where IpcSetEvent(-1, ...) ran, the earlier
// handle where only lastEvent was written or nothing was.
struct PollCase {
  const char* name;
  IpcPollFn poll;
  int intr;
  int result;
  int code;          // marked
  int event;         // last event of the table
  IpcHandle handle;  // last event's handle
};

class IpcPollResult : public IpcTest, public ::testing::WithParamInterface<PollCase> {};

// The event before the wait.
constexpr int kEarlierEvent = IPC_EVENT_SENT;
constexpr IpcHandle kEarlierHandle = 7;

TEST_P(IpcPollResult, ResultMarksAndEvent) {
  const PollCase& c = GetParam();
  IpcHandleTable* t = IpcGetInstance("test");
  t->lastEvent = kEarlierEvent;
  t->lastEventHandle = kEarlierHandle;
  // Descriptor 0 is not really polled; it only has to be non-negative, or ipcI_poll would fail
  // before calling the substitute.
  pollfd fd{0, POLLIN, 0};
  EXPECT_EQ(ipcI_poll(t, &fd, 1, 0, c.poll, c.intr, "test"), c.result);
  EXPECT_EQ(ErhErrno(), c.code);
  EXPECT_EQ(t->lastEvent, c.event);
  EXPECT_EQ(t->lastEventHandle, c.handle);
}

constexpr PollCase PollCases[] = {
    {"InterruptFailsTheWait", Interrupted, IPC_EINTR_SELECT, -1, EIPCSELECT, IPC_EVENT_ERROR,
     kEarlierHandle},
    {"InterruptMarked", Interrupted, IPC_EINTR_MARKED, -1, EIPCINTR, IPC_EVENT_ERROR, -1},
    {"InvalidDescriptor", Invalid, IPC_EINTR_SELECT, -1, EIPCSELECT, IPC_EVENT_ERROR,
     kEarlierHandle},
    {"InvalidDescriptorNotAnInterrupt", Invalid, IPC_EINTR_MARKED, -1, EIPCSELECT, IPC_EVENT_ERROR,
     kEarlierHandle},
    {"TimeOut", NothingReady, IPC_EINTR_MARKED, -1, 0, IPC_EVENT_TIMEOUT, kEarlierHandle},
    {"ReadyCounted", Ready, IPC_EINTR_SELECT, 1, 0, kEarlierEvent, kEarlierHandle},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Polls, IpcPollResult, ::testing::ValuesIn(PollCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A marked interrupt leaves the table alone: the interrupt may have freed it.
using IpcPollStopped = IpcTest;
TEST_F(IpcPollStopped, MarkedInterruptDoesNotTouchTheTable) {
  pollfd fd{0, POLLIN, 0};
  // The table pointer is fetched before the call, and IpcExit runs inside the poll, so ipcI_poll
  // is left holding a pointer it must not follow.
  EXPECT_EQ(
      ipcI_poll(IpcGetInstance("test"), &fd, 1, 0, InterruptedAndStopped, IPC_EINTR_MARKED, "test"),
      -1);
  EXPECT_EQ(ErhErrno(), EIPCINTR);
  ASSERT_EQ(IpcInit(), 0);  // for the fixture's stop
}

TEST(IpcWaitLarge, DescriptorsAbove1024AreWatched) {
  ASSERT_EQ(IpcInit(), 0);
  RawListener l;
  Connected c;
  ConnectPair(l, &c);
  IpcEntry* e = IpcGetEntry(c.handle, "test");
  // F_DUPFD picks the lowest free number from 1500 up, beyond the 1024 descriptors that an fd_set
  // of select usually holds.
  const int high = fcntl(e->readFd, F_DUPFD, 1500);
  if (high < 0) GTEST_SKIP() << "descriptor limit below 1500";
  close(e->readFd);
  // Both directions share one socket, so both fields move to the duplicate.
  e->readFd = e->writeFd = high;
  ASSERT_TRUE(WriteAll(c.peer, "z", 1));
  EXPECT_EQ(IpcWaitForIpcEvent(kWaitSeconds), c.handle);
  EXPECT_EQ(IpcWaitForIpcEventOnHandle(c.handle, 1), IPC_WAIT_TCP_READABLE);
  IpcExit();
}

}  // namespace
