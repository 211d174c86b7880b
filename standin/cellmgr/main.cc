// vorn-cellmgr --state DIR [--scenario FILE] [--port N] [--wirelog FILE]
// The stand-in cell manager for tests and the demo; stops on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server.h"

static const char SrcId[] = "$Header: /src/standin/cellmgr/main.cc /main/1 2026/12/12 vorn $";

namespace {

int stopPipe[2] = {-1, -1};

void OnStop(int) {
  char b = 1;
  ssize_t n = write(stopPipe[1], &b, 1);
  (void)n;
}

int Usage() {
  std::fprintf(stderr,
               "usage: vorn-cellmgr --state DIR [--scenario FILE] [--port N] [--wirelog FILE]\n");
  return 2;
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
    } else if (flag == "--wirelog") {
      opt.wirelog = value;
    } else if (flag == "--port") {
      char* end = nullptr;
      long port = std::strtol(value.c_str(), &end, 10);
      if (*end || port < 1 || port > 65535) return Usage();
      opt.port = static_cast<int>(port);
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
