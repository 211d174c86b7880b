// IPC library: TCP connections, pipe pairs and shared-memory segments named
// by small integer handles, the length-prefixed packet framing, graceful
// close, the event wait, listening with port ranges.
#pragma once

#include <netdb.h>
#include <netinet/in.h>

#include <cstdint>

struct StrMsg;

// ---------------------------------------------------------------- handles

using IpcHandle = int;

inline constexpr int IPC_MAX_HANDLES = 1000;

// IpcEntry::type
inline constexpr int IPC_TYPE_UNSET = -1;
inline constexpr int IPC_TYPE_PIPE = 0;
inline constexpr int IPC_TYPE_TCP = 1;
inline constexpr int IPC_TYPE_SHMEM = 2;

// IpcEntry::locality (cache of IpcHandleIsLocal)
inline constexpr int IPC_LOCALITY_UNKNOWN = -1;
inline constexpr int IPC_LOCALITY_LOCAL = 0;
inline constexpr int IPC_LOCALITY_REMOTE = 1;

// IpcEntry::flags
inline constexpr int IPC_FLAG_NOWAIT = 0x1;       // left out of IpcWaitForIpcEvent
inline constexpr int IPC_FLAG_NONBLOCKOFF = 0x2;  // never switched to non-blocking for a time-out

// Events (lastEvent of the table and of an entry)
inline constexpr int IPC_EVENT_RELEASED = 0;
inline constexpr int IPC_EVENT_READ = 1;
inline constexpr int IPC_EVENT_WRITE = 2;
inline constexpr int IPC_EVENT_RECEIVED = 3;
inline constexpr int IPC_EVENT_SENT = 4;
inline constexpr int IPC_EVENT_ACCEPTED = 5;
inline constexpr int IPC_EVENT_PEERCLOSED = 6;
inline constexpr int IPC_EVENT_ERROR = -1;
inline constexpr int IPC_EVENT_TIMEOUT = -2;

// Pipe modes
inline constexpr int IPC_PIPES_BOTH = 1;
inline constexpr int IPC_PIPES_PARENT = 2;
inline constexpr int IPC_PIPES_CHILD = 3;

inline constexpr unsigned short IPC_NOT_LISTENING = 0xFFFF;

// Packet framing: 4-byte big-endian payload length, then the payload.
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

int IpcInit();
int IpcExit();
void IpcAtExit();
IpcHandleTable* IpcGetInstance(const char* caller);
IpcEntry* IpcGetEntry(IpcHandle handle, const char* caller);
int IpcTestIpcHandle(IpcHandle handle);
IpcHandle IpcFindEmptyIpcHandle();
int IpcReleaseIpcHandle(IpcHandle handle);
void IpcSetEvent(IpcHandle handle, int code);
IpcHandle IpcAttachConnection(int readFd, int writeFd);
void IpcIgnoreSigPipe();
void IpcEnableSigPipe();

int IpcGetReadSocket(IpcHandle handle);
int IpcGetWriteSocket(IpcHandle handle);
const char* IpcGetConnectionIP(IpcHandle handle);
StrMsg* IpcGetStrMsg(IpcHandle handle);
StrMsg* IpcGetReceiveStrMsg(IpcHandle handle);
int IpcSetStrMsg(IpcHandle handle, StrMsg* send, StrMsg* receive);
int IpcNewStrMsgs(IpcHandle handle);
unsigned short IpcGetListenPort();
int IpcGetListenSocket();
int IpcSetEntryFlag(IpcHandle handle, int bits);
int IpcClearEntryFlag(IpcHandle handle, int bits);
int IpcGetLastIpcEvent();
int IpcGetLastIpcHandleEvent(IpcHandle handle);

// ------------------------------------------------ resolution and connecting

// The name-service lookup behind IpcGetHostByName: returns the entry, or
// NULL with the resolver's code (HOST_NOT_FOUND, TRY_AGAIN...) in *herr.
using IpcResolverFn = hostent* (*)(const char* name, int* herr);
// Replaces the lookup (NULL restores gethostbyname).
void ipcI_setResolver(IpcResolverFn fn);

