/*
 * Turns scenario text into a Scenario, one line at a time. ScenarioLoad reads the file and passes
 * its text to ScenarioParse, where SplitLine cuts a line into words, kDirectives picks a handler
 * by name and by whether a block is open, and the handler checks the words and stores them
 * straight into the Scenario. A session, query or agent line leaves Parser::block on its new
 * Script, and step lines append to that until end clears it. The first error stops the parse, and
 * ScenarioParse puts the line number before its text. ScenarioHolds searches a finished Scenario
 * for hold faults.
 */
#include "scenario.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace cellmgr {

namespace {

// The quoted flag outlives splitting because it changes meaning later: a quoted first word is
// never a directive, and a quoted "<x" is text, not a path.
struct Word {
  std::string text;
  bool quoted = false;
};

using Words = std::vector<Word>;

// Gives -1 for a character that is no hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits one line into words: blanks separate, "..." quotes with the escapes
// \\ \" \n \r \t \0 \xHH, and # starts a comment where a word could start.
bool SplitLine(std::string_view line, Words& words, std::string& err) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Word w{"", true};
      for (++i;; ++i) {
        if (i >= line.size()) {
          err = "unterminated quote";
          return false;
        }
        // Leaves i on the closing quote; the step after the loop passes it. No blank is needed
        // afterwards, so "a"b makes two words.
        if (line[i] == '"') break;
        if (line[i] != '\\') {
          w.text.push_back(line[i]);
          continue;
        }
        if (++i >= line.size()) {
          err = "backslash at end of line";
          return false;
        }
        switch (line[i]) {
          case 'n':
            w.text.push_back('\n');
            break;
          case 'r':
            w.text.push_back('\r');
            break;
          case 't':
            w.text.push_back('\t');
            break;
          case '0':
            w.text.push_back('\0');
            break;
          case '\\':
            w.text.push_back('\\');
            break;
          case '"':
            w.text.push_back('"');
            break;
          case 'x': {
            // Here i is on the x, so both digits exist only if i + 2 is still inside the line. A
            // bad first digit makes lo -1 too, which lets one test cover both. For \x41, hi is 4
            // and lo is 1, giving 4 * 16 + 1 = 65, the letter A.
            int hi = i + 2 < line.size() ? HexValue(line[i + 1]) : -1;
            int lo = hi >= 0 ? HexValue(line[i + 2]) : -1;
            if (lo < 0) {
              err = "bad \\x escape";
              return false;
            }
            w.text.push_back(static_cast<char>(hi * 16 + lo));
            // Stops on the second digit, since the loop itself steps once more.
            i += 2;
            break;
          }
          default:
            err = std::string("unknown escape \\") + line[i];
            return false;
        }
      }
      ++i;
      words.push_back(std::move(w));
    } else {
      // A bare word runs to the next blank, so quotes, backslashes and # inside it are plain
      // characters: a#b is one word.
      size_t end = line.find_first_of(" \t\r", i);
      if (end == std::string_view::npos) end = line.size();
      words.push_back({std::string(line.substr(i, end - i)), false});
      i = end;
    }
  }
  return true;
}

// The whole word must be a number: 12x fails because p stops before e, and a value too big for
// long long fails through ec. A leading zero does not mean octal, so 010 is ten.
bool ToInt(const Word& w, long long& v) {
  const char* b = w.text.data();
  const char* e = b + w.text.size();
  int base = 10;
  if (w.text.size() > 2 && w.text[0] == '0' && (w.text[1] == 'x' || w.text[1] == 'X')) {
    b += 2;
    base = 16;
  }
  auto [p, ec] = std::from_chars(b, e, v, base);
  return ec == std::errc() && p == e && b != e;
}

struct Parser {
  Scenario& sc;
  std::string baseDir;
  // Points into a vector of sc, which would move its elements if it grew. That cannot happen while
  // the block is open, because the directives that add blocks are not accepted inside one.
  Script* block = nullptr;  // open session or query block
  std::string err;

  // Returns false so that a handler can record the reason and give up in one return statement.
  bool Fail(std::string why) {
    err = std::move(why);
    return false;
  }

  bool Int(const Word& w, long long lo, long long hi, long long& v) {
    if (!ToInt(w, v) || v < lo || v > hi) return Fail("bad number '" + w.text + "'");
    return true;
  }

