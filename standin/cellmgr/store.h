// The configuration store on disk: numbered single files and numbered groups
// of named items, kept below one state directory. Item names are encoded into
// safe file names, so no name can leave its group's directory; every change
// is written to a temporary file and renamed into place.
//
//   STATE/single/ID                 single file ID
//   STATE/groups/GROUP/ENCODED      item of GROUP
//   STATE/sessions/N.start          start message of the N-th session
//   STATE/sessions/N.read           verdict on its specification text
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cellmgr {

struct Store {
  std::string dir;
};

// Each call returns 0 or the error code to answer (kErrBadId, kErrBadName,
// kErrNoEntry, kErrIo of wire.h).
int StoreOpen(Store& st, const std::string& dir);
int StoreGetSingle(const Store& st, std::string_view id, std::string& out);
int StorePutSingle(const Store& st, std::string_view id, std::string_view data);
int StoreGetItem(const Store& st, std::string_view group, std::string_view name, std::string& out);
// mtime -1 keeps the time of writing.
int StorePutItem(const Store& st, std::string_view group, std::string_view name,
                 std::string_view data, long long mtime = -1);
int StoreRemoveItem(const Store& st, std::string_view group, std::string_view name);
// Items sorted by name, each with its modification time in seconds.
int StoreListGroup(const Store& st, std::string_view group,
                   std::vector<std::pair<std::string, long long>>& items);
int StorePutSessionStart(const Store& st, int session, std::string_view data);
int StorePutSessionRead(const Store& st, int session, std::string_view verdict);

// Letters, digits, '_', '-' and a '.' that is not first stay; every other
// byte becomes %HH. "" for a name that is empty or too long for a file name.
std::string StoreEncodeName(std::string_view name);
bool StoreDecodeName(std::string_view file, std::string& name);

}  // namespace cellmgr
