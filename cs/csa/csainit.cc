// Client state, start and stop of the client, the global options and the
// checks and helpers shared by every request.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cmninit.h"
#include "csa.h"
#include "csaint.h"
#include "dbg.h"
#include "erh.h"
#include "globopt.h"
#include "ipc.h"
#include "safemem.h"
#include "str.h"
#include "strconv.h"
#include "strmsg.h"

// Keeps the process-wide state of the client and brings it up and down around the requests.
// MCsaInit creates the client message, starts the IPC library unless an external one is in use,
// binds the server, loads the global options and builds the MSG_ID text; CsaExit takes this down
// again. In between, requests check their row against the server table and are built in the one
// CsaClientMsg. Nothing here locks that state, so requests must not overlap.
static const char SrcId[] = "$Header: /src/cs/csa/csainit.cc /main/1 2026/12/12 vorn $";

int CsaInitialised = 0;
// Non-zero when the IPC library is run by someone else: the client then neither starts nor stops
// it, and does not load the global options.
int CsaExternalIpc = 0;
// Lives from InitSteps to CsaReleaseMsg. CsaRequest and csaI_takeText use it without a check, so
// they need a running client.
StrMsg* CsaClientMsg = nullptr;
char CsaProductText[CSA_PRODUCT_SIZE];
char CsaMsgIdText[CSA_MSGID_SIZE];
CsaServerEntry CsaServerTable[CSA_MAX_SERVERS];
int CsaServerCount = 0;
CsaSessionEntry CsaSessionTable[CSA_MAX_SESSIONS];
int CsaSessionCount = 0;

void csaI_protocolError(const char* fn, const char* why) {
  DBG_TRACE(CSA_LVL_FAIL, "%s: protocol error: %s\n", fn, why);
  ERH_MARK(ERH_INTERNAL, 0, fn, ERH_SEV_ERROR);
}

void csaI_badMessage(const char* fn, const char* why) {
  DBG_TRACE(CSA_LVL_FAIL, "%s: bad message: %s\n", fn, why);
  ERH_MARK(ERH_BADMSG, 0, fn, ERH_SEV_ERROR);
}

int csaI_port(const char* text) {
  constexpr int kLowest = 1;
  constexpr int kHighest = 65535;
  int port = 0;
  return StrToIntInRange(text, kLowest, kHighest, &port) == 1 ? port : -1;
}

int csaI_checkArg(const char* fn, int value, int first, int second) {
  if (value == first || value == second) return 0;
  ERH_MARK(ERH_BADPARAM, 0, fn, ERH_SEV_1);
  return -1;
}

char* csaI_takeText(int factor) {
  StrMsg* m = CsaClientMsg;
  // A separate text buffer has its own ownership flag; without one the text lies in the message
  // buffer and that buffer's flag decides.
  const bool owned =
      (m->text != nullptr ? (m->flags & STRMSG_TEXT_OWNED) : (m->flags & STRMSG_OWNED)) != 0;
  if (owned) return StrMsgDetach(m);
  // The whole text, a UTF-16 one too, with the NULs a received text ends in.
  const char* text = StrMsgGetText(m);
  const int n = StrMsgTextSize(text);
  // The factor only sizes the copy, leaving the caller spare room behind the text. With n = 10 and
  // factor 2 it has (10 + 2) x 2 = 24 bytes, of which the first 12 are filled here.
  char* copy = static_cast<char*>(SAFE_MALLOC(static_cast<unsigned long>(n + STRMSG_END_NULS) *
                                              static_cast<unsigned long>(factor)));
  if (copy == nullptr) return nullptr;
  memcpy(copy, text, static_cast<size_t>(n));
  memset(copy + n, 0, STRMSG_END_NULS);
  return copy;
}

