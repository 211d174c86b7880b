// Event waits: over all handles (with the listening socket, served first,
// and the handles round-robin from the cursor), and on one handle.
#include "ipcint.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "dbg.h"
#include "erh.h"

static const char SrcId[] = "$Header: /src/lib/ipc/ipcwait.cc /main/1 2026/12/12 vorn $";

static constexpr short IPC_READABLE = POLLIN | POLLHUP | POLLERR;
static constexpr short IPC_WRITABLE = POLLOUT | POLLHUP | POLLERR;

// poll() with the time-out in whole seconds.
static int ipcPlainPoll(pollfd* fds, nfds_t n, int timeout) {
  return poll(fds, n, ipcI_pollMillis(timeout));
}

int ipcI_poll(IpcHandleTable* t, pollfd* fds, nfds_t n, int timeout, IpcPollFn pollFn, int intr,
              const char* fn, int buffered) {
  // A handle whose socket was closed under it (-1) fails like a stale one;
  // poll itself would just leave it out.
  const bool closed = std::any_of(fds, fds + n, [](const pollfd& p) { return p.fd < 0; });
  const int r = closed ? -1 : pollFn(fds, n, buffered > 0 ? 0 : timeout);
  int err = closed ? EBADF : r < 0 ? errno : 0;
  for (nfds_t i = 0; r > 0 && i < n; ++i) {
    if (fds[i].revents & POLLNVAL) err = EBADF;
  }
  if (err == EINTR && intr == IPC_EINTR_MARKED) {
    ERH_MARK(EIPCINTR, 0, fn, ERH_SEV_ERROR);
    IpcSetEvent(-1, IPC_EVENT_ERROR);  // finds no table when the library stopped
    return -1;
  }
  if (err != 0) {
    ERH_MARK(EIPCSELECT, err, fn, ERH_SEV_ERROR);
    t->lastEvent = IPC_EVENT_ERROR;
    return -1;
  }
  if (r == 0 && buffered == 0) {
    t->lastEvent = IPC_EVENT_TIMEOUT;
    return -1;
  }
  return r;
}

int ipcI_watchAhead(const IpcEntry* e, const pollfd* p) {
  return ipcI_aheadCount(e, p->fd) > 0 ? 1 : 0;
}

void ipcI_readyAhead(const IpcEntry* e, pollfd* p) {
  if (ipcI_aheadCount(e, p->fd) > 0) p->revents |= POLLIN;
}

// Readiness reported, but not on anything the wait can serve.
static int ipcNoEvent(const char* fn) {
  ERH_MARK(EIPCNOEVENT, 0, fn, ERH_SEV_ERROR);
  IpcSetEvent(-1, IPC_EVENT_ERROR);
  return -1;
}

IpcHandle ipcI_accept(IpcHandleTable* t, bool namePeer, const char* fn) {
  const IpcHandle h = IpcFindEmptyIpcHandle();
  if (h < 0) return -1;
  IpcEntry* e = ipcI_slot(h);
  socklen_t len = sizeof e->peer;
  const int s = accept(t->listenSocket, reinterpret_cast<sockaddr*>(&e->peer), &len);
  if (s < 0) {
    const int err = errno;
    DBG_TRACE(IPC_LVL_FAIL, "[%s] accept(%d) failed (errno=%d)", fn, t->listenSocket, err);
    ERH_MARK(EIPCACCEPT, err, fn, ERH_SEV_ERROR);
    IpcReleaseIpcHandle(h);
    t->lastEvent = IPC_EVENT_RELEASED;
    return -1;
  }
  ipcI_hookResult(ipcI_sockHookTimeout(s, IPC_SOCK_TIMEOUT));
  ipcI_hookResult(ipcI_sockHookOptions(s));
  e->type = IPC_TYPE_TCP;
  e->readFd = e->writeFd = s;
  ipcI_allowAhead(e);
  IpcHandleIsLocal(h);
  IpcSetEvent(h, IPC_EVENT_ACCEPTED);
  char peer[IPC_PEER_BUFFER] = "";
  if (namePeer) IpcGetPeer(h, peer);
  DBG_TRACE(IPC_LVL_CALL, "The new socket is %d on handle %d address %x, Table %x, host=\"%s\"\n",
            s, h, static_cast<unsigned>(e->peer.sin_addr.s_addr),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(t)), peer);
  return h;
}

