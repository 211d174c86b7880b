// libFuzzer target "ipcreceive" of the fuzz preset: the packet receive of a
// connection the library opened itself, which reads ahead. The input starts
// with a schedule: its first byte gives the schedule's length (1 to 8), the
// bytes after it pick in turn how each packet is taken, so that one take
// follows what another read ahead; the rest is what the peer sends (beyond
// the read-ahead's 64 KiB as the input allows), fed through a socket pair
// and then ended. It sits beside the module because only its internals can
// give an attached socket the read-ahead of a connected one.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "erh.h"
#include "fuzzutil.h"
#include "ipc.h"
#include "ipcint.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/lib/ipc/ipcreceive_fuzz.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kMaxReceives = 64;  // bounds a stream of empty packets
constexpr size_t kMaxSchedule = 8;
constexpr int kFeedBuffer = 1 << 20;  // the peer's socket buffer: the whole input fits

// Into a small caller's buffer: a larger packet is refused and the stream
// goes on out of step.
bool SmallBuffer(IpcHandle h) {
  char buf[64];
  return IpcReceiveData(h, buf, sizeof buf) > 0;
}

// Into the handle's receive message, the packet's text ended.
bool Message(IpcHandle h) { return IpcReceiveData(h, nullptr, 0) > 0; }

bool PacketOrEnd(IpcHandle h) {
  char buf[4096];
  return IpcReceivePacketOrEnd(h, buf, sizeof buf) >= 0;
}

// Asynchronously, after a wait that must see what was read ahead.
bool Async(IpcHandle h) {
  char buf[4096];
  if (IpcReceiveAsync(h, buf, sizeof buf) != 0) return false;
  return IpcWaitForAsyncIpcEvent(0) == h && IpcGetLastIpcHandleEvent(h) == IPC_EVENT_RECEIVED;
}

// A blocking receive, then the rest drained by a graceful close's discard.
bool Drain(IpcHandle h) {
  char buf[256];
  IpcReceiveData(h, buf, sizeof buf);
  IpcShutdownAndDiscard(h, 1, 1);
  return false;
}

using Take = bool (*)(IpcHandle h);
constexpr Take kTakes[] = {SmallBuffer, Message, PacketOrEnd, Async, Drain};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  IpcInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t scheduled = std::min<size_t>(data[0] % kMaxSchedule + 1, size - 1);
  const uint8_t* schedule = data + 1;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  const IpcHandle h = IpcAttachConnection(sv[0], sv[0]);
  if (h < 0) {
    close(sv[0]);
    close(sv[1]);
    ErhClear(SrcId, __LINE__);
    return 0;
  }
  ipcI_allowAhead(ipcI_slot(h));
  IpcNewStrMsgs(h);
  setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &kFeedBuffer, sizeof kFeedBuffer);
  FuzzFeedAndEnd(sv[1], schedule + scheduled, size - 1 - scheduled);
  for (int i = 0; i < kMaxReceives; ++i) {
    const uint8_t pick = scheduled > 0 ? schedule[static_cast<size_t>(i) % scheduled] : 0;
    if (!kTakes[pick % std::size(kTakes)](h)) break;
  }
  IpcCloseConnection(h);
  close(sv[1]);
  ErhClear(SrcId, __LINE__);
  return 0;
}
