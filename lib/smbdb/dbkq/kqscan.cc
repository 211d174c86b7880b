// KQ record layer: listing the LUN entries' names and scanning their files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbg.h"
#include "dbkq.h"
#include "dbkqint.h"
#include "erh.h"
#include "irdbcmn.h"
#include "objname.h"
#include "panmatch.h"
#include "safemem.h"
#include "str.h"

// Lists the names of the stored LUN entries, reads the files behind them and hands out parsed
// records. dbKQ_fileList fetches the list once into a KqFileList and goes on where its last walk
// stopped, so repeated calls give successive batches until dbKQ_freeFileList resets it. The names
// point into the list's text and are invalid after that. Patterns choose by file name before a
// file is read, while the IR and substring filters need its content. dbKQ_fileScan and
// dbKQ_fileScanNames share ScanNames for the reading; the other scans build on these two.
static const char SrcId[] = "$Header: /src/lib/smbdb/dbkq/kqscan.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr unsigned kFirstNames = 10;    // a name array's first room
constexpr unsigned kMoreNames = 11;     // ... and its growth
constexpr unsigned kFirstEntries = 10;  // an entry array's first room and growth
constexpr char kNoListName[] = "<null>";
// 15 + 1 + 10 + 1 characters for a session such as "2026.12.12 0001". Names that agree this far
// belong to one group of dbKQ_gimmeOlderSet.
constexpr size_t kGroupKeyLen = 27;   // session, blank, timestamp, blank
// Follows the 15 characters of the session and one blank.
constexpr size_t kTimestampPos = 16;  // the timestamp in a file name
constexpr size_t kSessInfoPatternLen = 19;
constexpr size_t kSessIdMinLen = 12;  // dbKQ_sessInfo's shortest session
constexpr int kSessNumberPos = 10;

// Makes room in a heap array of elements of size bytes, with spare
// cleared elements after the room: first elements when there is none yet,
// else at least more, and as many as there are once that is more (so long
// lists cost linear time); the new part is cleared. False when memory fails
// (the array stays as it was).
bool MakeRoom(void** array, unsigned* room, unsigned first, unsigned more, size_t size,
              unsigned spare) {
  // A name array grows to 10, 21, 42 and 84 elements: 11 more while the room is not above 11, then
  // double.
  const unsigned add = *room == 0 ? first : (*room > more ? *room : more);
  void* bigger = SAFE_REALLOC(*array, (static_cast<size_t>(*room) + add + spare) * size);
  if (bigger == nullptr) return false;
  // Starts at the old room, where the earlier spare elements lay, and runs to the end of the new
  // spare ones.
  memset(static_cast<char*>(bigger) + *room * size, 0, (add + spare) * size);
  *array = bigger;
  *room += add;
  return true;
}

unsigned Smaller(unsigned a, unsigned b) { return a < b ? a : b; }

bool Empty(const char* name) { return name == nullptr || name[0] == '\0'; }

// The timestamp of a file name, after its session.
bool NameTimestamp(const char* name, int64_t* t) {
  // The length is checked first, so that a short name is not read beyond its end.
  return strlen(name) > kTimestampPos && dbKQ_nameTimestamp(name + kTimestampPos, t) > 0;
}

}  // namespace

// Names taken from the list are invalid afterwards. The emptied list can be used again and then
// fetches a new one.
void dbKQ_freeFileList(KqFileList* list) {
  if (list->text != nullptr) SAFE_FREE(list->text);
  *list = KqFileList{};
}

