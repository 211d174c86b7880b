// Host resolution with the "VORN_HOSTS" override, locality, connecting,
// the peer's name and the interface list.
#include "ipcint.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmninit.h"
#include "dbg.h"
#include "env.h"
#include "erh.h"
#include "safemem.h"

static const char SrcId[] = "$Header: /src/lib/ipc/ipchost.cc /main/1 2026/12/12 vorn $";

static constexpr int IPC_DNS_ATTEMPTS = 30;  // "ZX3_DNSTIMEOUT" replaces it
static constexpr int IPC_HOSTNAME_SIZE = 1024;
// Longer names are cut to this many characters before they are compared and looked up.
static constexpr int IPC_NAME_CACHE_MAX = 255;
static constexpr int IPC_IFCONF_SIZE = 40000;
static constexpr char IPC_LOOPBACK[] = "127.0.0.1";

// ------------------------------------------------------------------ resolver

static hostent* ipcDefaultResolver(const char* name, int* herr) {
  hostent* he = gethostbyname(name);
  *herr = he != nullptr ? 0 : h_errno;
  return he;
}

// The one way out to the system for name lookups in IpcGetHostByName. ipcI_setResolver can swap
// it, and null brings the default back.
static IpcResolverFn ipcResolver = ipcDefaultResolver;

void ipcI_setResolver(IpcResolverFn fn) { ipcResolver = fn != nullptr ? fn : ipcDefaultResolver; }

// The override host entry filled from "VORN_HOSTS".
static std::string ipcOverrideName;
// This and the other override variables are static because the returned hostent points into them.
// The next name found in the override overwrites the result of the last one.
static in_addr ipcOverrideAddr;
static char* ipcOverrideAddrList[2];
static char* ipcOverrideAliases[1];
static hostent ipcOverrideEntry;

int ipcI_hostFromEnv(const char* name) {
  char* value = getenv("VORN_HOSTS");
  if (value == nullptr || name == nullptr) return 0;
  char* w = value;
  for (const char* r = value; *r != '\0'; ++r) {
    // Whitespace is squeezed out inside the environment string itself. The write position never
    // passes the read position, so one buffer is enough.
    if (!isspace(static_cast<unsigned char>(*r))) *w++ = *r;
  }
  *w = '\0';
  const size_t n = strlen(name);
  const char* p = value;
  // The colon after the name is part of the match, so "db" does not match an entry for "db2". p
  // stands at the start of a name in each round, because each step skips a whole name and address.
  while (!(strncmp(p, name, n) == 0 && p[n] == ':')) {
    const char* c = strchr(p, ':');
    if (c == nullptr || (c = strchr(c + 1, ':')) == nullptr) return 0;
    p = c + 1;
  }
  const char* addr = p + n + 1;
  const std::string address(addr, strcspn(addr, ":"));
  ipcOverrideName = name;
  ipcOverrideAddr.s_addr = inet_addr(address.c_str());
  ipcOverrideAddrList[0] = reinterpret_cast<char*>(&ipcOverrideAddr);
  ipcOverrideAddrList[1] = nullptr;
  ipcOverrideAliases[0] = nullptr;
  // Taken after the assignment above, since assigning to the string may move its text.
  ipcOverrideEntry.h_name = ipcOverrideName.data();
  ipcOverrideEntry.h_aliases = ipcOverrideAliases;
  ipcOverrideEntry.h_addrtype = AF_INET;
  ipcOverrideEntry.h_length = sizeof(in_addr);
  ipcOverrideEntry.h_addr_list = ipcOverrideAddrList;
  return 1;
}

const char* ipcI_dnsErrorName(int code) {
  switch (code) {
    case HOST_NOT_FOUND:
      return "HOST_NOT_FOUND";
    case TRY_AGAIN:
      return "TRY_AGAIN";
    case NO_RECOVERY:
      return "NO_RECOVERY";
    case NO_DATA:
      return "NO_DATA";
    default:
      return "#UNKNOWN DNS ERROR#";
  }
}

