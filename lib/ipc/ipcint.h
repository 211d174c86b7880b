// Internals shared by the IPC library's source files.
#pragma once

#include "ipc.h"

#include <netinet/in.h>

#include <cstdint>

// Trace levels of the library.
inline constexpr int IPC_LVL_LIFE = 1;   // start and stop
inline constexpr int IPC_LVL_FAIL = 5;   // failures
inline constexpr int IPC_LVL_CALL = 10;  // entry of an operation
inline constexpr int IPC_LVL_DATA = 20;  // bytes moved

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

// Whole seconds as a poll time-out: negative waits without limit.
int ipcI_pollMillis(long seconds);

// Sleeps whole seconds; none for 0 or less.
void ipcI_sleepSeconds(int seconds);

// "a.b.c.d" of an address in network order into out (at least 16 bytes).
void ipcI_formatIP(char* out, unsigned long size, in_addr address);

// ipcI_receivePacket for a packet some of whose bytes have already moved
// (underway): a signal then no longer aborts it.
int ipcI_receiveBytes(IpcHandle handle, int fd, void* buffer, int size, int timeout, int flags,
                      bool underway);

// Clears the marked error when a hook reported a failure.
void ipcI_hookResult(int result);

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
