// Event waits: over all handles (with the listening socket, served first,
// and the handles round-robin from the cursor), and on one handle.
#include "ipcint.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

#include "cmnintr.h"
#include "dbg.h"
#include "erh.h"

static const char SrcId[] = "$Header: /src/lib/ipc/ipcwait.cc /main/1 2026/12/12 vorn $";

// poll reports POLLHUP and POLLERR unasked, so a hung-up or failed connection counts as readable
// too. POLLNVAL is left out because ipcI_poll has already turned it into a failure.
static constexpr short IPC_READABLE = POLLIN | POLLHUP | POLLERR;
static constexpr short IPC_WRITABLE = POLLOUT | POLLHUP | POLLERR;

// A negative time gives the empty deadline, which waits without bound; zero gives one already
// reached, so the poll only looks. With ipcI_millisPerSecond at 250, 2 seconds become 500 ms.
IpcDeadline ipcI_deadlineIn(long seconds) {
  if (seconds < 0) return {};
  return {true,
          std::chrono::steady_clock::now() +
              std::chrono::milliseconds(static_cast<long long>(seconds) * ipcI_millisPerSecond)};
}

// Rounds up, so 0.3 ms left gives 1 and not a 0 that would end the wait early. A passed deadline
// is clamped to 0, since poll takes a negative number as no limit, and a far one is cut to
// INT_MAX.
int ipcI_millisLeft(const IpcDeadline& deadline) {
  if (!deadline.bounded) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline.at - std::chrono::steady_clock::now())
          .count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

int ipcI_pollUntil(pollfd* fds, nfds_t n, const IpcDeadline& deadline) {
  // The mark is taken before the first poll, so that an interrupt during any round is noticed.
  // Other signals only restart the poll with the time still left: a 5-second wait broken after 2
  // goes on for 3.
  const CmnInterruptMark mark = CmnInterruptNow();
  for (;;) {
    const int r = poll(fds, n, ipcI_millisLeft(deadline));
    if (r >= 0 || errno != EINTR || CmnInterruptedSince(mark)) return r;
  }
}

// The poll of the plain waits.
static int ipcPlainPoll(pollfd* fds, nfds_t n, int timeout) {
  return ipcI_pollUntil(fds, n, ipcI_deadlineIn(timeout));
}

// The read descriptors of the handles that hold read-ahead bytes.
static std::vector<int> ipcAheadFds(const IpcHandleTable* t) {
  std::vector<int> ahead;
  for (IpcHandle h = 0; h < t->highWater; ++h) {
    const IpcEntry* e = t->slots[h];
    if (e != nullptr && ipcI_aheadCount(e, e->readFd) > 0) ahead.push_back(e->readFd);
  }
  return ahead;
}

// Returns the number of ready entries with their revents filled in, or -1 after a failure or a
// time-out, of which only the failure marks an error. On success the last event is left to the
// caller.
int ipcI_poll(IpcHandleTable* t, pollfd* fds, nfds_t n, int timeout, IpcPollFn pollFn, int intr,
              const char* fn) {
  // A handle whose socket was closed under it (-1) fails like a stale one;
  // poll itself would just leave it out.
  const bool closed = std::any_of(fds, fds + n, [](const pollfd& p) { return p.fd < 0; });
  // Bytes read ahead make their descriptor readable at once: the poll then
  // only looks, and finding nothing more is no time-out. (The table is read
  // before the poll, which an interrupt may end with the library stopped.)
  const std::vector<int> ahead = ipcAheadFds(t);
  // Only entries that ask for POLLIN count, so buffered input on a socket does not cut short a
  // wait to write to it.
  const auto readAhead = [&ahead](const pollfd& p) {
    return (p.events & POLLIN) != 0 && std::find(ahead.begin(), ahead.end(), p.fd) != ahead.end();
  };
  const int buffered = static_cast<int>(std::count_if(fds, fds + n, readAhead));
  const int r = closed ? -1 : pollFn(fds, n, buffered > 0 ? 0 : timeout);
  int err = closed ? EBADF : r < 0 ? errno : 0;
  // poll counts an invalid descriptor among the ready ones instead of failing, so a positive
  // result still has to be searched for it.
  for (nfds_t i = 0; r > 0 && i < n; ++i) {
    if (fds[i].revents & POLLNVAL) err = EBADF;
  }
  if (err == EINTR && intr == IPC_EINTR_MARKED) {
    ERH_MARK(EIPCINTR, 0, fn, ERH_SEV_ERROR);
    IpcSetEvent(-1, IPC_EVENT_ERROR);  // finds no table when the library stopped
    return -1;
  }
  // With IPC_EINTR_SELECT an interrupt ends here as well. Writing lastEvent directly leaves
  // lastEventHandle as it was.
  if (err != 0) {
    ERH_MARK(EIPCSELECT, err, fn, ERH_SEV_ERROR);
    t->lastEvent = IPC_EVENT_ERROR;
    return -1;
  }
  if (r == 0 && buffered == 0) {
    t->lastEvent = IPC_EVENT_TIMEOUT;
    return -1;
  }
  // Counted afresh: r plus buffered would count an entry twice that poll found readable and that
  // also has bytes read ahead.
  int ready = 0;
  for (nfds_t i = 0; i < n; ++i) {
    if (readAhead(fds[i])) fds[i].revents |= POLLIN;
    if (fds[i].revents != 0) ++ready;
  }
  return ready;
}

