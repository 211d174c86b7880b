// Binding to a request server: the port query through the inet service, the
// connection, the optional protocol exchange, the hello and the server table.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cmninit.h"
#include "cmnintr.h"
#include "csa.h"
#include "csaint.h"
#include "dbg.h"
#include "env.h"
#include "erh.h"
#include "globopt.h"
#include "ipc.h"
#include "nls.h"
#include "str.h"
#include "strmsg.h"

// Connects the client to request servers and keeps the connections as rows of CsaServerTable,
// whose index callers use as the handle. A bind looks up the host's row, asks the inet service for
// the server's port, connects to that port, optionally exchanges protocol data and says hello. The
// hello's answer fills the row, which counts as connected only after that. The steps share the one
// CsaClientMsg for request and answer, so an answer must be parsed before the next request is
// built.
static const char SrcId[] = "$Header: /src/cs/csa/csabind.cc /main/1 2026/12/12 vorn $";

namespace {

// MSG_PROTOCOL request fields.
constexpr int kProtocolType = 22;
constexpr int kProtocolVersion = 100;
constexpr int kModuleVersion = 600;
constexpr int kProtocolFlags = 1;

// ReadHello indexes f[0] to f[5], so this count and those indexes must change together.
constexpr int kHelloFields = 6;
// Shared with ReadHello, so that a bad hello answer is reported under the public call that caused
// it.
constexpr char kBindFcn[] = "MCsaBindServer";

constexpr char kProtNegCrs[] = "ZX3_PROTNEG_CSA_CRS";

// Reads the six hello answer fields from the client message into the row.
int ReadHello(CsaServerEntry& e) {
  char* f[kHelloFields] = {};
  if (StrMsgParseArray(CsaClientMsg, kHelloFields, f) != 0) {
    csaI_protocolError(kBindFcn, "hello answer incomplete");
    return -1;
  }
  // The numbers whole and in range (strtoul cut 4294967297 to the rights 1).
  CsaAcl rights = 0;
  int answerValue = 0;
  int instFlags = 0;
  // The rights are unsigned and may reach 4294967295, while the other two numbers are signed ints;
  // 4294967296 as rights or 2147483648 as answer value is refused.
  if (StrToUintInRange(f[0], 0, UINT32_MAX, &rights) != 1 ||
      StrToIntInRange(f[1], INT_MIN, INT_MAX, &answerValue) != 1 ||
      StrToIntInRange(f[4], INT_MIN, INT_MAX, &instFlags) != 1) {
    csaI_badMessage(kBindFcn, "hello answer: a number out of range or not whole");
    return -1;
  }
  // The row is written after the three numbers have passed, so a refused answer leaves these
  // fields as they were.
  e.rights = rights;
  e.answerValue = answerValue;
  // Keeps the text from its last blank on, the blank included: "a b c" is stored as " c". A text
  // without a blank gives null here and is stored empty.
  const char* blank = strrchr(f[2], ' ');
  StrCopyBuf(e.answerText, blank);
  StrCopyBuf(e.answerInfo, f[3]);
  e.instFlags = instFlags;
  StrCopyBuf(e.manager, f[5]);
  return 0;
}

// Protocol exchange and hello on the row's new connection.
int Handshake(int row) {
  // Starts at 0, so the exchange is off unless the environment gives a number other than 0.
  int negotiate = 0;
  EnvReadInt(kProtNegCrs, &negotiate);
  if (negotiate != 0) {
    DBG_TRACE(CSA_LVL_BIND, "Starting protocol negotiation with CRS.");
    // The order is fixed: build, send, receive, check. The first failing step ends the bind with
    // its own error, and the hello is not sent.
    if (csaI_protocolRequest() != 0 || SendMsg(row) != 0 || ReceiveMsg(row) != 0 ||
        csaI_protocolAnswer() != 0)
      return -1;
  }
  if (CsaRequest(MSG_ID, "%s%s%s%s%d%s", CmnGetProgName(), CsaProductText, CmnIdentity.userName,
                 CmnIdentity.groupName, abs(static_cast<int>(getpid())),
                 CmnIdentity.nodeName) != 0 ||
      SarAnswer(row) != 0)
    return -1;
  // The hello fields follow the result in CsaClientMsg and are read here, before another request
  // overwrites them.
  return ReadHello(CsaServerTable[row]);
}

// A number of the protocol data, whole within int; a missing or bad one is
// traced as such and stays 0 (atoi wrapped 4294967318 to 22).
void ReadProtocolNumber(StrMsg* m, const char* name, int* value) {
  // Takes one field whether or not it is a good number, so a bad value does not shift the fields
  // after it.
  const char* text = StrMsgParseNext(m);
  if (StrToIntInRange(text, INT_MIN, INT_MAX, value) != 1)
    DBG_TRACE(CSA_LVL_BIND, "Protocol data: bad %s \"%s\"\n", name, StrOrEmpty(text));
}

}  // namespace

