#include "cli.h"
#include "csa.h"
#include "dbg.h"
#include "env.h"
#include "erh.h"
#include "ipc.h"
#include "nls.h"
#include "occmd.h"
#include "packmsg.h"
#include "safemem.h"
#include "str.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cli/occmn/ocprocess.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 10;
constexpr int kCellManager = 0;        // server table row
constexpr CsaAcl kRightSession = 0x1;  // may start copy or consolidation sessions
constexpr CsaAcl kRightDataList = 0x2;
constexpr char kWaitForEndEnv[] = "QR_WAIT_FOR_END_OF_CSM";
constexpr char kProcess[] = "Process";

// Session-manager message codes.
constexpr int kSmStop = 1;
constexpr int kSmText = 4;
constexpr int kSmEnd = 6;
constexpr int kSmMountRequest = 7;
constexpr int kSmCleanRequest = 12;
constexpr int kSmPacked = 15;

// Command-mode reply codes.
constexpr int kReplyAbort = 1;
constexpr int kReplyCancel = 3;
constexpr int kReplyMount = 11;
constexpr char kAbortField[] = "0";

constexpr int kAllowedCommands = CliCmdMount | CliCmdAbort | CliCmdDisconnect | CliCmdCancel;

// A malformed session-manager message.
bool BadMessage() {
  ERH_MARK(ERH_BADMSG, 0, kProcess, ERH_SEV_1);
  CliPrintError(StrEmptySentinel);
  OcRun.exitCode = OcExitFailure;
  return false;
}

void CommandMode(int handle);

// Runs call until it succeeds, is not interrupted, or the run stops.
template <typename Call>
int Retry(int handle, Call call) {
  while (!OcRun.stop) {
    if (call() != -1) return 0;
    if (ErhState.code != CSA_EINTR) return -1;
    ERH_CLEAR();
    if (CliInterrupted) CommandMode(handle);
  }
  return 0;
}

void CommandMode(int handle) {
  char prompt[OcVersionLen + 1];
  StrCopyBuf(prompt, NlsGetMsg(OcCmd->nlsSet, OcMsgPrompt));
  char word[CliCommandWordLen + 1] = "";
  int code = 0;
  const char* field = word;
  switch (CliCommandMode(prompt, kAllowedCommands, word)) {
    case CliCmdMount:
      code = kReplyMount;
      break;
    case CliCmdAbort:
      code = kReplyAbort;
      field = kAbortField;
      break;
    case CliCmdCancel:
      code = kReplyCancel;
      break;
    case CliCmdDisconnect:
      DBG_TRACE(kTraceLevel, "CommandModeDisconnect\n");
      OcRun.stop = 1;
      return;
    default:
      return;
  }
  if (StrStartList(OcRun.startMsg, OcBufSize, code, field, nullptr) == -1 ||
      WriteToSM(handle, OcRun.startMsg) == -1) {
    CliPrintError(StrEmptySentinel);
    OcRun.exitCode = OcExitFailure;
    OcRun.stop = 1;
  }
}

// The exit code an end message carries; false for a field without a number.
bool ReadEndCode(const char* field) {
  if (field == nullptr) return true;
  if (CliExitStatus(field, OcExitFailure, &OcRun.exitCode) == -1) return BadMessage();
  return true;
}

void PrintReleased(char* text) {
  OcCmd->putText(text);
  SAFE_FREE(text);
}

// Handles one parsed message; false on a malformed one.
bool Handle(int code, char* text) {
  char* fields[3] = {};
  switch (code) {
    case kSmStop:
      OcRun.exitCode = OcExitFailure;
      OcRun.stop = 1;
      return true;
    case kSmText:
      if (StrParseArray(1, fields) == -1) return BadMessage();
      OcCmd->putText(fields[0]);
      return true;
    case kSmEnd:
      fields[0] = StrParseNext();
      OcRun.stop = 1;
      return ReadEndCode(fields[0]);
    case kSmMountRequest:
      if (StrParseArray(3, fields) == -1) return BadMessage();
      if (char* local = NlsExtractFromSM(fields[2]); local != nullptr) PrintReleased(local);
      CliInterrupted = 1;
      return true;
    case kSmCleanRequest:
      if (StrParseArray(3, fields) == -1) return BadMessage();
      OcPrintMsg(false, OcMsgCleanRequest, fields[1], fields[0]);
      CliInterrupted = 1;
      return true;
    case kSmPacked: {
      char* local = NlsFormatText(text);
      if (local == nullptr) return BadMessage();
      PrintReleased(local);
      return true;
    }
    default:
      DBG_TRACE(kTraceLevel, "Process-> Unknown command from SM\n");
      return true;
  }
}

