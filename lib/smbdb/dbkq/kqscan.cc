// KQ record layer: listing the LUN entries' names and scanning their files.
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

static const char SrcId[] = "$Header: /src/lib/smbdb/dbkq/kqscan.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr unsigned kFirstNames = 10;    // a name array's first room
constexpr unsigned kMoreNames = 11;     // ... and its growth
constexpr unsigned kFirstEntries = 10;  // an entry array's first room and growth
constexpr char kNoListName[] = "<null>";
constexpr size_t kGroupKeyLen = 27;   // session, blank, timestamp, blank
constexpr size_t kTimestampPos = 16;  // the timestamp in a file name
constexpr size_t kSessInfoPatternLen = 19;
constexpr size_t kSessIdMinLen = 12;  // dbKQ_sessInfo's shortest session
constexpr int kSessNumberPos = 10;

// Where dbKQ_fileList stopped in the lists it walked last, so that a further
// call with one of them goes on from there (a few lists may alternate).
struct ListResume {
  const char* text = nullptr;
  IrdbListWalk walk;
};
constexpr size_t kResumes = 4;
ListResume g_resumes[kResumes];
size_t g_nextResume = 0;  // the record a new list takes

// The walk of a list that was walked before, or NULL.
IrdbListWalk* ResumedWalk(const char* text) {
  for (ListResume& r : g_resumes)
    if (r.text == text) return &r.walk;
  return nullptr;
}

// Starts the walk of a list (forgetting any earlier walk of the same
// text); NULL when it is not a file list.
IrdbListWalk* StartWalk(const char* fn, char* text) {
  for (ListResume& r : g_resumes)
    if (r.text == text) r.text = nullptr;
  ListResume& r = g_resumes[g_nextResume];
  g_nextResume = (g_nextResume + 1) % kResumes;
  r.text = nullptr;
  if (IrdbListBegin(&r.walk, text) != IRDB_LIST_CODE) {
    DBG_TRACE(KQ_LVL_STEP, "[%s] File list in incorrect format.", fn);
    return nullptr;
  }
  r.text = text;
  return &r.walk;
}

// Makes room in a heap array of elements of size bytes, with spare
// cleared elements after the room: first elements when there is none yet,
// else at least more, and as many as there are once that is more (so long
// lists cost linear time); the new part is cleared. False when memory fails
// (the array stays as it was).
bool MakeRoom(void** array, unsigned* room, unsigned first, unsigned more, size_t size,
              unsigned spare) {
  const unsigned add = *room == 0 ? first : (*room > more ? *room : more);
  void* bigger = SAFE_REALLOC(*array, (static_cast<size_t>(*room) + add + spare) * size);
  if (bigger == nullptr) return false;
  memset(static_cast<char*>(bigger) + *room * size, 0, (add + spare) * size);
  *array = bigger;
  *room += add;
  return true;
}

unsigned Smaller(unsigned a, unsigned b) { return a < b ? a : b; }

// A name source holding a name (not a fetched list) is a name array.
bool IsNameArray(char** source) {
  return source[0] != nullptr && source[0][0] != '\0' && atoi(source[0]) != KQ_LIST_CODE;
}

bool Empty(const char* name) { return name == nullptr || name[0] == '\0'; }

}  // namespace

int dbKQ_fileList(char** holder, unsigned maximum, const char* pattern, char*** names,
                  int allocate) {
  static const char fn[] = "dbKQ_fileList";
  DBG_FCN_IN(fn, KQ_LVL, "max=%u, pattern=%s, allocate=%d", maximum, StrOrEmpty(pattern), allocate);
  ERH_ASSERT("dbKQ_fileList:fileList=NULL", holder != nullptr);
  ERH_ASSERT("dbKQ_fileList:names=NULL", names != nullptr);
  ERH_ASSERT("dbKQ_fileList:maxCount=0", maximum != 0);
  if (allocate) *names = nullptr;
  IrdbListWalk* walk = nullptr;
  if (*holder == nullptr) {
    if (irdbListFiles(IRDB_TYPE_KQ_LUN, holder) != 0 || *holder == nullptr)
      DBG_TRACE(KQ_LVL_STEP, "[%s] Problem getting file list.", fn);
    else
      walk = StartWalk(fn, *holder);
  } else if ((walk = ResumedWalk(*holder)) == nullptr) {
    walk = StartWalk(fn, *holder);
  }
  if (walk == nullptr) {
    DBG_FCN_OUT(fn, KQ_LVL, "count=%d", -1);
    return -1;
  }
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
      if (!MakeRoom(&array, &room, Smaller(maximum, kFirstNames), kMoreNames, sizeof(char*), 1))
        break;
      *names = static_cast<char**>(array);
    }
    (*names)[taken++] = const_cast<char*>(name);
  }
  if (taken > 0) qsort(*names, taken, sizeof(char*), dbKQ_cmpNames);
  DBG_FCN_OUT(fn, KQ_LVL, "count=%u", taken);
  return static_cast<int>(taken);
}

