/*
 * Checks shared-memory segments and pipe pairs through the public calls, and confirms the outcome
 * with the system itself: shmget and shmctl tell whether a segment still exists and how often it
 * is attached, fcntl whether a descriptor is still open. Creator and user of a segment are mostly
 * two handles in one process, which map the same memory twice. The pipe tests fork only where
 * packets have to cross between processes; the others split the pair within one process. Where a
 * test provokes several errors, it clears the error state in between, so that each check sees its
 * own code.
 */
#include "ipc.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "erh.h"
#include "ipctestutil.h"

namespace {

// One above the base in ipcshm.cc, because the allocator increments the key before its first try.
constexpr int kFirstKey = 0x6A501995;

// Each test gets an IPC namespace of its own, so keys are predictable.
class IpcShm : public IpcTest {
 protected:
  void SetUp() override {
    // Must come before any segment is created, and needs the privilege to make a namespace. A
    // failure here ends SetUp, and the test body is then not run.
    ASSERT_EQ(unshare(CLONE_NEWIPC), 0) << "needs a private IPC namespace";
    IpcTest::SetUp();
  }
};

TEST_F(IpcShm, CreatedSegmentsTakeTheFirstFreeKeys) {
  const IpcHandle a = IpcFindEmptyIpcHandle();
  const IpcHandle b = IpcFindEmptyIpcHandle();
  void* pa = nullptr;
  void* pb = nullptr;
  ASSERT_EQ(IpcAllocShmem(a, &pa, 4096), 0);
  ASSERT_EQ(IpcAllocShmem(b, &pb, 4096), 0);
  EXPECT_EQ(IpcGetShmemKey(a), kFirstKey);
  // The first key is taken by now, so the second search gets EEXIST on it and moves on by one.
  EXPECT_EQ(IpcGetShmemKey(b), kFirstKey + 1);
  const IpcEntry* e = IpcGetEntry(a, "test");
  EXPECT_EQ(e->type, IPC_TYPE_SHMEM);
  EXPECT_EQ(e->shmAttached, 1);
  EXPECT_EQ(e->shmCreator, 1);
  EXPECT_EQ(e->shmSize, 4096);
  EXPECT_EQ(e->shmAddr, pa);
  EXPECT_EQ(IpcHandleIsLocal(a), 1);
}

TEST_F(IpcShm, AttachSharesTheSegmentAndOnlyTheCreatorFrees) {
  const IpcHandle creator = IpcFindEmptyIpcHandle();
  const IpcHandle user = IpcFindEmptyIpcHandle();
  void* pc = nullptr;
  void* pu = nullptr;
  ASSERT_EQ(IpcAllocShmem(creator, &pc, 1024), 0);
  ASSERT_EQ(IpcAttachShmem(user, IpcGetShmemKey(creator), &pu, 1024), 0);
  // Written through one mapping and read through the other, which shows that both handles reach
  // the same segment.
  strcpy(static_cast<char*>(pc), "shared");
  EXPECT_STREQ(static_cast<char*>(pu), "shared");
  EXPECT_EQ(IpcGetEntry(user, "test")->shmCreator, 0);
  EXPECT_EQ(IpcFreeShmem(user), -1);
  EXPECT_EQ(ErhErrno(), EIPCSHMFREE);
  // The refusal comes before any detach, so the user's mapping is still in place.
  EXPECT_EQ(IpcGetEntry(user, "test")->shmAttached, 1);
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcDetachShmem(user), 0);
  EXPECT_EQ(IpcGetShmemKey(user), -1);
  EXPECT_EQ(ErhErrno(), EIPCSHMNONE);
  ErhClear(__FILE__, __LINE__);
  const int key = IpcGetShmemKey(creator);
  EXPECT_EQ(IpcFreeShmem(creator), 0);
  // Size 0 and no flags only look a key up, so -1 means that no segment has it any more.
  EXPECT_EQ(shmget(key, 0, 0), -1);  // removed
  // Freeing has already detached the segment, so there is nothing left to detach.
  EXPECT_EQ(IpcDetachShmem(creator), -1);
  EXPECT_EQ(ErhErrno(), EIPCSHMNONE);
}

