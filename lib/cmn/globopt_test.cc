/*
 * Feeds options messages built in memory to GlobalDispatch and compares the resulting global
 * record, media-class rows and device-type rows with a table of expected kinds, defaults and
 * ranges. Msg encodes name/value pairs, Dispatch sends them, and Options() supplies the table that
 * the table-driven tests walk through. The remaining tests cover values that depend on each other,
 * row overrides, the low-level readers and the trace text. The record, the identity and the row
 * tables are process-wide, so the fixture resets or restores them around each test. Within a test,
 * successive dispatches see what earlier ones left in rows and in some texts.
 */
#include "globopt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cmninit.h"
#include "cmntables.h"
#include "dbg.h"

namespace {

// An alias for the one global record, not a copy: tests read through it what GlobalDispatch wrote.
// Assigning to it overwrites the record in place, so the addresses kept in the option table stay
// valid after each reset.
GlobalOptionsRec& G = GlobalOptions;
// Taken while the program starts, before a test can dispatch or edit the identity, so SetUp can go
// back to it.
const CmnIdentityRec kFreshIdentity = CmnIdentity;  // constant-initialised

// An options message (code 120, or `code`) with the given name/value fields.
std::string Msg(std::initializer_list<const char*> fields, int code = OptMsgCode) {
  // The layout is the code as decimal digits and a NUL, then each field as a blank, its text and a
  // NUL, then one more NUL that ends the message. {"A", "1"} gives "120", NUL, " A", NUL, " 1",
  // NUL, NUL. With no fields the code's own NUL and the closing one still stand together.
  std::string m = std::to_string(code);
  // NULs go in with push_back because appending "\0" as a C string would add nothing.
  m.push_back('\0');
  for (const char* f : fields) {
    // Names and values alike get this leading blank, so a value that a test starts with a blank of
    // its own reaches the reader with two.
    m.push_back(' ');
    m += f;
    m.push_back('\0');
  }
  m.push_back('\0');
  return m;
}

// The result is the sum of what the readers took: one for each accepted number or text, including
// repeats of a name, and one for each number read from an MC_ or DP_ row. An option that falls
// back to its default adds 0. The message is a temporary that lives only until the call returns.
int Dispatch(std::initializer_list<const char*> fields) {
  return GlobalDispatch(Msg(fields).c_str());
}

// The kind selects which values the table tests try. Int takes any 32-bit number; Range and Quiet
// check low and high, Quiet being traced only when the value differs from the default. Minutes and
// Days are stored as seconds, and FileMB stays in MB while a media-class size is derived from it
// in KB. Word takes the field's text as it stands, Quoted only what is between double quotes.
enum Kind { Int, Range, Quiet, Minutes, Days, FileMB, Word, Quoted };

// One row of the expectation table. Exactly one of var and text is set, and the tests use that to
// tell numbers from texts; def, low and high belong to the first form, size and textDef to the
// second.
struct Option {
  const char* name;
  Kind kind;
  int32_t* var;
  int32_t def;  // stored units (seconds for minutes and days)
  int32_t low;
  int32_t high;
  char* text;
  size_t size;
  const char* textDef;
};

// low and high are read only for Range and Quiet, so the other kinds leave them at 0. A Range row
// without them would be tested as if 0 were its only valid value.
Option N(const char* name, Kind kind, int32_t& var, int32_t def, int32_t low = 0,
         int32_t high = 0) {
  return Option{name, kind, &var, def, low, high, nullptr, 0, nullptr};
}

// Size is deduced from the array itself, so the capacity tested is that of the real field and
// follows it when the field is resized. A plain pointer would not compile here.
template <size_t Size>
Option T(const char* name, Kind kind, char (&text)[Size], const char* def) {
  return Option{name, kind, nullptr, 0, 0, 0, text, Size, def};
}

// Every option with its kind, default (after an empty message) and range.
const std::vector<Option>& Options() {
  // Built once, on the first call, and holding addresses inside the global record rather than
  // values. Several rows share a variable: SmWaitForNewClientSec and SmWaitForNewClient both point
  // to G.SmWaitForNewClient, one read as seconds and the other as minutes. The defaults are those
  // of a message that gives nothing else; some change when a related option is given, for example
  // the upper limit of MaxBSessions, which is 200 here only because MaxSessions is 200.
  static const std::vector<Option> options = {
      N("_GLOBAL_", Int, G.GLOBAL, 0),
      N("LogCrsEvents", Range, G.LogCrsEvents, 0, 0, 1),
      N("EventLogMessages", Range, G.EventLogMessages, 0, 0, 1),
      N("SmLogStartStop", Range, G.SmLogStartStop, 0, 0, 1),
      N("MaxSessions", Range, G.MaxSessions, 200, 25, 200),
      N("MaxBSessions", Range, G.MaxBSessions, 5, 1, 200),
      N("MaxMaPerSm", Range, G.MaxMaPerSm, 32, 1, 32),
      N("MaxDaPerMa", Range, G.MaxDaPerMa, 32, 1, 32),
      N("AvgDiskReadingSpeed", Range, G.AvgDiskReadingSpeed, 6000, 1, 2147483647),
      N("AvgDiskWritingSpeed", Range, G.AvgDiskWritingSpeed, 3000, 1, 2147483647),
      N("VornsvStatusSleep", Range, G.VornsvStatusSleep, 2, 1, 60),
      N("VornsvStatusRetry", Range, G.VornsvStatusRetry, 10, 1, 100),
      N("VornsvStatusSleepInMonitor", Range, G.VornsvStatusSleepInMonitor, 30, 1, 120),
      N("VornsvSelectTimeout", Range, G.VornsvSelectTimeout, 10, 1, 120),
      N("EnableSANDynamicAddressing", Range, G.EnableSANDynamicAddressing, -1, -1, 1),
      N("UpdateSapRmanChannels", Int, G.UpdateSapRmanChannels, 0),
      T("EADRImagePath", Word, G.EADRImagePath, "/etc/opt/vorn/server/dr/p1s"),
      N("SUPPRESSECHO", Int, G.SUPPRESSECHO, 0),
      N("MmdLockTimeout", Minutes, G.MmdLockTimeout, 3600),
      N("InitOnLoosePolicy", Range, G.InitOnLoosePolicy, 0, 0, 1),
      N("MmFairLimit", Range, G.MmFairLimit, 80, 0, 100),
      N("FileMediumCapacity", FileMB, G.FileMediumCapacity, 100),
      T("NonResidentLocation", Quoted, G.NonResidentLocation, ""),
      T("ClnTapeBCPrefix", Word, G.ClnTapeBCPrefix, "CLN"),
      T("DevDetectTree", Word, G.DevDetectTree, "/dev"),
      N("MountDelay", Minutes, G.MountDelay, 1800),
      T("MountScript", Word, G.MountScript, ""),
      N("UseMaxConc", Range, G.UseMaxConc, 0, 0, 1),
      N("FreePoolDeallocFreq", Range, G.FreePoolDeallocFreq, 1, 1, 96),
      N("EnableSCSIReserveRelease", Range, G.EnableSCSIReserveRelease, 0, 0, 1),
      N("SaveScheduleAllowed", Range, G.SaveScheduleAllowed, 0, 0, 1),
      N("OnlyValidObj", Range, G.OnlyValidObj, 1, 0, 1),
      N("StrictPrivacyCheck", Range, G.StrictPrivacyCheck, 1, 0, 1),
      N("HidePrivateObj", Range, G.HidePrivateObj, 1, 0, 1),
      N("IncrOnProtected", Range, G.IncrOnProtected, 1, 0, 1),
      N("UpgradeIncrToFull", Range, G.UpgradeIncrToFull, 1, 0, 1),
      N("EnhIncrMaximumTimeSpan", Days, G.EnhIncrMaximumTimeSpan, 0),
      N("ForceFull", Range, G.ForceFull, 0, 0, 1),
      N("BackupCatalogProtectionEqualToObject", Range, G.BackupCatalogProtectionEqualToObject, 0, 0,
        1),
      N("ExternalScriptMode", Range, G.ExternalScriptMode, 0, 0, 2),
      N("StrictSecurityFlags", Int, G.StrictSecurityFlags, 8),
      N("StrictSecurityContingencyACL", Int, G.StrictSecurityContingencyACL, 0),
      N("CrsPort", Int, G.CrsPort, -1),
      N("CheckVersions", Range, G.CheckVersions, 1, 0, 1),
      N("MultiHomed", Range, G.MultiHomed, 1, 0, 1),
      N("BindTimeout", Range, G.BindTimeout, 15, 1, 3600),
      N("MaxWaitForSm", Range, G.MaxWaitForSm, 120, 10, 3600),
      N("AbortIfMINgtDevices", Range, G.AbortIfMINgtDevices, 0, 0, 1),
      N("SmFirstConn", Int, G.SmFirstConn, 60),
      N("SmPeerId", Minutes, G.SmPeerId, 300),
      N("SmWaitForNewClientSec", Int, G.SmWaitForNewClient, 30),
      N("SmWaitForNewClient", Minutes, G.SmWaitForNewClient, 30),
      N("SmWaitForNewBackupClientSec", Int, G.SmWaitForNewBackupClient, 30),
      N("SmWaitForNewBackupClient", Minutes, G.SmWaitForNewBackupClient, 30),
      N("SmWaitForNewRestoreClientSec", Int, G.SmWaitForNewRestoreClient, 30),
      N("SmWaitForNewRestoreClient", Minutes, G.SmWaitForNewRestoreClient, 30),
      N("SmWaitForFirstClientSec", Int, G.SmWaitForFirstClient, 600),
      N("SmWaitForFirstClient", Minutes, G.SmWaitForFirstClient, 600),
      N("SmWaitForFirstBackupClientSec", Int, G.SmWaitForFirstBackupClient, 600),
      N("SmWaitForFirstBackupClient", Minutes, G.SmWaitForFirstBackupClient, 600),
      N("SmWaitForFirstRestoreClientSec", Int, G.SmWaitForFirstRestoreClient, 600),
      N("SmWaitForFirstRestoreClient", Minutes, G.SmWaitForFirstRestoreClient, 600),
      N("SmWaitForNextRestoreClientSec", Int, G.SmWaitForNextRestoreClient, 30),
      N("SmWaitForNextRestoreClient", Minutes, G.SmWaitForNextRestoreClient, 30),
      N("SmWaitForDevice", Minutes, G.SmWaitForDevice, 3600),
      N("SmWaitForDB", Minutes, G.SmWaitForDB, 3600),
      N("ScriptOutputTimeout", Minutes, G.ScriptOutputTimeout, 900),
      N("PostExecOnAbortHostBackup", Range, G.PostExecOnAbortHostBackup, 0, 0, 1),
      N("SmIdleTimeout", Minutes, G.SmIdleTimeout, 7200),
      N("SmConnIdleTimeout", Minutes, G.SmConnIdleTimeout, 7200),
      N("SmDaIdleTimeout", Minutes, G.SmDaIdleTimeout, 7200),
      N("SmMaIdleTimeout", Minutes, G.SmMaIdleTimeout, 8400),
      N("SmSendReceiveTimeout", Range, G.SmSendReceiveTimeout, 1800, 0, 2147483647),
      N("SmSendReceiveMonitorTimeout", Range, G.SmSendReceiveMonitorTimeout, 60, 0, 2147483647),
      N("SmMaxAgentMessages", Int, G.SmMaxAgentMessages, 3000),
      N("SmMaxMessagesPerSession", Int, G.SmMaxMessagesPerSession, 30000),
      N("SmAlwaysLockMinDevices", Range, G.SmAlwaysLockMinDevices, 0, 0, 1),
      N("SmDisableScript", Range, G.SmDisableScript, 0, 0, 1),
      N("ExecScriptOnPreview", Range, G.ExecScriptOnPreview, 0, 0, 1),
      N("BackupPreexecBeforeDevLock", Range, G.BackupPreexecBeforeDevLock, 0, 0, 1),
      N("PrePostExecOnEveryVolumeForHostBackup", Range, G.PrePostExecOnEveryVolumeForHostBackup, 0,
        0, 1),
      N("UsePanScripts", Range, G.UsePanScripts, 0, 0, 1),
      T("ScriptUser", Word, G.ScriptUser, "quellan"),
      N("DaStartDelay", Range, G.DaStartDelay, 5, 0, 30),
      N("BackupDeviceIdle", Int, G.BackupDeviceIdle, 600),
      N("SegmentsPerDa", Range, G.SegmentsPerDa, 30, 0, 2147483647),
      N("SmMaxAgentStartupRetries", Range, G.SmMaxAgentStartupRetries, 1, 1, 50),
      N("MinDelayForConnectionRetry", Range, G.MinDelayForConnectionRetry, 30, 0, 120),
      N("ALIGNEDDEFAULT", Range, G.ALIGNEDDEFAULT, 0, 0, 1),
      N("InformixParallelBackupIgnoreWarning", Range, G.InformixParallelBackupIgnoreWarning, 0, 0,
        1),
      N("SessSucessfulWhenNoObjectsBackedUp", Range, G.SessSucessfulWhenNoObjectsBackedUp, 0, 0, 1),
      N("TreatScriptReturnAsNormal", Int, G.TreatScriptReturnAsNormal, 0),
      N("EnterEjectCheckLocking", Int, G.EnterEjectCheckLocking, 0),
      N("Zx3TapeStatistics", Range, G.Zx3TapeStatistics, 0, 0, 1),
      N("Zx3HeaderCheck", Range, G.Zx3HeaderCheck, 1, 0, 1),
      N("HostBackupExcludesApplyToSingleVolume", Range, G.HostBackupExcludesApplyToSingleVolume, 0,
        0, 1),
      N("DisableTestLockonEjectEnter", Range, G.DisableTestLockonEjectEnter, 0, 0, 1),
      N("EnableVolSafeSupport", Range, G.EnableVolSafeSupport, 0, 0, 1),
      N("ReformatFreePoolMedia", Range, G.ReformatFreePoolMedia, 1, 0, 1),
      N("EnableTestingSessionMessages", Range, G.EnableTestingSessionMessages, 0, 0, 1),
      N("EnhIncrPromoteToFullIfNoEnhFull", Range, G.EnhIncrPromoteToFullIfNoEnhFull, 0, 0, 1),
      N("AutoConsolidationFilterOutAllButLatestPointInTime", Range,
        G.AutoConsolidationFilterOutAllButLatestPointInTime, 1, 0, 1),
      N("DbLoginRetries", Int, G.DbLoginRetries, 1),
      N("DbMaxFilesFound", Range, G.DbMaxFilesFound, 500, 1, 2147483647),
      N("DbFreeDiskSpace", Int, G.DbFreeDiskSpace, 50),
      N("DbFreeExtFileSpace", Int, G.DbFreeExtFileSpace, 250),
      N("DbPurgeSuspension", Range, G.DbPurgeSuspension, 1, 0, 1),
      N("DbPurgeSuspensionDuringDBCheck", Range, G.DbPurgeSuspensionDuringDBCheck, 1, 0, 1),
      N("DbIdleTimeout", Minutes, G.DbIdleTimeout, 1800),
      N("DbLockTries", Range, G.DbLockTries, 10, 1, 100),
      N("DbLockTimeout", Range, G.DbLockTimeout, 1800, 120, 7200),
      N("DbGraceLockDuration", Range, G.DbGraceLockDuration, 10, 1, 120),
      N("DbMaxFilesInDir", Int, G.DbMaxFilesInDir, 2000000),
      N("DbForceImportIfPositionsExist", Range, G.DbForceImportIfPositionsExist, 0, 0, 1),
      N("PurgeBufferSize", Int, G.PurgeBufferSize, 40960),
      N("ReadRate", Int, G.ReadRate, 5),
      N("DeleteRate", Int, G.DeleteRate, 800),
      N("FilenamePurgeLimitPerHost", Int, G.FilenamePurgeLimitPerHost, 1000000),
      N("FilenamePurgeLimitTotal", Int, G.FilenamePurgeLimitTotal, 5000000),
      N("ConvertFilenamesInIDBDuringBackup", Int, G.ConvertFilenamesInIDBDuringBackup, 30),
      T("DailyMaintenanceTime", Word, G.DailyMaintenanceTime, "12:00"),
      T("DailyCheckTime", Word, G.DailyCheckTime, "12:30"),
      T("RecoveryIndexDir", Word, G.RecoveryIndexDir, ""),
      T("SessionMessagesDir", Word, G.SessionMessagesDir, "/var/opt/vorn/server/db40/msg"),
      N("DbFVerLimit", Range, G.DbFVerLimit, 32, 0, 64),
      N("DbCtmpDatLimit", Quiet, G.DbCtmpDatLimit, -1, 0, 2),
      N("DbCtmpExtLimit", Quiet, G.DbCtmpExtLimit, -1, 0, 2),
      N("DbDirsDatLimit", Quiet, G.DbDirsDatLimit, -1, 0, 8),
      N("DbFn1ExtLimit", Quiet, G.DbFn1ExtLimit, -1, 0, 8),
      N("DbFn2ExtLimit", Quiet, G.DbFn2ExtLimit, -1, 0, 8),
      N("DbFn3ExtLimit", Quiet, G.DbFn3ExtLimit, -1, 0, 8),
      N("DbFn4ExtLimit", Quiet, G.DbFn4ExtLimit, -1, 0, 8),
      N("DbFnamesDatLimit", Quiet, G.DbFnamesDatLimit, -1, 0, 64),
      N("DbMbfconfDatLimit", Quiet, G.DbMbfconfDatLimit, -1, 0, 2),
      N("DbObjExtLimit", Quiet, G.DbObjExtLimit, -1, 0, 8),
      N("DbObjectsDatLimit", Quiet, G.DbObjectsDatLimit, -1, 0, 8),
      N("DbOvExtLimit", Quiet, G.DbOvExtLimit, -1, 0, 8),
      N("DbOversDatLimit", Quiet, G.DbOversDatLimit, -1, 0, 8),
      N("DbPosDatLimit", Quiet, G.DbPosDatLimit, -1, 0, 8),
      N("DbSesExtLimit", Quiet, G.DbSesExtLimit, -1, 0, 8),
      N("DbSessionsDatLimit", Quiet, G.DbSessionsDatLimit, -1, 0, 8),
      N("DbCartDatLimit", Quiet, G.DbCartDatLimit, -1, 0, 4),
      N("DbCompDatLimit", Quiet, G.DbCompDatLimit, -1, 0, 4),
      N("DbDevicesDatLimit", Quiet, G.DbDevicesDatLimit, -1, 0, 2),
      N("DbDevicesExtLimit", Quiet, G.DbDevicesExtLimit, -1, 0, 2),
      N("DbMediaDatLimit", Quiet, G.DbMediaDatLimit, -1, 0, 4),
      N("DbMtoptDatLimit", Quiet, G.DbMtoptDatLimit, -1, 0, 2),
      N("DbMtoptExtLimit", Quiet, G.DbMtoptExtLimit, -1, 0, 2),
      N("DbPoolsDatLimit", Quiet, G.DbPoolsDatLimit, -1, 0, 2),
      N("DbStoresDatLimit", Quiet, G.DbStoresDatLimit, -1, 0, 2),
      N("DbStoresExtLimit", Quiet, G.DbStoresExtLimit, -1, 0, 2),
      N("UsedMedAllSess", Int, G.UsedMedAllSess, 0),
      N("DcLeaveListCatalogFile", Int, G.DcLeaveListCatalogFile, 0),
      N("DcEnablePerformanceLog", Int, G.DcEnablePerformanceLog, 0),
      N("BrowseHistoryStart", Days, G.BrowseHistoryStart, 0),
      N("BrowseMPosCache", Int, G.BrowseMPosCache, 40960),
      N("DCDirAllocation", Range, G.DCDirAllocation, 0, 0, 2),
      N("RepositionWithinRestoredObject", Range, G.RepositionWithinRestoredObject, 1, 0, 1),
      N("MaxDCDirs", Range, G.MaxDCDirs, 10, 1, 50),
      N("DcFbCdCacheTreshold", Int, G.DcFbCdCacheTreshold, 0),
      N("DcFbCdCacheMaxHoleSize", Range, G.DcFbCdCacheMaxHoleSize, 100, 10, 10000),
      N("KeepObsoleteSessions", Int, G.KeepObsoleteSessions, 30),
      N("KeepMessages", Int, G.KeepMessages, 0),
      N("KeepDiskonlySessions", Int, G.KeepDiskonlySessions, 365),
      N("ShowAllMsgs", Range, G.ShowAllMsgs, 1, 0, 1),
      N("NoGUIRMANScriptParsing", Int, G.NoGUIRMANScriptParsing, 0),
      N("DisplayIncompleteNotesSessions", Int, G.DisplayIncompleteNotesSessions, 0),
      N("UserSpecifiedMediaPriorityHasHigherImportance", Range,
        G.UserSpecifiedMediaPriorityHasHigherImportance, 0, 0, 1),
      N("HideMethodsPerClient", Range, G.HideMethodsPerClient, 1, 0, 1),
      T("WebBrowser", Quoted, G.WebBrowser, "/opt/NSCPcom:/usr/dt/bin"),
      T("AcroRead", Quoted, G.AcroRead, "/opt/Acrobat4/bin/acroread"),
      N("CopyAutomatedMaxObjects", Range, G.CopyAutomatedMaxObjects, 500, 1, 10000),
      N("CopyLockDevicesDelay", Range, G.CopyLockDevicesDelay, 0, 0, 60),
      N("CopyStartPostBackupOnAbortedSession", Range, G.CopyStartPostBackupOnAbortedSession, 1, 0,
        1),
      N("CopyDisableBlockRepackaging", Range, G.CopyDisableBlockRepackaging, 0, 0, 1),
      N("ConsolidationStartPostBackupOnAbortedSession", Range,
        G.ConsolidationStartPostBackupOnAbortedSession, 1, 0, 1),
      N("MaxNumberOfMirrors", Range, G.MaxNumberOfMirrors, 5, 0, 20),
      T("MonBackupObj", Quoted, G.MonBackupObj,
        "status type name source device size done errors warnings description"),
      T("MonRestoreObj", Quoted, G.MonRestoreObj,
        "status type name source label session device done errors warnings"),
      T("MonDeviceObj", Quoted, G.MonDeviceObj, "status name host total label"),
      T("MediaView", Quoted, G.MediaView, "Quality Protection Label UsedSpace Location AllocOrder"),
      T("MagazineView", Quoted, G.MagazineView, "Quality Protection Label UsedSpace Location"),
      T("SCSIView", Quoted, G.SCSIView, "Quality Location Owner Protection UsedSpace Pool Label"),
      T("JukeboxView", Quoted, G.JukeboxView,
        "Quality Location Owner Protection UsedSpace Pool Label"),
      T("FileLibraryView", Quoted, G.FileLibraryView, "Id Space Protection Pool Label"),
      T("ExternView", Quoted, G.ExternView,
        "Quality Location Owner Protection UsedSpace Pool Label"),
      T("ACSView", Quoted, G.ACSView, "Quality Volser Owner Protection UsedSpace Pool Label"),
      T("DASView", Quoted, G.DASView, "Quality Volser Owner Protection UsedSpace Pool Label"),
      T("SMTPServer", Word, G.SMTPServer, "unnamed"),
      T("SMTPSenderAddress", Word, G.SMTPSenderAddress, "unnamed@hostname_unknown"),
  };
  return options;
}

// Each test starts with the options of a fresh process; the media-class and
// device-type rows a test overrides are restored after it.
class GlobalOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As in a fresh process: nothing dispatched yet, no identity read.
    G = GlobalOptionsRec{};
    // Dispatching takes text defaults from the identity and may fill it in, so a host name set by
    // one test would otherwise change the SMTPServer default expected by the next.
    CmnIdentity = kFreshIdentity;
    // Row overrides outlive a dispatch, and no later message resets them all, so the tables are
    // saved here and put back in TearDown. Without that, MC_18 hidden in one test would stay
    // hidden in those after it.
    memcpy(classes_, McMediaClass, sizeof classes_);
    memcpy(devices_, McDeviceType, sizeof devices_);
  }
  void TearDown() override {
    memcpy(McMediaClass, classes_, sizeof classes_);
    memcpy(McDeviceType, devices_, sizeof devices_);
  }

 private:
  // The copies are made with the size of these arrays, so their lengths must match the tables,
  // including the one row beyond the count.
  McMediaClassRec classes_[McMediaClassCount + 1];
  McDeviceTypeRec devices_[McDeviceTypeCount + 1];
};
using GlobalOptionsInitial = GlobalOptionsTest;
using GlobalDispatchTable = GlobalOptionsTest;
using GlobalDispatchMessage = GlobalOptionsTest;
using GlobalDispatchRows = GlobalOptionsTest;
using GlobalOptionReaders = GlobalOptionsTest;
using GlobalDispatchTrace = GlobalOptionsTest;