int dbKQ_fileScan(char** source, int count, int irFilter, const char* pattern,
                  const char* substring, KqLunEntry** entries, int allocate) {
  static const char fn[] = "dbKQ_fileScan";
  DBG_FCN_IN(fn, KQ_LVL, "count=%d, ir=%d, pattern=%s, grep=%s, allocate=%d", count, irFilter,
             StrOrEmpty(pattern), StrOrEmpty(substring), allocate);
  ERH_ASSERT("dbKQ_fileScan:fileList=NULL", source != nullptr);
  ERH_ASSERT("dbKQ_fileScan:count=0", count != 0);
  ERH_ASSERT("dbKQ_fileScan:kqDevList=NULL", entries != nullptr);
  const unsigned most = static_cast<unsigned>(count);  // -1: no limit
  if (allocate) *entries = nullptr;
  char** names = source;
  char** own = nullptr;
  unsigned available = most;
  if (IsNameArray(source)) {
    DBG_TRACE(KQ_LVL_STEP, "[%s] I've got a list of files as an input. Will not get a new one.",
              fn);
  } else {
    const int listed = dbKQ_fileList(source, most, pattern, &own, 1);
    if (listed <= 0) {
      DBG_TRACE(KQ_LVL_STEP, "[%s] The dbKQ_fileList() returned %s. Breaking out...", fn,
                listed < 0 ? "a negative value" : "0");
      if (own != nullptr) SAFE_FREE(own);
      DBG_FCN_OUT(fn, KQ_LVL, "count=%d", listed < 0 ? -1 : 0);
      return listed < 0 ? -1 : 0;
    }
    names = own;
    available = static_cast<unsigned>(listed);
  }
  unsigned adopted = 0, room = 0;
  for (unsigned i = 0; adopted < most && i < available && !Empty(names[i]); ++i) {
    if (allocate && adopted == room) {
      void* array = *entries;
      if (!MakeRoom(&array, &room, Smaller(most, kFirstEntries), kFirstEntries, sizeof(KqLunEntry),
                    0))
        break;
      *entries = static_cast<KqLunEntry*>(array);
    }
    char* content = nullptr;
    if (irdbGetFile(IRDB_TYPE_KQ_LUN, names[i], &content) != 0 || content == nullptr) {
      DBG_TRACE(DBG_LEVEL_ERROR,
                "*WARNING* Can not get the content of the file '%s' (maybe the consistency "
                "check should be run). Continuing...",
                names[i]);
      // The warning is all the scan reports: the next files must still read.
      if (ErhErrno() != 0) ERH_CLEAR();
      if (content != nullptr) SAFE_FREE(content);
      continue;
    }
    KqLunEntry* e = *entries + adopted;
    if (substring != nullptr && strstr(content, substring) == nullptr) {
      DBG_TRACE(KQ_LVL_STEP, "[%s] Ignoring the '%s' file (grep)", fn, names[i]);
    } else {
      // A slot starts clean, whatever an earlier name's failed parse left.
      memset(static_cast<void*>(e), 0, sizeof *e);
      const int fields = dbKQ_parseEntry(content, e);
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
  if (own != nullptr) SAFE_FREE(own);
  DBG_FCN_OUT(fn, KQ_LVL, "count=%u", adopted);
  return static_cast<int>(adopted);
}

int dbKQ_fileScanLun(char** source, int count, int irFilter, uint32_t lun, const char* substring,
                     KqLunEntry** entries, int allocate) {
  char pattern[KQ_NAME_LEN + 1];
  snprintf(pattern, sizeof pattern, "* * * * %u *", lun);
  return dbKQ_fileScan(source, count, irFilter, pattern, substring, entries, allocate);
}

int dbKQ_fileScanTimeList(char** source, int count, int irFilter, uint64_t timestamp,
                          const char* listName, const char* substring, KqLunEntry** entries,
                          int allocate) {
  char pattern[KQ_NAME_LEN + 1];
  snprintf(pattern, sizeof pattern, "* * %010lu * * %s", static_cast<unsigned long>(timestamp),
           listName != nullptr ? listName : kNoListName);
  return dbKQ_fileScan(source, count, irFilter, pattern, substring, entries, allocate);
}

int dbKQ_fileScanLunList(char** source, int count, int irFilter, uint32_t lun, const char* listName,
                         const char* substring, KqLunEntry** entries, int allocate) {
  char pattern[KQ_NAME_LEN + 1];
  snprintf(pattern, sizeof pattern, "* * * * %u %s", lun,
           listName != nullptr ? listName : kNoListName);
  return dbKQ_fileScan(source, count, irFilter, pattern, substring, entries, allocate);
}

int dbKQ_gimmeOlderSet(int64_t lowMark, const char* listName, int* groups, KqLunEntry** entries) {
  static const char fn[] = "dbKQ_gimmeOlderSet";
  DBG_FCN_IN(fn, KQ_LVL, "lowMark=%ld, list=%s", static_cast<long>(lowMark), StrOrEmpty(listName));
  ERH_ASSERT("dbKQ_gimmeOlderSet:lowTimeMark<0", lowMark >= 0);
  ERH_ASSERT("dbKQ_gimmeOlderSet:groupCount=NULL", groups != nullptr);
  ERH_ASSERT("dbKQ_gimmeOlderSet:kqDevList=NULL", entries != nullptr);
  *entries = nullptr;
  char pattern[KQ_NAME_LEN + 1];
  if (listName != nullptr) snprintf(pattern, sizeof pattern, "* * * * * %s", listName);
  char* holder = nullptr;
  char** names = nullptr;
  const int n =
      dbKQ_fileList(&holder, KQ_NO_LIMIT, listName != nullptr ? pattern : nullptr, &names, 1);
  int ret = n < 0 ? -1 : 0;
  *groups = n < 0 ? -1 : 0;
  int chosen = -1, chosenSize = 0, first = 0;
  unsigned long chosenTime = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && strncmp(names[i], names[first], kGroupKeyLen) == 0) {
      if (first == chosen) ++chosenSize;
      continue;
    }
    first = i;
    ++*groups;
    unsigned long t = 0;
    if (strlen(names[i]) <= kTimestampPos || sscanf(names[i] + kTimestampPos, "%10lu", &t) != 1) {
      DBG_TRACE(DBG_LEVEL_ERROR, "Can't get the timestamp from the '%s' -- run a consistency check",
                names[i]);
      continue;
    }
    if (t >= static_cast<unsigned long>(lowMark) && (chosen < 0 || t < chosenTime)) {
      chosen = i;
      chosenTime = t;
      chosenSize = 1;
    }
  }
  if (chosen >= 0) {
    ret = dbKQ_fileScan(names + chosen, chosenSize, KQ_IR_ANY, nullptr, nullptr, entries, 1);
    if (ret < 0)
      DBG_TRACE(KQ_LVL_STEP, "Problems calling dbKQ_fileScan(), ret=%d", ret);
    else if (ret != chosenSize)
      DBG_TRACE(DBG_LEVEL_ERROR,
                "dbKQ_fileScan() returned different number of elems (%d) than expected (%d) -- "
                "the dbKQ/lun might be corrupted",
                ret, chosenSize);
  }
  if (holder != nullptr) SAFE_FREE(holder);
  if (names != nullptr) SAFE_FREE(names);
  DBG_FCN_OUT(fn, KQ_LVL, "count=%d", ret);
  return ret;
}

