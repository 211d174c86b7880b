/*
 * Builds object names from host, mount point and label, and files pending device and object
 * records into the entry list of a copy specification. AddToList picks the place: an object stands
 * after its device, or at the head of the list when no device is pending. FileObject turns one
 * object into several when a full copy has a list of sessions. A filed record passes its texts to
 * the list, and the pending one starts afresh.
 */
#include "copyentries.h"

#include <cstring>
#include <string>

#include "cli.h"
#include "cmninit.h"
#include "dbg.h"
#include "nls.h"
#include "objname.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/parse/copyentries.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 10;
constexpr int kMsgLabelCut = 40;  // common set: the label is longer than %d characters
constexpr char kHostSeparator = ':';

// The old text is freed before the new one is duplicated, so value must not point into it.
void Replace(char** text, const char* value) {
  if (*text != nullptr) SAFE_FREE(*text);
  *text = value != nullptr ? StrDup(value) : nullptr;
}

int Refuse(const char* why, const char* value) {
  DBG_TRACE(kTraceLevel, "ConstructObjectName: %s: %s\n", why, value);
  return -1;
}

// Reads OcLabelLen characters from label, so the caller must have checked that it is at least that
// long.
void NoteLabelCut(const char* label) {
  std::string text =
      NlsFormatMsg(NlsSetCommon, kMsgLabelCut, OcLabelLen, std::string(label, OcLabelLen).c_str());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  CliPrintError(text.c_str());
}

// A record counts as pending once the name that belongs to its kind is set.
bool Pending(const CopyEntry& e) {
  const char* name = e.kind == OC_ENTRY_OBJECT ? e.object.name : e.device.name;
  return !StrIsEmpty(name);
}

const CopyEntry& EntryAt(const CopySpec* spec, int i) {
  return *static_cast<const CopyEntry*>(IVecAt(&spec->entries, i));
}

// Index of the first device entry named `name`, or -1.
int FindDevice(const CopySpec* spec, const char* name) {
  for (int i = 0; i < spec->entries.count; ++i) {
    const CopyEntry& e = EntryAt(spec, i);
    if (e.kind == OC_ENTRY_DEVICE && e.device.name != nullptr && strcmp(e.device.name, name) == 0)
      return i;
  }
  return -1;
}

bool HoldsObject(const CopySpec* spec) {
  for (int i = 0; i < spec->entries.count; ++i)
    if (EntryAt(spec, i).kind == OC_ENTRY_OBJECT) return true;
  return false;
}

// Puts the pending record into the list (at index, or appended for -1) and
// sets it up afresh: the list owns it now.
bool File(CopySpec* spec, CopyEntry* pending, int index) {
  // If this fails, the pending record is left as it was and still owns its texts.
  const int rc = index < 0 ? IVecAdd(&spec->entries, pending, sizeof *pending)
                           : IVecInsert(&spec->entries, index, pending, sizeof *pending);
  if (rc < 0) return false;
  // Set up without freeing first, since the filed entry now holds the same pointers.
  OCC_initEntry(pending, pending->kind);
  return true;
}

// Frees a pending record that was not filed and sets it up afresh.
void Reset(CopyEntry* pending) {
  OCC_freeEntry(pending);
  OCC_initEntry(pending, pending->kind);
}

// Gives a further -full copy what the command line gave the object.
void CarryOver(CopyObject* to, const CopyObject& from) {
  Replace(&to->sourceDevice, from.sourceDevice);
  to->fixedCopy = from.fixedCopy;
  // This appends to the map, so the target's map must be empty beforehand.
  for (int i = 0; i < from.fixedCopyMap.count; ++i)
    IVecAdd(&to->fixedCopyMap, IVecAt(&from.fixedCopyMap, i), sizeof(int32_t));
}

// Files the pending object, or one copy of it per session of the full list;
// at index (each copy there, so the later one stands first) or appended.
bool FileObject(CopySpec* spec, CopyPending* pending, const IVec* sessions, int index) {
  if (pending->fullPending == 0 || sessions == nullptr || sessions->count == 0)
    return File(spec, &pending->object, index);
  // File sets the pending record up afresh after each copy, so the values for the later copies are
  // kept in a model of their own.
  CopyEntry model;
  OCC_initEntry(&model, OC_ENTRY_OBJECT);
  const CopyObject& p = pending->object.object;
  CopyObjectEntry(&model, p.name, p.copyId, p.log, p.protKind, p.protValue, p.catKind, p.catValue,
                  p.recycle);
  CarryOver(&model.object, p);
  bool ok = true;
  for (int i = 0; i < sessions->count && ok; ++i) {
    const CopyObject& m = model.object;
    CopyObjectEntry(&pending->object, m.name, m.copyId, m.log, m.protKind, m.protValue, m.catKind,
                    m.catValue, m.recycle);
    // The first copy is the pending record itself and still has its source device and map;
    // carrying them over again would double the map.
    if (i > 0) CarryOver(&pending->object.object, m);
    Replace(&pending->object.object.session, IVecStr(sessions, i));
    ok = File(spec, &pending->object, index);
  }
  OCC_freeEntry(&model);
  return ok;
}

}  // namespace

