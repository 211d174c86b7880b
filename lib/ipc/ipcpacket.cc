// Packet transport: a 4-byte big-endian payload length, then the payload;
// blocking send and receive with an optional time-out in whole seconds, and
// the bandwidth throttling of TCP writes.
#include "ipcint.h"

#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "cmnintr.h"
#include "dbg.h"
#include "env.h"
#include "erh.h"
#include "safemem.h"
#include "str.h"
#include "strconv.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/lib/ipc/ipcpacket.cc /main/1 2026/12/12 vorn $";

static constexpr double IPC_BANDWIDTH_UNIT = 104857.6;  // bytes per second per bandwidth unit
static constexpr int IPC_PERCENT = 100;
static constexpr int IPC_TRAILING_NULS =
    STRMSG_END_NULS;  // written after a payload received into a message

void ipcI_putHeader(unsigned char* out, uint32_t n) {
  out[0] = static_cast<unsigned char>(n >> 24);
  out[1] = static_cast<unsigned char>(n >> 16);
  out[2] = static_cast<unsigned char>(n >> 8);
  out[3] = static_cast<unsigned char>(n);
}

uint32_t ipcI_getHeader(const unsigned char* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) |
         uint32_t{in[3]};
}

// Switches fd to non-blocking for a time-out and back on destruction.
class IpcTimeoutMode {
 public:
  IpcTimeoutMode(const IpcEntry* e, int fd, int* timeout) : fd_(fd) {
    if (*timeout > 0 && !(e->flags & IPC_FLAG_NONBLOCKOFF)) {
      switched_ = ipcI_setNonBlocking(fd, 1) == 0;
      if (!switched_) *timeout = 0;
    }
  }
  ~IpcTimeoutMode() {
    if (switched_) ipcI_setNonBlocking(fd_, 0);
  }
  IpcTimeoutMode(const IpcTimeoutMode&) = delete;
  IpcTimeoutMode& operator=(const IpcTimeoutMode&) = delete;

 private:
  int fd_;
  bool switched_ = false;
};

using IpcClock = std::chrono::steady_clock;

// One send or receive under way: what it waits for, and for how long.
struct IpcTransfer {
  int fd;
  short events;  // POLLIN or POLLOUT
  int ioCode;    // EIPCREAD or EIPCWRITE
  const char* fn;
  // The end of the time-out of a descriptor switched to non-blocking (passed
  // at once for none: a blocking call is bounded by the socket's time-out).
  IpcDeadline deadline;
  IpcClock::time_point since;  // when the blocking call in progress began to wait
  CmnInterruptMark mark;       // the interrupts counted before the transfer
};

static IpcTransfer ipcTransfer(int fd, short events, int timeout, const char* fn) {
  return {fd,
          events,
          events == POLLIN ? EIPCREAD : EIPCWRITE,
          fn,
          ipcI_deadlineIn(std::max(timeout, 0)),
          IpcClock::now(),
          CmnInterruptNow()};
}

// The end of a blocking call's own bound, the socket's time-out for its
// direction (SO_RCVTIMEO, SO_SNDTIMEO) from when the call began to wait; none
// without one.
static IpcDeadline ipcSocketDeadline(const IpcTransfer& x) {
  timeval bound{};
  socklen_t len = sizeof bound;
  const int option = x.events == POLLIN ? SO_RCVTIMEO : SO_SNDTIMEO;
  if (getsockopt(x.fd, SOL_SOCKET, option, &bound, &len) != 0 ||
      (bound.tv_sec == 0 && bound.tv_usec == 0))
    return {};
  return {true,
          x.since + std::chrono::seconds(bound.tv_sec) + std::chrono::microseconds(bound.tv_usec)};
}

// Waits until the descriptor is ready or the deadline passes (a deadline
// that has passed looks once): 1 ready, 0 time out, -1 failed (errno set).
// Inside a packet (moved) an interrupt does not end the wait either.
static int ipcWaitReady(const IpcTransfer& x, const IpcDeadline& deadline, bool moved) {
  for (;;) {
    pollfd p{x.fd, x.events, 0};
    const int r = ipcI_pollUntil(&p, 1, deadline);
    if (r >= 0) return r > 0 ? 1 : 0;
    if (errno != EINTR || !moved) return -1;
  }
}

