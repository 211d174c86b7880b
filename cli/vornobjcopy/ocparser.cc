#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cli.h"
#include "cmninit.h"
#include "dbg.h"
#include "keyword.h"
#include "nls.h"
#include "objname.h"
#include "safemem.h"
#include "str.h"
#include "strmsg.h"
#include "vornobjcopy.h"

static const char SrcId[] = "$Header: /src/cli/vornobjcopy/ocparser.cc /main/1 2026/12/12 vorn $";

OcState OcRun;

namespace {

constexpr char kProgId[] = "VORNOBJCOPY";
constexpr char kComponent[] = "cli";
constexpr int kTraceLevel = 10;
constexpr int kListSlots = 50;
constexpr int kListBytes = 3200;
constexpr int kProtectBase = 4200;
constexpr int kKeepCatalogBase = 9400;
constexpr int64_t kEndOfDay = 86399;  // seconds from a day's midnight to its last second

enum OptionId {
  OptVersion = 1,
  OptHelp = 2,
  OptServer = 3,
  OptDebug = 4,
  OptFilesystem = 5,
  OptWinfs = 6,
  OptNetware = 8,
  OptVorndb = 9,
  OptSession = 10,
  OptCopyId = 11,
  OptSourceDevice = 12,
  OptTargetDevice = 13,
  OptSap = 14,
  OptOracle8 = 15,
  OptInformix = 16,
  OptMsExchange = 17,
  OptMsEse = 18,
  OptMsSql = 19,
  OptLotus = 20,
  OptKeepCatalog = 21,
  OptProtect = 22,
  OptLog = 23,
  OptLogDirs = 24,
  OptLogFile = 25,
  OptRecycle = 26,
  OptMonitor = 27,
  OptCopyList = 28,
  OptScheduled = 29,
  OptPostBackup = 30,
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
constexpr CliKeyword kOptions[] = {
    {OptVersion, "ve[rsion", 0},
    {OptHelp, "he[lp", 0},
    {OptFilesystem, "files[ystem", 0},
    {OptWinfs, "win[fs", 0},
    {OptNetware, "net[ware", 0},
    {OptVorndb, "vorndb", 0},
    {OptSession, "ses[sion", 0},
    {OptSourceDevice, "sourcedev[ice", 0},
    {OptTargetDevice, "targetdev[ice", 0},
    {OptCopyId, "co[pyid", 0},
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
    {OptKeepCatalog, "keep[catalog", 0},
    {OptProtect, "prot[ect", 0},
    {OptLog, "log", kNo},
    {OptLogDirs, "log_d[irs", 0},
    {OptLogFile, "log_f[ile", 0},
    {OptRecycle, "re[cycle", kNo},
    {OptMonitor, "mo[nitor", kNo},
    {OptCopyList, "copylist", 0},
    {OptScheduled, "scheduled", 0},
    {OptPostBackup, "postb[ackup", 0},
    {OptPostConsolidation, "postc[onsolidation", 0},
    {OptFull, "full", 0},
    {OptLocationPriority, "location[priority", 0},
    {OptDynamic, "dynamic", 0},
    {OptFixedCopy, "fixedcopy", 0},
    {OptConcurrency, "concurrency", 0},
    {OptCrc, "crc", 0},
    {OptPool, "pool", 0},
    {OptPrealloc, "prealloc", 0},
    {OptServer, "ser[ver", 0},
    {OptDebug, "deb[ug", 0},
};
constexpr int kOptionRows = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
static_assert(kOptionRows == 45);

// Object options: the object kind, and the fixed label of an application.
struct ObjectOption {
  int id;
  int kind;
  const char* label;  // NULL: an optional label word follows the value
};
constexpr int kKindRawDisk = 1;
constexpr int kKindFilesystem = 2;
constexpr int kKindVornDb = 3;
constexpr int kKindApplication = 5;
constexpr int kKindWinFs = 6;
constexpr int kKindNetware = 8;
constexpr ObjectOption kObjectOptions[] = {
    {OptFilesystem, kKindFilesystem, nullptr},
    {OptWinfs, kKindWinFs, nullptr},
    {OptNetware, kKindNetware, nullptr},
    {OptVorndb, kKindVornDb, nullptr},
    {OptRawDisk, kKindRawDisk, nullptr},
    {OptSap, kKindApplication, "SAP"},
    {OptOracle8, kKindApplication, "Oracle8"},
    {OptInformix, kKindApplication, "Informix"},
    {OptMsExchange, kKindApplication, "MSExchange"},
    {OptMsEse, kKindApplication, "MSESE"},
    {OptMsSql, kKindApplication, "MSSQL"},
    {OptLotus, kKindApplication, "Lotus"},
    {OptMbx, kKindApplication, "Mailbox"},
    {OptSapDb, kKindApplication, "SAPDB"},
    {OptMsVssw, kKindApplication, "MSVSSW"},
    {OptDb2, kKindApplication, "DB2"},
    {OptSybase, kKindApplication, "Sybase"},
    {OptMsSps, kKindApplication, "MSSPS"},
};

// The options of each mode, in the order DetectMode tests them.
struct ModeGroup {
  int mode;
  int ids[14];  // ended by 0
};
constexpr ModeGroup kModeGroups[] = {
    {OC_MODE_FILESYSTEM, {OptFilesystem, OptWinfs, OptNetware, OptVorndb}},
    {OC_MODE_RAWDISK, {OptRawDisk}},
    {OC_MODE_BAR,
     {OptSap, OptOracle8, OptInformix, OptMsExchange, OptMsEse, OptMsSql, OptLotus, OptMbx,
      OptSapDb, OptMsVssw, OptDb2, OptSybase, OptMsSps}},
    {OC_MODE_COPYLIST, {OptScheduled, OptPostBackup, OptPostConsolidation}},
};

// Kinds that the index of a -protect or -keepcatalog word selects; 0 refused.
constexpr int kKindRows = 6;
constexpr int32_t kProtectKinds[kKindRows] = {OC_PROT_NONE,  OC_PROT_UNTIL,     OC_PROT_DAYS,
                                              OC_PROT_WEEKS, OC_PROT_PERMANENT, 0};
constexpr int32_t kKeepCatalogKinds[kKindRows] = {
    0, OC_PROT_UNTIL, OC_PROT_DAYS, OC_PROT_WEEKS, OC_PROT_PERMANENT, OC_PROT_PERMANENT};

// Where the options for the specification or the current object land.
struct OptionTarget {
  int32_t* log;
  int32_t* protKind;
  int64_t* protValue;
  int32_t* catKind;
  int64_t* catValue;
  int32_t* recycle;
};

// The command line being walked.
struct Words {
  int argc;
  char** argv;
  int i;  // the word being handled
};

bool IsOption(const char* word) { return word[0] == '-'; }

// The word after the current one when it exists and is no option, else NULL.
const char* NextValue(const Words& w) {
  if (w.i + 1 >= w.argc || IsOption(w.argv[w.i + 1])) return nullptr;
  return w.argv[w.i + 1];
}

bool ReadNumber(const char* word, int* number) {
  return word != nullptr && sscanf(word, "%d", number) == 1;
}

bool UsageStop() {
  UsageError();
  return false;
}

// Prints the usage and stops, leaving the exit code as it is.
bool UsageKeep() {
  PrintUsage();
  OcRun.stop = 1;
  return false;
}

CopyObject& PendingObject() { return OcRun.pending.object.object; }
CopyDevice& PendingDevice() { return OcRun.pending.device.device; }
bool ObjectPending() { return !StrIsEmpty(PendingObject().name); }
bool DevicePending() { return !StrIsEmpty(PendingDevice().name); }

void SetText(char** slot, const char* text) {
  if (*slot != nullptr) SAFE_FREE(*slot);
  *slot = StrDup(text);
}

bool AddFields(const char* first, const char* second) {
  if (StrAddFields(first, second, nullptr) == -1) return UsageStop();
  return true;
}

bool CurrentTarget(OptionTarget* target) {
  if (OcRun.wholeSpec) {
    CopyOptions& o = OcRun.spec.options;
    *target = {&o.log, &o.protKind, &o.protValue, &o.catKind, &o.catValue, &o.recycle};
    return true;
  }
  if (!ObjectPending()) return UsageStop();
  CopyObject& o = PendingObject();
  *target = {&o.log, &o.protKind, &o.protValue, &o.catKind, &o.catValue, &o.recycle};
  return true;
}

// Files the pending object and device when something was met before.
bool FilePending() {
  return OcRun.metCount == 0 || AddToList(&OcRun.spec, &OcRun.pending, &OcRun.fullSessions) != -1;
}

bool ReadObjectOption(const ObjectOption& opt, Words* w) {
  const char* value = NextValue(*w);
  if (value == nullptr) return UsageStop();
  ++w->i;
  const char* label = opt.label;
  if (label == nullptr) {
    label = StrOrEmpty(NextValue(*w));
    if (*label != '\0') ++w->i;
  }
  if (ConstructObjectName(opt.kind, OcRun.mode, OcRun.objectName, value, label) == -1)
    return UsageStop();
  if (!FilePending()) return UsageStop();
  SetText(&PendingObject().name, OcRun.objectName);
  ++OcRun.metCount;
  OcRun.wholeSpec = 0;
  return true;
}

bool ReadTargetDevice(const char* device) {
  if (OcRun.mode == OC_MODE_COPYLIST) return UsageStop();
  if ((DevicePending() || !ObjectPending()) && !FilePending()) return UsageStop();
  SetText(&PendingDevice().name, device);
  ++OcRun.metCount;
  OcRun.wholeSpec = 0;
  return true;
}

bool ReadSession(const char* userId) {
  const char* internal = StrFromUserSessionId(userId);
  // A form that does not fit or does not read back would send another session.
  if (internal == nullptr || strlen(internal) > OcSessionLen ||
      StrToUserSessionId(internal) == nullptr)
    return UsageStop();
  StrCopyN(OcRun.baseSession, internal, sizeof OcRun.baseSession);
  OcRun.sessionGiven = 1;
  if (OcRun.mode == OC_MODE_COPYLIST) return AddFields("-session", OcRun.baseSession);
  SetText(&PendingObject().session, OcRun.baseSession);
  return true;
}

// -protect and -keepcatalog: a kind word, then a date or a number for some.
bool ReadProtection(int id, Words* w) {
  OptionTarget target;
  if (!CurrentTarget(&target)) return false;
  const char* word = NextValue(*w);
  int index = -1;
  const bool protect = id == OptProtect;
  if (word == nullptr ||
      NlsGetDefine(&index, protect ? kProtectBase : kKeepCatalogBase, word, 0) == -1 || index < 0 ||
      index >= kKindRows)
    return UsageStop();
  ++w->i;
  const int32_t kind = (protect ? kProtectKinds : kKeepCatalogKinds)[index];
  if (kind == 0) return UsageStop();
  if (!protect && index == 4)
    DBG_TRACE(kTraceLevel, "Parser-> Keepcatalog : same as data protection\n");
  int64_t value = 0;
  if (kind == OC_PROT_UNTIL || kind == OC_PROT_DAYS || kind == OC_PROT_WEEKS) {
    const char* arg = NextValue(*w);
    if (arg == nullptr) return UsageStop();
    ++w->i;
    if (kind == OC_PROT_UNTIL) {
      const time_t t = StrToTime(arg);
      if (t == 0) return UsageStop();
      value = static_cast<int64_t>(t) + kEndOfDay;
    } else {
      int n = 0;
      if (!ReadNumber(arg, &n)) return UsageStop();
      value = n;
    }
  }
  *(protect ? target.protKind : target.catKind) = kind;
  *(protect ? target.protValue : target.catValue) = value;
  return true;
}

// Words up to the next option into a fresh list; at least one.
bool ReadWordList(IVec* list, Words* w) {
  if (NextValue(*w) == nullptr) return UsageStop();
  IVecFree(list);
  IVecInit(list, kListSlots, kListBytes, nullptr);
  for (const char* word; (word = NextValue(*w)) != nullptr; ++w->i)
    if (IVecAddStr(list, word) == -1) return UsageStop();
  return true;
}

bool ReadDeviceOption(int id, Words* w) {
  if (ObjectPending()) return UsageStop();
  WlDeviceBody& body = PendingDevice().body;
  const char* next = w->i + 1 < w->argc ? w->argv[w->i + 1] : nullptr;
  switch (id) {
    case OptConcurrency: {
      int n = 0;
      if (!ReadNumber(next, &n)) return UsageStop();
      ++w->i;
      body.concurrency = n;
      return true;
    }
    case OptCrc:
      body.crc = WlTriPositive;
      return true;
    case OptPool:
      SetText(&body.pool, StrOrEmpty(next));
      if (next != nullptr) ++w->i;
      return true;
    default:
      return ReadWordList(&body.prealloc, w);
  }
}

bool ReadDynamic(Words* w) {
  if (ObjectPending() || w->i + 2 >= w->argc) return UsageStop();
  const char* minWord = w->argv[w->i + 1];
  const char* maxWord = w->argv[w->i + 2];
  int min = 0;
  int max = 0;
  if (IsOption(minWord) || IsOption(maxWord) || !ReadNumber(minWord, &min) ||
      !ReadNumber(maxWord, &max))
    return UsageStop();
  w->i += 2;
  OcRun.spec.options.dynamicMin = min;
  OcRun.spec.options.dynamicMax = max;
  return true;
}

bool ReadCopyListOption(int id, const char* value) {
  switch (id) {
    case OptCopyList:
      if (OcRun.mode != OC_MODE_COPYLIST || OcRun.copyList != nullptr || value == nullptr)
        return UsageStop();
      OcRun.copyList = value;
      return AddFields("-copylist", value);
    case OptScheduled:
      return AddFields("-scheduled", nullptr);
    case OptPostBackup:
      ++OcRun.postBackups;
      return AddFields("-postbackup", nullptr);
    default:
      ++OcRun.postConsolidations;
      return AddFields("-postconsolidation", nullptr);
  }
}

// Options that set one field of the specification or the current object.
bool ReadSimpleOption(int id, int negated) {
  OptionTarget target;
  if (!CurrentTarget(&target)) return false;
  switch (id) {
    case OptLog:
      *target.log = negated ? OC_LOG_NONE : OC_LOG_ALL;
      break;
    case OptLogDirs:
      *target.log = OC_LOG_DIRS;
      break;
    case OptLogFile:
      *target.log = OC_LOG_FILES;
      break;
    default:
      *target.recycle = negated ? 0 : 1;
      break;
  }
  return true;
}

// Options that take one value word.
bool ReadValueOption(int id, Words* w) {
  const char* value = NextValue(*w);
  if (value == nullptr) return UsageStop();
  ++w->i;
  switch (id) {
    case OptServer: {
      const char* official = CmnResolveHostName(value);
      OcRun.server = StrDup(official != nullptr ? official : value);
      return true;
    }
    case OptSession:
      return ReadSession(value);
    case OptCopyId: {
      int n = 0;
      if (!ReadNumber(value, &n) || n < 0) return UsageStop();
      PendingObject().copyId = n;
      return true;
    }
    case OptSourceDevice:
      if (OcRun.mode == OC_MODE_COPYLIST) return UsageStop();
      SetText(&PendingObject().sourceDevice, value);
      return true;
    case OptTargetDevice:
      return ReadTargetDevice(value);
    default:
      return ReadCopyListOption(id, value);
  }
}

// One option word at w->i; advances w->i over its values.
bool ReadOption(Words* w) {
  const char* word = w->argv[w->i];
  if (!IsOption(word)) return UsageStop();
  int negated = 0;
  const int id = CliFindKeyword(word + 1, kOptions, kOptionRows, &negated);
  for (const ObjectOption& opt : kObjectOptions)
    if (opt.id == id) return ReadObjectOption(opt, w);
  switch (id) {
    case OptVersion:
      ConPrintf("%s\n", OcRun.version);
      OcRun.stop = 1;
      return false;
    case OptHelp:
      return UsageKeep();
    case OptDebug:
      while (NextValue(*w) != nullptr) ++w->i;
      return true;
    case OptServer:
    case OptSession:
    case OptCopyId:
    case OptSourceDevice:
    case OptTargetDevice:
    case OptCopyList:
      return ReadValueOption(id, w);
    case OptScheduled:
    case OptPostBackup:
    case OptPostConsolidation:
      return ReadCopyListOption(id, nullptr);
    case OptKeepCatalog:
    case OptProtect:
      return ReadProtection(id, w);
    case OptLog:
    case OptLogDirs:
    case OptLogFile:
    case OptRecycle:
      return ReadSimpleOption(id, negated);
    case OptMonitor:
      OcRun.monitor = negated ? 0 : 1;
      return true;
    case OptFull:
      // The copy-chain queries that resolve -full are not available.
      if (OcRun.mode != OC_MODE_FILESYSTEM) return UsageStop();
      OcPrintMsg(false, OcMsgFullFailed);
      OcRun.exitCode = OcExitUsage;
      OcRun.stop = 1;
      return false;
    case OptLocationPriority:
      return ReadWordList(&OcRun.spec.options.locationPriority, w);
    case OptDynamic:
      return ReadDynamic(w);
    case OptFixedCopy:
      if (PendingObject().copyId == OC_NOT_SET) return UsageStop();
      PendingObject().fixedCopy = 1;
      return true;
    case OptConcurrency:
    case OptCrc:
    case OptPool:
    case OptPrealloc:
      return ReadDeviceOption(id, w);
    default:
      return UsageStop();  // unknown, ambiguous, or an identifier of no row
  }
}

// The words after -debug; false when the ranges are missing.
bool ScanDebug(int argc, char** argv) {
  const int at = CliFindOption(argc - 1, argv + 1, kOptions, kOptionRows, OptDebug, nullptr);
  if (at < 0) return true;
  int i = at + 2;  // argv index of the first word after -debug
  for (char* slot : {OcRun.dbgRanges, OcRun.dbgPostfix, OcRun.dbgSelect}) {
    if (i >= argc || IsOption(argv[i])) break;
    StrCopyN(slot, argv[i++], OcDebugWordLen + 1);
  }
  return i > at + 2;
}

int DetectMode(int argc, char** argv) {
  for (const ModeGroup& g : kModeGroups) {
    bool found = false;
    for (const int* id = g.ids; *id != 0 && !found; ++id)
      found = CliFindOption(argc - 1, argv + 1, kOptions, kOptionRows, *id, nullptr) >= 0;
    if (!found) continue;
    if (OcRun.mode == OC_MODE_NONE)
      OcRun.mode = g.mode;
    else
      UsageError();
  }
  return OcRun.stop;
}

bool DeviceNamed() {
  if (DevicePending()) return true;
  const IVec& entries = OcRun.spec.entries;
  for (int i = 0; i < entries.count; ++i) {
    const CopyEntry* e = static_cast<const CopyEntry*>(IVecAt(&entries, i));
    if (e->kind == OC_ENTRY_DEVICE && !StrIsEmpty(e->device.name)) return true;
  }
  return false;
}

// The specification as text, appended to the start message.
bool AddSpecification() {
  // A refused filing leaves nothing sent: the command did nothing.
  if (AddToList(&OcRun.spec, &OcRun.pending, &OcRun.fullSessions) == -1) return UsageStop();
  CopyListStart();
  if (ObjectCopyList(&OcRun.spec, CopyListOutput) == -1 ||
      StrAddFields("-ecopylist", CopyListText.text, nullptr) == -1) {
    CliPrintError(StrEmptySentinel);
    OcRun.exitCode = OcExitFailure;
    PrintUsage();
    OcRun.stop = 1;
    return false;
  }
  ObjectCopyFree(&OcRun.spec);
  DBG_TRACE(kTraceLevel,
            "\n\n======== CSM copylist ========%s\n======== CSM copylist END ========\n",
            CopyListText.text);
  return true;
}

void EndOfLine() {
  if (!OcRun.stop && !OcRun.sessionGiven && (OcRun.postBackups > 0 || OcRun.postConsolidations > 0))
    UsageError();
  if (OcRun.stop) return;
  if (OcRun.monitor && StrPack("%s%d", "-monitor", 1) == -1) {
    UsageError();
    return;
  }
  if (OcRun.mode != OC_MODE_COPYLIST && !DeviceNamed()) {
    UsageError();  // nothing to copy to: the command must not report success
    return;
  }
  if (OcRun.server == StrEmptySentinel) {
    char* host = nullptr;
    if (CliReadCSHost(&host) == -1) {
      CliPrintError(StrEmptySentinel);
      OcRun.exitCode = OcExitUsage;
      OcRun.stop = 1;
      return;
    }
    OcRun.server = host;
  }
  if (OcRun.mode != OC_MODE_COPYLIST && !AddSpecification()) return;
  DBG_TRACE(kTraceLevel, "Parser-> Session Manager Command Line:");
  StrParseToDebugs(OcRun.startMsg, kTraceLevel, "MSG_OPTIONS", "", 1);
}

}  // namespace

void SetDefaults(void) {
  if (OcRun.server != nullptr && OcRun.server != StrEmptySentinel) {
    char* server = const_cast<char*>(OcRun.server);
    SAFE_FREE(server);
  }
  memset(&OcRun, 0, sizeof OcRun);
  OcRun.server = StrEmptySentinel;
  OcRun.monitor = 1;
  OcRun.wholeSpec = 1;
}

void PrintUsage(void) {
  ConPutsStdoutFlush(NlsGetMsg(OcNlsSet, OcMsgUsage));
  ConPutsStdoutFlush(NlsGetMsg(OcNlsSet, OcMsgUsageMore));
}

int UsageError(void) {
  OcRun.exitCode = OcExitUsage;
  PrintUsage();
  OcRun.stop = 1;
  return 1;
}

void Initialize(int argc, char** argv) {
  SetDefaults();
  IVecInit(&OcRun.fullSessions, kListSlots, kListBytes, nullptr);
  ObjectCopyInit(&OcRun.spec);
  OCC_initEntry(&OcRun.pending.object, OC_ENTRY_OBJECT);
  OCC_initEntry(&OcRun.pending.device, OC_ENTRY_DEVICE);
  if (!ScanDebug(argc, argv)) {
    UsageError();
    return;
  }
  if (CmnInit(kProgId, kComponent, OcRun.dbgPostfix, OcRun.dbgRanges, OcRun.dbgSelect, 0) == -1) {
    ConPutsFlush(stderr, "Cannot open desired message catalog!\n");
    ConPutsFlush(stderr, "Aborting!\n");
    OcRun.exitCode = OcExitFailure;
    OcRun.stop = 1;
    return;
  }
  CmnSetProgName(kProgId);
  CmnGetVersionString(sizeof OcRun.version, OcRun.version);
  StrStartList(OcRun.startMsg, OcBufSize, OcMsgOptionsCode, nullptr);
  for (int i = 0; i < argc; ++i) DBG_TRACE(kTraceLevel, "Parser-> argv[%d] = %s\n", i, argv[i]);
  if (argc < 2) {
    UsageError();
    return;
  }
  if (DetectMode(argc, argv) != 0) return;
  Words w{argc, argv, 1};
  for (; w.i < argc && !OcRun.stop; ++w.i) ReadOption(&w);
  EndOfLine();
  IVecFree(&OcRun.fullSessions);
}
