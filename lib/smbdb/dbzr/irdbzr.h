// ZR record layer: what the cell manager keeps for split-mirror backups on
// the ZR disk-array family, in the integration database (irdbcmn.h).
//
// - LDEV records (type IRDB_TYPE_ZR_LDEV): one file per mirrored LDEV, named
//   "SERIAL_LDEV", holding one line "[SESSION] v1 ir v3 v4 port mirror v7
//   DATE TIME APPSYSTEM BCKPSYSTEM".
// - The exclude file "ZRexclude" (type IRDB_TYPE_ZR_EXCLUDE) in the syntax of
//   the exclude-file automaton, ZR form.
// - Device records (type IRDB_TYPE_ZR_CM): one file per device, named
//   "SERIAL_LDEV", with one line "INSTANCE HOST#" per system using it.
//
// Operations return 0 or -1 with an error marked unless said otherwise;
// lists and texts handed out belong to the caller (safe_free).
#pragma once

#include <cstdint>

inline constexpr int ZR_SESSID_LEN = 16;  // session identifier of an LDEV record
inline constexpr int ZR_INFO_SESSID_LEN = 19;
inline constexpr int ZR_TEXT_LEN = 255;      // date and time, system names
inline constexpr int ZR_HOST_LEN = 64;       // host of a device record
inline constexpr int ZR_ITEM_HOST_LEN = 67;  // host with its '#'
inline constexpr int ZR_SYSTEM_LEN = 1091;
inline constexpr int ZR_IR_ANY = -1;     // IR filter: every record
inline constexpr int ZR_NOT_GIVEN = -1;  // serial, LDEV or instance not given
inline constexpr int ZR_INSTANCE_MIN = 301;
inline constexpr int ZR_INSTANCE_MAX = 399;
inline constexpr int ZR_HOST_EXISTS = -2;  // dbZR_addCmDevice: the system is there already
inline constexpr char ZR_EXCLUDE_FILE[] = "ZRexclude";
inline constexpr char ZR_UNKNOWN_NAME[] = "UNKNOWN";

// One LDEV record. Lists of the scans end with a record whose ldev and
// serial are both 0xFFFFFFFF (not counted); dbZR_getDevs' list has no end.
struct ZrLdevRecord {
  uint32_t ldev;  // CU * 256 + LDEV within the CU
  uint32_t serial;
  char sessId[ZR_SESSID_LEN + 1];
  char dateTime[ZR_TEXT_LEN + 1];  // date and time joined by one blank
  uint32_t value1;
  int32_t ir;
  int32_t value4;
  int32_t value3;
  int32_t port;
  int32_t mirrorType;
  int32_t value7;
  char appSystem[ZR_TEXT_LEN + 1];
  char bckpSystem[ZR_TEXT_LEN + 1];
};

struct ZrSessionInfo {
  char sessId[ZR_INFO_SESSID_LEN + 1];
  int32_t ir;  // 1 or 0 selects records by IR flag, ZR_IR_ANY any
  char appSystem[ZR_TEXT_LEN + 1];
  char bckpSystem[ZR_TEXT_LEN + 1];
};

// One device record: a system using a device.
struct ZrCmDevice {
  int32_t serial;
  int32_t ldev;
  int32_t instance;                // ZR_NOT_GIVEN: the first free one
  char system[ZR_SYSTEM_LEN + 1];  // host name without '#'
};

// One line of a device file.
struct ZrCmItem {
  int32_t instance;
  char hostname[ZR_ITEM_HOST_LEN + 1];  // with its '#'
};

// ------------------------------------------------------------------ layer
// Opens the access layer for the cell manager of the client configuration.
int dbZR_init(int ipcFlag, int localFlag);
int dbZR_exit(void);

// Names of the port and mirror-type fields; ZR_UNKNOWN_NAME out of range.
const char* dbZR_portName(int port);
const char* dbZR_mirrorTypeName(int mirrorType);

// ------------------------------------------------------------ LDEV files
// The line of an LDEV file parsed into everything but ldev and serial;
// false when it lacks a field or a field does not fit.
bool dbZR_parseLdevLine(const char* line, ZrLdevRecord* out);
// "SERIAL_LDEV": two decimal numbers; false otherwise.
bool dbZR_parseName(const char* name, uint32_t* serial, uint32_t* ldev);

// Writes one LDEV file per record for the session.
int dbZR_updtSess(const ZrSessionInfo* info, const ZrLdevRecord* records, int count);
// Removes every LDEV file of the session of that LDEV's file.
int dbZR_rmDev(const ZrLdevRecord* record);
// Fills each record (serial, ldev given) from its file; sessId "-1" when it
// has none. The array ends with NULL. -1, nothing filled, when the group
// cannot be listed.
int dbZR_getDev(ZrLdevRecord** records);
// The records of one session (sessId, and ir unless ZR_IR_ANY).
int dbZR_getDevs(const ZrSessionInfo* info, ZrLdevRecord** list, int* count);
// The session info of one LDEV's file, newly allocated.
int dbZR_getSess(const ZrLdevRecord* record, ZrSessionInfo** info);
// The two systems of a session (buffers of ZR_TEXT_LEN + 1), checked for
// agreement over all its files.
int dbZR_sessInfo(const char* sessId, char* appSystem, char* bckpSystem);
// One record per distinct session (ldev, serial, sessId set).
int dbZR_uniqueList(int irFilter, ZrLdevRecord** list, int* count);
// One record per LDEV file (ldev, serial, sessId, dateTime set).
int dbZR_ldevList(int irFilter, ZrLdevRecord** list, int* count);
// One LDEV file in full; 0 with *record NULL when the file is empty.
int dbZR_getLDEV_info(int serial, int ldev, ZrLdevRecord** record);

// ---------------------------------------------------------- exclude file
// 0 with *text NULL when there is no exclude file (the cell manager does not
// have it) or it is empty; -1 when it cannot be read.
int dbZR_getExcl(char** text);
int dbZR_updtExcl(const char* text);
// 1 when the exclude file excludes the LDEV; 0 when it does not, there is
// none or its text is not valid; -1 (error marked) when it cannot be read.
int dbZR_ldevCheck(int serial, int ldev);

// ------------------------------------------------------- device records
// The readable lines of a device file ("INSTANCE HOST#"); always 0.
int dbZR_buffToStruct(const char* text, ZrCmItem** items, int* count);
// The device-file text of the items (NULL for none); always 0.
int dbZR_structToBuff(char** text, const ZrCmItem* items, int count);
// Drops the items of host; 0 when one was dropped, -1 when none was.
int dbZR_delItem(ZrCmItem* items, const char* host, int* count);
// 0, -1, or ZR_HOST_EXISTS. A device whose file the cell manager does not
// have gets one; a file that cannot be read fails the addition.
int dbZR_addCmDevice(const ZrCmDevice* device);
// Gives the system another instance.
int dbZR_updtCmDevice(const ZrCmDevice* device);
// Removes device files or lines: serial and ldev ZR_NOT_GIVEN or a number,
// system NULL or a host; what is given selects what goes.
int dbZR_rmCmDevice(int serial, int ldev, const char* system);
// Every line of every device file.
int dbZR_listCmDevice(ZrCmDevice** records, int* count);
// The devices of a serial whose host starts with prefix (ldev, instance).
int dbZR_qryCmDevice(int serial, const char* prefix, ZrCmDevice** records, int* count);
