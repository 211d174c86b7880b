/*
 * Runs the one action of the command line against the VSS records and turns its result into the
 * exit status. main brings up the common library, the options, the connection to the cell manager
 * and the VSS database in that order; when a step fails, it takes down those already up, in
 * reverse, and leaves through End. RunAction works from VssOpts, which the two option calls have
 * filled, and prints the outcome's message.
 */
#include <cstdlib>

#include "cli.h"
#include "cmninit.h"
#include "csa.h"
#include "dbg.h"
#include "erh.h"
#include "strmsg.h"
#include "vorndbvss.h"

static const char SrcId[] = "$Header: /src/cli/vorndbvss/vorndbvss.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kProgId[] = "VORNDBVSS";
constexpr char kComponent[] = "";
constexpr char kFcn[] = "main";
constexpr int kCallerOwnsIpc = 1;

// After a failure message: the marked error that says why, when there is
// one.
void PrintReason() {
  if (ErhErrno() != 0) CliPrintError(StrEmptySentinel);
}

// The action of the options; its message; 0 or -1.
int RunAction() {
  const char* item = VssOpts.item;
  const bool metadata = VssOpts.table == VSS_TABLE_METADATA;
  switch (VssOpts.action) {
    case VSS_ACTION_LIST:
      if (VDBVSS_List(VssOpts.table) == 0) return 0;
      // A listing that failed is not an empty one.
      if (ErhErrno() != 0)
        CliPrintError(StrEmptySentinel);
      else
        VssPrintMsg(VSS_MSG_NO_RECORD);
      return -1;
    case VSS_ACTION_GET:
      if (VDBVSS_Get(item, VssOpts.table, VssOpts.out) == 0) return 0;
      if (metadata)
        VssPrintMsg(VSS_MSG_GET_META_FAILED, item);
      else
        VssPrintMsg(VSS_MSG_GET_CLONE_FAILED);
      PrintReason();
      return -1;
    // OptParseOptions refuses a command line without an action, so only the remove arrives here.
    default: {
      // Not read for metadata. For a clone, RemoveClone sets it, and after a success a type other
      // than original means that the record was kept, marked for deletion.
      int64_t storageType = VSS_STORAGE_ORIGINAL;
      const int rc = VDBVSS_Remove(item, VssOpts.table, &storageType);
      if (metadata)
        VssPrintMsg(rc == 0 ? VSS_MSG_META_REMOVED : VSS_MSG_META_NOT_REMOVED, item);
      else if (rc != 0)
        VssPrintMsg(VSS_MSG_CLONE_NOT_REMOVED);
      else
        VssPrintMsg(storageType != VSS_STORAGE_ORIGINAL ? VSS_MSG_CLONE_MARKED
                                                        : VSS_MSG_CLONE_REMOVED);
      if (rc != 0) PrintReason();
      return rc;
    }
  }
}

[[noreturn]] void End(int status) {
  OptFreeVss();
  exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  CliCheckOutputAtExit(VSS_EXIT_FAILED);
  // Must come before CmnInit, which is given the trace words. They live in strings that OptFreeVss
  // leaves alone.
  OptInit(argc, argv);
  if (CmnInit(kProgId, kComponent, VssOpts.dbgPostfix.c_str(), VssOpts.dbgRanges.c_str(),
              VssOpts.dbgSelect.c_str(), 0) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] Failed to init CMN lib", kFcn);
    End(VSS_EXIT_FAILED);
  }
  if (OptParseOptions(argc, argv) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] Failed to parse options", kFcn);
    CmnExit();
    End(VSS_EXIT_FAILED);
  }
  if (MCsaInit(VssOpts.csHost) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] CsaInit error. Error code = %d.", kFcn, ErhErrno());
    CliPrintError(StrEmptySentinel);
    CmnExit();
    End(VSS_EXIT_FAILED);
  }
  if (dbVss_init(kCallerOwnsIpc) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] Failed to init VSS db", kFcn);
    CsaExit();
    CmnExit();
    End(VSS_EXIT_FAILED);
  }
  const int rc = RunAction();
  dbVss_exit();
  CsaExit();
  CmnExit();
  // The -1 of a failed action becomes status 1.
  End(rc == 0 ? VSS_EXIT_OK : VSS_EXIT_FAILED);
}
