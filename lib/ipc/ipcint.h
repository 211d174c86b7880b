// Internals shared by the IPC library's source files and its tests: the
// handle table's layout and the steps under the public operations.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include "ipc.h"

// Trace levels of the library.
inline constexpr int IPC_LVL_LIFE = 1;   // start and stop
inline constexpr int IPC_LVL_FAIL = 5;   // failures
inline constexpr int IPC_LVL_CALL = 10;  // entry of an operation
inline constexpr int IPC_LVL_DATA = 20;  // bytes moved

// IpcEntry::type
inline constexpr int IPC_TYPE_UNSET = -1;
inline constexpr int IPC_TYPE_PIPE = 0;
inline constexpr int IPC_TYPE_TCP = 1;
inline constexpr int IPC_TYPE_SHMEM = 2;

// IpcEntry::locality (cache of IpcHandleIsLocal)
inline constexpr int IPC_LOCALITY_UNKNOWN = -1;
inline constexpr int IPC_LOCALITY_LOCAL = 0;
inline constexpr int IPC_LOCALITY_REMOTE = 1;

// IpcEntry::pipeMode
inline constexpr int IPC_PIPES_BOTH = 1;
inline constexpr int IPC_PIPES_PARENT = 2;
inline constexpr int IPC_PIPES_CHILD = 3;

struct IpcEntry {
  int type;
  int locality;
  StrMsg* sendMsg;
  StrMsg* receiveMsg;
  int readFd;
  int writeFd;
  sockaddr_in peer;
  char connectionIP[256];
  int lastEvent;
  // asynchronous receive
  int rcvState;
  int rcvLastCount;
  int rcvTotal;
  int rcvLeft;
  int rcvRemaining;
  char* rcvPos;
  unsigned char rcvHeader[IPC_HEADER_SIZE];
  // asynchronous send
  int sndState;
  int sndLastCount;
  int sndTotal;
  int sndLeft;
  int sndRemaining;
  const char* sndPos;
  unsigned char sndHeader[IPC_HEADER_SIZE];
  // a whole small packet: header and at most 252 payload bytes
  unsigned char packet[IPC_PACKET_BUFFER];
  // shared memory
  int shmAttached;
  int shmCreator;
  int shmSize;
  int shmId;
  void* shmAddr;
  int shmKey;
  // pipes
  int pipeMode;
  int pipeA[2];
  int pipeB[2];
  int pipeReadFd;
  int pipeWriteFd;
  int asyncReadFd;
  int asyncWriteFd;
  int flags;
  int carriedSecret;  // IPC_FLAG_SECRET has been set on the handle (it stays so)
  // read-ahead of a socket the library opened (see ipcI_takeAhead)
  int aheadOn;
  char* ahead;
  int aheadAt;
  int aheadEnd;
  int aheadSecret;  // its bytes were read while the handle carried a secret
};

struct IpcHandleTable {
  IpcEntry* slots[IPC_MAX_HANDLES];
  int inUse;
  int highWater;
  unsigned short listenPort;
  int listenSocket;
  int lastEvent;
  int lastEventHandle;
  int cursor;
  double maxNetLoad;
};

// "ZX3IPCNETBANDW": units of 104,857.6 bytes per second, read by IpcInit.
inline constexpr int IPC_DEFAULT_BANDWIDTH = 100;
extern int ipcI_netBandwidth;

// Record of an occupied slot, or NULL; marks nothing.
IpcEntry* ipcI_slot(IpcHandle handle);

// Descriptors a packet is read from / written to.
int ipcI_readFdInUse(const IpcEntry* entry);
int ipcI_writeFdInUse(const IpcEntry* entry);

// FIONBIO on/off; 0 or -1.
int ipcI_setNonBlocking(int fd, int on);

// Milliseconds in a second of the library's time-outs and retry sleeps:
// IPC_MILLIS_PER_SECOND, which the product never changes; tests shorten it
// to see a time-out quickly.
inline constexpr int IPC_MILLIS_PER_SECOND = 1000;
extern int ipcI_millisPerSecond;