int dbKQ_uniqueList(int irFilter, KqLunEntry** entries, int* count) {
  static const char fn[] = "dbKQ_uniqueList";
  DBG_FCN_IN(fn, KQ_LVL, "ir=%d", irFilter);
  char* holder = nullptr;
  KqLunEntry* found = nullptr;
  int ret =
      dbKQ_fileScan(&holder, static_cast<int>(KQ_NO_LIMIT), irFilter, nullptr, nullptr, &found, 1);
  if (ret >= 0) {
    *entries = found;
    *count = ret;
    ret = 0;
  } else if (found != nullptr) {
    SAFE_FREE(found);
  }
  if (holder != nullptr) SAFE_FREE(holder);
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

int dbKQ_sessInfo(const char* session, char* appSystem, char* bckpSystem) {
  static const char fn[] = "dbKQ_sessInfo";
  DBG_FCN_IN(fn, KQ_LVL, "session=%s", StrOrEmpty(session));
  ERH_ASSERT("dbKQ_sessInfo:sessID=NULL", session != nullptr);
  ERH_ASSERT("dbKQ_sessInfo:sessID too short", strlen(session) >= kSessIdMinLen);
  ERH_ASSERT("dbKQ_sessInfo:appSys=NULL", appSystem != nullptr);
  ERH_ASSERT("dbKQ_sessInfo:bckpSys=NULL", bckpSystem != nullptr);
  if (session[kSessNumberPos] == '-') {
    const char* internal = StrFromUserSessionId(session);
    if (internal != nullptr) {
      session = internal;
      DBG_TRACE(KQ_LVL_STEP, "[%s] Using SessID '%s'", fn, session);
    }
  }
  char pattern[kSessInfoPatternLen + 1];
  snprintf(pattern, sizeof pattern, "%s *", session);
  int ret = -1;
  // A session without a file-name form matches no entry.
  if (sessID2fileName(pattern) != nullptr) {
    char* holder = nullptr;
    KqLunEntry found[2];
    KqLunEntry* place = found;
    const int n = dbKQ_fileScan(&holder, 2, KQ_IR_ANY, pattern, nullptr, &place, 0);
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
    if (holder != nullptr) SAFE_FREE(holder);
  }
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}
