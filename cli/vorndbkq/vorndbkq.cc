// vorndbkq: start-up, the rights check, one mode, shut-down.
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "cmninit.h"
#include "dbg.h"
#include "dbkq/dbkq.h"
#include "erh.h"
#include "nls.h"
#include "objname.h"
#include "str.h"
#include "vorndbkq.h"

static const char SrcId[] = "$Header: /src/cli/vorndbkq/vorndbkq.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kProgId[] = "VORNDBKQ";
constexpr char kComponent[] = "";
constexpr char kFcn[] = "main";
constexpr int kTraceLevel = 99;
constexpr char kCellServer[] = "cell server";  // when the catalogue has no word
constexpr int kPatternLen = 19;
constexpr char kLunPattern[] = "* * * * %u *";

// What a mode runs and which right it needs (0: none).
struct ModeRow {
  int mode;
  uint32_t right;
  int (*run)();
};

int RunSessions() { return print_Sessions(nullptr, KqListSessions); }

int RunSession() {
  char pattern[kPatternLen + 1];
  snprintf(pattern, sizeof pattern, "%.*s*", kPatternLen - 1, KqOpts.sessId);
  // A session id without a file-name form matches no entry.
  if (sessID2fileName(pattern) == nullptr) {
    KqPrintMsg(KqMsgNoEntry);
    return KqExitFailed;
  }
  return print_Sessions(pattern, KqListLuns);
}

int RunLun() {
  char pattern[kPatternLen + 1];
  snprintf(pattern, sizeof pattern, kLunPattern, static_cast<unsigned>(KqOpts.lun));
  return print_Sessions(KqOpts.lun > 0 ? pattern : nullptr, KqListByLun);
}

constexpr ModeRow kModes[] = {
    {KqModeGet, KqRightExclude, run_get},
    {KqModePut, KqRightExclude, run_put},
    {KqModeCheck, 0, run_check},
    {KqModeInit, KqRightErase, run_init},
    {KqModeInitExcl, KqRightErase, run_init_excl},
    {KqModeDeleteExcl, KqRightErase, run_delete},
    {KqModeSessions, 0, RunSessions},
    {KqModeSession, 0, RunSession},
    {KqModeLun, 0, RunLun},
    {KqModeKqPassword, KqRightExclude, run_KQpwd_update},
    {KqModeTvlPassword, KqRightExclude, run_KQpwd_update},
    {KqModeDbCheck, KqRightErase, run_consistency_check},
};

// The mode's exit code; the session delete tests its right itself.
int RunMode(uint32_t rights) {
  if (KqOpts.mode == KqModeDeleteSession) return run_delete_session(rights);
  for (const ModeRow& m : kModes) {
    if (m.mode != KqOpts.mode) continue;
    if ((rights & m.right) != m.right) {
      KqReport(kFcn, ERH_SEV_ERROR, KqMsgNoRight, CmnIdentity.userName, CmnIdentity.groupName,
               CmnIdentity.localNodeName);
      return KqExitFailed;
    }
    return m.run();
  }
  return KqExitFailed;
}

// The word that stands for the cell manager in messages.
char* CellManagerWord() {
  char word[NlsFormatBufSize];
  StrCopyBuf(word, NlsGetMsg(KqNlsSet, KqMsgCellManager));
  if (char* nl = strchr(word, '\n')) *nl = '\0';
  return StrDup(word[0] != '\0' ? word : kCellServer);
}

}  // namespace

int main(int argc, char** argv) {
  CliCheckOutputAtExit(KqExitFailed);
  int exitValue = KqExitOk;
  OptInit(argc, argv);
  const bool started =
      CmnInit(kProgId, kComponent, KqOpts.postfix, KqOpts.ranges, KqOpts.select, 0) == 0;
  // The function trace starts once CmnInit has made the function stack
  // (also when the catalogue then fails), so that the exit below has its
  // entry to leave.
  DBG_FCN_IN(kFcn, kTraceLevel, "argc=%d", argc);
  if (!started) {
    // Without its catalogue every message would be a fallback text, and
    // -init_excl would store one: the command ends here.
    KqPrintMsg(KqMsgStartFailed);
    exitValue = KqExitFailed;
  } else if (OptParseOptions(argc, argv) < 0 || KqOpts.mode == KqModeNone) {
    // An unknown word has had its own message.
    if (KqOpts.mode == KqModeNone) KqPrintMsg(KqMsgNoMode);
    OptPrintUsage();
    exitValue = KqExitUsage;
  } else {
    const uint32_t rights = getUserAcl();
    const bool serverGiven = KqOpts.server != nullptr;
    if (dbKQ_init_on(KqOpts.server, 0, 0) != 0) {
      if (!serverGiven) KqOpts.server = CellManagerWord();
      KqReport(kFcn, ERH_SEV_ERROR, KqMsgNoDatabase, KqOpts.server, ErhGetMsg());
      exitValue = KqExitUsage;
    } else {
      if (!serverGiven) KqOpts.server = CellManagerWord();
      exitValue = RunMode(rights);
    }
  }
  dbKQ_exit();
  OptFree();
  DBG_FCN_OUT(kFcn, kTraceLevel, "exitValue=%d", exitValue);
  CmnExit();
  return exitValue;
}
