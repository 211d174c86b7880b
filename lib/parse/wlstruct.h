// The backup-specification model: one WlDatalist holds the list header, the
// DEFAULTS entries, the objects, the MIRROR blocks and the list-wide
// backup-type options. Objects of every kind share WlObject (a common head,
// the body of the kind, the trailing options and the device references);
// the per-kind behaviour is reached through the object-type table.
//
// Texts are heap copies (safe_malloc) owned by the record that holds them,
// NULL when not set. Records are kept in IVec vectors as byte copies: an
// object built in a scratch record and added to a vector belongs to the
// vector from then on, which frees it through its destroy callback.
#pragma once

#include <cstdint>

#include "ivec.h"
#include "parscan.h"
#include "wldevice.h"
#include "wllist.h"

// Object kinds.
inline constexpr int32_t WL_KIND_UNKNOWN = -1;
inline constexpr int32_t WL_KIND_RAWDISK = 1;
inline constexpr int32_t WL_KIND_FILESYSTEM = 2;
inline constexpr int32_t WL_KIND_VORNDB = 3;
inline constexpr int32_t WL_KIND_VBFS = 4;
inline constexpr int32_t WL_KIND_CLIENT = 5;
inline constexpr int32_t WL_KIND_WINFS = 6;
inline constexpr int32_t WL_KIND_HOST = 7;
inline constexpr int32_t WL_KIND_NETWARE = 8;
inline constexpr int32_t WL_KIND_DEVICE = 999;

inline constexpr int WlNameMax = 80;       // characters of an object name
inline constexpr int WlDeviceRefMax = 32;  // characters of a device reference name

// Backup-type flag bits.
inline constexpr uint32_t WL_BT_ESTABLISH = 0x1;
inline constexpr uint32_t WL_BT_DISABLE_BS = 0x2;
inline constexpr uint32_t WL_BT_LEAVE_ENABLED_BS = 0x4;
inline constexpr uint32_t WL_BT_SPLIT = 0x8;
inline constexpr uint32_t WL_BT_DISABLE_AS = 0x10;
inline constexpr uint32_t WL_BT_DISMOUNT_AS = 0x20;
inline constexpr uint32_t WL_BT_ENABLE_RW_BS = 0x40;
inline constexpr uint32_t WL_BT_DISCOVERY = 0x80;
inline constexpr uint32_t WL_BT_INSTANT_RESTORE = 0x100;
inline constexpr uint32_t WL_BT_KEEP_VERSION = 0x200;
inline constexpr uint32_t WL_BT_USE_EXISTING_SNAPSHOT = 0x400;
inline constexpr uint32_t WL_BT_LEAVE_VERSION = 0x800;
inline constexpr uint32_t WL_BT_USE_LUN_SECURITY = 0x1000;
inline constexpr uint32_t WL_BT_INSTANT_RECOVERY = 0x2000;
inline constexpr uint32_t WL_BT_START_ON_APP = 0x4000;
inline constexpr uint32_t WL_BT_IR_ENABLED = 0x8000;
inline constexpr uint32_t WL_BT_FORCE_LOGSTATE_LOGGING = 0x10000;
inline constexpr uint32_t WL_BT_FORCE_LOGSTATE_MERGING = 0x20000;
inline constexpr uint32_t WL_BT_FORCE_LOGSTATE_COPYING = 0x40000;
inline constexpr uint32_t WL_BT_FORCE_DRSTATE_ERROR = 0x80000;
inline constexpr uint32_t WL_BT_FORCE_DRSTATE_UNKNOWN = 0x100000;
inline constexpr uint32_t WL_BT_FORCE_DR_SUSPENDED = 0x200000;
inline constexpr uint32_t WL_BT_SET_RAWDISK_ACL = 0x400000;

// A flag option of the backup-type options and its bit.
struct WlFlagKeyword {
  int token;
  uint32_t bit;
};
// Every flag option in bit order ("-establish" 0x1 .. "-set_rawdisk_acl").
inline constexpr int WlBtFlagCount = 23;
extern const WlFlagKeyword WlBtFlags[WlBtFlagCount];
// The bit of a flag token among the first count rows, or 0.
uint32_t WlBtFlagBit(int token, int count = WlBtFlagCount);
// The token of a flag bit, or -1.
int WlBtFlagToken(uint32_t bit);

