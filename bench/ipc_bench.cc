// IPC packet transport against plain socket loops over the loopback: bulk
// data as 81,920-byte packets, and a ping-pong of 100-byte StrMsg packets.
// The peer is a forked child process serving one connection.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "ipc.h"
#include "strmsg.h"
#include "zx3file.h"

namespace {

// Times two traffic patterns over the loopback, each once through the Ipc and StrMsg calls and
// once through plain socket calls, so that the difference shows what the packet layer costs. Each
// benchmark forks its child through Peer, connects to the port Peer obtained, and runs the timed
// loop against Serve, whose mode must match what the benchmark sends. In the bulk pair the parent
// sends 100 MB and waits for one byte; in the ping-pong pair each packet waits for its echo.
constexpr int kChunk = 81920;
constexpr long kBulkBytes = 100L * 1024 * 1024;
// The division must be exact: 104,857,600 / 81,920 = 1,280. The sinks count bytes up to
// kBulkBytes, so a rounded-down count would leave the child waiting for data and the parent for
// the acknowledgement.
constexpr int kChunksPerRun = static_cast<int>(kBulkBytes / kChunk);
constexpr int kPingPayload = 100;
constexpr int kHeader = 4;

enum class PeerMode { IpcSink, PlainSink, IpcEcho, PlainEcho };

// A stream read may return fewer bytes than asked for, so this repeats until n have arrived. End
// of stream and errors both give false, even when part of the data is already in buf.
bool ReadFull(int fd, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The child's side: serves one connection until the parent closes it.
[[noreturn]] void Serve(int listener, PeerMode mode) {
  const int fd = accept(listener, nullptr, nullptr);
  close(listener);
  std::vector<char> buf(kChunk);
  const char ack = 'a';
  IpcHandle h = -1;
  if (mode == PeerMode::IpcSink || mode == PeerMode::IpcEcho) {
    IpcInit();
    h = IpcAttachConnection(fd, fd);
  }
  for (;;) {
    switch (mode) {
      case PeerMode::IpcSink:
        // got ends at exactly kBulkBytes, because the parent sends nothing of the next run before
        // it has the acknowledgement.
        for (long got = 0; got < kBulkBytes;) {
          const int n = IpcReceiveData(h, buf.data(), kChunk);
          // A closed connection ends the child here. _exit skips the exit handlers and stdio
          // buffers inherited through fork, which belong to the parent.
          if (n <= 0) _exit(0);
          got += n;
        }
        if (IpcSendData(h, &ack, 1) < 0) _exit(0);
        break;
      case PeerMode::PlainSink:
        // recv may cut the stream anywhere, so only the sum counts, not the chunk borders.
        for (long got = 0; got < kBulkBytes;) {
          const ssize_t n = recv(fd, buf.data(), kChunk, 0);
          if (n <= 0) _exit(0);
          got += n;
        }
        if (CmnWriteAll(fd, &ack, 1) != 0) _exit(0);
        break;
      case PeerMode::IpcEcho: {
        const int n = IpcReceiveData(h, buf.data(), kChunk);
        if (n <= 0 || IpcSendData(h, buf.data(), n) < 0) _exit(0);
        break;
      }
      case PeerMode::PlainEcho:
        // Without packets to mark the end, both sides have to agree on 4 + 100 = 104 bytes.
        if (!ReadFull(fd, buf.data(), kHeader + kPingPayload) ||
            CmnWriteAll(fd, buf.data(), kHeader + kPingPayload) != 0) {
          _exit(0);
        }
        break;
    }
  }
}

// A child serving in the given mode; the parent's end is connected to it.
struct Peer {
  pid_t pid = -1;
  int port = 0;

  explicit Peer(PeerMode mode) {
    const int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero, so the kernel picks a free port; getsockname reads it back for the
    // parent to connect to.
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Listening before the fork lets the parent connect at once: the kernel queues the connection
    // until the child accepts it.
    listen(l, 1);
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    pid = fork();
    if (pid == 0) Serve(l, mode);
    close(l);
  }
  // The benchmark is over: a child still waiting (say, for a connection
  // that never came) is stopped rather than waited for.
  ~Peer() {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
  }
  int PlainConnect() const {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return s;
  }
};

void BM_BulkIpc(benchmark::State& state) {
  IpcInit();
  Peer peer(PeerMode::IpcSink);
  const IpcHandle h = IpcConnectToProcess("localhost", peer.port, 0);
  std::vector<char> chunk(kChunk, 'b');
  char ack;
  for (auto _ : state) {
    for (int i = 0; i < kChunksPerRun; ++i) {
      if (IpcSendData(h, chunk.data(), kChunk) != kChunk) state.SkipWithError("send failed");
    }
    // Waiting for the acknowledgement makes the time cover the arrival of all the data, not just
    // its copy into socket buffers.
    if (IpcReceiveData(h, &ack, 1) != 1) state.SkipWithError("no acknowledgement");
  }
  state.SetBytesProcessed(state.iterations() * kBulkBytes);
  IpcCloseConnection(h);
  IpcExit();
}

void BM_BulkPlain(benchmark::State& state) {
  Peer peer(PeerMode::PlainSink);
  const int fd = peer.PlainConnect();
  std::vector<char> chunk(kChunk, 'b');
  char ack;
  for (auto _ : state) {
    for (int i = 0; i < kChunksPerRun; ++i) {
      if (CmnWriteAll(fd, chunk.data(), kChunk) != 0) state.SkipWithError("send failed");
    }
    if (!ReadFull(fd, &ack, 1)) state.SkipWithError("no acknowledgement");
  }
  state.SetBytesProcessed(state.iterations() * kBulkBytes);
  close(fd);
}

void BM_PingPongIpc(benchmark::State& state) {
  IpcInit();
  Peer peer(PeerMode::IpcEcho);
  const IpcHandle h = IpcConnectToProcess("localhost", peer.port, 0);
  StrMsg* request = StrMsgCreate();
  StrMsg* answer = StrMsgCreate();
  // Code "4" and one field: 2 + 1 + 95 + 1 + 1 = 100 bytes with the final NUL.
  StrMsgStart(request, nullptr, 0, 4, 0);
  StrMsgAddField(request, std::string(95, 'm').c_str());
  for (auto _ : state) {
    // The two results count differently: sending includes the header, 4 + 100 = 104, while
    // receiving gives the 100 payload bytes alone.
    if (IpcSendStrMsgL(h, request) != kHeader + kPingPayload ||
        IpcReceiveStrMsgL(h, answer) != kPingPayload) {
      state.SkipWithError("ping-pong failed");
    }
  }
  StrMsgDestroy(&request);
  StrMsgDestroy(&answer);
  IpcCloseConnection(h);
  IpcExit();
}

void BM_PingPongPlain(benchmark::State& state) {
  Peer peer(PeerMode::PlainEcho);
  const int fd = peer.PlainConnect();
  // The header bytes are filler too, as PlainEcho reads no length from them.
  std::vector<char> packet(kHeader + kPingPayload, 'm');
  for (auto _ : state) {
    if (CmnWriteAll(fd, packet.data(), packet.size()) != 0 ||
        !ReadFull(fd, packet.data(), packet.size())) {
      state.SkipWithError("ping-pong failed");
    }
  }
  close(fd);
}

// Wall-clock time is used because the child's work and the waits for it do not appear in this
// process's processor time.
BENCHMARK(BM_BulkIpc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulkPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PingPongIpc)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PingPongPlain)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
