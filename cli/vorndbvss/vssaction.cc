// The actions of vorndbvss: listing a table, getting a record (clone
// display or metadata documents) and removing a record.
#include <cstdio>
#include <string>

#include "cli.h"
#include "dbg.h"
#include "objname.h"
#include "str.h"
#include "vorndbvss.h"

static const char SrcId[] = "$Header: /src/cli/vorndbvss/vssaction.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceRemove = 30;

// The records of one select, freed at the end of the scope.
template <typename Record, void (*FreeList)(Record**, int)>
struct Records {
  Record* items = nullptr;
  int count = 0;
  ~Records() { FreeList(&items, count); }
};
using Clones = Records<VssCloneInfo, dbVss_freeList_clone>;
using Metadata = Records<VssMetadataInfo, dbVss_freeList_metadata>;

int GetMetadata(const char* item, const char* out) {
  Metadata found;
  int rc = dbVss_get_metadata(item, &found.items, &found.count);
  for (int i = 0; i < found.count; ++i) {
    std::vector<std::string> docs;
    if (UnpackMetadata(&found.items[i], &docs) != 0 || WriteMetadataFiles(docs, out) != 0) rc = -1;
  }
  return found.count == 0 ? -1 : rc;
}

int GetClone(const char* item) {
  Clones found;
  const int rc = dbVss_get_clone(item, &found.items, &found.count);
  for (int i = 0; i < found.count; ++i) PrintCloneInfo(&found.items[i]);
  return found.count == 0 ? -1 : rc;
}

// True when an earlier record of the listing has the storage id of record
// i: the remove of that storage id took every record of it.
bool SeenBefore(const VssCloneInfo* records, int i) {
  for (int j = 0; j < i; ++j)
    if (StrCaseCmp(records[j].storage_id, records[i].storage_id) == 0) return true;
  return false;
}

// Removes the clones of the session (internal form). A storage id stored
// twice (a remove that stored the record marked for deletion but could not
// remove the old one) is removed once, as a remove of it by hand does.
int RemoveSessionClones(const char* fcn, const char* sessionId) {
  Clones all;
  if (dbVss_list_clones(&all.items, &all.count) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] dbVss_list_clones() failed.", fcn);
    return -1;
  }
  for (int i = 0; i < all.count; ++i) {
    const char* storageId = all.items[i].storage_id;
    if (SeenBefore(all.items, i)) continue;
    Clones one;
    if (dbVss_get_clone(storageId, &one.items, &one.count) != 0 || one.count == 0) {
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] dbVss_get_clones() failed.", fcn);
      return -1;
    }
    bool ofSession = false;
    for (int k = 0; k < one.count; ++k)
      ofSession = ofSession || StrCaseCmp(one.items[k].session_id, sessionId) == 0;
    if (!ofSession) continue;
    DBG_TRACE(kTraceRemove, "[%s] Removing clone %s", fcn, storageId);
    int64_t storageType = 0;
    if (VDBVSS_Remove(storageId, VSS_TABLE_CLONE, &storageType) != 0) {
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] VDBVSS_Remove() failed.", fcn);
      return -1;
    }
  }
  return 0;
}

int RemoveMetadata(const char* fcn, const char* item) {
  Metadata found;
  if (dbVss_get_metadata(item, &found.items, &found.count) != 0 || found.count != 1) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] dbVss_get_metadata() failed.", fcn);
    return -1;
  }
  if (found.items[0].ir_session != 0) {
    // The clones are named by the internal form of the session id.
    const char* sessionId = StrFromUserSessionId(item);
    if (sessionId == nullptr) {
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] %s is no session id: nothing removed.", fcn, item);
      return -1;
    }
    const std::string internal = sessionId;
    VssPrintMsg(VSS_MSG_IR_SESSION, item);
    if (RemoveSessionClones(fcn, internal.c_str()) != 0) return -1;
  }
  if (dbVss_rm_metadata(item) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] %s cannot be removed.", fcn, item);
    return -1;
  }
  return 0;
}

// The record that a remove of a storage id acts on: the only one; of
// several, the one marked for deletion (stored by an earlier remove whose
// removal of the old record failed), or the first when all are of original
// storage (the remove takes them all). NULL when several are of clone
// storage and none is marked.
VssCloneInfo* RecordToRemove(VssCloneInfo* records, int count) {
  if (count == 1) return &records[0];
  bool original = true;
  for (int i = 0; i < count; ++i) {
    if (records[i].storage_type == VSS_STORAGE_ORIGINAL) continue;
    if (records[i].delete_next != 0) return &records[i];
    original = false;
  }
  return original ? &records[0] : nullptr;
}

