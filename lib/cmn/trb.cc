/*
 * Answers whether a catalogue message has extended help, and under which ids, from a table read
 * out of the message catalogue. Every lookup goes through FindRow, which loads the table by
 * TrbInit when needed; TrbExit drops it, so the next lookup reads the catalogue again.
 * TrbParseNext uses the same lookups to pick the references in a text that lead to such help. The
 * table and its loaded flag are plain globals without a lock.
 */
#include "trb.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbg.h"
#include "nls.h"
#include "safemem.h"

static const char SrcId[] = "$Header: /src/lib/cmn/trb.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int TrbTraceLevel = 99;

struct TrbRow {
  int32_t set;
  int32_t number;
  int32_t descId;
  int32_t actionId;
};

// Kept apart from the table's size, so a catalogue without rows also counts as loaded and is not
// read again on each query.
bool trbLoaded = false;
// Row pointers from FindRow point into this vector and end with TrbExit.
std::vector<TrbRow> trbTable;

// The first row of (set, number), or NULL; loads the table when needed.
const TrbRow* FindRow(int set, int number) {
  TrbInit();
  // Searched in load order, so of duplicate rows the first one answers.
  for (const TrbRow& row : trbTable)
    if (row.set == set && row.number == number) return &row;
  return nullptr;
}

// A query traced under its name: pick's answer for the row of (set, number).
template <typename Pick>
int Query(const char* fcn, int set, int number, Pick pick) {
  DBG_FCN_IN(fcn, TrbTraceLevel, "setNo=%d, msgNo=%d", set, number);
  int result = pick(FindRow(set, number));
  DBG_FCN_OUT(fcn, TrbTraceLevel, "%d", result);
  return result;
}

}  // namespace

void TrbInit() {
  static const char fcn[] = "TrbInit";
  DBG_FCN_IN(fcn, TrbTraceLevel, nullptr);
  if (trbLoaded) {
    DBG_TRACE(TrbTraceLevel, "TRB has already initialled!!!");
    DBG_FCN_OUT(fcn, TrbTraceLevel, nullptr);
    return;
  }
  trbTable.clear();
  trbTable.reserve(TrbGrowRows);
  // Messages are numbered from 1 without gaps: the first one that does not give four numbers ends
  // the table, and rows after it are not seen.
  for (int n = 1;; ++n) {
    TrbRow row;
    // The rows are plain numbers: read as they are, never used as a format.
    if (sscanf(NlsGetMsg(NlsSetTrb, n), "%d:%d,\t%d ,\t%d", &row.set, &row.number, &row.descId,
               &row.actionId) != 4)
      break;
    // Room grows in steps of TrbGrowRows: 1100 rows need the first 512 and two more steps.
    if (trbTable.size() == trbTable.capacity()) trbTable.reserve(trbTable.size() + TrbGrowRows);
    trbTable.push_back(row);
  }
  trbLoaded = true;
  DBG_TRACE(TrbTraceLevel, "Number of Trb messages is: %d", static_cast<int>(trbTable.size()));
  DBG_FCN_OUT(fcn, TrbTraceLevel, nullptr);
}

void TrbExit() {
  static const char fcn[] = "TrbExit";
  DBG_FCN_IN(fcn, TrbTraceLevel, nullptr);
  // Assigning an empty vector gives the storage back, where clear() would keep the capacity.
  trbTable = std::vector<TrbRow>();
  trbLoaded = false;
  DBG_FCN_OUT(fcn, TrbTraceLevel, nullptr);
}

int TrbGetExtendedInfo(int set, int number, int* descId, int* actionId) {
  static const char fcn[] = "TrbGetExtendedInfo";
  DBG_FCN_IN(fcn, TrbTraceLevel, "setNo=%d, msgNo=%d", set, number);
  const TrbRow* row = FindRow(set, number);
  int result = 0;
  if (row != nullptr) {
    *descId = row->descId;
    *actionId = row->actionId;
    // Counting from 1 leaves 0 free to mean "no row"; the first row gives 1.
    result = static_cast<int>(row - trbTable.data()) + 1;
  }
  DBG_FCN_OUT(fcn, TrbTraceLevel, "%d", result);
  return result;
}

int TrbIsExtendedMessage(int set, int number) {
  static const char fcn[] = "TrbIsExtendedMessage";
  return Query(fcn, set, number, [](const TrbRow* row) {
    // One id above 0 is enough: -1 and 7 count as extended, 0 and 0 do not.
    return row != nullptr && (row->descId > 0 || row->actionId > 0) ? 1 : 0;
  });
}

int TrbHasDescription(int set, int number) {
  static const char fcn[] = "TrbHasDescription";
  return Query(fcn, set, number,
               [](const TrbRow* row) { return row != nullptr ? row->descId : -1; });
}

int TrbHasAction(int set, int number) {
  static const char fcn[] = "TrbHasAction";
  return Query(fcn, set, number,
               [](const TrbRow* row) { return row != nullptr ? row->actionId : -1; });
}

int TrbParseNext(char* text, char*** refs) {
  static const char fcn[] = "TrbParseNext";
  DBG_FCN_IN(fcn, TrbTraceLevel, nullptr);
  // The number of '[' is an upper bound for the references, so the array never has to grow.
  size_t brackets = 0;
  for (const char* p = text; (p = strchr(p, '[')) != nullptr; ++p) ++brackets;
  // At least one entry is requested, so a text without references does not ask for zero bytes.
  char** found = static_cast<char**>(SAFE_MALLOC((brackets > 0 ? brackets : 1) * sizeof(char*)));
  int count = 0;
  for (char* p = text; found != nullptr && (p = strchr(p, '[')) != nullptr;) {
    *p++ = 'X';
    const char* close = strchr(p, ']');
    if (close == nullptr) continue;
    std::string part(p, static_cast<size_t>(close - p));
    int set, number;
    char extra;
    // The extra %c catches anything after the second number: "12:1613 a" converts three items and
    // is refused.
    if (sscanf(part.c_str(), "%d:%d%c", &set, &number, &extra) != 2 ||
        TrbIsExtendedMessage(set, number) != 1)
      continue;
    char* copy = static_cast<char*>(SAFE_MALLOC(part.size() + 1));
    if (copy == nullptr) break;
    memcpy(copy, part.c_str(), part.size() + 1);
    found[count++] = copy;
  }
  *refs = found;
  DBG_FCN_OUT(fcn, TrbTraceLevel, "%d", count);
  return count;
}