// OnlyValidObj has the default 1 and DbCtmpDatLimit the default -1, yet both are 0 here: defaults
// are put in by GlobalDispatch, not by the record's own initialisation. Code that reads an option
// before the first dispatch gets zeros and empty texts.
TEST_F(GlobalOptionsInitial, ZeroBeforeTheFirstMessage) {
  EXPECT_EQ(G.BindTimeout, 0);
  EXPECT_EQ(G.MaxSessions, 0);
  EXPECT_EQ(G.OnlyValidObj, 0);
  EXPECT_EQ(G.DbCtmpDatLimit, 0);
  EXPECT_STREQ(G.ScriptUser, "");
  EXPECT_STREQ(G.WebBrowser, "");
}

TEST_F(GlobalDispatchTable, EmptyMessageGivesEveryDefault) {
  // Guards the table itself: a row added or dropped must be matched here, so a lost row cannot
  // silently shrink what the loops below cover.
  ASSERT_EQ(Options().size(), 190u);
  EXPECT_EQ(GlobalDispatch(Msg({}).c_str()), 0);
  for (const Option& o : Options()) {
    if (o.var != nullptr)
      EXPECT_EQ(*o.var, o.def) << o.name;
    else
      EXPECT_STREQ(o.text, o.textDef) << o.name;
  }
  EXPECT_EQ(G.BindTimeout, 15);
  // The default of 100 MB for FileMediumCapacity, times 1024, is 102400 KB in the file class, so
  // even an empty message writes to this row.
  EXPECT_EQ(McMediaClass[McClassIndex(McFileClassId)].defaultSize, 102400u);
}

