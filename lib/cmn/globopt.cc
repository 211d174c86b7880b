// Global options: the options table, the readers of an options message and
// GlobalDispatch with the media-class and device-type overrides.
#include "globopt.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "cmninit.h"
#include "cmntables.h"
#include "dbg.h"
#include "str.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/lib/cmn/globopt.cc /main/1 2026/12/12 vorn $";

// The rows of OptTable hold the addresses of these members, so the object needs static storage for
// the table to be constexpr. The table's defaults get here when GlobalDispatch runs, not at
// start-up.
GlobalOptionsRec GlobalOptions;

namespace {

constexpr int OptTraceLevel = 20;
constexpr int OptBadMsgLevel = 8;
constexpr char OptRule[] = "--------------";
constexpr char OptInvalidSuffix[] = "  <== invalid format";

// ---------------------------------------------------------------------------
// Reading the options message
// ---------------------------------------------------------------------------

// Calls fn(value) for every pair named `name` (case-insensitive) until fn
// returns false. -1 when msg is not an options message, else the number of
// matches handed to fn.
template <class Fn>
int OptForEachValue(const char* msg, const char* name, Fn fn) {
  // Null is answered before StrMsgInit, so this path has nothing to release.
  if (msg == nullptr) return -1;
  StrMsg m;
  StrMsgInit(&m);
  // Stays -1 unless the message code is OptMsgCode. Callers can so tell a message of another kind
  // (-1) from an options message that does not name the option (0).
  int count = -1;
  // Parsing borrows the text and never writes into it.
  if (StrMsgParseStart(&m, const_cast<char*>(msg)) == OptMsgCode) {
    count = 0;
    char* n = nullptr;
    char* v = nullptr;
    while (StrMsgParseFields(&m, 2, &n, &v) == 0) {
      if (StrCaseCmp(n, name) != 0) continue;
      // Counted before fn sees the value, so a refused one is part of the result: two matches with
      // the second refused return 2. Callers that can refuse a value therefore keep a flag of
      // their own.
      count++;
      if (!fn(v)) break;
    }
  }
  // Also reached when the code did not match and when fn stopped the loop. The callbacks copy what
  // they need from v before this point, and new ones should do the same.
  StrMsgFreeBuffers(&m);
  return count;
}

// "0x" and hex digits (a 32-bit pattern), else a decimal int32.
bool OptReadInt(const char* text, int32_t* out) {
  char* end = nullptr;
  if (strncmp(text, "0x", 2) == 0) {
    errno = 0;
    unsigned long long h = strtoull(text + 2, &end, 16);
    // If no hex digit follows the prefix, control falls through to the decimal read, where "0xZZ"
    // gives 0 because strtoll stops at the x.
    if (end != text + 2) {
      // The limit is that of an unsigned 32-bit number, so 0xFFFFFFFF is accepted and stored as
      // -1, while 0x100000000 is refused.
      if (errno != 0 || h > std::numeric_limits<uint32_t>::max()) return false;
      *out = static_cast<int32_t>(static_cast<uint32_t>(h));
      return true;
    }
  }
  // strtoll does not clear errno on success, so an old ERANGE would make a good number look like
  // an overflow.
  errno = 0;
  long long d = strtoll(text, &end, 10);
  // Refuses text without digits and numbers outside int32, leaving *out untouched. What follows
  // the digits is ignored, so "12abc" reads as 12.
  if (end == text || errno != 0 || d < std::numeric_limits<int32_t>::min() ||
      d > std::numeric_limits<int32_t>::max())
    return false;
  *out = static_cast<int32_t>(d);
  return true;
}

// " \"%[^\"]\"": the text inside double quotes after optional white space,
// at least one character, at most OptQuotedLen (the rest is cut).
bool OptReadQuoted(const char* text, char* out) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
  // An empty pair of quotes is refused just like a missing opening quote, so a quoted option
  // cannot be set to an empty text through the message.
  if (*text++ != '"' || *text == '"' || *text == '\0') return false;
  // strcspn stops at the closing quote or at the end of the text, so a value without a closing
  // quote is taken up to its end.
  size_t n = strcspn(text, "\"");
  StrCopyBuf(out, OptQuotedLen + 1, std::string(text, n).c_str());
  return true;
}

// Outcome of one option: values taken, or an invalid value (default kept).
struct OptOutcome {
  // Number of matches read. It is 0 for an absent option, for a message of another kind and for an
  // invalid value; only the last sets the flag below.
  int taken;
  bool invalid;
};

// Reads every match with `read`; the last one wins, an unreadable one stops
// reading and makes the outcome invalid.
template <class T, class Read>
OptOutcome OptScan(const char* msg, const char* name, T* value, Read read) {
  bool bad = false;
  // Earlier matches have already been written to *value when a later one turns out unreadable. The
  // callers pass a temporary and copy it only if something was taken.
  int n = OptForEachValue(msg, name, [&](const char* v) {
    bad = !read(v, value);
    return !bad;
  });
  if (n <= 0) return {0, false};
  // One unreadable match discards the earlier good ones as well: "16" followed by "abc" yields
  // nothing taken, and the default stands.
  if (bad) return {0, true};
  return {n, false};
}

// ---------------------------------------------------------------------------
// The options table
// ---------------------------------------------------------------------------

enum class OptKind : uint8_t { Section, Int, Range, Quiet, Minutes, Word, Quoted };

// def is in the unit of the variable, while low and high are compared with the number as written
// in the message, before it is scaled. For an option in minutes that makes def a number of
// seconds.
struct OptLimits {
  int32_t def;
  int32_t low;
  int32_t high;
};

using OptTextDefaultFn = void (*)(char* out, size_t size);

// The kind decides which members count. Number rows use var and the limits, text rows use text,
// size and one of the text defaults, and a section uses only its title and hook. limitsFn takes
// precedence over defFrom, and defFrom replaces just the default in limits.
struct OptRow {
  OptKind kind;
  const char* name;  // option name, or the section title
  // Numbers: the default and range, or taken from elsewhere.
  int32_t* var = nullptr;
  OptLimits limits = {0, 0, 0};
  const int32_t* defFrom = nullptr;   // default: that variable's current value
  OptLimits (*limitsFn)() = nullptr;  // default and range computed at dispatch
  int32_t scale = 1;                  // stored = value x scale (minutes, days)
  bool (*accept)(int32_t) = nullptr;  // further check of a value
  // Texts: a fixed default, a computed one, or none (the value is kept).
  char* text = nullptr;
  size_t size = 0;
  const char* textDef = nullptr;
  OptTextDefaultFn textDefFn = nullptr;
  // Section: runs before its options; option: runs after it.
  void (*hook)() = nullptr;
};

