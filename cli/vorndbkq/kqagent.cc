// The two exchanges of vorndbkq that leave the integration database aside:
// the rights check (a bind of its own, only for the rights word) and the
// session delete through the integration agent on the session's
// application system.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "cmninit.h"
#include "csa.h"
#include "dbg.h"
#include "dbkq/dbkq.h"
#include "erh.h"
#include "ipc.h"
#include "kqagentint.h"
#include "nls.h"
#include "objname.h"
#include "packmsg.h"
#include "safemem.h"
#include "str.h"
#include "strmsg.h"
#include "vorndbkq.h"

static const char SrcId[] = "$Header: /src/cli/vorndbkq/kqagent.cc /main/1 2026/12/12 vorn $";

int kqI_agentWaitSeconds = KQ_AGENT_WAIT_SECONDS;

namespace {

constexpr int kTraceLevel = 99;
constexpr int kTraceTalk = 30;
constexpr int kTracePacked = 130;
constexpr char kLangVariable[] = "LANG";
constexpr char kDefaultLocale[] = "C";
constexpr char kHostField2[] = "0";
constexpr int kServiceAgent = 36;
constexpr int kSessionEntries = 2;  // entries looked at for the application system
constexpr int kPatternLen = 19;
constexpr int kPatternSessionLen = 16;

// The agent's messages.
constexpr int kMsgStart = 2;
constexpr int kMsgAbort = 1;    // the agent ended; its exit code follows
constexpr int kMsgStop = 6;     // the agent ended successfully
constexpr int kMsgFormat = 15;  // a packed catalogue message to print

// Reports the IPC error a failed exchange marked, if any.
void ReportIpcError(const char* fn) {
  if (ErhErrno() != 0)
    ErhReportMsg(fn, ErhSeverity(), NlsFormatMsg(NlsSetError, ErhErrno()), SrcId, __LINE__);
}

// The start message of the agent in buf (KQ_AGENT_MSG_MAX bytes); false when
// the fields do not fit.
bool BuildStart(char* buf, const char* const* args) {
  const char* lang = getenv(kLangVariable);
  if (StrStart(buf, KQ_AGENT_MSG_MAX, kMsgStart, 0) != 0) return false;
  const char* fixed[] = {CmnIdentity.localNodeName, kHostField2, CmnIdentity.userName,
                         CmnIdentity.groupName, lang != nullptr ? lang : kDefaultLocale};
  for (const char* f : fixed)
    if (StrAddField(f) != 0) return false;
  if (StrAddField(std::to_string(kServiceAgent).c_str()) != 0) return false;
  for (const char* const* a = args; *a != nullptr; ++a)
    if (StrAddField(*a) != 0) return false;
  return true;
}

// The conversation after the connect: true when the agent ended it with
// its exit code in *exitCode (0 for its success), false when it broke off.
bool Converse(IpcHandle h, const char* const* args, int* exitCode) {
  static const char fn[] = "execSNAPA_R1";
  std::vector<char> out(KQ_AGENT_MSG_MAX);
  if (!BuildStart(out.data(), args)) return false;
  if (KqOpts.flags & KqFlagTrace)
    StrParseToDebugs(out.data(), kTraceTalk, "Agent start message", "", 0);
  if (IpcSendData(h, out.data(), StrMsgLen(out.data())) <= 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] IpcSendData failed ERROR[%d]", fn, ErhErrno());
    ReportIpcError(fn);
    return false;
  }
  // NULs that end it as a text always follow what the agent sent.
  std::vector<char> in(KQ_AGENT_MSG_MAX + STRMSG_END_NULS);
  for (;;) {
    const IpcHandle ev = IpcWaitForIpcEvent(kqI_agentWaitSeconds);
    if (ev != h) {
      DBG_TRACE(kTraceTalk, "[%s] -- invalid IPC handle: %d. Breaking out...", fn, ev);
      return false;
    }
    std::fill(in.begin(), in.end(), '\0');
    const int n = IpcReceiveData(h, in.data(), KQ_AGENT_MSG_MAX);
    if (n <= 0) {
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] Got invalid IPC input, IpcReceiveData() returned %d", fn, n);
      ReportIpcError(fn);
      return false;
    }
    const int r = kqI_agentMessage(in.data(), exitCode);
    if (r != KQ_AGENT_GO_ON) return r == KQ_AGENT_ENDED;
  }
}