// Dispatches `name` = `value` alone and gives the variable's value.
int32_t NumberAfter(const Option& o, const char* value) {
  // The option is sent alone, so options that depend on it or that it depends on are at their
  // defaults. The count is dropped because only the stored value matters here.
  Dispatch({o.name, value});
  return *o.var;
}

TEST_F(GlobalDispatchTable, EveryNumberTakesValidAndRefusesInvalidValues) {
  constexpr int32_t Max = std::numeric_limits<int32_t>::max();
  for (const Option& o : Options()) {
    if (o.var == nullptr) continue;
    SCOPED_TRACE(o.name);
    const int32_t def = o.def;
    // Text that is no number and a number too large for 32 bits both give the default, whatever
    // the kind. After the first check, a wrong result could also be a value left by an earlier
    // dispatch, so these calls show the reset as well.
    EXPECT_EQ(NumberAfter(o, "junk"), def);
    EXPECT_EQ(NumberAfter(o, "99999999999"), def);
    switch (o.kind) {
      case Int:
        EXPECT_EQ(NumberAfter(o, "0x10"), 16);
        EXPECT_EQ(NumberAfter(o, "-7"), -7);
        // Hex is taken as a 32-bit pattern, so all ones become -1 rather than an overflow.
        EXPECT_EQ(NumberAfter(o, "0xffffffff"), -1);
        EXPECT_EQ(NumberAfter(o, "2147483647"), Max);
        break;
      case Range:
      case Quiet:
        EXPECT_EQ(NumberAfter(o, std::to_string(o.low).c_str()), o.low);
        EXPECT_EQ(NumberAfter(o, std::to_string(o.high).c_str()), o.high);
        // When high is already the largest 32-bit value there is no greater one that the variable
        // could hold, so the check is left out. The LL constants make the sums 64-bit, which keeps
        // high + 1 and low - 1 from overflowing in the test itself.
        if (o.high < Max) {
          EXPECT_EQ(NumberAfter(o, std::to_string(o.high + 1LL).c_str()), def);
        }
        EXPECT_EQ(NumberAfter(o, std::to_string(o.low - 1LL).c_str()), def);
        break;
      case Minutes:
        EXPECT_EQ(NumberAfter(o, "7"), 420);
        EXPECT_EQ(NumberAfter(o, "0x2"), 120);
        EXPECT_EQ(NumberAfter(o, "0"), 0);
        EXPECT_EQ(NumberAfter(o, "-1"), def);
        // 35791394 * 60 is 2147483640, the last whole minute that fits in 32 bits; one more minute
        // would be 2147483700. A negative number of minutes is refused, unlike a negative number
        // of days.
        EXPECT_EQ(NumberAfter(o, "35791394"), 35791394 * 60);
        EXPECT_EQ(NumberAfter(o, "35791395"), def);  // seconds overflow
        break;
      case Days:
        EXPECT_EQ(NumberAfter(o, "2"), 2 * 86400);
        EXPECT_EQ(NumberAfter(o, "-1"), -86400);
        // 24855 * 86400 is 2147472000 and fits; 24856 days would be 2147558400 seconds.
        EXPECT_EQ(NumberAfter(o, "24855"), 24855 * 86400);
        EXPECT_EQ(NumberAfter(o, "24856"), def);  // seconds overflow
        break;
      case FileMB:
        EXPECT_EQ(NumberAfter(o, "200"), 200);
        // The MB value is limited by its size in KB, which is unsigned: 4194303 * 1024 is
        // 4294966272, while 4194304 * 1024 is exactly 2 to the power of 32.
        EXPECT_EQ(NumberAfter(o, "4194303"), 4194303);
        EXPECT_EQ(NumberAfter(o, "4194304"), def);  // KB overflow
        EXPECT_EQ(NumberAfter(o, "-1"), def);
        break;
      default:
        break;
    }
  }
}

