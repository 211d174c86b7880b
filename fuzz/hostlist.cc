// Host groups and host patterns: a host-group text read for a host, and a
// pattern list (a user-list client) matched against a host and an address.
#include <cstddef>
#include <cstdint>

#include "argvmgr.h"
#include "fuzzutil.h"
#include "hostlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> w = FuzzWords(data, size, 4);
  w.resize(4);
  ArgvVector members;
  ArgvInit(&members, 1);
  HostListParse(w[0].c_str(), w[1].empty() ? nullptr : w[1].c_str(), HOST_ADD_SELF, &members);
  HostListContains(w[1].c_str(), &members);
  ArgvFree(&members);
  HostMatchList(w[1].c_str(), w[2].empty() ? nullptr : w[2].c_str(), w[3].c_str(), 0);
  int low[HOST_IP_PARTS];
  int high[HOST_IP_PARTS];
  HostParseIpPattern(w[2].c_str(), low, high, HOST_IP_PARTS);
  return 0;
}