// The agent's arguments, ending with NULL; the texts live in KqOpts.
std::vector<const char*> AgentArguments() {
  std::vector<const char*> a = {"-r1", "-delete", KqOpts.sessId};
  if (KqOpts.flags & KqFlagForce) a.push_back("-force");
  if (KqOpts.flags & KqFlagTrace)
    for (const char* w : {"-debug", KqOpts.ranges, KqOpts.postfix, KqOpts.select})
      a.push_back(StrOrEmpty(w));
  a.push_back(nullptr);
  return a;
}

// The application system of the session's first entry that names one, into
// app (KQ_SYSTEM_LEN + 1 bytes); -1 after a failed scan, else the entries
// found.
int FindApplicationSystem(char* app) {
  static const char fn[] = "main";
  app[0] = '\0';
  // The session in file-name form; an id that has none matches no entry.
  char pattern[kPatternLen + 1] = "";
  const char* internal = StrFromUserSessionId(KqOpts.sessId);
  if (internal == nullptr) return 0;
  snprintf(pattern, sizeof pattern, "%.*s *", kPatternSessionLen, internal);
  if (sessID2fileName(pattern) == nullptr) return 0;
  KqLunEntry found[kSessionEntries] = {};
  KqLunEntry* entries = found;
  KqFileList list{};
  const int n = dbKQ_fileScan(&list, kSessionEntries, KQ_IR_ANY, pattern, nullptr, &entries, 0);
  dbKQ_freeFileList(&list);
  if (n < 0) {
    DBG_TRACE(kTraceLevel, "Problems calling dbKQ_fileScan(), pattern[%s], retVal = %d", pattern,
              n);
    // Neither listed nor read: the entries' absence is not known.
    KqReport(fn, ERH_SEV_ERROR, KqMsgListFailed, KqOpts.server, ErhGetMsg());
    return -1;
  }
  if (n == 0)
    DBG_TRACE(kTraceLevel, "Could not find any elems in dbKQ that would match: '%s'", pattern);
  if (n > 1) DBG_TRACE(kTraceLevel, "Found more than 1 elem matching pattern[%s]", pattern);
  for (int i = 0; i < n; ++i)
    if (found[i].appSystem[0] != '\0') {
      if (i > 0)
        DBG_TRACE(kTraceLevel,
                  "The 1st elem found for the sessID[%s] was invalid, taking the second one: '%s'",
                  KqOpts.sessId, found[i].appSystem);
      StrCopyBuf(app, KQ_SYSTEM_LEN + 1, found[i].appSystem);
      break;
    }
  if (n > 0 && app[0] == '\0') KqReport(fn, ERH_SEV_ERROR, KqMsgNoSession, KqOpts.sessId);
  return n;
}

}  // namespace

int kqI_agentMessage(char* text, int* exitCode) {
  static const char fn[] = "execSNAPA_R1";
  const int code = StrParseStart(text);
  switch (code) {
    case kMsgAbort: {
      const char* field = StrParseNext();
      DBG_TRACE(kTraceTalk, "[%s] -- got MSG_ABORT, exit code is '%s'", fn, StrOrEmpty(field));
      if (field == nullptr || CliExitStatus(field, KqExitFailed, exitCode) == -1) {
        DBG_TRACE(kTraceTalk, "[%s] Could not scan the abort value. retVal = -1", fn);
        return KQ_AGENT_BROKEN;
      }
      return KQ_AGENT_ENDED;
    }
    case kMsgStop:
      DBG_TRACE(kTraceTalk, "[%s] -- got MSG_STOP, the agent ended well", fn);
      *exitCode = KqExitOk;
      return KQ_AGENT_ENDED;
    case kMsgFormat:
      DBG_TRACE(kTracePacked, "[%s] -- got MSG_MSGFMT, about to print it.", fn);
      PrintPackedMessageStdout(StrGetText());  // as parsed: a UTF-16 text converted
      return KQ_AGENT_GO_ON;
    case -1:
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] Got invalid IPC input, StrParseStart() returned %d", fn,
                code);
      ReportIpcError(fn);
      return KQ_AGENT_BROKEN;
    default:
      if (KqOpts.flags & KqFlagTrace)
        StrParseToDebugs(text, kTraceTalk, "`-------------> MSG is ignored!", "", 0);
      return KQ_AGENT_GO_ON;
  }
}

