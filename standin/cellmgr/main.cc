// vorn-cellmgr --state DIR [--scenario FILE] [--port N] [--address A] [--wirelog FILE]
//              [--capture FILE] [--ready FD]
// The stand-in cell manager for tests and the demo; stops on SIGTERM. With
// --ready it writes "ready" and a newline to FD once it listens, and leaves
// FD open until it ends, so a waiter sees the end of that pipe at exit.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server.h"

namespace {

int stopPipe[2] = {-1, -1};

void OnStop(int) {
  char b = 1;
  ssize_t n = write(stopPipe[1], &b, 1);
  (void)n;
}

int Usage() {
  std::fprintf(stderr,
               "usage: vorn-cellmgr --state DIR [--scenario FILE] [--port N] [--address A] "
               "[--wirelog FILE] [--capture FILE] [--ready FD]\n");
  return 2;
}

bool ParseNumber(const std::string& text, long low, long high, int& out) {
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || n < low || n > high) return false;
  out = static_cast<int>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  cellmgr::ServerOptions opt;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--state") {
      opt.state = value;
    } else if (flag == "--scenario") {
      opt.scenario = value;
    } else if (flag == "--address") {
      opt.address = value;
    } else if (flag == "--wirelog") {
      opt.wirelog = value;
    } else if (flag == "--capture") {
      opt.capture = value;
    } else if (flag == "--port") {
      if (!ParseNumber(value, 1, 65535, opt.port)) return Usage();
    } else if (flag == "--ready") {
      if (!ParseNumber(value, 0, INT_MAX, opt.readyFd) || fcntl(opt.readyFd, F_GETFD) < 0)
        return Usage();
    } else {
      return Usage();
    }
  }
  if (opt.state.empty()) return Usage();
  if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("vorn-cellmgr: pipe");
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return cellmgr::ServerRun(opt, stopPipe[0]);
}