TEST_F(IpcShm, AttachWaitsForTheCreator) {
  ShortSeconds shortened;
  constexpr int key = 0x12345;
  const auto start = std::chrono::steady_clock::now();  // before the creator's clock
  // The thread starts after SetUp and so inherits the private namespace. It creates the segment
  // late and without a handle, so the attach has to outlast lookups that end in ENOENT.
  std::thread creator([] {
    std::this_thread::sleep_for(ShortSecondsOf(1.5));
    shmget(key, 512, IPC_CREAT | 0666);
  });
  const IpcHandle h = IpcFindEmptyIpcHandle();
  void* p = nullptr;
  EXPECT_EQ(IpcAttachShmem(h, key, &p, 512), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, ShortSecondsOf(1.5));
  creator.join();
  EXPECT_EQ(IpcGetShmemKey(h), key);
  // No handle counts as the creator of this segment, so the test removes it itself.
  shmctl(shmget(key, 0, 0), IPC_RMID, nullptr);
}

TEST_F(IpcShm, AttachWithTooLargeSizeFails3022) {
  const IpcHandle creator = IpcFindEmptyIpcHandle();
  void* p = nullptr;
  ASSERT_EQ(IpcAllocShmem(creator, &p, 1024), 0);
  const IpcHandle user = IpcFindEmptyIpcHandle();
  // The segment has 1024 bytes and 1 MiB is asked for. shmget answers with EINVAL, not ENOENT, so
  // the attach fails without going through its retries.
  EXPECT_EQ(IpcAttachShmem(user, IpcGetShmemKey(creator), &p, 1 << 20), -1);
  EXPECT_EQ(ErhErrno(), EIPCSHMATTACH);
}

TEST_F(IpcShm, CloseFreesCreatedAndDetachesAttachedSegments) {
  const IpcHandle creator = IpcFindEmptyIpcHandle();
  const IpcHandle user = IpcFindEmptyIpcHandle();
  void* p = nullptr;
  ASSERT_EQ(IpcAllocShmem(creator, &p, 1024), 0);
  const int key = IpcGetShmemKey(creator);
  ASSERT_EQ(IpcAttachShmem(user, key, &p, 1024), 0);
  EXPECT_EQ(IpcCloseConnection(user), 0);
  // The user's close must only detach; the key can still be found until the creator closes.
  EXPECT_GE(shmget(key, 0, 0), 0);
  EXPECT_EQ(IpcCloseConnection(creator), 0);
  EXPECT_EQ(shmget(key, 0, 0), -1);
  EXPECT_EQ(ErhErrno(), 0);
}

// Attachments of a segment, or -1 when it is gone.
int Attachments(int key) {
  shmid_ds ds{};
  const int id = shmget(key, 0, 0);
  // The count covers mappings, not processes: two handles of one process that attach the same
  // segment count as 2.
  return id >= 0 && shmctl(id, IPC_STAT, &ds) == 0 ? static_cast<int>(ds.shm_nattch) : -1;
}

TEST_F(IpcShm, GracefulCloseOfASocketHandleDropsItsSegment) {
  const IpcHandle creator = IpcFindEmptyIpcHandle();
  void* p = nullptr;
  ASSERT_EQ(IpcAllocShmem(creator, &p, 1024), 0);
  const int key = IpcGetShmemKey(creator);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // This handle has its socket type before the segment arrives and keeps it, so the close has to
  // drop the segment of a handle that is not of the shared-memory type.
  const IpcHandle user = IpcAttachConnection(sv[0], sv[0]);
  ASSERT_EQ(IpcAttachShmem(user, key, &p, 1024), 0);
  ASSERT_EQ(Attachments(key), 2);
  EXPECT_EQ(IpcShutdownAndCloseConnectionEx(user, 0, 0), 0);
  EXPECT_EQ(Attachments(key), 1);  // detached, not removed
  int sv2[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv2), 0);
  const IpcHandle owner = IpcAttachConnection(sv2[0], sv2[0]);
  ASSERT_EQ(IpcAllocShmem(owner, &p, 1024), 0);
  const int ownKey = IpcGetShmemKey(owner);
  EXPECT_EQ(IpcShutdownAndCloseConnectionEx(owner, 0, 0), 0);
  // A count of 0 would mean detached but left behind; -1 means that the key itself is gone.
  EXPECT_EQ(Attachments(ownKey), -1);  // the creator removes it
  EXPECT_EQ(ErhErrno(), 0);
  close(sv[1]);
  close(sv2[1]);
}

using IpcPipes = IpcTest;