// After a failed read or write with errno err: 1 to try again, 0 when the
// time-out passed, -1 failed (marked). An interrupt (cmnintr.h) aborts only a
// packet none of whose bytes have moved yet; a blocking call broken off by a
// signal that is none (a stop and continue, a handler that asks to go on)
// waits for what is left of the call's time (after a stop that outlasted it,
// takes what has come meanwhile) and goes on.
static int ipcAfterFailure(const IpcTransfer& x, int err, bool moved) {
  const bool broken = err == EINTR;
  if (broken && !moved && CmnInterruptedSince(x.mark)) {
    ERH_MARK(EIPCINTR, 0, x.fn, ERH_SEV_2);
    return -1;
  }
  if (!broken && err != EAGAIN && err != EWOULDBLOCK) {
    ERH_MARK(x.ioCode, err, x.fn, ERH_SEV_2);
    return -1;
  }
  if (!broken && ipcI_millisLeft(x.deadline) == 0) return 0;
  const int ready = ipcWaitReady(x, broken ? ipcSocketDeadline(x) : x.deadline, moved);
  if (ready >= 0) return ready;
  // An interrupt while a blocking call waits on breaks the call off.
  if (broken && errno == EINTR)
    ERH_MARK(EIPCINTR, 0, x.fn, ERH_SEV_2);
  else
    ERH_MARK(EIPCSELECT, errno, x.fn, ERH_SEV_2);
  return -1;
}

ssize_t ipcI_writeSome(const IpcEntry* e, int fd, const void* data, size_t size) {
  if (e != nullptr && e->type == IPC_TYPE_TCP) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n >= 0 || errno != ENOTSOCK) return n;
  }
  // A pipe: SIGPIPE ignored around the write, the action in force kept here
  // (the slot of IpcIgnoreSigPipe keeps the one from before IpcInit).
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const bool ignored = sigaction(SIGPIPE, &ignore, &saved) == 0;
  const ssize_t n = write(fd, data, size);
  const int err = errno;
  if (ignored) sigaction(SIGPIPE, &saved, nullptr);
  errno = err;
  return n;
}

// Writes all bytes; underway: part of the packet has already left.
static int ipcSendBytes(IpcHandle handle, int fd, const void* data, int length, int timeout,
                        bool underway) {
  IpcTransfer x = ipcTransfer(fd, POLLOUT, timeout, "ipcI_sendPacket");
  const IpcEntry* e = ipcI_slot(handle);
  const char* p = static_cast<const char*>(data);
  int left = length;
  while (left > 0) {
    ipcI_hookResult(ipcI_preWriteHook());
    const ssize_t n = ipcI_writeSome(e, fd, p, static_cast<size_t>(left));
    const int err = errno;
    if (n >= 0) {
      IpcDecreaseLoad(handle, n);
      p += n;
      left -= static_cast<int>(n);
      x.since = IpcClock::now();
      continue;
    }
    if (err == EPIPE) {
      ERH_MARK(EIPCPEERGONE, err, x.fn, ERH_SEV_ERROR);
      return -1;
    }
    const int step = ipcAfterFailure(x, err, underway || left < length);
    if (step > 0) continue;
    if (step == 0) {
      ipcI_hookResult(ipcI_sockHookTimeout(fd, 0, IPC_BOUND_SEND));
      ERH_MARK(EIPCWRITE, ETIMEDOUT, x.fn, ERH_SEV_2);
    }
    return -1;
  }
  return length;
}

int ipcI_sockHookTimeout(int socket, int seconds, int bounds) {
  static const char fn[] = "ipcI_sockHookTimeout";
  using std::chrono::duration_cast;
  const std::chrono::milliseconds span(
      seconds > 0 ? static_cast<long long>(seconds) * ipcI_millisPerSecond : 0);
  const auto whole = duration_cast<std::chrono::seconds>(span);
  const timeval limit{
      static_cast<time_t>(whole.count()),
      static_cast<suseconds_t>(duration_cast<std::chrono::microseconds>(span - whole).count())};
  for (const auto& [bound, option] :
       {std::pair{IPC_BOUND_RECEIVE, SO_RCVTIMEO}, std::pair{IPC_BOUND_SEND, SO_SNDTIMEO}}) {
    if (!(bounds & bound) || setsockopt(socket, SOL_SOCKET, option, &limit, sizeof limit) == 0)
      continue;
    if (errno == ENOTSOCK) return 0;  // an attached pipe: no time-out to apply
    DBG_TRACE(IPC_LVL_FAIL, "[%s] setsockopt(%d, %d) for %d s failed: errno %d", fn, socket, option,
              seconds, errno);
    ERH_MARK(EIPCSOCKOPT, errno, fn, ERH_SEV_0);
    return -1;
  }
  return 0;
}