  // Checks the range as long long before narrowing, so lo and hi must themselves fit an int. On
  // failure v keeps its old value.
  bool Int(const Word& w, long long lo, long long hi, int& v) {
    long long x;
    if (!Int(w, lo, hi, x)) return false;
    v = static_cast<int>(x);
    return true;
  }

  // Quoted: the text; bare <PATH: the file's bytes; else the bare word.
  bool Content(const Word& w, std::string& out) {
    if (w.quoted || w.text.empty() || w.text[0] != '<') {
      out = w.text;
      return true;
    }
    std::string path = w.text.substr(1);
    // A relative path counts from the scenario's own directory, not from where the process was
    // started.
    if (!path.empty() && path[0] != '/') path = baseDir + "/" + path;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
  }

  static std::vector<std::string> Texts(const Words& w, size_t from) {
    std::vector<std::string> t;
    for (size_t i = from; i < w.size(); ++i) t.push_back(w[i].text);
    return t;
  }

  // KIND [ARGS] from words[from].
  bool ParseFault(const Words& w, size_t from, Fault& f) {
    static constexpr struct {
      const char* name;
      FaultKind kind;
      size_t args;
    } kKinds[] = {
        {"error", FaultKind::kError, 4},         {"close", FaultKind::kClose, 0},
        {"badlength", FaultKind::kBadLength, 1}, {"truncate", FaultKind::kTruncate, 0},
        {"utf16le", FaultKind::kUtf16Le, 0},     {"utf16be", FaultKind::kUtf16Be, 0},
        {"wrongcode", FaultKind::kWrongCode, 1}, {"silent", FaultKind::kSilent, 0},
        {"hold", FaultKind::kHold, 0},
    };
    if (from >= w.size()) return Fail("fault kind missing");
    for (const auto& k : kKinds) {
      if (w[from].text != k.name) continue;
      size_t n = w.size() - from - 1;
      // Two kinds bend the fixed argument count: badlength may leave its length out, and error may
      // carry fields beyond its four.
      bool optionalLength = k.kind == FaultKind::kBadLength && n == 0;
      bool moreFields = k.kind == FaultKind::kError && n > k.args;
      if (n != k.args && !optionalLength && !moreFields)
        return Fail(std::string("fault ") + k.name + " takes " + std::to_string(k.args) +
                    " arguments");
      f = Fault{};
      f.kind = k.kind;
      long long v = 0;
      if (k.kind == FaultKind::kError) {
        // The code is only checked to be a number here; the quadruple keeps it as text, spelled as
        // the scenario wrote it.
        if (!Int(w[from + 1], INT32_MIN, INT32_MAX, v)) return false;
        f.quadruple = Texts(w, from + 1);
      } else if (k.kind == FaultKind::kBadLength) {
        // Without an argument, announce the largest length that four bytes can hold.
        f.length = 0xFFFFFFFFu;
        if (!optionalLength) {
          if (!Int(w[from + 1], 0, 0xFFFFFFFFLL, v)) return false;
          f.length = static_cast<uint32_t>(v);
        }
      } else if (k.kind == FaultKind::kWrongCode) {
        if (!Int(w[from + 1], INT32_MIN, INT32_MAX, f.code)) return false;
      }
      return true;
    }
    return Fail("unknown fault '" + w[from].text + "'");
  }

  // Reads w[from] unchecked, so callers must know that the word exists; send gets this from its
  // minimum of one argument.
  bool MsgFrom(const Words& w, size_t from, Msg& m) {
    if (!Int(w[from], INT32_MIN, INT32_MAX, m.code)) return false;
    m.fields = Texts(w, from + 1);
    return true;
  }
};

using Handler = bool (*)(Parser&, const Words&);

// The argument counts leave out the directive's name. ScenarioParse checks them before the call,
// which is why handlers index w without looking at its size.
struct Directive {
  const char* name;
  size_t minArgs, maxArgs;
  bool inBlock;  // a step of a session or query block
  Handler handle;
};

// The rights word, written in decimal or hex, travels as unsigned decimal.
bool DoRights(Parser& p, const Words& w) {
  // Only the first hello field changes: rights 0x1800 stores "6144" and leaves the other five
  // alone.
  long long v;
  if (!p.Int(w[1], 0, UINT32_MAX, v)) return false;
  p.sc.hello[0] = std::to_string(v);
  return true;
}

