// Sessions: start or join a session through a request server, connect to
// its session manager and identify, read and write session messages,
// disconnect, and the small session queries.
#include <climits>
#include <cstring>
#include <string>

#include "csa.h"
#include "csaint.h"
#include "dbg.h"
#include "env.h"
#include "erh.h"
#include "ipc.h"
#include "nls.h"
#include "str.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cs/csa/csasession.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kProtNegSm[] = "ZX3_PROTNEG_CSA_SM";
constexpr char kBarWord[] = "-bar";

bool IsBarType(int type) { return type == CSA_SESSION_BAR1 || type == CSA_SESSION_BAR2; }

bool ValidType(int type) {
  return type >= 0 && type <= CSA_SESSION_TYPE_MAX && type != 9 && type != 15;
}

int CheckHandle(int handle, const char* fn) {
  return csaI_checkIndex(fn, handle, CSA_MAX_SESSIONS);
}

int CheckSlots(const char* fn) {
  if (CsaSessionCount < CSA_MAX_SESSIONS) return 0;
  ERH_MARK(CSA_ESESSIONSFULL, 0, fn, ERH_SEV_1);
  return -1;
}

// The option text of request 205 from the start message: its second field
// for the "-bar" types, else empty.
int StartOptions(const char* text, int type, std::string& options, const char* fn) {
  StrMsg start;
  StrMsgInit(&start);
  bool ok = text != nullptr && StrMsgParseStart(&start, const_cast<char*>(text)) == MSG_OPTIONS;
  if (ok && IsBarType(type)) {
    char* bar = nullptr;
    char* opts = nullptr;
    ok = StrMsgParseFields(&start, 2, &bar, &opts) == 0 && strcmp(bar, kBarWord) == 0;
    if (ok) options = opts;
  }
  StrMsgFreeBuffers(&start);
  if (!ok) ERH_MARK(ERH_BADMSG, 0, fn, ERH_SEV_1);
  return ok ? 0 : -1;
}

// Session key and session-manager port (or type and port) of the answer.
int AnswerFields(const char* fn, char** first, int* port) {
  char* portText = nullptr;
  if (StrMsgParseFields(CsaClientMsg, 2, first, &portText) != 0 ||
      (*port = csaI_port(portText)) < 0) {
    csaI_protocolError(fn, "session answer lacks a valid port");
    return -1;
  }
  return 0;
}

// MSG_PROTOCOL exchange on a session-manager connection.
int Negotiate(int handle) {
  DBG_TRACE(CSA_LVL_BIND, "Starting protocol negotiation with SM.");
  if (csaI_protocolRequest() != 0) return -1;
  if (IpcSendStrMsgL(handle, CsaClientMsg) <= 0 || IpcReceiveStrMsgL(handle, CsaClientMsg) <= 0) {
    ERH_PROMOTE(CSA_ECOMM);
    return -1;
  }
  return csaI_protocolAnswer();
}

// Identifies on the new session-manager connection and records the session;
// the handle, or -1 with the connection closed.
int Join(int handle, const char* key, int port, int type, bool negotiate, const char* fn) {
  int r = 0;
  if (handle >= CSA_MAX_SESSIONS) {
    ERH_MARK(CSA_ESESSIONSFULL, 0, fn, ERH_SEV_1);
    r = -1;
  }
  if (r == 0 && negotiate) r = Negotiate(handle);
  if (r == 0 && IpcSendData(handle, CsaMsgIdText, StrMsgLen(CsaMsgIdText)) <= 0) {
    ERH_PROMOTE(CSA_ECOMM);
    r = -1;
  }
  if (r != 0) {
    IpcCloseConnection(handle);
    return -1;
  }
  // A row still marked from a session whose connection ended with the IPC
  // library (CsaExit leaves the table alone) is taken over, not counted twice.
  CsaSessionEntry& s = CsaSessionTable[handle];
  if (!s.inUse) ++CsaSessionCount;
  memset(&s, 0, sizeof s);
  StrCopyBuf(s.key, key);
  s.smPort = port;
  s.type = type;
  s.inUse = 1;
  return handle;
}

// An interrupted read or write (3037) becomes 1617, any other failure 1011.
int TransferFailed() {
  ERH_PROMOTE(ErhErrno() == EIPCINTR ? CSA_EINTR : CSA_ECOMM);
  return -1;
}

}  // namespace

