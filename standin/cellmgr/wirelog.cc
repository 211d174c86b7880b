/*
 * Appends text lines to the wire log and binary records to the capture, both held as a WireLog
 * whose descriptor of -1 turns every write into a no-op. Each entry is built whole in memory and
 * then handed to WriteAll, so it normally reaches the file in a single write.
 */
#include "wirelog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace cellmgr {

bool WireLogOpen(WireLog& log, const std::string& path) {
  log.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  return log.fd >= 0;
}

void WireLogClose(WireLog& log) {
  if (log.fd >= 0) close(log.fd);
  log.fd = -1;
}

namespace {

void WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    // An interrupted write is tried again; any other failure drops the rest of the entry without
    // telling the caller.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string Record(char dir, std::string_view conn, std::string_view rest) {
  std::string line;
  line.push_back(dir);
  line.push_back(' ');
  line += conn;
  if (!rest.empty()) {
    line.push_back(' ');
    line += rest;
  }
  line.push_back('\n');
  return line;
}

}  // namespace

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
  WriteAll(log.fd, line);
}

void CaptureEvent(const WireLog& capture, char dir, std::string_view conn, int fd) {
  if (capture.fd < 0) return;
  // Only an opening needs the socket, to learn the local port it was accepted on; fd is not used
  // for the other directions.
  if (dir == '+') {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return;
    WriteAll(capture.fd, Record(dir, conn, std::to_string(ntohs(local.sin_port))));
  } else if (dir == '>' || dir == '-') {
    WriteAll(capture.fd, Record(dir, conn, {}));
  }
}

void CapturePacket(const WireLog& capture, std::string_view conn, std::string_view payload) {
  if (capture.fd < 0) return;
  // The payload may hold newlines and NULs, so a reader must take exactly the stated number of
  // bytes rather than look for a line end.
  WriteAll(capture.fd, Record('<', conn, std::to_string(payload.size())) + std::string(payload));
}

}  // namespace cellmgr
