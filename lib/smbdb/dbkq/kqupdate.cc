// KQ record layer: rewriting and removing LUN entries.
#include <cerrno>
#include <cstring>

#include "dbg.h"
#include "dbkq.h"
#include "dbkqint.h"
#include "erh.h"
#include "irdbcmn.h"
#include "objname.h"
#include "safemem.h"
#include "str.h"

// Stores KQ LUN entries as files of type IRDB_TYPE_KQ_LUN and removes them, either by entry or by
// file name. dbKQ_updtSess first has NameEntry give each entry a file name in a NameSlot, then
// runs up to four passes in which PushEntry formats, locks, stores and unlocks the entries still
// open. KQ_FLAG_ERROR in an entry and pushed in its slot carry the state from one pass to the
// next. The two erase functions take no lock and go on after most failures. One failed item makes
// the result -1, and work already done on the others is not undone.
static const char SrcId[] = "$Header: /src/lib/smbdb/dbkq/kqupdate.cc /main/1 2026/12/12 vorn $";

// PushEntry locks and unlocks through these two pointers, so other functions of the same signature
// can take their place; 0 has to mean success in both.
int (*kqI_lockFile)(int type, const char* name) = irdbLockFile;
int (*kqI_unlockFile)(int type, const char* name) = irdbUnlockFile;

namespace {

constexpr int kPushPasses = 4;  // the first push and three repeats after lock failures
constexpr int kNumberPos = 10;  // the blank (or '-') before the session number
constexpr char kAnyList[] = "*";

// One entry's file while dbKQ_updtSess pushes it.
struct NameSlot {
  char name[KQ_NAME_LEN + 1];
  // Is 1 from a successful lock until a successful unlock, so a 1 in the final summary shows an
  // unlock that failed.
  int16_t locked;
  int16_t pushed;
};

// A null or empty listName falls back to the entry's own list. NameEntry and PushEntry must be
// given the same choice, or the file name and the line stored in it would disagree.
const char* ListOf(const char* listName, const KqLunEntry& e) {
  return !StrIsEmpty(listName) ? listName : e.listName;
}

void Fail(KqLunEntry& e) { e.flags |= KQ_FLAG_ERROR; }

// Names one entry (step 2 of dbKQ_updtSess): a user-form session is turned
// into internal form first; an entry that cannot be named is marked.
void NameEntry(int i, KqLunEntry& e, const char* list, NameSlot& slot) {
  static const char fn[] = "dbKQ_updtSess";
  if (e.sessId[0] == '\0') {
    Fail(e);
    DBG_TRACE(DBG_LEVEL_ERROR, "Got an empty sessID. Skipping it.");
    return;
  }
  // The exact length also makes the reads at kNumberPos below fall inside the text.
  if (strlen(e.sessId) != static_cast<size_t>(KQ_SESSID_LEN)) {
    Fail(e);
    DBG_TRACE(KQ_LVL_STEP, "The session ID [%s] not in the right size. Skipping it.", e.sessId);
    return;
  }
  if (e.sessId[kNumberPos] == '-') {
    const char* internal = StrFromUserSessionId(e.sessId);
    DBG_TRACE(KQ_LVL_STEP,
              "[%s] Wrong format of the session ID [%s]. Will try to correct that to '%s'", fn,
              e.sessId, StrOrEmpty(internal));
    // An internal form wider than the field is no session of an entry.
    if (internal == nullptr || strlen(internal) > static_cast<size_t>(KQ_SESSID_LEN)) internal = "";
    StrCopyBuf(e.sessId, internal);
    // Tested before the character at kNumberPos, because that position lies behind the terminator
    // of an empty string and may still hold old text.
    if (e.sessId[0] == '\0') {
      Fail(e);
      return;
    }
  }
  if (e.sessId[kNumberPos] != ' ') {
    Fail(e);
    DBG_TRACE(KQ_LVL_STEP, "The session ID [%s] not in the right format. Skipping it.", e.sessId);
  } else if (!dbKQ_entryName(&e, list, slot.name)) {
    Fail(e);
    DBG_TRACE(KQ_LVL_STEP, "Can't create dbKQ filename 4 idx=%d, sessID[%s]", i, e.sessId);
  } else {
    // Clears a mark left by an earlier request, since the passes skip every entry that carries it.
    e.flags &= ~KQ_FLAG_ERROR;
  }
}

// Pushes one named entry (a pass of dbKQ_updtSess); false when it counts
// an error, with *lockFailed set when its lock failed.
bool PushEntry(KqLunEntry& e, const char* list, NameSlot& slot, bool* lockFailed,
               KqFirstError& first) {
  static const char fn[] = "dbKQ_updtSess";
  dbKQ_fillNA(e.lunText);
  dbKQ_fillNA(e.wwn);
  dbKQ_fillNA(e.appSystem);
  dbKQ_fillNA(e.bckpSystem);
  char line[KQ_LINE_SIZE];
  if (!dbKQ_formatEntry(&e, list, line, sizeof line)) {
    Fail(e);
    return false;
  }
  DBG_TRACE(KQ_LVL_DUMP, "[%s] '%s': %s", fn, slot.name, line);
  if (!slot.locked) {
    // A lock failure does not mark the entry with KQ_FLAG_ERROR, unlike a failed format or store.
    // That is what lets the next pass try it again.
    if (kqI_lockFile(IRDB_TYPE_KQ_LUN, slot.name) != 0) {
      DBG_TRACE(KQ_LVL_STEP, "Could not LOCK the '%s' file", slot.name);
      first.Take();
      *lockFailed = true;
      return false;
    }
    slot.locked = 1;
  }
  const bool stored = irdbPutFile(IRDB_TYPE_KQ_LUN, slot.name, line) == 0;
  if (stored) {
    slot.pushed = 1;
    DBG_TRACE(KQ_LVL_STEP, "[%s] The file '%s' created on the CS's dbKQ/lun", fn, slot.name);
  } else {
    Fail(e);
    DBG_TRACE(KQ_LVL_STEP, "Could not PUSH the '%s' file", slot.name);
    // Comes before the unlock below, so the store's error is handed over ahead of one from the
    // unlock.
    first.Take();
  }
  // A failed store does not keep its lock either.
  const int unlocked = kqI_unlockFile(IRDB_TYPE_KQ_LUN, slot.name);
  // A failed unlock does not change the return value: the file is stored, and a retry would only
  // write it again.
  if (unlocked != 0) {
    DBG_TRACE(KQ_LVL_STEP, "Could not UNLOCK the file, retVal = %d", unlocked);
    first.Take();
  } else {
    slot.locked = 0;
  }
  return stored;
}

}  // namespace