IpcHandle IpcWaitForIpcEvent(int timeout) {
  static const char fn[] = "IpcWaitForIpcEvent";
  IpcHandleTable* t = IpcGetInstance(fn);
  if (t == nullptr) return -1;
  std::vector<pollfd> fds;
  std::vector<int> pollIndex(static_cast<size_t>(t->highWater), -1);  // per handle, -1 unwatched
  const bool listening = t->listenSocket >= 0;
  if (listening) fds.push_back({t->listenSocket, POLLIN, 0});
  int buffered = 0;
  for (IpcHandle h = 0; h < t->highWater; ++h) {
    IpcEntry* e = t->slots[h];
    if (e == nullptr || (e->flags & IPC_FLAG_NOWAIT)) continue;
    if (e->type != IPC_TYPE_TCP && e->type != IPC_TYPE_PIPE) continue;
    e->asyncReadFd = ipcI_readFdInUse(e);
    pollIndex[static_cast<size_t>(h)] = static_cast<int>(fds.size());
    fds.push_back({e->asyncReadFd, POLLIN, 0});
    buffered += ipcI_watchAhead(e, &fds.back());
  }
  if (ipcI_poll(t, fds.data(), fds.size(), timeout, ipcPlainPoll, IPC_EINTR_SELECT, fn, buffered) <
      0)
    return -1;
  for (IpcHandle h = 0; buffered > 0 && h < t->highWater; ++h) {
    const int idx = pollIndex[static_cast<size_t>(h)];
    if (idx >= 0) ipcI_readyAhead(t->slots[h], &fds[static_cast<size_t>(idx)]);
  }
  if (listening && (fds[0].revents & IPC_READABLE)) return ipcI_accept(t, true, fn);
  // Round-robin: the search starts after the handle served last.
  if (t->cursor >= t->highWater) t->cursor = t->highWater - 1;
  for (int i = 1; t->highWater > 0 && i <= t->highWater; ++i) {
    const IpcHandle h = (t->cursor + i) % t->highWater;
    const int idx = pollIndex[static_cast<size_t>(h)];
    if (idx >= 0 && (fds[static_cast<size_t>(idx)].revents & IPC_READABLE)) {
      t->cursor = h;
      IpcSetEvent(h, IPC_EVENT_READ);
      return h;
    }
  }
  return ipcNoEvent(fn);
}

int IpcWaitForIpcEventOnHandleEx(IpcHandle handle, int timeout, int interest) {
  static const char fn[] = "IpcWaitForIpcEventOnHandleEx";
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  IpcHandleTable* t = IpcGetInstance(fn);
  if (e->type != IPC_TYPE_TCP && e->type != IPC_TYPE_PIPE) return ipcNoEvent(fn);
  e->asyncReadFd = ipcI_readFdInUse(e);
  e->asyncWriteFd = ipcI_writeFdInUse(e);
  pollfd fds[2];
  nfds_t n = 0;
  int readIdx = -1;
  int writeIdx = -1;
  int buffered = 0;
  if (interest & IPC_WAIT_READ) {
    readIdx = static_cast<int>(n);
    fds[n++] = {e->asyncReadFd, POLLIN, 0};
    buffered = ipcI_watchAhead(e, &fds[readIdx]);
  }
  if (interest & IPC_WAIT_WRITE) {
    writeIdx = static_cast<int>(n);
    fds[n++] = {e->asyncWriteFd, POLLOUT, 0};
  }
  if (ipcI_poll(t, fds, n, timeout, ipcPlainPoll, IPC_EINTR_SELECT, fn, buffered) < 0) return -1;
  if (readIdx >= 0) ipcI_readyAhead(e, &fds[readIdx]);
  if (readIdx >= 0 && (fds[readIdx].revents & IPC_READABLE)) {
    IpcSetEvent(handle, IPC_EVENT_READ);
    t->cursor = handle;
    return e->type == IPC_TYPE_TCP ? IPC_WAIT_TCP_READABLE : 0;
  }
  if (writeIdx >= 0 && (fds[writeIdx].revents & IPC_WRITABLE)) {
    IpcSetEvent(handle, IPC_EVENT_WRITE);
    t->cursor = handle;
    return 0;
  }
  return ipcNoEvent(fn);
}

int IpcWaitForIpcEventOnHandle(IpcHandle handle, int timeout) {
  return IpcWaitForIpcEventOnHandleEx(handle, timeout, IPC_WAIT_READ);
}