constexpr OptRow Section(const char* title, void (*hook)() = nullptr) {
  OptRow r{OptKind::Section, title};
  r.hook = hook;
  return r;
}

constexpr OptRow Number(OptKind kind, const char* name, int32_t& var, OptLimits limits) {
  OptRow r{kind, name};
  r.var = &var;
  r.limits = limits;
  return r;
}

// The zero bounds do not form a range, because OptValueValid looks at low and high for Range and
// Quiet rows only.
constexpr OptRow Int(const char* name, int32_t& var, int32_t def) {
  return Number(OptKind::Int, name, var, {def, 0, 0});
}

constexpr OptRow Range(const char* name, int32_t& var, int32_t def, int32_t low, int32_t high) {
  return Number(OptKind::Range, name, var, {def, low, high});
}

// The default of -1 lies below the low bound of 0 that the table's Quiet rows use. A valid value
// from the message therefore differs from it, and that difference is what makes the dispatcher
// trace the row.
constexpr OptRow Quiet(const char* name, int32_t& var, int32_t low, int32_t high) {
  return Number(OptKind::Quiet, name, var, {-1, low, high});
}

// The default is given in minutes but kept in seconds, so 60 becomes 3600. The scale applies the
// same conversion to a number from the message.
constexpr OptRow Minutes(const char* name, int32_t& var, int32_t defMinutes) {
  OptRow r = Number(OptKind::Minutes, name, var, {defMinutes * OptSecondsPerMinute, 0, 0});
  r.scale = OptSecondsPerMinute;
  return r;
}

// The default is whatever from holds, in seconds, when this row is reached, so the row that sets
// from has to stand earlier in the table. With SmIdleTimeout at 90 minutes, SmConnIdleTimeout
// defaults to 5400 and is traced as 90 min.
constexpr OptRow MinutesFrom(const char* name, int32_t& var, const int32_t& from) {
  OptRow r = Minutes(name, var, 0);
  r.defFrom = &from;
  return r;
}

// The default is the variable's value left by the option before it.
constexpr OptRow MinutesCurrent(const char* name, int32_t& var) {
  // Lets a seconds option and a minutes option share one variable, with the minutes winning.
  // SmWaitForNewClientSec 45 stores 45; an absent SmWaitForNewClient then leaves 45, and a value
  // of 2 replaces it with 120. With the rows swapped, the seconds row would overwrite the minutes.
  return MinutesFrom(name, var, var);
}

constexpr OptRow IntFrom(const char* name, int32_t& var, const int32_t& from) {
  OptRow r = Int(name, var, 0);
  r.defFrom = &from;
  return r;
}

// Only a number from the message is multiplied; def is stored as it stands, in seconds. The rows
// in the table pass 0, where the unit makes no difference.
constexpr OptRow Days(const char* name, int32_t& var, int32_t def) {
  OptRow r = Int(name, var, def);
  r.scale = OptSecondsPerDay;
  return r;
}

// The zeros are never applied through the table, as limitsFn supplies the default and both bounds
// together.
constexpr OptRow RangeFrom(const char* name, int32_t& var, OptLimits (*fn)()) {
  OptRow r = Range(name, var, 0, 0, 0);
  r.limitsFn = fn;
  return r;
}

// Taking the array by reference turns its length into the row's size, so the later snprintf calls
// cut at the real end of the member.
template <size_t N>
constexpr OptRow Text(OptKind kind, const char* name, char (&var)[N], const char* def) {
  OptRow r{kind, name};
  r.text = var;
  r.size = N;
  r.textDef = def;
  return r;
}

template <size_t N>
constexpr OptRow Word(const char* name, char (&var)[N], const char* def) {
  return Text(OptKind::Word, name, var, def);
}

template <size_t N>
constexpr OptRow WordKeep(const char* name, char (&var)[N]) {
  // With no default of either sort, an absent option leaves the text alone, including a value set
  // by an earlier dispatch.
  return Text(OptKind::Word, name, var, nullptr);
}

template <size_t N>
constexpr OptRow WordFrom(const char* name, char (&var)[N], OptTextDefaultFn fn) {
  // The default depends on directories or identity known only at run time, so the row stores a
  // function that is called at each dispatch.
  OptRow r = Text(OptKind::Word, name, var, nullptr);
  r.textDefFn = fn;
  return r;
}

template <size_t N>
constexpr OptRow Quoted(const char* name, char (&var)[N], const char* def) {
  return Text(OptKind::Quoted, name, var, def);
}

// Defaults and side effects taken from elsewhere.

constexpr int32_t MaxBSessionsDefault = 5;
constexpr int32_t MaxSessionsHigh = 200;

// Reads the value the MaxSessions row has just stored, so that row must come first. With
// MaxSessions at 40 the result is default 5 and range 1 to 40, and a MaxBSessions of 50 is then
// refused.
OptLimits MaxBSessionsLimits() {
  int32_t s = GlobalOptions.MaxSessions;
  return {s < MaxBSessionsDefault ? s : MaxBSessionsDefault, 1,
          s < MaxSessionsHigh ? s : MaxSessionsHigh};
}

void EadrImagePathDefault(char* out, size_t size) {
  // Leaves room for the directory, a slash, "dr/p1s" and the terminator, with one byte over. The
  // string is longer than the joined path, so c_str() is used below to stop at the path's own
  // terminator.
  std::string path(strlen(CmnDirTable[CmnDirServerConfig]) + sizeof("/dr/p1s") + 1, '\0');
  PathJoin(path.data(), CmnDirTable[CmnDirServerConfig], "dr/p1s");
  snprintf(out, size, "%s", path.c_str());
}

void SessionMessagesDirDefault(char* out, size_t size) {
  snprintf(out, size, "%s", CmnDirTable[CmnDirSessionMsg]);
}

void SmtpServerDefault(char* out, size_t size) { snprintf(out, size, "%s", CmnIdentity.csHost); }

void SmtpSenderDefault(char* out, size_t size) {
  snprintf(out, size, "%s@%s", CmnIdentity.userName, CmnIdentity.nodeName);
}

// Gives the call the signature a row hook needs. It runs when the Cell Server section is reached,
// before the CrsPort row stores its own value.
void RefreshServicePort() { CmnGetServicePort(); }

// The file medium capacity (MB) must fit the class's default size in KB.
bool FileCapacityFits(int32_t mb) {
  // The sign is tested first because a negative number would turn into a huge one in the cast. The
  // product is formed in 64 bits, since in 32 bits it could wrap round and appear to fit.
  return mb >= 0 &&
         static_cast<uint64_t>(mb) * OptKBytesPerMByte <= std::numeric_limits<uint32_t>::max();
}

