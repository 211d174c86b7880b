// Static tables shared by the runtime and the commands: the directories of an
// installation, the application-integration types with their backup types,
// media classes and device types (the global options may change their rows),
// value/name tables of the backup-specification language, and the platforms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// ---------------------------------------------------------------------------
// Directories
// ---------------------------------------------------------------------------

inline constexpr int CmnDirCount = 46;
inline constexpr size_t CmnDirLen = 1023;  // longest directory text

// Indexes of CmnDirTable that the system uses.
inline constexpr int CmnDirInstall = 0;       // /opt/vorn
inline constexpr int CmnDirServerConfig = 5;  // /etc/opt/vorn/server
inline constexpr int CmnDirClientConfig = 7;  // /etc/opt/vorn/client
inline constexpr int CmnDirNls = 10;          // /opt/vorn/lib/nls
inline constexpr int CmnDirHelp = 12;         // /opt/vorn/gui/help
inline constexpr int CmnDirLog = 17;          // /var/opt/vorn/log
inline constexpr int CmnDirServerLog = 18;    // /var/opt/vorn/server/log
inline constexpr int CmnDirServerDb = 9;      // /var/opt/vorn/server/db40
inline constexpr int CmnDirSessionMsg = 33;   // /var/opt/vorn/server/db40/msg
inline constexpr int CmnDirZrLdev = 35;       // /var/opt/vorn/server/db40/zrdb/ldev
inline constexpr int CmnDirZrExclude = 36;    // /var/opt/vorn/server/db40/zrdb/exclude

extern const char* const CmnDirTable[CmnDirCount];

// ---------------------------------------------------------------------------
// Application-integration types
// ---------------------------------------------------------------------------

inline constexpr int CmnIntegTypeCount = 18;  // rows before the closing row
inline constexpr int CmnMaxBackupTypes = 12;  // backup-type rows per integration

struct CmnBackupTypeRec {
  const char* name;  // NULL after the last backup type of a row
  int32_t level;
  int32_t code;  // backup type code
  const char* option;
  int32_t full;  // 1 for a full backup
  int32_t second;
  int32_t textNumber;
};

struct CmnIntegTypeRec {
  const char* name;  // NULL in the closing row
  // Configuration-store groups (-1 in the closing row).
  int32_t listGroup;
  int32_t scheduleGroup;
  int32_t templateGroup;
  int32_t templateScheduleGroup;
  CmnBackupTypeRec backupTypes[CmnMaxBackupTypes];
};

extern const CmnIntegTypeRec CmnIntegType[CmnIntegTypeCount + 1];

// First row whose name equals `name` (case-insensitive), or NULL.
const CmnIntegTypeRec* CmnFindInteg(const char* name);
// First backup type named `name` (case-insensitive) of `integ`, or of all
// rows in order when integ is NULL; NULL when none.
const CmnBackupTypeRec* CmnFindIntegBackupType(const CmnIntegTypeRec* integ, const char* name);

// ---------------------------------------------------------------------------
// Media classes and device types (rows changed by GlobalDispatch)
// ---------------------------------------------------------------------------

inline constexpr int McMediaClassCount = 18;  // rows before the closing row
inline constexpr int McDeviceTypeCount = 8;   // rows before the closing row
inline constexpr int McFileClassId = 7;       // "File"

struct McMediaClassRec {
  int32_t id;        // 0 in the closing row
  const char* name;  // "UNKNOWN" in the closing row
  int32_t visible;
  int32_t ageLimit;  // seconds
  int32_t overwritesLimit;
  uint32_t defaultSize;  // KB
  int32_t further[3];    // not read by this system
  int32_t defaultConc;
  int32_t flags;     // 256, 0 for "Optical" and "File"
  int32_t reserved;  // 0
};

struct McDeviceTypeRec {
  int32_t id;        // 0 in the closing row
  const char* name;  // "UNKNOWN" in the closing row
  int32_t visible;
  uint32_t mediaMask;  // bit n set: media class n allowed
  uint32_t flags;
  uint32_t reserved;  // 0
};

extern McMediaClassRec McMediaClass[McMediaClassCount + 1];
extern McDeviceTypeRec McDeviceType[McDeviceTypeCount + 1];

// Row index of the media class `id`; the closing row's index for an unknown id.
int McClassIndex(int id);

// Medium quality.
inline constexpr int McQualityPoor = 0;
inline constexpr int McQualityFair = 1;
inline constexpr int McQualityGood = 2;
int McMediumQuality(time_t now, int poor, time_t firstUse, int overwrites, int ageLimit,
                    int overwritesLimit);

// Medium format codes.
inline constexpr int McFormatNone = 0;
inline constexpr int McFormatPlain = 1;
inline constexpr int McFormatTar = 2;
inline constexpr int McFormatCpio = 3;
inline constexpr int McFormatVarnet = 4;
inline constexpr int McFormatFileSystem = 5;
inline constexpr int McFormatQuellan = 6;
inline constexpr int McFormatOther = 7;
inline constexpr int McFormatAnsi = 8;
inline constexpr int McFormatFbackup = 9;
inline constexpr int McFormatCleaning = 10;
inline constexpr int McFormatUnknown = 12;
inline constexpr int McFormatForeign = 13;
int McMediumFormat(const char* format, const char* label);

// ---------------------------------------------------------------------------
// Value/name tables: ended by a row with value -1 and no name
// ---------------------------------------------------------------------------

struct McValueNameRec {
  int32_t value;
  const char* name;
  int32_t flag;
};

extern const McValueNameRec McBackupTypeNames[];   // "ZX3", "NDMP", "SplitMirror"...
extern const McValueNameRec McIntegrationNames[];  // "Generic", "Quarrow"...
extern const McValueNameRec McMirrorTypeNames[];   // "local", "remote", "combined"
extern const McValueNameRec McSptNdmpNames[];      // not read by this system
extern const McValueNameRec McDataFormatNames[];   // not read by this system
extern const McValueNameRec McArrayFamilyNames[];  // not read by this system

// Name of the first row with `value`; NULL when none or for a NULL table.
const char* McNameFromValue(const McValueNameRec* table, int value);
// Value of the first row named `name` (case-insensitive); -1 when none or
// for a NULL table.
int McValueFromName(const McValueNameRec* table, const char* name);

// ---------------------------------------------------------------------------
// Platforms
// ---------------------------------------------------------------------------

inline constexpr int CmnPlatformCount = 40;  // rows before the closing row

struct CmnPlatformRec {
  const char* vendor;  // NULL in the closing row
  const char* processor;
  const char* system;
  int32_t id;
  const char* versions;  // blank-separated version prefixes; "" matches any
};

extern const CmnPlatformRec CmnPlatformTable[CmnPlatformCount + 1];

// text: vendor, processor and system joined by blanks, then "-" and the
// version. The id of the first row and version prefix that match, or -1.
int CmnPlatformId(const char* text);
inline constexpr int CmnPlatformClassUnix = 2;
inline constexpr int CmnPlatformClassWindows = 6;  // ids 100, 101, 110
inline constexpr int CmnPlatformClassNetware = 8;  // ids 50, 51
int CmnPlatformClass(int id);
