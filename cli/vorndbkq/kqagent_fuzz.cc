// libFuzzer target "kqagent" of the fuzz preset: one message of the
// integration agent as the session delete acts on it (its end with an exit
// code, a packed message printed, anything else ignored), from a receive
// buffer that holds two NULs behind what arrived. It sits beside the
// command because the step is the conversation's internal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kqagentint.h"
#include "nls.h"
#include "strmsg.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  NlsOpenCatalog();  // the sandbox installs the build's catalogue
  if (freopen("/dev/null", "w", stdout) == nullptr) return 0;  // printed messages
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > KQ_AGENT_MSG_MAX) return 0;  // the receive refuses larger packets
  std::vector<char> text(data, data + size);
  text.insert(text.end(), STRMSG_END_NULS, '\0');
  int exitCode = 0;
  kqI_agentMessage(text.data(), &exitCode);
  return 0;
}