int ipcI_sendPacket(IpcHandle handle, int fd, const void* data, int length, int timeout) {
  return ipcSendBytes(handle, fd, data, length, timeout, false);
}

void ipcI_allowAhead(IpcEntry* e) { e->aheadOn = 1; }

int ipcI_aheadCount(const IpcEntry* e, int fd) {
  return e->ahead != nullptr && fd == e->readFd ? e->aheadEnd - e->aheadAt : 0;
}

// The read-ahead may hold a secret's bytes: the handle carries one, or
// carried one when they were read (a failed transfer can leave them untaken
// after the flag is cleared).
static bool ipcAheadSecret(const IpcEntry* e) {
  return (e->flags & IPC_FLAG_SECRET) != 0 || e->aheadSecret != 0;
}

int ipcI_takeAhead(IpcEntry* e, int fd, char* dest, int size) {
  const int n = std::min(ipcI_aheadCount(e, fd), size);
  if (n <= 0) return 0;
  memcpy(dest, e->ahead + e->aheadAt, static_cast<size_t>(n));
  if (ipcAheadSecret(e)) StrWipe(e->ahead + e->aheadAt, static_cast<size_t>(n));
  e->aheadAt += n;
  return n;
}

void ipcI_wipeSent(IpcEntry* e) {
  if (e->flags & IPC_FLAG_SECRET) StrWipe(e->packet, sizeof e->packet);
}

void ipcI_dropAhead(IpcEntry* e) {
  if (e->ahead != nullptr && ipcAheadSecret(e)) StrWipe(e->ahead, IPC_READ_AHEAD);
  if (e->ahead != nullptr) SAFE_FREE(e->ahead);
  e->ahead = nullptr;
  e->aheadAt = e->aheadEnd = 0;
  e->aheadSecret = 0;
}

// One read of fd for size bytes at p: into the read-ahead when the entry
// keeps one and the bytes wanted are fewer than it holds, the rest kept for
// the next receive. As read(): the bytes put at p, 0 at the end, -1 (errno).
static ssize_t ipcReadSome(IpcEntry* e, int fd, char* p, int size) {
  if (e == nullptr || !e->aheadOn || fd != e->readFd || size >= IPC_READ_AHEAD)
    return read(fd, p, static_cast<size_t>(size));
  if (e->ahead == nullptr) e->ahead = static_cast<char*>(SAFE_MALLOC(IPC_READ_AHEAD));
  if (e->ahead == nullptr) return read(fd, p, static_cast<size_t>(size));
  const ssize_t n = read(fd, e->ahead, IPC_READ_AHEAD);
  if (n <= 0) return n;
  // Only an empty read-ahead is filled: what a secret left in it is wiped.
  e->aheadSecret = (e->flags & IPC_FLAG_SECRET) != 0;
  e->aheadAt = 0;
  e->aheadEnd = static_cast<int>(n);
  return ipcI_takeAhead(e, fd, p, size);
}

