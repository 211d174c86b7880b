// The two read-mostly jobs of vorndbkq over every LUN entry: the listings
// (sessions, the LUNs of a session, the entries by LUN) and the
// consistency check, which compares each entry's file name with its content
// and rewrites the entries it can repair.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli.h"
#include "csa.h"
#include "dbg.h"
#include "dbkq/dbkq.h"
#include "erh.h"
#include "irdbcmn.h"
#include "objname.h"
#include "safemem.h"
#include "str.h"
#include "vorndbkq.h"

static const char SrcId[] = "$Header: /src/cli/vorndbkq/kqlist.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 99;
constexpr char kNoUserForm[] = "<null>";
constexpr int kTimeLen = 255;
constexpr int kSessionCompareLen = 16;
constexpr int kMonthLen = 8;  // "YYYY/MM/" of a session id
constexpr size_t kWwnDigits = 32;
constexpr int kWwnLunAt = 16;  // the LUN's four hexadecimal digits in a WWN
// Fields of a file name read at least for its timestamp and its LUN to count.
constexpr int kTimestampFields = 2;
constexpr int kLunFields = 3;
constexpr int kNumberRoom = 31;  // a number's word in a file name; a longer one is out of range

// The listing line of an entry's session, time and list name.
constexpr char kSessionLine[] = "%-13s %s %s\n";
constexpr char kLunLine[] = "%4u %-32s %s\n";
constexpr char kLunPrefix[] = "%4u ";

// The user form of an internal session id, or "<null>".
const char* UserForm(const char* sessId) {
  const char* user = StrToUserSessionId(sessId);
  return user != nullptr ? user : kNoUserForm;
}

// The local time of t with format into out; false when t has none.
bool LocalTime(int64_t t, const char* format, char* out, size_t size) {
  out[0] = '\0';
  const time_t when = static_cast<time_t>(t);
  tm local{};
  return localtime_r(&when, &local) != nullptr && strftime(out, size, format, &local) > 0;
}

// The list name of a file name: what follows its fifth word.
void NameListName(const char* name, char* listName) {
  listName[0] = '\0';
  if (sscanf(name, "%*s %*s %*u %*s %*u %257[^\r\n]", listName) != 1) listName[0] = '\0';
}

void PrintSessionLine(const KqLunEntry& e, const char* name) {
  char listName[KQ_LISTNAME_LEN + 1];
  char when[kTimeLen + 1];
  NameListName(name, listName);
  LocalTime(e.timestamp, "%H:%M:%S", when, sizeof when);
  ConPrintf(kSessionLine, UserForm(e.sessId), when, listName);
}

// Prints one entry of the listing; last holds the session printed last.
void PrintEntry(const KqLunEntry& e, const char* name, int listing, char* last) {
  switch (listing) {
    case KqListSessions:
      if (last[0] != '\0' && strncmp(e.sessId, last, kSessionCompareLen) == 0) {
        DBG_TRACE(kTraceLevel, "[%s] Ignoring entry 4 SessID[%s], lun %u", "print_Sessions",
                  e.sessId, e.lun);
        return;
      }
      StrCopyBuf(last, kSessionCompareLen + 1, e.sessId);
      PrintSessionLine(e, name);
      return;
    case KqListLuns:
      ConPrintf(kLunLine, e.lun, e.wwn, e.lunText);
      return;
    default:
      ConPrintf(kLunPrefix, e.lun);
      PrintSessionLine(e, name);
      return;
  }
}

// Lists every name of group 150 matching pattern into *names; the count, or
// -1 after reporting why the group cannot be listed.
int ListNames(const char* fn, const char* pattern, KqFileList* list, char*** names) {
  const int n = dbKQ_fileList(list, KQ_NO_LIMIT, pattern, names, 1);
  if (n >= 0) return n;
  DBG_TRACE(DBG_LEVEL_ERROR,
            "Could not retrieve dbKQ data from the %s host: ErhErrno()=%d, errno=%d\n",
            KqOpts.server, ErhErrno(), errno);
  KqReport(fn, ERH_SEV_ERROR, KqMsgListFailed, KqOpts.server, ErhGetMsg());
  return -1;
}

// The entry of one file name into e (cleared first): 1, 0 when the scan
// passes it over (the cell manager's error answer, a bad record, the IR
// filter), -1 when the connection failed (marked).
int ScanOne(char** name, int irFilter, KqLunEntry* e) {
  *e = KqLunEntry{};
  KqLunEntry* place = e;
  return dbKQ_fileScanNames(name, 1, irFilter, nullptr, &place, 0);
}