TEST_F(GlobalDispatchTable, EveryTextTakesItsValueWithinItsCapacity) {
  for (const Option& o : Options()) {
    if (o.text == nullptr) continue;
    SCOPED_TRACE(o.name);
    // Ten characters more than the whole array, so a copy without a limit would run past the
    // field.
    const std::string longText(o.size + 10, 'x');
    if (o.kind == Word) {
      Dispatch({o.name, "a b  c"});
      // The blank put in front by Msg is dropped, while the blanks inside the text are kept,
      // double ones included.
      EXPECT_STREQ(o.text, "a b  c");
      Dispatch({o.name, longText.c_str()});
      // One place is kept for the closing NUL, so a text of size + 10 characters comes back as its
      // first size - 1.
      EXPECT_EQ(std::string(o.text), longText.substr(0, o.size - 1));
    } else {
      // Blanks before the opening quote are skipped and what follows the closing quote is ignored.
      // A value without quotes, or with nothing between them, counts as not given and the default
      // returns, replacing the "a b" stored just before.
      Dispatch({o.name, " \"a b\" tail"});
      EXPECT_STREQ(o.text, "a b");
      Dispatch({o.name, "unquoted"});
      EXPECT_STREQ(o.text, o.textDef);
      Dispatch({o.name, "\"\""});
      EXPECT_STREQ(o.text, o.textDef);
      // The closing quote is missing on purpose: the text then runs to the end of the field. Two
      // limits apply, the array's and a fixed one of 255 characters, and the smaller decides.
      Dispatch({o.name, ("\"" + longText).c_str()});
      EXPECT_EQ(std::string(o.text), longText.substr(0, std::min<size_t>(o.size - 1, 255)));
    }
  }
}