// The end of a wait on the monotonic clock, so that a wait broken off by a
// signal that is no interrupt (cmnintr.h) goes on for the time it had left,
// also when the wall clock is set meanwhile.
struct IpcDeadline {
  bool bounded = false;  // false: no limit
  std::chrono::steady_clock::time_point at{};
};
// The end of a wait of whole seconds from now; none for a negative number.
IpcDeadline ipcI_deadlineIn(long seconds);
// What is left of the wait as a poll time-out: -1 without a limit, 0 once
// it has passed, at most INT_MAX milliseconds.
int ipcI_millisLeft(const IpcDeadline& deadline);
// poll() until the deadline: an EINTR after which no interrupt was counted
// since the call began (a stop and continue, a handler that asks to go on)
// polls again for the time left. As poll(): the ready count, 0 after the
// deadline, -1 with errno (EINTR for an interrupt).
int ipcI_pollUntil(pollfd* fds, nfds_t n, const IpcDeadline& deadline);

// Sleeps whole seconds; none for 0 or less.
void ipcI_sleepSeconds(int seconds);

// "a.b.c.d" of an address in network order into out (at least 16 bytes).
void ipcI_formatIP(char* out, unsigned long size, in_addr address);

// ------------------------------------------------ resolution and connecting

// The name-service lookup behind IpcGetHostByName: returns the entry, or
// NULL with the resolver's code (HOST_NOT_FOUND, TRY_AGAIN...) in *herr.
using IpcResolverFn = hostent* (*)(const char* name, int* herr);
// Replaces the lookup (NULL restores gethostbyname).
void ipcI_setResolver(IpcResolverFn fn);

// 1 when "VORN_HOSTS" names the host (the override entry is filled), else 0.
int ipcI_hostFromEnv(const char* name);
const char* ipcI_dnsErrorName(int code);
int ipcI_createTcpSocket();  // the socket, or -1 with 3007 marked

// Hooks around sockets and writes; a negative result only clears the error.
// The time-out hook gives the socket's bounds (its receives, its sends or
// both) a time-out of seconds (0: none): a blocking send or receive that
// waits longer ends in the transport's time-out error. Every connect,
// accept and attach sets IPC_SOCK_TIMEOUT on both, a graceful close clears
// both, a timed-out send clears the send bound only (a later receive keeps
// its limit).
inline constexpr int IPC_SOCK_TIMEOUT = 600;
inline constexpr int IPC_BOUND_RECEIVE = 0x1;
inline constexpr int IPC_BOUND_SEND = 0x2;
inline constexpr int IPC_BOUND_BOTH = IPC_BOUND_RECEIVE | IPC_BOUND_SEND;
int ipcI_sockHookTimeout(int socket, int seconds, int bounds = IPC_BOUND_BOTH);
int ipcI_sockHookOptions(int socket);
int ipcI_preWriteHook();

// Clears the marked error when a hook reported a failure.
void ipcI_hookResult(int result);

// --------------------------------------------------------- packet transport

// The whole packet of at most IPC_SMALL_PACKET_MAX bytes into the handle's
// packet buffer: 0, or -1 with nothing copied.
int ipcI_packSmallPacket(IpcHandle handle, const void* data, int length);
// One write of a packet's bytes that no SIGPIPE ends the process for: a
// socket is sent to with MSG_NOSIGNAL, a pipe (a pipe handle, or a
// descriptor attached from outside that is no socket) is written with
// SIGPIPE ignored around the write. As write(): the count, or -1 (errno).
ssize_t ipcI_writeSome(const IpcEntry* e, int fd, const void* data, size_t size);
// Wipes the packet buffer after a send when the handle carries a secret
// (IPC_FLAG_SECRET).
void ipcI_wipeSent(IpcEntry* e);
// Writes all bytes: length, or -1 (marked).
int ipcI_sendPacket(IpcHandle handle, int fd, const void* data, int length, int timeout);
// flags bit 0: return after the first successful read
inline constexpr int IPC_RECEIVE_ONE_READ = 0x1;
// Reads size bytes: size (the first read's count with IPC_RECEIVE_ONE_READ),
// 0 at the end of the stream, -1 (marked).
int ipcI_receivePacket(IpcHandle handle, int fd, void* buffer, int size, int timeout, int flags);
// ipcI_receivePacket for a packet some of whose bytes have already moved
// (underway): a signal then no longer aborts it.
int ipcI_receiveBytes(IpcHandle handle, int fd, void* buffer, int size, int timeout, int flags,
                      bool underway);

