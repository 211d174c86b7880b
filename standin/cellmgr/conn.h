// Internal state of the stand-in's poll loop, shared by the inet service,
// the request server and the session managers.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scenario.h"
#include "store.h"
#include "wire.h"
#include "wirelog.h"

namespace cellmgr {

using Clock = std::chrono::steady_clock;

enum class ConnKind { kInet, kCrs, kSession };

// What one answer consists of, before faults and framing.
struct Answer {
  std::vector<Msg> msgs;  // messages first
  bool download = false;  // then the body as data chunks
  std::string body;
  bool hasResult = false;  // then the result
  Msg result;
};

struct Session;

// An answer held back, with the fault still to apply to it.
using Held = std::pair<Answer, std::optional<Fault>>;
// How long an answer is held at most.
constexpr std::chrono::seconds kHoldLimit{30};

struct Conn {
  int fd = -1;
  ConnKind kind = ConnKind::kInet;
  std::string name;  // inetN, crsN or smN in the wire log
  std::string in, out;
  bool closeWhenFlushed = false;
  bool closed = false;
  bool answered = false;  // inet: the one start request has been served
  // Request server: an upload in progress for `request`.
  bool uploading = false;
  Msg request;
  std::string upload;
  uint32_t rawExpected = 0;  // size of the raw chunk announced next
  bool lastChunk = false;
  Session* session = nullptr;
  // Answers held back until the release (fault hold), in order.
  std::deque<Held> held;
  Clock::time_point holdEnd{};
};

struct Session {
  int number = 0;
  int type = 0;
  int port = 0;
  int listenFd = -1;  // open until the session manager's one connection
  Conn* conn = nullptr;
  bool identified = false;
  std::deque<Step> steps;
  std::deque<Msg> early;  // received before the script reached its expect
  bool hasFault = false;  // fault for the next send
  Fault fault;
  Clock::time_point wakeAt{};
};

struct Server {
  Scenario sc;
  Store store;
  WireLog log;
  WireLog capture;       // the packets received, for a replaying client
  uint32_t address = 0;  // listening address, network order
  int inetPort = 0, crsPort = 0, nextSmPort = 0;
  int inetFd = -1, crsFd = -1;
  int releaseFd = -1;  // the release pipe of held answers, or -1
  std::vector<std::unique_ptr<Conn>> conns;
  std::vector<std::unique_ptr<Session>> sessions;
  std::map<int, int> requestsSeen;  // per request code, for fault occurrences
  std::map<int, int> scriptsUsed;   // per session type
  std::map<int, int> queriesUsed;   // per first query block of blocks alike
  std::map<int, int> agentsUsed;
  // Conversations of the integration agent, each on its inet connection.
  std::vector<std::unique_ptr<Session>> agents;
  int inetCount = 0, crsCount = 0;
};

void Log(const Server& s, char dir, const Conn& c, std::string_view text);
int Listen(const Server& s, int port);
void ConnClose(Server& s, Conn& c, const char* why);
void ConnFlush(Server& s, Conn& c);
// Applies the fault (may be NULL), frames the answer and queues it; held
// back behind a held answer, or for a fault hold.
void ConnSend(Server& s, Conn& c, Answer a, const Fault* fault);
// Sends the answers the connection holds back.
void ConnRelease(Server& s, Conn& c);
// Decodes and logs a received message; a malformed one closes the connection.
bool ConnRecvMsg(Server& s, Conn& c, std::string_view payload, Msg& m);
// Counts a request of this code and returns the scenario's fault for it.
const Fault* FindFault(Server& s, int code);
// Picks the next block with this key: blocks are used in order, the last repeats.
const Script* PickScript(const std::vector<Script>& blocks, std::map<int, int>& used, int key);

Msg ResultMsg(int err = 0, std::string_view function = "", std::string_view text = "");
// Answers of one message, or of a result alone.
Answer MsgAnswer(Msg m);
Answer ResultAnswer(Msg result);
Answer ProtocolAnswer(const Scenario& sc);

// A start request, or a message to the agent the connection started.
void InetPacket(Server& s, Conn& c, std::string_view payload);
void CrsPacket(Server& s, Conn& c, std::string_view payload);
void SessionPacket(Server& s, Conn& c, std::string_view payload);
// Creates a session manager for a started session; 0 or an error code.
int SessionCreate(Server& s, int type, Session*& out);
// Plays an agent block on the inet connection that asked for the agent.
void AgentStart(Server& s, Conn& c);
// Plays the script as far as it can go now.
void SessionRun(Server& s, Session& ss);

}  // namespace cellmgr
