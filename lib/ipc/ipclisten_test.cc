/*
 * Tests which port the library listens on and what state a success, a failure or a cancel leaves
 * behind. The table test feeds two environment variables and the program name to IpcGetPortRange;
 * the other tests drive IpcAcceptConnections and read the outcome from the listening port, the
 * socket and the error record. Environment and program name are process-wide, so the fixture
 * resets them around each test. Where a test needs a collision, a real socket holds the port.
 */
#include "ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cmninit.h"
#include "erh.h"
#include "ipctestutil.h"

namespace {

class IpcListen : public IpcTest {
 protected:
  void SetUp() override {
    IpcTest::SetUp();
    // PortRangeSettings changes the name, so it is set again for the tests whose range spec names
    // this program.
    CmnSetProgName("VORNOBJCOPY");
  }
  void TearDown() override {
    // A range left behind would steer IpcAcceptConnections(0) in the next test of the same
    // process.
    unsetenv("ZX3PORTRANGESPEC");
    unsetenv("ZX3PORTRANGE");
    IpcTest::TearDown();
  }
  // Null removes the variable, which the table keeps apart from setting it to an empty string.
  static void Env(const char* name, const char* value) {
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
};

TEST_F(IpcListen, PortRangeSettings) {
  const struct {
    const char* spec;
    const char* range;
    const char* prog;
    // 1 is a usable range, 0 no setting that applies, -1 a setting that applies but is unusable.
    // The rows fit a scan that an exact name ends: a bad exact entry placed first hides a good
    // xOBJ after it (-1), while placed last it leaves the earlier 5000-5010 standing.
    int result;
    int lo;
    int hi;
  } cases[] = {
      {nullptr, nullptr, "VORNOBJCOPY", 0, 0, 0},
      {"xOBJ:5000-5010;VORNOBJCOPY:6000-6010", nullptr, "VORNOBJCOPY", 1, 6000, 6010},
      {"VORNOBJCOPY:6000-6010,xOBJ:5000-5010", nullptr, "VORNOBJCOPY", 1, 6000, 6010},
      {"xOBJ:5000-5010", nullptr, "VORNOBJCOPY", 1, 5000, 5010},
      {"xOBJ:5000-5010", nullptr, "VORNOBJCONSOLIDATE", 1, 5000, 5010},
      {"xOBJ:5000-5010", nullptr, "VORNUSERS", 0, 0, 0},
      {"vornobjcopy:5000-5010", nullptr, "VORNOBJCOPY", 0, 0, 0},  // exact, with case
      {"  VORNOBJCOPY:7000-7001", nullptr, "VORNOBJCOPY", 1, 7000, 7001},
      {"xOBJ:5000-5010;xCOPY:5100-5110", nullptr, "VORNOBJCOPY", 1, 5100, 5110},  // later wins
      {"VORNOBJCOPY:6000-5000", nullptr, "VORNOBJCOPY", -1, 0, 0},
      {"VORNOBJCOPY:6000-5000", "4000-4010", "VORNOBJCOPY", 1, 4000, 4010},
      {"VORNOBJCOPY:junk", nullptr, "VORNOBJCOPY", -1, 0, 0},
      {"VORNOBJCOPY:6000-5000;xOBJ:5000-5010", nullptr, "VORNOBJCOPY", -1, 0, 0},
      {"xOBJ:5000-5010;VORNOBJCOPY:6000-5000", nullptr, "VORNOBJCOPY", 1, 5000, 5010},
      {":5000-5010;nocolon", "4000-4010", "VORNOBJCOPY", 1, 4000, 4010},
      {nullptr, "5000-4000", "VORNOBJCOPY", -1, 0, 0},
      {nullptr, "5000-5000", "VORNOBJCOPY", 1, 5000, 5000},
      {nullptr, "0-10", "VORNOBJCOPY", -1, 0, 0},
      {nullptr, "65000-70000", "VORNOBJCOPY", -1, 0, 0},
      {"", "", "VORNOBJCOPY", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string what =
        std::string(c.spec ? c.spec : "-") + " / " + (c.range ? c.range : "-") + " / " + c.prog;
    Env("ZX3PORTRANGESPEC", c.spec);
    Env("ZX3PORTRANGE", c.range);
    CmnSetProgName(c.prog);
    int lo = 0;
    int hi = 0;
    EXPECT_EQ(IpcGetPortRange(&lo, &hi), c.result) << what;
    // For 0 and -1 the zeros in the table are only fillers, so the bounds go unchecked.
    if (c.result == 1) {
      EXPECT_EQ(lo, c.lo) << what;
      EXPECT_EQ(hi, c.hi) << what;
    }
  }
}

int ReuseAddr(int fd) {
  int v = 0;
  socklen_t len = sizeof v;
  getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &v, &len);
  return v;
}

TEST_F(IpcListen, SystemChosenPortWithReuseAddr) {
  ASSERT_EQ(IpcAcceptConnections(0), 0);
  EXPECT_NE(IpcGetListenPort(), IPC_NOT_LISTENING);
  EXPECT_NE(IpcGetListenPort(), 0);
  EXPECT_GE(IpcGetListenSocket(), 0);
  EXPECT_NE(ReuseAddr(IpcGetListenSocket()), 0);
  // A successful connect shows that the socket listens and is not merely bound.
  const int client = RawConnect(IpcGetListenPort());
  EXPECT_GE(client, 0);
  close(client);
}

TEST_F(IpcListen, ListeningTwiceFailsUntilCancelled) {
  ASSERT_EQ(IpcAcceptConnections(0), 0);
  EXPECT_EQ(IpcAcceptConnections(0), -1);
  EXPECT_EQ(ErhErrno(), EIPCLISTENING);
  EXPECT_EQ(ErhSeverity(), ERH_SEV_2);
  // Without this, the EIPCLISTENING expected after the second cancel could be the record left by
  // the refused listen.
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcCancelAccept(), 0);
  EXPECT_EQ(IpcGetListenPort(), IPC_NOT_LISTENING);
  EXPECT_EQ(IpcGetListenSocket(), -1);
  EXPECT_EQ(IpcCancelAccept(), -1);
  EXPECT_EQ(ErhErrno(), EIPCLISTENING);
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcAcceptConnections(0), 0);
}

