// The copy specification of the copy and consolidation commands: options
// for the whole run, a read-device mapping, filters, consolidation devices
// and an ordered list of DEVICE and OBJECT entries; set up and released
// here, written as copy-specification text by ObjectCopyList.
//
// Lists are IVec vectors of whole records copied in; a vector whose records
// own memory frees them through its destroy callback. Texts are heap copies
// (safe_malloc) owned by the record that holds them, NULL when not set. A
// record filled outside a vector and then added to one belongs to the
// vector: set it up afresh, never free it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ivec.h"
#include "parscan.h"
#include "wldevice.h"
#include "wllist.h"
#include "wltokens.h"

// Error codes of the copy specification.
inline constexpr int OC_ERR_SPEC = 1850;         // invalid or missing copy specification
inline constexpr int OC_ERR_FULL = 1610;         // text or start message beyond its buffer
inline constexpr int OC_ERR_NUMBER = 1851;       // no number from 0 to INT32_MAX
inline constexpr int OC_ERR_STRING = 1852;       // no quoted string (or "{" after a FILTER kind)
inline constexpr int OC_ERR_DATE = 1853;         // a date that StrToTime cannot read
inline constexpr int OC_ERR_KEYWORD = 1854;      // keyword not allowed here or in this mode
inline constexpr int OC_ERR_FILTER_END = 1855;   // FILTER block not closed by "}"
inline constexpr int OC_ERR_DEVICE_OPEN = 1856;  // no "{" after a DEVICE name

// Log levels.
inline constexpr int32_t OC_LOG_NOT_SET = 0;
inline constexpr int32_t OC_LOG_NONE = 1;   // "-no_log"
inline constexpr int32_t OC_LOG_ALL = 2;    // "-log"
inline constexpr int32_t OC_LOG_DIRS = 3;   // "-log_dirs"
inline constexpr int32_t OC_LOG_FILES = 4;  // "-log_file"

// Protection and catalogue protection kinds.
inline constexpr int32_t OC_PROT_NOT_SET = 0;
inline constexpr int32_t OC_PROT_NONE = 1;
inline constexpr int32_t OC_PROT_UNTIL = 2;  // value: seconds since 1970
inline constexpr int32_t OC_PROT_DAYS = 3;   // value: a count
inline constexpr int32_t OC_PROT_WEEKS = 4;  // value: a count
inline constexpr int32_t OC_PROT_PERMANENT = 5;
inline constexpr int32_t OC_PROT_SOURCE = 6;

inline constexpr int32_t OC_RECYCLE_NOT_SET = -1;  // else 0 no, 1 yes
inline constexpr int32_t OC_NOT_SET = -1;          // dynamic bounds, copy identifier, times

// Filter kinds (2 is none).
inline constexpr int32_t OC_FILTER_DATALIST = 0;
inline constexpr int32_t OC_FILTER_PROTECTED_ONLY = 1;
inline constexpr int32_t OC_FILTER_NUMBER_OF_COPIES = 3;
inline constexpr int32_t OC_FILTER_TIMEFRAME = 4;
inline constexpr int32_t OC_FILTER_LIBRARIES = 5;
inline constexpr int32_t OC_FILTER_OBJECTS = 6;

// Entry kinds.
inline constexpr int32_t OC_ENTRY_DEVICE = 0;
inline constexpr int32_t OC_ENTRY_OBJECT = 1;

inline constexpr size_t OcDeviceNameLen = 32;  // names of a mapping pair

struct CopyOptions {
  int32_t log;
  int32_t protKind;
  int64_t protValue;
  int32_t catKind;  // catalogue protection
  int64_t catValue;
  int32_t recycle;
  char* ejectLocation;
  IVec locationPriority;  // strings, in order
  int32_t dynamicMin;
  int32_t dynamicMax;
};

// READ_DEVICE_MAPPING: source device read as replacement device.
struct CopyMapping {
  char source[OcDeviceNameLen + 1];
  char replacement[OcDeviceNameLen + 1];
};

struct CopyFilter {
  int32_t kind;
  IVec datalists;        // strings, kind OC_FILTER_DATALIST
  IVec libraries;        // strings, kind OC_FILTER_LIBRARIES
  IVec objects;          // strings, kind OC_FILTER_OBJECTS
  int32_t copies;        // kind OC_FILTER_NUMBER_OF_COPIES
  int64_t firstTime;     // kind OC_FILTER_TIMEFRAME, as the next two
  int64_t relativeTime;  // second value, relative form
  int64_t absoluteTime;  // second value, absolute form
};