// Runs whether or not the message named the option, so the class size follows the default capacity
// too. An MC_ row for the same class is applied later and can replace the size.
void SetFileClassSize() {
  McMediaClass[McClassIndex(McFileClassId)].defaultSize =
      static_cast<uint32_t>(GlobalOptions.FileMediumCapacity) * OptKBytesPerMByte;
}

// The accept check and the hook belong together: the check keeps the hook's 32-bit multiplication
// from overflowing for a capacity that came from the message.
constexpr OptRow FileCapacity(const char* name, int32_t& var, int32_t def) {
  OptRow r = Int(name, var, def);
  r.accept = FileCapacityFits;
  r.hook = SetFileClassSize;
  return r;
}

// clang-format off
constexpr OptRow OptTable[] = {
    Int("_GLOBAL_", GlobalOptions.GLOBAL, 0),
    Section("Logging"),
    Range("LogCrsEvents", GlobalOptions.LogCrsEvents, 0, 0, 1),
    Range("EventLogMessages", GlobalOptions.EventLogMessages, 0, 0, 1),
    Range("SmLogStartStop", GlobalOptions.SmLogStartStop, 0, 0, 1),
    Section("Limits"),
    Range("MaxSessions", GlobalOptions.MaxSessions, 200, 25, 200),
    RangeFrom("MaxBSessions", GlobalOptions.MaxBSessions, MaxBSessionsLimits),
    Range("MaxMaPerSm", GlobalOptions.MaxMaPerSm, 32, 1, 32),
    Range("MaxDaPerMa", GlobalOptions.MaxDaPerMa, 32, 1, 32),
    Section("Miscellaneous"),
    Range("AvgDiskReadingSpeed", GlobalOptions.AvgDiskReadingSpeed, 6000, 1, 2147483647),
    Range("AvgDiskWritingSpeed", GlobalOptions.AvgDiskWritingSpeed, 3000, 1, 2147483647),
    Range("VornsvStatusSleep", GlobalOptions.VornsvStatusSleep, 2, 1, 60),
    Range("VornsvStatusRetry", GlobalOptions.VornsvStatusRetry, 10, 1, 100),
    Range("VornsvStatusSleepInMonitor", GlobalOptions.VornsvStatusSleepInMonitor, 30, 1, 120),
    Range("VornsvSelectTimeout", GlobalOptions.VornsvSelectTimeout, 10, 1, 120),
    Range("EnableSANDynamicAddressing", GlobalOptions.EnableSANDynamicAddressing, -1, -1, 1),
    Int("UpdateSapRmanChannels", GlobalOptions.UpdateSapRmanChannels, 0),
    WordFrom("EADRImagePath", GlobalOptions.EADRImagePath, EadrImagePathDefault),
    Int("SUPPRESSECHO", GlobalOptions.SUPPRESSECHO, 0),
    Section("Media Management"),
    Minutes("MmdLockTimeout", GlobalOptions.MmdLockTimeout, 60),
    Range("InitOnLoosePolicy", GlobalOptions.InitOnLoosePolicy, 0, 0, 1),
    Range("MmFairLimit", GlobalOptions.MmFairLimit, 80, 0, 100),
    FileCapacity("FileMediumCapacity", GlobalOptions.FileMediumCapacity, 100),
    Quoted("NonResidentLocation", GlobalOptions.NonResidentLocation, ""),
    Word("ClnTapeBCPrefix", GlobalOptions.ClnTapeBCPrefix, "CLN"),
    Word("DevDetectTree", GlobalOptions.DevDetectTree, "/dev"),
    Minutes("MountDelay", GlobalOptions.MountDelay, 30),
    WordKeep("MountScript", GlobalOptions.MountScript),
    Range("UseMaxConc", GlobalOptions.UseMaxConc, 0, 0, 1),
    Range("FreePoolDeallocFreq", GlobalOptions.FreePoolDeallocFreq, 1, 1, 96),
    Range("EnableSCSIReserveRelease", GlobalOptions.EnableSCSIReserveRelease, 0, 0, 1),
    Range("SaveScheduleAllowed", GlobalOptions.SaveScheduleAllowed, 0, 0, 1),
    Section("Data prot & security"),
    Range("OnlyValidObj", GlobalOptions.OnlyValidObj, 1, 0, 1),
    Range("StrictPrivacyCheck", GlobalOptions.StrictPrivacyCheck, 1, 0, 1),
    Range("HidePrivateObj", GlobalOptions.HidePrivateObj, 1, 0, 1),
    Range("IncrOnProtected", GlobalOptions.IncrOnProtected, 1, 0, 1),
    Range("UpgradeIncrToFull", GlobalOptions.UpgradeIncrToFull, 1, 0, 1),
    Days("EnhIncrMaximumTimeSpan", GlobalOptions.EnhIncrMaximumTimeSpan, 0),
    Range("ForceFull", GlobalOptions.ForceFull, 0, 0, 1),
    Range("BackupCatalogProtectionEqualToObject", GlobalOptions.BackupCatalogProtectionEqualToObject, 0, 0, 1),
    Range("ExternalScriptMode", GlobalOptions.ExternalScriptMode, 0, 0, 2),
    Int("StrictSecurityFlags", GlobalOptions.StrictSecurityFlags, 8),
    Int("StrictSecurityContingencyACL", GlobalOptions.StrictSecurityContingencyACL, 0),
    Section("Cell Server", RefreshServicePort),
    Int("CrsPort", GlobalOptions.CrsPort, -1),
    Range("CheckVersions", GlobalOptions.CheckVersions, 1, 0, 1),
    Range("MultiHomed", GlobalOptions.MultiHomed, 1, 0, 1),
    Range("BindTimeout", GlobalOptions.BindTimeout, 15, 1, 3600),
    Range("MaxWaitForSm", GlobalOptions.MaxWaitForSm, 120, 10, 3600),
    Range("AbortIfMINgtDevices", GlobalOptions.AbortIfMINgtDevices, 0, 0, 1),
    Section("Session Managers"),
    Int("SmFirstConn", GlobalOptions.SmFirstConn, 60),
    Minutes("SmPeerId", GlobalOptions.SmPeerId, 5),
    Int("SmWaitForNewClientSec", GlobalOptions.SmWaitForNewClient, 30),
    MinutesCurrent("SmWaitForNewClient", GlobalOptions.SmWaitForNewClient),
    IntFrom("SmWaitForNewBackupClientSec", GlobalOptions.SmWaitForNewBackupClient, GlobalOptions.SmWaitForNewClient),
    MinutesCurrent("SmWaitForNewBackupClient", GlobalOptions.SmWaitForNewBackupClient),
    IntFrom("SmWaitForNewRestoreClientSec", GlobalOptions.SmWaitForNewRestoreClient, GlobalOptions.SmWaitForNewClient),
    MinutesCurrent("SmWaitForNewRestoreClient", GlobalOptions.SmWaitForNewRestoreClient),
    Int("SmWaitForFirstClientSec", GlobalOptions.SmWaitForFirstClient, 600),
    MinutesCurrent("SmWaitForFirstClient", GlobalOptions.SmWaitForFirstClient),
    IntFrom("SmWaitForFirstBackupClientSec", GlobalOptions.SmWaitForFirstBackupClient, GlobalOptions.SmWaitForFirstClient),
    MinutesCurrent("SmWaitForFirstBackupClient", GlobalOptions.SmWaitForFirstBackupClient),
    IntFrom("SmWaitForFirstRestoreClientSec", GlobalOptions.SmWaitForFirstRestoreClient, GlobalOptions.SmWaitForFirstClient),
    MinutesCurrent("SmWaitForFirstRestoreClient", GlobalOptions.SmWaitForFirstRestoreClient),
    Int("SmWaitForNextRestoreClientSec", GlobalOptions.SmWaitForNextRestoreClient, 30),
    MinutesCurrent("SmWaitForNextRestoreClient", GlobalOptions.SmWaitForNextRestoreClient),
    Minutes("SmWaitForDevice", GlobalOptions.SmWaitForDevice, 60),
    Minutes("SmWaitForDB", GlobalOptions.SmWaitForDB, 60),
    Minutes("ScriptOutputTimeout", GlobalOptions.ScriptOutputTimeout, 15),
    Range("PostExecOnAbortHostBackup", GlobalOptions.PostExecOnAbortHostBackup, 0, 0, 1),
    Minutes("SmIdleTimeout", GlobalOptions.SmIdleTimeout, 120),
    MinutesFrom("SmConnIdleTimeout", GlobalOptions.SmConnIdleTimeout, GlobalOptions.SmIdleTimeout),
    MinutesFrom("SmDaIdleTimeout", GlobalOptions.SmDaIdleTimeout, GlobalOptions.SmIdleTimeout),
    Minutes("SmMaIdleTimeout", GlobalOptions.SmMaIdleTimeout, 140),
    Range("SmSendReceiveTimeout", GlobalOptions.SmSendReceiveTimeout, 1800, 0, 2147483647),
    Range("SmSendReceiveMonitorTimeout", GlobalOptions.SmSendReceiveMonitorTimeout, 60, 0, 2147483647),
    Int("SmMaxAgentMessages", GlobalOptions.SmMaxAgentMessages, 3000),
    Int("SmMaxMessagesPerSession", GlobalOptions.SmMaxMessagesPerSession, 30000),
    Range("SmAlwaysLockMinDevices", GlobalOptions.SmAlwaysLockMinDevices, 0, 0, 1),
    Range("SmDisableScript", GlobalOptions.SmDisableScript, 0, 0, 1),
    Range("ExecScriptOnPreview", GlobalOptions.ExecScriptOnPreview, 0, 0, 1),
    Range("BackupPreexecBeforeDevLock", GlobalOptions.BackupPreexecBeforeDevLock, 0, 0, 1),
    Range("PrePostExecOnEveryVolumeForHostBackup", GlobalOptions.PrePostExecOnEveryVolumeForHostBackup, 0, 0, 1),
    Range("UsePanScripts", GlobalOptions.UsePanScripts, 0, 0, 1),
    Word("ScriptUser", GlobalOptions.ScriptUser, "quellan"),
    Range("DaStartDelay", GlobalOptions.DaStartDelay, 5, 0, 30),
    Int("BackupDeviceIdle", GlobalOptions.BackupDeviceIdle, 600),
    Range("SegmentsPerDa", GlobalOptions.SegmentsPerDa, 30, 0, 2147483647),
    Range("SmMaxAgentStartupRetries", GlobalOptions.SmMaxAgentStartupRetries, 1, 1, 50),
    Range("MinDelayForConnectionRetry", GlobalOptions.MinDelayForConnectionRetry, 30, 0, 120),
    Range("ALIGNEDDEFAULT", GlobalOptions.ALIGNEDDEFAULT, 0, 0, 1),
    Range("InformixParallelBackupIgnoreWarning", GlobalOptions.InformixParallelBackupIgnoreWarning, 0, 0, 1),
    Range("SessSucessfulWhenNoObjectsBackedUp", GlobalOptions.SessSucessfulWhenNoObjectsBackedUp, 0, 0, 1),
    Int("TreatScriptReturnAsNormal", GlobalOptions.TreatScriptReturnAsNormal, 0),
    Int("EnterEjectCheckLocking", GlobalOptions.EnterEjectCheckLocking, 0),
    Range("Zx3TapeStatistics", GlobalOptions.Zx3TapeStatistics, 0, 0, 1),
    Range("Zx3HeaderCheck", GlobalOptions.Zx3HeaderCheck, 1, 0, 1),
    Range("HostBackupExcludesApplyToSingleVolume", GlobalOptions.HostBackupExcludesApplyToSingleVolume, 0, 0, 1),
    Range("DisableTestLockonEjectEnter", GlobalOptions.DisableTestLockonEjectEnter, 0, 0, 1),
    Range("EnableVolSafeSupport", GlobalOptions.EnableVolSafeSupport, 0, 0, 1),
    Range("ReformatFreePoolMedia", GlobalOptions.ReformatFreePoolMedia, 1, 0, 1),
    Range("EnableTestingSessionMessages", GlobalOptions.EnableTestingSessionMessages, 0, 0, 1),
    Range("EnhIncrPromoteToFullIfNoEnhFull", GlobalOptions.EnhIncrPromoteToFullIfNoEnhFull, 0, 0, 1),
    Range("AutoConsolidationFilterOutAllButLatestPointInTime", GlobalOptions.AutoConsolidationFilterOutAllButLatestPointInTime, 1, 0, 1),
    Section("Internal Database"),
    Int("DbLoginRetries", GlobalOptions.DbLoginRetries, 1),
    Range("DbMaxFilesFound", GlobalOptions.DbMaxFilesFound, 500, 1, 2147483647),
    Int("DbFreeDiskSpace", GlobalOptions.DbFreeDiskSpace, 50),
    Int("DbFreeExtFileSpace", GlobalOptions.DbFreeExtFileSpace, 250),
    Range("DbPurgeSuspension", GlobalOptions.DbPurgeSuspension, 1, 0, 1),
    Range("DbPurgeSuspensionDuringDBCheck", GlobalOptions.DbPurgeSuspensionDuringDBCheck, 1, 0, 1),
    Minutes("DbIdleTimeout", GlobalOptions.DbIdleTimeout, 30),
    Range("DbLockTries", GlobalOptions.DbLockTries, 10, 1, 100),
    Range("DbLockTimeout", GlobalOptions.DbLockTimeout, 1800, 120, 7200),
    Range("DbGraceLockDuration", GlobalOptions.DbGraceLockDuration, 10, 1, 120),
    Int("DbMaxFilesInDir", GlobalOptions.DbMaxFilesInDir, 2000000),
    Range("DbForceImportIfPositionsExist", GlobalOptions.DbForceImportIfPositionsExist, 0, 0, 1),
    Int("PurgeBufferSize", GlobalOptions.PurgeBufferSize, 40960),
    Int("ReadRate", GlobalOptions.ReadRate, 5),
    Int("DeleteRate", GlobalOptions.DeleteRate, 800),
    Int("FilenamePurgeLimitPerHost", GlobalOptions.FilenamePurgeLimitPerHost, 1000000),
    Int("FilenamePurgeLimitTotal", GlobalOptions.FilenamePurgeLimitTotal, 5000000),
    Int("ConvertFilenamesInIDBDuringBackup", GlobalOptions.ConvertFilenamesInIDBDuringBackup, 30),
    Word("DailyMaintenanceTime", GlobalOptions.DailyMaintenanceTime, "12:00"),
    Word("DailyCheckTime", GlobalOptions.DailyCheckTime, "12:30"),
    WordKeep("RecoveryIndexDir", GlobalOptions.RecoveryIndexDir),
    WordFrom("SessionMessagesDir", GlobalOptions.SessionMessagesDir, SessionMessagesDirDefault),
    Range("DbFVerLimit", GlobalOptions.DbFVerLimit, 32, 0, 64),
    Quiet("DbCtmpDatLimit", GlobalOptions.DbCtmpDatLimit, 0, 2),
    Quiet("DbCtmpExtLimit", GlobalOptions.DbCtmpExtLimit, 0, 2),
    Quiet("DbDirsDatLimit", GlobalOptions.DbDirsDatLimit, 0, 8),
    Quiet("DbFn1ExtLimit", GlobalOptions.DbFn1ExtLimit, 0, 8),
    Quiet("DbFn2ExtLimit", GlobalOptions.DbFn2ExtLimit, 0, 8),
    Quiet("DbFn3ExtLimit", GlobalOptions.DbFn3ExtLimit, 0, 8),
    Quiet("DbFn4ExtLimit", GlobalOptions.DbFn4ExtLimit, 0, 8),
    Quiet("DbFnamesDatLimit", GlobalOptions.DbFnamesDatLimit, 0, 64),
    Quiet("DbMbfconfDatLimit", GlobalOptions.DbMbfconfDatLimit, 0, 2),
    Quiet("DbObjExtLimit", GlobalOptions.DbObjExtLimit, 0, 8),
    Quiet("DbObjectsDatLimit", GlobalOptions.DbObjectsDatLimit, 0, 8),
    Quiet("DbOvExtLimit", GlobalOptions.DbOvExtLimit, 0, 8),
    Quiet("DbOversDatLimit", GlobalOptions.DbOversDatLimit, 0, 8),
    Quiet("DbPosDatLimit", GlobalOptions.DbPosDatLimit, 0, 8),
    Quiet("DbSesExtLimit", GlobalOptions.DbSesExtLimit, 0, 8),
    Quiet("DbSessionsDatLimit", GlobalOptions.DbSessionsDatLimit, 0, 8),
    Quiet("DbCartDatLimit", GlobalOptions.DbCartDatLimit, 0, 4),
    Quiet("DbCompDatLimit", GlobalOptions.DbCompDatLimit, 0, 4),
    Quiet("DbDevicesDatLimit", GlobalOptions.DbDevicesDatLimit, 0, 2),
    Quiet("DbDevicesExtLimit", GlobalOptions.DbDevicesExtLimit, 0, 2),
    Quiet("DbMediaDatLimit", GlobalOptions.DbMediaDatLimit, 0, 4),
    Quiet("DbMtoptDatLimit", GlobalOptions.DbMtoptDatLimit, 0, 2),
    Quiet("DbMtoptExtLimit", GlobalOptions.DbMtoptExtLimit, 0, 2),
    Quiet("DbPoolsDatLimit", GlobalOptions.DbPoolsDatLimit, 0, 2),
    Quiet("DbStoresDatLimit", GlobalOptions.DbStoresDatLimit, 0, 2),
    Quiet("DbStoresExtLimit", GlobalOptions.DbStoresExtLimit, 0, 2),
    Int("UsedMedAllSess", GlobalOptions.UsedMedAllSess, 0),
    Int("DcLeaveListCatalogFile", GlobalOptions.DcLeaveListCatalogFile, 0),
    Int("DcEnablePerformanceLog", GlobalOptions.DcEnablePerformanceLog, 0),
    Days("BrowseHistoryStart", GlobalOptions.BrowseHistoryStart, 0),
    Int("BrowseMPosCache", GlobalOptions.BrowseMPosCache, 40960),
    Range("DCDirAllocation", GlobalOptions.DCDirAllocation, 0, 0, 2),
    Range("RepositionWithinRestoredObject", GlobalOptions.RepositionWithinRestoredObject, 1, 0, 1),
    Range("MaxDCDirs", GlobalOptions.MaxDCDirs, 10, 1, 50),
    Int("DcFbCdCacheTreshold", GlobalOptions.DcFbCdCacheTreshold, 0),
    Range("DcFbCdCacheMaxHoleSize", GlobalOptions.DcFbCdCacheMaxHoleSize, 100, 10, 10000),
    Int("KeepObsoleteSessions", GlobalOptions.KeepObsoleteSessions, 30),
    Int("KeepMessages", GlobalOptions.KeepMessages, 0),
    Int("KeepDiskonlySessions", GlobalOptions.KeepDiskonlySessions, 365),
    Section("GUI"),
    Range("ShowAllMsgs", GlobalOptions.ShowAllMsgs, 1, 0, 1),
    Int("NoGUIRMANScriptParsing", GlobalOptions.NoGUIRMANScriptParsing, 0),
    Int("DisplayIncompleteNotesSessions", GlobalOptions.DisplayIncompleteNotesSessions, 0),
    Range("UserSpecifiedMediaPriorityHasHigherImportance", GlobalOptions.UserSpecifiedMediaPriorityHasHigherImportance, 0, 0, 1),
    Range("HideMethodsPerClient", GlobalOptions.HideMethodsPerClient, 1, 0, 1),
    Quoted("WebBrowser", GlobalOptions.WebBrowser, "/opt/NSCPcom:/usr/dt/bin"),
    Quoted("AcroRead", GlobalOptions.AcroRead, "/opt/Acrobat4/bin/acroread"),
    Range("CopyAutomatedMaxObjects", GlobalOptions.CopyAutomatedMaxObjects, 500, 1, 10000),
    Range("CopyLockDevicesDelay", GlobalOptions.CopyLockDevicesDelay, 0, 0, 60),
    Range("CopyStartPostBackupOnAbortedSession", GlobalOptions.CopyStartPostBackupOnAbortedSession, 1, 0, 1),
    Range("CopyDisableBlockRepackaging", GlobalOptions.CopyDisableBlockRepackaging, 0, 0, 1),
    Range("ConsolidationStartPostBackupOnAbortedSession", GlobalOptions.ConsolidationStartPostBackupOnAbortedSession, 1, 0, 1),
    Range("MaxNumberOfMirrors", GlobalOptions.MaxNumberOfMirrors, 5, 0, 20),
    Quoted("MonBackupObj", GlobalOptions.MonBackupObj, "status type name source device size done errors warnings description"),
    Quoted("MonRestoreObj", GlobalOptions.MonRestoreObj, "status type name source label session device done errors warnings"),
    Quoted("MonDeviceObj", GlobalOptions.MonDeviceObj, "status name host total label"),
    Quoted("MediaView", GlobalOptions.MediaView, "Quality Protection Label UsedSpace Location AllocOrder"),
    Quoted("MagazineView", GlobalOptions.MagazineView, "Quality Protection Label UsedSpace Location"),
    Quoted("SCSIView", GlobalOptions.SCSIView, "Quality Location Owner Protection UsedSpace Pool Label"),
    Quoted("JukeboxView", GlobalOptions.JukeboxView, "Quality Location Owner Protection UsedSpace Pool Label"),
    Quoted("FileLibraryView", GlobalOptions.FileLibraryView, "Id Space Protection Pool Label"),
    Quoted("ExternView", GlobalOptions.ExternView, "Quality Location Owner Protection UsedSpace Pool Label"),
    Quoted("ACSView", GlobalOptions.ACSView, "Quality Volser Owner Protection UsedSpace Pool Label"),
    Quoted("DASView", GlobalOptions.DASView, "Quality Volser Owner Protection UsedSpace Pool Label"),
    WordFrom("SMTPServer", GlobalOptions.SMTPServer, SmtpServerDefault),
    WordFrom("SMTPSenderAddress", GlobalOptions.SMTPSenderAddress, SmtpSenderDefault),
};
// clang-format on

