// IPC library: TCP connections, pipe pairs and shared-memory segments named
// by small integer handles, the length-prefixed packet framing, graceful
// close, the event wait, listening with port ranges.
//
// Every operation that fails returns -1 (or NULL) with an error marked
// (codes below); a bad handle or a library not started marks 3001 / 3004
// and changes nothing. The library is single-threaded.
#pragma once

#include <netdb.h>

#include <cstdint>

struct StrMsg;
struct IpcEntry;        // record of one handle (internal)
struct IpcHandleTable;  // the process's handle table (internal)

// ---------------------------------------------------------------- handles

// 0 to IPC_MAX_HANDLES - 1, the lowest free number first; -1 reports failure.
using IpcHandle = int;

inline constexpr int IPC_MAX_HANDLES = 1000;

// Flags of IpcSetEntryFlag / IpcClearEntryFlag
inline constexpr int IPC_FLAG_NOWAIT = 0x1;       // left out of IpcWaitForIpcEvent
inline constexpr int IPC_FLAG_NONBLOCKOFF = 0x2;  // never switched to non-blocking for a time-out
// What the handle carries while set is secret (a password): the copies the
// library keeps of it are wiped once they have served, the packet buffer
// after its write and read-ahead bytes once taken. Once set, a header that
// cannot be accepted is wiped and not dumped into the error log.
inline constexpr int IPC_FLAG_SECRET = 0x4;

// Events (IpcGetLastIpcEvent, IpcGetLastIpcHandleEvent)
inline constexpr int IPC_EVENT_RELEASED = 0;
inline constexpr int IPC_EVENT_READ = 1;
inline constexpr int IPC_EVENT_WRITE = 2;
inline constexpr int IPC_EVENT_RECEIVED = 3;
inline constexpr int IPC_EVENT_SENT = 4;
inline constexpr int IPC_EVENT_ACCEPTED = 5;
inline constexpr int IPC_EVENT_PEERCLOSED = 6;
inline constexpr int IPC_EVENT_ERROR = -1;
inline constexpr int IPC_EVENT_TIMEOUT = -2;

// IpcGetListenPort while the library does not listen.
inline constexpr unsigned short IPC_NOT_LISTENING = 0xFFFF;

// Packet framing: 4-byte big-endian payload length, then the payload. A
// payload of at most IPC_SMALL_PACKET_MAX bytes leaves in one write with
// its header.
inline constexpr int IPC_HEADER_SIZE = 4;
inline constexpr int IPC_PACKET_BUFFER = 256;
inline constexpr int IPC_SMALL_PACKET_MAX = IPC_PACKET_BUFFER - IPC_HEADER_SIZE;  // 252

// Error codes (catalogue set 12)
inline constexpr int EIPCBADHANDLE = 3001;         // handle out of range or not in use
inline constexpr int EIPCTABLEFULL = 3002;         // all handles occupied
inline constexpr int EIPCNOTINIT = 3004;           // library not started
inline constexpr int EIPCLISTENING = 3006;         // listening twice / cancel while not listening
inline constexpr int EIPCSOCKET = 3007;            // no TCP socket
inline constexpr int EIPCBIND = 3008;              // bind failed
inline constexpr int EIPCGETSOCKNAME = 3009;       // bound port unreadable
inline constexpr int EIPCLISTEN = 3010;            // listen failed
inline constexpr int EIPCHOSTNAME = 3011;          // host name does not resolve
inline constexpr int EIPCCONNECT = 3012;           // no address accepted the connection
inline constexpr int EIPCSHUTDOWN = 3013;          // shutdown failed
inline constexpr int EIPCCLOSE = 3014;             // close failed
inline constexpr int EIPCSELECT = 3015;            // waiting for readiness failed
inline constexpr int EIPCACCEPT = 3016;            // accept failed
inline constexpr int EIPCREAD = 3017;              // read failed or timed out
inline constexpr int EIPCWRITE = 3018;             // write failed or timed out
inline constexpr int EIPCPEERGONE = 3019;          // EPIPE
inline constexpr int EIPCSHMCREATE = 3021;         // no segment could be created
inline constexpr int EIPCSHMATTACH = 3022;         // segment not found or not attachable
inline constexpr int EIPCSHMFREE = 3023;           // segment not ours, or removal failed
inline constexpr int EIPCSHMNONE = 3024;           // no segment attached
inline constexpr int EIPCPIPE1 = 3025;             // first pipe failed
inline constexpr int EIPCPIPE2 = 3026;             // second pipe failed
inline constexpr int EIPCNOTPIPE = 3027;           // not a pipe handle
inline constexpr int EIPCINVFSMREADSTATE = 3028;   // invalid asynchronous receive state
inline constexpr int EIPCINVFSMWRITESTATE = 3029;  // invalid asynchronous send state
inline constexpr int EIPCPACKETSIZE = 3030;        // packet length above the limit or the buffer
inline constexpr int EIPCRECEIVEARMED = 3031;      // asynchronous receive armed
inline constexpr int EIPCSENDBUSY = 3032;          // asynchronous send in progress
inline constexpr int EIPCATTACH = 3033;            // descriptor to attach is not open
inline constexpr int EIPCNOTSOCKET = 3034;         // not a TCP handle
inline constexpr int EIPCSOCKOPT = 3035;           // SO_REUSEADDR failed
inline constexpr int EIPCNOEVENT = 3036;           // no ready handle / wrong type / detach failed
inline constexpr int EIPCINTR = 3037;              // interrupted by a signal
inline constexpr int EIPCPORTRANGE = 3038;         // every port of the range busy