struct CopyObject {
  char* name;     // object name ("02 host:/mp // label")
  char* session;  // session identifier, internal form
  int32_t copyId;
  int32_t fixedCopy;  // 1: the copy identifier is fixed
  int32_t log;
  int32_t protKind;
  int64_t protValue;
  int32_t catKind;
  int64_t catValue;
  int32_t recycle;
  char* sourceDevice;
  char* consolidationDevice;
  IVec fixedCopyMap;  // int32_t numbers
};

struct CopyDevice {
  char* name;
  WlDeviceBody body;
};

// Only the part of the entry's kind is set up; the other stays zero.
struct CopyEntry {
  int32_t kind;
  CopyObject object;
  CopyDevice device;
};

struct CopySpec {
  CopyOptions options;
  IVec mappings;              // CopyMapping
  IVec consolidationDevices;  // strings
  IVec filters;               // CopyFilter
  IVec entries;               // CopyEntry, in order
};

void ObjectCopyInit(CopySpec* spec);
// Frees the options and the four vectors with every record in them.
void ObjectCopyFree(CopySpec* spec);

// Everything 0, recycle and the dynamic bounds OC_NOT_SET, no location
// priority.
void OCC_initOptions(CopyOptions* options);
void OCC_freeOptions(CopyOptions* options);
void OCC_initDeviceMapping(CopyMapping* mapping);
// Everything 0 and the kind set; the names vector of the kind made, the
// three times of a timeframe OC_NOT_SET.
void OCC_initFilter(CopyFilter* filter, int32_t kind);
// Destroy callback of the filters vector: frees the names vector of the kind.
void OCC_freeFilter(void* filter);
// Everything 0, copy identifier and recycle OC_NOT_SET, an empty map.
void OCC_initObject(CopyObject* object);
void OCC_freeObject(CopyObject* object);
void OCC_initDevice(CopyDevice* device);
void OCC_freeDevice(CopyDevice* device);
// Everything 0, the kind set and the part of the kind set up.
void OCC_initEntry(CopyEntry* entry, int32_t kind);
// Destroy callback of the entries vector: frees the part of the entry's kind.
void OCC_freeEntry(void* entry);

// Token numbers of the copy-specification keywords; those it shares with
// the backup-specification language have the same numbers.
enum OcTokenNumber : int {
  OC_TOK_DEVICE = 5,
  OC_TOK_PROTECT = WL_TOK_PROTECT,
  OC_TOK_UNTIL = WL_TOK_UNTIL,
  OC_TOK_DAYS = WL_TOK_DAYS,
  OC_TOK_WEEKS = WL_TOK_WEEKS,
  OC_TOK_PERMANENT = WL_TOK_PERMANENT,
  OC_TOK_NONE = WL_TOK_NONE,
  OC_TOK_KEEPCATALOG = WL_TOK_KEEPCATALOG,
  OC_TOK_NO_LOG = WL_TOK_NO_LOG,
  OC_TOK_LOG = WL_TOK_LOG,
  OC_TOK_LOG_DIRS = WL_TOK_LOG_DIRS,
  OC_TOK_LOG_FILE = WL_TOK_LOG_FILE,
  OC_TOK_OPTIONS = 58,
  OC_TOK_DYNAMIC = WL_TOK_DYNAMIC,
  OC_TOK_NO_RECYCLE = 201,
  OC_TOK_RECYCLE = 202,
  OC_TOK_READ_DEVICE_MAPPING = 203,
  OC_TOK_FILTER = 204,
  OC_TOK_DATALIST = 205,
  OC_TOK_PROTECTED_ONLY = 206,
  OC_TOK_NUMBER_OF_COPIES = 208,
  OC_TOK_TIMEFRAME = 209,
  OC_TOK_LIBRARIES = 210,
  OC_TOK_RELTIME = 211,
  OC_TOK_ABSTIME = 212,
  OC_TOK_OBJECT = 213,
  OC_TOK_COPYID = 214,
  OC_TOK_SOURCEDEVICE = 215,
  OC_TOK_EJECT_LOCATION = 216,
  OC_TOK_SOURCE = 217,
  OC_TOK_LOCATIONPRIORITY = 218,
  OC_TOK_FIXEDCOPY = 219,
  OC_TOK_CONSOLIDATION_DEVICES = 220,
  OC_TOK_CONSOLIDATIONDEVICE = 221,
  OC_TOK_OBJECTS = 222,
  OC_TOK_FIXEDCOPYMAP = 223,
};

