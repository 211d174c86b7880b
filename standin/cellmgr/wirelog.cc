#include "wirelog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace cellmgr {

bool WireLogOpen(WireLog& log, const std::string& path) {
  log.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  return log.fd >= 0;
}

void WireLogClose(WireLog& log) {
  if (log.fd >= 0) close(log.fd);
  log.fd = -1;
}

void WireLogLine(const WireLog& log, char dir, std::string_view conn, std::string_view text) {
  if (log.fd < 0) return;
  std::string line;
  line.reserve(conn.size() + text.size() + 4);
  line.push_back(dir);
  line.push_back(' ');
  line += conn;
  line.push_back(' ');
  line += text;
  line.push_back('\n');
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(log.fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace cellmgr
