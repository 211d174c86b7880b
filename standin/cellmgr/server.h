// The stand-in cell manager as one single-threaded process: inet service,
// request server and session managers served from one poll loop.
#pragma once

#include <string>

namespace cellmgr {

struct ServerOptions {
  std::string state;                  // state directory holding the store
  std::string scenario;               // scenario file; empty: defaults only
  std::string wirelog;                // wire log file; empty: none
  std::string capture;                // capture of the packets received; empty: none
  int port = 5555;                    // inet service port
  std::string address = "127.0.0.1";  // IPv4 address every port listens on
  int readyFd = -1;                   // gets "ready\n" once the ports listen; open until exit
};

// Serves until stopFd becomes readable; 0 on a clean stop, 1 when it could
// not start (the reason printed on stderr).
int ServerRun(const ServerOptions& opt, int stopFd);

}  // namespace cellmgr
