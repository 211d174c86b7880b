#include "cli.h"
#include "keyword.h"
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
  OptConcurrency = 41,
  OptCrc = 42,
  OptPool = 43,
  OptPrealloc = 44,
  OptLocationPriority = 45,
  OptDynamic = 46,
  OptFixedCopy = 47,
};

constexpr int32_t kNo = CLI_KW_NEGATABLE;
constexpr CliKeyword kKeywords[] = {
    {OcOptVersion, "ve[rsion", 0},
    {OcOptHelp, "he[lp", 0},
    {OcOptFilesystem, "files[ystem", 0},
    {OcOptWinfs, "win[fs", 0},
    {OptNetware, "net[ware", 0},
    {OptVorndb, "vorndb", 0},
    {OcOptSession, "ses[sion", 0},
    {OcOptSourceDevice, "sourcedev[ice", 0},
    {OcOptTargetDevice, "targetdev[ice", 0},
    {OcOptCopyId, "co[pyid", 0},
    {OptRawDisk, "raw[disk", 0},
    {OptSap, "sap", 0},
    {OptOracle8, "oracle8", 0},
    {OptInformix, "informix", 0},
    {OptMsExchange, "msexchange", 0},
    {OptMsEse, "msese", 0},
    {OptMsSql, "mssql", 0},
    {OptLotus, "lotus", 0},
    {OptMbx, "mbx", 0},
    {OptSapDb, "sapdb", 0},
    {OptMsVssw, "msvssw", 0},
    {OptDb2, "db2", 0},
    {OptSybase, "sybase", 0},
    {OptMsSps, "mssps", 0},
    {OcOptKeepCatalog, "keep[catalog", 0},
    {OcOptProtect, "prot[ect", 0},
    {OcOptLog, "log", kNo},
    {OcOptLogDirs, "log_d[irs", 0},
    {OcOptLogFile, "log_f[ile", 0},
    {OcOptRecycle, "re[cycle", kNo},
    {OcOptMonitor, "mo[nitor", kNo},
    {OcOptList, "copylist", 0},
    {OcOptScheduled, "scheduled", 0},
    {OcOptPostBackup, "postb[ackup", 0},
    {OptPostConsolidation, "postc[onsolidation", 0},
    {OptFull, "full", 0},
    {OptLocationPriority, "location[priority", 0},
    {OptDynamic, "dynamic", 0},
    {OptFixedCopy, "fixedcopy", 0},
    {OptConcurrency, "concurrency", 0},
    {OptCrc, "crc", 0},
    {OptPool, "pool", 0},
    {OptPrealloc, "prealloc", 0},
    {OcOptServer, "ser[ver", 0},
    {OcOptDebug, "deb[ug", 0},
};
constexpr int kKeywordRows = static_cast<int>(sizeof kKeywords / sizeof kKeywords[0]);
static_assert(kKeywordRows == 45);

// -full: the pending object stands for one copy per session of its copy chain.
bool ReadFull(const OcOption&, OcWords*, int) {
  if (OcRun.mode != OC_MODE_FILESYSTEM) return OcUsageStop();
  IVecFree(&OcRun.fullSessions);
  IVecInit(&OcRun.fullSessions, OcListSlots, OcListBytes, nullptr);
  const int failed = FindFullSessionList(OcRun.objectName, &OcRun.fullSessions);
  // The queries built their messages with the default message object; the
  // start message, still without fields in this mode, is begun afresh.
  StrStartList(OcRun.startMsg, OcBufSize, OcMsgOptionsCode, nullptr);
  if (failed) {
    OcPrintMsg(false, OcMsgFullFailed);
    OcRun.exitCode = OcExitUsage;
    OcRun.stop = 1;
    return false;
  }
  OcRun.pending.fullPending = 1;
  return true;
}

bool ReadFixedCopy(const OcOption&, OcWords*, int) {
  if (OcPendingObject().copyId == OC_NOT_SET) return OcUsageStop();
  OcPendingObject().fixedCopy = 1;
  return true;
}

constexpr OcOption kOptions[] = {
    {"net[ware", OcReadObject, OcKindNetware, nullptr},
    {"vorndb", OcReadObject, OcKindVornDb, nullptr},
    {"raw[disk", OcReadObject, OcKindRawDisk, nullptr},
    {"sap", OcReadObject, OcKindApplication, "SAP"},
    {"oracle8", OcReadObject, OcKindApplication, "Oracle8"},
    {"informix", OcReadObject, OcKindApplication, "Informix"},
    {"msexchange", OcReadObject, OcKindApplication, "MSExchange"},
    {"msese", OcReadObject, OcKindApplication, "MSESE"},
    {"mssql", OcReadObject, OcKindApplication, "MSSQL"},
    {"lotus", OcReadObject, OcKindApplication, "Lotus"},
    {"mbx", OcReadObject, OcKindApplication, "Mailbox"},
    {"sapdb", OcReadObject, OcKindApplication, "SAPDB"},
    {"msvssw", OcReadObject, OcKindApplication, "MSVSSW"},
    {"db2", OcReadObject, OcKindApplication, "DB2"},
    {"sybase", OcReadObject, OcKindApplication, "Sybase"},
    {"mssps", OcReadObject, OcKindApplication, "MSSPS"},
    {"copylist", OcReadListName, 0, "-copylist"},
    {"postb[ackup", OcReadListWord, OcNeedsSession, "-postbackup"},
    {"postc[onsolidation", OcReadListWord, OcNeedsSession, "-postconsolidation"},
    {"full", ReadFull, 0, nullptr},
    {"fixedcopy", ReadFixedCopy, 0, nullptr},
};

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

int FilePending() { return AddToList(&OcRun.spec, &OcRun.pending, &OcRun.fullSessions); }

}  // namespace

const OcCommand OcCopyCommand = {
    .progId = "VORNOBJCOPY",
    .nlsSet = OcNlsSet,
    .sessionType = OcSessionType,
    .keywords = kKeywords,
    .keywordRows = kKeywordRows,
    .options = kOptions,
    .optionRows = static_cast<int>(sizeof kOptions / sizeof kOptions[0]),
    .modes = kModes,
    .modeCount = static_cast<int>(sizeof kModes / sizeof kModes[0]),
    .rightsTrace = "[%s] CanObjCopy failed!",
    .listTwiceTrace = nullptr,
    .specField = "-ecopylist",
    .specTitle = "copylist",
    .putText = ConPutsStdoutFlush,
    .file = FilePending,
};