// ---------------------------------------------------------------------------
// Applying one option
// ---------------------------------------------------------------------------

OptLimits OptRowLimits(const OptRow& row) {
  // Evaluated when the row's turn comes, not when the table is built, so that it sees what earlier
  // rows have stored.
  if (row.limitsFn != nullptr) return row.limitsFn();
  OptLimits l = row.limits;
  if (row.defFrom != nullptr) l.def = *row.defFrom;
  return l;
}

bool OptValueValid(const OptRow& row, const OptLimits& l, int32_t v) {
  // The bounds are inclusive and apply to the unscaled number.
  if ((row.kind == OptKind::Range || row.kind == OptKind::Quiet) && (v < l.low || v > l.high))
    return false;
  if (row.kind == OptKind::Minutes && v < 0) return false;
  // Multiplied in 64 bits to see whether the scaled value fits the variable. At 60 seconds to the
  // minute, 35791394 minutes give 2147483640 and pass, while 35791395 are refused.
  int64_t stored = static_cast<int64_t>(v) * row.scale;
  if (stored < std::numeric_limits<int32_t>::min() || stored > std::numeric_limits<int32_t>::max())
    return false;
  // The extra check also gets the unscaled number.
  return row.accept == nullptr || row.accept(v);
}

// Stores the default first, so an absent, unreadable or out-of-range option ends with the default
// and not with the value of an earlier dispatch. l is a copy taken beforehand, so a row whose
// default is its own variable loses nothing here.
OptOutcome OptApplyNumber(const char* msg, const OptRow& row, const OptLimits& l) {
  *row.var = l.def;
  int32_t v = 0;
  OptOutcome o = OptScan(msg, row.name, &v, OptReadInt);
  if (o.taken == 0) return o;
  // Only the last match reaches this check. For an option limited to 32, "99" followed by "16"
  // stores 16 and counts two matches; in the reverse order the value is invalid and the default
  // stays.
  if (!OptValueValid(row, l, v)) return {0, true};
  *row.var = v * row.scale;
  return o;
}