// Readiness reported, but not on anything the wait can serve.
static int ipcNoEvent(const char* fn) {
  ERH_MARK(EIPCNOEVENT, 0, fn, ERH_SEV_ERROR);
  IpcSetEvent(-1, IPC_EVENT_ERROR);
  return -1;
}

IpcHandle ipcI_accept(IpcHandleTable* t, bool namePeer, const char* fn) {
  // The slot is reserved first: with none free, the connection is not accepted and stays queued on
  // the listening socket.
  const IpcHandle h = IpcFindEmptyIpcHandle();
  if (h < 0) return -1;
  IpcEntry* e = ipcI_slot(h);
  socklen_t len = sizeof e->peer;
  const int s = accept(t->listenSocket, reinterpret_cast<sockaddr*>(&e->peer), &len);
  if (s < 0) {
    // Saved at once, because the calls below may change errno.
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
  // Positions in fds differ from handle numbers: with a listening socket at 0 and handle 1 flagged
  // IPC_FLAG_NOWAIT, handles 0, 1 and 2 map to 1, -1 and 2.
  std::vector<int> pollIndex(static_cast<size_t>(t->highWater), -1);  // per handle, -1 unwatched
  const bool listening = t->listenSocket >= 0;
  if (listening) fds.push_back({t->listenSocket, POLLIN, 0});
  for (IpcHandle h = 0; h < t->highWater; ++h) {
    IpcEntry* e = t->slots[h];
    if (e == nullptr || (e->flags & IPC_FLAG_NOWAIT)) continue;
    if (e->type != IPC_TYPE_TCP && e->type != IPC_TYPE_PIPE) continue;
    e->asyncReadFd = ipcI_readFdInUse(e);
    pollIndex[static_cast<size_t>(h)] = static_cast<int>(fds.size());
    fds.push_back({e->asyncReadFd, POLLIN, 0});
  }
  if (ipcI_poll(t, fds.data(), fds.size(), timeout, ipcPlainPoll, IPC_EINTR_SELECT, fn) < 0)
    return -1;
  if (listening && (fds[0].revents & IPC_READABLE)) return ipcI_accept(t, true, fn);
  // Round-robin: the search starts after the handle served last.
  if (t->cursor >= t->highWater) t->cursor = t->highWater - 1;
  // With highWater 3 and the cursor at 0 the order is 1, 2, 0: the handle served last comes last,
  // yet is still served when it alone is ready.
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

// Unlike the wait over all handles, this one does not look at IPC_FLAG_NOWAIT.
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
  if (interest & IPC_WAIT_READ) {
    readIdx = static_cast<int>(n);
    fds[n++] = {e->asyncReadFd, POLLIN, 0};
  }
  if (interest & IPC_WAIT_WRITE) {
    writeIdx = static_cast<int>(n);
    fds[n++] = {e->asyncWriteFd, POLLOUT, 0};
  }
  if (ipcI_poll(t, fds, n, timeout, ipcPlainPoll, IPC_EINTR_SELECT, fn) < 0) return -1;
  // Reading is looked at first, so with both directions ready only the read is reported.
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