inline constexpr int OcTokenRows = 36;
// The keyword table of the copy-specification text, ended by a row without
// spelling; every row is variant 0.
extern const PsToken OcTokenTable[OcTokenRows + 1];

// Writers of the copy-specification text; each returns 0, or -1 when the
// callback refuses or (marking OC_ERR_SPEC) a record cannot be written.
// OPTIONS, READ_DEVICE_MAPPING, the FILTER blocks, then the entries.
int ObjectCopyList(const CopySpec* spec, WlOutputFn out);
// As ObjectCopyList, with CONSOLIDATION_DEVICES after READ_DEVICE_MAPPING.
int ObjectConsolidationList(const CopySpec* spec, WlOutputFn out);
int OCC_putOptions(WlOutputFn out, const CopyOptions* options);
int OCC_putReadDeviceMapping(const IVec* mappings, WlOutputFn out);
int OCC_putConsolidationDevices(const IVec* devices, WlOutputFn out);
int OCC_putFilter(const CopyFilter* filter, WlOutputFn out);
// Needs a name and a session.
int OCC_putObject(const CopyObject* object, WlOutputFn out);
// Needs a name; the body through WlPutDevice at depth 1 (DATALIST table).
int OC_putDevice(const CopyDevice* device, WlOutputFn out);

// Modes of the reader: some keywords belong to one kind of specification.
inline constexpr int OC_MODE_COPY = 0;
inline constexpr int OC_MODE_CONSOLIDATION = 1;

// Seconds of the "days" and "weeks" protections as the reader stores them
// (the command line stores the count, which the writer writes as it is).
inline constexpr int64_t OcSecondsPerDay = 86400;
inline constexpr int64_t OcSecondsPerWeek = 604800;

// The reader's input: the caller's next-character callback, which always gets
// the caller's context pair, and the scanner's lookahead shared by the
// reading functions of one text. line and column count the characters read
// before the lookahead.
struct OcInput {
  PsNextCharFn next;
  void* a;
  void* b;
  int look;
  int line;
  int column;
};
// An input at the start of a text: lookahead a blank, line 1.
OcInput OcInputStart(PsNextCharFn next, void* a, void* b);

// Readers of the copy-specification text. Each returns 0, or -1 after
// marking the first error (an OC_ERR_ code, or the DEVICE body parser's;
// severity 4, or 3 for a keyword that the mode forbids). What was read
// before an error stays in the records, which the caller frees.
// The blocks in the order written: OPTIONS, READ_DEVICE_MAPPING and FILTER
// blocks in any order, then the DEVICE and OBJECT entries to the end.
int ObjectCopyParse(CopySpec* spec, PsNextCharFn next, void* a, void* b);
// As ObjectCopyParse, with CONSOLIDATION_DEVICES among the heads.
int ObjectConsolidationParse(CopySpec* spec, PsNextCharFn next, void* a, void* b);
// Each reads a block from just after its head word to its closing "}"; a
// "{" inside is skipped. A filter is added to filters when it was read whole.
int OCC_getOptions(int mode, CopySpec* spec, OcInput* in);
int OCC_getReadDeviceMapping(IVec* mappings, OcInput* in);
int OCC_getConsolidationDevices(IVec* devices, OcInput* in);
int OCC_getFilter(int mode, IVec* filters, OcInput* in);
// From the object's name on; the session is taken in its internal form.
int OCC_getObject(int mode, CopyObject* object, OcInput* in);
// From the device's name on; the body through WlGetDevice.
int OCC_getDevice(CopyDevice* device, OcInput* in);

// The specification text of a command: at most CopyListSize - 1 characters,
// always NUL-terminated.
inline constexpr size_t CopyListSize = 81920;
struct CopyListBuffer {
  char text[CopyListSize];
  size_t length;
  int full;  // a text was refused: every later one is refused too
};
extern CopyListBuffer CopyListText;

// Empties CopyListText.
void CopyListStart(void);
// Output callback: appends the text whole, or refuses it (-1) when it does
// not fit and from then on.
int CopyListOutput(const char* text);
