// Listening on one TCP port: fixed, from the program's port range, or chosen
// by the system.
#include "ipcint.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cmninit.h"
#include "dbg.h"
#include "env.h"
#include "erh.h"
#include "safemem.h"

static const char SrcId[] = "$Header: /src/lib/ipc/ipclisten.cc /main/1 2026/12/12 vorn $";

static constexpr int IPC_LISTEN_BACKLOG = 32;
static constexpr int IPC_PORT_MAX = 65535;
// A selector starting with this letter matches by substring: "xsrv" fits any program whose name
// contains "srv". The letter is taken off first, so a selector beginning with x is never compared
// as an exact name.
static constexpr char IPC_SELECTOR_SUBSTRING = 'x';

// Reads "lo-hi" of a range; 1 when valid, else traced and 0.
static int ipcReadRange(const char* fn, const char* entry, const char* range, int* lo, int* hi) {
  int a = 0;
  int b = 0;
  // Both numbers are needed, so "5000" alone is refused. Together with the order check below this
  // leaves 1 <= lo <= hi <= 65535. The outputs are written only after both checks, so a bad range
  // leaves an earlier good one in place.
  if (sscanf(range, "%d-%d", &a, &b) != 2 || a < 1 || b > IPC_PORT_MAX) {
    DBG_TRACE(IPC_LVL_FAIL, "[%s] Error parsing \"%s\"", fn, entry);
    return 0;
  }
  if (b < a) {
    DBG_TRACE(IPC_LVL_FAIL, "[%s] end should be bigger than start: \"%s\"", fn, entry);
    return 0;
  }
  *lo = a;
  *hi = b;
  return 1;
}

// Heap copy of a variable as a string; empty when unset.
static std::string ipcEnvText(const char* name) {
  char* v = EnvGetString(name);
  std::string text = v != nullptr ? v : "";
  if (v != nullptr) SAFE_FREE(v);
  return text;
}

// Returns 1 with the range in lo and hi, 0 when no setting applies to this program, and -1 when
// one applies but none could be read. The outputs count only after 1.
int IpcGetPortRange(int* lo, int* hi) {
  static const char fn[] = "IpcGetPortRange";
  const std::string prog = CmnGetProgName() != nullptr ? CmnGetProgName() : "";
  int result = 0;
  std::string spec = ipcEnvText("ZX3PORTRANGESPEC");
  bool exactMatched = false;
  // strtok_r writes into the text, which is why spec is an own copy, and it skips empty pieces, so
  // a doubled or trailing separator does no harm.
  for (char *save = nullptr, *entry = strtok_r(spec.data(), ";,", &save); entry != nullptr;
       entry = strtok_r(nullptr, ";,", &save)) {
    while (isspace(static_cast<unsigned char>(*entry))) ++entry;
    const char* colon = strchr(entry, ':');
    // Refusing an empty selector also guarantees that selector[0] below exists.
    if (colon == nullptr || colon == entry) {
      DBG_TRACE(IPC_LVL_FAIL, "[%s] Error parsing \"%s\"", fn, entry);
      continue;
    }
    const std::string_view selector(entry, static_cast<size_t>(colon - entry));
    bool match;
    if (selector[0] != IPC_SELECTOR_SUBSTRING) {
      match = selector == prog;
      exactMatched = exactMatched || match;
    } else {
      // Substring entries count only until an exact one has matched. For program "cellsrv",
      // "xcell:4000-4010;cellsrv:5000-5010;xsrv:6000-6010" gives 4000-4010, then 5000-5010, and
      // the third is ignored. A bare "x" matches every program, as an empty text is found in any
      // name.
      match = !exactMatched && prog.find(selector.substr(1)) != std::string::npos;
    }
    if (!match) continue;
    // A later match replaces the range of an earlier one, while a malformed later match does not
    // take a good range back.
    if (ipcReadRange(fn, entry, colon + 1, lo, hi)) {
      result = 1;
    } else if (result == 0) {
      result = -1;
    }
  }
  // The general variable is also consulted after a malformed specific entry and can turn -1 into
  // 1; if it is empty, the result stays as it was.
  if (result != 1) {
    const std::string range = ipcEnvText("ZX3PORTRANGE");
    if (!range.empty()) result = ipcReadRange(fn, range.c_str(), range.c_str(), lo, hi) ? 1 : -1;
  }
  if (result == 1) DBG_TRACE(IPC_LVL_CALL, "[%s] Port range: %d-%d\n", fn, *lo, *hi);
  return result;
}

// Listening on port 65535 leaves listenPort at the "not listening" value,
// so the socket is what tells.
static bool ipcListening(const IpcHandleTable* t) {
  return t->listenPort != IPC_NOT_LISTENING || t->listenSocket >= 0;
}

// Closes the listening socket being set up and leaves the library not listening.
static void ipcDropListen(IpcHandleTable* t) {
  if (t->listenSocket >= 0) close(t->listenSocket);
  t->listenSocket = -1;
  t->listenPort = IPC_NOT_LISTENING;
}