// Returns the number of names taken, at most maximum, 0 when no more match, or -1 when the list
// cannot be fetched or has the wrong format. With allocate the caller frees the array but not the
// names, which belong to the list; without it *names must have room for maximum pointers.
int dbKQ_fileList(KqFileList* list, unsigned maximum, const char* pattern, char*** names,
                  int allocate) {
  static const char fn[] = "dbKQ_fileList";
  DBG_FCN_IN(fn, KQ_LVL, "max=%u, pattern=%s, allocate=%d", maximum, StrOrEmpty(pattern), allocate);
  ERH_ASSERT("dbKQ_fileList:fileList=NULL", list != nullptr);
  ERH_ASSERT("dbKQ_fileList:names=NULL", names != nullptr);
  ERH_ASSERT("dbKQ_fileList:maxCount=0", maximum != 0);
  if (allocate) *names = nullptr;
  if (list->text == nullptr &&
      (irdbListFiles(IRDB_TYPE_KQ_LUN, &list->text) != 0 || list->text == nullptr)) {
    DBG_TRACE(KQ_LVL_STEP, "[%s] Problem getting file list.", fn);
    DBG_FCN_OUT(fn, KQ_LVL, "count=%d", -1);
    return -1;
  }
  // The walk begins once per list. Beginning it again on a later call would deliver the first
  // names a second time.
  if (!list->walking) {
    if (IrdbListBegin(&list->walk, list->text) != IRDB_LIST_CODE) {
      DBG_TRACE(KQ_LVL_STEP, "[%s] File list in incorrect format.", fn);
      DBG_FCN_OUT(fn, KQ_LVL, "count=%d", -1);
      return -1;
    }
    list->walking = 1;
  }
  IrdbListWalk* walk = &list->walk;
  unsigned taken = 0, room = 0;
  const char* name;
  const char* mtime;
  while (taken < maximum && IrdbListNext(walk, &name, &mtime)) {
    if (pattern != nullptr && !PanMatch(pattern, name, 0)) {
      DBG_TRACE(KQ_LVL_STEP, "[%s] Skipping '%s' (pattern).", fn, name);
      continue;
    }
    if (allocate && taken == room) {
      void* array = *names;
      // The first room is no larger than maximum, so a request for 2 names allocates 2 and the
      // spare one. That spare element leaves a null pointer behind the last name, at which
      // ScanNames would stop.
      if (!MakeRoom(&array, &room, Smaller(maximum, kFirstNames), kMoreNames, sizeof(char*), 1))
        break;
      *names = static_cast<char**>(array);
    }
    (*names)[taken++] = const_cast<char*>(name);
  }
  // Sorting puts the names of one session and timestamp next to each other, which
  // dbKQ_gimmeOlderSet relies on. The order holds within this batch, not across several calls.
  if (taken > 0) qsort(*names, taken, sizeof(char*), dbKQ_cmpNames);
  DBG_FCN_OUT(fn, KQ_LVL, "count=%u", taken);
  return static_cast<int>(taken);
}

namespace {

// The entries of at most `available` names (ending early at an empty one),
// at most most of them adopted; -1 (marked, no array handed out) when the
// connection failed.
int ScanNames(const char* fn, char** names, unsigned available, unsigned most, int irFilter,
              const char* substring, KqLunEntry** entries, int allocate) {
  unsigned adopted = 0, room = 0;
  for (unsigned i = 0; adopted < most && i < available && !Empty(names[i]); ++i) {
    // Room is needed only when the next slot lies beyond the array, because a rejected record does
    // not use up its slot. Without allocate, the caller's array must hold as many records as can
    // be adopted.
    if (allocate && adopted == room) {
      void* array = *entries;
      if (!MakeRoom(&array, &room, Smaller(most, kFirstEntries), kFirstEntries, sizeof(KqLunEntry),
                    0))
        break;
      *entries = static_cast<KqLunEntry*>(array);
    }
    char* content = nullptr;
    if (irdbGetFile(IRDB_TYPE_KQ_LUN, names[i], &content) != 0 || content == nullptr) {
      if (content != nullptr) SAFE_FREE(content);
      // Only the cell manager's answer passes a file over (a name gone
      // meanwhile); a lost connection reads no other file either.
      if (!irdbAnswered()) {
        DBG_TRACE(DBG_LEVEL_ERROR,
                  "*WARNING* Can not get the content of the file '%s': the connection to the "
                  "cell manager failed. Breaking out...",
                  names[i]);
        // Records read before the failure are dropped, so that a partial result is not taken for
        // the full one. An array of the caller's is left alone.
        if (allocate && *entries != nullptr) {
          SAFE_FREE(*entries);
          *entries = nullptr;
        }
        return -1;
      }
      DBG_TRACE(DBG_LEVEL_ERROR,
                "*WARNING* Can not get the content of the file '%s' (maybe the consistency "
                "check should be run). Continuing...",
                names[i]);
      // The warning is all the scan reports: the next files must still read.
      if (ErhErrno() != 0) ERH_CLEAR();
      continue;
    }
    // The slot after the last adopted record. It is used again until a record passes, so what lies
    // behind the returned count may be the rest of a rejected one.
    KqLunEntry* e = *entries + adopted;
    // The search runs over the raw line before parsing, so the substring may match in any field or
    // across two of them.
    if (substring != nullptr && strstr(content, substring) == nullptr) {
      DBG_TRACE(KQ_LVL_STEP, "[%s] Ignoring the '%s' file (grep)", fn, names[i]);
    } else {
      // A slot starts clean, whatever an earlier name's failed parse left.
      memset(static_cast<void*>(e), 0, sizeof *e);
      const int fields = dbKQ_parseEntry(content, e);
      // A partly read record is never adopted; its slot goes to the next name.
      if (fields != KQ_ENTRY_FIELDS) {
        DBG_TRACE(DBG_LEVEL_ERROR,
                  "*WARNING* Problem parsing the '%s' file. Scanned only %d/%d entries. "
                  "Continuing...",
                  names[i], fields, KQ_ENTRY_FIELDS);
      } else if (irFilter >= 0 && e->ir != irFilter) {
        DBG_TRACE(KQ_LVL_STEP,
                  "[%s] Entry '%s' skipped because req. IR(%d) is not the same as in "
                  "entry (%d)",
                  fn, names[i], irFilter, e->ir);
      } else {
        DBG_TRACE(KQ_LVL_STEP, "[%s] Entry '%s' adopted", fn, names[i]);
        ++adopted;
      }
    }
    SAFE_FREE(content);
  }
  return static_cast<int>(adopted);
}

}  // namespace

