// Session-manager messages as the monitor of the copy and consolidation
// commands acts on them (texts, end messages, mount and clean requests,
// packed messages), against the build's catalogue.
#include <cstddef>
#include <cstdint>

#include "../cli/vornobjconsolidate/vornobjconsolidate.h"
#include "cli.h"
#include "fuzzutil.h"
#include "nls.h"

namespace {

int Discard(const char*) { return 0; }

OcCommand Command;  // what the monitor reads of a command

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  NlsOpenCatalog();  // the sandbox installs the build's catalogue
  Command.nlsSet = OcConsNlsSet;
  Command.putText = Discard;
  OcCmd = &Command;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text = FuzzReceived(data, size);
  OcRun.exitCode = 0;
  OcRun.stop = 0;
  OcHandleMessage(text.data());
  CliInterrupted = 0;
  return 0;
}
