// VSS record store: clone records (one per snapshot storage, with its disks
// and mount points) and metadata records (one per backup session, with its
// packed writer documents) in the integration database. Each record is one
// file of its group, named by a decimal id that a counter file hands out,
// and written as option-tree text. Records are never rewritten in place: a
// store always creates a new file under a fresh id.
//
// Every operation returns 0 or -1 with an error marked unless said
// otherwise. Arrays handed out belong to the caller, who frees each record's
// contents with the kind's free operation and the array with safe_free.
#pragma once

#include <cstdint>

// Error codes (set 12) of the store besides those of the access layer.
inline constexpr int VSS_EEMPTY = 1007;      // the record group is empty
inline constexpr int VSS_EBADFORMAT = 1008;  // a counter or record that does not read

inline constexpr int VSS_STORAGE_ID_LEN = 255;
inline constexpr int VSS_CLONE_SESSION_LEN = 16;
inline constexpr int VSS_BARLIST_LEN = 255;
inline constexpr int VSS_METADATA_SESSION_LEN = 19;
// Records with more disks, WWNs of a disk or mount points do not read.
inline constexpr int64_t VSS_MAX_COUNT = 4096;

inline constexpr int VSS_QUERY_ALL = 0;  // every record, parsed quickly
inline constexpr int VSS_QUERY_KEY = 1;  // the key must match (case ignored); full parse

inline constexpr int64_t VSS_STORAGE_ORIGINAL = 0;  // any other storage type is a clone
inline constexpr int64_t VSS_PARTITION_MBR = 1;     // any other partition style is GPT

struct VssDiskInfo {
  int64_t partition_style;
  char* disk_guid;
  char* device_path;
  char* hwprv_name;
  char* subsys_name;
  char* subsys_id;
  char* lun_name;
  char* lun_id;
  char* unmasking_list;
  int64_t n_wwns;
  char** wwns;
};

// The texts and arrays are owned by the record.
struct VssCloneInfo {
  uint32_t id;  // the record's file name
  char storage_id[VSS_STORAGE_ID_LEN + 1];
  char session_id[VSS_CLONE_SESSION_LEN + 1];  // internal form
  char barlist_name[VSS_BARLIST_LEN + 1];
  int64_t backup_type;
  int64_t storage_type;
  int64_t version;
  int64_t delete_next;  // 1: the next run of the integration deletes the clone
  char* swprv_name;
  char* volume_name;
  char* guid_snapshot_set;
  char* guid_snapshot;
  int64_t n_disks;
  int64_t n_mount_points;
  VssDiskInfo* disks;
  char** mount_points;
};

struct VssMetadataInfo {
  uint32_t id;
  char session_id[VSS_METADATA_SESSION_LEN + 1];  // as the user types it
  int64_t ir_session;  // nonzero: removing the metadata also removes the session's clones
  int64_t version;
  char* packed_metadata;
};

// One record kind: its record type, the size of one record in memory and
// its operations.
struct VssItemDescriptor {
  int32_t type;
  int64_t recordSize;
  int (*parse)(const char* text, void* record, int full);
  int (*build)(const void* record, char** text);
  int (*match)(const void* pattern, const void* record, int query);  // 1 match, 0 not
  int (*free)(void* record);
};
extern const VssItemDescriptor VssCloneDescriptor;
extern const VssItemDescriptor VssMetadataDescriptor;

// Opens the access layer on the binding of a caller that bound before
// (flag: the caller owns the IPC library) and closes it.
int dbVss_init(int flag);
int dbVss_exit(void);

// A new id of the record type into *id (counter file, then probing).
int dbVss_getUniqueDbId(int type, uint32_t* id);
// Stores the record as a new file; *id receives its id.
int dbVss_updtItem(const VssItemDescriptor* desc, const void* record, uint32_t* id);
// The kind's records that match the pattern, in file-list order. The walk
// goes on after a bad file (one the cell manager answered with an error or
// that does not parse), gives -1 at the end and leaves the first bad file's
// error marked; an empty group is 0 records. A lost connection, or an answer
// that could not be read, ends the walk: -1 and no records.
int dbVss_getItems(const VssItemDescriptor* desc, const void* pattern, int query, void** records,
                   int* count);
// Removes the files of matching records (and, with an additional query, of
// the records that match each removed one); -1 when none was removed, or
// when a file could not be read or removed (its error marked; a file gone
// since the listing is passed over). A lost connection ends the walk.
int dbVss_rmItem(const VssItemDescriptor* desc, const void* pattern, int query, int addQuery);
// The same without additional query, passing over the record keepId.
int dbVss_rmItemKeeping(const VssItemDescriptor* desc, const void* pattern, int query,
                        uint32_t keepId);

// Checks the required fields, then stores.
int dbVss_updt_clone(VssCloneInfo* record);
int dbVss_updt_metadata(VssMetadataInfo* record);

int dbVss_get_clone(const char* storageId, VssCloneInfo** records, int* count);
int dbVss_get_metadata(const char* sessionId, VssMetadataInfo** records, int* count);
int dbVss_list_clones(VssCloneInfo** records, int* count);
int dbVss_list_metadata(VssMetadataInfo** records, int* count);
int dbVss_rm_clone(const char* storageId);
// Removes the other records of the record's storage id: the record stored
// last under id stays.
int dbVss_rm_clone_keeping(const char* storageId, uint32_t id);
int dbVss_rm_metadata(const char* sessionId);

// Free a record's contents (not the record) and clear it; 0.
int dbVss_freeItem_clone(void* record);
int dbVss_freeItem_metadata(void* record);
// Free the contents of count records and the array, and clear the pointer.
void dbVss_freeList_clone(VssCloneInfo** records, int count);
void dbVss_freeList_metadata(VssMetadataInfo** records, int count);

// The record parse, build and match operations of the descriptors.
int dbVss_parseContent_clone(const char* text, void* record, int full);
int dbVss_parseContent_metadata(const char* text, void* record, int full);
int dbVss_buildContent_clone(const void* record, char** text);
int dbVss_buildContent_metadata(const void* record, char** text);
int dbVss_patternMatch_clone(const void* pattern, const void* record, int query);
int dbVss_patternMatch_metadata(const void* pattern, const void* record, int query);
