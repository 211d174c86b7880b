// The cell's user list as the cell manager returns it: read, written back
// and read again, every entry of the first read must come back the same
// (else the rewrite of vornusers would lose it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AdminParsers.h"
#include "fuzzutil.h"
#include "safemem.h"

static const char SrcId[] = "$Header: /src/fuzz/userlist.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kCellManager[] = "cellmgr";

std::vector<std::string> Entries(const UserEntry* list) {
  std::vector<std::string> out;
  for (const UserEntry* e = list; e != nullptr; e = e->next) {
    const char* client = strcmp(e->client, ADM_CELLSERVER) == 0 ? kCellManager : e->client;
    out.push_back(std::string(e->description) + '\n' + e->name + '\n' + e->group + '\n' + client +
                  '\n' + e->usergroup);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text = FuzzText(data, size, 1);
  UserEntry* list = AdmParseUsers(text.data());
  char* written = AdmFormatUsers(list, kCellManager);
  if (written != nullptr) {
    UserEntry* again = AdmParseUsers(written);
    if (Entries(again) != Entries(list)) abort();  // an entry lost or changed
    AdmFreeUserList(again);
    SAFE_FREE(written);
  } else if (AdmUnwritableUser(list, kCellManager) == nullptr) {
    abort();  // refused without naming an entry
  }
  AdmGetUserRights(list, nullptr, "root", "sys", "host1", "10.0.0.1");
  AdmFreeUserList(list);
  return 0;
}