// Any text is acceptable, so a word is never invalid. Each match overwrites the one before it,
// which leaves the last in place, cut to size - 1 characters.
OptOutcome OptApplyWord(const char* msg, const OptRow& row) {
  int n = OptForEachValue(msg, row.name, [&](const char* v) {
    snprintf(row.text, row.size, "%s", v);
    return true;
  });
  // A message of another kind gives -1, which must not reach the callers' totals.
  return {n > 0 ? n : 0, false};
}

OptOutcome OptApplyQuoted(const char* msg, const OptRow& row) {
  // Values are read into a buffer of their own, so an unreadable later match cannot leave an
  // earlier one in the variable.
  char value[OptQuotedLen + 1] = "";
  OptOutcome o = OptScan(msg, row.name, value, OptReadQuoted);
  if (o.taken > 0) snprintf(row.text, row.size, "%s", value);
  return o;
}

// Marks of the trace line: invalid, changed from the default, unchanged.
const char* OptMark(bool invalid, bool changed) { return invalid ? "#" : changed ? "*" : " "; }

int OptDispatchNumberRow(const char* msg, const OptRow& row) {
  // Has to be a copy: for rows that default to their own variable, this is the only record of the
  // value before the option was applied, and the comparison below depends on it.
  const OptLimits l = OptRowLimits(row);
  const OptOutcome o = OptApplyNumber(msg, row, l);
  const bool changed = *row.var != l.def;
  // Turns the stored value back into the option's unit. The division drops the remainder, so 45
  // seconds in a minutes row are shown as 0 min.
  const int32_t shown = *row.var / row.scale;
  const char* suffix = o.invalid ? OptInvalidSuffix : "";
  if (row.kind == OptKind::Quiet) {
    // Quiet rows are traced only when the value differs from the default; an invalid one has kept
    // the default and leaves no line.
    if (changed) DbgPrintf(OptTraceLevel, "%s %-25s = %d%s", "*", row.name, shown, "");
  } else if (row.kind == OptKind::Minutes) {
    DbgPrintf(OptTraceLevel, "%s %-25s = %d min%s", OptMark(o.invalid, changed), row.name, shown,
              suffix);
  } else {
    DbgPrintf(OptTraceLevel, "%s %-25s = %d%s", OptMark(o.invalid, changed), row.name, shown,
              suffix);
  }
  return o.taken;
}