// The two unnamed parameters have no effect. The override is tried first, then the resolver,
// repeated only while it answers TRY_AGAIN. The result may sit in storage that the next lookup
// reuses, so copy what you need before calling again.
hostent* IpcGetHostByName(const char* name, int /*retries*/, int /*delay*/) {
  static const char fn[] = "IpcGetHostByName";
  if (ipcI_hostFromEnv(name)) {
    DBG_TRACE(80, "[%s] overriding host %s with environment variable VORN_HOSTS: %s\n", fn, name,
              inet_ntoa(ipcOverrideAddr));
    return &ipcOverrideEntry;
  }
  if (name == nullptr || *name == '\0') return nullptr;
  int limit = IPC_DNS_ATTEMPTS;
  EnvReadInt("ZX3_DNSTIMEOUT", &limit);
  int left = limit;
  int herr = 0;
  for (;;) {
    if (hostent* he = ipcResolver(name, &herr)) return he;
    if (herr != TRY_AGAIN) break;
    // A limit of 30 gives 30 attempts with 29 sleeps of one second between them. A limit of 0 or
    // less never ends the loop here, so it goes on as long as the answer is TRY_AGAIN.
    if (limit > 0 && --left <= 0) break;
    ipcI_sleepSeconds(1);
  }
  // Always leave a non-zero code marked, whatever the resolver answered.
  const int code = herr >= HOST_NOT_FOUND && herr <= NO_DATA ? herr : NO_RECOVERY;
  // An error marked earlier is kept and not replaced by the lookup's own.
  if (ErhErrno() == 0) {
    ERH_MARK(code, 0, fn, ERH_SEV_2);
    ErhSetSysErr(ipcI_dnsErrorName(code));
  }
  // A name that doesn't exist or has no address is an ordinary answer; only the other codes are
  // worth a trace at error level.
  if (code != HOST_NOT_FOUND && code != NO_DATA) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] gethostbyname (%s) returned %i ~ %s", fn, name, code,
              ipcI_dnsErrorName(code));
  }
  return nullptr;
}

using IpcAddress = std::array<unsigned char, sizeof(in_addr)>;

// Copies the addresses out of the hostent, so they outlive the next lookup, which may reuse its
// storage.
static std::vector<IpcAddress> ipcAddresses(const hostent* he) {
  std::vector<IpcAddress> out;
  // Never copies more than the four bytes an IpcAddress holds, and nothing for a negative length.
  // Shorter addresses are padded with zeros by the initialiser below.
  const size_t len = std::min<size_t>(he->h_length > 0 ? he->h_length : 0, sizeof(IpcAddress));
  for (char** a = he->h_addr_list; a != nullptr && *a != nullptr; ++a) {
    IpcAddress addr{};
    memcpy(addr.data(), *a, len);
    out.push_back(addr);
  }
  return out;
}

// One address in common is enough; hosts with several interfaces need not match in all of them.
static bool ipcShareAddress(const std::vector<IpcAddress>& a, const std::vector<IpcAddress>& b) {
  for (const IpcAddress& x : a) {
    if (std::find(b.begin(), b.end(), x) != b.end()) return true;
  }
  return false;
}

// gethostname into buf, always terminated; "" on failure.
static void ipcHostName(char* buf, size_t size) {
  if (gethostname(buf, size) != 0) buf[0] = '\0';
  // gethostname need not terminate a name it had to cut, so the last byte is always set.
  buf[size - 1] = '\0';
}

// Returns 1 for local and 0 for remote. A name that doesn't resolve gives -1, while -5 means this
// machine's own name doesn't, which IpcConnectToProcess can live with.
int IpcIPIsLocal(const char* name) {
  const hostent* he = IpcGetHostByName(name, 0, 0);
  if (he == nullptr) {
    ERH_PROMOTE(EIPCHOSTNAME);
    return -1;
  }
  // Must be copied before the lookup of the local name, which may overwrite the entry he points
  // to.
  const std::vector<IpcAddress> target = ipcAddresses(he);
  char local[IPC_HOSTNAME_SIZE];
  ipcHostName(local, sizeof local);
  he = IpcGetHostByName(local, 0, 0);
  if (he == nullptr) {
    ERH_PROMOTE(EIPCHOSTNAME);
    return -5;
  }
  const bool isLocal = ipcShareAddress(target, ipcAddresses(he));
  DBG_TRACE(82, "IP is local \"%s\" == %s\n", name, isLocal ? "true" : "false");
  return isLocal ? 1 : 0;
}

