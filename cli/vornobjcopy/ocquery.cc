#include "ocquery.h"

#include <cstdarg>
#include <span>

#include "cli.h"
#include "csa.h"
#include "dbg.h"
#include "erh.h"
#include "globopt.h"
#include "ocreply.h"
#include "safemem.h"
#include "str.h"
#include "strmsg.h"
#include "vornobjcopy.h"

static const char SrcId[] = "$Header: /src/cli/vornobjcopy/ocquery.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kFcn[] = "FindFullSessionList";
constexpr int kCellManager = 0;  // server table row
constexpr int kQuerySessionType = 2;

// Queries and their replies.
constexpr int kQueryLatestSession = 1024;
constexpr int kQueryObjectVersion = 1002;
constexpr int kQueryAllVersions = 1050;
constexpr int kReplyVersion = 1051;
constexpr int kQueryShortestChain = 1620;
constexpr int kReplyShortestChain = 1621;
constexpr int kQueryFullChain = 1052;
constexpr int kReplyFullChain = 1053;
constexpr int kReplyResult = 5;  // the last reply of every query
// Fixed values the queries pass on to the session manager.
constexpr int kLatestSessionFlag = 0;
constexpr int kAllVersionsFlag = 0;
constexpr int kChainLimit = 160;

// Remote errors that end a query with a note instead of a failure.
struct Note {
  int code;
  int msg;  // of the command's set
};
constexpr int kErrNoVersions = 1245;
constexpr int kErrNoCopies = 1246;
constexpr int kErrVersionsGone = 1252;
constexpr int kErrChainCut = 1254;
constexpr int kErrOriginalOnly = 1256;
constexpr Note kVersionNotes[] = {{kErrNoVersions, OcMsgNothingFurther},
                                  {kErrVersionsGone, OcMsgVersionsGone}};
constexpr Note kChainNotes[] = {{kErrNoCopies, OcMsgNothingFurther},
                                {kErrVersionsGone, OcMsgVersionsGone},
                                {kErrChainCut, OcMsgChainIncomplete},
                                {kErrOriginalOnly, OcMsgOriginalOnly}};

char QueryMsg[OcBufSize];  // each query is built here, apart from the start message
int QueryHandle = -1;      // the query session

// What a reply handler decides.
enum class Next { More, Done, Failed };

int Failed() {
  CliPrintError(StrEmptySentinel);
  OcRun.exitCode = OcExitFailure;
  return -1;
}

Next Fail() {
  Failed();
  return Next::Failed;
}

Next Malformed() {
  ERH_MARK(ERH_BADMSG, 0, kFcn, ERH_SEV_1);
  return Fail();
}

// Sends the query built in QueryMsg and hands every reply to handle until
// it is done; 0, or -1 after printing.
template <typename Handler>
int RunQuery(Handler handle) {
  if (WriteToSM(QueryHandle, QueryMsg) == -1) return Failed();
  for (;;) {
    char* text = nullptr;
    if (ReadFromSM(QueryHandle, &text) == -1) return Failed();
    if (text == nullptr) return -1;  // the operator disconnected
    const int code = StrParseStart(text);
    const Next next = code == -1 ? Malformed() : handle(code);
    SAFE_FREE(text);
    if (next != Next::More) return next == Next::Done ? 0 : -1;
  }
}

// The error of a final reply: none, or one with a note, ends the query
// well. The note's error is cleared so that it fails no later request.
Next EndOfQuery(std::span<const Note> notes) {
  if (ErhUnpackMsg() == -1) return Malformed();
  const int code = ErhErrno();
  if (code == 0) return Next::Done;
  for (const Note& note : notes) {
    if (note.code != code) continue;
    OcPrintMsg(false, note.msg);
    ERH_CLEAR();
    return Next::Done;
  }
  return Fail();
}

// A chain query: its records, then the final reply.
int RunChainQuery(int replyCode, int (*read)(IVec*), IVec* sessions) {
  return RunQuery([&](int code) {
    if (code == kReplyResult) return EndOfQuery(kChainNotes);
    if (code != replyCode || read(sessions) == -1) return Malformed();
    return Next::More;
  });
}