// count limits the names taken from the list, and names that are then rejected are not replaced:
// of 10 names with 3 rejected, 7 records come back. A result of 0 can therefore mean that this
// batch had no fitting entry, not that the list is at its end. The caller keeps the list and frees
// it.
int dbKQ_fileScan(KqFileList* list, int count, int irFilter, const char* pattern,
                  const char* substring, KqLunEntry** entries, int allocate) {
  static const char fn[] = "dbKQ_fileScan";
  DBG_FCN_IN(fn, KQ_LVL, "count=%d, ir=%d, pattern=%s, grep=%s, allocate=%d", count, irFilter,
             StrOrEmpty(pattern), StrOrEmpty(substring), allocate);
  ERH_ASSERT("dbKQ_fileScan:fileList=NULL", list != nullptr);
  ERH_ASSERT("dbKQ_fileScan:count=0", count != 0);
  ERH_ASSERT("dbKQ_fileScan:kqDevList=NULL", entries != nullptr);
  const unsigned most = static_cast<unsigned>(count);  // -1: no limit
  if (allocate) *entries = nullptr;
  char** own = nullptr;
  const int listed = dbKQ_fileList(list, most, pattern, &own, 1);
  if (listed <= 0) {
    DBG_TRACE(KQ_LVL_STEP, "[%s] The dbKQ_fileList() returned %s. Breaking out...", fn,
              listed < 0 ? "a negative value" : "0");
    if (own != nullptr) SAFE_FREE(own);
    DBG_FCN_OUT(fn, KQ_LVL, "count=%d", listed < 0 ? -1 : 0);
    return listed < 0 ? -1 : 0;
  }
  const int adopted = ScanNames(fn, own, static_cast<unsigned>(listed), most, irFilter, substring,
                                entries, allocate);
  // Only the array of pointers goes here; the names themselves stay in the list's text.
  SAFE_FREE(own);
  DBG_FCN_OUT(fn, KQ_LVL, "count=%d", adopted);
  return adopted;
}

// Reads the given names without fetching a list. The names end at count or at the first null or
// empty one, so a count of -1 needs such an end mark in the array.
int dbKQ_fileScanNames(char** names, int count, int irFilter, const char* substring,
                       KqLunEntry** entries, int allocate) {
  static const char fn[] = "dbKQ_fileScanNames";
  DBG_FCN_IN(fn, KQ_LVL, "count=%d, ir=%d, grep=%s, allocate=%d", count, irFilter,
             StrOrEmpty(substring), allocate);
  ERH_ASSERT("dbKQ_fileScanNames:fileList=NULL", names != nullptr);
  ERH_ASSERT("dbKQ_fileScanNames:count=0", count != 0);
  ERH_ASSERT("dbKQ_fileScanNames:kqDevList=NULL", entries != nullptr);
  if (allocate) *entries = nullptr;
  DBG_TRACE(KQ_LVL_STEP, "[%s] I've got a list of files as an input. Will not get a new one.", fn);
  const unsigned most = static_cast<unsigned>(count);
  const int adopted = ScanNames(fn, names, most, most, irFilter, substring, entries, allocate);
  DBG_FCN_OUT(fn, KQ_LVL, "count=%d", adopted);
  return adopted;
}