int ipcI_createTcpSocket() {
  int s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s < 0) ERH_MARK(EIPCSOCKET, errno, "ipcI_createTcpSocket", ERH_SEV_ERROR);
  return s;
}

// Resolves the host and tries its addresses in order, each with a new socket, until one connects.
// Each failure after the handle is taken releases it, so -1 leaves no handle behind.
IpcHandle IpcConnectToProcess(const char* host, int port, int timeout) {
  static const char fn[] = "IpcConnectToProcess";
  DBG_TRACE(IPC_LVL_CALL, "%s(\"%s\", %d, %d)", fn, host != nullptr ? host : "", port, timeout);
  // Checked first because the port is later cast to 16 bits: 65537 would quietly become port 1. No
  // system call has failed yet, so ECONNREFUSED is supplied as the reason.
  if (port < 1 || port > 65535) {
    DBG_TRACE(IPC_LVL_FAIL, "[%s] port %d out of range\n", fn, port);
    ERH_MARK(EIPCCONNECT, ECONNREFUSED, fn, ERH_SEV_ERROR);
    return -1;
  }
  IpcHandle h = IpcFindEmptyIpcHandle();
  if (h < 0) return -1;
  const int local = IpcIPIsLocal(host);
  if (local == -1) {
    IpcReleaseIpcHandle(h);
    return -1;
  }
  // Not knowing the own name only means that the host can't be recognised as local. The mark is
  // dropped and the host is treated as remote.
  if (local == -5) ERH_CLEAR();
  // A host found to be this machine is reached through the loopback address, whatever name the
  // caller used.
  const hostent* he = IpcGetHostByName(local == 1 ? IPC_LOOPBACK : host, 0, 0);
  if (he == nullptr) {
    ERH_PROMOTE(EIPCHOSTNAME);
    IpcReleaseIpcHandle(h);
    return -1;
  }
  const std::vector<IpcAddress> addresses = ipcAddresses(he);
  IpcEntry* e = ipcI_slot(h);
  int lastErr = 0;
  for (const IpcAddress& a : addresses) {
    e->type = IPC_TYPE_TCP;
    const int s = ipcI_createTcpSocket();
    if (s < 0) {
      IpcReleaseIpcHandle(h);
      return -1;
    }
    e->readFd = e->writeFd = s;
    memset(&e->peer, 0, sizeof e->peer);
    e->peer.sin_family = AF_INET;
    e->peer.sin_port = htons(static_cast<uint16_t>(port));
    memcpy(&e->peer.sin_addr, a.data(), a.size());
    // Formatted before the attempt so that the failure trace can show the address as well.
    ipcI_formatIP(e->connectionIP, sizeof e->connectionIP, e->peer.sin_addr);
    if (connect(s, reinterpret_cast<sockaddr*>(&e->peer), sizeof e->peer) == 0) {
      ipcI_hookResult(ipcI_sockHookTimeout(s, IPC_SOCK_TIMEOUT));
      ipcI_hookResult(ipcI_sockHookOptions(s));
      ipcI_allowAhead(e);
      // Has to wait until the socket is connected, because it asks for the peer with getpeername
      // and keeps the answer.
      IpcHandleIsLocal(h);
      DBG_TRACE(IPC_LVL_CALL, "%s: handle %d connected to %s port %d", fn, h, e->connectionIP,
                port);
      return h;
    }
    // Saved at once: the trace and close that follow may change errno.
    lastErr = errno;
    DBG_TRACE(IPC_LVL_FAIL, "[%s] connect(%d, %u(\"%s\"->%s), %u(%u)) failed (errno=%d)", fn, s,
              static_cast<unsigned>(e->peer.sin_addr.s_addr), host, e->connectionIP,
              static_cast<unsigned>(port), static_cast<unsigned>(e->peer.sin_port), lastErr);
    // POSIX leaves a socket's state unspecified after a failed connect, so the next address gets a
    // new one. The fields go back to -1 so that the entry never holds a closed descriptor.
    close(s);
    e->readFd = e->writeFd = -1;
  }
  DBG_TRACE(IPC_LVL_FAIL, "[%s] Connect failed\n", fn);
  IpcReleaseIpcHandle(h);
  // Reports the error of the last address tried; those of earlier ones appear only in the trace.
  ERH_MARK(EIPCCONNECT, lastErr, fn, ERH_SEV_ERROR);
  return -1;
}

