/*
 * Supplies the copy command's part of the option parser: its rows, the modes they select and the
 * hook that files an object. Most rows share a reader and differ only in the kind and text passed
 * to it. State runs through OcRun, so word order matters: -full queries the cell manager while the
 * options are still being read, using the object name already there, and FilePending later passes
 * the sessions found to AddToList.
 */
#include "cli.h"
#include "ocquery.h"
#include "strmsg.h"
#include "vornobjcopy.h"

namespace {

// Identifiers of the copy command's own rows (the shared ones are OcOpt*).
enum OptionId {
  OptNetware = 8,
  OptVorndb = 9,
  OptSap = 14,
  OptOracle8 = 15,
  OptInformix = 16,
  OptMsExchange = 17,
  OptMsEse = 18,
  OptMsSql = 19,
  OptLotus = 20,
  OptPostConsolidation = 31,
  OptFull = 32,
  OptRawDisk = 33,
  OptMbx = 34,
  OptSapDb = 35,
  OptMsVssw = 36,
  OptDb2 = 37,
  OptSybase = 39,
  OptMsSps = 40,
  OptFixedCopy = 47,
};

// -full: the pending object stands for one copy per session of its copy chain.
bool ReadFull(const OcOption&, OcWords*, int) {
  if (OcRun.mode != OC_MODE_FILESYSTEM) return OcUsageStop();
  // The queries append to this list, so it is emptied first; otherwise a second -full would also
  // carry the sessions of the object before it.
  IVecFree(&OcRun.fullSessions);
  IVecInit(&OcRun.fullSessions, OcListSlots, OcListBytes, nullptr);
  const int failed = FindFullSessionList(OcRun.objectName, &OcRun.fullSessions);
  // The queries built their messages with the default message object; the
  // start message, still without fields in this mode, is begun afresh.
  StrStartList(OcRun.startMsg, OcBufSize, OcMsgOptionsCode, nullptr);
  if (failed) {
    OcPrintMsg(false, OcMsgFullFailed);
    // Replaces the exit code the queries may have left: a failed remote query sets OcExitFailure,
    // yet the run ends with OcExitUsage.
    OcRun.exitCode = OcExitUsage;
    OcRun.stop = 1;
    return false;
  }
  OcRun.pending.fullPending = 1;
  return true;
}

bool ReadFixedCopy(const OcOption&, OcWords*, int) {
  // A copy identifier must already be set on the pending object, so -fixedcopy is refused when it
  // comes before the option that sets it.
  if (OcPendingObject().copyId == OC_NOT_SET) return OcUsageStop();
  OcPendingObject().fixedCopy = 1;
  return true;
}

constexpr OcOption kOptions[] = {
    {{OptNetware, "net[ware", 0}, OcReadObject, OcKindNetware, nullptr},
    {{OptVorndb, "vorndb", 0}, OcReadObject, OcKindVornDb, nullptr},
    {{OptRawDisk, "raw[disk", 0}, OcReadObject, OcKindRawDisk, nullptr},
    {{OptSap, "sap", 0}, OcReadObject, OcKindApplication, "SAP"},
    {{OptOracle8, "oracle8", 0}, OcReadObject, OcKindApplication, "Oracle8"},
    {{OptInformix, "informix", 0}, OcReadObject, OcKindApplication, "Informix"},
    {{OptMsExchange, "msexchange", 0}, OcReadObject, OcKindApplication, "MSExchange"},
    {{OptMsEse, "msese", 0}, OcReadObject, OcKindApplication, "MSESE"},
    {{OptMsSql, "mssql", 0}, OcReadObject, OcKindApplication, "MSSQL"},
    {{OptLotus, "lotus", 0}, OcReadObject, OcKindApplication, "Lotus"},
    {{OptMbx, "mbx", 0}, OcReadObject, OcKindApplication, "Mailbox"},
    {{OptSapDb, "sapdb", 0}, OcReadObject, OcKindApplication, "SAPDB"},
    {{OptMsVssw, "msvssw", 0}, OcReadObject, OcKindApplication, "MSVSSW"},
    {{OptDb2, "db2", 0}, OcReadObject, OcKindApplication, "DB2"},
    {{OptSybase, "sybase", 0}, OcReadObject, OcKindApplication, "Sybase"},
    {{OptMsSps, "mssps", 0}, OcReadObject, OcKindApplication, "MSSPS"},
    {{OcOptList, "copylist", 0}, OcReadListName, 0, "-copylist"},
    {{OcOptPostBackup, "postb[ackup", 0}, OcReadListWord, OcNeedsSession, "-postbackup"},
    {{OptPostConsolidation, "postc[onsolidation", 0},
     OcReadListWord,
     OcNeedsSession,
     "-postconsolidation"},
    {{OptFull, "full", 0}, ReadFull, 0, nullptr},
    {{OptFixedCopy, "fixedcopy", 0}, ReadFixedCopy, 0, nullptr},
};
constexpr int kOptionRows = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
// 24 shared rows plus the 21 above give 45.
static_assert(OcCommonOptionRows + kOptionRows == 45);

// Each object row of kOptions has its identifier in one group here, so a new application type
// needs an entry in both tables. -full and -fixedcopy select no mode; -full instead tests the one
// already chosen.
constexpr OcModeGroup kModes[] = {
    {OC_MODE_FILESYSTEM,
     "Parser-> FILESYSTEM mode\n",
     {OcOptFilesystem, OcOptWinfs, OptNetware, OptVorndb}},
    {OC_MODE_RAWDISK, "Parser-> RAWDISK mode\n", {OptRawDisk}},
    {OC_MODE_BAR,
     "Parser-> BAR mode\n",
     {OptSap, OptOracle8, OptInformix, OptMsExchange, OptMsEse, OptMsSql, OptLotus, OptMbx,
      OptSapDb, OptMsVssw, OptDb2, OptSybase, OptMsSps}},
    {OC_MODE_COPYLIST,
     "Parser-> COPYLIST mode\n",
     {OcOptScheduled, OcOptPostBackup, OptPostConsolidation}},
};

// Unlike the consolidation command, this passes the session list too, which is how one pending
// object marked by -full can stand for several copies.
int FilePending() { return AddToList(&OcRun.spec, &OcRun.pending, &OcRun.fullSessions); }

}  // namespace

const OcCommand OcCopyCommand = {
    .progId = "VORNOBJCOPY",
    .nlsSet = OcNlsSet,
    .sessionType = OcSessionType,
    .options = kOptions,
    .modes = kModes,
    .listTwiceTrace = nullptr,
    .rightsTrace = "[%s] CanObjCopy failed!",
    .specField = "-ecopylist",
    .specTitle = "copylist",
    .putText = ConPutsStdoutFlush,
    .file = FilePending,
};
