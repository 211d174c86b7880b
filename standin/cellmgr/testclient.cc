#include "testclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cmtest {

namespace {

using Clock = std::chrono::steady_clock;

// Descriptors below this are closed in a started stand-in (the ready pipe
// excepted).
constexpr int kMaxInheritedFd = 1024;

int MsLeft(Clock::time_point deadline) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at zero because poll takes a negative timeout as waiting without end.
  return ms < 0 ? 0 : static_cast<int>(ms);
}

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  // A closed peer also counts as readable, which AtEof and Stop depend on.
  return poll(&p, 1, ms) > 0;
}

// One line from fd (without its newline) within ms; empty at the end of
// the stream or when nothing comes in time.
std::string RecvLine(int fd, int ms) {
  // One deadline covers the whole line, so slowly arriving bytes cannot extend the wait.
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  std::string line;
  char c;
  while (Readable(fd, MsLeft(deadline)) && read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

std::string Encode(const TMsg& m) {
  std::ostringstream o;
  o << m.code << '\0';
  // Every field has a leading space, and one more zero byte ends the message: code 4 with field
  // "x" becomes "4\0 x\0\0".
  for (const auto& f : m.fields) o << ' ' << f << '\0';
  o << '\0';
  return o.str();
}

bool Decode(std::string_view t, TMsg& m) {
  m = TMsg{};
  size_t z = t.find('\0');
  if (z == std::string_view::npos || z == 0) return false;
  std::string code(t.substr(0, z));
  char* end = nullptr;
  long v = std::strtol(code.c_str(), &end, 10);
  // Anything left after the number makes the code invalid.
  if (*end) return false;
  size_t pos = z + 1;
  for (;;) {
    if (pos >= t.size()) return false;
    // A zero byte where a field's leading space would stand is the end of the list. An empty field
    // is still a space and a zero, so the two cannot be confused.
    if (t[pos] == '\0') break;
    size_t e = t.find('\0', pos + 1);
    if (e == std::string_view::npos) return false;
    m.fields.emplace_back(t.substr(pos + 1, e - pos - 1));
    pos = e + 1;
  }
  m.code = static_cast<int>(v);
  // The closing zero must be the last byte; trailing data makes the message invalid.
  return pos + 1 == t.size();
}

std::string Be32(uint32_t n) {
  std::string s(4, '\0');
  // Highest byte first: 258 becomes 0, 0, 1, 2.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(n >> (24 - 8 * i));
  return s;
}

Client::~Client() { Close(); }

void Client::Close() {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool Client::Connect(int port, const char* address) {
  // Lets one Client be connected again without leaking its former descriptor.
  Close();
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  return fd >= 0 && inet_pton(AF_INET, address, &sa.sin_addr) == 1 &&
         connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool Client::SendBytes(std::string_view b) {
  while (!b.empty()) {
    // With MSG_NOSIGNAL a closed peer makes send fail instead of ending the test process with
    // SIGPIPE.
    ssize_t n = send(fd, b.data(), b.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    b.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Returns fewer than n bytes on a timeout, error or end of stream, so callers must compare the
// size.
std::string Client::RecvBytes(size_t n, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string s;
  while (s.size() < n) {
    if (!Readable(fd, MsLeft(deadline))) break;
    char buf[65536];
    // Never asks for more than is still missing; bytes of the next packet stay in the socket.
    ssize_t k = recv(fd, buf, std::min(sizeof buf, n - s.size()), 0);
    if (k <= 0) break;
    s.append(buf, static_cast<size_t>(k));
  }
  return s;
}

int Client::RecvPacket(std::string& payload, int timeoutMs) {
  std::string h = RecvBytes(4, timeoutMs);
  // Zero means the peer closed between packets. A timeout or a partial header or payload gives -1.
  if (h.empty() && AtEof(0)) return 0;
  if (h.size() < 4) return -1;
  // Without the casts to unsigned char, a length byte of 0x80 or more would be sign-extended and
  // spoil the higher bytes.
  uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(h[0])) << 24 |
               static_cast<uint32_t>(static_cast<unsigned char>(h[1])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(h[2])) << 8 |
               static_cast<unsigned char>(h[3]);
  payload = RecvBytes(n, timeoutMs);
  return payload.size() == n ? 1 : -1;
}

TMsg Client::Recv(int timeoutMs) {
  std::string p;
  TMsg m;
  // Timeout, end of stream and a malformed message all come back as the same empty message.
  if (RecvPacket(p, timeoutMs) != 1 || !Decode(p, m)) return TMsg{};
  return m;
}

bool Client::AtEof(int timeoutMs) {
  if (!Readable(fd, timeoutMs)) return false;
  char c;
  // Peeking leaves a waiting byte for the next receive. Pending data gives false even if the peer
  // has already closed.
  return recv(fd, &c, 1, MSG_PEEK) == 0;
}

// Also false once the peer has closed, so a true result means silent and still connected.
bool Client::Quiet(int ms) { return !Readable(fd, ms); }

void Client::ShutdownWrite() { shutdown(fd, SHUT_WR); }

bool Upload(Client& c, std::string_view body, size_t chunk) {
  size_t pos = 0;
  // The body runs at least once, so an empty upload still sends its header. Ten bytes in chunks of
  // 4 go as 0/4, 0/4 and 1/2, where the first field marks the last chunk.
  do {
    size_t rest = body.size() - pos, n = std::min(rest, chunk);
    if (!c.Send({24, {rest <= chunk ? "1" : "0", std::to_string(n)}})) return false;
    if (n && !c.SendPacket(body.substr(pos, n))) return false;
    pos += n;
  } while (pos < body.size());
  return true;
}

bool Download(Client& c, std::string& body, TMsg& result) {
  body.clear();
  // The bound keeps a peer that never sends a result from holding the test in this loop.
  for (int i = 0; i < 100000; ++i) {
    TMsg m = c.Recv();
    if (m.code == 5) {
      result = m;
      return true;
    }
    // A chunk header here has only the size, unlike the two fields in Upload; the end is told by
    // the result message instead.
    if (m.code != 24 || m.fields.size() != 1) return false;
    std::string chunk;
    if (c.RecvPacket(chunk) != 1 || chunk.size() != std::stoul(m.fields[0])) return false;
    body += chunk;
  }
  return false;
}

StandIn::StandIn() {
  char tmpl[] = "/tmp/cellmgr.XXXXXX";
  dir = mkdtemp(tmpl);
}

StandIn::~StandIn() { Stop(); }

std::string CellmgrProgram() { return CELLMGR_BIN; }

bool StandIn::Start(const std::string& scenario, int port, const std::string& address) {
  WriteFile(dir + "/scenario", scenario);
  int ready[2];
  // Close-on-exec keeps both ends out of other programs; the child lifts it for the end it passes
  // on.
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  pid = fork();
  if (pid < 0) {
    close(ready[0]);
    close(ready[1]);
    return false;
  }
  if (pid == 0) {
    int err = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    // Connections of the test process must not stay open in the stand-in.
    for (int fd = 3; fd < kMaxInheritedFd; ++fd)
      if (fd != ready[1]) close(fd);
    // The flag is cleared so that the write end survives execv; its number is given to the program
    // with --ready.
    fcntl(ready[1], F_SETFD, 0);
    std::string p = std::to_string(port), state = dir + "/state", sc = dir + "/scenario",
                log = dir + "/wire.log", fd = std::to_string(ready[1]);
    std::vector<const char*> argv = {program.c_str(), "--state",   state.c_str(), "--scenario",
                                     sc.c_str(),      "--port",    p.c_str(),     "--address",
                                     address.c_str(), "--wirelog", log.c_str(),   "--ready",
                                     fd.c_str()};
    if (!capture.empty()) argv.insert(argv.end(), {"--capture", capture.c_str()});
    argv.push_back(nullptr);
    execv(program.c_str(), const_cast<char* const*>(argv.data()));
    // _exit skips the exit handlers and buffers copied from the test process. The parent then sees
    // the pipe close without a "ready" line.
    _exit(127);
  }
  // The parent must drop its own write end, or the pipe would never report its end and Stop could
  // not tell that the program is gone.
  close(ready[1]);
  readyFd = ready[0];
  if (RecvLine(readyFd, waitMs) == "ready") return true;
  Stop();
  return false;
}

bool StandIn::Stop() {
  // Makes a second call harmless, such as the destructor's after a test has stopped the program
  // itself.
  if (pid < 0) return false;
  kill(pid, SIGTERM);
  // The program holds the ready pipe until it ends.
  bool ended = RecvLine(readyFd, waitMs).empty() && Readable(readyFd, 0);
  // An empty line alone could also be a timeout; only a pipe that is readable as well has reached
  // its end. Otherwise the program is killed, so that the waitpid below returns.
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(readyFd);
  pid = readyFd = -1;
  // True only for a program that ended in time, by itself and with status 0.
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> StandIn::Log() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(dir + "/wire.log"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<std::string> StandIn::LogOf(const std::string& conn) const {
  std::vector<std::string> out;
  // For "sm1" the line "< sm1 4" becomes "< 4". The space included in the comparison keeps "sm10"
  // from matching.
  for (const std::string& l : Log())
    if (l.compare(2, conn.size() + 1, conn + " ") == 0)
      out.push_back(l.substr(0, 2) + l.substr(3 + conn.size()));
  return out;
}

std::string StandIn::stderrText() const { return ReadFile(dir + "/stderr"); }

bool WaitListening(int port, int timeoutMs) {
  char want[16];
  // The kernel's table shows ports as four upper-case hexadecimal digits, so 5565 is looked for as
  // ":15BD".
  std::snprintf(want, sizeof want, ":%04X", port);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    std::istringstream in(ReadFile("/proc/net/tcp"));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string sl, local, remote, state;
      f >> sl >> local >> remote >> state;
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0)
        return true;
    }
    usleep(10000);
  } while (Clock::now() < deadline);
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  // A file that cannot be opened reads as empty text, the same as an empty file.
  return ss.str();
}

void WriteFile(const std::string& path, std::string_view data) {
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
}

int QueryPort(int inetPort, const char* address) {
  Client c;
  if (!c.Connect(inetPort, address) || !c.Send({2, {"vornhost", "0", "root", "root", "C", "15"}}))
    return -1;
  TMsg m = c.Recv();
  // Any answer other than code 109 with a field gives -1, as does a failed connection.
  return m.code == 109 && !m.fields.empty() ? std::atoi(m.fields[0].c_str()) : -1;
}

TMsg Bind(Client& c, int crsPort) {
  // The connection stays open in c for further requests. An empty message means that connecting or
  // sending failed, or that no valid reply came.
  if (!c.Connect(crsPort) ||
      !c.Send({0, {"vorntest", "product", "root", "root", "4711", "vornhost"}}))
    return TMsg{};
  return c.Recv();
}

}  // namespace cmtest