TEST_F(GlobalDispatchMessage, BindTimeoutValues) {
  // The count says how many values were accepted, so 7200, above the limit of 3600, gives 0 and
  // the default. Repeated names are all counted and the last one wins, and names match without
  // regard to case.
  EXPECT_EQ(Dispatch({"BindTimeout", "0x20"}), 1);
  EXPECT_EQ(G.BindTimeout, 32);
  EXPECT_EQ(Dispatch({"BindTimeout", "7200"}), 0);
  EXPECT_EQ(G.BindTimeout, 15);
  EXPECT_EQ(Dispatch({"BindTimeout", "20", "BindTimeout", "30"}), 2);
  EXPECT_EQ(G.BindTimeout, 30);
  EXPECT_EQ(Dispatch({"bindtimeout", "25"}), 1);
  EXPECT_EQ(G.BindTimeout, 25);
  // An unreadable value stops the reading: the default stays.
  EXPECT_EQ(Dispatch({"BindTimeout", "20", "BINDTIMEOUT", "x", "BindTimeout", "30"}), 0);
  EXPECT_EQ(G.BindTimeout, 15);
  // Every dispatch starts from the defaults.
  Dispatch({"BindTimeout", "20"});
  Dispatch({});
  EXPECT_EQ(G.BindTimeout, 15);
}