// Returns 0 when the socket is ready, -2 with errno ETIMEDOUT when the time runs out, and -1 on
// failure.
int IpcWaitForConnect(IpcHandle handle, int timeout) {
  static const char fn[] = "IpcWaitForConnect";
  const IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  pollfd p{e->writeFd, POLLOUT | POLLPRI, 0};
  const int r = ipcI_pollUntil(&p, 1, ipcI_deadlineIn(timeout));
  if (r < 0) return -1;
  if (r == 0) {
    errno = ETIMEDOUT;
    return -2;
  }
  // A socket also turns ready when its connect has failed, so readiness alone proves nothing.
  // SO_ERROR holds the outcome, which is passed on through errno.
  int soErr = 0;
  socklen_t len = sizeof soErr;
  if (getsockopt(e->writeFd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) {
    DBG_TRACE(IPC_LVL_FAIL, "%s: getsockopt(SO_ERROR) failed (errno=%d)", fn, errno);
  } else if (soErr != 0) {
    errno = soErr;
    return -1;
  }
  return 0;
}

int IpcHandleIsLocal(IpcHandle handle) {
  static const char fn[] = "IpcHandleIsLocal";
  IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  // The answer is worked out once per entry. Type and descriptors must therefore be in place
  // before the first call, or a wrong answer sticks.
  if (e->locality != IPC_LOCALITY_UNKNOWN) return e->locality == IPC_LOCALITY_LOCAL ? 1 : 0;
  // Remote is the answer unless something below proves otherwise, so a failed getpeername or an
  // unset type also ends here.
  e->locality = IPC_LOCALITY_REMOTE;
  if (e->type == IPC_TYPE_PIPE || e->type == IPC_TYPE_SHMEM) {
    e->locality = IPC_LOCALITY_LOCAL;
  } else if (e->type == IPC_TYPE_TCP) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(e->readFd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
      // Besides the locality, this fills in the peer and its text form; attached sockets get their
      // connectionIP this way.
      e->peer = peer;
      ipcI_formatIP(e->connectionIP, sizeof e->connectionIP, peer.sin_addr);
      if (peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
        e->locality = IPC_LOCALITY_LOCAL;
      } else {
        char local[IPC_HOSTNAME_SIZE];
        ipcHostName(local, sizeof local);
        const hostent* he = IpcGetHostByName(local, 0, 0);
        if (he == nullptr) {
          // An unresolved own name is no error for the caller; the peer just stays remote.
          ERH_CLEAR();
        } else if (he->h_addr_list[0] != nullptr &&
                   memcmp(he->h_addr_list[0], &peer.sin_addr, sizeof peer.sin_addr) == 0) {
          e->locality = IPC_LOCALITY_LOCAL;
        }
      }
    } else {
      DBG_TRACE(IPC_LVL_FAIL, "%s: getpeername(%d) failed (errno=%d)", fn, e->readFd, errno);
    }
  }
  return e->locality == IPC_LOCALITY_LOCAL ? 1 : 0;
}