TEST_F(IpcPipes, PacketsFlowBothWaysAfterFork) {
  const IpcHandle h = IpcOpenPipes();
  ASSERT_GE(h, 0);
  EXPECT_EQ(IpcGetEntry(h, "test")->pipeMode, IPC_PIPES_BOTH);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ends the child if a receive hangs, so that the parent's waitpid returns.
    alarm(10);
    IpcPrepareChildPipesAfterFork(h);
    char buf[64] = {};
    const int n = IpcReceiveData(h, buf, sizeof buf);
    // The send result is four more than the payload, here 5 + 4 = 9, while a receive returns the
    // payload alone.
    const bool ok = n == 4 && memcmp(buf, "ping", 4) == 0 && IpcSendData(h, "pong!", 5) == 9;
    IpcClosePipes(h);
    // Test macros in the child would not reach the parent, so the outcome travels in the exit
    // status; _exit also keeps the child from running the parent's exit handlers.
    _exit(ok ? 0 : 1);
  }
  ASSERT_EQ(IpcPrepareParentPipesAfterFork(h), 0);
  const IpcEntry* e = IpcGetEntry(h, "test");
  EXPECT_EQ(e->pipeMode, IPC_PIPES_PARENT);
  // The parent's side: it reads A and writes B, the mirror of what the child keeps.
  EXPECT_EQ(e->pipeReadFd, e->pipeA[0]);
  EXPECT_EQ(e->pipeWriteFd, e->pipeB[1]);
  EXPECT_EQ(IpcSendData(h, "ping", 4), 8);
  // Zeroed, so the five received bytes are followed by a terminator for the string comparison.
  char buf[64] = {};
  EXPECT_EQ(ipc_receiveDataEx(h, buf, sizeof buf, 5), 5);
  EXPECT_STREQ(buf, "pong!");
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(IpcHandleIsLocal(h), 1);
  EXPECT_EQ(IpcClosePipes(h), 0);
  EXPECT_EQ(IpcGetInstance("test")->inUse, 0);
}

TEST_F(IpcPipes, PipeWriteToAVanishedReaderIs3019) {
  const IpcHandle h = IpcOpenPipes();
  // Without a fork this process holds the only copies of the ends. Keeping the parent's side
  // closes the read end of B, so the send below has no reader left.
  ASSERT_EQ(IpcPrepareParentPipesAfterFork(h), 0);
  IpcEntry* e = IpcGetEntry(h, "test");
  close(e->pipeB[0]);  // the child's read end, as if the child had gone
  EXPECT_EQ(IpcSendData(h, "x", 1), -1);
  EXPECT_EQ(ErhErrno(), EIPCPEERGONE);
}

TEST_F(IpcPipes, CloseClosesTheEndsThisSideOwns) {
  const IpcHandle h = IpcOpenPipes();
  IpcEntry* e = IpcGetEntry(h, "test");
  // The numbers are copied first, because the record holds -1 for an end once it is closed.
  const int a0 = e->pipeA[0];
  const int a1 = e->pipeA[1];
  const int b0 = e->pipeB[0];
  const int b1 = e->pipeB[1];
  ASSERT_EQ(IpcPrepareChildPipesAfterFork(h), 0);
  // The child's side gives up the read end of A and the write end of B; the other two stay open
  // until the close below.
  EXPECT_EQ(fcntl(a0, F_GETFD), -1);
  EXPECT_EQ(fcntl(b1, F_GETFD), -1);
  EXPECT_EQ(IpcCloseConnection(h), 0);
  EXPECT_EQ(fcntl(a1, F_GETFD), -1);
  EXPECT_EQ(fcntl(b0, F_GETFD), -1);
  EXPECT_EQ(IpcGetInstance("test")->inUse, 0);
}

TEST_F(IpcPipes, PipeOperationsRefuseOtherHandles) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const IpcHandle tcp = IpcAttachConnection(sv[0], sv[0]);
  ASSERT_GE(tcp, 0);
  // The type check comes before anything is touched, so the socket stays open and the handle stays
  // in use.
  EXPECT_EQ(IpcClosePipes(tcp), -1);
  EXPECT_EQ(ErhErrno(), EIPCNOTPIPE);
  EXPECT_NE(fcntl(sv[0], F_GETFD), -1);  // nothing closed
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcPrepareParentPipesAfterFork(tcp), -1);
  EXPECT_EQ(ErhErrno(), EIPCNOTPIPE);
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcPrepareChildPipesAfterFork(tcp), -1);
  EXPECT_EQ(ErhErrno(), EIPCNOTPIPE);
  close(sv[1]);
}

}  // namespace