bool Monitor(int handle) {
  CliSetCommandModeIntr();
  for (;;) {
    if (CliInterrupted) CommandMode(handle);
    if (OcRun.stop) return true;
    char* text = nullptr;
    if (ReadFromSM(handle, &text) == -1) {
      CliPrintError(StrEmptySentinel);
      OcRun.exitCode = OcExitFailure;
      return false;
    }
    if (OcRun.stop) return true;
    const bool ok = OcHandleMessage(text);
    SAFE_FREE(text);
    if (!ok) return false;
  }
}

// Monitoring off: waits for the end message when asked to, else prints the
// session's key.
bool Unmonitored(int handle) {
  if (GetEnv(kWaitForEndEnv) == nullptr) {
    OcPrintMsg(false, OcMsgSessionKey, MCsaGetSessionKey(handle));
    return true;
  }
  char* text = nullptr;
  if (ReadFromSM(handle, &text) == -1) {
    CliPrintError(StrEmptySentinel);
    OcRun.exitCode = OcExitFailure;
    return false;
  }
  bool ok = true;
  if (StrParseStart(text) == kSmEnd) ok = ReadEndCode(StrParseNext());
  SAFE_FREE(text);
  return ok;
}

bool CheckRights() {
  CsaAcl rights = 0;
  if (MCsaGetAcl(kCellManager, &rights) == -1) {
    CliPrintError(StrEmptySentinel);
    OcRun.exitCode = OcExitFailure;
    return false;
  }
  if ((rights & (kRightSession | kRightDataList)) == 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, OcCmd->rightsTrace, kProcess);
    OcPrintMsg(true, OcMsgNoCopyRights);
    OcRun.exitCode = OcExitUsage;
    return false;
  }
  if (OcRun.mode == OC_MODE_COPYLIST && (rights & kRightDataList) == 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] CanBDatalist failed!", kProcess);
    OcPrintMsg(true, OcMsgNoListRights);
    OcRun.exitCode = OcExitUsage;
    return false;
  }
  return true;
}

// The session from its start to its end; false on an error end.
bool RunSession() {
  if (!CheckRights()) return false;
  const int handle = MCsaStartSession(kCellManager, OcCmd->sessionType, OcRun.startMsg);
  if (handle == -1) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] CsaStartSession failed!", kProcess);
    OcRun.exitCode = OcExitFailure;
    return false;
  }
  if (!(OcRun.monitor ? Monitor(handle) : Unmonitored(handle))) return false;
  MCsaDisconnectSession(handle);
  return true;
}

}  // namespace

bool OcHandleMessage(char* text) {
  const int code = StrParseStart(text);
  // The text as parsed: a UTF-16 one converted to bytes.
  if (code != -1) return Handle(code, StrGetText());
  DBG_TRACE(kTraceLevel, "Process-> Read wrong SM command %s\n", text);
  return true;
}

int WriteToSM(int handle, const char* text) {
  return Retry(handle, [&] { return MCsaWrite(handle, text); });
}

// Waits without a time-out for the session manager's next message: a session
// may stay silent for hours, and the socket's time-out is there to bound a
// message that stalls half-way, not the wait for the next one. An interrupted
// wait is marked as an interrupted read, for command mode.
int WaitForSM(int handle) {
  if (IpcWaitForIpcEventOnHandle(handle, -1) != -1) return 0;
  if (CliInterrupted) {
    ERH_CLEAR();
    ERH_MARK(CSA_EINTR, 0, kProcess, ERH_SEV_2);
  }
  return -1;
}

int ReadFromSM(int handle, char** text) {
  return Retry(handle, [&] { return WaitForSM(handle) == -1 ? -1 : MCsaRead(handle, text); });
}

void Process(int, char**) {
  if (MCsaInit(OcRun.server) == -1) {
    CliPrintError(StrEmptySentinel);
    OcRun.exitCode = OcExitFailure;
  } else if (RunSession()) {
    CsaExit();
    return;
  }
  DBG_TRACE(kTraceLevel, "Process-> Returning ERROR\n");
  OcRun.stop = 1;
  ERH_CLEAR();
  CsaExit();
}
