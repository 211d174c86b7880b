// Wire forms of the stand-in cell manager: the length-prefixed packet and the
// message text, plus the codes it speaks. Self-contained on purpose: the
// stand-in must not share code with the client libraries it is used to test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cellmgr {

// Largest packet payload accepted from a peer.
inline constexpr uint32_t kMaxPacket = 16777215;
// Largest download chunk unless the scenario says otherwise.
inline constexpr size_t kDefaultChunk = 81920;

// Message codes.
inline constexpr int kMsgId = 0;          // hello / identification
inline constexpr int kMsgStart = 2;       // start request to the inet service
inline constexpr int kMsgResult = 5;      // result, error quadruple first
inline constexpr int kMsgData = 24;       // announces one raw chunk
inline constexpr int kMsgItemList = 102;  // group listing: name, mtime pairs
inline constexpr int kMsgPort = 109;      // inet answer: request-server port
inline constexpr int kMsgOptions = 120;   // global options: name, value pairs
inline constexpr int kMsgProtocol = 267;  // protocol exchange

// Requests of the request server.
inline constexpr int kReqGetSingle = 202;
inline constexpr int kReqPutSingle = 203;
inline constexpr int kReqStartSession = 205;
inline constexpr int kReqListGroup = 211;
inline constexpr int kReqGetItem = 214;
inline constexpr int kReqPutItem = 215;
inline constexpr int kReqRemoveItem = 216;
inline constexpr int kReqOptions = 225;
inline constexpr int kReqPutBinItem = 257;
inline constexpr int kReqGetBinItem = 263;
// Administration requests: answered with a plain result (kReqExec adds the
// command's exit code); what they ask for is only logged.
inline constexpr int kReqRedebug = 227;
inline constexpr int kReqImportHost = 228;
inline constexpr int kReqExportHost = 229;
inline constexpr int kReqUpdateHost = 231;
inline constexpr int kReqExec = 234;
inline constexpr int kReqIsRunning = 235;
inline constexpr int kReqImportCluster = 246;
inline constexpr int kReqImportClusterNode = 247;
inline constexpr int kReqImportClusterVs = 248;
inline constexpr int kReqExportCluster = 249;
inline constexpr int kReqExportClusterNode = 250;
inline constexpr int kReqExportClusterVs = 251;
inline constexpr int kReqImportHostEx = 258;
inline constexpr int kReqImportInstallServer = 261;
inline constexpr int kReqExportInstallServer = 262;

// Services of the inet service.
inline constexpr int kServiceRequestServer = 15;
inline constexpr int kServiceAgent = 36;  // the integration agent

// Session type whose session manager answers queries.
inline constexpr int kSessionQuery = 2;

// Error codes answered in a result's quadruple.
inline constexpr int kErrBadId = 1001;
inline constexpr int kErrFormat = 1009;
inline constexpr int kErrIo = 1012;
inline constexpr int kErrNoEntry = 1013;
inline constexpr int kErrNoSession = 1602;
inline constexpr int kErrBadName = 1620;
inline constexpr int kErrSeverity = 2;

struct Msg {
  int code = 0;
  std::vector<std::string> fields;
};

// Message text: decimal code, NUL; per field a blank, its bytes, NUL; a NUL.
std::string MsgEncode(const Msg& m);
// Strict parse: the text must end exactly with its final NUL.
bool MsgDecode(std::string_view text, Msg& out);

std::string FrameHeader(uint32_t length);
std::string Frame(std::string_view payload);
uint32_t ReadBe32(const char* p);

// A field as printed in the wire log: quoted, non-printable bytes escaped.
std::string EscapeField(std::string_view field);
// code "field" "field" ...
std::string MsgLogText(const Msg& m);

// UTF-8 text (invalid bytes become U+FFFD) as UTF-16 with a byte-order mark.
std::string ToUtf16(std::string_view utf8, bool bigEndian);

}  // namespace cellmgr