// Starts the library (0; a second call only traces); stopping closes every
// handle and the listening socket: 0, -1 when not started (1 inside the
// exit hook). IpcInit registers IpcAtExit, which stops a running library.
int IpcInit();
int IpcExit();
void IpcAtExit();
// The table, or NULL with 3004 marked (not during the exit hook); the
// record of a handle, or NULL with 3001 / 3004 marked and event -1 recorded.
IpcHandleTable* IpcGetInstance(const char* caller);
IpcEntry* IpcGetEntry(IpcHandle handle, const char* caller);
int IpcTestIpcHandle(IpcHandle handle);  // 0 or -1 as IpcGetEntry
// A new record in the lowest free slot, or -1 with 3002 marked.
IpcHandle IpcFindEmptyIpcHandle();
// Frees the record and the messages the handle owns; closes no descriptor.
int IpcReleaseIpcHandle(IpcHandle handle);
void IpcSetEvent(IpcHandle handle, int code);
// The TCP handle of an open descriptor pair (the existing one when a handle
// already holds the pair); closing the handle closes them. -1 with 3033
// when one is not open.
IpcHandle IpcAttachConnection(int readFd, int writeFd);
// SIGPIPE ignored / back to the action saved by the last IpcIgnoreSigPipe.
void IpcIgnoreSigPipe();
void IpcEnableSigPipe();

int IpcGetReadSocket(IpcHandle handle);
int IpcGetWriteSocket(IpcHandle handle);
// The peer's dotted quad, held by the handle; NULL for a bad handle.
const char* IpcGetConnectionIP(IpcHandle handle);
// The messages a send or receive without a buffer uses, owned by the handle
// (StrGlobalMsg until replaced); NULL with 3032 / 3031 while asynchronous
// I/O uses them.
StrMsg* IpcGetStrMsg(IpcHandle handle);
StrMsg* IpcGetReceiveStrMsg(IpcHandle handle);
// Destroys the handle's messages and adopts send and receive (NULL:
// StrGlobalMsg), which the handle then owns and destroys on release.
int IpcSetStrMsg(IpcHandle handle, StrMsg* send, StrMsg* receive);
int IpcNewStrMsgs(IpcHandle handle);  // IpcSetStrMsg with two new heap messages
unsigned short IpcGetListenPort();    // IPC_NOT_LISTENING when none
int IpcGetListenSocket();             // -1 when none
int IpcSetEntryFlag(IpcHandle handle, int bits);
int IpcClearEntryFlag(IpcHandle handle, int bits);
// The handle's flags, or -1 (marked) for a handle not in use.
int IpcGetEntryFlags(IpcHandle handle);
int IpcGetLastIpcEvent();
int IpcGetLastIpcHandleEvent(IpcHandle handle);

// ------------------------------------------------ resolution and connecting

