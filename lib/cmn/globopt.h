// Global options: the cell-wide settings that the cell manager hands to
// every client that binds to it (options message, code 120: name/value
// pairs), applied to one process-wide record by GlobalDispatch. Every option
// is 0 until the first options message; options missing from a message take
// their defaults. The media-class and device-type tables (cmntables.h) take
// the "MC_%d" and "DP_%d" overrides.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int OptMsgCode = 120;       // the options message
inline constexpr size_t OptQuotedLen = 255;  // longest quoted value
inline constexpr int32_t OptSecondsPerMinute = 60;
inline constexpr int32_t OptSecondsPerDay = 86400;
inline constexpr int32_t OptSecondsPerMonth = 2592000;  // a month of 30 days
inline constexpr int32_t OptKBytesPerMByte = 1024;

// One variable per option, named as the option. Options given in minutes
// are stored in seconds; each "Sm...Sec" option (seconds) and the option of
// the same name without "Sec" (minutes) share the variable of the latter.
// Texts hold at most sizeof - 1 characters; longer values are cut.
struct GlobalOptionsRec {
  // GlobalDispatch
  int32_t GLOBAL;  // "_GLOBAL_"
  // Logging
  int32_t LogCrsEvents;
  int32_t EventLogMessages;
  int32_t SmLogStartStop;
  // Limits
  int32_t MaxSessions;
  int32_t MaxBSessions;
  int32_t MaxMaPerSm;
  int32_t MaxDaPerMa;
  // Miscellaneous
  int32_t AvgDiskReadingSpeed;
  int32_t AvgDiskWritingSpeed;
  int32_t VornsvStatusSleep;
  int32_t VornsvStatusRetry;
  int32_t VornsvStatusSleepInMonitor;
  int32_t VornsvSelectTimeout;
  int32_t EnableSANDynamicAddressing;
  int32_t UpdateSapRmanChannels;
  char EADRImagePath[1023 + 1];
  int32_t SUPPRESSECHO;
  // Media Management
  int32_t MmdLockTimeout;  // seconds (given in minutes)
  int32_t InitOnLoosePolicy;
  int32_t MmFairLimit;
  int32_t FileMediumCapacity;  // MB; sets the default size of media class 7
  char NonResidentLocation[80 + 1];
  char ClnTapeBCPrefix[36 + 1];
  char DevDetectTree[1023 + 1];
  int32_t MountDelay;  // seconds (given in minutes)
  char MountScript[1023 + 1];
  int32_t UseMaxConc;
  int32_t FreePoolDeallocFreq;
  int32_t EnableSCSIReserveRelease;
  int32_t SaveScheduleAllowed;
  // Data prot & security
  int32_t OnlyValidObj;
  int32_t StrictPrivacyCheck;
  int32_t HidePrivateObj;
  int32_t IncrOnProtected;
  int32_t UpgradeIncrToFull;
  int32_t EnhIncrMaximumTimeSpan;  // seconds (given in days)
  int32_t ForceFull;
  int32_t BackupCatalogProtectionEqualToObject;
  int32_t ExternalScriptMode;
  int32_t StrictSecurityFlags;
  int32_t StrictSecurityContingencyACL;
  // Cell Server
  int32_t CrsPort;
  int32_t CheckVersions;
  int32_t MultiHomed;
  int32_t BindTimeout;
  int32_t MaxWaitForSm;
  int32_t AbortIfMINgtDevices;
  // Session Managers
  int32_t SmFirstConn;
  int32_t SmPeerId;
  int32_t SmWaitForNewClient;  // seconds: "...Sec" in seconds, or the name in minutes
  int32_t SmWaitForNewBackupClient;
  int32_t SmWaitForNewRestoreClient;
  int32_t SmWaitForFirstClient;
  int32_t SmWaitForFirstBackupClient;
  int32_t SmWaitForFirstRestoreClient;
  int32_t SmWaitForNextRestoreClient;
  int32_t SmWaitForDevice;
  int32_t SmWaitForDB;
  int32_t ScriptOutputTimeout;
  int32_t PostExecOnAbortHostBackup;
  int32_t SmIdleTimeout;
  int32_t SmConnIdleTimeout;
  int32_t SmDaIdleTimeout;
  int32_t SmMaIdleTimeout;
  int32_t SmSendReceiveTimeout;
  int32_t SmSendReceiveMonitorTimeout;
  int32_t SmMaxAgentMessages;
  int32_t SmMaxMessagesPerSession;
  int32_t SmAlwaysLockMinDevices;
  int32_t SmDisableScript;
  int32_t ExecScriptOnPreview;
  int32_t BackupPreexecBeforeDevLock;
  int32_t PrePostExecOnEveryVolumeForHostBackup;
  int32_t UsePanScripts;
  char ScriptUser[255 + 1];
  int32_t DaStartDelay;
  int32_t BackupDeviceIdle;
  int32_t SegmentsPerDa;
  int32_t SmMaxAgentStartupRetries;
  int32_t MinDelayForConnectionRetry;
  int32_t ALIGNEDDEFAULT;
  int32_t InformixParallelBackupIgnoreWarning;
  int32_t SessSucessfulWhenNoObjectsBackedUp;
  int32_t TreatScriptReturnAsNormal;
  int32_t EnterEjectCheckLocking;
  int32_t Zx3TapeStatistics;
  int32_t Zx3HeaderCheck;
  int32_t HostBackupExcludesApplyToSingleVolume;
  int32_t DisableTestLockonEjectEnter;
  int32_t EnableVolSafeSupport;
  int32_t ReformatFreePoolMedia;
  int32_t EnableTestingSessionMessages;
  int32_t EnhIncrPromoteToFullIfNoEnhFull;
  int32_t AutoConsolidationFilterOutAllButLatestPointInTime;
  // Internal Database
  int32_t DbLoginRetries;
  int32_t DbMaxFilesFound;
  int32_t DbFreeDiskSpace;
  int32_t DbFreeExtFileSpace;
  int32_t DbPurgeSuspension;
  int32_t DbPurgeSuspensionDuringDBCheck;
  int32_t DbIdleTimeout;
  int32_t DbLockTries;
  int32_t DbLockTimeout;
  int32_t DbGraceLockDuration;
  int32_t DbMaxFilesInDir;
  int32_t DbForceImportIfPositionsExist;
  int32_t PurgeBufferSize;
  int32_t ReadRate;
  int32_t DeleteRate;
  int32_t FilenamePurgeLimitPerHost;
  int32_t FilenamePurgeLimitTotal;
  int32_t ConvertFilenamesInIDBDuringBackup;
  char DailyMaintenanceTime[255 + 1];
  char DailyCheckTime[255 + 1];
  char RecoveryIndexDir[1023 + 1];
  char SessionMessagesDir[1023 + 1];
  int32_t DbFVerLimit;
  int32_t DbCtmpDatLimit;
  int32_t DbCtmpExtLimit;
  int32_t DbDirsDatLimit;
  int32_t DbFn1ExtLimit;
  int32_t DbFn2ExtLimit;
  int32_t DbFn3ExtLimit;
  int32_t DbFn4ExtLimit;
  int32_t DbFnamesDatLimit;
  int32_t DbMbfconfDatLimit;
  int32_t DbObjExtLimit;
  int32_t DbObjectsDatLimit;
  int32_t DbOvExtLimit;
  int32_t DbOversDatLimit;
  int32_t DbPosDatLimit;
  int32_t DbSesExtLimit;
  int32_t DbSessionsDatLimit;
  int32_t DbCartDatLimit;
  int32_t DbCompDatLimit;
  int32_t DbDevicesDatLimit;
  int32_t DbDevicesExtLimit;
  int32_t DbMediaDatLimit;
  int32_t DbMtoptDatLimit;
  int32_t DbMtoptExtLimit;
  int32_t DbPoolsDatLimit;
  int32_t DbStoresDatLimit;
  int32_t DbStoresExtLimit;
  int32_t UsedMedAllSess;
  int32_t DcLeaveListCatalogFile;
  int32_t DcEnablePerformanceLog;
  int32_t BrowseHistoryStart;  // seconds (given in days)
  int32_t BrowseMPosCache;
  int32_t DCDirAllocation;
  int32_t RepositionWithinRestoredObject;
  int32_t MaxDCDirs;
  int32_t DcFbCdCacheTreshold;
  int32_t DcFbCdCacheMaxHoleSize;
  int32_t KeepObsoleteSessions;
  int32_t KeepMessages;
  int32_t KeepDiskonlySessions;
  // GUI
  int32_t ShowAllMsgs;
  int32_t NoGUIRMANScriptParsing;
  int32_t DisplayIncompleteNotesSessions;
  int32_t UserSpecifiedMediaPriorityHasHigherImportance;
  int32_t HideMethodsPerClient;
  char WebBrowser[255 + 1];
  char AcroRead[255 + 1];
  int32_t CopyAutomatedMaxObjects;
  int32_t CopyLockDevicesDelay;
  int32_t CopyStartPostBackupOnAbortedSession;
  int32_t CopyDisableBlockRepackaging;
  int32_t ConsolidationStartPostBackupOnAbortedSession;
  int32_t MaxNumberOfMirrors;
  char MonBackupObj[255 + 1];
  char MonRestoreObj[255 + 1];
  char MonDeviceObj[255 + 1];
  char MediaView[255 + 1];
  char MagazineView[255 + 1];
  char SCSIView[255 + 1];
  char JukeboxView[255 + 1];
  char FileLibraryView[255 + 1];
  char ExternView[255 + 1];
  char ACSView[255 + 1];
  char DASView[255 + 1];
  char SMTPServer[255 + 1];
  char SMTPSenderAddress[255 + 1];
};

