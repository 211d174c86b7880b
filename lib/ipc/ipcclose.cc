// Closing connections, plainly or gracefully (shut the sending side, drain
// what the peer still sends, close), and the connection helpers around it.
#include "ipcint.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "dbg.h"
#include "env.h"
#include "erh.h"

static const char SrcId[] = "$Header: /src/lib/ipc/ipcclose.cc /main/1 2026/12/12 vorn $";

// "ZX3SHUTDOWNFLAGS" bits
static constexpr int IPC_SHUT_SIDES = 0x3;  // 1 sending side, 2 both, 3 receiving side
static constexpr int IPC_SHUT_SEND = 1;
static constexpr int IPC_SHUT_BOTH = 2;
static constexpr int IPC_SHUT_SLEEP_AFTER = 0x4;
static constexpr int IPC_SHUT_SLEEP_BEFORE = 0x8;
static constexpr int IPC_SHUTDOWN_FLAGS = IPC_SHUT_SEND;  // defaults
static constexpr int IPC_SHUTDOWN_TIMEOUT = 60;
static constexpr int IPC_DRAIN_CHUNK = 2048;

static void ipcCloseSocket(int fd, IpcHandle handle, const char* fn) {
  if (close(fd) != 0) ERH_MARK(EIPCCLOSE, errno, fn, ERH_SEV_0);
  DBG_TRACE(IPC_LVL_CALL, "Socket %d of handle %d closed.", fd, handle);
}

// Frees an attached segment that the handle created, detaches any other.
static void ipcDropShmem(IpcHandle handle, const IpcEntry* e) {
  if (!e->shmAttached) return;
  if (e->shmCreator) {
    IpcFreeShmem(handle);
  } else {
    IpcDetachShmem(handle);
  }
}

int IpcCloseConnection(IpcHandle handle) {
  static const char fn[] = "IpcCloseConnection";
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  DBG_TRACE(IPC_LVL_CALL, "%s(%d)", fn, handle);
  ipcDropShmem(handle, e);
  switch (e->type) {
    case IPC_TYPE_TCP:
      ipcCloseSocket(e->readFd, handle, fn);
      break;
    case IPC_TYPE_PIPE:
      // IpcClosePipes releases the handle as well, so this case returns here instead of reaching
      // IpcReleaseIpcHandle below.
      IpcClosePipes(handle);
      return 0;
    case IPC_TYPE_SHMEM:
      DBG_TRACE(IPC_LVL_CALL, "%s Releasing handle %d of type IPC_SHMEM.\n", fn, handle);
      break;
    default:
      DBG_TRACE(DBG_LEVEL_ERROR, "Releasing handle %d of unknown type.\n", handle);
      break;
  }
  IpcReleaseIpcHandle(handle);
  return 0;
}

// Shuts down what the low two bits pick, then drains or sleeps; the handle stays occupied. With
// seconds 4, flags 1 shuts the sending side and drains, 6 (2 + 4) shuts both sides and sleeps
// afterwards, and 10 (2 + 8) sleeps first. With seconds 0 there is neither drain nor sleep.
int IpcShutdownAndDiscard(IpcHandle handle, int flags, int seconds) {
  static const char fn[] = "IpcShutdownAndDiscard";
  const IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  if (e->type != IPC_TYPE_TCP) {
    DBG_TRACE(IPC_LVL_CALL, "[%s] Handle %d not a socket, ignored.", fn, handle);
    return 0;
  }
  const int fd = e->readFd;
  int result = 0;
  if ((flags & IPC_SHUT_SLEEP_BEFORE) && seconds != 0) ipcI_sleepSeconds(seconds);
  const int sides = flags & IPC_SHUT_SIDES;
  if (sides != 0) {
    const int how = sides == IPC_SHUT_SEND ? SHUT_WR : sides == IPC_SHUT_BOTH ? SHUT_RDWR : SHUT_RD;
    DBG_TRACE(IPC_LVL_CALL, "[%s] shutdown(%d, %d)", fn, fd, how);
    if (shutdown(fd, how) != 0) {
      ERH_MARK(EIPCSHUTDOWN, errno, fn, ERH_SEV_0);
      result = -1;
    }
  }
  // The drain needs the receiving side still open. Closing a TCP socket with unread data can reset
  // the connection and cost the peer what was sent last. A drain replaces the sleep: flags 5 (1 +
  // 4) drain and never reach the branch below.
  if (seconds != 0 && sides == IPC_SHUT_SEND) {
    // Each chunk restarts the wait: the drain ends after `seconds` of silence.
    const bool switched = ipcI_setNonBlocking(fd, 1) == 0;
    char chunk[IPC_DRAIN_CHUNK];
    for (;;) {
      const int n =
          ipcI_receivePacket(handle, fd, chunk, sizeof chunk, seconds, IPC_RECEIVE_ONE_READ);
      // 0 is the peer's end of stream and ends the drain well; a negative count is a timeout or a
      // read error and turns the result to -1.
      if (n <= 0) {
        if (n < 0) result = -1;
        break;
      }
      DBG_TRACE(IPC_LVL_DATA, "[%s] received %d bytes after shutdown => discarded.", fn, n);
    }
    if (switched) ipcI_setNonBlocking(fd, 0);
  } else if (seconds != 0 && (flags & IPC_SHUT_SLEEP_AFTER)) {
    ipcI_sleepSeconds(seconds);
  }
  return result;
}

