// Internals of the VSS record store: reading and writing the items of a
// record's option tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bpopt.h"
#include "dbvss.h"
#include "safemem.h"
#include "str.h"

inline constexpr int VSS_LVL = 35;  // trace level of the store
inline constexpr char VSS_TREE_NAME[] = "top";
inline constexpr char VSS_NO_BUFFER[] = "File buffer is empty! No FS information found.";

// Parses a record text into top (a new tree the caller frees with
// BP_FreeOpt); -1 with the error marked when there is no text or it does
// not parse.
int VssParseTree(const char* fcn, const char* text, BpOpt* top);
// The dump of top into *text; -1 with the error marked when it fails.
int VssDumpTree(const char* fcn, const BpOpt* top, char** text);

// Typed reads of the named item of a list; each failure traces the error
// line of its getter, marks VSS_EBADFORMAT and gives false.
// VssReadFixed refuses a text that does not fit the field's size bytes.
bool VssReadFixed(const char* fcn, const BpOpt* list, const char* name, char* field, size_t size);
bool VssReadText(const char* fcn, const BpOpt* list, const char* name, char** field);
bool VssReadInt(const char* fcn, const BpOpt* list, const char* name, int64_t* field);
// A count of 0..VSS_MAX_COUNT.
bool VssReadCount(const char* fcn, const BpOpt* list, const char* name, int64_t* field);
// The nested list of the path; false (traced, marked) when missing.
bool VssReadList(const char* fcn, const BpOpt* top, const char* path, const BpOpt** list);
// Count heap texts named "<prefix>_<i>" into a new array (NULL for 0).
bool VssReadTexts(const char* fcn, const BpOpt* list, const char* prefix, int64_t count,
                  char*** texts);

// Adds a string (an absent text as empty) or an integer; false (traced)
// when the list refuses it.
bool VssAddText(const char* fcn, BpOpt* list, const char* name, const char* text);
bool VssAddInt(const char* fcn, BpOpt* list, const char* name, int64_t value);
// "<prefix>_<i>", the name of the i-th numbered item.
const char* VssItemName(const char* prefix, int64_t i);

// Frees count texts and the array.
void VssFreeTexts(char** texts, int64_t count);
// 1 when the record's key equals the pattern's without regard to case.
int VssMatchKey(const char* what, const char* pattern, const char* key);
// A field that a store requires: false (IRDB_EMISSING marked, the text
// traced) when it is empty.
bool VssRequired(const char* fcn, const char* text, const char* missingText);
// The checks of dbVss_updt_clone and dbVss_updt_metadata: 0 when the fields
// that a store requires are there.
int dbVss_check_clone(const VssCloneInfo* record);
int dbVss_check_metadata(const VssMetadataInfo* record);
// The key check of a get or remove: 0, or -1 with IRDB_EMISSING (empty) or
// ERH_BADPARAM (longer than max) marked and the message traced.
int VssCheckKey(const char* fcn, const char* key, int max, const char* missingText);

// The select of a kind, typed.
template <typename Record>
int VssSelect(const VssItemDescriptor* desc, const Record* pattern, int query, Record** records,
              int* count) {
  void* out = nullptr;
  const int rc = dbVss_getItems(desc, pattern, query, &out, count);
  *records = static_cast<Record*>(out);
  return rc;
}

// The records whose key field equals key (case ignored), fully parsed.
template <typename Record, size_t N>
int VssGetByKey(const char* fcn, const VssItemDescriptor* desc, char (Record::*field)[N],
                const char* key, const char* missingText, Record** records, int* count) {
  *records = nullptr;
  *count = 0;
  if (VssCheckKey(fcn, key, N - 1, missingText) != 0) return -1;
  Record pattern{};
  StrCopyBuf(pattern.*field, key);
  return VssSelect(desc, &pattern, VSS_QUERY_KEY, records, count);
}

// Removes the files of the records whose key field equals key, but the file
// of the record keep when given.
template <typename Record, size_t N>
int VssRemoveByKey(const char* fcn, const VssItemDescriptor* desc, char (Record::*field)[N],
                   const char* key, const char* missingText, const uint32_t* keep = nullptr) {
  if (VssCheckKey(fcn, key, N - 1, missingText) != 0) return -1;
  Record pattern{};
  StrCopyBuf(pattern.*field, key);
  return keep != nullptr ? dbVss_rmItemKeeping(desc, &pattern, VSS_QUERY_KEY, *keep)
                         : dbVss_rmItem(desc, &pattern, VSS_QUERY_KEY, VSS_QUERY_ALL);
}

// Frees the contents of count records and the array; clears the pointer.
template <typename Record>
void VssFreeList(Record** records, int count, int (*freeItem)(void*)) {
  for (int i = 0; *records != nullptr && i < count; ++i) freeItem(&(*records)[i]);
  safe_free(*records, __FILE__, __LINE__);
  *records = nullptr;
}
