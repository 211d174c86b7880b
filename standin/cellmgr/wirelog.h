// The wire log: one line per message received ('<') or sent ('>'), per
// connection event ('+' opened, '-' closed), per injected fault ('*') and per
// protocol complaint ('!'), each written at once.
#pragma once

#include <string>
#include <string_view>

namespace cellmgr {

struct WireLog {
  int fd = -1;  // -1: no log
};

bool WireLogOpen(WireLog& log, const std::string& path);
void WireLogClose(WireLog& log);
// "<dir> <conn> <text>\n" in one write.
void WireLogLine(const WireLog& log, char dir, std::string_view conn, std::string_view text);

// The capture: every packet each connection received, in the order of the
// wire log, so that a client can make the same requests again (the floor of
// the programs' benchmark). Records: "+ CONN PORT\n" (accepted on local port
// PORT), "< CONN LEN\n" and the LEN payload bytes, "> CONN\n" (one packet
// sent), "- CONN\n" (closed). A WireLog with fd -1 captures nothing.
void CaptureEvent(const WireLog& capture, char dir, std::string_view conn, int fd);
void CapturePacket(const WireLog& capture, std::string_view conn, std::string_view payload);

}  // namespace cellmgr