// In the file system and bar modes the value is split at its first colon: "pc:C:/x" gives host
// "pc" and mount point "C:/x". A raw disk value is a host alone. Returns 0, or -1 with name left
// unwritten; name needs room for OcObjectNameSize characters.
int ConstructObjectName(int kind, int mode, char* name, const char* value, const char* label) {
  value = StrOrEmpty(value);
  label = StrOrEmpty(label);
  const char* colon = strchr(value, kHostSeparator);
  std::string host, mountPoint;
  if (mode == OC_MODE_RAWDISK) {
    if (colon != nullptr) return Refuse("':' in a raw-disk host", value);
    host.assign(value, strnlen(value, OcRawDiskHostLen));
  } else if (mode == OC_MODE_FILESYSTEM || mode == OC_MODE_BAR) {
    if (colon == nullptr) return Refuse("no ':' after the host", value);
    host.assign(value, static_cast<size_t>(colon - value));
    mountPoint = colon + 1;
  } else {
    return Refuse("no object in this mode", value);
  }
  // The sizes include the terminator, so a text of exactly that length is already too long.
  if (host.size() >= OcHostSize || mountPoint.size() >= OcMountPointSize)
    return Refuse("host or mount point too long", value);
  if (strlen(label) > static_cast<size_t>(OcLabelLen)) NoteLabelCut(label);
  // Without an official name the host stays as written.
  const char* official = CmnResolveHostName(host.c_str());
  if (official != nullptr) host = official;
  // Room for the longest name the parts can give, checked against the buffer.
  std::string full(OcHostSize + OcMountPointSize + OcObjectNameSize, '\0');
  StrToObjectName(kind, host.c_str(), mountPoint.c_str(), label, full.data(), full.size());
  // full keeps its whole buffer size, so the length of the name must be measured up to the
  // terminator.
  const size_t length = strlen(full.c_str());
  if (length >= OcObjectNameSize) return Refuse("object name too long", value);
  memcpy(name, full.c_str(), length + 1);
  return 0;
}

// Leaves session, source device and fixed copies alone; FileObject sets those itself.
void CopyObjectEntry(CopyEntry* dest, const char* name, int32_t copyId, int32_t log,
                     int32_t protKind, int64_t protValue, int32_t catKind, int64_t catValue,
                     int32_t recycle) {
  CopyObject& o = dest->object;
  Replace(&o.name, name);
  o.copyId = copyId;
  o.log = log;
  o.protKind = protKind;
  o.protValue = protValue;
  o.catKind = catKind;
  o.catValue = catValue;
  o.recycle = recycle;
}

// Returns 1 when the records were filed and -1 when nothing was pending or the filing was refused
// or failed; after -1 the final reset is not reached.
int AddToList(CopySpec* spec, CopyPending* pending, const IVec* fullSessions) {
  const bool device = Pending(pending->device);
  const bool object = Pending(pending->object);
  if (!device && !object) return -1;
  bool ok = true;
  if (!object) {
    // A device on its own must be new to the list and come before any object.
    if (FindDevice(spec, pending->device.device.name) >= 0 || HoldsObject(spec)) return -1;
    ok = File(spec, &pending->device, -1);
  } else if (!device) {
    ok = FileObject(spec, pending, fullSessions, 0);
  } else {
    // A known device is not filed again; the object goes right behind it, ahead of those filed
    // there earlier.
    const int at = FindDevice(spec, pending->device.device.name);
    if (at >= 0)
      ok = FileObject(spec, pending, fullSessions, at + 1);
    else
      ok = File(spec, &pending->device, -1) && FileObject(spec, pending, fullSessions, -1);
  }
  if (!ok) return -1;
  Reset(&pending->object);
  // When the device was already listed, its pending record was not filed and is freed here.
  Reset(&pending->device);
  pending->fullPending = 0;
  return 1;
}