int MCsaStartSession(int row, int type, const char* startMsg) {
  static const char fn[] = "MCsaStartSession";
  if (CsaCheckRow(row, fn) != 0) return -1;
  if (!ValidType(type)) {
    ERH_MARK(ERH_BADPARAM, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  if (CheckSlots(fn) != 0) return -1;
  const char* text = startMsg != nullptr ? startMsg : StrGetBuf();
  std::string options;
  if (StartOptions(text, type, options, fn) != 0) return -1;
  bool retried = false;
  for (;;) {
    if (CsaRequest(CSA_REQ_STARTSESSION, "%d%s%s%s%s%s", type, options.c_str(), DbgGetRanges(),
                   DbgGetPostfix(), DbgGetSelect(), NlsCatalogLanguage) != 0 ||
        SarSendbuf(row, text, StrMsgLen(text), 0) != 0)
      return -1;
    char* key = nullptr;
    int port = 0;
    if (AnswerFields(fn, &key, &port) != 0) return -1;
    const std::string sessionKey = key;
    const int handle = IpcConnectToProcess(CsaServerTable[row].host, port, 0);
    if (handle >= 0) {
      int negotiate = 0;
      EnvReadInt(kProtNegSm, &negotiate);
      return Join(handle, sessionKey.c_str(), port, type, negotiate != 0, fn);
    }
    if (!IsBarType(type) || retried) {
      ERH_PROMOTE(CSA_ENOCELL);
      return -1;
    }
    retried = true;
    ERH_CLEAR();
    DBG_TRACE(CSA_LVL_RETRY, "connect failed for bar session to port %s\n",
              std::to_string(port).c_str());
  }
}

int MCsaConnectSession(int row, const char* key) {
  static const char fn[] = "MCsaConnectSession";
  if (CsaCheckRow(row, fn) != 0 || CheckSlots(fn) != 0) return -1;
  const std::string sessionKey = StrOrEmpty(key);
  if (CsaRequest(CSA_REQ_CONNECTSESSION, "%s", sessionKey.c_str()) != 0 || SarAnswer(row) != 0)
    return -1;
  char* type = nullptr;
  int port = 0;
  if (AnswerFields(fn, &type, &port) != 0) return -1;
  // The session type is only recorded: any whole int is kept (a newer cell
  // manager's type too); atoi wrapped 4294967313 to 17.
  int sessionType = 0;
  if (StrToIntInRange(type, INT_MIN, INT_MAX, &sessionType) != 1) {
    csaI_badMessage(fn, "session type not a whole number");
    return -1;
  }
  const int handle = IpcConnectToProcess(CsaServerTable[row].host, port, 0);
  if (handle < 0) {
    ERH_PROMOTE(CSA_ECOMM);
    return -1;
  }
  return Join(handle, sessionKey.c_str(), port, sessionType, false, fn);
}

const char* MCsaGetSessionKey(int handle) {
  if (CheckHandle(handle, "MCsaGetSessionKey") != 0) return nullptr;
  return CsaSessionTable[handle].key;
}

int MCsaRead(int handle, char** text) {
  *text = nullptr;
  if (CheckHandle(handle, "MCsaRead") != 0) return -1;
  const int r = IpcReceiveStrMsgL(handle, CsaClientMsg);
  DBG_TRACE(CSA_LVL_CALL, "Got packet of size %d!\n", r);
  if (r == 0) {
    ERH_MARK(ERH_FILEACCESS, 0, "MCsaRead", ERH_SEV_0);
    // The code also stands for files: the detail tells what happened.
    std::string closed = NlsGetMsg(NlsSetError, EIPCPEERGONE);
    if (!closed.empty() && closed.back() == '\n') closed.pop_back();
    ErhSetSysErr(closed.c_str());
    return -1;
  }
  if (r < 0) return TransferFailed();
  *text = csaI_takeText(StrMsgOversize());
  return *text != nullptr ? 0 : -1;
}

int MCsaWrite(int handle, const char* text) {
  static const char fn[] = "MCsaWrite";
  if (CheckHandle(handle, fn) != 0) return -1;
  if (text == nullptr) {
    ERH_MARK(ERH_BADPARAM, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  return IpcSendData(handle, text, StrMsgLen(text)) > 0 ? 0 : TransferFailed();
}

int MCsaDisconnectSession(int handle) {
  static const char fn[] = "MCsaDisconnectSession";
  if (!CsaInitialised) {
    ERH_MARK(CSA_ENOTRUNNING, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  if (handle < 0 || handle >= CSA_MAX_SESSIONS) {
    if (ErhErrno() == 0) ERH_MARK(CSA_ENOROW, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  // A failed close or drain leaves no error of its own behind.
  const bool marked = ErhErrno() != 0;
  if (IpcShutdownAndCloseConnection(handle) != 0 || ErhErrno() != 0) {
    if (!marked) ERH_CLEAR();
  }
  CsaSessionEntry& s = CsaSessionTable[handle];
  if (s.inUse) {
    s.inUse = 0;
    --CsaSessionCount;
  }
  return 0;
}

int MCsaGetSessionOverview(int row, char** data) {
  *data = nullptr;
  if (CsaCheckRow(row, "MCsaGetSessionOverview") != 0 || CsaRequest(CSA_REQ_OVERVIEW, nullptr) != 0)
    return -1;
  return SarQuery(row, data, CSA_DATA_OVERVIEW);
}

int MCsaGetSessionStatus(int row, const char* sessionId, char** data) {
  *data = nullptr;
  if (CsaCheckRow(row, "MCsaGetSessionStatus") != 0 ||
      CsaRequest(CSA_REQ_STATUS, "%s", StrOrEmpty(sessionId)) != 0)
    return -1;
  return SarQuery(row, data, CSA_DATA_STATUS);
}

int MCsaSignalSession(int row, int handle, unsigned signal) {
  static const char fn[] = "MCsaSignalSession";
  if (CsaCheckRow(row, fn) != 0 || CheckHandle(handle, fn) != 0 ||
      CsaRequest(CSA_REQ_SIGNAL, "%s%u", CsaSessionTable[handle].key, signal) != 0)
    return -1;
  return SarAnswer(row);
}
