// Replies to the copy command's -full queries, read as the queries read
// them: latest-session records, the version, the shortest and the full chain.
#include <cstddef>
#include <cstdint>

#include "erh.h"
#include "fuzzutil.h"
#include "ocreply.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/fuzz/ocreply.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr size_t kSessionSize = 17;
constexpr size_t kVersionSize = 11;
constexpr int kListSlots = 50;
constexpr int kListBytes = 3200;

// Each reader from the start of a fresh copy of the received message.
template <typename Read>
void Each(const uint8_t* data, size_t size, Read read) {
  std::vector<char> text = FuzzReceived(data, size);
  if (StrParseStart(text.data()) != -1) read();
  ERH_CLEAR();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char session[kSessionSize] = "";
  char version[kVersionSize] = "";
  IVec sessions;
  IVecInit(&sessions, kListSlots, kListBytes, nullptr);
  Each(data, size, [&] { OcReadLatestSession(session, sizeof session); });
  Each(data, size, [&] { OcReadVersionId(version, sizeof version); });
  Each(data, size, [&] { OcReadShortestChain(&sessions); });
  Each(data, size, [&] { OcReadFullChain(&sessions); });
  IVecFree(&sessions);
  return 0;
}
