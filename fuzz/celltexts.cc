// Texts of a manager of managers as the cell manager returns them: the
// member list edited by an import and an export, and the CD-ROM table.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "csa.h"
#include "fuzzutil.h"
#include "safemem.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/fuzz/celltexts.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kManager[] = "mom";
constexpr int kCdromFields = 4;

// A host of one word: an import lists it, an export removes it.
bool OneWord(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host)
    if (isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

void MemberList(const std::string& list, const std::string& host) {
  char* added = CsaMemberListAdd(list.c_str(), kManager, host.c_str());
  int matched = 0;
  char* removed = CsaMemberListRemove(added, host.c_str(), &matched);
  int again = 0;
  char* twice = CsaMemberListRemove(removed, host.c_str(), &again);
  if (OneWord(host) && (matched == 0 || again != 0)) abort();
  SAFE_FREE(added);
  SAFE_FREE(removed);
  SAFE_FREE(twice);
}

void CdromTable(const std::string& table) {
  std::vector<char> buffer(CSA_LIST_BUFFER);
  StrMsg m;
  StrMsgInit(&m);
  if (StrMsgStart(&m, buffer.data(), CSA_LIST_BUFFER, CSA_DATA_CDROMS, 1) != 0) abort();
  if (CsaCdromEntries(&m, table.c_str()) == 0) {
    StrMsg p;
    StrMsgInit(&p);
    if (StrMsgParseStart(&p, buffer.data()) != CSA_DATA_CDROMS) abort();
    int fields = 0;
    while (StrMsgParseNext(&p) != nullptr) ++fields;
    if (fields % kCdromFields != 0) abort();  // whole entries only
    StrMsgFreeBuffers(&p);
  }
  StrMsgFreeBuffers(&m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> words = FuzzWords(data, size, 2);
  MemberList(words[0], words.size() > 1 ? words[1] : "m1");
  CdromTable(words[0]);
  return 0;
}
