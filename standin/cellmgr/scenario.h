// The scenario of one run: what the stand-in answers, what the session
// managers play, which faults it injects and what the store starts with.
// The line format is described in README.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wire.h"

namespace cellmgr {

enum class FaultKind {
  kError,
  kClose,
  kBadLength,
  kTruncate,
  kUtf16Le,
  kUtf16Be,
  kWrongCode,
  kSilent,
  kHold
};

struct Fault {
  FaultKind kind = FaultKind::kClose;
  std::vector<std::string> quadruple;  // kError: code, severity, function, text, more fields
  uint32_t length = 0;                 // kBadLength: announced length
  int code = 0;                        // kWrongCode: code put in place
};

// Fault on the answer to a request code; occurrence 0 means every one.
struct RequestFault {
  int code = 0;
  int occurrence = 0;
  Fault fault;
};

enum class StepKind { kSend, kExpect, kDelay, kClose, kFault };

struct Step {
  StepKind kind = StepKind::kSend;
  Msg msg;      // kSend: the message; kExpect: code (-1 any) and leading fields
  int ms = 0;   // kDelay
  Fault fault;  // kFault: applied to the next send
};

// A session script (key = session type, -1 for any) or the reply to a query
// (key = query code; it answers only queries whose leading fields are these).
struct Script {
  int key = -1;
  std::vector<std::string> fields;
  std::vector<Step> steps;
};

struct StoreItem {
  std::string group, name, content;
  long long mtime = -1;  // -1: time of writing
};

struct Scenario {
  // Hello answer after the quadruple: rights, value, text, info, flags, manager.
  std::vector<std::string> hello = {"65535", "0", "cellmgr A.01.00", "", "0", "cellmgr"};
  // Protocol answer after the quadruple.
  std::vector<std::string> protocol = {"22", "100", "600", "331", "cellmgr", "1"};
  std::vector<std::pair<std::string, std::string>> options;
  int crsPort = 0;  // 0: inet port + 1
  int smPort = 0;   // first session-manager port; 0: inet port + 10
  size_t chunk = kDefaultChunk;
  int emptyChunks = 0;  // chunks of size 0 after each download chunk, or as an empty body
  std::vector<std::pair<std::string, std::string>> files;  // single-file id, content
  std::vector<StoreItem> items;
  std::vector<RequestFault> faults;
  std::vector<Script> sessions;
  std::vector<Script> queries;
  std::vector<Script> agents;  // conversations of the integration agent
};

// Parses scenario text; <PATH contents are read relative to baseDir.
// On failure err holds "line N: why".
// True when a fault of the scenario holds an answer back (FaultKind::kHold).
bool ScenarioHolds(const Scenario& sc);
bool ScenarioParse(std::string_view text, const std::string& baseDir, Scenario& sc,
                   std::string& err);
bool ScenarioLoad(const std::string& path, Scenario& sc, std::string& err);

}  // namespace cellmgr
