// Handle table, library start and stop, accessors and the SIGPIPE policy.
#include "ipcint.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "dbg.h"
#include "env.h"
#include "erh.h"
#include "safemem.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/lib/ipc/ipchandle.cc /main/1 2026/12/12 vorn $";

// IpcInit sets this back to the default before it reads the environment, so a value from an
// earlier start does not survive a restart.
int ipcI_netBandwidth = IPC_DEFAULT_BANDWIDTH;

// Null means the library is not started. IpcInit allocates the table and IpcExit frees it, so a
// pointer from IpcGetInstance must not be kept across IpcExit.
static IpcHandleTable* ipcTable = nullptr;
// True only while IpcAtExit runs. It keeps IpcGetInstance and IpcExit from reporting a stopped
// library during process exit.
static bool ipcInExitHook = false;
// Written by IpcIgnoreSigPipe and put back by IpcEnableSigPipe. The two must stay paired: a second
// ignore before the restore would save SIG_IGN itself and lose the process's own action.
static struct sigaction ipcSavedSigPipe;

// Quiet lookup: a bad handle or a stopped library gives null with no error marked and no event
// recorded. IpcGetEntry is the variant that reports.
IpcEntry* ipcI_slot(IpcHandle handle) {
  if (ipcTable == nullptr || handle < 0 || handle >= IPC_MAX_HANDLES) return nullptr;
  return ipcTable->slots[handle];
}

// Pipe entries keep the descriptor in use in pipeReadFd, other types in readFd. Code that handles
// both kinds must go through this choice and not read one field directly.
int ipcI_readFdInUse(const IpcEntry* entry) {
  return entry->type == IPC_TYPE_PIPE ? entry->pipeReadFd : entry->readFd;
}

int ipcI_writeFdInUse(const IpcEntry* entry) {
  return entry->type == IPC_TYPE_PIPE ? entry->pipeWriteFd : entry->writeFd;
}

int ipcI_setNonBlocking(int fd, int on) {
  int arg = on ? 1 : 0;
  return ioctl(fd, FIONBIO, &arg) == 0 ? 0 : -1;
}

int ipcI_millisPerSecond = IPC_MILLIS_PER_SECOND;

void ipcI_sleepSeconds(int seconds) {
  // Zero and negative values return at once. The product is formed in long long because 3,000,000
  // seconds times 1000 is already past the range of a 32-bit int.
  if (seconds > 0)
    std::this_thread::sleep_for(
        std::chrono::milliseconds(static_cast<long long>(seconds) * ipcI_millisPerSecond));
}