int OptDispatchTextRow(const char* msg, const OptRow& row) {
  // Without a default the variable keeps its value, which then counts as
  // the default.
  if (row.textDefFn != nullptr)
    row.textDefFn(row.text, row.size);
  else if (row.textDef != nullptr)
    snprintf(row.text, row.size, "%s", row.textDef);
  // Copied because the option is written into the same buffer, and the mark in the trace needs the
  // text from before.
  const std::string def = row.text;
  const OptOutcome o =
      row.kind == OptKind::Word ? OptApplyWord(msg, row) : OptApplyQuoted(msg, row);
  DbgPrintf(OptTraceLevel, "%s %-25s = \"%s\"", OptMark(o.invalid, def != row.text), row.name,
            row.text);
  return o.taken;
}

// Applies one option without the table and without a trace. It uses row.limits directly, so a row
// that relies on limitsFn or defFrom would not get its computed default here; none of the callers
// builds one.
int OptDispatchNumber(const char* msg, OptRow row) {
  return OptApplyNumber(msg, row, row.limits).taken;
}

// ---------------------------------------------------------------------------
// Media-class and device-type overrides
// ---------------------------------------------------------------------------

// One field of an override value: a decimal number within [low, high].
struct OptField {
  int64_t low;
  int64_t high;
  // A store function together with an untyped target lets int and unsigned fields stand in one
  // list. The pair must agree on the type, which IntField and UnsignedField see to.
  void (*store)(void* out, int64_t value);
  void* out;
};

