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

}  // namespace cellmgr