// The rights word is w[1] in both directives, so DoRights can check the same words and rewrite
// field 0. Of several hello and rights lines, the later one wins for that field.
bool DoHello(Parser& p, const Words& w) {
  p.sc.hello = Parser::Texts(w, 1);
  return DoRights(p, w);
}

bool DoProtocol(Parser& p, const Words& w) {
  p.sc.protocol = Parser::Texts(w, 1);
  return true;
}

bool DoOption(Parser& p, const Words& w) {
  p.sc.options.emplace_back(w[1].text, w[2].text);
  return true;
}

// Zero is refused because a stored 0 means that the port is derived from the inet port.
bool DoCrsPort(Parser& p, const Words& w) { return p.Int(w[1], 1, 65535, p.sc.crsPort); }
bool DoSmPort(Parser& p, const Words& w) { return p.Int(w[1], 1, 65535, p.sc.smPort); }

bool DoChunk(Parser& p, const Words& w) {
  long long v;
  if (!p.Int(w[1], 1, kMaxPacket, v)) return false;
  p.sc.chunk = static_cast<size_t>(v);
  return true;
}

// More would only make an answer needlessly long.
constexpr int kMaxEmptyChunks = 1000;

bool DoEmptyChunks(Parser& p, const Words& w) {
  return p.Int(w[1], 0, kMaxEmptyChunks, p.sc.emptyChunks);
}

bool DoFile(Parser& p, const Words& w) {
  std::string content;
  if (!p.Content(w[2], content)) return false;
  p.sc.files.emplace_back(w[1].text, std::move(content));
  return true;
}

bool DoItem(Parser& p, const Words& w) {
  StoreItem item{w[1].text, w[2].text, "", -1};
  if (!p.Content(w[3], item.content)) return false;
  // Without a fourth argument mtime stays -1, the mark for time of writing; an explicit 0 is a
  // real time.
  if (w.size() > 4 && !p.Int(w[4], 0, INT64_MAX, item.mtime)) return false;
  p.sc.items.push_back(std::move(item));
  return true;
}

bool DoFault(Parser& p, const Words& w) {
  RequestFault rf;
  const std::string& sel = w[1].text;
  // The selector is CODE or CODE:N. For 0:2 the code is 0 and the occurrence 2; for 202 there is
  // no colon, substr takes the whole word and the occurrence stays 0, meaning every one. Writing
  // :0 is refused.
  size_t colon = sel.find(':');
  if (!p.Int(Word{sel.substr(0, colon)}, INT32_MIN, INT32_MAX, rf.code)) return false;
  if (colon != std::string::npos &&
      !p.Int(Word{sel.substr(colon + 1)}, 1, INT32_MAX, rf.occurrence))
    return false;
  if (!p.ParseFault(w, 2, rf.fault)) return false;
  p.sc.faults.push_back(std::move(rf));
  return true;
}

bool DoSession(Parser& p, const Words& w) {
  Script s;
  // A star leaves the key at -1, for any type. Negative numbers are refused, so no number can be
  // mistaken for it.
  if (w[1].text != "*" && !p.Int(w[1], 0, INT32_MAX, s.key)) return false;
  p.sc.sessions.push_back(std::move(s));
  p.block = &p.sc.sessions.back();
  return true;
}

bool DoAgent(Parser& p, const Words&) {
  p.sc.agents.emplace_back();
  p.block = &p.sc.agents.back();
  return true;
}

bool DoQuery(Parser& p, const Words& w) {
  Script s;
  if (!p.Int(w[1], INT32_MIN, INT32_MAX, s.key)) return false;
  s.fields = Parser::Texts(w, 2);
  p.sc.queries.push_back(std::move(s));
  p.block = &p.sc.queries.back();
  return true;
}

// Appends a step to the open block (a failed parse discards the scenario).
Step& NewStep(Parser& p, StepKind kind) {
  // The step is in the script before its arguments are parsed, and the reference holds only until
  // the next step is added.
  Step& s = p.block->steps.emplace_back();
  s.kind = kind;
  return s;
}

bool DoSend(Parser& p, const Words& w) { return p.MsgFrom(w, 1, NewStep(p, StepKind::kSend).msg); }

bool DoExpect(Parser& p, const Words& w) {
  Msg& m = NewStep(p, StepKind::kExpect).msg;
  // Set first, so that a bare expect accepts any code; MsgFrom overwrites it when a code is given.
  m.code = -1;
  return w.size() == 1 || p.MsgFrom(w, 1, m);
}