void ipcI_formatIP(char* out, unsigned long size, in_addr address) {
  const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
  snprintf(out, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

// A failed socket hook must not fail the attach or connect that ran it, so its error mark is
// dropped here.
void ipcI_hookResult(int result) {
  if (result < 0) ERH_CLEAR();
}

int IpcInit() {
  static const char fn[] = "IpcInit";
  // A second start succeeds and leaves the table and its open handles as they are.
  if (ipcTable != nullptr) {
    DBG_TRACE(IPC_LVL_LIFE, "%s: EIPCALREADYINIT", fn);
    return 0;
  }
  DBG_TRACE(IPC_LVL_LIFE, "%s: starting", fn);
  auto* table = static_cast<IpcHandleTable*>(SAFE_MALLOC(sizeof(IpcHandleTable)));
  if (table == nullptr) return -1;
  // Zeroing makes each slot null, which is what marks it free. The fields below are those whose
  // starting value is not 0.
  memset(table, 0, sizeof *table);
  table->listenPort = IPC_NOT_LISTENING;
  table->listenSocket = -1;
  table->lastEventHandle = -1;
  table->maxNetLoad = 1.0;
  ipcTable = table;
  IpcSetMaxNetLoad(0);
  ipcI_netBandwidth = IPC_DEFAULT_BANDWIDTH;
  EnvReadInt("ZX3IPCNETBANDW", &ipcI_netBandwidth);
  IpcIgnoreSigPipe();
  // Each start after a stop registers the hook again. The extra runs at process exit find no table
  // and end quietly in IpcExit.
  atexit(IpcAtExit);
  return 0;
}

// Returns 0 after a stop and -1 when nothing was started. The value 1 replaces -1 inside the exit
// hook, where a library stopped earlier is normal.
int IpcExit() {
  static const char fn[] = "IpcExit";
  if (ipcTable == nullptr) {
    if (ipcInExitHook) return 1;
    DBG_TRACE(IPC_LVL_LIFE, "%s: EIPCNOTINIT", fn);
    return -1;
  }
  DBG_TRACE(IPC_LVL_LIFE, "%s: stopping (%d handles in use)", fn, ipcTable->inUse);
  IpcEnableSigPipe();
  // Remembers whether an error was already marked. If so, the mark is left alone below; if not, an
  // error raised only by closing handles is cleared, so a stop leaves nothing behind.
  const bool markedBefore = ErhErrno() != 0;
  // Handles are closed while the table still exists, because looking up a handle needs it.
  for (IpcHandle h = 0; h < IPC_MAX_HANDLES; ++h) {
    if (ipcTable->slots[h] != nullptr) IpcCloseConnection(h);
  }
  if (!markedBefore && ErhErrno() != 0) ERH_CLEAR();
  if (ipcTable->listenSocket >= 0) close(ipcTable->listenSocket);
  SAFE_FREE(ipcTable);
  ipcTable = nullptr;
  return 0;
}

void IpcAtExit() {
  ipcInExitHook = true;
  IpcExit();
  ipcInExitHook = false;
}

// The caller's name goes into the trace and the error mark, so the report names the function that
// was misused. During the exit hook null is returned without any report.
IpcHandleTable* IpcGetInstance(const char* caller) {
  if (ipcTable == nullptr && !ipcInExitHook) {
    DBG_TRACE(IPC_LVL_FAIL, "%s: EIPCNOTINIT, returning NULL to %s", "IpcGetInstance", caller);
    DbgDumpStack(IPC_LVL_FAIL);
    ERH_MARK(EIPCNOTINIT, 0, caller, ERH_SEV_ERROR);
  }
  return ipcTable;
}

// Turns a handle into its entry, or reports why it can't. Each bad handle marks EIPCBADHANDLE and
// becomes the table's last event, even an out-of-range number such as -1; a good handle leaves the
// last event untouched.
IpcEntry* IpcGetEntry(IpcHandle handle, const char* caller) {
  IpcHandleTable* table = IpcGetInstance(caller);
  if (table == nullptr) return nullptr;
  if (handle < 0 || handle >= IPC_MAX_HANDLES) {
    DBG_TRACE(IPC_LVL_FAIL, "%s: IpcHandle %d out of range (0..%d)", caller, handle,
              IPC_MAX_HANDLES);
  } else if (table->slots[handle] == nullptr) {
    DBG_TRACE(IPC_LVL_FAIL, "%s: IpcHandle %d referenced but is not in use", caller, handle);
  } else {
    return table->slots[handle];
  }
  DbgDumpStack(IPC_LVL_FAIL);
  ERH_MARK(EIPCBADHANDLE, 0, caller, ERH_SEV_ERROR);
  table->lastEvent = IPC_EVENT_ERROR;
  table->lastEventHandle = handle;
  return nullptr;
}

int IpcTestIpcHandle(IpcHandle handle) {
  return IpcGetEntry(handle, "IpcTestIpcHandle") != nullptr ? 0 : -1;
}

IpcHandle IpcFindEmptyIpcHandle() {
  static const char fn[] = "IpcFindEmptyIpcHandle";
  IpcHandleTable* table = IpcGetInstance(fn);
  if (table == nullptr) return -1;
  // The lowest free slot wins, so released numbers come back soon: with 0, 1 and 3 in use the next
  // handle is 2. A caller must not keep a handle after its release.
  IpcHandle h = 0;
  while (h < IPC_MAX_HANDLES && table->slots[h] != nullptr) ++h;
  if (h == IPC_MAX_HANDLES) {
    DBG_TRACE(IPC_LVL_FAIL, "%s: IpcHandleTable is full (%d)", fn, IPC_MAX_HANDLES);
    ERH_MARK(EIPCTABLEFULL, 0, fn, ERH_SEV_ERROR);
    // There is no handle to blame, so -1 records the event in the table only.
    IpcSetEvent(-1, IPC_EVENT_ERROR);
    return -1;
  }
  auto* e = static_cast<IpcEntry*>(SAFE_MALLOC(sizeof(IpcEntry)));
  // Nothing has been stored or counted yet, so this failure leaves the table as it was.
  if (e == nullptr) return -1;
  memset(e, 0, sizeof *e);
  e->type = IPC_TYPE_UNSET;
  e->locality = IPC_LOCALITY_UNKNOWN;
  // Both directions start on the shared global message. A handle gets its own pair through
  // IpcNewStrMsgs or IpcSetStrMsg.
  e->sendMsg = &StrGlobalMsg;
  e->receiveMsg = &StrGlobalMsg;
  // Descriptor 0 is valid, so the zeroed memory can't stand for "not open"; -1 does.
  e->readFd = e->writeFd = -1;
  e->pipeA[0] = e->pipeA[1] = e->pipeB[0] = e->pipeB[1] = -1;
  e->pipeReadFd = e->pipeWriteFd = -1;
  e->asyncReadFd = e->asyncWriteFd = -1;
  table->slots[h] = e;
  ++table->inUse;
  // highWater is one more than the highest used slot, which lets a scan stop there instead of at
  // IPC_MAX_HANDLES.
  if (table->highWater < h + 1) table->highWater = h + 1;
  DBG_TRACE(IPC_LVL_CALL, "%s: new handle %d (in use %d, high water %d, max %d)", fn, h,
            table->inUse, table->highWater, IPC_MAX_HANDLES);
  return h;
}

// Frees the entry with its messages but closes none of its descriptor fields. Code that opened a
// socket closes it before the release, as IpcConnectToProcess does.
int IpcReleaseIpcHandle(IpcHandle handle) {
  static const char fn[] = "IpcReleaseIpcHandle";
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  DBG_TRACE(IPC_LVL_CALL, "%s(%d)", fn, handle);
  // Recorded while the slot is still filled. The table keeps the event and the handle number after
  // the entry is gone.
  IpcSetEvent(handle, IPC_EVENT_RELEASED);
  // One message may serve both directions, and it must then be destroyed once.
  if (e->receiveMsg != e->sendMsg) StrMsgDestroy(&e->receiveMsg);
  StrMsgDestroy(&e->sendMsg);
  ipcI_dropAhead(e);
  SAFE_FREE(e);
  ipcTable->slots[handle] = nullptr;
  --ipcTable->inUse;
  // Only releasing the top slot can lower the mark, and it then drops past the gaps below. With
  // slots 0 and 5 in use and a mark of 6, releasing 5 brings it down to 1.
  if (handle + 1 == ipcTable->highWater) {
    while (ipcTable->highWater > 0 && ipcTable->slots[ipcTable->highWater - 1] == nullptr) {
      --ipcTable->highWater;
    }
  }
  return 0;
}

// An invalid handle such as -1 updates the table alone. Before the start the call does nothing and
// marks nothing.
void IpcSetEvent(IpcHandle handle, int code) {
  if (ipcTable == nullptr) return;
  ipcTable->lastEvent = code;
  ipcTable->lastEventHandle = handle;
  if (IpcEntry* e = ipcI_slot(handle)) e->lastEvent = code;
}

IpcHandle IpcAttachConnection(int readFd, int writeFd) {
  static const char fn[] = "IpcAttachConnection";
  IpcHandleTable* table = IpcGetInstance(fn);
  if (table == nullptr) return -1;
  DBG_TRACE(IPC_LVL_CALL, "%s(%d, %d)", fn, readFd, writeFd);
  // Attaching the same pair twice returns the first handle, so two entries never own one
  // connection through this path. Both descriptors must match.
  for (IpcHandle h = 0; h < table->highWater; ++h) {
    const IpcEntry* e = table->slots[h];
    if (e != nullptr && e->type == IPC_TYPE_TCP && e->readFd == readFd && e->writeFd == writeFd) {
      DBG_TRACE(IPC_LVL_CALL, "%s: socket already attached, reusing handle %d", fn, h);
      return h;
    }
  }
  // Both descriptors are probed before a handle is taken, so a closed one needs no release.
  for (int fd : {readFd, writeFd}) {
    if (fcntl(fd, F_GETFL) == -1) {
      ERH_MARK(EIPCATTACH, errno, fn, ERH_SEV_ERROR);
      return -1;
    }
  }
  IpcHandle h = IpcFindEmptyIpcHandle();
  if (h < 0) return -1;
  IpcEntry* e = table->slots[h];
  // Type and descriptors must be set before IpcHandleIsLocal, which reads them and stores its
  // answer in the entry for good.
  e->type = IPC_TYPE_TCP;
  e->readFd = readFd;
  e->writeFd = writeFd;
  IpcHandleIsLocal(h);
  ipcI_hookResult(ipcI_sockHookTimeout(readFd, IPC_SOCK_TIMEOUT));
  ipcI_hookResult(ipcI_sockHookOptions(readFd));
  // The usual socket serves both directions and is tuned once; a separate write descriptor needs
  // its own calls.
  if (writeFd != readFd) {
    ipcI_hookResult(ipcI_sockHookTimeout(writeFd, IPC_SOCK_TIMEOUT));
    ipcI_hookResult(ipcI_sockHookOptions(writeFd));
  }
  return h;
}

// With the signal ignored, writing to a connection the peer has closed fails with EPIPE instead of
// ending the process.
void IpcIgnoreSigPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGPIPE, &ignore, &ipcSavedSigPipe) != 0) {
    DBG_TRACE(IPC_LVL_FAIL, "IpcIgnoreSigPipe: sigaction failed (errno=%d)", errno);
  }
}