// Read-ahead: a receive on a socket the library opened itself (connect,
// accept) reads what the socket holds, up to IPC_READ_AHEAD bytes, so that
// a small packet costs one read, not two. Every later receive, the drain
// and the waits take those bytes first. A descriptor attached from outside
// is never read ahead: its owner may read it after the library.
inline constexpr int IPC_READ_AHEAD = 65536;
// Enables the read-ahead of the handle's socket.
void ipcI_allowAhead(IpcEntry* e);
// Bytes read ahead from fd and not yet taken (0 for any other descriptor).
int ipcI_aheadCount(const IpcEntry* e, int fd);
// Moves up to size read-ahead bytes of fd to dest; the number moved. Bytes
// read while the handle carried a secret (IPC_FLAG_SECRET) are wiped
// behind, also once the flag is cleared.
int ipcI_takeAhead(IpcEntry* e, int fd, char* dest, int size);
// Forgets the read-ahead and frees its buffer (the socket closed or changed),
// wiped first when the handle carries a secret or bytes read while it did
// are still there.
void ipcI_dropAhead(IpcEntry* e);

// Packet header: the payload length, big-endian.
void ipcI_putHeader(unsigned char* out, uint32_t n);
uint32_t ipcI_getHeader(const unsigned char* in);

// Where an n-byte payload goes: the caller's buffer of size bytes, or (no
// buffer) the entry's receive message, reserved for it and its text ended.
// NULL after tracing and marking 3030 when the payload does not fit or
// exceeds the message limit.
char* ipcI_receiveTarget(IpcEntry* e, uint32_t n, char* buffer, int size, const char* fn);
// Ends an n-byte text received at dest with two NULs inside the buffer when
// dest is the entry's receive message (a caller's buffer is left alone).
void ipcI_endReceivedText(IpcEntry* e, uint32_t n, const char* dest);

// A poll over the descriptors of a wait, as poll() with the time-out in whole
// seconds (negative: no limit). It fails with EINTR only for an interrupt:
// a signal that is none makes it go on for the time left.
using IpcPollFn = int (*)(pollfd* fds, nfds_t n, int timeout);
// What an interrupted poll (EINTR) makes of the wait.
inline constexpr int IPC_EINTR_SELECT = 0;  // a failed wait like any other (3015)
inline constexpr int IPC_EINTR_MARKED = 1;  // EIPCINTR; the table is not trusted, the
                                            // interrupt may have stopped the library
// Polls with pollFn. Returns the number of ready descriptors, or -1 after
// the time-out (event -2) or a failure (event -1): a descriptor that is not
// open (fd -1 or POLLNVAL) or a failed poll marks 3015, EINTR as intr says.
// A descriptor polled for reading whose handle holds read-ahead bytes is
// readable already: the poll then does not wait, and it counts as ready.
int ipcI_poll(IpcHandleTable* t, pollfd* fds, nfds_t n, int timeout, IpcPollFn pollFn, int intr,
              const char* fn);

// Accepts a connection on the listening socket as a new TCP handle (event
// 5); namePeer also looks the peer's name up for the trace. -1 after marking
// 3016 (lastEvent 0) or when no handle is free.
IpcHandle ipcI_accept(IpcHandleTable* t, bool namePeer, const char* fn);

// Idle receive steps still marked as errors (EIPCNOEVENT), process-wide.
inline constexpr int IPC_IDLE_RECEIVE_BUDGET = 10;
extern int ipcI_idleReceiveBudget;

// The callback of IpcInstallSigIntr, or NULL.
extern IpcSigIntFn IpcSigIntCallback;
// The SIGINT handler: async-signal-safe work only.
void ipcI_onSigInt(int sig);
// Runs what a SIGINT left to the main flow (stop the library, the callback,
// exit when it refuses): 1 when there was an interrupt, else 0.
int ipcI_runSigInt();
// A callback that lets the process go on.
int ipcI_nullHook();
// Sleeps by select() with no descriptors; a signal other than an interrupt
// (cmnintr.h) does not shorten the sleep.
void ipcI_selectSleep(long seconds, long microseconds);
