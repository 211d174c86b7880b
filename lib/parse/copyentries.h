// The entry list of the copy and consolidation commands: object names made
// from an object option's value, and the filing of the pending object and
// device into the specification's ordered entries. Devices given alone stand
// before every object; an object given with a device stands right after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ivec.h"
#include "objectcopy.h"

// Command-line modes of the copy command (the consolidation command's file
// system mode is the same).
inline constexpr int OC_MODE_NONE = 0;
inline constexpr int OC_MODE_FILESYSTEM = 1;
inline constexpr int OC_MODE_RAWDISK = 2;
inline constexpr int OC_MODE_BAR = 3;
inline constexpr int OC_MODE_COPYLIST = 4;

inline constexpr size_t OcObjectNameSize = 1184;  // object name buffer of the parser
inline constexpr size_t OcHostSize = 1024;        // host part, with its NUL
inline constexpr size_t OcMountPointSize = 1024;  // mount point part, with its NUL
inline constexpr size_t OcRawDiskHostLen = 64;    // a raw-disk host is cut to this
inline constexpr int OcLabelLen = 80;             // longer labels are cut (with a note)

// The object and the device that the parser holds while it walks the
// command line. Each is pending while its name is set and not empty.
struct CopyPending {
  CopyEntry object;  // kind OC_ENTRY_OBJECT
  CopyEntry device;  // kind OC_ENTRY_DEVICE
  int fullPending;   // the object stands for one copy per session of the full list
};

// Writes the name of an object of `kind` into `name` (OcObjectNameSize
// bytes) from "host" (raw disk) or "host:mountpoint" (file system and
// application modes) and a label; the host becomes its official name when it
// resolves. A label longer than OcLabelLen is cut after a note on stderr.
// -1 (traced) for a value of the wrong form, another mode, or parts that do
// not fit their buffers; else 0.
int ConstructObjectName(int kind, int mode, char* name, const char* value, const char* label);

// Sets these fields of dest's object part; the name becomes a heap copy (an
// earlier name is freed). Other fields are left as they are.
void CopyObjectEntry(CopyEntry* dest, const char* name, int32_t copyId, int32_t log,
                     int32_t protKind, int64_t protValue, int32_t catKind, int64_t catValue,
                     int32_t recycle);

// Files what is pending into spec's entries and sets both pending entries up
// afresh (what was filed belongs to the list, the rest is freed). With
// fullPending the object is filed once per session of fullSessions (strings,
// internal form), each copy with the object's settings, source device and
// fixed copy; fullPending is cleared. 1, or -1 when nothing is pending, when
// a device alone is already listed or follows an object (list and pending
// entries unchanged), or when the list cannot grow.
int AddToList(CopySpec* spec, CopyPending* pending, const IVec* fullSessions);
