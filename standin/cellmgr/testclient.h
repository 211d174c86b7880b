// Test side of the stand-in's tests: a small raw client with its own framing
// and message text (deliberately not the stand-in's code), and a handle that
// starts and stops the real vorn-cellmgr program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cmtest {

inline constexpr int kInetPort = 5555;
inline constexpr int kCrsPort = 5556;      // inet port + 1
inline constexpr int kFirstSmPort = 5565;  // inet port + 10
// The bound of every wait for the stand-in: only a failing test waits it
// out, so it is wide enough for a machine loaded by a parallel build.
inline constexpr int kWaitMs = 20000;
inline constexpr char kLoopback[] = "127.0.0.1";

struct TMsg {
  int code = -1;
  std::vector<std::string> fields;
  bool operator==(const TMsg&) const = default;
};

std::string Encode(const TMsg& m);
bool Decode(std::string_view text, TMsg& m);
std::string Be32(uint32_t n);

class Client {
 public:
  Client() = default;
  Client(const Client&) = delete;
  ~Client();
  bool Connect(int port, const char* address = kLoopback);
  bool SendBytes(std::string_view bytes);
  bool SendPacket(std::string_view payload) {
    return SendBytes(Be32(uint32_t(payload.size())) + std::string(payload));
  }
  bool Send(const TMsg& m) { return SendPacket(Encode(m)); }
  // Exactly n bytes, fewer when the stream ends or nothing comes in time.
  std::string RecvBytes(size_t n, int timeoutMs = kWaitMs);
  // 1 a packet, 0 end of stream, -1 time-out or a short packet.
  int RecvPacket(std::string& payload, int timeoutMs = kWaitMs);
  // The next packet as a message; code -1 when none arrives or it does not parse.
  TMsg Recv(int timeoutMs = kWaitMs);
  // True when the stream ends (after discarding nothing) within the time.
  bool AtEof(int timeoutMs = kWaitMs);
  // True when nothing at all arrives within ms.
  bool Quiet(int ms);
  void ShutdownWrite();
  void Close();
  int fd = -1;
};

// Uploads a body the way a client does: data announcements (last flag,
// size) each followed by one raw chunk; an empty body is one [1, 0].
bool Upload(Client& c, std::string_view body, size_t chunk = 81920);
// Reads data chunks until the result: the body and the result.
bool Download(Client& c, std::string& body, TMsg& result);

// The vorn-cellmgr program of the build.
std::string CellmgrProgram();

class StandIn {
 public:
  StandIn();
  ~StandIn();
  // Writes the scenario, starts the program listening on the address and
  // waits until it reports that it listens.
  bool Start(const std::string& scenario, int port = kInetPort,
             const std::string& address = kLoopback);
  // SIGTERM; true when the program ended with status 0.
  bool Stop();
  std::vector<std::string> Log() const;
  // The log lines of one connection, without direction change: "< 0 ...".
  std::vector<std::string> LogOf(const std::string& conn) const;
  std::string StatePath(const std::string& rel) const { return dir + "/state/" + rel; }
  std::string dir;
  std::string program = CellmgrProgram();  // the stand-in started
  std::string capture;                     // when set, its --capture file
  int waitMs = kWaitMs;                    // how long it may take to start or to stop
  std::string stderrText() const;
  pid_t pid = -1;
  int readyFd = -1;  // the program's "ready" pipe, at its end once the program ended
};

bool WaitListening(int port, int timeoutMs = kWaitMs);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view data);
// Port query through the inet service: the request server's port or -1.
int QueryPort(int inetPort = kInetPort, const char* address = kLoopback);
// Connects to the request server and says hello; the hello result.
TMsg Bind(Client& c, int crsPort = kCrsPort);

}  // namespace cmtest