int ipcI_receiveBytes(IpcHandle handle, int fd, void* buffer, int size, int timeout, int flags,
                      bool underway) {
  IpcTransfer x = ipcTransfer(fd, POLLIN, timeout, "ipcI_receivePacket");
  char* p = static_cast<char*>(buffer);
  IpcEntry* e = ipcI_slot(handle);
  const int taken = e != nullptr ? ipcI_takeAhead(e, fd, p, size) : 0;
  if (taken == size || (taken > 0 && (flags & IPC_RECEIVE_ONE_READ))) return taken;
  p += taken;
  int left = size - taken;
  underway = underway || taken > 0;
  // A read of whatever comes (the drain's) goes straight to the caller's
  // buffer: it fills no read-ahead, so the drain never allocates.
  IpcEntry* ahead = (flags & IPC_RECEIVE_ONE_READ) ? nullptr : e;
  while (left > 0) {
    const ssize_t n = ipcReadSome(ahead, fd, p, left);
    if (n > 0) {
      left -= static_cast<int>(n);
      if (left == 0) break;
      if (flags & IPC_RECEIVE_ONE_READ) return static_cast<int>(n);
      p += n;
      x.since = IpcClock::now();
      continue;
    }
    if (n == 0) return 0;
    const int step = ipcAfterFailure(x, errno, underway || left < size);
    if (step > 0) continue;
    if (step == 0) ERH_MARK(EIPCREAD, ETIMEDOUT, x.fn, ERH_SEV_2);
    return -1;
  }
  return size;
}

int ipcI_receivePacket(IpcHandle handle, int fd, void* buffer, int size, int timeout, int flags) {
  return ipcI_receiveBytes(handle, fd, buffer, size, timeout, flags, false);
}

int ipcI_packSmallPacket(IpcHandle handle, const void* data, int length) {
  IpcEntry* e = IpcGetEntry(handle, "ipcI_packSmallPacket");
  if (e == nullptr || length < 0 || length > IPC_SMALL_PACKET_MAX) return -1;
  ipcI_putHeader(e->packet, static_cast<uint32_t>(length));
  if (length > 0) memcpy(e->packet + IPC_HEADER_SIZE, data, static_cast<size_t>(length));
  return 0;
}

int ipc_sendDataEx(IpcHandle handle, const void* buffer, int length, int timeout) {
  static const char fn[] = "ipc_sendDataEx";
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  if (e->sndState != 0) {
    ERH_MARK(EIPCSENDBUSY, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  if (buffer == nullptr) {
    static const char emptyText[1] = "";
    const StrMsg* m = e->sendMsg;
    buffer = m->buf != nullptr ? m->buf : emptyText;
    length = m->buf != nullptr ? m->length + 1 : 1;
  }
  if (length < 0) {
    DBG_TRACE(IPC_LVL_FAIL, "[%s] invalid length %d", fn, length);
    ERH_MARK(EIPCPACKETSIZE, 0, fn, ERH_SEV_2);
    return -1;
  }
  DBG_TRACE(IPC_LVL_DATA, "%s(%d, %d bytes, %d)", fn, handle, length, timeout);
  const int fd = ipcI_writeFdInUse(e);
  IpcTimeoutMode mode(e, fd, &timeout);
  if (ipcI_packSmallPacket(handle, buffer, length) == 0) {
    const int sent = ipcSendBytes(handle, fd, e->packet, length + IPC_HEADER_SIZE, timeout, false);
    ipcI_wipeSent(e);
    return sent;
  }
  ipcI_putHeader(e->sndHeader, static_cast<uint32_t>(length));
  if (ipcSendBytes(handle, fd, e->sndHeader, IPC_HEADER_SIZE, timeout, false) < 0) return -1;
  return ipcSendBytes(handle, fd, buffer, length, timeout, true);
}

int IpcSendData(IpcHandle handle, const void* buffer, int length) {
  return ipc_sendDataEx(handle, buffer, length, 0);
}

// A text received into a message ends inside the buffer of capacity bytes,
// as a byte text (two NULs) and as a UTF-16 text (two NUL units): NULs
// follow the n payload bytes where there is room. A payload that leaves too
// little room (one of the largest size) gets the end in the buffer's last
// bytes instead, which a whole text of its kind already ends with.
static void ipcEndText(char* dest, uint32_t n, int capacity) {
  const int64_t end = std::min<int64_t>(int64_t{n} + IPC_TRAILING_NULS, capacity);
  for (int64_t i = std::min<int64_t>(n, end); i < end; ++i) dest[i] = '\0';
  if (end - n >= IPC_TRAILING_NULS) return;
  constexpr int kByteEnd = 2;
  constexpr int kUnitsEnd = 4;  // two NUL units
  if (end - n < kByteEnd)
    for (int64_t i = std::max<int64_t>(end - kByteEnd, 0); i < end; ++i) dest[i] = '\0';
  if (n >= 2 && capacity >= kUnitsEnd + 1 && StrBomType(dest) != STR_BOM_NONE) {
    const int64_t first = (capacity - kUnitsEnd) & ~int64_t{1};  // units start at even offsets
    memset(dest + first, 0, kUnitsEnd);
  }
}

// A header whose length can never be accepted. On a handle that carries or
// carried a secret its bytes may be the secret's (sent without a header, or
// left unread by a failed transfer): neither its value, which is those bytes,
// nor a dump of them is reported, and the header is wiped.
static char* ipcInvalidHeader(IpcEntry* e, uint32_t n, const char* fn) {
  if (e->carriedSecret) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] invalid IPC packet header => fail with ERROR", fn);
    StrWipe(e->rcvHeader, IPC_HEADER_SIZE);
  } else {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] invalid IPC packet header (%i) => fail with ERROR", fn,
              static_cast<int>(n));
    DBG_TRACE(DBG_LEVEL_ERROR, "Dump of the first %d bytes:", IPC_HEADER_SIZE);
    DbgDumpHex(DBG_LEVEL_ERROR, e->rcvHeader, IPC_HEADER_SIZE);
  }
  ERH_MARK(EIPCPACKETSIZE, 0, fn, ERH_SEV_2);
  return nullptr;
}