int ipcI_hostFromEnv(const char* name);
const char* ipcI_dnsErrorName(int code);
hostent* IpcGetHostByName(const char* name, int retries, int delay);
int IpcIPIsLocal(const char* name);
int ipcI_createTcpSocket();
IpcHandle IpcConnectToProcess(const char* host, int port, int timeout);
int IpcWaitForConnect(IpcHandle handle, int timeout);
int IpcHandleIsLocal(IpcHandle handle);
int IpcIPIsEqual(const char* name1, const char* name2);
// buffer must hold at least IPC_PEER_BUFFER bytes
inline constexpr int IPC_PEER_BUFFER = 1024;
int IpcGetPeer(IpcHandle handle, char* buffer);
int ipc_listInterfaces(uint32_t** list);

int ipcI_sockHookTimeout(int socket, int seconds);
int ipcI_sockHookOptions(int socket);
int ipcI_preWriteHook();

// --------------------------------------------------------- packet transport

int ipc_sendDataEx(IpcHandle handle, const void* buffer, int length, int timeout);
int IpcSendData(IpcHandle handle, const void* buffer, int length);
int ipc_receiveDataEx(IpcHandle handle, void* buffer, int size, int timeout);
int IpcReceiveData(IpcHandle handle, void* buffer, int size);
int ipcI_packSmallPacket(IpcHandle handle, const void* data, int length);
int ipcI_sendPacket(IpcHandle handle, int fd, const void* data, int length, int timeout);
// flags bit 0: return after the first successful read
inline constexpr int IPC_RECEIVE_ONE_READ = 0x1;
int ipcI_receivePacket(IpcHandle handle, int fd, void* buffer, int size, int timeout, int flags);
int IpcSendStrMsg(IpcHandle handle);
int IpcSendStrMsgL(IpcHandle handle, StrMsg* message);
int IpcReceiveStrMsgL(IpcHandle handle, StrMsg* message);
int IpcSetMaxNetLoad(double fraction);
void IpcDecreaseLoad(IpcHandle handle, long bytes);
void ipcI_selectSleep(long seconds, long microseconds);

// ------------------------------------------------- closing and event waits

int IpcCloseConnection(IpcHandle handle);
int IpcShutdownAndDiscard(IpcHandle handle, int flags, int seconds);
int IpcShutdownAndCloseConnectionEx(IpcHandle handle, int flags, int seconds);
int IpcShutdownAndCloseConnection(IpcHandle handle);
IpcHandle IpcWaitForIpcEvent(int timeout);
// interest bits
inline constexpr int IPC_WAIT_READ = 0x1;
inline constexpr int IPC_WAIT_WRITE = 0x2;
// result of the single-handle wait for a readable TCP handle
inline constexpr int IPC_WAIT_TCP_READABLE = 9;
int IpcWaitForIpcEventOnHandleEx(IpcHandle handle, int timeout, int interest);
int IpcWaitForIpcEventOnHandle(IpcHandle handle, int timeout);
int IpcTestConnection(IpcHandle handle);
int IpcJustCloseSocket(IpcHandle handle);
int IpcFixHandleForReconnect(IpcHandle handle);

// ---------------------------------------------------------------- listening

int IpcGetPortRange(int* lo, int* hi);
int IpcAcceptConnections(int port);
int IpcCancelAccept();

// -------------------------------------------------- shared memory and pipes

int IpcAllocShmem(IpcHandle handle, void** address, int size);
int IpcAttachShmem(IpcHandle handle, int key, void** address, int size);
int IpcGetShmemKey(IpcHandle handle);
int IpcDetachShmem(IpcHandle handle);
int IpcFreeShmem(IpcHandle handle);
IpcHandle IpcOpenPipes();
int IpcPrepareParentPipesAfterFork(IpcHandle handle);
int IpcPrepareChildPipesAfterFork(IpcHandle handle);
int IpcClosePipes(IpcHandle handle);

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