// Backup types and integrations that the language treats specially (the
// names are the backup-type and integration tables of cmntables.h).
inline constexpr int32_t WL_TYPE_NDMP = 1;
inline constexpr int32_t WL_TYPE_SPLITMIRROR = 3;
inline constexpr int32_t WL_TYPE_SNAPSHOT = 4;
inline constexpr int32_t WL_TYPE_EXTENDEDCOPY = 5;
inline constexpr int32_t WL_INTEG_SYMMETRIX = 3;
inline constexpr int32_t WL_INTEG_KELMOR_ZR = 4;
inline constexpr int32_t WL_INTEG_KELMOR_KQ = 5;

// Mirror types.
inline constexpr int32_t WL_MIRROR_LOCAL = 1;
inline constexpr int32_t WL_MIRROR_REMOTE = 2;
inline constexpr int32_t WL_MIRROR_COMBINED = 3;

// Remote-mirror configuration.
inline constexpr int32_t WL_RMX_SOURCE = 1;
inline constexpr int32_t WL_RMX_DESTINATION = 2;

// Report levels: 0 not given, then "warning" .. "critical".
inline constexpr int32_t WL_REPORT_WARNING = 1;
inline constexpr int32_t WL_REPORT_MINOR = 2;
inline constexpr int32_t WL_REPORT_MAJOR = 3;
inline constexpr int32_t WL_REPORT_CRITICAL = 4;

// Log options: 0 not given, "-no_log", "-log", "-log_dirs", "-log_file".
inline constexpr int32_t WL_LOG_NONE = 1;
inline constexpr int32_t WL_LOG_ALL = 2;
inline constexpr int32_t WL_LOG_DIRS = 3;
inline constexpr int32_t WL_LOG_FILE = 4;

// Protection kinds: 0 not given.
inline constexpr int32_t WL_PROT_NONE = 1;
inline constexpr int32_t WL_PROT_UNTIL = 2;  // value: seconds since the epoch
inline constexpr int32_t WL_PROT_DAYS = 3;   // value: seconds
inline constexpr int32_t WL_PROT_WEEKS = 4;  // value: seconds
inline constexpr int32_t WL_PROT_PERMANENT = 5;
inline constexpr int32_t WlSecondsPerDay = 86400;
inline constexpr int32_t WlSecondsPerWeek = 604800;

// VSS setting: "-vss" alone or with "no_fallback", "-vss fallback".
inline constexpr int32_t WL_VSS_NO_FALLBACK = 1;
inline constexpr int32_t WL_VSS_FALLBACK = 2;

// Cluster restart: "ALL", "FAILED".
inline constexpr int32_t WL_CLUS_ALL = 1;
inline constexpr int32_t WL_CLUS_FAILED = 2;

// Abort operators: "==", "<=", ">=", "!=".
inline constexpr int32_t WL_OP_EQUAL = 1;
inline constexpr int32_t WL_OP_LESS_EQUAL = 2;
inline constexpr int32_t WL_OP_GREATER_EQUAL = 3;
inline constexpr int32_t WL_OP_NOT_EQUAL = 4;

// Device reference types.
inline constexpr int32_t WL_REF_MIRROR = 1;  // by mirror number
inline constexpr int32_t WL_REF_DEVICE = 2;  // by device name

struct WlBackupTypeOpt {
  int32_t backupType;   // backup-type table value, 0 the default type
  int32_t integration;  // integration table value
  int32_t mirrorType;   // WL_MIRROR_*, 0 none
  char* mirrors;
  char* applicationSystem;
  char* backupSystem;
  char* quiesceCommand;
  char* restartCommand;
  uint32_t flags;  // WL_BT_*
  char* userName;
  char* userGroup;
  IVec variables;  // name, value, name, value ...
  char* metaName;
  int32_t metaNumber1;
  int32_t metaNumber2;
  int32_t instantRecovery;
  char* snapshotType;
  char* snapshotPolicy;
  int32_t rotation;
  int32_t waitCloneCopy;  // -1: not given
  int32_t rmxConf;        // WL_RMX_*, 0 none
  char* replicaConf;
  char* failoverOption;
  char* rmxFailoverOption;
};

