// Clone records: the record file of a snapshot storage with its disks
// ("disk_<i>" lists) and mount points, and the clone operations of the store.
#include <cstring>

#include "dbg.h"
#include "dbvssint.h"
#include "erh.h"
#include "irdbcmn.h"
#include "safemem.h"
#include "str.h"

// Converts clone records between VssCloneInfo and the option tree kept as file text, and offers
// the store's operations on them. The tables of member pointers drive parsing, building and
// freeing alike, so the three stay in step. VssCloneDescriptor hands the parse, build, match and
// free functions to the generic Vss routines, which the update, get, list and remove functions at
// the end call with it. A record owns its texts, disks and mount points until dbVss_freeItem_clone
// releases them.
static const char SrcId[] = "$Header: /src/lib/smbdb/dbvss/clone.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kDisk[] = "disk";
constexpr char kWwn[] = "wwn";
constexpr char kMountPoint[] = "mount_point";

// The text fields of a disk, in file order.
struct DiskText {
  const char* name;
  char* VssDiskInfo::*field;
};
// A text field added here is read, written and freed without further code. It must be a heap
// string of its own, because FreeDisk releases each one.
constexpr DiskText kDiskTexts[] = {
    {"device_path", &VssDiskInfo::device_path}, {"disk_guid", &VssDiskInfo::disk_guid},
    {"hwprv_name", &VssDiskInfo::hwprv_name},   {"subsys_name", &VssDiskInfo::subsys_name},
    {"subsys_id", &VssDiskInfo::subsys_id},     {"lun_name", &VssDiskInfo::lun_name},
    {"lun_id", &VssDiskInfo::lun_id},           {"unmasking_list", &VssDiskInfo::unmasking_list},
};

// The heap text fields of a clone, in file order.
struct CloneText {
  const char* name;
  char* VssCloneInfo::*field;
};
constexpr CloneText kCloneTexts[] = {
    {"guid_snapshot_set", &VssCloneInfo::guid_snapshot_set},
    {"guid_snapshot", &VssCloneInfo::guid_snapshot},
    {"swprv_name", &VssCloneInfo::swprv_name},
    {"volume_name", &VssCloneInfo::volume_name},
};

// The integers of a clone in file order; the counts are bounded.
struct CloneInt {
  const char* name;
  int64_t VssCloneInfo::*field;
};
constexpr CloneInt kCloneInts[] = {{"backup_type", &VssCloneInfo::backup_type},
                                   {"storage_type", &VssCloneInfo::storage_type},
                                   {"version", &VssCloneInfo::version},
                                   {"delete_next", &VssCloneInfo::delete_next}};
// Kept apart from kCloneInts because these values size allocations and loops, so parsing takes
// them through VssReadCount; writing treats both tables alike.
constexpr CloneInt kCloneCounts[] = {{"n_disks", &VssCloneInfo::n_disks},
                                     {"n_mount_points", &VssCloneInfo::n_mount_points}};

bool ParseDisk(const char* fcn, const BpOpt* list, VssDiskInfo* disk) {
  for (const DiskText& t : kDiskTexts)
    if (!VssReadText(fcn, list, t.name, &(disk->*t.field))) return false;
  // The order matters: n_wwns has to be read before it is used as the length of the wwns array.
  return VssReadInt(fcn, list, "partition_style", &disk->partition_style) &&
         VssReadCount(fcn, list, "n_wwns", &disk->n_wwns) &&
         VssReadTexts(fcn, list, kWwn, disk->n_wwns, &disk->wwns);
}

bool ParseDisks(const char* fcn, const BpOpt* top, VssCloneInfo* c) {
  // Zero disks is valid and leaves the pointer null, which Consistent accepts for a count of 0.
  if (c->n_disks == 0) return true;
  c->disks = static_cast<VssDiskInfo*>(SAFE_MALLOC(c->n_disks * sizeof(VssDiskInfo)));
  if (c->disks == nullptr) return false;
  // Keeps a half-read record fit for freeing. If n_disks is 3 and reading disk_1 fails,
  // dbVss_freeItem_clone still visits all three, and the unread one must hold null pointers and a
  // zero n_wwns.
  memset(c->disks, 0, c->n_disks * sizeof(VssDiskInfo));
  for (int64_t i = 0; i < c->n_disks; ++i) {
    const BpOpt* list = nullptr;
    if (!VssReadList(fcn, top, VssItemName(kDisk, i), &list) || !ParseDisk(fcn, list, &c->disks[i]))
      return false;
  }
  return true;
}

