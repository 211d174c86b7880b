#include <unistd.h>

#include <algorithm>

#include "conn.h"

namespace cellmgr {

namespace {

// Ports tried for a new session manager before giving up.
constexpr int kPortTries = 100;
// Type of an agent's conversation: no session type, never a query session.
constexpr int kAgentType = -1;

bool Matches(const Msg& want, const Msg& got) {
  if (want.code >= 0 && want.code != got.code) return false;
  if (want.fields.size() > got.fields.size()) return false;
  for (size_t i = 0; i < want.fields.size(); ++i)
    if (want.fields[i] != got.fields[i]) return false;
  return true;
}

std::string ExpectText(const Msg& want) {
  return want.code < 0 ? std::string("any") : MsgLogText(want);
}

// Takes the expect step at the front of the script with the message got.
void Expected(Server& s, Session& ss, const Msg& got) {
  const Msg want = ss.steps.front().msg;
  ss.steps.pop_front();
  if (!Matches(want, got)) Log(s, '!', *ss.conn, "expected " + ExpectText(want));
}

// The reply block of a query: among the blocks of its code whose fields
// lead the query's, those with the most fields; blocks alike are used in
// turn (counted under the index of the first), the last repeating.
const Script* PickReply(Server& s, const Msg& m) {
  const std::vector<Script>& blocks = s.sc.queries;
  std::vector<size_t> alike;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Script& b = blocks[i];
    if (!Matches(Msg{b.key, b.fields}, m)) continue;
    if (!alike.empty() && blocks[alike[0]].fields.size() > b.fields.size()) continue;
    if (!alike.empty() && blocks[alike[0]].fields != b.fields) alike.clear();
    alike.push_back(i);
  }
  if (alike.empty()) return nullptr;
  const int n = s.queriesUsed[static_cast<int>(alike[0])]++;
  return &blocks[alike[std::min<size_t>(static_cast<size_t>(n), alike.size() - 1)]];
}

// A query of a query session: its reply block runs before the rest of the
// script.
void AnswerQuery(Server& s, Session& ss, Conn& c, const Msg& m) {
  const Script* reply = PickReply(s, m);
  if (!reply) {
    Log(s, '!', c, "no reply for query " + std::to_string(m.code));
    return ConnSend(s, c, ResultAnswer(ResultMsg(kErrFormat, "Query", "no reply")), nullptr);
  }
  ss.steps.insert(ss.steps.begin(), reply->steps.begin(), reply->steps.end());
  SessionRun(s, ss);
}

}  // namespace

int SessionCreate(Server& s, int type, Session*& out) {
  auto ss = std::make_unique<Session>();
  for (int i = 0; i < kPortTries && ss->listenFd < 0; ++i) {
    ss->port = s.nextSmPort++;
    ss->listenFd = Listen(s, ss->port);
  }
  if (ss->listenFd < 0) return kErrNoSession;
  ss->number = static_cast<int>(s.sessions.size()) + 1;
  ss->type = type;
  const Script* script = PickScript(s.sc.sessions, s.scriptsUsed, type);
  if (!script) script = PickScript(s.sc.sessions, s.scriptsUsed, -1);
  if (script) ss->steps.assign(script->steps.begin(), script->steps.end());
  out = ss.get();
  s.sessions.push_back(std::move(ss));
  WireLogLine(s.log, '+', "sm" + std::to_string(out->number),
              "listen " + std::to_string(out->port) + " type " + std::to_string(type));
  return 0;
}

void AgentStart(Server& s, Conn& c) {
  auto ss = std::make_unique<Session>();
  ss->type = kAgentType;
  ss->conn = &c;
  ss->identified = true;  // the start request was its only greeting
  const Script* script = PickScript(s.sc.agents, s.agentsUsed, -1);
  ss->steps.assign(script->steps.begin(), script->steps.end());
  c.session = ss.get();
  s.agents.push_back(std::move(ss));
  SessionRun(s, *c.session);
}

void SessionPacket(Server& s, Conn& c, std::string_view payload) {
  Msg m;
  if (!ConnRecvMsg(s, c, payload, m)) return;
  Session& ss = *c.session;
  if (!ss.identified) {
    if (m.code == kMsgProtocol)
      return ConnSend(s, c, ProtocolAnswer(s.sc), FindFault(s, kMsgProtocol));
    if (m.code != kMsgId) Log(s, '!', c, "identification expected");
    ss.identified = true;
    return SessionRun(s, ss);
  }
  if (!ss.steps.empty() && ss.steps.front().kind == StepKind::kExpect) {
    Expected(s, ss, m);
    return SessionRun(s, ss);
  }
  if (ss.type == kSessionQuery) return AnswerQuery(s, ss, c, m);
  // Still sending or waiting out a delay: the message is for a later expect.
  if (!ss.steps.empty()) ss.early.push_back(std::move(m));
}

void SessionRun(Server& s, Session& ss) {
  while (ss.conn && ss.identified && !ss.steps.empty()) {
    if (Clock::now() < ss.wakeAt) return;
    Step st = ss.steps.front();
    switch (st.kind) {
      case StepKind::kExpect:
        if (ss.early.empty()) return;
        Expected(s, ss, ss.early.front());
        ss.early.pop_front();
        break;
      case StepKind::kDelay:
        ss.steps.pop_front();
        ss.wakeAt = Clock::now() + std::chrono::milliseconds(st.ms);
        break;
      case StepKind::kClose:
        ss.steps.pop_front();
        return ConnClose(s, *ss.conn, "close");
      case StepKind::kFault:
        ss.steps.pop_front();
        ss.fault = st.fault;
        ss.hasFault = true;
        break;
      case StepKind::kSend: {
        ss.steps.pop_front();
        Fault f = ss.fault;
        bool faulty = ss.hasFault;
        ss.hasFault = false;
        // Silent: this message and everything after it stay unsent.
        if (faulty && f.kind == FaultKind::kSilent) ss.steps.clear();
        ConnSend(s, *ss.conn, MsgAnswer(st.msg), faulty ? &f : nullptr);
        break;
      }
    }
  }
}

}  // namespace cellmgr