TEST_F(GlobalDispatchRows, NotAnOptionsMessageKeepsEveryDefault) {
  Dispatch({"BindTimeout", "20", "MC_7", "0 1 2 3 4"});
  EXPECT_EQ(G.BindTimeout, 20);
  // Another code keeps the fields from being read at all: BindTimeout goes back to 15 instead of
  // keeping 20 or taking 30, and the first media class stays visible. A null message is treated
  // the same way, so a caller can use it to load the defaults.
  EXPECT_EQ(GlobalDispatch(Msg({"BindTimeout", "30", "MC_1", "0"}, 5).c_str()), 0);
  EXPECT_EQ(G.BindTimeout, 15);
  EXPECT_EQ(McMediaClass[0].visible, 1);
  EXPECT_EQ(GlobalDispatch(nullptr), 0);
  EXPECT_EQ(G.MaxSessions, 200);
}

TEST_F(GlobalDispatchMessage, MaxBSessionsFollowsMaxSessions) {
  struct Case {
    const char* maxSessions;
    const char* maxBSessions;
    int32_t sessions;
    int32_t bsessions;
  };
  // The upper limit of MaxBSessions is the value MaxSessions ended up with, not the one that was
  // sent. With 30 sessions, 31 is out of range and gives 5; with a refused 3, MaxSessions is 200
  // and 150 is accepted.
  for (const Case& c : std::vector<Case>{
           {"30", nullptr, 30, 5},
           {"30", "30", 30, 30},
           {"30", "31", 30, 5},
           {"25", "0", 25, 5},
           {"200", "200", 200, 200},
           // Below the range of MaxSessions: 200 stays, and with it 5 and 1..200.
           {"3", nullptr, 200, 5},
           {"3", "4", 200, 4},
           {"3", "150", 200, 150},
       }) {
    // A null entry means that the option is absent. It must not go into the field list, since Msg
    // appends each entry as a C string.
    if (c.maxBSessions != nullptr)
      Dispatch({"MaxSessions", c.maxSessions, "MaxBSessions", c.maxBSessions});
    else
      Dispatch({"MaxSessions", c.maxSessions});
    EXPECT_EQ(G.MaxSessions, c.sessions) << c.maxSessions;
    EXPECT_EQ(G.MaxBSessions, c.bsessions) << c.maxSessions << " " << c.maxBSessions;
  }
}

TEST_F(GlobalDispatchMessage, PairedWaitingTimesPassTheirValueOn) {
  // The general time becomes the default of the backup and restore times, so all three end at 45
  // although only one was sent.
  Dispatch({"SmWaitForNewClientSec", "45"});
  EXPECT_EQ(G.SmWaitForNewClient, 45);
  EXPECT_EQ(G.SmWaitForNewBackupClient, 45);
  EXPECT_EQ(G.SmWaitForNewRestoreClient, 45);

  // The minutes form wins over the seconds form.
  Dispatch({"SmWaitForNewClient", "2", "SmWaitForNewClientSec", "45"});
  EXPECT_EQ(G.SmWaitForNewClient, 120);
  EXPECT_EQ(G.SmWaitForNewBackupClient, 120);

  // An inherited time is only a default: the restore time has its own value, 7 seconds, and keeps
  // it while the backup time takes the 60.
  Dispatch({"SmWaitForFirstClient", "1", "SmWaitForFirstRestoreClientSec", "7"});
  EXPECT_EQ(G.SmWaitForFirstClient, 60);
  EXPECT_EQ(G.SmWaitForFirstBackupClient, 60);
  EXPECT_EQ(G.SmWaitForFirstRestoreClient, 7);

  Dispatch({"SmIdleTimeout", "10"});
  EXPECT_EQ(G.SmIdleTimeout, 600);
  EXPECT_EQ(G.SmConnIdleTimeout, 600);
  EXPECT_EQ(G.SmDaIdleTimeout, 600);
  // SmMaIdleTimeout does not follow SmIdleTimeout: it stays at its own default of 8400 seconds.
  EXPECT_EQ(G.SmMaIdleTimeout, 140 * 60);

  Dispatch({"MmdLockTimeout", "-5"});
  EXPECT_EQ(G.MmdLockTimeout, 3600);
}

TEST_F(GlobalDispatchMessage, TextsWithoutDefaultKeepTheirValue) {
  // These two have no default text to go back to, so the empty message that follows leaves them as
  // they are. Numbers behave differently and are reset by each dispatch.
  Dispatch({"MountScript", "/x/mount.sh", "RecoveryIndexDir", "/idx"});
  Dispatch({});
  EXPECT_STREQ(G.MountScript, "/x/mount.sh");
  EXPECT_STREQ(G.RecoveryIndexDir, "/idx");
  Dispatch({"MountScript", "/y"});
  EXPECT_STREQ(G.MountScript, "/y");
}

