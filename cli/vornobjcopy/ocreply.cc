#include "ocreply.h"

#include <climits>
#include <vector>

#include "dbg.h"
#include "erh.h"
#include "str.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cli/vornobjcopy/ocreply.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kFcn[] = "OcReadReply";
constexpr int kTraceLevel = 10;
constexpr int kRecordFields = 27;   // records of the latest-session and full-chain replies
constexpr int kStateField = 7;      // index of a record's state
constexpr int kVersionFields = 26;  // fields of a version reply after its error
constexpr int kChainHeaderMin = 2;  // a chain header holds its own length and the record size
constexpr int kChainFieldsMin = 2;  // a chain record holds a version and a session
constexpr int kChainSession = 1;    // index of a chain record's session

// A number of the reply within [lo, hi], read whole.
bool ReadInt(const char* field, int lo, int hi, int* value) {
  return StrToIntInRange(field, lo, hi, value) == 1;
}

int Malformed() {
  ERH_MARK(ERH_BADMSG, 0, kFcn, ERH_SEV_1);
  return -1;
}

int Append(IVec* sessions, const char* session) {
  if (IVecAddStr(sessions, session) != -1) return 0;
  ERH_MARK(ERH_NOMEM, 0, kFcn, ERH_SEV_ERROR);
  return -1;
}

// The next record of count fields into fields: 1, 0 at the end of the
// message, -1 for a record cut short.
int ReadRecord(int count, char** fields) {
  fields[0] = StrParseNext();
  if (fields[0] == nullptr) return 0;
  return StrParseArray(count - 1, fields + 1) == -1 ? -1 : 1;
}

}  // namespace

void OcReadLatestSession(char* session, size_t sessionSize) {
  char* fields[kRecordFields];
  while (ReadRecord(kRecordFields, fields) == 1) {
    int state = 0;
    if (*session == '\0' && StrToInt(fields[kStateField], &state, nullptr) == 1 &&
        (state == 2 || state == 3))
      StrCopyBuf(session, sessionSize, fields[kRecordFields - 1]);
  }
}

int OcReadVersionId(char* versionId, size_t versionSize) {
  char* fields[kVersionFields];
  if (StrParseArray(kVersionFields, fields) == -1) return -1;
  StrCopyBuf(versionId, versionSize, fields[0]);
  return 0;
}

int OcReadShortestChain(IVec* sessions) {
  int headerLen = 0;
  int recordLen = 0;
  if (!ReadInt(StrParseNext(), kChainHeaderMin, INT_MAX, &headerLen) ||
      !ReadInt(StrParseNext(), kChainFieldsMin, OcChainFieldsMax, &recordLen))
    return Malformed();
  for (int i = kChainHeaderMin; i < headerLen; ++i)
    if (StrParseNext() == nullptr) return Malformed();
  std::vector<char*> fields(recordLen);
  for (int got; (got = ReadRecord(recordLen, fields.data())) != 0;) {
    if (got == -1) return Malformed();
    DBG_TRACE(kTraceLevel, "ovid %s", fields[0]);
    if (Append(sessions, fields[kChainSession]) == -1) return -1;
  }
  return 0;
}

int OcReadFullChain(IVec* sessions) {
  char* fields[kRecordFields];
  for (int got; (got = ReadRecord(kRecordFields, fields)) != 0;) {
    if (got == -1) return Malformed();
    if (Append(sessions, fields[kRecordFields - 1]) == -1) return -1;
  }
  return 0;
}
