#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "conn.h"

namespace cellmgr {

namespace {

constexpr int kBacklog = 16;
constexpr size_t kReadBlock = 65536;
constexpr char kReady[] = "ready\n";
// Must equal the number of entries that Serve puts in first, as the session listeners are found by
// counting from here.
constexpr size_t kFixedFds = 4;  // stop, inet, request server, release
constexpr char kReleasePipe[] = "/release";

// Answers the first packet of each kind of connection.
using PacketFn = void (*)(Server&, Conn&, std::string_view);
// Indexed by the numeric value of ConnKind, so the order here must follow that enum.
constexpr PacketFn kPacketFns[] = {InetPacket, CrsPacket, SessionPacket};

void Complain(const std::string& what) { std::fprintf(stderr, "vorn-cellmgr: %s\n", what.c_str()); }

Conn& AddConn(Server& s, int fd, ConnKind kind, std::string name) {
  auto c = std::make_unique<Conn>();
  c->fd = fd;
  c->kind = kind;
  c->name = std::move(name);
  s.conns.push_back(std::move(c));
  // The local pointer is empty after the move, so the connection is reached through the list.
  Log(s, '+', *s.conns.back(), "accept");
  return *s.conns.back();
}

// Answers made of several packets go out at once, not held back until the
// client acknowledges the first (Nagle's algorithm).
int AcceptFrom(int listenFd) {
  const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  const int on = 1;
  if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Splits the input into packets and hands each to the connection's handler.
void ProcessInput(Server& s, Conn& c) {
  while (!c.closed && c.in.size() >= 4) {
    // A packet is a four-byte big-endian length and then that many bytes. If the length says 5 and
    // only 3 bytes have come, the loop returns and keeps everything for the next read.
    uint32_t n = ReadBe32(c.in.data());
    // Checked before waiting for the body, so that an impossible length ends the connection
    // instead of making it wait for data.
    if (n > kMaxPacket || n == 0) {
      Log(s, '!', c, n ? "bad length " + std::to_string(n) : std::string("empty packet"));
      return ConnClose(s, c, "close");
    }
    if (c.in.size() - 4 < n) return;
    // The payload is copied before the buffer is cut, because the handler gets a view that must
    // not point into c.in.
    std::string payload = c.in.substr(4, n);
    c.in.erase(0, 4 + static_cast<size_t>(n));
    CapturePacket(s.capture, c.name, payload);
    kPacketFns[static_cast<int>(c.kind)](s, c, payload);
  }
}

void ConnRead(Server& s, Conn& c) {
  char buf[kReadBlock];
  // Reads until the socket has no more to give. A handler may close the connection on the way, and
  // its descriptor is then -1, so closed is tested before the next recv.
  for (;;) {
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.in.append(buf, static_cast<size_t>(n));
      ProcessInput(s, c);
      if (c.closed) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of input (or a reset): the peer is done, close at once.
    return ConnClose(s, c, n == 0 ? "eof" : "reset");
  }
}

void AcceptSession(Server& s, Session& ss) {
  int fd = AcceptFrom(ss.listenFd);
  if (fd < 0) return;
  // A session port serves one connection: the listener goes away after the first successful
  // accept. A failed accept keeps it open for another try.
  close(ss.listenFd);
  ss.listenFd = -1;
  Conn& c = AddConn(s, fd, ConnKind::kSession, "sm" + std::to_string(ss.number));
  c.session = &ss;
  // Session and connection point at each other; ConnClose clears this side.
  ss.conn = &c;
}

int PollTimeout(const Server& s) {
  auto now = Clock::now();
  int timeout = -1;
  const auto until = [&](Clock::time_point at) {
    // Rounded up, since poll counts whole milliseconds: with 1.2 ms left it waits 2. Rounding down
    // would wake it early and make it spin on a timeout of 0.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
    timeout = timeout < 0 ? static_cast<int>(ms) : std::min(timeout, static_cast<int>(ms));
  };
  for (const auto* list : {&s.sessions, &s.agents})
    for (const auto& ss : *list) {
      // Only scripts waiting for a later time need a timer; one whose time has come was already
      // given its turn in this pass.
      if (!ss->conn || ss->steps.empty() || ss->wakeAt <= now) continue;
      until(ss->wakeAt);
    }
  for (const auto& c : s.conns)
    if (!c->closed && !c->held.empty()) until(std::max(c->holdEnd, now));
  return timeout;
}

// Held answers go out once a line comes on the release pipe; one held for
// longer than kHoldLimit closes its connection.
void ServeHeld(Server& s, bool released) {
  if (released) {
    char buf[kReadBlock];
    // Empties the pipe, or poll would report it as readable again. One write releases all the
    // answers held at that moment, whatever its text.
    while (read(s.releaseFd, buf, sizeof buf) > 0) {
    }
  }
  for (auto& c : s.conns) {
    if (c->closed || c->held.empty()) continue;
    if (released) {
      ConnRelease(s, *c);
    } else if (Clock::now() >= c->holdEnd) {
      Log(s, '!', *c, "hold ran out");
      // Dropped unsent, so the client sees the connection end without an answer.
      c->held.clear();
      ConnClose(s, *c, "close");
    }
  }
}

bool Seed(Server& s) {
  for (const auto& [id, content] : s.sc.files)
    if (StorePutSingle(s.store, id, content) != 0) {
      Complain("cannot store single file '" + id + "'");
      return false;
    }
  for (const StoreItem& it : s.sc.items)
    if (StorePutItem(s.store, it.group, it.name, it.content, it.mtime) != 0) {
      Complain("cannot store item '" + it.name + "' of group '" + it.group + "'");
      return false;
    }
  return true;
}

void Serve(Server& s, int stopFd) {
  for (;;) {
    // Built anew each turn, since listeners and connections come and go. An entry with a negative
    // descriptor is ignored by poll.
    std::vector<pollfd> fds{
        {stopFd, POLLIN, 0}, {s.inetFd, POLLIN, 0}, {s.crsFd, POLLIN, 0}, {s.releaseFd, POLLIN, 0}};
    std::vector<Session*> listening;
    for (auto& ss : s.sessions)
      if (ss->listenFd >= 0) {
        fds.push_back({ss->listenFd, POLLIN, 0});
        listening.push_back(ss.get());
      }
    size_t connBase = fds.size();
    std::vector<Conn*> polled;
    for (auto& c : s.conns) {
      // Asks for POLLOUT only while output waits; an idle socket is nearly always writable and
      // would keep the loop turning.
      fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
      polled.push_back(c.get());
    }
    int rc = poll(fds.data(), fds.size(), PollTimeout(s));
    // An interrupted poll is no error: the turn goes on to the timed work.
    if (rc < 0 && errno != EINTR) {
      Complain(std::string("poll: ") + std::strerror(errno));
      return;
    }
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      int fd = AcceptFrom(s.inetFd);
      if (fd >= 0) AddConn(s, fd, ConnKind::kInet, "inet" + std::to_string(++s.inetCount));
    }
    if (fds[2].revents & POLLIN) {
      int fd = AcceptFrom(s.crsFd);
      if (fd >= 0) AddConn(s, fd, ConnKind::kCrs, "crs" + std::to_string(++s.crsCount));
    }
    // Connections accepted in this turn are not in polled, so their first read comes in the next
    // one.
    for (size_t i = 0; i < listening.size(); ++i)
      if (fds[kFixedFds + i].revents & POLLIN) AcceptSession(s, *listening[i]);
    ServeHeld(s, (fds[3].revents & POLLIN) != 0);
    for (size_t i = 0; i < polled.size(); ++i) {
      Conn& c = *polled[i];
      short ev = fds[connBase + i].revents;
      // An earlier step of the same turn may have closed the connection, so closed is tested
      // before both the flush and the read.
      if (!c.closed && (ev & POLLOUT)) ConnFlush(s, c);
      if (!c.closed && (ev & (POLLIN | POLLHUP | POLLERR))) ConnRead(s, c);
    }
    for (auto* list : {&s.sessions, &s.agents})
      for (auto& ss : *list)
        if (ss->conn) SessionRun(s, *ss);
    // Safe for the sessions as well, because ConnClose has already cleared their pointers to these
    // connections.
    std::erase_if(s.conns, [](const std::unique_ptr<Conn>& c) { return c->closed; });
  }
}

}  // namespace

int Listen(const Server& s, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  // Already in network byte order, as inet_pton stored it, so unlike the port it is not converted.
  sa.sin_addr.s_addr = s.address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, kBacklog) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void ConnClose(Server& s, Conn& c, const char* why) {
  // May be called more than once; only the first call logs and closes.
  if (c.closed) return;
  Log(s, '-', c, why);
  close(c.fd);
  c.fd = -1;
  c.closed = true;
  if (c.session) c.session->conn = nullptr;
}

void ConnFlush(Server& s, Conn& c) {
  while (!c.closed && !c.out.empty()) {
    ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket is full. What remains stays in c.out, which makes Serve ask for POLLOUT and call
    // again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    return ConnClose(s, c, "broken");
  }
  // Reached only with nothing left to send, so a requested close never cuts off queued output.
  if (!c.closed && c.closeWhenFlushed) ConnClose(s, c, "close");
}

bool ConnRecvMsg(Server& s, Conn& c, std::string_view payload, Msg& m) {
  if (MsgDecode(payload, m)) {
    Log(s, '<', c, MsgLogText(m));
    return true;
  }
  Log(s, '!', c, "bad message " + EscapeField(payload));
  ConnClose(s, c, "close");
  return false;
}

int ServerRun(const ServerOptions& opt, int stopFd) {
  Server s;
  std::string err;
  if (!opt.scenario.empty() && !ScenarioLoad(opt.scenario, s.sc, err)) {
    Complain(err);
    return 1;
  }
  if (StoreOpen(s.store, opt.state) != 0) {
    Complain("cannot use state directory " + opt.state);
    return 1;
  }
  if (!Seed(s)) return 1;
  // The release pipe of held answers, open for writing too, so that a
  // writer that comes and goes never leaves it hung up.
  const std::string release = opt.state + kReleasePipe;
  if (ScenarioHolds(s.sc)) {
    // A pipe left by an earlier run would make mkfifo fail.
    unlink(release.c_str());
    if (mkfifo(release.c_str(), 0600) != 0 ||
        (s.releaseFd = open(release.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0) {
      Complain("cannot make the release pipe " + release);
      return 1;
    }
  }
  if (!opt.wirelog.empty() && !WireLogOpen(s.log, opt.wirelog)) {
    Complain("cannot write wire log " + opt.wirelog);
    return 1;
  }
  if (!opt.capture.empty() && !WireLogOpen(s.capture, opt.capture)) {
    Complain("cannot write capture " + opt.capture);
    return 1;
  }
  if (inet_pton(AF_INET, opt.address.c_str(), &s.address) != 1) {
    Complain("not an IPv4 address: " + opt.address);
    return 1;
  }
  s.inetPort = opt.port;
  // Ports the scenario leaves at 0 follow from the inet port: with 5000, the request server gets
  // 5001 and session managers start at 5010.
  s.crsPort = s.sc.crsPort ? s.sc.crsPort : opt.port + 1;
  s.nextSmPort = s.sc.smPort ? s.sc.smPort : opt.port + 10;
  // The request server listens first, so it is up once the inet port is.
  s.crsFd = Listen(s, s.crsPort);
  s.inetFd = s.crsFd < 0 ? -1 : Listen(s, s.inetPort);
  int rc = 0;
  if (s.inetFd < 0) {
    Complain("cannot listen on ports " + std::to_string(s.inetPort) + " and " +
             std::to_string(s.crsPort) + ": " + std::strerror(errno));
    rc = 1;
  } else {
    // Sent only when both ports listen, and without the string's final zero byte. If the write
    // fails, the server complains but still runs.
    if (opt.readyFd >= 0 && write(opt.readyFd, kReady, sizeof kReady - 1) < 0)
      Complain(std::string("cannot report readiness: ") + std::strerror(errno));
    Serve(s, stopFd);
  }
  // Output still queued is discarded at this point.
  for (auto& c : s.conns)
    if (!c->closed) close(c->fd);
  for (auto& ss : s.sessions)
    if (ss->listenFd >= 0) close(ss->listenFd);
  for (int fd : {s.inetFd, s.crsFd, s.releaseFd})
    if (fd >= 0) close(fd);
  if (s.releaseFd >= 0) unlink(release.c_str());
  WireLogClose(s.log);
  WireLogClose(s.capture);
  return rc;
}

}  // namespace cellmgr