// Creates, binds and listens on port; 0, -1 marked, or EADDRINUSE (not
// marked) when the port is busy in range mode.
static int ipcListenOn(IpcHandleTable* t, int port, bool rangeMode) {
  static const char fn[] = "IpcAcceptConnections";
  // For port 0 this is provisional until getsockname below; failure paths have to put the
  // not-listening value back.
  t->listenPort = static_cast<unsigned short>(port);
  const int s = ipcI_createTcpSocket();
  if (s < 0) {
    t->listenPort = IPC_NOT_LISTENING;
    return -1;
  }
  t->listenSocket = s;
  // SO_REUSEADDR lets a restarted program bind its port while old connections are still in
  // TIME_WAIT. In range mode it is left off and such a port just counts as busy. Failing to set it
  // is marked but does not stop the set-up.
  if (!rangeMode) {
    const int one = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
      ERH_MARK(EIPCSOCKOPT, errno, fn, ERH_SEV_0);
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Kept because the trace and the close that follow may change errno.
    const int err = errno;
    if (err == EADDRINUSE && rangeMode) {
      DBG_TRACE(IPC_LVL_FAIL, "[%s] Cannot bind port %d: already in use!", fn, port);
      ipcDropListen(t);
      return EADDRINUSE;
    }
    DBG_TRACE(IPC_LVL_FAIL, "[%s] bind(%d, &(.sin_port=%d)) failed (errno=%d)", fn, s, port, err);
    ERH_MARK(EIPCBIND, err, fn, ERH_SEV_ERROR);
    ipcDropListen(t);
    return -1;
  }
  // With port 0 the system picks the port at bind, so the real number has to be read back.
  socklen_t len = sizeof addr;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ERH_MARK(EIPCGETSOCKNAME, errno, fn, ERH_SEV_ERROR);
    ipcDropListen(t);
    return -1;
  }
  t->listenPort = ntohs(addr.sin_port);
  // A failure here returns -1 in range mode too, which ends the scan instead of trying the next
  // port.
  if (listen(s, IPC_LISTEN_BACKLOG) != 0) {
    const int err = errno;
    DBG_TRACE(IPC_LVL_FAIL, "[%s] listen(%d, %d)) failed (errno=%d)", fn, s, IPC_LISTEN_BACKLOG,
              err);
    ERH_MARK(EIPCLISTEN, err, fn, ERH_SEV_ERROR);
    ipcDropListen(t);
    return -1;
  }
  DBG_TRACE(IPC_LVL_CALL, "%s: listening on %d", fn, t->listenPort);
  return 0;
}

int IpcAcceptConnections(int port) {
  static const char fn[] = "IpcAcceptConnections";
  IpcHandleTable* t = IpcGetInstance(fn);
  if (t == nullptr) return -1;
  if (ipcListening(t)) {
    ERH_MARK(EIPCLISTENING, 0, fn, ERH_SEV_2);
    return -1;
  }
  // Checked before the port is narrowed to 16 bits, where 70536 would silently become 5000.
  if (port < 0 || port > IPC_PORT_MAX) {
    DBG_TRACE(IPC_LVL_FAIL, "[%s] bind(%d, &(.sin_port=%d)) failed (errno=%d)", fn, -1, port,
              EINVAL);
    ERH_MARK(EIPCBIND, EINVAL, fn, ERH_SEV_ERROR);
    return -1;
  }
  int lo = 0;
  int hi = 0;
  if (port != 0) {
    DBG_TRACE(IPC_LVL_CALL, "[%s] Fixed port (%d) overrides environment settings...", fn, port);
    return ipcListenOn(t, port, false) == 0 ? 0 : -1;
  }
  // A malformed range is treated like none: the system chooses the port and listening still goes
  // ahead.
  if (IpcGetPortRange(&lo, &hi) != 1) return ipcListenOn(t, 0, false) == 0 ? 0 : -1;
  DBG_TRACE(IPC_LVL_CALL, "[%s] We have to bind the socket to range between %d and %d.", fn, lo,
            hi);
  // Both ends are included. With 5000-5002 and 5000 busy, the first pass gives EADDRINUSE and the
  // second listens on 5001. Any other error ends the scan at once, already marked.
  for (int p = lo; p <= hi; ++p) {
    const int r = ipcListenOn(t, p, true);
    if (r != EADDRINUSE) return r == 0 ? 0 : -1;
  }
  DBG_TRACE(IPC_LVL_FAIL, "[%s] all ports in port range %d-%d are occupied!!", fn, lo, hi);
  ERH_MARK(EIPCPORTRANGE, 0, fn, ERH_SEV_ERROR);
  return -1;
}

int IpcCancelAccept() {
  static const char fn[] = "IpcCancelAccept";
  IpcHandleTable* t = IpcGetInstance(fn);
  if (t == nullptr) return -1;
  // The same code marks both a second start and a cancel without a listener. Only the listening
  // socket is closed below; handles in the table are not touched.
  if (!ipcListening(t)) {
    ERH_MARK(EIPCLISTENING, 0, fn, ERH_SEV_2);
    return -1;
  }
  ipcDropListen(t);
  return 0;
}