// A session id holds a blank, so a name has six parts: date, session number, timestamp, WWN, LUN
// and list name. The four stars before the LUN skip the first four.
int dbKQ_fileScanLun(KqFileList* list, int count, int irFilter, uint32_t lun, const char* substring,
                     KqLunEntry** entries, int allocate) {
  char pattern[KQ_NAME_LEN + 1];
  snprintf(pattern, sizeof pattern, "* * * * %u *", lun);
  return dbKQ_fileScan(list, count, irFilter, pattern, substring, entries, allocate);
}

int dbKQ_fileScanTimeList(KqFileList* list, int count, int irFilter, uint64_t timestamp,
                          const char* listName, const char* substring, KqLunEntry** entries,
                          int allocate) {
  char pattern[KQ_NAME_LEN + 1];
  // The timestamp is padded as in the stored names: 999 has to be looked for as 0000000999.
  snprintf(pattern, sizeof pattern, "* * " KQ_NAME_TIMESTAMP_FMT " * * %s",
           static_cast<unsigned long>(timestamp), listName != nullptr ? listName : kNoListName);
  return dbKQ_fileScan(list, count, irFilter, pattern, substring, entries, allocate);
}

int dbKQ_fileScanLunList(KqFileList* list, int count, int irFilter, uint32_t lun,
                         const char* listName, const char* substring, KqLunEntry** entries,
                         int allocate) {
  char pattern[KQ_NAME_LEN + 1];
  snprintf(pattern, sizeof pattern, "* * * * %u %s", lun,
           listName != nullptr ? listName : kNoListName);
  return dbKQ_fileScan(list, count, irFilter, pattern, substring, entries, allocate);
}

// Hands out the entries of the group, that is one session and timestamp, with the lowest timestamp
// not below lowMark. With lowMark 100 and groups at 50, 200 and 150, the one at 150 is chosen and
// *groups is 3. Returns the number of records, 0 when no group is late enough, or -1 on failure.
// The caller frees *entries.
int dbKQ_gimmeOlderSet(int64_t lowMark, const char* listName, int* groups, KqLunEntry** entries) {
  static const char fn[] = "dbKQ_gimmeOlderSet";
  DBG_FCN_IN(fn, KQ_LVL, "lowMark=%ld, list=%s", static_cast<long>(lowMark), StrOrEmpty(listName));
  ERH_ASSERT("dbKQ_gimmeOlderSet:lowTimeMark<0", lowMark >= 0);
  ERH_ASSERT("dbKQ_gimmeOlderSet:groupCount=NULL", groups != nullptr);
  ERH_ASSERT("dbKQ_gimmeOlderSet:kqDevList=NULL", entries != nullptr);
  *entries = nullptr;
  char pattern[KQ_NAME_LEN + 1];
  if (listName != nullptr) snprintf(pattern, sizeof pattern, "* * * * * %s", listName);
  KqFileList list{};
  char** names = nullptr;
  const int n =
      dbKQ_fileList(&list, KQ_NO_LIMIT, listName != nullptr ? pattern : nullptr, &names, 1);
  int ret = n < 0 ? -1 : 0;
  *groups = n < 0 ? -1 : 0;
  int chosen = -1, chosenSize = 0, first = 0;
  int64_t chosenTime = 0;
  for (int i = 0; i < n; ++i) {
    // The names are sorted, so a group is one unbroken run and comparing with its first name is
    // enough.
    if (i > 0 && strncmp(names[i], names[first], kGroupKeyLen) == 0) {
      if (first == chosen) ++chosenSize;
      continue;
    }
    first = i;
    // Counts each group of the listed names, also those below lowMark and those without a readable
    // timestamp.
    ++*groups;
    int64_t t = 0;
    if (!NameTimestamp(names[i], &t)) {
      DBG_TRACE(DBG_LEVEL_ERROR, "Can't get the timestamp from the '%s' -- run a consistency check",
                names[i]);
      continue;
    }
    // The strict comparison keeps the first group in name order when two have the same timestamp.
    if (t >= lowMark && (chosen < 0 || t < chosenTime)) {
      chosen = i;
      chosenTime = t;
      chosenSize = 1;
    }
  }
  if (chosen >= 0) {
    // The chosen group lies at names[chosen] and the chosenSize - 1 places after it, so the scan
    // can take that part of the array as it is. No other group's file is read.
    ret = dbKQ_fileScanNames(names + chosen, chosenSize, KQ_IR_ANY, nullptr, entries, 1);
    if (ret < 0)
      DBG_TRACE(KQ_LVL_STEP, "Problems calling dbKQ_fileScan(), ret=%d", ret);
    else if (ret != chosenSize)
      DBG_TRACE(DBG_LEVEL_ERROR,
                "dbKQ_fileScan() returned different number of elems (%d) than expected (%d) -- "
                "the dbKQ/lun might be corrupted",
                ret, chosenSize);
  }
  // The list is freed only now because the scan still read names from its text.
  dbKQ_freeFileList(&list);
  if (names != nullptr) SAFE_FREE(names);
  DBG_FCN_OUT(fn, KQ_LVL, "count=%d", ret);
  return ret;
}