TEST_F(GlobalDispatchMessage, TextDefaultsFromTheIdentity) {
  // The names must be in place before the dispatch, because the defaults are formed during it: the
  // mail server is the csHost text, and the sender is userName and nodeName joined with "@".
  snprintf(CmnIdentity.csHost, sizeof CmnIdentity.csHost, "cellmgr");
  snprintf(CmnIdentity.userName, sizeof CmnIdentity.userName, "root");
  snprintf(CmnIdentity.nodeName, sizeof CmnIdentity.nodeName, "vornhost");
  Dispatch({});
  EXPECT_STREQ(G.SMTPServer, "cellmgr");
  EXPECT_STREQ(G.SMTPSenderAddress, "root@vornhost");
  EXPECT_STREQ(G.EADRImagePath, "/etc/opt/vorn/server/dr/p1s");
  EXPECT_STREQ(G.SessionMessagesDir, CmnDirTable[CmnDirSessionMsg]);
  // The test never sets the port, yet it is nonzero once the options have been dispatched.
  EXPECT_NE(CmnIdentity.servicePort, 0);
}

TEST_F(GlobalDispatchRows, FileMediumCapacitySetsTheFileClassSize) {
  McMediaClassRec& file = McMediaClass[McClassIndex(McFileClassId)];
  Dispatch({"FileMediumCapacity", "200"});
  EXPECT_EQ(file.defaultSize, 204800u);
  // A refused capacity resets both places: the option returns to 100 and the class size to 102400,
  // so the 204800 from the call before does not linger.
  Dispatch({"FileMediumCapacity", "4194304"});
  EXPECT_EQ(G.FileMediumCapacity, 100);
  EXPECT_EQ(file.defaultSize, 102400u);
}

TEST_F(GlobalDispatchRows, MediaClassOverrides) {
  McMediaClassRec& file = McMediaClass[McClassIndex(McFileClassId)];
  // Two fields: the visible flag only.
  EXPECT_EQ(Dispatch({"MC_7", "0 12"}), 2);
  EXPECT_EQ(file.visible, 0);
  EXPECT_EQ(file.ageLimit, 36 * OptSecondsPerMonth);
  EXPECT_EQ(file.overwritesLimit, 250);
  // Three fields: also the age limit (in seconds) and the overwrites limit.
  EXPECT_EQ(Dispatch({"mc_7", "1 12 99"}), 3);
  EXPECT_EQ(file.visible, 1);
  EXPECT_EQ(file.ageLimit, 12 * OptSecondsPerMonth);
  EXPECT_EQ(file.overwritesLimit, 99);
  EXPECT_EQ(file.defaultSize, 102400u);
  // All five; the override comes after FileMediumCapacity.
  EXPECT_EQ(Dispatch({"MC_7", "1 6 50 4096 9", "FileMediumCapacity", "1"}), 6);
  EXPECT_EQ(file.defaultSize, 4096u);
  EXPECT_EQ(file.defaultConc, 9);
  // An age limit that overflows in seconds is not taken.
  EXPECT_EQ(Dispatch({"MC_7", "1 829 40"}), 2);
  EXPECT_EQ(file.ageLimit, 6 * OptSecondsPerMonth);
  EXPECT_EQ(file.overwritesLimit, 40);
  // Reading stops at a number that does not fit its field.
  EXPECT_EQ(Dispatch({"MC_7", "1 2 99999999999 7"}), 2);
  EXPECT_EQ(file.overwritesLimit, 40);
  // The size is unsigned, so reading ends at -1 after three numbers and the 5 is lost. The size
  // then comes from the capacity default, while the concurrency is still the 9 set earlier.
  EXPECT_EQ(Dispatch({"MC_7", "1 6 40 -1 5"}), 3);
  EXPECT_EQ(file.defaultSize, 102400u);  // from FileMediumCapacity
  EXPECT_EQ(file.defaultConc, 9);
  // Other rows are untouched; rows keep their overrides across dispatches.
  EXPECT_EQ(Dispatch({"MC_18", "0"}), 1);
  EXPECT_EQ(McMediaClass[McClassIndex(18)].visible, 0);
  EXPECT_EQ(McMediaClass[McClassIndex(4)].visible, 1);
  EXPECT_EQ(file.overwritesLimit, 40);
}

TEST_F(GlobalDispatchRows, DeviceTypeOverrides) {
  EXPECT_EQ(Dispatch({"DP_3", "0 255"}), 2);
  EXPECT_EQ(McDeviceType[1].visible, 0);
  EXPECT_EQ(McDeviceType[1].mediaMask, 0xffu);
  // The first row gives one number and the second gives two, 3 in all, and the second one wins.
  // The mask must be written in decimal: 0x10 is read as 0, though 16 would set that bit.
  EXPECT_EQ(Dispatch({"DP_10", "0", "DP_10", "1 0x10"}), 3);  // "%d" stops at "x"
  EXPECT_EQ(McDeviceType[2].visible, 1);
  EXPECT_EQ(McDeviceType[2].mediaMask, 0u);
}

TEST_F(GlobalOptionReaders, DirectCalls) {
  const std::string m = Msg({"A", "0x1f", "b", "junk", "a", "3", "Q", " \"x\"", "W", "w1"});
  int v = 0;
  // "A" and "a" are the same name, so both values count and the later 3 replaces 31. The readers
  // return -1 for an unreadable value or a message with another code, and 0 when the name does not
  // occur.
  EXPECT_EQ(OptGetIntValue(m.c_str(), "a", &v), 2);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(OptGetIntValue(m.c_str(), "B", &v), -1);
  EXPECT_EQ(OptGetIntValue(Msg({}, 5).c_str(), "a", &v), -1);
  EXPECT_EQ(OptGetIntValue(m.c_str(), "none", &v), 0);

  int var = 0;
  EXPECT_EQ(OptDispatchInt(m.c_str(), "none", &var, 9), 0);
  EXPECT_EQ(var, 9);
  // Only the final value, 3, is checked against the range, and a refusal gives the default and a
  // count of 0. In the next call 3 is the upper limit and passes, although the earlier 31 is
  // outside it.
  EXPECT_EQ(OptDispatchIntRange(m.c_str(), "a", &var, 9, 0, 2), 0);
  EXPECT_EQ(var, 9);
  EXPECT_EQ(OptDispatchIntRangeQuiet(m.c_str(), "a", &var, -1, 0, 3), 2);
  EXPECT_EQ(var, 3);
  EXPECT_EQ(OptDispatchMinutes(m.c_str(), "a", &var, 60), 2);
  EXPECT_EQ(var, 180);

  char q[OptQuotedLen + 1] = "";
  EXPECT_EQ(OptGetQuotedString(m.c_str(), "q", q), 1);
  EXPECT_STREQ(q, "x");
  EXPECT_EQ(OptGetQuotedString(m.c_str(), "w", q), -1);
  // The dispatching form takes no default text: on failure it leaves the array as it was and
  // returns 0, where the plain reader above returns -1.
  char small[4] = "def";
  EXPECT_EQ(OptDispatchQuotedString(m.c_str(), "w", small, sizeof small), 0);
  EXPECT_STREQ(small, "def");
  EXPECT_EQ(OptDispatchString(m.c_str(), "w", small, sizeof small), 1);
  EXPECT_STREQ(small, "w1");

  int visible = 7, age = 7, over = 7, conc = 7, mask = 7;
  unsigned size = 7;
  const std::string mc = Msg({"MC_1", "1 2", "MC_1", "3 4 5 6"});
  // Two rows of the same name add up to 2 + 4 numbers and the later one overwrites the earlier.
  // Targets that no row reaches are not written, so conc keeps its 7.
  EXPECT_EQ(OptGetMCRow(mc.c_str(), "MC_1", &visible, &age, &over, &size, &conc), 6);
  EXPECT_EQ(visible, 3);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(conc, 7);
  // A device row has room for only two numbers, so the longer row adds 2 here, not 4.
  EXPECT_EQ(OptGetDPRow(mc.c_str(), "mc_1", &visible, &mask), 4);
  EXPECT_EQ(OptGetDPRow(Msg({}, 0).c_str(), "MC_1", &visible, &mask), -1);
}

