// Object names and session identifiers as users type them and as the cell
// manager sends them: every reader of the module on the input's words.
#include <cstddef>
#include <cstdint>

#include "fuzzutil.h"
#include "objname.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> w = FuzzWords(data, size, 4);
  w.resize(4);
  StrFromUserSessionId(w[0].c_str());
  StrToUserSessionId(w[0].c_str());
  int type = 0;
  char host[ObjNameHostLen + 1];
  char mpoint[ObjNameMpointLen + 1];
  char descr[ObjNameDescrLen + 1];
  StrFromObjectName(&type, host, mpoint, descr, w[1].c_str());
  char display[ObjNameLen + 1];
  StrObjectNameDisplay(display, w[1].c_str());
  char user[16];
  char group[16];
  char userHost[UserIdHostLen + 1];
  StrToUserId(w[2].c_str(), user, group, sizeof user, userHost);
  char kid[32];
  StrFromKID(kid, sizeof kid, w[3].c_str());
  long number = 0;
  char slot[16];
  StrToSlot(w[3].c_str(), slot, sizeof slot, &number);
  StrMediumLocation(w[2].c_str(), w[3].c_str(), w[1].c_str());
  return 0;
}