// The receive message's buffer that a payload goes into, and its size.
static char* ipcMessageTarget(const StrMsg* m, int* capacity) {
  const bool toText = (m->flags & STRMSG_RECV_TO_TEXT) != 0;
  *capacity = toText ? m->textCapacity : m->capacity;
  return toText ? m->text : m->buf;
}

void ipcI_endReceivedText(IpcEntry* e, uint32_t n, const char* dest) {
  int capacity = 0;
  char* text = ipcMessageTarget(e->receiveMsg, &capacity);
  if (dest == text) ipcEndText(text, n, capacity);
}

char* ipcI_receiveTarget(IpcEntry* e, uint32_t n, char* buffer, int size, const char* fn) {
  const uint64_t limit = static_cast<uint64_t>(StrMsgMaxSize());
  if (buffer != nullptr) {
    if (uint64_t{n} <= static_cast<uint64_t>(size < 0 ? 0 : size)) return buffer;
    if (n > limit) return ipcInvalidHeader(e, n, fn);
    DBG_TRACE(DBG_LEVEL_ERROR,
              "[%s] buffer (%i bytes) too small to receive data (%i bytes) => fail with ERROR", fn,
              size, static_cast<int>(n));
    ERH_MARK(EIPCPACKETSIZE, 0, fn, ERH_SEV_2);
    return nullptr;
  }
  // Room for two NULs after the payload, as far as the limit allows, so that
  // a text that lacks its closing NULs still ends inside the buffer.
  const int64_t room =
      std::min<int64_t>(int64_t{n} + IPC_TRAILING_NULS, static_cast<int64_t>(limit));
  if (n > limit || StrMsgReserve(e->receiveMsg, room, STRMSG_RESERVE_RECEIVE) < 0)
    return ipcInvalidHeader(e, n, fn);
  int capacity = 0;
  char* dest = ipcMessageTarget(e->receiveMsg, &capacity);
  ipcEndText(dest, n, capacity);
  return dest;
}