// The entry of one file name into e (cleared first); false, with the reason
// marked, when the file cannot be read or its line does not parse (a bad
// record).
bool ReadEntry(const char* name, KqLunEntry* e) {
  *e = KqLunEntry{};
  char* content = nullptr;
  if (irdbGetFile(IRDB_TYPE_KQ_LUN, name, &content) != 0) return false;
  const bool whole = dbKQ_parseEntry(StrOrEmpty(content), e) == KQ_ENTRY_FIELDS;
  if (content != nullptr) SAFE_FREE(content);
  if (!whole) ERH_MARK(CSA_EFORMAT, 0, "dbKQ_parseEntry", ERH_SEV_0);
  return whole;
}

// The answer words and the state of the questions of one check.
struct Asking {
  bool on;
  char yes[KqAnswerWordLen + 1];
  char no[KqAnswerWordLen + 1];
  char all[KqAnswerWordLen + 1];
};

// What a file name says: the fields read and their values.
struct NameFacts {
  int fields;
  char sessId[KQ_SESSID_LEN + 1];
  int64_t timestamp;
  char wwn[KQ_WWN_LEN + 1];
  unsigned lun;
  char listName[KQ_LISTNAME_LEN + 1];
};

NameFacts ReadName(const char* name) {
  NameFacts f{};
  // The numbers are read as words, each whole and in its range: a timestamp
  // or a LUN that does not read ends the name's fields there.
  char lun[kNumberRoom + 1];
  int sessEnd = 0, lunEnd = 0;
  if (sscanf(name, "%15[0-9./ ]%n", f.sessId, &sessEnd) == 1) {
    f.fields = 1;
    const char* stamp = name + sessEnd;
    while (isspace(static_cast<unsigned char>(*stamp))) ++stamp;
    const int digits = dbKQ_nameTimestamp(stamp, &f.timestamp);
    const char* rest = stamp + digits;
    if (digits > 0) {
      const int more = sscanf(rest, " %255s %31s%n %257[^\r\n]", f.wwn, lun, &lunEnd, f.listName);
      f.fields = kTimestampFields + (more > 0 ? more : 0);
    }
    const char after = rest[lunEnd];
    if (f.fields > kLunFields &&
        ((after != '\0' && isspace(static_cast<unsigned char>(after)) == 0) ||
         StrToUintInRange(lun, 0, UINT32_MAX, &f.lun) != 1)) {
      f.fields = kLunFields;
      f.listName[0] = '\0';
    }
  }
  sessID2fileName(f.sessId);
  return f;
}

bool SessionReads(const char* id) {
  char y[5], m[3], d[3], n[5];
  return sscanf(id, "%4[0-9]/%2[0-9]/%2[0-9] %4[0-9]", y, m, d, n) == 4;
}

// Decides on the session id; true when a rewrite repairs the entry.
bool RepairSession(const NameFacts& f, KqLunEntry& e) {
  static const char fn[] = "run_consistency_check";
  if (f.fields == 0) return true;
  if (!SessionReads(f.sessId)) {
    DBG_TRACE(kTraceLevel, "[%s] Could not parse the sessID from the filename.", fn);
    return true;
  }
  if (!SessionReads(e.sessId)) {
    StrCopyBuf(e.sessId, f.sessId);
    DBG_TRACE(kTraceLevel, "[%s] Will use filename's sessID [%s] (sscanf)", fn, e.sessId);
    return true;
  }
  if (f.timestamp != e.timestamp) {
    DBG_TRACE(kTraceLevel,
              "[%s] Could not make a decision which sessID to take: timestamps are corrupted too.",
              fn);
    return false;
  }
  char date[kTimeLen + 1];
  if (!LocalTime(e.timestamp, "%Y/%m/%d", date, sizeof date)) {
    DBG_TRACE(kTraceLevel,
              "[%s] Could not make a decision which sessID to take: strftime() failed.", fn);
    return false;
  }
  if (strncmp(date, e.sessId, kMonthLen) == 0) {
    DBG_TRACE(kTraceLevel, "[%s] The sessID in file looks OK. Will correct one in the filename",
              fn);
    return true;
  }
  if (strncmp(date, f.sessId, kMonthLen) == 0) {
    StrCopyBuf(e.sessId, f.sessId);
    DBG_TRACE(kTraceLevel, "[%s] Will use filename's sessID [%s] (timestamp)", fn, e.sessId);
    return true;
  }
  DBG_TRACE(kTraceLevel, "[%s] Could not make a decision which sessID to take based on timestamps",
            fn);
  return false;
}