void OptStoreInt(void* out, int64_t v) { *static_cast<int*>(out) = static_cast<int>(v); }
void OptStoreUnsigned(void* out, int64_t v) {
  *static_cast<unsigned*>(out) = static_cast<unsigned>(v);
}

OptField IntField(int* out) {
  return {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), OptStoreInt, out};
}
OptField UnsignedField(unsigned* out) {
  // The low bound of 0 refuses negative numbers, which strtoll accepts.
  return {0, std::numeric_limits<unsigned>::max(), OptStoreUnsigned, out};
}

// Reads blank-separated decimal numbers into the fields in order, as
// sscanf("%d %d ...") does, and stops at the first field that does not read
// or does not fit. Returns the number of fields read.
int OptReadFields(const char* text, std::initializer_list<OptField> fields) {
  int n = 0;
  for (const OptField& f : fields) {
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    // A field that fails ends the row, so later fields keep what the caller put in them. "1 24
    // 250" fills three fields and returns 3; "1 x 250" fills one and returns 1.
    if (end == text || errno != 0 || v < f.low || v > f.high) break;
    f.store(f.out, v);
    // The next field starts right after this number; strtoll skips the blanks in between, while a
    // comma would stop the reading.
    text = end;
    n++;
  }
  return n;
}

// Adds up the fields read from every match of `name`; -1 when msg is not an
// options message.
int OptScanFields(const char* msg, const char* name, std::initializer_list<OptField> fields) {
  int total = 0;
  int n = OptForEachValue(msg, name, [&](const char* v) {
    // Several matches are added up while each overwrites the fields of the one before: two matches
    // of "1 3" give 4 and leave the second pair stored.
    total += OptReadFields(v, fields);
    return true;
  });
  return n < 0 ? -1 : total;
}

constexpr int McFieldsForAge = 3;  // the age limit counts from three fields on

}  // namespace

// Returns -1 both for a message of another kind and for an unreadable value, and 0 when the name
// is not there. *out is written at each readable match, so it can have changed even when the
// result is -1.
int OptGetIntValue(const char* msg, const char* name, int* out) {
  bool bad = false;
  int n = OptForEachValue(msg, name, [&](const char* v) {
    int32_t value = 0;
    bad = !OptReadInt(v, &value);
    if (!bad) *out = value;
    return !bad;
  });
  return bad ? -1 : n;
}

// Binding *var to an int32_t reference relies on int32_t being int. The variable always gets a
// value, either def or the number read.
int OptDispatchInt(const char* msg, const char* name, int* var, int def) {
  return OptDispatchNumber(msg, Int(name, *var, def));
}

int OptDispatchIntRange(const char* msg, const char* name, int* var, int def, int low, int high) {
  return OptDispatchNumber(msg, Range(name, *var, def, low, high));
}

// Replaces the -1 that Quiet builds in with the caller's default, which is stored without being
// checked against low and high.
int OptDispatchIntRangeQuiet(const char* msg, const char* name, int* var, int def, int low,
                             int high) {
  OptRow row = Quiet(name, *var, low, high);
  row.limits.def = def;
  return OptDispatchNumber(msg, row);
}

// def is in seconds although the message gives minutes, because setting limits.def directly
// bypasses the multiplication in Minutes. With def 90 an absent option stores 90, and a value of 2
// stores 120.
int OptDispatchMinutes(const char* msg, const char* name, int* var, int def) {
  OptRow row = Minutes(name, *var, 0);
  row.limits.def = def;
  return OptDispatchNumber(msg, row);
}

// There is no default: var is left alone when the option is absent, so the caller has to fill it
// beforehand. size includes the terminator.
int OptDispatchString(const char* msg, const char* name, char* var, size_t size) {
  OptRow row{OptKind::Word, name};
  row.text = var;
  row.size = size;
  return OptApplyWord(msg, row).taken;
}

// out must hold OptQuotedLen + 1 bytes, as no size is passed. When -1 reports a malformed value,
// out can still hold the text of an earlier match.
int OptGetQuotedString(const char* msg, const char* name, char* out) {
  bool bad = false;
  int n = OptForEachValue(msg, name, [&](const char* v) {
    bad = !OptReadQuoted(v, out);
    return !bad;
  });
  return bad ? -1 : n;
}