// A clone of clone storage is stored again marked for deletion, under a new
// id, before its old record goes: a failure in between loses nothing, and a
// later remove of the item, finding the record twice, goes on from the
// marked one (stored again, the others removed). One of original storage is
// removed.
int RemoveClone(const char* fcn, const char* item, int64_t* storageType) {
  const auto failed = [&] {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] %s cannot be removed.", fcn, item);
    return -1;
  };
  Clones found;
  if (dbVss_get_clone(item, &found.items, &found.count) != 0 || found.count == 0) return failed();
  VssCloneInfo* clone = RecordToRemove(found.items, found.count);
  if (clone == nullptr) {
    VssPrintMsg(VSS_MSG_CLONE_AMBIGUOUS, item, found.count);
    return failed();
  }
  *storageType = clone->storage_type;
  if (clone->storage_type == VSS_STORAGE_ORIGINAL) return dbVss_rm_clone(item) == 0 ? 0 : failed();
  clone->delete_next = 1;
  if (dbVss_updt_clone(clone) != 0) return failed();
  if (dbVss_rm_clone_keeping(item, clone->id) != 0) {
    VssPrintMsg(VSS_MSG_CLONE_TWICE, item);
    return failed();
  }
  return 0;
}

}  // namespace

namespace {

// Prints "[i] key" for every record of a listing.
template <typename Record, size_t N>
void PrintKeys(const Record* items, int count, char (Record::*key)[N]) {
  ConListingBegin();
  for (int i = 0; i < count; ++i) ConFPrintf(stdout, "[%d] %s\n", i, items[i].*key);
  ConListingEnd();
}

}  // namespace

// A select that passed over a record it could not read or parse (its -1)
// lists the others; one that could not read the group to its end gives no
// record, so the listing fails with the select's error.
int VDBVSS_List(int table) {
  if (table == VSS_TABLE_METADATA) {
    Metadata all;
    dbVss_list_metadata(&all.items, &all.count);
    PrintKeys(all.items, all.count, &VssMetadataInfo::session_id);
    return all.count == 0 ? -1 : 0;
  }
  Clones all;
  dbVss_list_clones(&all.items, &all.count);
  PrintKeys(all.items, all.count, &VssCloneInfo::storage_id);
  return all.count == 0 ? -1 : 0;
}

int VDBVSS_Get(const char* item, int table, const char* out) {
  return table == VSS_TABLE_METADATA ? GetMetadata(item, out) : GetClone(item);
}

int VDBVSS_Remove(const char* item, int table, int64_t* storageType) {
  static const char fcn[] = "VDBVSS_Remove";
  switch (table) {
    case VSS_TABLE_METADATA:
      return RemoveMetadata(fcn, item);
    case VSS_TABLE_CLONE:
      return RemoveClone(fcn, item, storageType);
    default:
      return 0;
  }
}

void PrintCloneInfo(const VssCloneInfo* c) {
  ConFPrintf(stdout, "Storage type:\t\t %s\n",
             c->storage_type != VSS_STORAGE_ORIGINAL ? "CLONE" : "ORIGINAL");
  ConFPrintf(stdout, "Storage ID:\t\t %s\n", c->storage_id);
  ConFPrintf(stdout, "Barlist:\t\t %s\n", c->barlist_name);
  ConFPrintf(stdout, "Session ID:\t\t %s\n", c->session_id);
  ConFPrintf(stdout, "Swprv Name:\t\t %s\n", StrOrEmpty(c->swprv_name));
  ConFPrintf(stdout, "Volume Name:\t\t %s\n", StrOrEmpty(c->volume_name));
  ConFPrintf(stdout, "SnapshotSet ID:\t\t %s\n", StrOrEmpty(c->guid_snapshot_set));
  ConFPrintf(stdout, "Snapshot ID:\t\t %s\n", StrOrEmpty(c->guid_snapshot));
  for (int64_t i = 0; i < c->n_disks; ++i) {
    const VssDiskInfo& d = c->disks[i];
    const int n = static_cast<int>(i);
    ConFPrintf(stdout, "[%d]Partition style:\t %s\n", n,
               d.partition_style == VSS_PARTITION_MBR ? "MBR" : "GPT");
    ConFPrintf(stdout, "[%d]Device Path:\t\t %s\n", n, StrOrEmpty(d.device_path));
    ConFPrintf(stdout, "[%d]Disk GUID:\t\t %s\n", n, StrOrEmpty(d.disk_guid));
    ConFPrintf(stdout, "[%d]Hwprv Name:\t\t %s\n", n, StrOrEmpty(d.hwprv_name));
    ConFPrintf(stdout, "[%d]SubSystem Name:\t %s\n", n, StrOrEmpty(d.subsys_name));
    ConFPrintf(stdout, "[%d]SubSystem ID:\t %s\n", n, StrOrEmpty(d.subsys_id));
    ConFPrintf(stdout, "[%d]Lun Name:\t\t %s\n", n, StrOrEmpty(d.lun_name));
    ConFPrintf(stdout, "[%d]Lun ID:\t\t %s\n", n, StrOrEmpty(d.lun_id));
    ConFPrintf(stdout, "[%d]Unmasking list:\t %s\n", n, StrOrEmpty(d.unmasking_list));
    for (int64_t j = 0; j < d.n_wwns; ++j)
      ConFPrintf(stdout, "[%d]WWN %d:\t\t %s\n", n, static_cast<int>(j), StrOrEmpty(d.wwns[j]));
  }
  for (int64_t j = 0; j < c->n_mount_points; ++j)
    ConFPrintf(stdout, "MountPoint %d:\t\t %s\n", static_cast<int>(j),
               StrOrEmpty(c->mount_points[j]));
}