// One side of the equality cache of IpcIPIsEqual.
struct IpcNameCache {
  // Tells a side that was never filled from one that holds the empty name.
  bool used = false;
  std::string name;
  std::vector<IpcAddress> addresses;
  // Failures are remembered too: the same name is not looked up again until another one has taken
  // its side.
  bool failed = false;
};

// Side 0 serves the first argument and side 1 the second. Calling again with the names swapped
// refills both.
static IpcNameCache ipcEqualCache[2];

// 0 when the side holds the name's addresses, -1 when its lookup failed.
static int ipcCacheLookup(IpcNameCache& side, const char* name) {
  // Null is treated as the empty name. Two names that agree in their first 255 characters share
  // one cache entry.
  const std::string key = std::string(name != nullptr ? name : "").substr(0, IPC_NAME_CACHE_MAX);
  if (!side.used || side.name != key) {
    side.used = true;
    side.name = key;
    const hostent* he = IpcGetHostByName(key.c_str(), 0, 0);
    side.failed = he == nullptr;
    side.addresses = he != nullptr ? ipcAddresses(he) : std::vector<IpcAddress>{};
    // The mark is promoted only when a lookup was made; a remembered failure returns -1 without
    // touching it.
    if (side.failed) ERH_PROMOTE(EIPCHOSTNAME);
  }
  return side.failed ? -1 : 0;
}

int IpcIPIsEqual(const char* name1, const char* name2) {
  // When the first name fails, the second is not looked up at all.
  if (ipcCacheLookup(ipcEqualCache[0], name1) < 0 || ipcCacheLookup(ipcEqualCache[1], name2) < 0) {
    return -1;
  }
  return ipcShareAddress(ipcEqualCache[0].addresses, ipcEqualCache[1].addresses) ? 1 : 0;
}

// Writes the peer's name into buffer, which must have room for IPC_PEER_BUFFER bytes. A local peer
// gets this machine's name, a remote one the result of a reverse lookup, and each falls back to
// what is known without a lookup.
int IpcGetPeer(IpcHandle handle, char* buffer) {
  static const char fn[] = "IpcGetPeer";
  const IpcEntry* e = IpcGetEntry(handle, fn);
  if (e == nullptr) return -1;
  if (e->type != IPC_TYPE_TCP) {
    ERH_MARK(EIPCNOTSOCKET, 0, fn, ERH_SEV_0);
    return -1;
  }
  const char* name = nullptr;
  char local[IPC_HOSTNAME_SIZE];
  if (IpcHandleIsLocal(handle) == 1) {
    ipcHostName(local, sizeof local);
    if (const hostent* he = IpcGetHostByName(local, 0, 0)) {
      name = CmnHostEntName(he);
    } else {
      ERH_CLEAR();
    }
    // The unresolved result of gethostname is still a usable name.
    if (name == nullptr) name = local;
  } else {
    in_addr addr{};
    inet_aton(e->connectionIP, &addr);
    const hostent* he = gethostbyaddr(&addr, sizeof addr, AF_INET);
    if (he != nullptr && he->h_name != nullptr && *he->h_name != '\0') name = CmnHostEntName(he);
    if (name == nullptr) {
      DBG_TRACE(8, "%s: Could not expand ConnectionIP \"%s\"", fn, e->connectionIP);
      name = e->connectionIP;
    }
  }
  snprintf(buffer, IPC_PEER_BUFFER, "%s", name);
  return 0;
}

