// Local channels: System V shared-memory segments attached to a handle, and
// a pair of pipes opened before a fork and split between parent and child.
#include "ipcint.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

#include "dbg.h"
#include "erh.h"

// Passed to none of the calls below; errors are marked with the caller's function name in fn
// instead.
static const char SrcId[] = "$Header: /src/lib/ipc/ipcshm.cc /main/1 2026/12/12 vorn $";

static constexpr uint32_t IPC_SHM_KEY_BASE = 0x6A501994;  // created keys count up from the next one
static constexpr int IPC_SHM_PERM = 0666;
// A missing key is looked up once and then up to 100 times more, so an attach gives up after about
// 100 seconds.
static constexpr int IPC_SHM_ATTACH_RETRIES = 100;  // 1 second apart

// Records an attached segment on the handle.
static void ipcRecordShmem(IpcEntry* e, int creator, int size, int id, void* address, int key) {
  e->shmAttached = 1;
  e->shmCreator = creator;
  e->shmSize = size;
  e->shmId = id;
  e->shmAddr = address;
  e->shmKey = key;
  // Only a handle without a type becomes a shared-memory handle. A socket handle keeps its type
  // and carries the segment as an extra, so code that drops segments must go by shmAttached, not
  // by type.
  if (e->type == IPC_TYPE_UNSET) e->type = IPC_TYPE_SHMEM;
}

// Returns 0 with the mapping in *address, or -1 with an error marked; *address is written only on
// success.
int IpcAllocShmem(IpcHandle handle, void** address, int size) {
  static const char fn[] = "IpcAllocShmem";
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  uint32_t key = IPC_SHM_KEY_BASE;
  int id = -1;
  // Every key once, wrapping; IPC_PRIVATE (0) is not a key of its own.
  for (uint32_t tried = 0; tried < UINT32_MAX && id < 0; ++tried) {
    // The increment comes before the first use, so the first key tried is 0x6A501995. After
    // 0xFFFFFFFF the unsigned counter wraps to 0, which is skipped because shmget would then
    // create a segment that no other process could find by key.
    if (++key == static_cast<uint32_t>(IPC_PRIVATE)) continue;
    // IPC_EXCL makes a key in use fail with EEXIST instead of opening somebody else's segment. If
    // 0x6A501995 is taken, the next round tries 0x6A501996.
    id = shmget(static_cast<key_t>(key), static_cast<size_t>(size),
                IPC_CREAT | IPC_EXCL | IPC_SHM_PERM);
    // Only a taken key is worth another try; other errors, such as a refused size, end the search.
    if (id < 0 && errno != EEXIST) break;
  }
  if (id < 0) {
    // Kept before the trace, which may change errno.
    const int err = errno;
    DBG_TRACE(IPC_LVL_FAIL,
              "[%s] shmget(%d, %d, IPC_CREAT|IPC_EXCL|IPC_SHMEM_PERM) failed (err=%d)", fn,
              static_cast<int>(key), size, err);
    ERH_MARK(EIPCSHMCREATE, err, fn, ERH_SEV_ERROR);
    return -1;
  }
  void* a = shmat(id, nullptr, 0);
  // shmat reports failure as (void*)-1, not as a null pointer.
  if (a == reinterpret_cast<void*>(-1)) {
    ERH_MARK(EIPCSHMATTACH, errno, fn, ERH_SEV_ERROR);
    shmctl(id, IPC_RMID, nullptr);  // nobody else knows the new segment
    return -1;
  }
  ipcRecordShmem(e, 1, size, id, a, static_cast<int>(key));
  *address = a;
  DBG_TRACE(IPC_LVL_CALL, "Created shared memory: ShmHandle=%lx ShmKey=%lx BuffSize=%d",
            static_cast<unsigned long>(id), static_cast<unsigned long>(key), size);
  return 0;
}

int IpcAttachShmem(IpcHandle handle, int key, void** address, int size) {
  static const char fn[] = "IpcAttachShmem";
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  int id = shmget(static_cast<key_t>(key), static_cast<size_t>(size), IPC_SHM_PERM);
  // Only ENOENT is waited out, as the creator may not have run yet. Other failures, such as EINVAL
  // for a size larger than the segment, end the loop at once.
  for (int retry = 0; id < 0 && errno == ENOENT && retry < IPC_SHM_ATTACH_RETRIES; ++retry) {
    ipcI_sleepSeconds(1);
    id = shmget(static_cast<key_t>(key), static_cast<size_t>(size), IPC_SHM_PERM);
  }
  if (id < 0) {
    const int err = errno;
    DBG_TRACE(IPC_LVL_FAIL, "[%s] shmget(%d, %d, IPC_SHMEM_PERM) failed (err=%d)", fn, key, size,
              err);
    ERH_MARK(EIPCSHMATTACH, err, fn, ERH_SEV_ERROR);
    return -1;
  }
  void* a = shmat(id, nullptr, 0);
  if (a == reinterpret_cast<void*>(-1)) {
    ERH_MARK(EIPCSHMATTACH, errno, fn, ERH_SEV_ERROR);
    return -1;
  }
  ipcRecordShmem(e, 0, size, id, a, key);
  *address = a;
  return 0;
}

// The handle's record when a segment is attached, else NULL with 3024.
static IpcEntry* ipcAttachedEntry(IpcHandle handle, const char* fn) {
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e != nullptr && !e->shmAttached) {
    ERH_MARK(EIPCSHMNONE, 0, fn, ERH_SEV_ERROR);
    return nullptr;
  }
  return e;
}