bool DoDelay(Parser& p, const Words& w) {
  return p.Int(w[1], 0, 600000, NewStep(p, StepKind::kDelay).ms);
}

bool DoClose(Parser& p, const Words&) {
  NewStep(p, StepKind::kClose);
  return true;
}

bool DoStepFault(Parser& p, const Words& w) {
  return p.ParseFault(w, 1, NewStep(p, StepKind::kFault).fault);
}

bool DoEnd(Parser& p, const Words&) {
  p.block = nullptr;
  return true;
}

constexpr size_t kMany = SIZE_MAX;

// The name fault stands here twice, once for answers to requests and once as a step; inBlock tells
// them apart. A name must be unique within each of the two groups, as the search keeps the last
// match.
constexpr Directive kDirectives[] = {
    {"hello", 6, 6, false, DoHello},
    {"rights", 1, 1, false, DoRights},
    {"protocol", 6, 6, false, DoProtocol},
    {"option", 2, 2, false, DoOption},
    {"crsport", 1, 1, false, DoCrsPort},
    {"smport", 1, 1, false, DoSmPort},
    {"chunk", 1, 1, false, DoChunk},
    {"emptychunks", 1, 1, false, DoEmptyChunks},
    {"file", 2, 2, false, DoFile},
    {"item", 3, 4, false, DoItem},
    {"fault", 2, kMany, false, DoFault},
    {"session", 1, 1, false, DoSession},
    {"query", 1, kMany, false, DoQuery},
    {"agent", 0, 0, false, DoAgent},
    // Steps of a block.
    {"send", 1, kMany, true, DoSend},
    {"expect", 0, kMany, true, DoExpect},
    {"delay", 1, 1, true, DoDelay},
    {"close", 0, 0, true, DoClose},
    {"fault", 1, kMany, true, DoStepFault},
    {"end", 0, 0, true, DoEnd},
};

}  // namespace

bool ScenarioParse(std::string_view text, const std::string& baseDir, Scenario& sc,
                   std::string& err) {
  Parser p{sc, baseDir, nullptr, ""};
  size_t lineNo = 0;
  auto fail = [&](const std::string& why) {
    err = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (!text.empty()) {
    ++lineNo;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line may lack its newline; the rest then becomes empty and the loop ends.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    Words w;
    if (!SplitLine(line, w, p.err)) return fail(p.err);
    // Blank and comment lines are skipped only after being counted, so error messages match the
    // file's numbering.
    if (w.empty()) continue;
    const Directive* d = nullptr;
    for (const Directive& cand : kDirectives)
      if (w[0].text == cand.name && !w[0].quoted && cand.inBlock == (p.block != nullptr)) d = &cand;
    if (!d) return fail("'" + w[0].text + (p.block ? "' is not a step" : "' is not a directive"));
    size_t n = w.size() - 1;
    if (n < d->minArgs || n > d->maxArgs) return fail("wrong number of words after " + w[0].text);
    if (!d->handle(p, w)) return fail(p.err);
  }
  // The number reported is that of the last line read, not of the line that opened the block.
  if (p.block) return fail("block not closed by end");
  return true;
}

bool ScenarioHolds(const Scenario& sc) {
  const auto holds = [](const Fault& f) { return f.kind == FaultKind::kHold; };
  for (const RequestFault& rf : sc.faults)
    if (holds(rf.fault)) return true;
  // All three lists hold Scripts, and a hold can sit in a step of any of them.
  for (const auto* blocks : {&sc.sessions, &sc.queries, &sc.agents})
    for (const Script& b : *blocks)
      for (const Step& st : b.steps)
        if (st.kind == StepKind::kFault && holds(st.fault)) return true;
  return false;
}

bool ScenarioLoad(const std::string& path, Scenario& sc, std::string& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err = "cannot read " + path;
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  size_t slash = path.rfind('/');
  // A path without a slash means the current directory. For /scenario the base is empty, and
  // Content's added slash still makes a correct path from the root.
  std::string base = slash == std::string::npos ? "." : path.substr(0, slash);
  if (!ScenarioParse(ss.str(), base, sc, err)) {
    err = path + ": " + err;
    return false;
  }
  return true;
}

}  // namespace cellmgr
