/*
 * Checks the life of the library and its handle table against real sockets and pipes. IpcLifecycle
 * tests start and stop the library themselves, while IpcHandles tests work on a library that is
 * already running. Many checks read the table and entry fields directly, so they pin internal
 * state as well as return values. The marked error is shared between calls, which is why tests
 * clear it before they look for the next one.
 */
#include "ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "erh.h"
#include "ipctestutil.h"
#include "strmsg.h"

namespace {

// The library not started, no error marked; each test ends it.
class IpcLifecycle : public ::testing::Test {
 protected:
  // Without this, an error marked by an earlier test would be taken for one of this test.
  void SetUp() override { ErhClear(__FILE__, __LINE__); }
  void TearDown() override {
    // Also runs after tests that have already stopped the library; the call then returns -1 and
    // does no harm.
    IpcExit();
    ErhClear(__FILE__, __LINE__);
  }
};

TEST_F(IpcLifecycle, InitTwiceKeepsTableAndExitTwiceFailsQuietly) {
  ASSERT_EQ(IpcInit(), 0);
  IpcHandleTable* first = IpcGetInstance("test");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(IpcInit(), 0);
  // The same pointer proves that the second start did not replace the table and lose its handles.
  EXPECT_EQ(IpcGetInstance("test"), first);
  EXPECT_EQ(first->listenPort, IPC_NOT_LISTENING);
  EXPECT_EQ(first->listenSocket, -1);
  EXPECT_EQ(first->lastEventHandle, -1);
  EXPECT_DOUBLE_EQ(first->maxNetLoad, 1.0);
  EXPECT_EQ(IpcExit(), 0);
  // The second stop fails through its return value alone; the check below shows that no error is
  // marked.
  EXPECT_EQ(IpcExit(), -1);
  EXPECT_EQ(ErhErrno(), 0);
}

TEST_F(IpcLifecycle, ExitHookAfterExplicitExitIsSilent) {
  ASSERT_EQ(IpcInit(), 0);
  ASSERT_EQ(IpcExit(), 0);
  // Calls the exit hook by hand, in the state it meets when a program has stopped the library
  // before it ends.
  IpcAtExit();
  EXPECT_EQ(ErhErrno(), 0);
}

TEST_F(IpcLifecycle, OperationsBeforeInitMark3004) {
  EXPECT_EQ(IpcGetInstance("test"), nullptr);
  EXPECT_EQ(ErhErrno(), EIPCNOTINIT);
  // Cleared so that the next check proves IpcFindEmptyIpcHandle marks the error itself.
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcFindEmptyIpcHandle(), -1);
  EXPECT_EQ(ErhErrno(), EIPCNOTINIT);
  ErhClear(__FILE__, __LINE__);
  // The port accessor returns an unsigned short, so its failure value is IPC_NOT_LISTENING and not
  // -1.
  EXPECT_EQ(IpcGetListenPort(), IPC_NOT_LISTENING);
  EXPECT_EQ(IpcGetLastIpcEvent(), -1);
}

// Counts signals that reach the handler. The handler's address also serves as a recognisable
// action to look for after IpcExit.
int gSigPipes = 0;
void CountSigPipe(int) { ++gSigPipes; }

TEST_F(IpcLifecycle, InitIgnoresSigPipe) {
  // Starts from the default action, so the SIG_IGN found below can only come from IpcInit.
  signal(SIGPIPE, SIG_DFL);
  ASSERT_EQ(IpcInit(), 0);
  struct sigaction now {};
  // A null new action makes sigaction report the current one without changing it.
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  IpcExit();
}

// Writes leave the action saved by IpcInit alone: IpcExit gives back the
// one the process had before, after packets on a socket and on a pipe.
TEST_F(IpcLifecycle, ExitRestoresTheSigPipeActionOfBeforeInitAfterWrites) {
  // Must be installed before IpcInit, which saves whatever action is in force at that moment.
  signal(SIGPIPE, CountSigPipe);
  ASSERT_EQ(IpcInit(), 0);
  int sv[2] = {-1, -1};
  int fds[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(fds), 0);
  // The first pair uses one descriptor both ways, the second has separate read and write ends, so
  // both shapes of an attached connection are written to.
  for (const IpcHandle h : {IpcAttachConnection(sv[0], sv[0]), IpcAttachConnection(fds[0], fds[1])})
    EXPECT_GT(IpcSendData(h, "x", 1), 0) << ErhGetMsg();
  IpcExit();
  close(sv[1]);
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, CountSigPipe);
  // Neither the writes nor the stop may have let a signal through to the restored handler.
  EXPECT_EQ(gSigPipes, 0);
  signal(SIGPIPE, SIG_DFL);
}