// Begins the query of code in QueryMsg with the fields packed by format.
int Build(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc =
      StrStartList(QueryMsg, OcBufSize, code, nullptr) == -1 ? -1 : StrPackV(format, args);
  va_end(args);
  return rc == -1 ? Failed() : 0;
}

}  // namespace

int FindLatestSessionID(const char* objectName, char* session) {
  if (Build(kQueryLatestSession, "%s%d%d", objectName, kLatestSessionFlag,
            GlobalOptions.OnlyValidObj) == -1)
    return -1;
  *session = '\0';
  if (RunQuery([&](int code) {
        OcReadLatestSession(session, OcSessionLen + 1);
        return code == kReplyResult ? Next::Done : Next::More;
      }) == -1)
    return -1;
  return *session != '\0' ? 0 : -1;
}

int FindObjectVersionID(const char* objectName, const char* session, char* versionId) {
  if (Build(kQueryObjectVersion, "%s%s", objectName, session) == -1) return -1;
  return RunQuery([&](int code) {
    if (ErhUnpackMsg() == -1) return Malformed();
    if (ErhErrno() != 0) return Fail();
    if (OcReadVersionId(versionId, OcVersionIdLen + 1) == -1) return Malformed();
    return code == kReplyResult ? Next::Done : Next::More;
  });
}

int ListAllOVer(const char* objectName) {
  if (Build(kQueryAllVersions, "%s%d", objectName, kAllVersionsFlag) == -1) return -1;
  return RunQuery([](int code) {
    if (code == kReplyResult) return EndOfQuery(kVersionNotes);
    return code == kReplyVersion ? Next::More : Malformed();
  });
}

int ListShortestCopyChain(const char* versionId, IVec* sessions) {
  if (Build(kQueryShortestChain, "%s%d", versionId, kChainLimit) == -1) return -1;
  return RunChainQuery(kReplyShortestChain, OcReadShortestChain, sessions);
}

int ListFullCopyChain(const char* versionId, IVec* sessions) {
  if (Build(kQueryFullChain, "%s%s", versionId, "") == -1) return -1;
  return RunChainQuery(kReplyFullChain, OcReadFullChain, sessions);
}

int OcQueryOpen(void) {
  if (MCsaInit(OcRun.server) == -1) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] CsaInit failed!", kFcn);
    OcRun.exitCode = OcExitFailure;
    return -1;
  }
  StrStartList(QueryMsg, OcBufSize, MSG_OPTIONS, nullptr);
  QueryHandle = MCsaStartSession(kCellManager, kQuerySessionType, QueryMsg);
  if (QueryHandle == -1) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] CsaStartSession failed!", kFcn);
    OcRun.exitCode = OcExitFailure;
    CsaExit();
    return -1;
  }
  return 0;
}

void OcQueryClose(void) {
  MCsaDisconnectSession(QueryHandle);
  QueryHandle = -1;
  CsaExit();
}

int FindFullSessionList(const char* objectName, IVec* sessions) {
  if (!OcReadServer() || OcQueryOpen() == -1) return 1;
  int result = 1;
  char base[OcSessionLen + 1] = "";
  char versionId[OcVersionIdLen + 1] = "";
  if (!StrIsEmpty(OcRun.baseSession)) {
    StrCopyBuf(base, OcRun.baseSession);
    OcRun.baseSession[0] = '\0';  // a -session value serves one -full only
  } else if (FindLatestSessionID(objectName, base) == -1) {
    OcPrintMsg(false, OcMsgFullFailed);
    OcRun.exitCode = OcExitUsage;
    base[0] = '\0';
  }
  if (base[0] != '\0' && FindObjectVersionID(objectName, base, versionId) == 0 &&
      ListAllOVer(objectName) == 0 && ListShortestCopyChain(versionId, sessions) == 0)
    result = 0;
  OcQueryClose();
  return result;
}