// The options after an object's closing brace.
struct WlBsmOpt {
  int32_t log;        // WL_LOG_*
  int32_t fullAsRaw;  // tri-state
  int32_t protKind;   // WL_PROT_*
  int32_t protValue;
  int32_t catKind;  // "-keepcatalog", as the protection
  int32_t catValue;
};

struct WlDeviceRef {
  int32_t type;                   // WL_REF_*
  char name[WlDeviceRefMax + 1];  // WL_REF_DEVICE only
  int32_t mirrorNumber;           // -1 until given
  int32_t mirrorIndex;            // -1 until the MIRROR block is found
};

struct WlMirror {
  int32_t number;
  char* description;
  char* dynamicMinText;
  char* dynamicMaxText;
  int32_t dynamicMin;
  int32_t dynamicMax;
};

// FILESYSTEM, VBFS, WINFS, HOST and NETWARE objects.
struct WlFilesystemBody {
  IVec trees;
  IVec exclude;
  IVec only;
  IVec skip;
  char* onlyUser;
  char* onlyGroup;
  char* skipUser;
  char* skipGroup;
  int32_t hlink;          // tri-state
  int32_t lock;           // tri-state
  int32_t touch;          // tri-state
  int32_t enhIncr;        // tri-state
  int32_t enhIncrNumber;  // -1: not given
  int32_t encode;         // tri-state
  int32_t retryOpen;
  int32_t expandSparse;  // tri-state
  int32_t nwuncompress;  // tri-state
  int32_t compress;      // tri-state
  int32_t preview;       // tri-state
  int32_t access;        // tri-state: "-public" 2, "-private" 1
  int32_t report;        // WL_REPORT_*
  int32_t profile;       // tri-state
  char* read;
  char* preExec;
  char* postExec;
  int32_t sizeMin;
  int32_t sizeMax;
  int32_t retry[3];  // the third is 0 or 1
  int32_t onBusy;
  int32_t nthlink;    // tri-state
  int32_t archattr;   // tri-state
  int32_t storedrim;  // tri-state
  int32_t vss;        // WL_VSS_*, 0 not given
  int32_t shareInfo;  // tri-state
  WlBackupTypeOpt bto;
};

struct WlRawdiskBody {
  IVec sections;
  int32_t encode;    // tri-state
  int32_t compress;  // tri-state
  int32_t preview;   // tri-state
  int32_t access;    // tri-state: "-public" 2, "-private" 1
  int32_t report;    // WL_REPORT_*
  int32_t profile;   // tri-state
  char* read;
  char* preExec;
  char* postExec;
  WlBackupTypeOpt bto;
};

// The internal-database object.
struct WlDbBody {
  IVec trees;  // starts with "/"
  IVec exclude;
  int32_t encode;    // tri-state
  int32_t compress;  // tri-state
  int32_t preview;   // tri-state
  int32_t report;    // WL_REPORT_*
  int32_t profile;   // tri-state
  char* preExec;
  char* postExec;
  int32_t dbCheck;  // tri-state, 2 by default
};

// Application-integration client of BARLIST specifications.
struct WlClientBody {
  char* exec;
  IVec args;
  IVec input;
  char* stdinName;
  char* stdoutName;
  char* stderrName;
  int32_t encode;    // tri-state
  int32_t compress;  // tri-state
  int32_t preview;   // tri-state
  int32_t access;    // tri-state: "-public" 2, "-private" 1
  int32_t report;    // WL_REPORT_*
  int32_t profile;   // tri-state
  int32_t wait;      // tri-state: "-wait"/"-exclusive" 2, "-no_wait"/"-multiplex" 1
  int32_t mreq;      // tri-state: "-no_mreq"/"-abort" 2, "-mreq"/"-no_abort" 1
  int32_t qrcs;      // 1 when given
  char* metaName;
  int32_t metaNumber1;
  int32_t metaNumber2;
  char* backupId;
  char* barOpt;
  IVec trees;
};

struct WlObject {
  int32_t kind;  // WL_KIND_*
  char* name;    // at most WlNameMax characters; none in DEFAULTS
  char* host;
  char* path;
  union {
    WlFilesystemBody fs;
    WlRawdiskBody raw;
    WlDbBody db;
    WlClientBody client;
    WlDeviceBody device;
  } body;
  WlBsmOpt bsm;
  char* backupHost;  // "-mp_bhost"
  IVec deviceRefs;   // WlDeviceRef records
};