TEST_F(IpcLifecycle, TimeOutsAndSleepsCountRealSeconds) {
  EXPECT_EQ(ipcI_millisPerSecond, 1000);
  // Some time passes between the two calls, so up to 3000 ms may be left. The lower bound of 2000
  // leaves a second of slack for a slow machine and still catches a wrong unit.
  const int left = ipcI_millisLeft(ipcI_deadlineIn(3));
  EXPECT_LE(left, 3000);
  EXPECT_GT(left, 2000);
  // A negative time-out comes back as -1 milliseconds, the value poll takes as "wait without
  // limit".
  EXPECT_EQ(ipcI_millisLeft(ipcI_deadlineIn(-1)), -1);
}

TEST_F(IpcLifecycle, ExitClosesEveryHandleWithoutLeavingAnError) {
  ASSERT_EQ(IpcInit(), 0);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_GE(IpcAttachConnection(sv[0], sv[0]), 0);
  ASSERT_GE(IpcFindEmptyIpcHandle(), 0);  // a handle of unset type
  EXPECT_EQ(IpcExit(), 0);
  EXPECT_EQ(fcntl(sv[0], F_GETFL), -1);  // closed
  EXPECT_EQ(ErhErrno(), 0);
  // The far end was never attached, so it is still the test's to close.
  close(sv[1]);
}

using IpcHandles = IpcTest;

TEST_F(IpcHandles, AllocatesLowestFreeSlotUpToTheLimit) {
  // Filling an empty table must hand out 0, 1, 2 and so on without gaps.
  for (int i = 0; i < IPC_MAX_HANDLES; ++i) ASSERT_EQ(IpcFindEmptyIpcHandle(), i);
  IpcHandleTable* t = IpcGetInstance("test");
  EXPECT_EQ(t->inUse, IPC_MAX_HANDLES);
  EXPECT_EQ(t->highWater, IPC_MAX_HANDLES);
  EXPECT_EQ(IpcFindEmptyIpcHandle(), -1);
  EXPECT_EQ(ErhErrno(), EIPCTABLEFULL);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_ERROR);
  // A full table has no handle to blame, so the event is recorded under -1.
  EXPECT_EQ(t->lastEventHandle, -1);
  ErhClear(__FILE__, __LINE__);
  // Frees one slot at the bottom, which the next allocation must find although the slots above it
  // are all taken.
  ASSERT_EQ(IpcReleaseIpcHandle(0), 0);
  EXPECT_EQ(IpcFindEmptyIpcHandle(), 0);
}

TEST_F(IpcHandles, NewEntryHasInitialValues) {
  const IpcHandle h = IpcFindEmptyIpcHandle();
  const IpcEntry* e = IpcGetEntry(h, "test");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, IPC_TYPE_UNSET);
  EXPECT_EQ(e->locality, IPC_LOCALITY_UNKNOWN);
  EXPECT_EQ(e->sendMsg, &StrGlobalMsg);
  EXPECT_EQ(e->receiveMsg, &StrGlobalMsg);
  // 0 would be a valid descriptor, so unopened ones must read -1.
  EXPECT_EQ(e->readFd, -1);
  EXPECT_EQ(e->writeFd, -1);
  EXPECT_STREQ(e->connectionIP, "");
  EXPECT_EQ(e->flags, 0);
}

// Six handles fill slots 0 to 5. Releasing 1 to 4 leaves the mark at 6 because 5 is still in use;
// releasing 5 then drops it past the four gaps to 1, just above slot 0.
TEST_F(IpcHandles, ReleasingHighestLowersHighWaterPastEmptySlots) {
  for (int i = 0; i < 6; ++i) ASSERT_EQ(IpcFindEmptyIpcHandle(), i);
  for (int i = 1; i < 5; ++i) ASSERT_EQ(IpcReleaseIpcHandle(i), 0);
  IpcHandleTable* t = IpcGetInstance("test");
  EXPECT_EQ(t->highWater, 6);
  ASSERT_EQ(IpcReleaseIpcHandle(5), 0);
  EXPECT_EQ(t->highWater, 1);
  EXPECT_EQ(t->inUse, 1);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_RELEASED);
  EXPECT_EQ(t->lastEventHandle, 5);
}