int dbKQ_updtSess(const char* listName, KqLunEntry* entries, int count) {
  static const char fn[] = "dbKQ_updtSess";
  DBG_FCN_IN(fn, KQ_LVL, "list=%s, count=%d", StrOrEmpty(listName), count);
  ERH_ASSERT("dbKQ_updtSess:kqDevList=NULL", entries != nullptr);
  ERH_ASSERT("dbKQ_updtSess:count<1", count >= 1);
  // Needs count to be at least 1, as a negative value would turn into a huge size here.
  const size_t slotsSize = static_cast<size_t>(count) * sizeof(NameSlot);
  NameSlot* slots = static_cast<NameSlot*>(SAFE_MALLOC(slotsSize));
  if (slots == nullptr) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Out of memory.");
    DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", -1);
    return -1;
  }
  // The zeros mean not locked, not pushed and an empty name, which is what the traces print for an
  // entry that never got one.
  memset(static_cast<void*>(slots), 0, slotsSize);
  for (int i = 0; i < count; ++i) NameEntry(i, entries[i], ListOf(listName, entries[i]), slots[i]);
  int errors = 0;
  KqFirstError first;
  for (int pass = 0; pass < kPushPasses; ++pass) {
    // Counted afresh in each pass, so the result reflects the last pass and not failures that a
    // retry has cured.
    errors = 0;
    bool lockFailed = false;
    for (int i = 0; i < count; ++i) {
      KqLunEntry& e = entries[i];
      if (slots[i].pushed) continue;
      if (e.flags & KQ_FLAG_ERROR) {
        DBG_TRACE(KQ_LVL_STEP, "[%s] Element '%s' has errors! Skipping it...", fn, slots[i].name);
        ++errors;
      } else if (!PushEntry(e, ListOf(listName, e), slots[i], &lockFailed, first)) {
        ++errors;
      }
    }
    // Only a lock failure is worth another pass. Take three entries, where the second has a bad
    // session ID and the third fails to lock once: pass 0 ends with errors=2 and lockFailed set,
    // pass 1 skips the first, counts the second again and pushes the third, so errors=1 with
    // lockFailed false ends the loop and the result is -1.
    if (errors == 0 || !lockFailed || pass + 1 == kPushPasses) break;
    DBG_TRACE(KQ_LVL_STEP,
              "[%s] Errors encountered, will retry PUSH operation: %d errors, %d retry cnt", fn,
              errors, pass + 1);
  }
  if (DbgIsLevelOn(KQ_LVL_STEP)) {
    int pushed = 0;
    for (int i = 0; i < count; ++i) pushed += slots[i].pushed;
    DBG_TRACE(KQ_LVL_STEP, "[%s] Summary: %d elements pushed, err.count = %d", fn, pushed, errors);
    for (int i = 0; i < count; ++i)
      DBG_TRACE(KQ_LVL_STEP, "%d: pushed=%d locked=%d error=%u '%s'", i, slots[i].pushed,
                slots[i].locked, entries[i].flags & KQ_FLAG_ERROR, slots[i].name);
  }
  SAFE_FREE(slots);
  const int ret = errors != 0 ? -1 : 0;
  // A success leaves nothing marked (a lock that failed before a retry, an
  // unlock that failed after its store), which would fail the caller's next
  // request.
  if (ret != 0) first.Restore();
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