bool ParseFull(const char* fcn, const BpOpt* top, VssCloneInfo* c) {
  if (!VssReadFixed(fcn, top, "session_id", c->session_id, sizeof c->session_id) ||
      !VssReadFixed(fcn, top, "barlist_name", c->barlist_name, sizeof c->barlist_name))
    return false;
  for (const CloneText& t : kCloneTexts)
    if (!VssReadText(fcn, top, t.name, &(c->*t.field))) return false;
  for (const CloneInt& i : kCloneInts)
    if (!VssReadInt(fcn, top, i.name, &(c->*i.field))) return false;
  // Must come before ParseDisks and the mount points, which rely on both counts.
  for (const CloneInt& i : kCloneCounts)
    if (!VssReadCount(fcn, top, i.name, &(c->*i.field))) return false;
  return ParseDisks(fcn, top, c) &&
         VssReadTexts(fcn, top, kMountPoint, c->n_mount_points, &c->mount_points);
}

// Adds one nested list, named from the index i by the same VssItemName call that ParseDisks uses
// to find it again.
bool BuildDisk(const char* fcn, BpOpt* top, int64_t i, const VssDiskInfo& d) {
  BpOpt* list = nullptr;
  if (BP_AddList(top, VssItemName(kDisk, i), &list) != BP_OK) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] BP_AddList() failed", fcn);
    return false;
  }
  for (const DiskText& t : kDiskTexts)
    if (!VssAddText(fcn, list, t.name, d.*t.field)) return false;
  if (!VssAddInt(fcn, list, "partition_style", d.partition_style) ||
      !VssAddInt(fcn, list, "n_wwns", d.n_wwns))
    return false;
  for (int64_t k = 0; k < d.n_wwns; ++k)
    if (!VssAddText(fcn, list, VssItemName(kWwn, k), d.wwns[k])) return false;
  return true;
}

// Trusts the counts and indexes the arrays directly, so Consistent has to pass first. The names
// written must match those that ParseFull and dbVss_parseContent_clone read.
bool BuildTree(const char* fcn, BpOpt* top, const VssCloneInfo& c) {
  if (!VssAddText(fcn, top, "storage_id", c.storage_id) ||
      !VssAddText(fcn, top, "session_id", c.session_id) ||
      !VssAddText(fcn, top, "barlist_name", c.barlist_name))
    return false;
  for (const CloneText& t : kCloneTexts)
    if (!VssAddText(fcn, top, t.name, c.*t.field)) return false;
  for (const CloneInt& i : kCloneInts)
    if (!VssAddInt(fcn, top, i.name, c.*i.field)) return false;
  for (const CloneInt& i : kCloneCounts)
    if (!VssAddInt(fcn, top, i.name, c.*i.field)) return false;
  for (int64_t i = 0; i < c.n_disks; ++i)
    if (!BuildDisk(fcn, top, i, c.disks[i])) return false;
  for (int64_t j = 0; j < c.n_mount_points; ++j)
    if (!VssAddText(fcn, top, VssItemName(kMountPoint, j), c.mount_points[j])) return false;
  return true;
}

// Counts that the record's arrays cannot back are not written.
bool Consistent(const VssCloneInfo& c) {
  // A count of 2 with a null array is refused, while 0 with a null array passes. Returning here
  // also protects the loop below, which goes through c.disks.
  if (c.n_disks < 0 || c.n_disks > VSS_MAX_COUNT || (c.n_disks > 0 && c.disks == nullptr))
    return false;
  if (c.n_mount_points < 0 || c.n_mount_points > VSS_MAX_COUNT ||
      (c.n_mount_points > 0 && c.mount_points == nullptr))
    return false;
  for (int64_t i = 0; i < c.n_disks; ++i) {
    const VssDiskInfo& d = c.disks[i];
    if (d.n_wwns < 0 || d.n_wwns > VSS_MAX_COUNT || (d.n_wwns > 0 && d.wwns == nullptr))
      return false;
  }
  return true;
}

// Releases what the disk points to but not the disk itself, which is an element of the single
// block allocated in ParseDisks.
void FreeDisk(VssDiskInfo* d) {
  for (const DiskText& t : kDiskTexts) SAFE_FREE(d->*t.field);
  VssFreeTexts(d->wwns, d->n_wwns);
}

}  // namespace

// The initialisers are positional and must follow the member order of VssItemDescriptor.
const VssItemDescriptor VssCloneDescriptor = {
    IRDB_TYPE_VSS_CLONE,      sizeof(VssCloneInfo),     dbVss_parseContent_clone,
    dbVss_buildContent_clone, dbVss_patternMatch_clone, dbVss_freeItem_clone,
};

// Overwrites the record without freeing it, so it must not own anything on entry. With full equal
// to 0 only storage_id is read, which is all that dbVss_patternMatch_clone needs. After a failure
// the record may hold part of its texts and arrays, and dbVss_freeItem_clone still has to be
// called for it.
int dbVss_parseContent_clone(const char* text, void* record, int full) {
  static const char fcn[] = "dbVss_parseContent_clone";
  auto* c = static_cast<VssCloneInfo*>(record);
  *c = VssCloneInfo{};
  BpOpt top;
  int rc = VssParseTree(fcn, text, &top);
  if (rc == 0) {
    const bool ok = VssReadFixed(fcn, &top, "storage_id", c->storage_id, sizeof c->storage_id) &&
                    (full == 0 || ParseFull(fcn, &top, c));
    rc = ok ? 0 : -1;
  }
  BP_FreeOpt(&top);
  return rc;
}

