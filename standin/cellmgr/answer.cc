/*
 * Turns an Answer into framed packets in a connection's output buffer and applies at most one
 * injected fault on the way. ConnSend is the centre: it queues behind a held answer, changes the
 * answer, flattens it with Serialize, changes single packets, and lets Payload and Frame make the
 * bytes. FindFault and PickScript choose what the scenario holds for a request; both advance
 * counters that outlive the connection, so calling them twice gives different results. ConnRelease
 * feeds held answers through ConnSend again.
 */
#include <algorithm>

#include "conn.h"

namespace cellmgr {

namespace {

enum class Encoding { kPlain, kUtf16Le, kUtf16Be };

// One packet of an answer, before framing.
struct OutItem {
  bool raw = false;  // a data chunk rather than a message
  Msg msg;
  std::string bytes;
  // Counts for messages only: Payload returns raw bytes before it looks at this, so a body must be
  // converted before it is cut into chunks.
  Encoding enc = Encoding::kPlain;
};

OutItem MsgItem(Msg m) {
  OutItem it;
  it.msg = std::move(m);
  return it;
}

OutItem RawItem(std::string bytes) {
  OutItem it;
  it.raw = true;
  it.bytes = std::move(bytes);
  return it;
}

// A chunk of a download: its announcement, then its bytes.
void AddChunk(std::vector<OutItem>& items, std::string part) {
  items.push_back(MsgItem(Msg{kMsgData, {std::to_string(part.size())}}));
  items.push_back(RawItem(std::move(part)));
}

std::vector<OutItem> Serialize(const Answer& a, const Scenario& sc) {
  std::vector<OutItem> items;
  for (const Msg& m : a.msgs) items.push_back(MsgItem(m));
  if (a.download) {
    // A chunk of size 0 only where the scenario asks for it (emptychunks):
    // after every chunk, and as an empty body, which is otherwise no chunk.
    const auto empty = [&] {
      for (int i = 0; i < sc.emptyChunks; ++i) AddChunk(items, "");
    };
    // With a chunk size of 4 a body of 10 bytes goes out as 4, 4 and 2. The size must be above 0,
    // or pos would not advance.
    for (size_t pos = 0; pos < a.body.size(); pos += sc.chunk) {
      AddChunk(items, a.body.substr(pos, sc.chunk));
      empty();
    }
    if (a.body.empty()) empty();
  }
  if (a.hasResult) items.push_back(MsgItem(a.result));
  return items;
}

std::string Payload(const OutItem& it) {
  if (it.raw) return it.bytes;
  std::string text = MsgEncode(it.msg);
  return it.enc == Encoding::kPlain ? text : ToUtf16(text, it.enc == Encoding::kUtf16Be);
}

std::string LogText(const OutItem& it) {
  if (it.raw) return "data " + std::to_string(it.bytes.size());
  // Indexed by the value of Encoding, so the order here must follow the enumerators.
  static constexpr const char* kPrefix[] = {"", "utf16le ", "utf16be "};
  return kPrefix[static_cast<int>(it.enc)] + MsgLogText(it.msg);
}

std::string FaultName(const Fault& f) {
  switch (f.kind) {
    case FaultKind::kError:
      return "error " + f.quadruple[0];
    case FaultKind::kClose:
      return "close";
    case FaultKind::kBadLength:
      return "badlength " + std::to_string(f.length);
    case FaultKind::kTruncate:
      return "truncate";
    case FaultKind::kUtf16Le:
      return "utf16le";
    case FaultKind::kUtf16Be:
      return "utf16be";
    case FaultKind::kWrongCode:
      return "wrongcode " + std::to_string(f.code);
    case FaultKind::kSilent:
      return "silent";
    case FaultKind::kHold:
      return "hold";
  }
  return "";
}

// The pointer goes into the vector and holds until that changes. In a download without leading
// messages the first message is the announcement of the first chunk, not the result.
OutItem* FirstMessage(std::vector<OutItem>& items) {
  auto it = std::find_if(items.begin(), items.end(), [](const OutItem& i) { return !i.raw; });
  return it == items.end() ? nullptr : &*it;
}

}  // namespace

void ConnRelease(Server& s, Conn& c) {
  std::deque<Held> held;
  // The queue must be empty before the loop, because ConnSend queues again while anything is held.
  // If a released answer has a hold fault of its own, it and those after it are queued anew in the
  // same order.
  held.swap(c.held);
  for (auto& [answer, fault] : held) ConnSend(s, c, std::move(answer), fault ? &*fault : nullptr);
}

void Log(const Server& s, char dir, const Conn& c, std::string_view text) {
  WireLogLine(s.log, dir, c.name, text);
  CaptureEvent(s.capture, dir, c.name, c.fd);
}

Msg ResultMsg(int err, std::string_view function, std::string_view text) {
  return Msg{kMsgResult,
             {std::to_string(err), err ? std::to_string(kErrSeverity) : "0", std::string(function),
              std::string(text)}};
}

Answer MsgAnswer(Msg m) {
  Answer a;
  a.msgs.push_back(std::move(m));
  return a;
}

Answer ResultAnswer(Msg result) {
  Answer a;
  a.hasResult = true;
  a.result = std::move(result);
  return a;
}

Answer ProtocolAnswer(const Scenario& sc) {
  Msg m = ResultMsg();
  m.code = kMsgProtocol;
  m.fields.insert(m.fields.end(), sc.protocol.begin(), sc.protocol.end());
  return MsgAnswer(std::move(m));
}

const Fault* FindFault(Server& s, int code) {
  // Counted even when no fault matches, and per server rather than per connection. Occurrence 0 in
  // the scenario matches each request of the code; the first matching line wins.
  int seen = ++s.requestsSeen[code];
  for (const RequestFault& rf : s.sc.faults)
    if (rf.code == code && (rf.occurrence == 0 || rf.occurrence == seen)) return &rf.fault;
  return nullptr;
}

const Script* PickScript(const std::vector<Script>& blocks, std::map<int, int>& used, int key) {
  std::vector<const Script*> match;
  for (const Script& b : blocks)
    if (b.key == key) match.push_back(&b);
  if (match.empty()) return nullptr;
  // With two matching blocks the calls pick index 0, 1, 1 and so on.
  int n = used[key]++;
  return match[std::min<size_t>(static_cast<size_t>(n), match.size() - 1)];
}

void ConnSend(Server& s, Conn& c, Answer a, const Fault* f) {
  if (c.closed) return;
  FaultKind kind = f ? f->kind : FaultKind::kClose;
  // Behind a held answer everything waits its turn.
  if (!c.held.empty()) {
    // The fault is copied along and is neither logged nor applied until the release.
    c.held.push_back({std::move(a), f ? std::optional<Fault>(*f) : std::nullopt});
    return;
  }
  if (f) Log(s, '*', c, "fault " + FaultName(*f));
  if (f && kind == FaultKind::kClose) return ConnClose(s, c, "close");
  if (f && kind == FaultKind::kSilent) return;
  if (f && kind == FaultKind::kHold) {
    // Stored without the hold, so that the release sends the answer instead of holding it again.
    c.held.push_back({std::move(a), std::nullopt});
    c.holdEnd = Clock::now() + kHoldLimit;
    return;
  }
  bool utf16 = f && (kind == FaultKind::kUtf16Le || kind == FaultKind::kUtf16Be);
  Encoding enc = kind == FaultKind::kUtf16Be ? Encoding::kUtf16Be : Encoding::kUtf16Le;
  if (f && kind == FaultKind::kError) a = ResultAnswer(Msg{kMsgResult, f->quadruple});
  // A text body turns into UTF-16; without a body the first message does.
  if (utf16 && a.download) a.body = ToUtf16(a.body, enc == Encoding::kUtf16Be);
  std::vector<OutItem> items = Serialize(a, s.sc);
  OutItem* first = FirstMessage(items);
  if (utf16 && !a.download && first) first->enc = enc;
  if (f && kind == FaultKind::kWrongCode && first) first->msg.code = f->code;
  if (f && kind == FaultKind::kBadLength) {
    // Only the header goes out; the connection stays open and later answers follow it directly.
    c.out += FrameHeader(f->length);
    Log(s, '>', c, "header " + std::to_string(f->length));
    items.clear();
  }
  if (f && kind == FaultKind::kTruncate && !items.empty()) {
    std::string payload = Payload(items[0]);
    // A payload of 5 bytes is announced as 5, but 2 are sent before the close.
    size_t sent = payload.size() / 2;
    c.out += FrameHeader(static_cast<uint32_t>(payload.size())) + payload.substr(0, sent);
    Log(s, '>', c, "truncated " + std::to_string(payload.size()) + " " + std::to_string(sent));
    c.closeWhenFlushed = true;
    items.clear();
  }
  for (const OutItem& it : items) {
    c.out += Frame(Payload(it));
    Log(s, '>', c, LogText(it));
  }
  ConnFlush(s, c);
}

}  // namespace cellmgr