TEST_F(IpcHandles, BadHandlesMark3001AndRecordTheEvent) {
  const IpcHandle released = IpcFindEmptyIpcHandle();
  ASSERT_EQ(IpcReleaseIpcHandle(released), 0);
  // Covers the three ways to be wrong: one past the end, negative, and in range but no longer in
  // use.
  for (IpcHandle bad : {IPC_MAX_HANDLES, -1, released}) {
    // Cleared on each pass, so the error found belongs to this handle and not to the one before.
    ErhClear(__FILE__, __LINE__);
    EXPECT_EQ(IpcGetEntry(bad, "test"), nullptr) << bad;
    EXPECT_EQ(ErhErrno(), EIPCBADHANDLE) << bad;
    IpcHandleTable* t = IpcGetInstance("test");
    EXPECT_EQ(t->lastEvent, IPC_EVENT_ERROR);
    EXPECT_EQ(t->lastEventHandle, bad);
    EXPECT_EQ(IpcTestIpcHandle(bad), -1);
  }
}

// Handle 7 was never allocated in this test. Accessors that return a pointer answer null, the
// others -1.
TEST_F(IpcHandles, AccessorsFailOnBadHandle) {
  EXPECT_EQ(IpcGetReadSocket(7), -1);
  EXPECT_EQ(IpcGetWriteSocket(7), -1);
  EXPECT_EQ(IpcGetConnectionIP(7), nullptr);
  EXPECT_EQ(IpcGetStrMsg(7), nullptr);
  EXPECT_EQ(IpcGetReceiveStrMsg(7), nullptr);
  EXPECT_EQ(IpcSetStrMsg(7, nullptr, nullptr), -1);
  EXPECT_EQ(IpcNewStrMsgs(7), -1);
  EXPECT_EQ(IpcSetEntryFlag(7, 1), -1);
  EXPECT_EQ(IpcClearEntryFlag(7, 1), -1);
  EXPECT_EQ(IpcGetEntryFlags(7), -1);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(7), -1);
  EXPECT_EQ(ErhErrno(), EIPCBADHANDLE);
}

TEST_F(IpcHandles, EntryFlagsSetAndClear) {
  const IpcHandle h = IpcFindEmptyIpcHandle();
  ASSERT_EQ(IpcSetEntryFlag(h, IPC_FLAG_NOWAIT | IPC_FLAG_NONBLOCKOFF), 0);
  ASSERT_EQ(IpcClearEntryFlag(h, IPC_FLAG_NOWAIT), 0);
  // Clearing one bit must leave the other one set.
  EXPECT_EQ(IpcGetEntry(h, "test")->flags, IPC_FLAG_NONBLOCKOFF);
  EXPECT_EQ(IpcGetEntryFlags(h), IPC_FLAG_NONBLOCKOFF);
}

TEST_F(IpcHandles, SetEventRecordsInTableAndEntry) {
  const IpcHandle h = IpcFindEmptyIpcHandle();
  IpcSetEvent(h, IPC_EVENT_READ);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_READ);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(h), IPC_EVENT_READ);
  // The handle -1 touches the table only, so the entry keeps the earlier read event, as the last
  // check shows.
  IpcSetEvent(-1, IPC_EVENT_TIMEOUT);
  EXPECT_EQ(IpcGetLastIpcEvent(), IPC_EVENT_TIMEOUT);
  EXPECT_EQ(IpcGetLastIpcHandleEvent(h), IPC_EVENT_READ);
}

TEST_F(IpcHandles, HandleOwnsItsMessagesAndDestroysThemOnce) {
  const IpcHandle h = IpcFindEmptyIpcHandle();
  ASSERT_EQ(IpcNewStrMsgs(h), 0);
  StrMsg* send = IpcGetStrMsg(h);
  StrMsg* receive = IpcGetReceiveStrMsg(h);
  ASSERT_NE(send, nullptr);
  ASSERT_NE(send, &StrGlobalMsg);
  // Two separate messages are needed here, or storing one as both would drop nothing.
  ASSERT_NE(receive, send);
  // The same message as both: released without a double destroy.
  ASSERT_EQ(IpcSetStrMsg(h, send, send), 0);
  EXPECT_EQ(IpcGetReceiveStrMsg(h), send);
  EXPECT_EQ(IpcReleaseIpcHandle(h), 0);
}