// The host entry of a name ("VORN_HOSTS" first, then the resolver, retried
// while it answers TRY_AGAIN); valid until the next lookup. NULL with the
// resolver's code (1 to 4) marked, or with nothing marked for an empty name.
hostent* IpcGetHostByName(const char* name, int retries, int delay);
// 1 local, 0 not, -1 name unresolved, -5 local host unresolved (3011 promoted).
int IpcIPIsLocal(const char* name);
// A new TCP handle connected to the first address that accepts (a local
// host's through 127.0.0.1); timeout is only traced. -1 with 3002, 3011,
// 3007 or 3012 marked, the handle released.
IpcHandle IpcConnectToProcess(const char* host, int port, int timeout);
// 0 connected, -1 failed (errno set), -2 time-out (errno ETIMEDOUT).
int IpcWaitForConnect(IpcHandle handle, int timeout);
int IpcHandleIsLocal(IpcHandle handle);  // 1 local, 0 remote, -1 bad handle
// 1 when the names share an address, 0 when not, -1 lookup failed (3011).
int IpcIPIsEqual(const char* name1, const char* name2);
// The peer's host name into buffer, which must hold IPC_PEER_BUFFER bytes.
inline constexpr int IPC_PEER_BUFFER = 1024;
int IpcGetPeer(IpcHandle handle, char* buffer);
// The local IPv4 addresses (host byte order, ended by 0) in a heap array the
// caller frees; -1 and NULL with 3011 promoted when none was found.
int ipc_listInterfaces(uint32_t** list);

// --------------------------------------------------------- packet transport

// Sends one packet (buffer NULL: the handle's send message with its NUL);
// timeout in seconds, 0 blocks. Bytes written (length + 4 up to
// IPC_SMALL_PACKET_MAX, else length), or -1 (3018, 3019, 3037, ...).
int ipc_sendDataEx(IpcHandle handle, const void* buffer, int length, int timeout);
int IpcSendData(IpcHandle handle, const void* buffer, int length);
// Receives one packet into buffer of size bytes (NULL: into the handle's
// receive message, sized from the header up to "ZX3_DYNBUFMAX"). The payload
// length; 0 when the stream ended or the packet was empty; -1 with 3030 for
// a packet larger than the room (its payload stays unread), 3017, 3037, ...
int ipc_receiveDataEx(IpcHandle handle, void* buffer, int size, int timeout);
int IpcReceiveData(IpcHandle handle, void* buffer, int size);
// IpcReceiveData that tells an empty packet (0) from the end of the stream,
// also within a packet (IPC_STREAM_ENDED).
inline constexpr int IPC_STREAM_ENDED = -2;
int IpcReceivePacketOrEnd(IpcHandle handle, void* buffer, int size);
int IpcSendStrMsg(IpcHandle handle);                    // the handle's send message
int IpcSendStrMsgL(IpcHandle handle, StrMsg* message);  // message's text and NUL
// Receives into the caller's message, which the handle only borrows.
int IpcReceiveStrMsgL(IpcHandle handle, StrMsg* message);
// 0 when the fraction (or "ZX3IPCNETLOAD(MAX)") in (0, 1] was stored, else -1.
int IpcSetMaxNetLoad(double fraction);
void IpcDecreaseLoad(IpcHandle handle, long bytes);  // sleeps as throttling demands

// ------------------------------------------------- closing and event waits

// Frees or detaches the handle's segment, closes its descriptors and
// releases it; a failing close (3014) still releases. -1 for a bad handle.
int IpcCloseConnection(IpcHandle handle);
// Shuts the sides named by flags bits 0-1 (1 sending, 2 both, 3 receiving),
// and with 1 drains until the peer closes or seconds pass without data;
// bit 2 sleeps seconds after, bit 3 before. The handle stays open.
int IpcShutdownAndDiscard(IpcHandle handle, int flags, int seconds);
// IpcShutdownAndDiscard, then close and release whatever it reported.
int IpcShutdownAndCloseConnectionEx(IpcHandle handle, int flags, int seconds);
// With "ZX3SHUTDOWNFLAGS" (1) and "ZX3SHUTDOWNTIMEOUT" (60 seconds).
int IpcShutdownAndCloseConnection(IpcHandle handle);
// The next readable handle after the last one served, or a new handle of an
// accepted connection; -1 on time-out (event -2, nothing marked) or failure.
// timeout in seconds, negative without limit, 0 polls.
IpcHandle IpcWaitForIpcEvent(int timeout);
// interest bits
inline constexpr int IPC_WAIT_READ = 0x1;
inline constexpr int IPC_WAIT_WRITE = 0x2;
// result of the single-handle wait for a readable TCP handle
inline constexpr int IPC_WAIT_TCP_READABLE = 9;
// IPC_WAIT_TCP_READABLE, 0 for a readable pipe or a writable handle, -1 on
// time-out, failure or a handle that is neither TCP nor pipe.
int IpcWaitForIpcEventOnHandleEx(IpcHandle handle, int timeout, int interest);
int IpcWaitForIpcEventOnHandle(IpcHandle handle, int timeout);
int IpcTestConnection(IpcHandle handle);  // 1 connected, 0 not, -1 bad or not TCP
// Closes the socket only; the handle stays occupied.
int IpcJustCloseSocket(IpcHandle handle);
int IpcFixHandleForReconnect(IpcHandle handle);

