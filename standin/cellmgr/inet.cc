#include <charconv>

#include "conn.h"

namespace cellmgr {

namespace {

// Start request: node, "0", user, group, language, service, arguments.
constexpr size_t kServiceField = 5;

using StartFn = void (*)(Server&, Conn&, const Msg& req);

struct Service {
  int number;
  StartFn start;
};

// The request server: its port, and a second field the client only checks.
void RequestServer(Server& s, Conn& c, const Msg&) {
  ConnSend(s, c, MsgAnswer(Msg{kMsgPort, {std::to_string(s.crsPort), "0"}}),
           FindFault(s, kMsgStart));
}

// The integration agent talks on the connection that started it.
void Agent(Server& s, Conn& c, const Msg&) { AgentStart(s, c); }

constexpr Service kServices[] = {
    {kServiceRequestServer, RequestServer},
    {kServiceAgent, Agent},
};

}  // namespace

void InetPacket(Server& s, Conn& c, std::string_view payload) {
  if (c.session) return SessionPacket(s, c, payload);
  Msg m;
  if (!ConnRecvMsg(s, c, payload, m)) return;
  if (c.answered) return;  // one start request per connection; later ones are only logged
  c.answered = true;
  int number = -1;
  if (m.code == kMsgStart && m.fields.size() > kServiceField) {
    const std::string& f = m.fields[kServiceField];
    auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), number);
    if (ec != std::errc() || p != f.data() + f.size()) number = -1;
  }
  for (const Service& svc : kServices)
    if (svc.number == number && (number != kServiceAgent || !s.sc.agents.empty()))
      return svc.start(s, c, m);
  Log(s, '!', c, m.code == kMsgStart ? "unknown service" : "start request expected");
  ConnClose(s, c, "close");
}

}  // namespace cellmgr
