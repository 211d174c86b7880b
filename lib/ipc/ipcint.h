// Internals shared by the IPC library's source files.
#pragma once

#include "ipc.h"

#include <netinet/in.h>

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