// Runs as a signal handler, so it does no more than note the interrupt.
void CsaAlarmHandler(int) { CmnNoteInterrupt(); }

int csaI_protocolRequest(void) {
  return CsaRequest(MSG_PROTOCOL, "%d%d%d%s%s%d", kProtocolType, kProtocolVersion, kModuleVersion,
                    CmnBuildInfo.buildNumber, CmnGetProgName(), kProtocolFlags);
}

// Expects the answer in CsaClientMsg and reads it front to back: code, error quadruple, protocol
// data. The parse position moves along, so these steps cannot be swapped.
int csaI_protocolAnswer(void) {
  static const char fn[] = "ProtocolNegotiation";
  const int code = StrMsgParseStart(CsaClientMsg, nullptr);
  if (code != MSG_PROTOCOL) {
    DBG_TRACE(CSA_LVL_BIND, "Expecting MSG_PROTOCOL. Msg %d recieved.", code);
    csaI_protocolError(fn, "MSG_PROTOCOL expected");
    return -1;
  }
  if (ErhUnpackMsgL(CsaClientMsg) != 0) {
    csaI_protocolError(fn, "error quadruple missing");
    return -1;
  }
  // A quadruple that unpacks well may still carry the server's error, which is left in place for
  // the caller.
  if (ErhErrno() != 0) {
    DBG_TRACE(CSA_LVL_BIND, "Failure. Errno after ErhUnpackMsgL() is %d", ErhErrno());
    return -1;
  }
  // The data are traced and then dropped. No version is compared, so a differing one does not fail
  // the bind.
  CsaProtocolInfo info;
  CsaReadProtocolData(&info);
  return 0;
}

// Reads from the current parse position; the caller must have consumed the code and the quadruple.
void CsaReadProtocolData(CsaProtocolInfo* info) {
  memset(info, 0, sizeof *info);
  StrMsg* m = CsaClientMsg;
  ReadProtocolNumber(m, "protocol type", &info->protocolType);
  ReadProtocolNumber(m, "protocol version", &info->protocolVersion);
  ReadProtocolNumber(m, "module version", &info->moduleVersion);
  StrCopyBuf(info->moduleSubversion, StrMsgParseNext(m));
  StrCopyBuf(info->moduleName, StrMsgParseNext(m));
  ReadProtocolNumber(m, "protocol flags", &info->protocolFlags);
  DBG_TRACE(CSA_LVL_BIND,
            "Protocol data recieved from: %s\n\t\tProtocol type: %d\n\t\tProtocol version: "
            "%d\n\t\tProtocol flags: "
            "%d\n\t\tModule version: %d\n\t\tModule subversion: %s\n",
            info->moduleName, info->protocolType, info->protocolVersion, info->protocolFlags,
            info->moduleVersion, info->moduleSubversion);
}