uint32_t getUserAcl(void) {
  static const char fn[] = "getUserAcl";
  DBG_FCN_IN(fn, kTraceLevel, "server=%s", StrOrEmpty(KqOpts.server));
  char* read = nullptr;
  const char* host = KqOpts.server;
  if (host == nullptr && (CliReadCSHost(&read) != 0 || StrIsEmpty(read))) {
    DBG_TRACE(DBG_LEVEL_ERROR,
              "Can't read get the cell server hostname, CliReadCSHost() failed: ErhErrno()=%d, "
              "errno=%d",
              ErhErrno(), errno);
    ERH_CLEAR();
    SAFE_FREE(read);
    DBG_FCN_OUT(fn, kTraceLevel, "retVal=%d, ACL=%lu", -1, 0UL);
    return 0;
  }
  if (host == nullptr) host = read;
  CsaExternalIpc = 1;
  IpcInit();
  CsaAcl acl = 0;
  int retVal = 0;
  bool started = false;
  if (MCsaInit(host) == 0) {
    started = true;
  } else if (ErhErrno() == CSA_ERUNNING) {
    DBG_TRACE(kTraceTalk, "+> %s: CsaInit already called. Returning OK.", fn);
    ERH_CLEAR();
  } else {
    DBG_TRACE(kTraceTalk, "+> %s: CsaInit failed.", fn);
    // The access layer binds next; a stale mark would fail it.
    ERH_CLEAR();
    retVal = -1;
  }
  if (retVal == 0 && MCsaGetAcl(0, &acl) < 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "%s: CsaGetAcl failed. Error: %s", fn, ErhGetMsg());
    ERH_CLEAR();
    acl = 0;
    retVal = -1;
  }
  if (started) CsaExit();
  IpcExit();
  SAFE_FREE(read);
  DBG_FCN_OUT(fn, kTraceLevel, "retVal=%d, ACL=%lu", retVal, static_cast<unsigned long>(acl));
  return acl;
}

int run_delete_session(uint32_t rights) {
  static const char fn[] = "main";
  const std::vector<const char*> args = AgentArguments();
  if (KqOpts.flags & KqFlagTrace)
    for (const char* const* a = args.data(); *a != nullptr; ++a)
      DBG_TRACE(kTraceLevel, "agent argument: %s", *a);
  char app[KQ_SYSTEM_LEN + 1];
  const int n = FindApplicationSystem(app);
  if (n < 0) return KqExitFailed;
  if (n == 0) {
    KqPrintMsg(KqMsgNoSession, KqOpts.sessId);
    return KqExitFailed;
  }
  if (app[0] == '\0') return KqExitFailed;
  SAFE_FREE(KqOpts.server);
  KqOpts.server = StrDup(app);
  KqPrintMsg(KqMsgDeleting, KqOpts.sessId, app);
  if (!(rights & KqRightErase)) {
    KqReport(fn, ERH_SEV_ERROR, KqMsgNoRight, CmnIdentity.userName, CmnIdentity.groupName,
             CmnIdentity.localNodeName);
    return KqExitFailed;
  }
  return execSNAPA_R1(args.data());
}

int execSNAPA_R1(const char* const* args) {
  static const char fn[] = "execSNAPA_R1";
  DBG_FCN_IN(fn, kTraceLevel, "server=%s", StrOrEmpty(KqOpts.server));
  const char* host = StrIsEmpty(KqOpts.server) ? CmnIdentity.localNodeName : KqOpts.server;
  const IpcHandle h = IpcConnectToProcess(host, CmnGetServicePort(), 0);
  if (h < 0) {
    KqReport(fn, ERH_SEV_ERROR, KqMsgNoAgent, host, ErhGetMsg());
    DBG_TRACE(kTraceTalk, "IpcConnectToProcess failed");
    DBG_FCN_OUT(fn, kTraceLevel, "retVal=%d", KqExitFailed);
    return KqExitFailed;
  }
  // Only the agent's connection counts in the wait: the cell manager's is
  // left out while the agent talks.
  int cm = -1;
  if (CsaGetRowHandle(0, &cm) != 0) ERH_CLEAR();
  if (cm >= 0 && IpcSetEntryFlag(cm, IPC_FLAG_NOWAIT) != 0) ERH_CLEAR();
  int retVal = KqExitFailed;
  if (!Converse(h, args, &retVal)) {
    KqReport(fn, ERH_SEV_ERROR, KqMsgAgentBroken, host);
    retVal = KqExitFailed;
  }
  if (cm >= 0 && IpcClearEntryFlag(cm, IPC_FLAG_NOWAIT) != 0) ERH_CLEAR();
  const int closed = IpcCloseConnection(h);
  DBG_TRACE(kTraceTalk, "[%s] -- IpcCloseConnection() returned %d", fn, closed);
  DBG_FCN_OUT(fn, kTraceLevel, "retVal=%d", retVal);
  return retVal;
}