// Interface records of a datagram socket: up and not loopback, 0 skipped.
// Sets *gotRecords when SIOCGIFCONF delivered at least one record.
static void ipcInterfaceAddresses(std::vector<uint32_t>& out, bool* gotRecords) {
  static const char fn[] = "ipc_listInterfaces";
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] socket failed (errno=%d)", fn, errno);
    return;
  }
  std::vector<char> buf(IPC_IFCONF_SIZE);
  ifconf conf{};
  conf.ifc_len = static_cast<int>(buf.size());
  conf.ifc_buf = buf.data();
  if (ioctl(s, SIOCGIFCONF, &conf) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] ioctl(SIOCGIFCONF) failed (errno=%d)", fn, errno);
    close(s);
    return;
  }
  // The ioctl replaces ifc_len with the bytes it filled in, so the division gives the number of
  // records.
  const int count = conf.ifc_len / static_cast<int>(sizeof(ifreq));
  *gotRecords = count > 0;
  for (int i = 0; i < count; ++i) {
    ifreq req = conf.ifc_req[i];
    // The address must be read before the next ioctl: flags and address share a union in ifreq,
    // and SIOCGIFFLAGS overwrites it. Working on a copy also keeps the list itself intact.
    const in_addr addr = reinterpret_cast<const sockaddr_in*>(&req.ifr_addr)->sin_addr;
    if (ioctl(s, SIOCGIFFLAGS, &req) != 0) break;
    if (!(req.ifr_flags & IFF_UP) || (req.ifr_flags & IFF_LOOPBACK)) continue;
    if (addr.s_addr == 0) {
      DBG_TRACE(IPC_LVL_FAIL, "[%s] skipping an invalid address", fn);
      continue;
    }
    out.push_back(ntohl(addr.s_addr));
  }
  close(s);
}

// Gives the caller an array from SAFE_MALLOC with the addresses in host byte order and a 0 at the
// end, which is why 0 is never a valid entry. On failure *list stays null.
int ipc_listInterfaces(uint32_t** list) {
  static const char fn[] = "ipc_listInterfaces";
  *list = nullptr;
  std::vector<uint32_t> found;
  bool gotHost = false;
  char host[65];
  if (gethostname(host, sizeof host) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] gethostname failed (errno=%d)", fn, errno);
  } else {
    host[sizeof host - 1] = '\0';
    const hostent* he = IpcGetHostByName(host, 0, 0);
    if (he != nullptr && he->h_addr_list[0] != nullptr) {
      in_addr addr;
      memcpy(&addr, he->h_addr_list[0], sizeof addr);
      found.push_back(ntohl(addr.s_addr));
      gotHost = true;
    } else {
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] host %s does not resolve", fn, host);
      ERH_CLEAR();
    }
  }
  bool gotRecords = false;
  ipcInterfaceAddresses(found, &gotRecords);
  // Either source alone is enough. Only when the host name gave no address and the interface list
  // no record does the call fail.
  if (!gotHost && !gotRecords) {
    ERH_PROMOTE(EIPCHOSTNAME);
    return -1;
  }
  std::vector<uint32_t> unique;
  for (uint32_t a : found) {
    // The interface list often repeats the host's own address. Duplicates are dropped and the
    // first occurrence keeps its place, so the host's address leads when it was found.
    if (std::find(unique.begin(), unique.end(), a) == unique.end()) unique.push_back(a);
  }
  auto* out = static_cast<uint32_t*>(SAFE_MALLOC((unique.size() + 1) * sizeof(uint32_t)));
  if (out == nullptr) return -1;
  for (size_t i = 0; i < unique.size(); ++i) {
    const uint32_t a = unique[i];
    DBG_TRACE(IPC_LVL_CALL, "%i.%i.%i.%i (%X)", static_cast<int>(a >> 24),
              static_cast<int>((a >> 16) & 0xFF), static_cast<int>((a >> 8) & 0xFF),
              static_cast<int>(a & 0xFF), a);
    out[i] = a;
  }
  out[unique.size()] = 0;
  *list = out;
  return 0;
}

// Socket hooks: points where a platform may tune its sockets.
// Packets go out at once: a request written in parts before one read would
// otherwise wait for the peer's delayed acknowledgement (Nagle's algorithm).
// Best effort: a handle that is not a TCP socket keeps its options, and
// nothing is marked.
int ipcI_sockHookOptions(int socket) {
  const int on = 1;
  // The result is ignored on purpose: descriptors that are not TCP sockets, such as the pipes
  // IpcAttachConnection accepts, refuse this option and still work.
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return 0;
}
int ipcI_preWriteHook() { return 0; }