// Asks the inet service on host for the request server's port, over a connection used for this one
// query. Returns the port, or a negative value with the error set.
int GetCSport(const char* host) {
  static const char fn[] = "GetCSport";
  const int servicePort = CmnGetServicePort();
  if (CsaRequest(CSA_MSG_START, "%s%d%s%s%s%d", CmnIdentity.localNodeName, 0, CmnIdentity.userName,
                 CmnIdentity.groupName, NlsCatalogLanguage, CSA_SERVICE_CRS) != 0)
    return -1;
  // The alarm only interrupts a hanging connect.
  struct sigaction onAlarm = {}, previous = {};
  onAlarm.sa_handler = CsaAlarmHandler;
  sigemptyset(&onAlarm.sa_mask);
  // Installed before the alarm is set, because the default action of SIGALRM ends the process. No
  // SA_RESTART is given, so the interrupted call is not restarted.
  sigaction(SIGALRM, &onAlarm, &previous);
  // A BindTimeout of 0 or less becomes alarm(0), which sets no alarm and leaves the connect
  // without this limit.
  alarm(static_cast<unsigned>(GlobalOptions.BindTimeout > 0 ? GlobalOptions.BindTimeout : 0));
  const int handle = IpcConnectToProcess(host, servicePort, 0);
  // Cancelled before the previous action returns, so that a late alarm cannot reach the
  // application's own handler.
  alarm(0);
  sigaction(SIGALRM, &previous, nullptr);
  if (handle < 0) {
    ERH_PROMOTE(CSA_ENOCELL);
    return -1;
  }
  const bool answered =
      IpcSendStrMsgL(handle, CsaClientMsg) > 0 && IpcReceiveStrMsgL(handle, CsaClientMsg) > 0;
  if (!answered) ERH_PROMOTE(CSA_EPORTQUERY);
  // Once the answer is in, a failing close does not matter and its error is cleared. Without an
  // answer the error must stay for the caller.
  if (IpcCloseConnection(handle) != 0 && answered) ERH_CLEAR();
  if (!answered) return -1;

  const char* port = StrMsgParseStart(CsaClientMsg, nullptr) == CSA_MSG_PORT
                         ? StrMsgParseNext(CsaClientMsg)
                         : nullptr;
  if (port == nullptr) {
    ERH_MARK(CSA_EPORTQUERY, 0, fn, ERH_SEV_2);
    return -1;
  }
  // The second field's value is not used, but it must be there: an answer of "4711" alone fails
  // with CSA_EPORTANSWER.
  if (StrMsgParseNext(CsaClientMsg) == nullptr) {
    ERH_MARK(CSA_EPORTANSWER, 0, fn, ERH_SEV_2);
    return -1;
  }
  const int value = csaI_port(port);
  if (value < 0) ERH_MARK(CSA_EPORTQUERY, 0, fn, ERH_SEV_2);
  return value;
}

// Returns the row of host, connecting when needed, or -1 with the error set.
int MCsaBindServer(const char* host) {
  const char* const fn = kBindFcn;
  if (!CsaInitialised) {
    ERH_MARK(CSA_ENOTRUNNING, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  host = StrOrEmpty(host);
  int row = 0;
  while (row < CsaServerCount && strcmp(CsaServerTable[row].host, host) != 0) ++row;
  // A connected row is returned without any traffic.
  if (row < CsaServerCount && CsaServerTable[row].connected) {
    DBG_TRACE(CSA_LVL_BIND, "BIND reused %s[%d]\n", host, row);
    return row;
  }
  // A known but closed host keeps its row number, so indexes held by callers stay valid.
  if (row < CsaServerCount) {
    DBG_TRACE(CSA_LVL_BIND, "BIND reconnect %s[%d]\n", host, row);
  } else if (row == CSA_MAX_SERVERS) {
    ERH_MARK(CSA_EDENIED, 0, fn, ERH_SEV_ERROR);
    return -1;
  } else {
    // This row lies just past the rows in use. If the bind fails it stays uncounted, and the next
    // new host overwrites it.
    memset(&CsaServerTable[row], 0, sizeof CsaServerTable[row]);
    StrCopyBuf(CsaServerTable[row].host, CSA_HOST_LEN + 1, host);
    DBG_TRACE(CSA_LVL_BIND, "BIND newserver %s[%d]\n", host, row);
  }
  CsaServerEntry& e = CsaServerTable[row];
  // Asked again on a reconnect too, as the server may have come back on another port.
  e.crsPort = GetCSport(e.host);
  if (e.crsPort < 0) return -1;
  e.ipcHandle = IpcConnectToProcess(e.host, e.crsPort, GlobalOptions.BindTimeout);
  if (e.ipcHandle < 0) {
    ERH_PROMOTE(CSA_ENOCRS);
    return -1;
  }
  if (Handshake(row) != 0) {
    // The row is not marked connected yet, so MCsaUnbindServer would not close this handle later.
    IpcCloseConnection(e.ipcHandle);
    return -1;
  }
  e.connected = 1;
  // Counted after the hello succeeded; a reconnected row is below the count already.
  if (row == CsaServerCount) ++CsaServerCount;
  if (CsaExternalIpc && IpcSetEntryFlag(e.ipcHandle, IPC_FLAG_NOWAIT) != 0) ERH_CLEAR();
  return row;
}

void MCsaUnbindServer(int row, int close) {
  if (!CsaInitialised || row < 0 || row >= CsaServerCount || close == 0) return;
  CsaServerEntry& e = CsaServerTable[row];
  if (e.connected && IpcCloseConnection(e.ipcHandle) != 0) ERH_CLEAR();
  // The host name stays in the row, which lets a later bind find it and reconnect in place.
  e.connected = 0;
}

void MCsaUnbindAllServers(int all) {
  // Row 0 holds the first server bound; it is spared unless all is set.
  for (int row = all ? 0 : 1; row < CsaServerCount; ++row) MCsaUnbindServer(row, 1);
}