bool RepairTimestamp(const NameFacts& f, KqLunEntry& e) {
  static const char fn[] = "run_consistency_check";
  if (f.fields < kTimestampFields) {
    DBG_TRACE(kTraceLevel, "[%s] The timestamp in filename is not parsable. Will update", fn);
    return true;
  }
  if (e.timestamp <= 0) {
    e.timestamp = f.timestamp;
    DBG_TRACE(kTraceLevel,
              "[%s] The timestamp in the file is corrupted. Updating with the filename's one", fn);
    return true;
  }
  if (f.timestamp <= 0) {
    DBG_TRACE(kTraceLevel, "[%s] The timestamp in the filename is corrupted.", fn);
    return true;
  }
  DBG_TRACE(kTraceLevel, "[%s] Could not make a decision on which timestamp to take", fn);
  return false;
}

bool RepairLun(const NameFacts& f, KqLunEntry& e) {
  static const char fn[] = "run_consistency_check";
  if (f.fields < kLunFields) {
    DBG_TRACE(kTraceLevel, "[%s] The lun# in filename is not parsable. Will update", fn);
    return true;
  }
  if (e.lun == 0) {
    e.lun = f.lun;
    DBG_TRACE(kTraceLevel,
              "[%s] The lun# in the file is corrupted. Updating with the filename's one", fn);
    return true;
  }
  if (f.lun == 0) {
    DBG_TRACE(kTraceLevel, "[%s] The lun# in the filename is corrupted.", fn);
    return true;
  }
  if (strlen(e.wwn) != kWwnDigits) {
    DBG_TRACE(kTraceLevel, "[%s] The WWN is corrupted. Can't make a decision which lun# to take.",
              fn);
    return false;
  }
  unsigned lun = 0;
  if (sscanf(e.wwn + kWwnLunAt, "%4x", &lun) != 1) {
    DBG_TRACE(kTraceLevel, "[%s] Could not get a lun# out of WWN", fn);
    return false;
  }
  e.lun = lun;
  DBG_TRACE(kTraceLevel, "[%s] Setting up a new lun# (%d) acquired from WWN", fn, e.lun);
  return true;
}

// Asks before a repair; true when the entry is to be repaired.
bool RepairWanted(Asking& ask, const KqLunEntry& e) {
  if (!ask.on) return true;
  KqPrintMsg(KqMsgRepairQuestion, UserForm(e.sessId), e.lun, ask.yes, ask.no, ask.all);
  char answer[KqAnswerLen + 1] = "";
  KqReadAnswer(answer);
  if (KqAnswerIs(answer, ask.all)) {
    ask.on = false;
    return true;
  }
  return KqAnswerIs(answer, ask.yes);
}

// Rewrites the entry under its repaired name and removes the old file;
// true when the entry is consistent afterwards.
bool Rewrite(const char* oldName, const NameFacts& f, KqLunEntry& e) {
  static const char fn[] = "run_consistency_check";
  DBG_TRACE(kTraceLevel, "[%s] Will try to re-write the entry", fn);
  const char* listName = f.listName[0] != '\0' ? f.listName : e.listName;
  if (dbKQ_updtSess(f.listName, &e, 1) != 0) {
    KqReport(fn, ERH_SEV_2, KqMsgRewriteFailed, UserForm(e.sessId), e.lun, ErhGetMsg());
    ERH_CLEAR();
    return false;
  }
  char newName[KQ_NAME_LEN + 1];
  if (dbKQ_entryName(&e, listName, newName) && strcmp(newName, oldName) == 0) return true;
  if (irdbRemFile(IRDB_TYPE_KQ_LUN, oldName) != 0) {
    KqReport(fn, ERH_SEV_0, KqMsgOldEntryKept, oldName, ErhGetMsg());
    ERH_CLEAR();
    return false;
  }
  DBG_TRACE(kTraceLevel, "[%s] Deleted entry '%s'", fn, oldName);
  return true;
}