// ---------------------------------------------------------------- listening

// 1 with a range from "ZX3PORTRANGESPEC" or "ZX3PORTRANGE", 0 none, -1 faulty.
int IpcGetPortRange(int* lo, int* hi);
// Listens on port (0: the port range, else a port the system picks); new
// connections arrive through IpcWaitForIpcEvent. On failure nothing listens.
int IpcAcceptConnections(int port);
int IpcCancelAccept();

// -------------------------------------------------- shared memory and pipes

// A new segment (the handle creates and on close removes it) / the segment
// of key (waited for up to about 100 seconds; detached on close); its
// address in *address.
int IpcAllocShmem(IpcHandle handle, void** address, int size);
int IpcAttachShmem(IpcHandle handle, int key, void** address, int size);
int IpcGetShmemKey(IpcHandle handle);
int IpcDetachShmem(IpcHandle handle);
int IpcFreeShmem(IpcHandle handle);  // only the creator removes the segment
// Two pipes for a fork: then the parent and the child each keep the ends of
// their direction (parent reads A, writes B; the child the reverse).
IpcHandle IpcOpenPipes();
int IpcPrepareParentPipesAfterFork(IpcHandle handle);
int IpcPrepareChildPipesAfterFork(IpcHandle handle);
int IpcClosePipes(IpcHandle handle);  // closes this side's ends and releases

// ------------------------------------------------- asynchronous channels

// Arming: 0, -1 for a bad handle, or the code (also marked, severity 3):
// EIPCRECEIVEARMED / EIPCSENDBUSY while one is armed, EIPCPACKETSIZE for a
// size of 0 or less. Without a buffer the packet goes into the handle's
// receive message. A send of more than IPC_SMALL_PACKET_MAX bytes is written
// from data, which must stay unchanged until the send has finished; without
// data the handle's send message is sent.
int IpcReceiveAsync(IpcHandle handle, void* buffer, int size);
int IpcSendAsync(IpcHandle handle, const void* data, int length);
int IpcSendStrMsgAsync(IpcHandle handle);
int IpcSendStrMsgAsyncL(IpcHandle handle, StrMsg* message);
// 1 when nothing is armed, 0 when something is, -1 for a bad handle.
int IpcCanReceiveAsync(IpcHandle handle);
int IpcCanSendAsync(IpcHandle handle);
// Bytes moved so far by the armed or last transfer (headers included); -1
// for a handle not in use.
int IpcAsyncBytesReceived(IpcHandle handle);
int IpcAsyncReceiveProgress(IpcHandle handle);
int IpcAsyncBytesSent(IpcHandle handle);
int IpcAsyncSendProgress(IpcHandle handle);
// One step each: -2 while the packet is incomplete, the handle once it has
// finished (its last event: IPC_EVENT_RECEIVED / IPC_EVENT_SENT, or
// IPC_EVENT_PEERCLOSED / IPC_EVENT_ERROR), -1 on an internal error.
int IpcReceiveAsyncCallBack(IpcHandle handle);
int IpcSendAsyncCallBack(IpcHandle handle);
// A connection accepted on the listening socket: the new handle, or -1.
IpcHandle IpcAcceptAsyncCallBack();
// Drives every armed handle until a packet finishes or a connection is
// accepted: that handle, or -1 on a time-out (last event -2) or a failure.
// timeout in whole seconds, negative for no limit.
IpcHandle IpcWaitForAsyncIpcEvent(int timeout);
// Drives the handle's armed send to its end: 1 (the last event tells how it
// ended), -1 when a wait for writability timed out or failed.
int IpcFlushAsyncHandle(IpcHandle handle, int timeout);

// -------------------------------------------------------- interrupt hook

// Called after SIGINT has stopped the library: 0 lets the process go on,
// anything else ends it with exit code 1.
using IpcSigIntFn = int (*)();
// SIGINT writes "IPC - SIGINT caught! Exiting...\n" to the standard error
// stream; without a callback the process ends at once with exit code 1,
// with one the library is stopped and the callback called from the next
// asynchronous wait or flush (which then fails with EIPCINTR).
void IpcInstallSigIntr(IpcSigIntFn callback);
void IpcRestoreSigIntr();