TEST_F(IpcHandles, SetStrMsgKeepsAMessageItStoresAgain) {
  const IpcHandle h = IpcFindEmptyIpcHandle();
  ASSERT_EQ(IpcNewStrMsgs(h), 0);
  StrMsg* send = IpcGetStrMsg(h);
  StrMsg* receive = IpcGetReceiveStrMsg(h);
  // Writes 42 into the message so that later reads can prove it is the same one, still alive and
  // unchanged.
  ASSERT_EQ(StrMsgStart(send, nullptr, 0, 42, 0), 0);
  // Swapping the two keeps both alive.
  ASSERT_EQ(IpcSetStrMsg(h, receive, send), 0);
  EXPECT_EQ(IpcGetStrMsg(h), receive);
  EXPECT_EQ(IpcGetReceiveStrMsg(h), send);
  EXPECT_EQ(StrMsgParseStart(send, nullptr), 42);
  // NULL stands for the default message.
  ASSERT_EQ(IpcSetStrMsg(h, nullptr, send), 0);
  // The handle now holds the global message and send. The old receive message was dropped by that
  // call and must not be used again.
  EXPECT_EQ(IpcGetStrMsg(h), &StrGlobalMsg);
  EXPECT_EQ(StrMsgParseStart(send, nullptr), 42);
  ASSERT_EQ(IpcSetStrMsg(h, nullptr, nullptr), 0);
  EXPECT_EQ(IpcGetReceiveStrMsg(h), &StrGlobalMsg);
}

TEST_F(IpcHandles, AsynchronousTransfersLockTheMessages) {
  const IpcHandle h = IpcFindEmptyIpcHandle();
  IpcEntry* e = IpcGetEntry(h, "test");
  // Sets the state by hand, which stands for a transfer under way without starting one.
  e->sndState = 1;
  EXPECT_EQ(IpcGetStrMsg(h), nullptr);
  EXPECT_EQ(ErhErrno(), EIPCSENDBUSY);
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcSetStrMsg(h, nullptr, nullptr), -1);
  EXPECT_EQ(ErhErrno(), EIPCSENDBUSY);
  ErhClear(__FILE__, __LINE__);
  // The send state is checked first, so it has to be reset or it would hide the receive error
  // expected below.
  e->sndState = 0;
  e->rcvState = 1;
  EXPECT_EQ(IpcGetReceiveStrMsg(h), nullptr);
  EXPECT_EQ(ErhErrno(), EIPCRECEIVEARMED);
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcSetStrMsg(h, nullptr, nullptr), -1);
  EXPECT_EQ(ErhErrno(), EIPCRECEIVEARMED);
  e->rcvState = 0;
}

TEST_F(IpcHandles, AttachConnectionReusesAKnownPair) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const IpcHandle h = IpcAttachConnection(sv[0], sv[0]);
  ASSERT_GE(h, 0);
  EXPECT_EQ(IpcGetEntry(h, "test")->type, IPC_TYPE_TCP);
  EXPECT_EQ(IpcGetReadSocket(h), sv[0]);
  EXPECT_EQ(IpcGetWriteSocket(h), sv[0]);
  // Taken after the first attach; an unchanged count proves that the second one allocated nothing.
  const int inUse = IpcGetInstance("test")->inUse;
  EXPECT_EQ(IpcAttachConnection(sv[0], sv[0]), h);
  EXPECT_EQ(IpcGetInstance("test")->inUse, inUse);
  close(sv[1]);
}

TEST_F(IpcHandles, AttachConnectionRefusesClosedDescriptor) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  close(sv[1]);
  // The read descriptor is open and only the write one is closed, so this reaches the second pass
  // of the descriptor check.
  EXPECT_EQ(IpcAttachConnection(sv[0], sv[1]), -1);
  EXPECT_EQ(ErhErrno(), EIPCATTACH);
  // The refusal comes before a handle is taken, so the table stays empty.
  EXPECT_EQ(IpcGetInstance("test")->inUse, 0);
  close(sv[0]);
}

}  // namespace
