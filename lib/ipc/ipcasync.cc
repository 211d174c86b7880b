// Asynchronous channels: a receive or a send armed on a handle moves a step
// further whenever its descriptor is ready; the wait drives every armed
// handle and reports each finished packet or accepted connection. The wire
// format is the packet framing of the blocking transport.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "cmnintr.h"
#include "dbg.h"
#include "erh.h"
#include "ipcint.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/lib/ipc/ipcasync.cc /main/1 2026/12/12 vorn $";

// Receive and send states of an entry.
static constexpr int IPC_FSM_IDLE = 0;
static constexpr int IPC_FSM_HEADER = 1;
static constexpr int IPC_FSM_PAYLOAD = 2;

static constexpr int IPC_STEP_PENDING = -2;  // the packet is not complete yet
static constexpr int IPC_LVL_WOULDBLOCK = 60;
static constexpr long IPC_IDLE_SLEEP_US = 100000;
static constexpr short IPC_READY_IN = POLLIN | POLLHUP | POLLERR;
static constexpr short IPC_READY_OUT = POLLOUT | POLLHUP | POLLERR;

int ipcI_idleReceiveBudget = IPC_IDLE_RECEIVE_BUDGET;

// An arming call refuses with the marked code as its result.
static int ipcRefuse(int code, const char* fn) {
  ERH_MARK(code, 0, fn, ERH_SEV_ERROR);
  return code;
}