void IpcEnableSigPipe() {
  if (sigaction(SIGPIPE, &ipcSavedSigPipe, nullptr) != 0) {
    DBG_TRACE(IPC_LVL_FAIL, "IpcEnableSigPipe: sigaction failed (errno=%d)", errno);
  }
}

// ---------------------------------------------------------------- accessors

int IpcGetReadSocket(IpcHandle handle) {
  // Gives readFd whatever the type; for the descriptor a pipe entry reads from, use
  // ipcI_readFdInUse.
  const IpcEntry* e = IpcGetEntry(handle, "IpcGetReadSocket");
  return e != nullptr ? e->readFd : -1;
}

int IpcGetWriteSocket(IpcHandle handle) {
  const IpcEntry* e = IpcGetEntry(handle, "IpcGetWriteSocket");
  return e != nullptr ? e->writeFd : -1;
}

// The result points into the entry, so it ends with the handle's release.
const char* IpcGetConnectionIP(IpcHandle handle) {
  const IpcEntry* e = IpcGetEntry(handle, "IpcGetConnectionIP");
  return e != nullptr ? e->connectionIP : nullptr;
}

// 0 when neither an asynchronous send nor receive blocks the messages.
static int ipcMessagesFree(const IpcEntry* e, bool send, bool receive, const char* fn) {
  // The send side is checked first: when both are busy and both are asked for, the caller sees
  // EIPCSENDBUSY.
  if (send && e->sndState != 0) {
    ERH_MARK(EIPCSENDBUSY, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  if (receive && e->rcvState != 0) {
    ERH_MARK(EIPCRECEIVEARMED, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  return 0;
}

StrMsg* IpcGetStrMsg(IpcHandle handle) {
  static const char fn[] = "IpcGetStrMsg";
  const IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr || ipcMessagesFree(e, true, false, fn) != 0) return nullptr;
  return e->sendMsg;
}

StrMsg* IpcGetReceiveStrMsg(IpcHandle handle) {
  static const char fn[] = "IpcGetReceiveStrMsg";
  const IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr || ipcMessagesFree(e, false, true, fn) != 0) return nullptr;
  return e->receiveMsg;
}

// The handle takes over both messages and destroys the ones it no longer holds. On -1 it has taken
// nothing, and the caller still owns what it passed.
int IpcSetStrMsg(IpcHandle handle, StrMsg* send, StrMsg* receive) {
  static const char fn[] = "IpcSetStrMsg";
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr || ipcMessagesFree(e, true, true, fn) != 0) return -1;
  StrMsg* newSend = send != nullptr ? send : &StrGlobalMsg;
  StrMsg* newReceive = receive != nullptr ? receive : &StrGlobalMsg;
  StrMsg* oldSend = e->sendMsg;
  StrMsg* oldReceive = e->receiveMsg;
  // A message that stays with the handle is kept alive.
  auto dropped = [&](const StrMsg* m) { return m != newSend && m != newReceive; };
  // Each old message is compared with both new ones. Swapping A and B destroys neither, while
  // going from A and B to A and A destroys only B.
  if (oldReceive != oldSend && dropped(oldReceive)) StrMsgDestroy(&oldReceive);
  if (dropped(oldSend)) StrMsgDestroy(&oldSend);
  e->sendMsg = newSend;
  e->receiveMsg = newReceive;
  return 0;
}

int IpcNewStrMsgs(IpcHandle handle) {
  if (IpcGetEntry(handle, "IpcNewStrMsgs") == nullptr) return -1;
  StrMsg* send = StrMsgCreate();
  StrMsg* receive = StrMsgCreate();
  if (send != nullptr && receive != nullptr && IpcSetStrMsg(handle, send, receive) == 0) return 0;
  // Reached when a creation failed or when IpcSetStrMsg refused because a transfer is under way.
  // The handle owns neither message then, so they are destroyed here.
  if (send != nullptr) StrMsgDestroy(&send);
  if (receive != nullptr) StrMsgDestroy(&receive);
  return -1;
}

unsigned short IpcGetListenPort() {
  const IpcHandleTable* t = IpcGetInstance("IpcGetListenPort");
  return t != nullptr ? t->listenPort : IPC_NOT_LISTENING;
}

int IpcGetListenSocket() {
  const IpcHandleTable* t = IpcGetInstance("IpcGetListenSocket");
  return t != nullptr ? t->listenSocket : -1;
}

int IpcSetEntryFlag(IpcHandle handle, int bits) {
  IpcEntry* e = IpcGetEntry(handle, "IpcSetEntryFlag");
  if (e == nullptr) return -1;
  e->flags |= bits;
  // carriedSecret stays set once the flag has been seen: IpcClearEntryFlag removes the bit but not
  // this memory of it.
  if (bits & IPC_FLAG_SECRET) e->carriedSecret = 1;
  return 0;
}

int IpcClearEntryFlag(IpcHandle handle, int bits) {
  IpcEntry* e = IpcGetEntry(handle, "IpcClearEntryFlag");
  if (e == nullptr) return -1;
  e->flags &= ~bits;
  return 0;
}

// A failure returns -1, which has each bit set. Compare with -1 before testing single flags.
int IpcGetEntryFlags(IpcHandle handle) {
  const IpcEntry* e = IpcGetEntry(handle, "IpcGetEntryFlags");
  return e != nullptr ? e->flags : -1;
}

int IpcGetLastIpcEvent() {
  const IpcHandleTable* t = IpcGetInstance("IpcGetLastIpcEvent");
  return t != nullptr ? t->lastEvent : -1;
}

int IpcGetLastIpcHandleEvent(IpcHandle handle) {
  const IpcEntry* e = IpcGetEntry(handle, "IpcGetLastIpcHandleEvent");
  return e != nullptr ? e->lastEvent : -1;
}