// Unlike OptGetQuotedString, a malformed value returns 0 and leaves var unchanged, even if an
// earlier match was readable.
int OptDispatchQuotedString(const char* msg, const char* name, char* var, size_t size) {
  OptRow row{OptKind::Quoted, name};
  row.text = var;
  row.size = size;
  return OptApplyQuoted(msg, row).taken;
}

// The order of the list is the order of the numbers in the message. Fields not read are not
// written, so the caller has to supply starting values.
int OptGetMCRow(const char* msg, const char* name, int* visible, int* ageMonths, int* overwrites,
                unsigned* defaultSize, int* defaultConc) {
  return OptScanFields(msg, name,
                       {IntField(visible), IntField(ageMonths), IntField(overwrites),
                        UnsignedField(defaultSize), IntField(defaultConc)});
}

int OptGetDPRow(const char* msg, const char* name, int* visible, int* mediaMask) {
  return OptScanFields(msg, name, {IntField(visible), IntField(mediaMask)});
}

// For each media class, looks for an option named after its id, such as MC_3 for id 3, and writes
// the numbers found into the class record. Returns the number of fields applied, or 0 for a
// message of another kind.
int OptDispatchGetMC(const char* msg) {
  int total = 0;
  for (int i = 0; i < McMediaClassCount; i++) {
    McMediaClassRec& c = McMediaClass[i];
    char name[32];
    snprintf(name, sizeof name, "MC_%d", c.id);
    // The working copies start with the current record, so fields the message leaves out are
    // written back unchanged. The age is converted to months because the message gives it in
    // months.
    int visible = c.visible;
    int months = c.ageLimit / OptSecondsPerMonth;
    int overwrites = c.overwritesLimit;
    unsigned size = c.defaultSize;
    int conc = c.defaultConc;
    int n = OptGetMCRow(msg, name, &visible, &months, &overwrites, &size, &conc);
    if (n < 0) {
      DBG_TRACE(OptBadMsgLevel, "OptDispatchGetMC: bad MSG\n");
      return total;
    }
    // A class the message does not name, or whose first field is unreadable, keeps its record and
    // is not traced.
    if (n == 0) continue;
    // Formed in 64 bits so that a large number of months is caught by the range check below and
    // does not overflow.
    const int64_t age = static_cast<int64_t>(months) * OptSecondsPerMonth;
    const bool ageValid =
        age >= std::numeric_limits<int32_t>::min() && age <= std::numeric_limits<int32_t>::max();
    // With fewer than three fields the record keeps its age in seconds, which also spares it the
    // rounding of the division into months above.
    const bool ageRead = n >= McFieldsForAge;
    c.visible = visible;
    if (ageRead && ageValid) c.ageLimit = static_cast<int32_t>(age);
    // An age that does not fit is not applied, so it is taken out of the count: five fields read
    // then add four to the total. The other fields are still stored.
    if (ageRead && !ageValid) n--;
    c.overwritesLimit = overwrites;
    c.defaultSize = size;
    c.defaultConc = conc;
    total += n;
    DbgPrintf(OptTraceLevel, "%s \"%s\"", name, c.name);
    DbgPrintf(OptTraceLevel, "  visible          = %d", c.visible);
    if (ageRead && !ageValid)
      DbgPrintf(OptTraceLevel, "# age limit        = %d months%s", months, OptInvalidSuffix);
    else
      DbgPrintf(OptTraceLevel, "  age limit        = %d months", c.ageLimit / OptSecondsPerMonth);
    DbgPrintf(OptTraceLevel, "  overwrites limit = %d", c.overwritesLimit);
    DbgPrintf(OptTraceLevel, "  default size     = %d KBytes", static_cast<int>(c.defaultSize));
    DbgPrintf(OptTraceLevel, "  default conc     = %d", c.defaultConc);
  }
  return total;
}

// Works like OptDispatchGetMC for device types, with names such as DP_3 and two fields, visibility
// and media mask.
int OptDispatchGetDP(const char* msg) {
  int total = 0;
  for (int i = 0; i < McDeviceTypeCount; i++) {
    McDeviceTypeRec& d = McDeviceType[i];
    char name[32];
    snprintf(name, sizeof name, "DP_%d", d.id);
    int visible = d.visible;
    // The mask passes through a signed field and is read as decimal, so one with the top bit set
    // has to be written as a negative number: -2147483647 is stored as 0x80000001.
    int mask = static_cast<int>(d.mediaMask);
    int n = OptGetDPRow(msg, name, &visible, &mask);
    if (n < 0) {
      DBG_TRACE(OptBadMsgLevel, "OptDispatchGetDP: bad MSG\n");
      return total;
    }
    if (n == 0) continue;
    d.visible = visible;
    d.mediaMask = static_cast<uint32_t>(mask);
    total += n;
    DbgPrintf(OptTraceLevel, "%s \"%s\"", name, d.name);
    DbgPrintf(OptTraceLevel, "  visible          = %d", d.visible);
    DbgPrintf(OptTraceLevel, "  supp media class = 0x%08x", d.mediaMask);
  }
  return total;
}

// Walks the table from top to bottom, and that order matters because some rows take their default
// or range from variables set by earlier ones. A null message or one of another kind still sets
// the table's defaults and returns 0. Otherwise the result adds up the option matches taken and
// the override fields applied. A repeated call first returns options to their defaults, except
// those that have none.
int GlobalDispatch(const char* msg) {
  DBG_TRACE(OptTraceLevel, "GlobalDispatch\n%s", OptRule);
  int total = 0;
  for (const OptRow& row : OptTable) {
    switch (row.kind) {
      case OptKind::Section:
        DbgPrintf(OptTraceLevel, "%s", "");
        DbgPrintf(OptTraceLevel, "%s", row.name);
        DbgPrintf(OptTraceLevel, "%s", OptRule);
        break;
      case OptKind::Word:
      case OptKind::Quoted:
        total += OptDispatchTextRow(msg, row);
        break;
      default:
        total += OptDispatchNumberRow(msg, row);
        break;
    }
    // For a section only the title has been traced by now, so its hook runs ahead of its options.
    // For an option the value is already stored, which SetFileClassSize depends on.
    if (row.hook != nullptr) row.hook();
  }
  // Must follow the table: the FileMediumCapacity row has by then set the size of the file class,
  // and an MC_ row starts from that size or replaces it. Run earlier, its size would be
  // overwritten.
  total += OptDispatchGetMC(msg);
  total += OptDispatchGetDP(msg);
  DbgHeader(SrcId, __LINE__, OptTraceLevel, "Globals updated!");
  return total;
}