static bool ipcTryLater(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// A step moves only what the descriptor holds or takes at once: a blocking
// descriptor is non-blocking for the call, so a peer that does not read or
// write cannot stall the process that drives all its handles.
class IpcStepMode {
 public:
  explicit IpcStepMode(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
    if (Switch()) fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~IpcStepMode() {
    if (Switch()) fcntl(fd_, F_SETFL, flags_);
  }
  IpcStepMode(const IpcStepMode&) = delete;
  IpcStepMode& operator=(const IpcStepMode&) = delete;

 private:
  bool Switch() const { return flags_ != -1 && !(flags_ & O_NONBLOCK); }
  int fd_;
  int flags_;
};

int IpcReceiveAsync(IpcHandle handle, void* buffer, int size) {
  static const char fn[] = "IpcReceiveAsync";
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  if (e->rcvState != IPC_FSM_IDLE) return ipcRefuse(EIPCRECEIVEARMED, fn);
  if (buffer != nullptr && size <= 0) return ipcRefuse(EIPCPACKETSIZE, fn);
  e->rcvState = IPC_FSM_HEADER;
  e->rcvLeft = IPC_HEADER_SIZE;
  e->rcvLastCount = e->rcvTotal = 0;
  e->rcvRemaining = buffer != nullptr ? size : IPC_HEADER_SIZE;
  e->rcvPos = static_cast<char*>(buffer);
  return 0;
}

int IpcSendAsync(IpcHandle handle, const void* data, int length) {
  static const char fn[] = "IpcSendAsync";
  static const char emptyText[1] = "";
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  if (e->sndState != IPC_FSM_IDLE) return ipcRefuse(EIPCSENDBUSY, fn);
  if (data == nullptr) {
    const StrMsg* m = e->sendMsg;
    data = m->buf != nullptr ? m->buf : emptyText;
    length = m->buf != nullptr ? m->length + 1 : 1;
  }
  if (length <= 0) return ipcRefuse(EIPCPACKETSIZE, fn);
  e->sndLastCount = e->sndTotal = 0;
  if (ipcI_packSmallPacket(handle, data, length) == 0) {
    e->sndState = IPC_FSM_PAYLOAD;
    e->sndLeft = e->sndRemaining = length + IPC_HEADER_SIZE;
    e->sndPos = reinterpret_cast<const char*>(e->packet);
  } else {
    ipcI_putHeader(e->sndHeader, static_cast<uint32_t>(length));
    e->sndState = IPC_FSM_HEADER;
    e->sndLeft = IPC_HEADER_SIZE;
    e->sndRemaining = length;
    e->sndPos = static_cast<const char*>(data);
  }
  return 0;
}

int IpcSendStrMsgAsync(IpcHandle handle) { return IpcSendAsync(handle, nullptr, 0); }

int IpcSendStrMsgAsyncL(IpcHandle handle, StrMsg* message) {
  if (message->buf == nullptr) return IpcSendAsync(handle, "", 1);
  return IpcSendAsync(handle, message->buf, message->length + 1);
}

int IpcCanReceiveAsync(IpcHandle handle) {
  const IpcEntry* e = IpcGetEntry(handle, "IpcCanReceiveAsync");
  if (e == nullptr) return -1;
  return e->rcvState == IPC_FSM_IDLE ? 1 : 0;
}

int IpcCanSendAsync(IpcHandle handle) {
  const IpcEntry* e = IpcGetEntry(handle, "IpcCanSendAsync");
  if (e == nullptr) return -1;
  return e->sndState == IPC_FSM_IDLE ? 1 : 0;
}

int IpcAsyncBytesReceived(IpcHandle handle) {
  const IpcEntry* e = ipcI_slot(handle);
  return e != nullptr ? e->rcvTotal : -1;
}

int IpcAsyncReceiveProgress(IpcHandle handle) { return IpcAsyncBytesReceived(handle); }

int IpcAsyncBytesSent(IpcHandle handle) {
  const IpcEntry* e = ipcI_slot(handle);
  return e != nullptr ? e->sndTotal : -1;
}

int IpcAsyncSendProgress(IpcHandle handle) { return IpcAsyncBytesSent(handle); }

// ------------------------------------------------------------------ steps

// A step that leaves the packet incomplete; the handle becomes the cursor.
static int ipcPending(IpcHandleTable* t, IpcHandle handle) {
  t->cursor = handle;
  return IPC_STEP_PENDING;
}

static int ipcFinishReceive(IpcHandleTable* t, IpcEntry* e, IpcHandle handle, int event) {
  e->rcvState = IPC_FSM_IDLE;
  e->rcvLeft = e->rcvRemaining = 0;
  IpcSetEvent(handle, event);
  t->cursor = handle;
  return handle;
}

// After the header: where the payload goes, or the end of the packet.
static int ipcHeaderDone(IpcHandleTable* t, IpcEntry* e, IpcHandle handle, const char* fn) {
  const uint32_t n = ipcI_getHeader(e->rcvHeader);
  char* dest = ipcI_receiveTarget(e, n, e->rcvPos, e->rcvRemaining, fn);
  if (dest == nullptr) return ipcFinishReceive(t, e, handle, IPC_EVENT_ERROR);
  // An empty packet reads as the end of the stream, as in the blocking receive.
  if (n == 0) return ipcFinishReceive(t, e, handle, IPC_EVENT_PEERCLOSED);
  e->rcvState = IPC_FSM_PAYLOAD;
  e->rcvPos = dest;
  e->rcvLeft = e->rcvRemaining = static_cast<int>(n);
  return ipcPending(t, handle);
}

int IpcReceiveAsyncCallBack(IpcHandle handle) {
  static const char fn[] = "IpcReceiveAsyncCallBack";
  IpcEntry* e = IpcGetEntry(handle, fn);
  IpcHandleTable* t = IpcGetInstance(fn);
  if (e == nullptr || t == nullptr) return -1;
  if (e->rcvState == IPC_FSM_IDLE) {
    ipcI_selectSleep(0, IPC_IDLE_SLEEP_US);
    if (ipcI_idleReceiveBudget > 0) {
      --ipcI_idleReceiveBudget;
      DBG_TRACE(IPC_LVL_FAIL, "IPC_FSM_NO_RECEIVE");
      ERH_MARK(EIPCNOEVENT, 0, fn, ERH_SEV_ERROR);
    }
    return ipcPending(t, handle);
  }
  if (e->rcvState != IPC_FSM_HEADER && e->rcvState != IPC_FSM_PAYLOAD) {
    DBG_TRACE(IPC_LVL_FAIL, "EIPCINVFSMREADSTATE");
    ERH_MARK(EIPCINVFSMREADSTATE, 0, fn, ERH_SEV_ERROR);
    return ipcPending(t, handle);
  }
  const bool header = e->rcvState == IPC_FSM_HEADER;
  char* at =
      header ? reinterpret_cast<char*>(e->rcvHeader) + IPC_HEADER_SIZE - e->rcvLeft : e->rcvPos;
  const int fd = ipcI_readFdInUse(e);
  IpcStepMode mode(fd);
  const int taken = ipcI_takeAhead(e, fd, at, e->rcvLeft);  // bytes a blocking receive read ahead
  const ssize_t n = taken > 0 ? taken : read(fd, at, static_cast<size_t>(e->rcvLeft));
  if (n == 0) return ipcFinishReceive(t, e, handle, IPC_EVENT_PEERCLOSED);
  if (n < 0 && ipcTryLater(errno)) {
    DBG_TRACE(IPC_LVL_WOULDBLOCK, "EWOULDBLOCK");
    return ipcPending(t, handle);
  }
  if (n < 0) {
    ERH_MARK(EIPCREAD, errno, fn, ERH_SEV_ERROR);
    return ipcFinishReceive(t, e, handle, IPC_EVENT_ERROR);
  }
  const int got = static_cast<int>(n);
  e->rcvLastCount = got;
  e->rcvTotal += got;
  e->rcvLeft -= got;
  if (header) return e->rcvLeft > 0 ? ipcPending(t, handle) : ipcHeaderDone(t, e, handle, fn);
  e->rcvPos += got;
  e->rcvRemaining -= got;
  if (e->rcvLeft > 0) return ipcPending(t, handle);
  const uint32_t size = ipcI_getHeader(e->rcvHeader);
  ipcI_endReceivedText(e, size, e->rcvPos - size);  // the payload may fill the message
  return ipcFinishReceive(t, e, handle, IPC_EVENT_RECEIVED);
}

static int ipcFinishSend(IpcEntry* e, IpcHandle handle, int event) {
  ipcI_wipeSent(e);
  e->sndState = IPC_FSM_IDLE;
  e->sndLeft = e->sndRemaining = 0;
  IpcSetEvent(handle, event);
  return handle;
}

int IpcSendAsyncCallBack(IpcHandle handle) {
  static const char fn[] = "IpcSendAsyncCallBack";
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  if (e->sndState == IPC_FSM_IDLE) {
    DBG_TRACE(IPC_LVL_FAIL, "IPC_FSM_NO_SEND");
    ERH_MARK(EIPCNOEVENT, 0, fn, ERH_SEV_ERROR);
    return IPC_STEP_PENDING;
  }
  if (e->sndState != IPC_FSM_HEADER && e->sndState != IPC_FSM_PAYLOAD) {
    ERH_MARK(EIPCINVFSMWRITESTATE, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  const bool header = e->sndState == IPC_FSM_HEADER;
  const char* from =
      header ? reinterpret_cast<const char*>(e->sndHeader) + IPC_HEADER_SIZE - e->sndLeft
             : e->sndPos;
  const int fd = ipcI_writeFdInUse(e);
  ipcI_hookResult(ipcI_preWriteHook());
  IpcStepMode mode(fd);
  const ssize_t n = ipcI_writeSome(e, fd, from, static_cast<size_t>(e->sndLeft));
  const int err = errno;
  if (n < 0 && ipcTryLater(err)) return IPC_STEP_PENDING;
  if (n <= 0) {
    ERH_MARK(EIPCWRITE, n == 0 ? 0 : err, fn, ERH_SEV_ERROR);
    const bool gone = n == 0 || err == EPIPE;
    return ipcFinishSend(e, handle, gone ? IPC_EVENT_PEERCLOSED : IPC_EVENT_ERROR);
  }
  const int put = static_cast<int>(n);
  IpcDecreaseLoad(handle, put);
  e->sndLastCount = put;
  e->sndTotal += put;
  e->sndLeft -= put;
  if (header) {
    if (e->sndLeft == 0) {
      e->sndState = IPC_FSM_PAYLOAD;
      e->sndLeft = e->sndRemaining;
    }
    return IPC_STEP_PENDING;
  }
  e->sndPos += put;
  e->sndRemaining -= put;
  return e->sndLeft > 0 ? IPC_STEP_PENDING : ipcFinishSend(e, handle, IPC_EVENT_SENT);
}

IpcHandle IpcAcceptAsyncCallBack() {
  static const char fn[] = "IpcAcceptAsyncCallBack";
  IpcHandleTable* t = IpcGetInstance(fn);
  if (t == nullptr) return -1;
  return ipcI_accept(t, false, fn);
}

// ------------------------------------------------------------------- waits

namespace {

// The descriptors of one wait: the listening socket first, then per handle
// its read and write descriptors where something is armed.
struct IpcAsyncPoll {
  std::vector<pollfd> fds;
  std::vector<int> readIdx;   // per handle, -1 when not watched
  std::vector<int> writeIdx;  // per handle, -1 when not watched
  bool listening = false;

  void Build(IpcHandleTable* t) {
    fds.clear();
    readIdx.assign(static_cast<size_t>(t->highWater), -1);
    writeIdx.assign(static_cast<size_t>(t->highWater), -1);
    listening = t->listenSocket >= 0;
    if (listening) fds.push_back({t->listenSocket, POLLIN, 0});
    for (IpcHandle h = 0; h < t->highWater; ++h) {
      IpcEntry* e = t->slots[h];
      if (e == nullptr || (e->type != IPC_TYPE_TCP && e->type != IPC_TYPE_PIPE)) continue;
      e->asyncReadFd = ipcI_readFdInUse(e);
      e->asyncWriteFd = ipcI_writeFdInUse(e);
      if (e->rcvState != IPC_FSM_IDLE) Add(readIdx, h, e->asyncReadFd, POLLIN);
      if (e->sndState != IPC_FSM_IDLE) Add(writeIdx, h, e->asyncWriteFd, POLLOUT);
    }
  }
  void Add(std::vector<int>& idx, IpcHandle h, int fd, short events) {
    idx[static_cast<size_t>(h)] = static_cast<int>(fds.size());
    fds.push_back({fd, events, 0});
  }
  bool Ready(const std::vector<int>& idx, IpcHandle h, short mask) const {
    const int i = idx[static_cast<size_t>(h)];
    return i >= 0 && (fds[static_cast<size_t>(i)].revents & mask) != 0;
  }
};

// Polls with SIGINT held back outside ppoll, so an interrupt cannot slip in
// between the check of its flag and the sleep. A signal that was no
// interrupt polls again for the time left. 0 time-out, > 0 ready, -1 failed
// with errno set (EINTR for an interrupt).
int ipcPollAsync(pollfd* fds, nfds_t n, int timeout) {
  const IpcDeadline deadline = ipcI_deadlineIn(timeout);
  const CmnInterruptMark mark = CmnInterruptNow();
  sigset_t intr, old;
  sigemptyset(&intr);
  sigaddset(&intr, SIGINT);
  sigprocmask(SIG_BLOCK, &intr, &old);
  int r = -1;
  int err = EINTR;  // an interrupt that came before the wait
  while (ipcI_runSigInt() == 0) {
    const int ms = ipcI_millisLeft(deadline);
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    r = ppoll(fds, n, ms < 0 ? nullptr : &ts, &old);
    err = errno;
    if (r >= 0 || err != EINTR || CmnInterruptedSince(mark)) break;
  }
  if (r < 0 && err == EINTR) ipcI_runSigInt();
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return r;
}

}  // namespace

IpcHandle IpcWaitForAsyncIpcEvent(int timeout) {
  static const char fn[] = "IpcWaitForAsyncIpcEvent";
  IpcAsyncPoll p;
  for (;;) {
    IpcHandleTable* t = IpcGetInstance(fn);
    if (t == nullptr) return -1;
    p.Build(t);
    if (p.fds.empty() && timeout < 0) {
      // Nothing could ever end a wait without a limit.
      ERH_MARK(EIPCNOEVENT, 0, fn, ERH_SEV_ERROR);
      t->lastEvent = IPC_EVENT_ERROR;
      return -1;
    }
    if (ipcI_poll(t, p.fds.data(), p.fds.size(), timeout, ipcPollAsync, IPC_EINTR_MARKED, fn) < 0)
      return -1;
    if (p.listening && (p.fds[0].revents & IPC_READY_IN)) return IpcAcceptAsyncCallBack();
    if (t->cursor >= t->highWater) t->cursor = t->highWater - 1;
    const int start = t->cursor + 1;
    const int count = t->highWater;
    for (int i = 0; i < count; ++i) {
      const IpcHandle h = (start + i) % count;
      int step = IPC_STEP_PENDING;
      if (p.Ready(p.readIdx, h, IPC_READY_IN))
        step = IpcReceiveAsyncCallBack(h);
      else if (p.Ready(p.writeIdx, h, IPC_READY_OUT))
        step = IpcSendAsyncCallBack(h);
      if (step != IPC_STEP_PENDING) return step;
    }
  }
}

int IpcFlushAsyncHandle(IpcHandle handle, int timeout) {
  for (;;) {
    const int can = IpcCanSendAsync(handle);
    if (can == 1) return 1;
    if (can < 0) return -1;
    if (IpcWaitForIpcEventOnHandleEx(handle, timeout, IPC_WAIT_WRITE) < 0) {
      ipcI_runSigInt();
      return -1;
    }
    const int step = IpcSendAsyncCallBack(handle);
    if (step == -1) return -1;
    if (step != IPC_STEP_PENDING) return 1;
  }
}
