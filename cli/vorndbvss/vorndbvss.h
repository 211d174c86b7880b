// vorndbvss: lists, gets and removes the VSS records of the integration
// database. A clone record is printed on the console; a metadata record is
// unpacked into XML documents in an output directory. Removing the metadata
// of an IR session also removes that session's clones; removing a clone of
// clone storage keeps the record, marked for deletion, under a new id.
#pragma once

#include <string>
#include <vector>

#include "dbvss/dbvss.h"

// Catalogue set of the command and its messages.
inline constexpr int VSS_NLS_SET = 238;
inline constexpr int VSS_MSG_USAGE = 1;
inline constexpr int VSS_MSG_BAD_OPTION = 2;     // %s the option word
inline constexpr int VSS_MSG_NOT_WRITTEN = 3;    // %s the file path
inline constexpr int VSS_MSG_WRITTEN = 4;        // %s the file path
inline constexpr int VSS_MSG_CLONE_MARKED = 5;   // clone storage: marked for deletion
inline constexpr int VSS_MSG_CLONE_REMOVED = 6;  // original storage
inline constexpr int VSS_MSG_CLONE_NOT_REMOVED = 7;
inline constexpr int VSS_MSG_META_REMOVED = 8;      // %s the item
inline constexpr int VSS_MSG_META_NOT_REMOVED = 9;  // %s the item
inline constexpr int VSS_MSG_NO_RECORD = 10;
inline constexpr int VSS_MSG_IR_SESSION = 11;       // %s the item
inline constexpr int VSS_MSG_GET_META_FAILED = 12;  // %s the item
inline constexpr int VSS_MSG_GET_CLONE_FAILED = 13;
inline constexpr int VSS_MSG_CLONE_TWICE = 14;      // %s the storage id
inline constexpr int VSS_MSG_CLONE_AMBIGUOUS = 15;  // %s the storage id, %d its records

inline constexpr int VSS_EXIT_OK = 0;
inline constexpr int VSS_EXIT_FAILED = 1;  // the options or the action failed

enum VssAction {
  VSS_ACTION_NONE = 0,
  VSS_ACTION_LIST = 1,
  VSS_ACTION_GET = 2,
  VSS_ACTION_REMOVE = 3
};
enum VssTable { VSS_TABLE_NONE = 0, VSS_TABLE_METADATA = 1, VSS_TABLE_CLONE = 2 };

inline constexpr int VSS_HOST_LEN = 64;
inline constexpr int VSS_VOLUME_LEN = 1022;  // characters of the volume word
inline constexpr int VSS_PATH_LEN = 1023;    // characters of a document's path
inline constexpr int VSS_DEBUG_WORDS = 3;    // ranges, postfix, selection

// The option state of the run; texts are heap copies or NULL.
struct VssOptions {
  std::string dbgPostfix;
  std::string dbgRanges;
  std::string dbgSelect;
  int action;
  int table;
  char csHost[VSS_HOST_LEN + 1];
  char* item;
  char* out;
  char* host;
  char* volume;
};
extern VssOptions VssOpts;

// Clears the option state and takes the words of the first "-debug" that
// has two words after it; 0.
int OptInit(int argc, char** argv);
// Reads the options (the usage printed on -1) and the cell manager host.
int OptParseOptions(int argc, char** argv);
void OptPrintUsage(void);
void OptFreeVss(void);

// Catalogue message of set 238 with its arguments on stderr.
void VssPrintMsg(int number, ...);

int VDBVSS_List(int table);
int VDBVSS_Get(const char* item, int table, const char* out);
// For CLONE, *storageType receives the removed record's storage type.
int VDBVSS_Remove(const char* item, int table, int64_t* storageType);

// The documents of a packed_metadata text: 0, or -1 when a count or a
// length does not fit the bytes that remain (nothing is given then).
int UnpackMetadata(const VssMetadataInfo* record, std::vector<std::string>* docs);
// Writes every document to its file in dir; -1 when any was not written.
int WriteMetadataFiles(const std::vector<std::string>& docs, const char* dir);
void PrintCloneInfo(const VssCloneInfo* c);
// 1 when the file holds all bytes (written through a temporary file that
// replaces it, a link at path included), else 0 with the old file kept.
int WriteFileFromBuffer(const char* path, const char* data, int size);