// The running check comes first because a stopped client has a row count of 0: any row would fail
// the range check and be reported as CSA_ENOROW instead of CSA_ENOTRUNNING.
int csaI_checkIndex(const char* fn, int index, int limit) {
  if (!CsaInitialised) {
    ERH_MARK(CSA_ENOTRUNNING, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  if (index < 0 || index >= limit) {
    ERH_MARK(CSA_ENOROW, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  return 0;
}

// A row in range whose connection is closed gives the same CSA_ENOROW as a row that does not
// exist.
int CsaCheckRow(int row, const char* fn) {
  if (csaI_checkIndex(fn, row, CsaServerCount) != 0) return -1;
  if (CsaServerTable[row].connected) return 0;
  ERH_MARK(CSA_ENOROW, 0, fn, ERH_SEV_ERROR);
  return -1;
}

int CsaRequest(int code, const char* fmt, ...) {
  static const char fn[] = "CsaRequest";
  int r = StrMsgStart(CsaClientMsg, nullptr, 0, code, 0);
  if (r == 0 && fmt != nullptr) {
    va_list args;
    va_start(args, fmt);
    // The result is held in r so that va_end also runs when a field does not fit.
    r = StrMsgPackV(CsaClientMsg, fmt, args);
    va_end(args);
  }
  if (r != 0) csaI_protocolError(fn, "request does not fit");
  return r;
}

// Checks only the index, not the connection, so the rights stored in a row stay readable after its
// connection has closed.
int MCsaGetAcl(int row, CsaAcl* rights) {
  if (csaI_checkIndex("MCsaGetAcl", row, CsaServerCount) != 0) return -1;
  *rights = CsaServerTable[row].rights;
  return 0;
}

int MCsaGetInstFlags(int row, int* flags) {
  if (csaI_checkIndex("MCsaGetInstFlags", row, CsaServerCount) != 0) return -1;
  *flags = CsaServerTable[row].instFlags;
  return 0;
}

int CsaGetRowHandle(int row, int* handle) {
  if (CsaCheckRow(row, "CsaGetRowHandle") != 0) return -1;
  *handle = CsaServerTable[row].ipcHandle;
  return 0;
}

// A quiet probe: a stopped client or a row out of range gives 0 and marks no error, unlike
// CsaCheckRow.
int CsaRowConnected(int row) {
  return CsaInitialised && row >= 0 && row < CsaServerCount && CsaServerTable[row].connected ? 1
                                                                                             : 0;
}

// Switching on needs a live connection. Switching off also works on a closed row, so that the
// client message is released and unflagged after a failed exchange too.
int CsaSetSecret(int row, int on) {
  if (!CsaInitialised || row < 0 || row >= CsaServerCount) return -1;
  const CsaServerEntry& e = CsaServerTable[row];
  if (on) {
    if (!e.connected) return -1;
    CsaClientMsg->flags |= STRMSG_SECRET;
    return IpcSetEntryFlag(e.ipcHandle, IPC_FLAG_SECRET);
  }
  // The buffers go while STRMSG_SECRET is still set; with the flag cleared first, they would be
  // freed as those of an ordinary message.
  StrMsgFreeBuffers(CsaClientMsg);
  CsaClientMsg->flags &= ~STRMSG_SECRET;
  // A connection closed meanwhile (a failed exchange) went with its flag.
  return e.connected ? IpcClearEntryFlag(e.ipcHandle, IPC_FLAG_SECRET) : 0;
}

// Fetches the options over row 0, so the server must be bound first. A failed exchange returns
// before GlobalDispatch and applies nothing.
int HandleGlobals(void) {
  char* data = nullptr;
  if (CsaRequest(CSA_REQ_OPTIONS, nullptr) != 0 || SarQuery(0, &data, OptMsgCode) != 0) return -1;
  if (DbgIsLevelOn(CSA_LVL_CALL)) {
    // The trace walks the answer with a parser of its own, taking fields in pairs; a last name
    // without a value prints an empty one.
    StrMsg pairs;
    StrMsgInit(&pairs);
    StrMsgParseStart(&pairs, data);
    DBG_TRACE(CSA_LVL_CALL, "Global options:");
    for (const char* name; (name = StrMsgParseNext(&pairs)) != nullptr;)
      DbgPrintf(CSA_LVL_CALL, "name=%s\nvalue=%s\n\n", name, StrOrEmpty(StrMsgParseNext(&pairs)));
    StrMsgFreeBuffers(&pairs);
  }
  GlobalDispatch(data);
  SAFE_FREE(data);
  return 0;
}

// The result is dropped: when the refresh fails, the client carries on with the options it has.
void MCsaReInitGlobals(void) {
  if (CsaInitialised && !CsaExternalIpc) HandleGlobals();
}

void CsaReleaseMsg(void) { StrMsgDestroy(&CsaClientMsg); }

// MCsaInit after its running check: everything up to the MSG_ID text (see
// csa.h); *ipcStarted tells the rollback what to stop.
static int InitSteps(const char* host, bool* ipcStarted) {
  static const char fn[] = "MCsaInit";
  // Comes first because the options request below is built in this message.
  CsaClientMsg = StrMsgCreate();
  if (!CsaExternalIpc) {
    if (IpcInit() != 0) {
      ERH_PROMOTE(CSA_ECOMM);
      return -1;
    }
    *ipcStarted = true;
  }
  CmnGetProductString(sizeof CsaProductText, CsaProductText);
  const char* resolved = CmnResolveHostName(StrOrEmpty(host));
  if (StrIsEmpty(resolved)) {
    ERH_MARK(CSA_ENOCELL, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  char name[CSA_TEXT_LEN + 1];
  StrCopyBuf(name, resolved);
  if (MCsaBindServer(name) != 0) return -1;
  // Must follow the binding, since the query goes to row 0. A failure here fails the whole start.
  if (!CsaExternalIpc && HandleGlobals() != 0) return -1;
  StrMsg id;
  StrMsgInit(&id);
  // Built directly in CsaMsgIdText. The cast null ends the variable arguments; a plain 0 there
  // could be passed as an int.
  if (StrMsgStartList(&id, CsaMsgIdText, sizeof CsaMsgIdText, MSG_ID, CmnGetProgName(),
                      CsaProductText, static_cast<const char*>(nullptr)) != 0) {
    csaI_protocolError(fn, "MSG_ID does not fit");
    return -1;
  }
  DBG_TRACE(CSA_LVL_CALL, "MSG_ID [%s] [%s]  created\n", CmnGetProgName(), CsaProductText);
  return 0;
}

int MCsaInit(const char* host) {
  static const char fn[] = "MCsaInit";
  static bool exitRegistered = false;
  if (CsaInitialised) {
    ERH_MARK(CSA_ERUNNING, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  // Set before the steps run because the row checks refuse everything while it is 0. The rollback
  // clears it again.
  CsaInitialised = 1;
  bool ipcStarted = false;
  if (InitSteps(host, &ipcStarted) == 0) {
    // Registered once per process, since an atexit handler cannot be withdrawn. If atexit fails,
    // the flag stays false and the next start tries again.
    if (!exitRegistered) exitRegistered = atexit(CsaExit) == 0;
    return 0;
  }
  // Roll back: with an external IPC library only row 0's connection is ours.
  if (CsaExternalIpc && CsaServerCount > 0 && CsaServerTable[0].connected) {
    IpcCloseConnection(CsaServerTable[0].ipcHandle);
    CsaServerTable[0].connected = 0;
  }
  CsaServerCount = 0;
  CsaInitialised = 0;
  // Still false when IpcInit itself failed, so a library that never started is not stopped.
  if (ipcStarted) IpcExit();
  CsaReleaseMsg();
  return -1;
}

void csaI_reset(void) {
  // Must come before the clearing below: CsaExit needs CsaExternalIpc and row 0's handle to choose
  // what to close.
  CsaExit();
  CsaExternalIpc = 0;
  std::fill(std::begin(CsaServerTable), std::end(CsaServerTable), CsaServerEntry{});
  std::fill(std::begin(CsaSessionTable), std::end(CsaSessionTable), CsaSessionEntry{});
  CsaSessionCount = 0;
}

// Does nothing when the client is already stopped, so the exit handler may follow an explicit
// call. Close failures are cleared, as there is no result to report them with.
void CsaExit(void) {
  if (!CsaInitialised) return;
  CsaInitialised = 0;
  // Rows keep their old contents, so the zero count is what makes the row checks reject them.
  CsaServerCount = 0;
  if (CsaExternalIpc) {
    if (CsaServerTable[0].connected && IpcCloseConnection(CsaServerTable[0].ipcHandle) != 0)
      ERH_CLEAR();
    CsaServerTable[0].connected = 0;
  } else if (IpcExit() != 0) {
    ERH_CLEAR();
  }
  CsaReleaseMsg();
}