// Sets *text to null before any check, so a refused record leaves no stale pointer. A null record
// and one with counts its arrays cannot back end in the same IRDB_EMISSING error.
int dbVss_buildContent_clone(const void* record, char** text) {
  static const char fcn[] = "dbVss_buildContent_clone";
  *text = nullptr;
  const auto* c = static_cast<const VssCloneInfo*>(record);
  if (c == nullptr || !Consistent(*c)) {
    ERH_MARK(IRDB_EMISSING, 0, fcn, ERH_SEV_1);
    DBG_TRACE(DBG_LEVEL_ERROR, "cloneInfo structure is empty! Can not build the database file.");
    return -1;
  }
  BpOpt top;
  BP_InitOpt(&top, VSS_TREE_NAME);
  const int rc = BuildTree(fcn, &top, *c) ? VssDumpTree(fcn, &top, text) : -1;
  BP_FreeOpt(&top);
  return rc;
}

int dbVss_patternMatch_clone(const void* pattern, const void* record, int query) {
  // Without the key bit each record matches and the pattern is not touched, so it may then be
  // null.
  if ((query & VSS_QUERY_KEY) == 0) return 1;
  return VssMatchKey("storage id", static_cast<const VssCloneInfo*>(pattern)->storage_id,
                     static_cast<const VssCloneInfo*>(record)->storage_id);
}

int dbVss_freeItem_clone(void* record) {
  auto* c = static_cast<VssCloneInfo*>(record);
  if (c == nullptr) {
    DBG_TRACE(VSS_LVL, "NULL pointer passed, no memory freed!");
    return 0;
  }
  for (const CloneText& t : kCloneTexts) SAFE_FREE(c->*t.field);
  // The disks' contents go before the block that holds them, and n_disks must still be intact. The
  // reset at the end nulls the pointers and counts, so a second call finds nothing to free; the
  // record's own memory stays with its owner.
  for (int64_t i = 0; c->disks != nullptr && i < c->n_disks; ++i) FreeDisk(&c->disks[i]);
  SAFE_FREE(c->disks);
  VssFreeTexts(c->mount_points, c->n_mount_points);
  *c = VssCloneInfo{};
  return 0;
}

void dbVss_freeList_clone(VssCloneInfo** records, int count) {
  VssFreeList(records, count, dbVss_freeItem_clone);
}

// Stops at the first missing value, so a record lacking both storage ID and volume name is
// reported for the storage ID only. Errors are issued under the name of dbVss_updt_clone, the
// function that relies on this check.
int dbVss_check_clone(const VssCloneInfo* c) {
  if (c == nullptr)
    return VssRequired("dbVss_updt_clone", nullptr, "Clone info record not allocated.") ? 0 : -1;
  const bool ok = VssRequired("dbVss_updt_clone", c->storage_id, "Storage ID not specified.") &&
                  VssRequired("dbVss_updt_clone", c->session_id, "Session ID not specified.") &&
                  VssRequired("dbVss_updt_clone", c->barlist_name, "Barlist Name not specified.") &&
                  VssRequired("dbVss_updt_clone", c->volume_name, "Volume Name not specified.");
  return ok ? 0 : -1;
}

int dbVss_updt_clone(VssCloneInfo* record) {
  if (dbVss_check_clone(record) != 0) return -1;
  // The id is passed separately because it is not among the fields that BuildTree writes.
  return dbVss_updtItem(&VssCloneDescriptor, record, &record->id);
}

int dbVss_get_clone(const char* storageId, VssCloneInfo** records, int* count) {
  return VssGetByKey("dbVss_get_clone", &VssCloneDescriptor, &VssCloneInfo::storage_id, storageId,
                     "StorageId id not specified!", records, count);
}

int dbVss_list_clones(VssCloneInfo** records, int* count) {
  // Passes no pattern, so the query must not contain VSS_QUERY_KEY, or the match function would
  // read through the null pointer.
  return VssSelect<VssCloneInfo>(&VssCloneDescriptor, nullptr, VSS_QUERY_ALL, records, count);
}

int dbVss_rm_clone(const char* storageId) {
  return VssRemoveByKey("dbVss_rm_clone", &VssCloneDescriptor, &VssCloneInfo::storage_id, storageId,
                        "storageId not specified.");
}

// Differs from dbVss_rm_clone only in handing over the address of id, which is valid just for the
// duration of the call. Both report under the same function name.
int dbVss_rm_clone_keeping(const char* storageId, uint32_t id) {
  return VssRemoveByKey("dbVss_rm_clone", &VssCloneDescriptor, &VssCloneInfo::storage_id, storageId,
                        "storageId not specified.", &id);
}
