// Backup-specification texts: parsed with the DATALIST or the BARLIST table,
// whole or header only (the first byte chooses), the model written back and
// the written text parsed again. What the writer writes is a fixed point:
// the written text must parse, and writing its model gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "erh.h"
#include "fuzzutil.h"
#include "globopt.h"
#include "wllist.h"
#include "wlparse.h"
#include "wltokens.h"

namespace {

constexpr int32_t kMaxDaPerMa = 32;

// Choice bits of the first byte.
constexpr uint8_t kBarlist = 0x1;
constexpr uint8_t kHeaderOnly = 0x2;

typedef int (*EntryFn)(WlDatalist*, PsNextCharFn, void*, void*);

std::string written;
int Append(const char* text) {
  written += text;
  return 0;
}

// Parses text into a fresh list; 0, or the error code marked. The list is
// freed by the caller.
int Parse(WlDatalist* list, const char* text, EntryFn entry) {
  WlInitList(list);
  WlMemText = text;
  int line = 0, column = 0;
  const int rc = entry(list, WlMemGetChar, &line, &column);
  const int code = ErhState.code;
  ErhState = ErhStateRec{};
  return rc == 0 ? 0 : (code != 0 ? code : -1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GlobalOptions.MaxDaPerMa = kMaxDaPerMa;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::vector<char> text = FuzzText(data + 1, size - 1, 1);
  const bool barlist = (choice & kBarlist) != 0;
  const EntryFn entry = (choice & kHeaderOnly) != 0
                            ? (barlist ? WlParseBarlistHeader : WlParseDatalistHeader)
                            : (barlist ? WlParseBarlist : WlParseDatalist);
  const PsToken* table = barlist ? WlBarlistTable : WlDatalistTable;
  WlDatalist list;
  if (Parse(&list, text.data(), entry) == 0) {
    written.clear();
    WlList(&list, nullptr, nullptr, nullptr, Append, table);
    const std::string first = written;
    WlDatalist again;
    if (const int code = Parse(&again, first.c_str(), entry); code != 0) {
      fprintf(stderr, "written text refused (%d):\n%s\n", code, first.c_str());
      abort();
    }
    written.clear();
    WlList(&again, nullptr, nullptr, nullptr, Append, table);
    if (written != first) {
      fprintf(stderr, "written:\n%s\nwritten again:\n%s\n", first.c_str(), written.c_str());
      abort();
    }
    WlFreeList(&again);
  }
  WlFreeList(&list);
  ErhSetReportLevel(0);
  return 0;
}