TEST_F(GlobalOptionReaders, Utf16TextIsReadToItsEnd) {
  // The options text in UTF-16 (little-endian, each byte one unit): every
  // pair is read, not only the code field that a byte-wise end would keep.
  const std::string bytes = Msg({"a", "1", "b", "2"});
  // The length is given with the literal so that exactly the two bytes of the byte order mark are
  // taken. After it, each byte becomes a pair with a zero high byte, so a reader that ends at two
  // zero bytes would stop right after the code.
  std::string text("\xFF\xFE", 2);
  for (const char c : bytes) text += {c, '\0'};
  int v = 0;
  EXPECT_EQ(OptGetIntValue(text.c_str(), "b", &v), 1);
  EXPECT_EQ(v, 2);
}

// Runs GlobalDispatch with tracing at `ranges` into a private directory and
// gives the trace file's text.
std::string TraceOf(const std::string& msg, const char* ranges) {
  const std::string dir = "/tmp/globopt_trace";
  std::filesystem::remove_all(dir);
  // The directory is emptied and made anew, so the text gathered below comes from this run alone.
  // Its name must be in the environment before DbgInit, which is called with tracing limited to
  // the given ranges.
  std::filesystem::create_directories(dir);
  setenv("ZX3DBGDIR", dir.c_str(), 1);
  DbgInit("opt", ranges, "");
  GlobalDispatch(msg.c_str());
  // Tracing is ended before the files are opened, so that the complete output is read.
  DbgExit();
  std::string text;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path());
    std::stringstream s;
    s << in.rdbuf();
    text += s.str();
  }
  return text;
}

TEST_F(GlobalDispatchRows, TraceLinesShowInvalidChangedAndDefaultValues) {
  const std::string t = TraceOf(Msg({"BindTimeout", "7200", "MaxSessions", "30", "SmIdleTimeout",
                                     "10", "DbFVerLimit", "0x", "DbCtmpDatLimit", "2", "ScriptUser",
                                     "root", "AcroRead", "none", "MC_7", "0 3 4", "DP_9", "1 16"}),
                                "20");
  // The mark before a name tells where the value comes from: "*" for one that differs from the
  // default, "#" for one refused and replaced by the default, blank for the default itself. Times
  // are shown in minutes though stored in seconds, and "0x" is read as 0, a valid value for
  // DbFVerLimit. The MC_7 block also shows the size and concurrency that its three numbers did not
  // touch.
  for (const char* line : {
           "[ 20] GlobalDispatch\n--------------\n",
           "[ 20] \n[ 20] Logging\n[ 20] --------------\n",
           "[ 20] # BindTimeout               = 15  <== invalid format\n",
           "[ 20] * MaxSessions               = 30\n",
           "[ 20]   MaxBSessions              = 5\n",
           "[ 20] * SmIdleTimeout             = 10 min\n",
           // Its default is the value of SmIdleTimeout.
           "[ 20]   SmConnIdleTimeout         = 10 min\n",
           "[ 20]   MmdLockTimeout            = 60 min\n",
           "[ 20] * DbFVerLimit               = 0\n",
           "[ 20] * DbCtmpDatLimit            = 2\n",
           "[ 20] * ScriptUser                = \"root\"\n",
           "[ 20] # AcroRead                  = \"/opt/Acrobat4/bin/acroread\"\n",
           "[ 20]   ClnTapeBCPrefix           = \"CLN\"\n",
           "[ 20]   _GLOBAL_                  = 0\n",
           "[ 20] MC_7 \"File\"\n[ 20]   visible          = 0\n"
           "[ 20]   age limit        = 3 months\n[ 20]   overwrites limit = 4\n"
           "[ 20]   default size     = 102400 KBytes\n[ 20]   default conc     = 3\n",
           "[ 20] DP_9 \"ACS\"\n[ 20]   visible          = 1\n"
           "[ 20]   supp media class = 0x00000010\n",
           "Globals updated!\n",
       })
    EXPECT_NE(t.find(line), std::string::npos) << line;
  // Quiet options are traced only when they differ from their default.
  EXPECT_EQ(t.find("DbCtmpExtLimit"), std::string::npos);
  // Rows without an override are not traced. The blank after the name keeps the search from
  // matching longer names such as MC_18.
  EXPECT_EQ(t.find("MC_1 "), std::string::npos);
}

TEST_F(GlobalDispatchTrace, BadMessageEndsTheOverrides) {
  // With the wrong code, both row readers report the message as bad, while the options are still
  // traced with their defaults.
  const std::string t = TraceOf(Msg({}, 5), "8,20");
  EXPECT_NE(t.find("OptDispatchGetMC: bad MSG\n"), std::string::npos);
  EXPECT_NE(t.find("OptDispatchGetDP: bad MSG\n"), std::string::npos);
  EXPECT_NE(t.find("[ 20]   BindTimeout               = 15\n"), std::string::npos);
}

}  // namespace