int IpcGetShmemKey(IpcHandle handle) {
  const IpcEntry* e = ipcAttachedEntry(handle, "IpcGetShmemKey");
  return e != nullptr ? e->shmKey : -1;
}

// The flag falls only after shmdt succeeds, so a failed detach leaves the handle attached. The
// other fields keep their values; IpcFreeShmem still needs shmId afterwards.
static int ipcDetach(IpcEntry* e, const char* fn) {
  if (shmdt(e->shmAddr) != 0) {
    ERH_MARK(EIPCNOEVENT, errno, fn, ERH_SEV_0);
    return -1;
  }
  e->shmAttached = 0;
  return 0;
}

int IpcDetachShmem(IpcHandle handle) {
  static const char fn[] = "IpcDetachShmem";
  IpcEntry* e = ipcAttachedEntry(handle, fn);
  return e != nullptr ? ipcDetach(e, fn) : -1;
}

int IpcFreeShmem(IpcHandle handle) {
  static const char fn[] = "IpcFreeShmem";
  IpcEntry* e = ipcAttachedEntry(handle, fn);
  if (e == nullptr) return -1;
  // Checked before the detach, so a refused caller keeps its mapping.
  if (!e->shmCreator) {
    ERH_MARK(EIPCSHMFREE, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  if (ipcDetach(e, fn) != 0) return -1;
  // Removal takes the key away at once, while processes still attached keep their mapping until
  // they detach.
  if (shmctl(e->shmId, IPC_RMID, nullptr) != 0) {
    ERH_MARK(EIPCSHMFREE, errno, fn, ERH_SEV_0);
    return -1;
  }
  return 0;
}

// ------------------------------------------------------------------- pipes

IpcHandle IpcOpenPipes() {
  static const char fn[] = "IpcOpenPipes";
  const IpcHandle h = IpcFindEmptyIpcHandle();
  if (h < 0) return -1;
  IpcEntry* e = ipcI_slot(h);
  if (pipe(e->pipeA) != 0) {
    ERH_MARK(EIPCPIPE1, errno, fn, ERH_SEV_ERROR);
    // The handle was claimed before the pipes were opened, so each failure has to give it back.
    IpcReleaseIpcHandle(h);
    return -1;
  }
  if (pipe(e->pipeB) != 0) {
    ERH_MARK(EIPCPIPE2, errno, fn, ERH_SEV_ERROR);
    close(e->pipeA[0]);
    close(e->pipeA[1]);
    IpcReleaseIpcHandle(h);
    return -1;
  }
  e->type = IPC_TYPE_PIPE;
  e->pipeMode = IPC_PIPES_BOTH;
  DBG_TRACE(IPC_LVL_CALL, "%s: handle %d, pipe A %d/%d, pipe B %d/%d", fn, h, e->pipeA[0],
            e->pipeA[1], e->pipeB[0], e->pipeB[1]);
  return h;
}

// The record of a pipe handle, else NULL (3027 for another type).
static IpcEntry* ipcPipeEntry(IpcHandle handle, const char* fn) {
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e != nullptr && e->type != IPC_TYPE_PIPE) {
    ERH_MARK(EIPCNOTPIPE, 0, fn, ERH_SEV_ERROR);
    return nullptr;
  }
  return e;
}

// The -1 marks an end as closed, so closing twice is harmless; without it a later close could hit
// an unrelated descriptor that was given the same number.
static void ipcClosePipeEnd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Keeps readEnd[0] and writeEnd[1] in use, closes the other two ends.
static void ipcKeepPipeSide(IpcEntry* e, int* readPipe, int* writePipe, int mode) {
  // Both closes matter after a fork: a reader sees end of file only when no write end is left
  // open, its own included, and a writer learns that its reader has gone only when no read end is
  // left.
  ipcClosePipeEnd(&readPipe[1]);
  ipcClosePipeEnd(&writePipe[0]);
  e->pipeReadFd = readPipe[0];
  e->pipeWriteFd = writePipe[1];
  e->pipeMode = mode;
}

// The parent reads from pipe A and writes to pipe B; the child's call passes the two the other way
// round. Each process makes its own call after the fork, since an end closed earlier would be
// missing in the other one.
int IpcPrepareParentPipesAfterFork(IpcHandle handle) {
  IpcEntry* e = ipcPipeEntry(handle, "IpcPrepareParentPipesAfterFork");
  if (e == nullptr) return -1;
  ipcKeepPipeSide(e, e->pipeA, e->pipeB, IPC_PIPES_PARENT);
  return 0;
}

int IpcPrepareChildPipesAfterFork(IpcHandle handle) {
  IpcEntry* e = ipcPipeEntry(handle, "IpcPrepareChildPipesAfterFork");
  if (e == nullptr) return -1;
  ipcKeepPipeSide(e, e->pipeB, e->pipeA, IPC_PIPES_CHILD);
  return 0;
}

int IpcClosePipes(IpcHandle handle) {
  IpcEntry* e = ipcPipeEntry(handle, "IpcClosePipes");
  if (e == nullptr) return -1;
  // Works before and after the split, as ends already closed hold -1. pipeReadFd and pipeWriteFd
  // are copies of two of these descriptors and need no close of their own.
  for (int* fd : {&e->pipeA[0], &e->pipeA[1], &e->pipeB[0], &e->pipeB[1]}) ipcClosePipeEnd(fd);
  IpcReleaseIpcHandle(handle);
  return 0;
}