// One packet: the payload length, 0 for the end of the stream (*ended set)
// or an empty packet, -1 failed.
static int ipcReceive(IpcHandle handle, void* buffer, int size, int timeout, bool* ended) {
  static const char fn[] = "ipc_receiveDataEx";
  *ended = false;
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  if (e->rcvState != 0) {
    ERH_MARK(EIPCRECEIVEARMED, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  DBG_TRACE(IPC_LVL_DATA, "%s(%d, %d, %d)", fn, handle, size, timeout);
  const int fd = ipcI_readFdInUse(e);
  IpcTimeoutMode mode(e, fd, &timeout);
  const int got = ipcI_receiveBytes(handle, fd, e->rcvHeader, IPC_HEADER_SIZE, timeout, 0, false);
  *ended = got == 0;
  if (got <= 0) return got;
  const uint32_t n = ipcI_getHeader(e->rcvHeader);
  char* dest = ipcI_receiveTarget(e, n, static_cast<char*>(buffer), size, fn);
  if (dest == nullptr) return -1;
  if (n == 0) return 0;
  const int result = ipcI_receiveBytes(handle, fd, dest, static_cast<int>(n), timeout, 0, true);
  *ended = result == 0;
  if (result > 0) ipcI_endReceivedText(e, n, dest);  // the payload may fill the message
  return result;
}

int ipc_receiveDataEx(IpcHandle handle, void* buffer, int size, int timeout) {
  bool ended;
  return ipcReceive(handle, buffer, size, timeout, &ended);
}

int IpcReceiveData(IpcHandle handle, void* buffer, int size) {
  return ipc_receiveDataEx(handle, buffer, size, 0);
}

int IpcReceivePacketOrEnd(IpcHandle handle, void* buffer, int size) {
  bool ended;
  const int r = ipcReceive(handle, buffer, size, 0, &ended);
  if (ended) DBG_TRACE(IPC_LVL_DATA, "IpcReceivePacketOrEnd(%d): end of stream", handle);
  return ended ? IPC_STREAM_ENDED : r;
}

int IpcSendStrMsg(IpcHandle handle) { return IpcSendData(handle, nullptr, 0); }

int IpcSendStrMsgL(IpcHandle handle, StrMsg* message) {
  if (message->buf == nullptr) return IpcSendData(handle, "", 1);
  return IpcSendData(handle, message->buf, message->length + 1);
}

int IpcReceiveStrMsgL(IpcHandle handle, StrMsg* message) {
  IpcEntry* e = IpcGetEntry(handle, "IpcReceiveStrMsgL");
  if (e == nullptr) return -1;
  StrMsg* previous = e->receiveMsg;
  e->receiveMsg = message;
  const int r = IpcReceiveData(handle, nullptr, 0);
  e->receiveMsg = previous;
  return r;
}

int IpcSetMaxNetLoad(double fraction) {
  static const char fn[] = "IpcSetMaxNetLoad";
  const int percent = EnvGetInt(fraction != 0 ? "ZX3IPCNETLOAD" : "ZX3IPCNETLOADMAX");
  if (percent >= 1 && percent <= IPC_PERCENT) fraction = percent / static_cast<double>(IPC_PERCENT);
  IpcHandleTable* t = IpcGetInstance(fn);
  if (t == nullptr || !(fraction > 0 && fraction <= 1)) return -1;
  t->maxNetLoad = fraction;
  DBG_TRACE(IPC_LVL_CALL, "%s: maximum network load %f", fn, fraction);
  return 0;
}

void IpcDecreaseLoad(IpcHandle handle, long bytes) {
  const IpcEntry* e = ipcI_slot(handle);
  const IpcHandleTable* t = e != nullptr ? IpcGetInstance("IpcDecreaseLoad") : nullptr;
  if (t == nullptr || e->type != IPC_TYPE_TCP || !(t->maxNetLoad < 1)) return;
  const int bandwidth = ipcI_netBandwidth > 0 ? ipcI_netBandwidth : IPC_DEFAULT_BANDWIDTH;
  const double t_sec = bytes / (IPC_BANDWIDTH_UNIT * bandwidth) * (1 / t->maxNetLoad - 1);
  const long whole = static_cast<long>(t_sec);
  ipcI_selectSleep(whole, static_cast<long>((t_sec - whole) * 1000000));
}

void ipcI_selectSleep(long seconds, long microseconds) {
  using std::chrono::duration_cast;
  using Micros = std::chrono::microseconds;
  // Only an interrupt cuts the sleep short; any other signal leaves the rest.
  const IpcClock::time_point end =
      IpcClock::now() + std::chrono::seconds(seconds) + Micros(microseconds);
  const CmnInterruptMark mark = CmnInterruptNow();
  for (;;) {
    const auto left = duration_cast<Micros>(end - IpcClock::now());
    if (left.count() <= 0) return;
    const auto whole = duration_cast<std::chrono::seconds>(left);
    timeval tv{static_cast<time_t>(whole.count()),
               static_cast<suseconds_t>((left - whole).count())};
    if (select(0, nullptr, nullptr, nullptr, &tv) >= 0 || errno != EINTR ||
        CmnInterruptedSince(mark))
      return;
  }
}