// Closes and releases a TCP handle even if the shutdown or the drain failed: that result is
// dropped. Other types go to IpcCloseConnection before ipcDropShmem is called here, because it
// drops the segment itself.
int IpcShutdownAndCloseConnectionEx(IpcHandle handle, int flags, int seconds) {
  static const char fn[] = "IpcShutdownAndCloseConnectionEx";
  const IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  DBG_TRACE(IPC_LVL_CALL, "%s(%d, %d, %d)", fn, handle, flags, seconds);
  if (e->type != IPC_TYPE_TCP) return IpcCloseConnection(handle);
  ipcDropShmem(handle, e);  // a segment attached to a socket handle is not left mapped
  if (flags != 0 || seconds != 0) IpcShutdownAndDiscard(handle, flags, seconds);
  ipcI_hookResult(ipcI_sockHookTimeout(e->readFd, 0));
  ipcCloseSocket(e->readFd, handle, fn);
  IpcReleaseIpcHandle(handle);
  return 0;
}

int IpcShutdownAndCloseConnection(IpcHandle handle) {
  int flags = IPC_SHUTDOWN_FLAGS;
  int seconds = IPC_SHUTDOWN_TIMEOUT;
  // The defaults, sending side and 60 seconds, stand unless the environment replaces them. The
  // seconds limit the silence, not the whole call: a peer that keeps sending prolongs the drain.
  EnvReadInt("ZX3SHUTDOWNFLAGS", &flags);
  EnvReadInt("ZX3SHUTDOWNTIMEOUT", &seconds);
  return IpcShutdownAndCloseConnectionEx(handle, flags, seconds);
}

int IpcTestConnection(IpcHandle handle) {
  static const char fn[] = "IpcTestConnection";
  const IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  if (e->type != IPC_TYPE_TCP) {
    ERH_MARK(EIPCNOTSOCKET, 0, fn, ERH_SEV_0);
    return -1;
  }
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  // getpeername asks the local system and sends nothing: 1 says the socket counts as connected
  // here, not that the peer still answers.
  return getpeername(e->readFd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 ? 1 : 0;
}

int IpcJustCloseSocket(IpcHandle handle) {
  static const char fn[] = "IpcJustCloseSocket";
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  if (e->type == IPC_TYPE_TCP) {
    DBG_TRACE(IPC_LVL_CALL, "IpcJustCloseSocket(%d)", handle);
    ipcCloseSocket(e->readFd, handle, fn);
    // The handle stays occupied, but without the old number: a later close
    // must not hit whatever descriptor reuses it.
    e->readFd = e->writeFd = -1;
    // Bytes read ahead belong to the closed socket and must not reach a later receive on this
    // handle.
    ipcI_dropAhead(e);
  }
  return 0;
}

int IpcFixHandleForReconnect(IpcHandle handle) {
  static const char fn[] = "IpcFixHandleForReconnect";
  IpcHandleTable* t = IpcGetInstance(fn);
  IpcEntry* e = t != nullptr ? IpcGetEntry(handle, fn) : nullptr;
  if (e == nullptr) return -1;
  // With the type unset, IpcCloseConnection releases the handle without closing a descriptor, so
  // the old socket has to be closed before this call.
  e->type = IPC_TYPE_UNSET;
  ipcI_dropAhead(e);
  ++t->inUse;
  return 0;
}