// Hands out each entry that passes the IR filter; duplicates are not removed here. On failure
// *entries and *count stay as they were, so the caller must check the result first. On success the
// caller frees the array.
int dbKQ_uniqueList(int irFilter, KqLunEntry** entries, int* count) {
  static const char fn[] = "dbKQ_uniqueList";
  DBG_FCN_IN(fn, KQ_LVL, "ir=%d", irFilter);
  KqFileList list{};
  KqLunEntry* found = nullptr;
  int ret =
      dbKQ_fileScan(&list, static_cast<int>(KQ_NO_LIMIT), irFilter, nullptr, nullptr, &found, 1);
  if (ret >= 0) {
    *entries = found;
    *count = ret;
    ret = 0;
  }
  dbKQ_freeFileList(&list);
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

// Looks up both systems of a session in the first matching entry. Each output buffer needs
// KQ_SYSTEM_LEN + 1 bytes and is written only on success. Returns -1 when no entry matches or the
// scan fails.
int dbKQ_sessInfo(const char* session, char* appSystem, char* bckpSystem) {
  static const char fn[] = "dbKQ_sessInfo";
  DBG_FCN_IN(fn, KQ_LVL, "session=%s", StrOrEmpty(session));
  ERH_ASSERT("dbKQ_sessInfo:sessID=NULL", session != nullptr);
  ERH_ASSERT("dbKQ_sessInfo:sessID too short", strlen(session) >= kSessIdMinLen);
  ERH_ASSERT("dbKQ_sessInfo:appSys=NULL", appSystem != nullptr);
  ERH_ASSERT("dbKQ_sessInfo:bckpSys=NULL", bckpSystem != nullptr);
  // A '-' here marks the user form, such as "2026/12/12-7", which with 12 characters is also the
  // shortest session accepted. File names hold the internal form, so the id is converted first; if
  // that gives null, it is used as it came.
  if (session[kSessNumberPos] == '-') {
    const char* internal = StrFromUserSessionId(session);
    if (internal != nullptr) {
      session = internal;
      DBG_TRACE(KQ_LVL_STEP, "[%s] Using SessID '%s'", fn, session);
    }
  }
  char pattern[kSessInfoPatternLen + 1];
  // "2026/12/12 0001" becomes "2026/12/12 0001 *", 17 characters of the 19 there is room for. The
  // blank before the star keeps a session number from matching a longer one that starts with the
  // same digits.
  snprintf(pattern, sizeof pattern, "%s *", session);
  int ret = -1;
  // A session without a file-name form matches no entry.
  if (sessID2fileName(pattern) != nullptr) {
    KqFileList list{};
    // Two slots are enough to notice a second match, which is only traced. The scan writes
    // straight into this array because allocate is 0, and it clears each slot before parsing into
    // it.
    KqLunEntry found[2];
    KqLunEntry* place = found;
    const int n = dbKQ_fileScan(&list, 2, KQ_IR_ANY, pattern, nullptr, &place, 0);
    if (n == 0)
      DBG_TRACE(KQ_LVL_STEP, "[%s] Could not find any elems in dbKQ that would match: '%s'", fn,
                pattern);
    if (n > 1)
      DBG_TRACE(KQ_LVL_STEP, "[%s] Found more than 1 elem matching pattern[%s]", fn, pattern);
    if (n > 0) {
      StrCopyBuf(appSystem, KQ_SYSTEM_LEN + 1, found[0].appSystem);
      StrCopyBuf(bckpSystem, KQ_SYSTEM_LEN + 1, found[0].bckpSystem);
      ret = 0;
    }
    dbKQ_freeFileList(&list);
  }
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}