extern GlobalOptionsRec GlobalOptions;

// Applies an options message: every option takes its default, then the
// message's value; then the media-class and device-type overrides. Traced at
// level 20. Returns the number of values taken (option matches and override
// fields added up).
int GlobalDispatch(const char* msg);

// Number of pairs named `name` (case-insensitive) read, the last value in
// *out; -1 when msg is not an options message or a matching value is not a
// number ("0x" and hex digits, or decimal), reading stopping there.
int OptGetIntValue(const char* msg, const char* name, int* out);

// The dispatch functions set *var to the default, then to the message's
// value; they return the number of matches when a value was taken, else 0
// (the default stays).
int OptDispatchInt(const char* msg, const char* name, int* var, int def);
int OptDispatchIntRange(const char* msg, const char* name, int* var, int def, int low, int high);
// As OptDispatchIntRange; the default may lie outside the range.
int OptDispatchIntRangeQuiet(const char* msg, const char* name, int* var, int def, int low,
                             int high);
// Value in minutes (>= 0), *var and def in seconds.
int OptDispatchMinutes(const char* msg, const char* name, int* var, int def);
// The value text whole, cut to size - 1 characters; *var keeps its content
// when the option is missing. Returns the number of matches.
int OptDispatchString(const char* msg, const char* name, char* var, size_t size);
// A text in double quotes, optionally after blanks: the text without the
// quotes, at most OptQuotedLen characters. OptGetQuotedString: out holds
// OptQuotedLen + 1 bytes; result as OptGetIntValue.
int OptGetQuotedString(const char* msg, const char* name, char* out);
int OptDispatchQuotedString(const char* msg, const char* name, char* var, size_t size);

// Override rows: "%d %d %d %u %d" (visible, age limit in months, overwrites
// limit, default size in KB, default concurrency) and "%d %d" (visible,
// supported media-class mask). Fields read replace the outs in this order;
// reading stops at a field that is not a number or does not fit. Result: number of fields read over
// all matches; -1 when msg is not an options message.
int OptGetMCRow(const char* msg, const char* name, int* visible, int* ageMonths, int* overwrites,
                unsigned* defaultSize, int* defaultConc);
int OptGetDPRow(const char* msg, const char* name, int* visible, int* mediaMask);
// Apply "MC_<id>" / "DP_<id>" to every row of McMediaClass / McDeviceType;
// the number of fields taken.
int OptDispatchGetMC(const char* msg);
int OptDispatchGetDP(const char* msg);