// Builds a name pattern per entry and removes the files it finds. Only a null listName becomes
// "*"; an empty one is passed on as it is, and the entry's own list is not consulted, unlike in
// dbKQ_updtSess.
int dbKQ_eraseDev(const char* listName, KqLunEntry* entries, int count) {
  static const char fn[] = "dbKQ_eraseDev";
  DBG_FCN_IN(fn, KQ_LVL, "list=%s, count=%d", StrOrEmpty(listName), count);
  ERH_ASSERT("dbKQ_eraseDev:kqDevList=NULL", entries != nullptr);
  ERH_ASSERT("dbKQ_eraseDev:count<1", count >= 1);
  const char* list = listName != nullptr ? listName : kAnyList;
  int errors = 0;
  KqFirstError first;
  for (int i = 0; i < count; ++i) {
    KqLunEntry& e = entries[i];
    char pattern[KQ_NAME_LEN + 1];
    // Zeroed because dbKQ_freeFileList below also runs when no pattern could be built and
    // dbKQ_fileList was never called.
    KqFileList files{};
    char** names = nullptr;
    const int n = dbKQ_entryName(&e, list, pattern)
                      ? dbKQ_fileList(&files, KQ_NO_LIMIT, pattern, &names, 1)
                      : 0;
    // Finding nothing counts as an error and leads to -1, but the remaining entries are still
    // handled.
    if (n <= 0) {
      DBG_TRACE(KQ_LVL_STEP, "[%s] Can't find the trace of sessID[%s], elem# %d. Ignoring...", fn,
                e.sessId, i);
      Fail(e);
      ++errors;
      first.Take();
    }
    if (n > 1)
      DBG_TRACE(DBG_LEVEL_ERROR,
                "Found %d elems where 1 is expected for a pattern[%s]. Erasing all...", n, pattern);
    for (int k = 0; k < n; ++k) {
      const int removed = irdbRemFile(IRDB_TYPE_KQ_LUN, names[k]);
      if (removed != 0) {
        DBG_TRACE(KQ_LVL_STEP, "[%s] Problems erasing elem# %d/%d '%s' from dbKQ, retVal=%d", fn, k,
                  n, names[k], removed);
        Fail(e);
        ++errors;
        first.Take();
      }
    }
    dbKQ_freeFileList(&files);
    if (names != nullptr) SAFE_FREE(names);
  }
  // Needs no test of the result, since here each Take goes with an ++errors; in dbKQ_updtSess an
  // error can be taken and the request still succeed.
  first.Restore();
  const int ret = errors != 0 ? -1 : 0;
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

// Stops at the first null or empty name even when count is larger. With count=5, an empty names[3]
// and a failure on names[1] that was answered, two files go, the summary says 2/3 and the result
// is -1.
int dbKQ_eraseFileList(char** names, int count) {
  static const char fn[] = "dbKQ_eraseFileList";
  DBG_FCN_IN(fn, KQ_LVL, "count=%d", count);
  ERH_ASSERT("dbKQ_eraseFileList:fileList=NULL", names != nullptr);
  ERH_ASSERT("dbKQ_eraseFileList:fileList[0]=NULL", names[0] != nullptr);
  ERH_ASSERT("dbKQ_eraseFileList:count<1", count >= 1);
  int deleted = 0, errors = 0;
  for (int i = 0; i < count && !StrIsEmpty(names[i]); ++i) {
    if (irdbRemFile(IRDB_TYPE_KQ_LUN, names[i]) == 0) {
      DBG_TRACE(KQ_LVL_STEP, "[%s] Deleted the dbKQ/lun file element '%s'", fn, names[i]);
      ++deleted;
      continue;
    }
    DBG_TRACE(DBG_LEVEL_ERROR,
              "Could not delete the '%s' dbKQ/lun file element: errno=%d, ErhErrno()=%d", names[i],
              errno, ErhErrno());
    ++errors;
    // A lost connection removes no other file: its mark tells the caller why.
    if (!irdbAnswered()) break;
    ERH_CLEAR();
  }
  DBG_TRACE(KQ_LVL_STEP, "[%s] Summary: Deleted %d/%d entries, err. count = %d", fn, deleted,
            deleted + errors, errors);
  const int ret = errors != 0 ? -1 : 0;
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}
