/*
 * Checks host-name resolution and what rests on it: the VORN_HOSTS override, retries, dialling the
 * addresses found, locality, address comparison, peer names and socket settings. The fixture
 * installs a resolver that falls through to gethostbyname, and single tests swap in fakes that
 * answer TRY_AGAIN or two addresses. The resolver and the environment variables are process-wide,
 * so tear-down resets them after a test. Failures are judged by the return value together with the
 * error mark, which is why tests that provoke several failures in a row clear the mark in between.
 */
#include "ipc.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "erh.h"
#include "ipctestutil.h"
#include "safemem.h"

namespace {

// Index i must lie before the list's closing null; nothing here checks it. The bytes are copied
// out because the list holds char pointers, which promise no alignment for in_addr, and the result
// becomes a std::string because inet_ntoa reuses one static buffer.
std::string AddressOf(const hostent* he, int i = 0) {
  in_addr a;
  memcpy(&a, he->h_addr_list[i], sizeof a);
  return inet_ntoa(a);
}

constexpr char kUnknownHost[] = "no-such-host.invalid";

// The system's resolver, except that the unknown host is answered at once
// (the sandbox has no name server, whose absence reads as TRY_AGAIN).
hostent* SystemResolver(const char* name, int* herr) {
  if (strcmp(name, kUnknownHost) == 0) {
    *herr = HOST_NOT_FOUND;
    return nullptr;
  }
  // The entry lives in static storage that a later lookup may overwrite. h_errno has a meaning
  // only after a failure, so a success reports 0 instead of an old code.
  hostent* he = gethostbyname(name);
  *herr = he != nullptr ? 0 : h_errno;
  return he;
}

class IpcHost : public IpcTest {
 protected:
  void SetUp() override {
    IpcTest::SetUp();
    ipcI_setResolver(SystemResolver);
  }
  void TearDown() override {
    ipcI_setResolver(nullptr);
    // A VORN_HOSTS left behind would answer lookups of later tests in the same process ahead of
    // their resolver.
    unsetenv("VORN_HOSTS");
    unsetenv("ZX3_DNSTIMEOUT");
    IpcTest::TearDown();
  }
};

TEST_F(IpcHost, OverrideResolvesExactNamesFirstPairWins) {
  setenv("VORN_HOSTS", " alpha : 10.0.0.1 :beta:\t10.0.0.2: beta:10.0.0.9", 1);
  const hostent* he = IpcGetHostByName("beta", 0, 0);
  ASSERT_NE(he, nullptr);
  EXPECT_STREQ(he->h_name, "beta");
  EXPECT_EQ(he->h_addrtype, AF_INET);
  EXPECT_EQ(he->h_length, 4);
  EXPECT_EQ(AddressOf(he), "10.0.0.2");
  EXPECT_EQ(he->h_addr_list[1], nullptr);
  he = IpcGetHostByName("alpha", 0, 0);
  ASSERT_NE(he, nullptr);
  EXPECT_EQ(AddressOf(he), "10.0.0.1");
  // The blanks are gone from the environment for good.
  EXPECT_STREQ(getenv("VORN_HOSTS"), "alpha:10.0.0.1:beta:10.0.0.2:beta:10.0.0.9");
  // A prefix and a different case both miss: names are compared whole and case-sensitively.
  EXPECT_EQ(ipcI_hostFromEnv("alph"), 0);
  EXPECT_EQ(ipcI_hostFromEnv("Beta"), 0);
  EXPECT_EQ(ipcI_hostFromEnv("10.0.0.1"), 0);  // an address is not a name
}

TEST_F(IpcHost, OverrideBeforeTheResolverAndUnknownNamesFail) {
  setenv("VORN_HOSTS", "localhost:10.1.2.3", 1);
  const hostent* he = IpcGetHostByName("localhost", 0, 0);
  ASSERT_NE(he, nullptr);
  EXPECT_EQ(AddressOf(he), "10.1.2.3");
  // A name the variable does not list must still reach the resolver.
  he = IpcGetHostByName("cellmgr", 0, 0);
  ASSERT_NE(he, nullptr);
  EXPECT_EQ(AddressOf(he), "127.0.0.1");
  EXPECT_EQ(IpcGetHostByName(kUnknownHost, 0, 0), nullptr);
  EXPECT_EQ(ErhErrno(), HOST_NOT_FOUND);
  EXPECT_STREQ(ErhGetSysErr(), "HOST_NOT_FOUND");
}

TEST_F(IpcHost, EmptyNameGivesNullWithoutMark) {
  // The lookup itself stays silent on an empty name; it is IpcConnectToProcess that marks
  // EIPCHOSTNAME for it, as UnresolvableHostMarks3011 shows.
  EXPECT_EQ(IpcGetHostByName("", 0, 0), nullptr);
  EXPECT_EQ(ErhErrno(), 0);
}

TEST_F(IpcHost, DnsErrorNames) {
  // The numbers are the h_errno codes of netdb.h; 0 is not a failure code there and gets the
  // fallback text.
  EXPECT_STREQ(ipcI_dnsErrorName(1), "HOST_NOT_FOUND");
  EXPECT_STREQ(ipcI_dnsErrorName(2), "TRY_AGAIN");
  EXPECT_STREQ(ipcI_dnsErrorName(3), "NO_RECOVERY");
  EXPECT_STREQ(ipcI_dnsErrorName(4), "NO_DATA");
  EXPECT_STREQ(ipcI_dnsErrorName(0), "#UNKNOWN DNS ERROR#");
}

int gTryAgainCalls = 0;
hostent* AlwaysTryAgain(const char*, int* herr) {
  ++gTryAgainCalls;
  *herr = TRY_AGAIN;
  return nullptr;
}

TEST_F(IpcHost, TryAgainIsRetriedUpToTheLimit) {
  ShortSeconds shortened;
  // The limit counts lookups, the first included: 3 means three calls with two sleeps between
  // them, not three retries after a first call.
  setenv("ZX3_DNSTIMEOUT", "3", 1);
  ipcI_setResolver(AlwaysTryAgain);
  gTryAgainCalls = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IpcGetHostByName("flaky", 0, 0), nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(gTryAgainCalls, 3);
  // The bound is a little under two seconds so that rounding of the shortened sleeps cannot fail
  // the test.
  EXPECT_GE(took, ShortSecondsOf(1.9));  // two sleeps of a second
  EXPECT_EQ(ErhErrno(), TRY_AGAIN);
  EXPECT_STREQ(ErhGetSysErr(), "TRY_AGAIN");
  EXPECT_EQ(ErhSeverity(), ERH_SEV_2);
}

// A host with two addresses: the first refuses, the second listens.
in_addr gTwoAddrs[2];
// A hostent only points at its addresses, so they and the list need storage that outlives the
// resolver call. The third slot is for the closing null.
char* gTwoList[3];
hostent gTwoEntry;
hostent* TwoAddresses(const char* name, int* herr) {
  if (strcmp(name, "twohost") != 0) return SystemResolver(name, herr);
  inet_aton("127.0.0.2", &gTwoAddrs[0]);
  inet_aton("127.0.0.1", &gTwoAddrs[1]);
  gTwoList[0] = reinterpret_cast<char*>(&gTwoAddrs[0]);
  gTwoList[1] = reinterpret_cast<char*>(&gTwoAddrs[1]);
  gTwoList[2] = nullptr;
  gTwoEntry.h_name = const_cast<char*>("twohost");
  gTwoEntry.h_addrtype = AF_INET;
  gTwoEntry.h_length = 4;
  gTwoEntry.h_addr_list = gTwoList;
  *herr = 0;
  return &gTwoEntry;
}

TEST_F(IpcHost, EachAddressIsTriedInTurn) {
  ipcI_setResolver(TwoAddresses);
  RawListener l;  // bound to 127.0.0.1 only
  const IpcHandle h = IpcConnectToProcess("twohost", l.port(), 0);
  ASSERT_GE(h, 0);
  EXPECT_STREQ(IpcGetConnectionIP(h), "127.0.0.1");
  EXPECT_EQ(IpcGetEntry(h, "test")->type, IPC_TYPE_TCP);
  // Accepting proves that the connection reached the listener, beyond what the handle records
  // about itself.
  const int peer = l.Accept();
  EXPECT_GE(peer, 0);
  close(peer);
}

TEST_F(IpcHost, ThisHostsAddressIsDialledAsLoopback) {
  RawListener l;  // 127.0.0.1 only: a dial to 127.0.1.1 would be refused
  const IpcHandle h = IpcConnectToProcess("vornhost", l.port(), 0);
  ASSERT_GE(h, 0);
  EXPECT_STREQ(IpcGetConnectionIP(h), "127.0.0.1");
  EXPECT_EQ(IpcHandleIsLocal(h), 1);
  EXPECT_EQ(IpcIPIsLocal("vornhost"), 1);
  EXPECT_EQ(IpcIPIsLocal("localhost"), 0);
}

TEST_F(IpcHost, RefusedConnectMarks3012AndReleasesTheHandle) {
  int port;
  {
    // The listener only supplies a port number; once its scope ends nothing listens there, so the
    // dial below is refused.
    RawListener gone;
    port = gone.port();
  }
  EXPECT_EQ(IpcConnectToProcess("localhost", port, 0), -1);
  EXPECT_EQ(ErhErrno(), EIPCCONNECT);
  // 111 is ECONNREFUSED on Linux.
  EXPECT_NE(std::string(ErhGetSysErr()).find("111"), std::string::npos);
  // The handle taken for the attempt must be given back, or repeated failures would fill the
  // table.
  EXPECT_EQ(IpcGetInstance("test")->inUse, 0);
}

TEST_F(IpcHost, PortOutsideTheTcpRangeIsRefusedNotWrapped) {
  RawListener l;
  // Cut to 16 bits, 65536 + l.port() is the listener's own port: with port 40000, 105536 becomes
  // 40000. A dial that wrapped would therefore succeed and be noticed.
  for (int port : {0, -1, 65536 + l.port(), 70000}) {
    ErhClear(__FILE__, __LINE__);
    EXPECT_EQ(IpcConnectToProcess("localhost", port, 0), -1) << port;
    EXPECT_EQ(ErhErrno(), EIPCCONNECT) << port;
  }
  EXPECT_EQ(IpcGetInstance("test")->inUse, 0);
  pollfd p{l.fd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);  // nobody reached the listener
}

TEST_F(IpcHost, UnresolvableHostMarks3011) {
  for (const char* host : {"", kUnknownHost}) {
    ErhClear(__FILE__, __LINE__);
    EXPECT_EQ(IpcConnectToProcess(host, 5555, 0), -1) << host;
    EXPECT_EQ(ErhErrno(), EIPCHOSTNAME) << host;
    EXPECT_EQ(IpcGetInstance("test")->inUse, 0);
  }
}

TEST_F(IpcHost, OverrideAddressIsDialled) {
  setenv("VORN_HOSTS", "farhost:127.0.0.1", 1);
  RawListener l;
  const IpcHandle h = IpcConnectToProcess("farhost", l.port(), 0);
  ASSERT_GE(h, 0);
  EXPECT_STREQ(IpcGetConnectionIP(h), "127.0.0.1");
}

TEST_F(IpcHost, LocalityIsCachedPerHandle) {
  // The types are written straight into the entries, so no segment or pipe has to exist.
  const IpcHandle shm = IpcFindEmptyIpcHandle();
  IpcGetEntry(shm, "test")->type = IPC_TYPE_SHMEM;
  EXPECT_EQ(IpcHandleIsLocal(shm), 1);
  EXPECT_EQ(IpcHandleIsLocal(shm), 1);
  // A handle whose type is still unset answers 0, and that answer is stored as well; changing the
  // type afterwards does not make it be worked out again.
  const IpcHandle unset = IpcFindEmptyIpcHandle();
  EXPECT_EQ(IpcHandleIsLocal(unset), 0);
  IpcGetEntry(unset, "test")->type = IPC_TYPE_PIPE;
  EXPECT_EQ(IpcHandleIsLocal(unset), 0);  // the cached answer stays
  EXPECT_EQ(IpcHandleIsLocal(999), -1);
}

TEST_F(IpcHost, PeerNameOfLocalConnectionIsThisHost) {
  RawListener l;
  Connected c;
  ConnectPair(l, &c);
  char name[IPC_PEER_BUFFER];
  ASSERT_EQ(IpcGetPeer(c.handle, name), 0);
  EXPECT_STREQ(name, "vornhost");
  EXPECT_EQ(IpcTestConnection(c.handle), 1);
  const IpcHandle notTcp = IpcFindEmptyIpcHandle();
  EXPECT_EQ(IpcGetPeer(notTcp, name), -1);
  EXPECT_EQ(ErhErrno(), EIPCNOTSOCKET);
  EXPECT_EQ(ErhSeverity(), ERH_SEV_0);
}

// Requests written in parts before one read must not wait for the peer's
// delayed acknowledgement: connected and attached TCP sockets send at once.
// A socket of another family is attached as it is, with nothing marked.
TEST_F(IpcHost, ConnectedAndAttachedSocketsSendAtOnce) {
  RawListener l;
  Connected c;
  ConnectPair(l, &c);
  EXPECT_TRUE(SendsAtOnce(IpcGetWriteSocket(c.handle)));
  // A duplicate shares its socket options with c.peer but can be closed on its own. The check
  // before attaching shows that it is the attach that switches the option on.
  const int accepted = dup(c.peer);
  EXPECT_FALSE(SendsAtOnce(accepted));
  ASSERT_GE(IpcAttachConnection(accepted, accepted), 0);
  EXPECT_TRUE(SendsAtOnce(accepted));
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Confirms a clean start, so that the later check speaks for the attach alone.
  ASSERT_EQ(ErhErrno(), 0);
  EXPECT_GE(IpcAttachConnection(sv[0], sv[0]), 0);
  EXPECT_EQ(ErhErrno(), 0);
  close(sv[1]);
}

TEST_F(IpcHost, EqualityComparesAddressesAndCachesFailures) {
  EXPECT_EQ(IpcIPIsEqual("localhost", "cellmgr"), 1);
  EXPECT_EQ(IpcIPIsEqual("localhost", "vornhost"), 0);
  EXPECT_EQ(IpcIPIsEqual(kUnknownHost, "localhost"), -1);
  EXPECT_EQ(ErhErrno(), EIPCHOSTNAME);
  // With the mark cleared, the repeated comparison must still give -1 but mark nothing, which
  // tells a remembered failure from a fresh lookup.
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcIPIsEqual(kUnknownHost, "localhost"), -1);  // from the cache
  EXPECT_EQ(ErhErrno(), 0);
}

