// Test helpers of the cell-manager client's own tests: the fixture that also
// forgets the client's internal tables, and a small scripted fake cell
// manager for answers the stand-in cannot give.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "csaint.h"
#include "csatestutil.h"
#include "globopt.h"
#include "testclient.h"

// CsaTest that leaves the client as in a fresh process, session rows and
// server table included.
class CsaOwnTest : public CsaTest {
 protected:
  void ResetClient() override { csaI_reset(); }
};

// The trace file of this process (tracing started by the test).
inline std::string TraceText() {
  for (const auto& e : std::filesystem::directory_iterator("/tmp"))
    if (e.path().filename().string().rfind("ZX3DBG_", 0) == 0) {
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    }
  return "";
}

// A packet as sent on the wire.
inline std::string Packet(const std::string& payload) {
  return cmtest::Be32(static_cast<uint32_t>(payload.size())) + payload;
}
inline std::string MsgPacket(const cmtest::TMsg& m) { return Packet(cmtest::Encode(m)); }

// The port answer of a fake inet service that names the request server.
inline const cmtest::TMsg kPortAnswer{CSA_MSG_PORT, {std::to_string(cmtest::kCrsPort), "0"}};
inline const cmtest::TMsg kOkResult{MSG_RESULT, {"0", "0", "", ""}};
inline const cmtest::TMsg kHelloResult{MSG_RESULT,
                                       {"0", "0", "", "", "7", "0", "fake A.01", "", "0", "fake"}};

// A fake cell manager on the product port: its inet service answers the
// port query with portAnswer (listening on the loopback address given); when crsPort is given, its
// request server answers the hello and then runs the script: a step with recv set reads one packet
// (kept in received), any other sends its bytes. The connection is closed after the script.
class FakeCell {
 public:
  struct Step {
    bool recv;
    std::string bytes;
  };
  static Step Recv() { return {true, ""}; }
  static Step Send(const std::string& bytes) { return {false, bytes}; }
  static Step Send(const cmtest::TMsg& m) { return {false, MsgPacket(m)}; }

  // The options fetch of a client that starts the IPC library itself.
  static std::vector<Step> WithOptions(std::vector<Step> script) {
    script.insert(script.begin(), {Recv(), Send(cmtest::TMsg{OptMsgCode, {}}), Send(kOkResult)});
    return script;
  }

  FakeCell(cmtest::TMsg portAnswer, std::vector<Step> script, int crsPort = cmtest::kCrsPort,
           cmtest::TMsg hello = kHelloResult, const char* address = cmtest::kLoopback)
      : inet_(Listen(cmtest::kInetPort, address)),
        crs_(crsPort > 0 ? Listen(crsPort, address) : -1) {
    thread_ = std::thread([this, portAnswer, script, hello] { Serve(portAnswer, script, hello); });
  }
  ~FakeCell() {
    thread_.join();
    close(inet_);
    if (crs_ >= 0) close(crs_);
  }
  FakeCell(const FakeCell&) = delete;
  FakeCell& operator=(const FakeCell&) = delete;

  std::vector<std::string> received;  // packets read by the script's steps

 private:
  static int Listen(int port, const char* address) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0)
      ADD_FAILURE() << port;
    return fd;
  }
  static int Accept(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, cmtest::kWaitMs) == 1 ? accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  }
  void Serve(const cmtest::TMsg& portAnswer, const std::vector<Step>& script,
             const cmtest::TMsg& helloResult) {
    cmtest::Client inet;
    inet.fd = Accept(inet_);
    std::string query;
    if (inet.fd < 0 || inet.RecvPacket(query) != 1) return;
    inet.Send(portAnswer);
    inet.AtEof();
    if (crs_ < 0) return;
    cmtest::Client crs;
    crs.fd = Accept(crs_);
    std::string hello;
    if (crs.fd < 0 || crs.RecvPacket(hello) != 1 || !crs.Send(helloResult)) return;
    for (const Step& s : script) {
      std::string p;
      if (s.recv ? crs.RecvPacket(p) != 1 : !crs.SendBytes(s.bytes)) return;
      if (s.recv) received.push_back(p);
    }
  }
  int inet_;
  int crs_;
  std::thread thread_;
};