// Checks one entry; 1 when it counts as an error, else 0.
int CheckEntry(char** name, Asking& ask) {
  const NameFacts f = ReadName(*name);
  KqLunEntry e;
  if (!ReadEntry(*name, &e)) {
    KqPrintMsg(KqMsgEntryUnreadable, *name, ErhGetMsg());
    ERH_CLEAR();
    return 1;
  }
  bool mismatch = false, repair = false;
  if (strncmp(f.sessId, e.sessId, kSessionCompareLen) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Session IDs (%s,%s) don't match with the '%s' dbKQ entry.",
              f.sessId, e.sessId, *name);
    mismatch = true;
    repair |= RepairSession(f, e);
  }
  if (f.timestamp != e.timestamp) {
    DBG_TRACE(DBG_LEVEL_ERROR,
              "Timestamps (%" PRId64 "/%" PRId64 ") don't match with the '%s' dbKQ entry.",
              f.timestamp, e.timestamp, *name);
    mismatch = true;
    repair |= RepairTimestamp(f, e);
  }
  if (f.lun != e.lun) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Lun information (%u/%u) doesn't match with the '%s' dbKQ entry.",
              f.lun, e.lun, *name);
    mismatch = true;
    repair |= RepairLun(f, e);
  }
  if (repair) {
    if (!RepairWanted(ask, e)) return 0;
    if (Rewrite(*name, f, e)) mismatch = false;
  }
  return mismatch ? 1 : 0;
}

}  // namespace

int print_Sessions(const char* pattern, int listing) {
  static const char fn[] = "print_Sessions";
  DBG_FCN_IN(fn, kTraceLevel, "pattern=%s, listing=%d", StrOrEmpty(pattern), listing);
  const int irFilter = KqOpts.ir ? 1 : KQ_IR_ANY;
  KqFileList list{};
  char** names = nullptr;
  const int n = ListNames(fn, pattern, &list, &names);
  int exitV = KqExitOk;
  if (n <= 0) {
    if (n == 0) KqPrintMsg(KqMsgNoEntry);
    exitV = KqExitFailed;
  } else {
    if (!(KqOpts.flags & KqFlagNoHeader)) KqPrintMsg(listing);
    char last[kSessionCompareLen + 1] = "";
    KqLunEntry e;
    ConListingBegin();
    // A bad record is passed over (the consistency check names it), as is
    // an entry the cell manager answers with an error; a failed connection
    // ends the listing.
    for (int i = 0; i < n && exitV == KqExitOk; ++i) {
      const int found = ScanOne(&names[i], irFilter, &e);
      if (found > 0) PrintEntry(e, names[i], listing, last);
      if (found < 0) {
        KqReport(fn, ERH_SEV_ERROR, KqMsgEntryUnreadable, names[i], ErhGetMsg());
        ERH_CLEAR();
        exitV = KqExitFailed;
      }
    }
    ConListingEnd();
  }
  SAFE_FREE(names);
  dbKQ_freeFileList(&list);
  DBG_FCN_OUT(fn, kTraceLevel, "exitV=%d", exitV);
  return exitV;
}

int run_consistency_check(void) {
  static const char fn[] = "run_consistency_check";
  DBG_FCN_IN(fn, kTraceLevel, "flags=%d", KqOpts.flags);
  Asking ask{};
  ask.on = !(KqOpts.flags & KqFlagForce);
  if (ask.on) {
    KqAnswerWord(KqMsgYes, ask.yes);
    KqAnswerWord(KqMsgNo, ask.no);
    KqAnswerWord(KqMsgAll, ask.all);
  }
  KqFileList list{};
  char** names = nullptr;
  const int n = ListNames(fn, nullptr, &list, &names);
  int errors = 0;
  // The check goes on only while the connection stands: after a failed one
  // it ends with the message of the entry it failed at, without a verdict
  // (as after a failed listing).
  bool checking = n >= 0;
  if (n == 0) DBG_TRACE(kTraceLevel, "No sessions found!");
  if (n > 0 && !(KqOpts.flags & KqFlagNoHeader)) KqPrintMsg(KqMsgCheckHeader, KqOpts.server, n);
  for (int i = 0; i < n && checking; ++i) {
    errors += CheckEntry(&names[i], ask);
    checking = irdbAnswered() != 0;
  }
  if (checking) KqPrintMsg(errors > 0 ? KqMsgCheckErrors : KqMsgCheckOk);
  SAFE_FREE(names);
  dbKQ_freeFileList(&list);
  DBG_FCN_OUT(fn, kTraceLevel, "errors=%d", errors);
  return !checking || errors > 0 ? KqExitFailed : KqExitOk;
}
