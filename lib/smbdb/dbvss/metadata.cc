// Metadata records: the record file of a backup session's packed writer
// documents, and the metadata operations of the store.
#include "dbg.h"
#include "dbvssint.h"
#include "erh.h"
#include "irdbcmn.h"
#include "safemem.h"
#include "str.h"

// Maps a metadata record to and from its file text and plugs this kind of record into the generic
// store functions. The descriptor carries the record size and the four callbacks, and update, get,
// list and remove all hand it on. Update checks the record's fields first, while get and remove
// check their key in the shared templates. Arrays of records are released with
// dbVss_freeList_metadata.
static const char SrcId[] = "$Header: /src/lib/smbdb/dbvss/metadata.cc /main/1 2026/12/12 vorn $";

namespace {

// The parser and the builder share these names. Changing one makes files already written
// unreadable, because the parser refuses a record with a missing item.
constexpr char kSessionId[] = "session_id";
constexpr char kVersion[] = "version";
constexpr char kIrSession[] = "ir_session";
constexpr char kPacked[] = "packed_metadata";

}  // namespace

// The initialisers are positional, so they must follow the member order of VssItemDescriptor.
const VssItemDescriptor VssMetadataDescriptor = {
    IRDB_TYPE_VSS_METADATA,      sizeof(VssMetadataInfo),     dbVss_parseContent_metadata,
    dbVss_buildContent_metadata, dbVss_patternMatch_metadata, dbVss_freeItem_metadata,
};

int dbVss_parseContent_metadata(const char* text, void* record, int full) {
  static const char fcn[] = "dbVss_parseContent_metadata";
  auto* m = static_cast<VssMetadataInfo*>(record);
  *m = VssMetadataInfo{};
  BpOpt top;
  int rc = VssParseTree(fcn, text, &top);
  if (rc == 0) {
    // The chain stops at the first bad item. The packed text comes last because it is the one heap
    // field: a failure before it leaves nothing allocated. With full 0 it is skipped and stays
    // null from the reset above.
    const bool ok = VssReadFixed(fcn, &top, kSessionId, m->session_id, sizeof m->session_id) &&
                    VssReadInt(fcn, &top, kVersion, &m->version) &&
                    VssReadInt(fcn, &top, kIrSession, &m->ir_session) &&
                    (full == 0 || VssReadText(fcn, &top, kPacked, &m->packed_metadata));
    rc = ok ? 0 : -1;
  }
  // Freed on success and failure alike; the record holds its own copies by now.
  BP_FreeOpt(&top);
  return rc;
}

int dbVss_buildContent_metadata(const void* record, char** text) {
  static const char fcn[] = "dbVss_buildContent_metadata";
  *text = nullptr;
  const auto* m = static_cast<const VssMetadataInfo*>(record);
  if (m == nullptr) {
    ERH_MARK(IRDB_EMISSING, 0, fcn, ERH_SEV_1);
    DBG_TRACE(DBG_LEVEL_ERROR, "metadataInfo structure is empty! Can not build the database file.");
    return -1;
  }
  BpOpt top;
  BP_InitOpt(&top, VSS_TREE_NAME);
  const bool built = VssAddText(fcn, &top, kSessionId, m->session_id) &&
                     VssAddInt(fcn, &top, kVersion, m->version) &&
                     VssAddInt(fcn, &top, kIrSession, m->ir_session) &&
                     VssAddText(fcn, &top, kPacked, m->packed_metadata);
  // A tree that lacks an item is never dumped; *text then stays null.
  const int rc = built ? VssDumpTree(fcn, &top, text) : -1;
  BP_FreeOpt(&top);
  return rc;
}

int dbVss_patternMatch_metadata(const void* pattern, const void* record, int query) {
  // Without the key bit every record matches and the pattern is not touched, so it may be null in
  // that case.
  if ((query & VSS_QUERY_KEY) == 0) return 1;
  return VssMatchKey("session id", static_cast<const VssMetadataInfo*>(pattern)->session_id,
                     static_cast<const VssMetadataInfo*>(record)->session_id);
}

int dbVss_freeItem_metadata(void* record) {
  auto* m = static_cast<VssMetadataInfo*>(record);
  if (m == nullptr) {
    DBG_TRACE(VSS_LVL, "NULL pointer passed, no memory freed!");
    return 0;
  }
  // session_id is an array inside the record, so this is the only heap memory to release. The
  // reset that follows drops the stale pointer. The record itself is not freed, since it may be an
  // element of the array that VssFreeList releases.
  SAFE_FREE(m->packed_metadata);
  *m = VssMetadataInfo{};
  return 0;
}

void dbVss_freeList_metadata(VssMetadataInfo** records, int count) {
  VssFreeList(records, count, dbVss_freeItem_metadata);
}

int dbVss_check_metadata(const VssMetadataInfo* m) {
  // Passing a null text makes VssRequired mark and trace the error, which gives -1 here.
  if (m == nullptr)
    return VssRequired("dbVss_updt_metadata", nullptr, "Metadata info record not allocated.") ? 0
                                                                                              : -1;
  const bool ok = VssRequired("dbVss_updt_metadata", m->session_id, "Session ID not specified.") &&
                  VssRequired("dbVss_updt_metadata", m->packed_metadata, "Metadata not specified.");
  return ok ? 0 : -1;
}

int dbVss_updt_metadata(VssMetadataInfo* record) {
  if (dbVss_check_metadata(record) != 0) return -1;
  return dbVss_updtItem(&VssMetadataDescriptor, record, &record->id);
}

int dbVss_get_metadata(const char* sessionId, VssMetadataInfo** records, int* count) {
  // The member pointer tells the template which field takes the key and, through its array size,
  // how long the key may be.
  return VssGetByKey("dbVss_get_metadata", &VssMetadataDescriptor, &VssMetadataInfo::session_id,
                     sessionId, "Session id not specified!", records, count);
}

int dbVss_list_metadata(VssMetadataInfo** records, int* count) {
  // The record type is spelled out because it cannot be deduced from a nullptr pattern.
  return VssSelect<VssMetadataInfo>(&VssMetadataDescriptor, nullptr, VSS_QUERY_ALL, records, count);
}

int dbVss_rm_metadata(const char* sessionId) {
  return VssRemoveByKey("dbVss_rm_metadata", &VssMetadataDescriptor, &VssMetadataInfo::session_id,
                        sessionId, "Session ID not specified.");
}