TEST_F(IpcHost, InterfaceListHoldsThisHostOnceAndEndsWithZero) {
  uint32_t* list = nullptr;
  ASSERT_EQ(ipc_listInterfaces(&list), 0);
  ASSERT_NE(list, nullptr);
  // Entries are in host byte order: 0x7F000101 reads 127, 0, 1, 1 from the top byte down.
  EXPECT_EQ(list[0], 0x7F000101u);  // vornhost, 127.0.1.1
  int count = 0;
  for (uint32_t* p = list; *p != 0; ++p) {
    ++count;
    EXPECT_NE(*p, 0x7F000001u);  // loopback interfaces are left out
    // Compares the entry with those before it, so an address listed twice fails.
    for (uint32_t* q = list; q != p; ++q) EXPECT_NE(*q, *p);
  }
  EXPECT_GE(count, 1);
  // The caller owns the list and frees it.
  safe_free(list, __FILE__, __LINE__);
}

TEST_F(IpcHost, WaitForConnectSeesAConnectedSocket) {
  RawListener l;
  Connected c;
  ConnectPair(l, &c);
  // An established connection is ready at once, so the one-second limit is not used up; 998 is no
  // occupied handle and gives -1.
  EXPECT_EQ(IpcWaitForConnect(c.handle, 1), 0);
  EXPECT_EQ(IpcWaitForConnect(998, 1), -1);
}

// A descriptor that is not a socket (an attached pipe, here one the test
// makes) is left alone by the socket hooks, and nothing is marked.
TEST_F(IpcHost, SocketHooksLeaveOtherDescriptorsAlone) {
  int fds[2] = {-1, -1};
  ASSERT_EQ(pipe(fds), 0);
  for (const int fd : fds) {
    // Socket options on a pipe fail with ENOTSOCK. The hooks must still return 0, because a
    // negative result makes ipcI_hookResult clear the marked error.
    EXPECT_EQ(ipcI_sockHookTimeout(fd, 600), 0) << fd;
    EXPECT_EQ(ipcI_sockHookOptions(fd), 0) << fd;
  }
  EXPECT_EQ(ipcI_preWriteHook(), 0);
  EXPECT_EQ(ErhErrno(), 0);
  for (const int fd : fds) close(fd);
}

}  // namespace
