/*
 * Serves the request server's connections: each packet is a request, a data announcement or the
 * raw bytes announced before it, and the state in Conn tells which. CrsPacket sorts them, the
 * upload functions gather a body, and Answer1 finds the request's row in kRequests, runs its
 * handler and passes the answer to ConnSend with the scenario's fault. Handlers only fill in an
 * Answer; apart from StartSession's log line they write nothing to the wire log or connection
 * themselves.
 */
#include <charconv>

#include "conn.h"
#include "copyspec.h"

namespace cellmgr {

namespace {

// Largest upload body kept in memory.
constexpr size_t kMaxUpload = 256u << 20;

// The session key handed out for the N-th session.
constexpr const char* kKeyPrefix = "2026/12/12-";

struct Request;
using Handler = void (*)(Server&, const Request&, const Msg& req, const std::string& body, Answer&);

struct Request {
  int code;
  const char* name;  // function named in an error quadruple
  // A minimum: further fields are accepted. Handlers index the fields without a check of their
  // own, so this must cover the highest index they read.
  size_t fields;     // fields the request must carry
  bool upload;       // a body follows as data chunks
  Handler handle;
};

const char* ErrorText(int err) {
  switch (err) {
    case kErrBadId:
      return "invalid identifier";
    case kErrFormat:
      return "malformed request";
    case kErrIo:
      return "store not accessible";
    case kErrNoEntry:
      return "no such entry";
    case kErrNoSession:
      return "session manager not started";
    case kErrBadName:
      return "invalid item name";
  }
  return "";
}

void Result(const Request& r, int err, Answer& a) {
  a.hasResult = true;
  a.result = err ? ResultMsg(err, r.name, ErrorText(err)) : ResultMsg();
}

// On an error no data is announced and the client gets the result alone. An empty body that was
// read without error normally looks the same on the wire, so only the error number tells them
// apart.
void Download(const Request& r, int err, std::string body, Answer& a) {
  if (err == 0) {
    a.download = true;
    a.body = std::move(body);
  }
  Result(r, err, a);
}

void Hello(Server& s, const Request& r, const Msg&, const std::string&, Answer& a) {
  Result(r, 0, a);
  // The hello fields follow the result's own four in the same message.
  a.result.fields.insert(a.result.fields.end(), s.sc.hello.begin(), s.sc.hello.end());
}

void Protocol(Server& s, const Request&, const Msg&, const std::string&, Answer& a) {
  // Replaces the whole answer: the result fields travel inside the protocol message, and no
  // separate result follows.
  a = ProtocolAnswer(s.sc);
}

void Options(Server& s, const Request& r, const Msg&, const std::string&, Answer& a) {
  Msg m{kMsgOptions, {}};
  for (const auto& [name, value] : s.sc.options) {
    m.fields.push_back(name);
    m.fields.push_back(value);
  }
  a.msgs.push_back(std::move(m));
  Result(r, 0, a);
}

void GetSingle(Server& s, const Request& r, const Msg& req, const std::string&, Answer& a) {
  std::string body;
  int err = StoreGetSingle(s.store, req.fields[0], body);
  Download(r, err, std::move(body), a);
}

void PutSingle(Server& s, const Request& r, const Msg& req, const std::string& body, Answer& a) {
  Result(r, StorePutSingle(s.store, req.fields[0], body), a);
}

void ListGroup(Server& s, const Request& r, const Msg& req, const std::string&, Answer& a) {
  std::vector<std::pair<std::string, long long>> items;
  int err = StoreListGroup(s.store, req.fields[0], items);
  if (err == 0) {
    // Names and times alternate in one flat list. A group read without error but with no items
    // still gets this message, with no fields.
    Msg m{kMsgItemList, {}};
    for (auto& [name, mtime] : items) {
      m.fields.push_back(std::move(name));
      m.fields.push_back(std::to_string(mtime));
    }
    a.msgs.push_back(std::move(m));
  }
  Result(r, err, a);
}

void GetItem(Server& s, const Request& r, const Msg& req, const std::string&, Answer& a) {
  std::string body;
  int err = StoreGetItem(s.store, req.fields[0], req.fields[1], body);
  Download(r, err, std::move(body), a);
}

void PutItem(Server& s, const Request& r, const Msg& req, const std::string& body, Answer& a) {
  Result(r, StorePutItem(s.store, req.fields[0], req.fields[1], body), a);
}

void RemoveItem(Server& s, const Request& r, const Msg& req, const std::string&, Answer& a) {
  Result(r, StoreRemoveItem(s.store, req.fields[0], req.fields[1]), a);
}

bool ToInt(std::string_view t, long long& v) {
  // The whole text must be a number: "12x" stops before the end and fails, as does a leading space
  // or plus sign. A minus sign passes, so callers check the range themselves.
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && p == t.data() + t.size() && !t.empty();
}

// An administration request: nothing is run or changed, the wire log keeps
// what was asked.
void Admin(Server&, const Request& r, const Msg&, const std::string&, Answer& a) {
  Result(r, 0, a);
}

// The exit code of a command the stand-in does not run.
constexpr char kExecExitCode[] = "0";

void Exec(Server& s, const Request& r, const Msg& req, const std::string& body, Answer& a) {
  Admin(s, r, req, body, a);
  // Becomes the fifth field, behind the four of the result.
  a.result.fields.push_back(kExecExitCode);
}

// Type, option text, trace ranges, postfix, selection, language; the body is
// the start message, kept in the store for inspection with the verdict on
// its copy or consolidation specification (logged unless it read back).
void StartSession(Server& s, const Request& r, const Msg& req, const std::string& body, Answer& a) {
  long long type;
  // The range is checked here because the type is narrowed to int below.
  if (!ToInt(req.fields[0], type) || type < 0 || type > INT32_MAX) return Result(r, kErrFormat, a);
  Session* ss = nullptr;
  // The session comes first because its number names what is stored. ss may be null after a
  // failure, so it is used only while err is 0 or when there is a verdict, which needs err to have
  // been 0.
  int err = SessionCreate(s, static_cast<int>(type), ss);
  if (err == 0) err = StorePutSessionStart(s.store, ss->number, body);
  const std::string verdict = err == 0 ? CopySpecVerdict(body, s.sc.options) : "";
  if (!verdict.empty()) err = StorePutSessionRead(s.store, ss->number, verdict);
  // A specification that does not read back is logged by the first line of its verdict, but does
  // not make the request fail.
  if (!verdict.empty() && verdict != kReadBack)
    WireLogLine(s.log, '!', "sm" + std::to_string(ss->number),
                "specification " + verdict.substr(0, verdict.find('\n')));
  Result(r, err, a);
  if (err == 0) {
    a.result.fields.push_back(kKeyPrefix + std::to_string(ss->number));
    // The port is the sixth field; the client connects there to reach its session manager.
    a.result.fields.push_back(std::to_string(ss->port));
  }
}

// Searched from the top by code. Some handlers serve several rows: the binary item requests share
// those of the plain ones, and the administration requests share Admin, with only the name and
// field count differing.
constexpr Request kRequests[] = {
    {kMsgId, "Hello", 0, false, Hello},
    {kMsgProtocol, "Protocol", 0, false, Protocol},
    {kReqOptions, "GlobalOptions", 0, false, Options},
    {kReqGetSingle, "GetSingleFile", 1, false, GetSingle},
    {kReqPutSingle, "PutSingleFile", 2, true, PutSingle},
    {kReqListGroup, "GetGroupList", 1, false, ListGroup},
    {kReqGetItem, "GetGroupItem", 2, false, GetItem},
    {kReqPutItem, "PutGroupItem", 3, true, PutItem},
    {kReqRemoveItem, "RemoveGroupItem", 2, false, RemoveItem},
    {kReqGetBinItem, "GetBinaryGroupItem", 2, false, GetItem},
    {kReqPutBinItem, "PutBinaryGroupItem", 3, true, PutItem},
    {kReqStartSession, "StartSession", 6, true, StartSession},
    {kReqRedebug, "Redebug", 3, false, Admin},
    {kReqImportHost, "ImportHost", 2, false, Admin},
    {kReqImportHostEx, "ImportHostEx", 6, false, Admin},
    {kReqExportHost, "ExportHost", 2, false, Admin},
    {kReqUpdateHost, "UpdateHost", 2, false, Admin},
    {kReqImportCluster, "ImportCluster", 1, false, Admin},
    {kReqImportClusterNode, "ImportClusterNode", 2, false, Admin},
    {kReqImportClusterVs, "ImportClusterVS", 2, false, Admin},
    {kReqExportCluster, "ExportCluster", 1, false, Admin},
    {kReqExportClusterNode, "ExportClusterNode", 2, false, Admin},
    {kReqExportClusterVs, "ExportClusterVS", 2, false, Admin},
    {kReqImportInstallServer, "ImportInstallServer", 1, false, Admin},
    {kReqExportInstallServer, "ExportInstallServer", 1, false, Admin},
    {kReqExec, "Exec", 1, false, Exec},
    {kReqIsRunning, "IsRunning", 1, false, Admin},
};

// Stands in for a code without a row: no body is read, and the null handler makes Answer1 reply
// with a format error while the connection stays open.
constexpr Request kUnknown = {0, "Request", 0, false, nullptr};

const Request& FindRequest(int code) {
  for (const Request& r : kRequests)
    if (r.code == code) return r;
  return kUnknown;
}

void Answer1(Server& s, Conn& c, const Msg& req, const std::string& body) {
  const Request& r = FindRequest(req.code);
  Answer a;
  if (!r.handle || req.fields.size() < r.fields)
    Result(r, kErrFormat, a);
  else
    r.handle(s, r, req, body, a);
  // The fault is looked up after the handler has run, so it changes what is sent, not what the
  // handler did. An upload is counted when its body is complete, not when the request arrives.
  ConnSend(s, c, std::move(a), FindFault(s, req.code));
}

// Reads a data announcement of an upload: last-chunk flag, size.
void UploadMsg(Server& s, Conn& c, const Msg& m) {
  long long last = -1, size = -1;
  // Both numbers are checked before the size is narrowed to 32 bits. Any mismatch closes the
  // connection, since the position in the stream is then unknown.
  if (m.code != kMsgData || m.fields.size() != 2 || !ToInt(m.fields[0], last) ||
      !ToInt(m.fields[1], size) || last < 0 || last > 1 || size < 0 || size > kMaxPacket) {
    Log(s, '!', c, "data message expected");
    return ConnClose(s, c, "close");
  }
  c.lastChunk = last == 1;
  c.rawExpected = static_cast<uint32_t>(size);
  // Size 0 has no raw packet after it: with the last flag the upload ends here, without it the
  // next packet is read as another announcement.
  if (c.rawExpected == 0 && c.lastChunk) {
    c.uploading = false;
    Answer1(s, c, c.request, c.upload);
  }
}

void UploadChunk(Server& s, Conn& c, std::string_view payload) {
  Log(s, '<', c, "data " + std::to_string(payload.size()));
  if (payload.size() != c.rawExpected || c.upload.size() + payload.size() > kMaxUpload) {
    Log(s, '!', c, "data chunk of " + std::to_string(c.rawExpected) + " bytes expected");
    return ConnClose(s, c, "close");
  }
  c.upload += payload;
  // Back to 0 so that the next packet is decoded as a message again.
  c.rawExpected = 0;
  if (c.lastChunk) {
    c.uploading = false;
    Answer1(s, c, c.request, c.upload);
  }
}

}  // namespace

void CrsPacket(Server& s, Conn& c, std::string_view payload) {
  // Must come first: raw bytes may not be decoded as a message.
  if (c.rawExpected) return UploadChunk(s, c, payload);
  Msg m;
  if (!ConnRecvMsg(s, c, payload, m)) return;
  // Until the body is complete, any message other than a data announcement closes the connection,
  // even a valid request.
  if (c.uploading) return UploadMsg(s, c, m);
  // An upload's body is read even when the request lacks fields, so the
  // error result comes after it and the connection stays in step.
  if (FindRequest(m.code).upload) {
    c.uploading = true;
    c.request = std::move(m);
    // The body of an earlier upload on this connection is still here.
    c.upload.clear();
    return;
  }
  Answer1(s, c, m, "");
}

}  // namespace cellmgr