struct WlAbort {
  int32_t given;  // 0 or 1
  char* value;
  int32_t op;  // WL_OP_*
};

struct WlDatalist {
  char* group;
  char* name;
  char* description;
  char* ownerUser;
  char* ownerGroup;
  char* ownerHost;
  char* preExec;
  char* preExecHost;
  char* backupCommand;
  char* backupCommandHost;
  char* postExec;
  char* postExecHost;
  char* dynamicMin;  // decimal numbers as written
  char* dynamicMax;
  int32_t forceLocal;   // 0 or 1
  int32_t reconnect;    // 0 or 2
  int32_t clusRestart;  // WL_CLUS_*
  char* notification;
  WlAbort abortOnId;
  WlAbort abortTime;
  IVec defaults;  // WlObject, at most one per kind
  IVec objects;   // WlObject, in text order
  IVec mirrors;   // WlMirror, in text order
  WlBackupTypeOpt bto;
};

// What follows an object's name in the text.
enum WlNames : int32_t { WL_NAMES_NONE, WL_NAMES_HOST, WL_NAMES_HOST_PATH };

// Parse operation of a kind (wlparse.h): reads the object's options from
// the next token on; the first token it did not consume, or -1.
typedef int (*WlParseFn)(WlObject* obj, PsNextCharFn next, int* look, void* a, void* b);

// Writer of a kind (wllist.h): the options of the object's block.
typedef int (*WlPutFn)(const WlObject* obj, WlOutputFn out, int depth, const PsToken* table);

// One row of the object-type table.
struct WlObjType {
  int32_t kind;
  const char* keyword;  // matched without regard to case
  WlParseFn parse;
  void (*construct)(WlObject* obj);
  void (*destroy)(WlObject* obj);
  WlPutFn write;
  int trailingOptions;  // 1: device and protection options after the block
  WlNames names;
};

// The rows in table order, ended by a row of kind WL_KIND_UNKNOWN.
extern const WlObjType WlObjTypes[];

// FILESYSTEM, VBFS, WINFS, HOST or NETWARE: a body of WlFilesystemBody.
bool WlIsVolumeKind(int32_t kind);

// Row of a kind, or NULL; row of an object keyword (any case), or NULL.
const WlObjType* WlFindObjType(int32_t kind);
const WlObjType* WlFindObjKeyword(const char* keyword);

// List: header texts none, numbers 0, the three vectors made.
void WlInitList(WlDatalist* list);
// Frees every text, the backup-type options and the three vectors (each
// element through its destroy callback); the record itself stays.
void WlFreeList(WlDatalist* list);

// Head none, the kind's constructor (an unknown kind gives a blank object of
// kind WL_KIND_UNKNOWN), trailing options cleared, the reference vector made.
void WlInitObject(int32_t kind, WlObject* obj);
void WlInitBlankObject(WlObject* obj);
// Destroy callback of object vectors: head, body, backup host, references.
void WlFreeObject(void* obj);
void WlFreeObjectName(WlObject* obj);

void WlInitFilesystem(WlObject* obj);
void WlInitVbfs(WlObject* obj);
void WlInitWinfs(WlObject* obj);
void WlInitHost(WlObject* obj);
void WlInitNetware(WlObject* obj);
void WlInitRawdisk(WlObject* obj);
void WlInitDb(WlObject* obj);
void WlInitClient(WlObject* obj);
// Destructors: the body's vectors and texts, the backup host; WlFreeRawdisk
// on another kind is a fatal assertion.
void WlFreeFilesystem(WlObject* obj);
void WlFreeRawdisk(WlObject* obj);
void WlFreeDb(WlObject* obj);
void WlFreeClient(WlObject* obj);

void WlInitBsmOpt(WlBsmOpt* opt);
void WlFreeBsmOpt(WlBsmOpt* opt);
void WlInitMirror(WlMirror* mirror);
// Destroy callback of the mirrors vector.
void WlFreeMirror(void* mirror);
void WlInitBackupTypeOpt(WlBackupTypeOpt* opt);
void WlFreeBackupTypeOpt(WlBackupTypeOpt* opt);

// First element of a vector of records whose leading int32 equals kind, or
// NULL.
void* WlFindByKind(const IVec* vec, int32_t kind);

// Replaces *text by a heap copy of value (NULL: none), freeing the old one.
void WlSetText(char** text, const char* value);