// The highest port reads as "not listening" in listenPort; the socket tells.
TEST_F(IpcListen, ListeningOnTheHighestPortIsStillListening) {
  ASSERT_EQ(IpcAcceptConnections(65535), 0);
  const int s = IpcGetListenSocket();
  ASSERT_GE(s, 0);
  EXPECT_EQ(IpcAcceptConnections(0), -1);
  EXPECT_EQ(ErhErrno(), EIPCLISTENING);
  // The refused call must leave the first socket in place.
  EXPECT_EQ(IpcGetListenSocket(), s);
  ErhClear(__FILE__, __LINE__);
  EXPECT_EQ(IpcCancelAccept(), 0);
  // F_GETFD fails on a closed descriptor, so this shows that cancelling closed the socket and did
  // not just forget its number.
  EXPECT_EQ(fcntl(s, F_GETFD), -1);
  EXPECT_EQ(IpcGetListenSocket(), -1);
}

TEST_F(IpcListen, FixedPortIgnoresTheRanges) {
  setenv("ZX3PORTRANGE", "6000-6001", 1);
  setenv("ZX3PORTRANGESPEC", "VORNOBJCOPY:6100-6101", 1);
  // 5555 lies outside both ranges, so consulting either one would show in the port.
  ASSERT_EQ(IpcAcceptConnections(5555), 0);
  EXPECT_EQ(IpcGetListenPort(), 5555);
  EXPECT_NE(ReuseAddr(IpcGetListenSocket()), 0);
}

TEST_F(IpcListen, RangeSkipsBusyPortsWithoutReuseAddr) {
  RawListener busy;  // a port of the range in use
  const int p = busy.port();
  // With p = 40000 the range is 40000-40001, and 40001 is the port expected.
  setenv("ZX3PORTRANGE", (std::to_string(p) + "-" + std::to_string(p + 1)).c_str(), 1);
  // The next port may be in use by chance; only a free one is expected.
  const int r = IpcAcceptConnections(0);
  if (r == 0) {
    EXPECT_EQ(IpcGetListenPort(), p + 1);
    EXPECT_EQ(ReuseAddr(IpcGetListenSocket()), 0);
  } else {
    EXPECT_EQ(ErhErrno(), EIPCPORTRANGE);
  }
}

// A listener on any address (so the library's bind finds the port busy);
// -1 when the port is taken. Port 0 lets the system choose.
int AnyListener(int port, int* bound) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof addr;
  // On failure *bound stays untouched; on success the caller must close the returned descriptor.
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 1) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(s);
    return -1;
  }
  *bound = ntohs(addr.sin_port);
  return s;
}

TEST_F(IpcListen, RangeOfBusyPortsFailsWith3038) {
  int p1 = 0;
  int p2 = 0;
  const int s1 = AnyListener(0, &p1);
  ASSERT_GE(s1, 0);
  const int s2 = AnyListener(p1 + 1, &p2);
  if (s2 < 0) {
    close(s1);
    GTEST_SKIP() << "neighbour port in use";
  }
  setenv("ZX3PORTRANGE", (std::to_string(p1) + "-" + std::to_string(p2)).c_str(), 1);
  EXPECT_EQ(IpcAcceptConnections(0), -1);
  EXPECT_EQ(ErhErrno(), EIPCPORTRANGE);
  // A range that runs out must leave no half-open listener.
  EXPECT_EQ(IpcGetListenPort(), IPC_NOT_LISTENING);
  EXPECT_EQ(IpcGetListenSocket(), -1);
  close(s1);
  close(s2);
}

TEST_F(IpcListen, FixedBusyPortOrInvalidPortFailsWith3008) {
  int busy = 0;
  const int s = AnyListener(0, &busy);
  ASSERT_GE(s, 0);
  EXPECT_EQ(IpcAcceptConnections(busy), -1);
  EXPECT_EQ(ErhErrno(), EIPCBIND);
  EXPECT_EQ(IpcGetListenPort(), IPC_NOT_LISTENING);
  // These lie just outside or well beyond 0 to 65535. Cut to 16 bits, 65536 would become 0 and let
  // the system choose, and 70000 would become 4464.
  for (int port : {-1, 65536, 70000}) {
    // Clearing makes each port prove its own EIPCBIND.
    ErhClear(__FILE__, __LINE__);
    EXPECT_EQ(IpcAcceptConnections(port), -1) << port;
    EXPECT_EQ(ErhErrno(), EIPCBIND) << port;
    EXPECT_EQ(IpcGetListenPort(), IPC_NOT_LISTENING);
  }
  close(s);
}

}  // namespace
