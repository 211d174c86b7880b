// ZR record layer: the readers and the removal of LDEV files.
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "csa.h"
#include "dbg.h"
#include "erh.h"
#include "irdbcmn.h"
#include "irdbzr.h"
#include "irdbzrint.h"
#include "str.h"

// Reads and removes the files of the LDEV group, where a file is named by serial and LDEV number
// and holds one line with a session, its systems and values. The scans share one path: EachName
// lists the group and walks it, EachFile loads each file on the way, and a visitor picks records
// or keeps an error code in a ZrRemembered. EndScan then settles the result of the two plain
// listings and hands out a heap array. The walk consults the marked error after each file, so the
// moment of clearing it matters. Functions for one device build the file name and read it
// directly.
static const char SrcId[] = "$Header: /src/lib/smbdb/dbzr/zrldev.cc /main/1 2026/12/12 vorn $";

namespace {

// Set in both serial and ldev of the extra record that closes a listing.
constexpr uint32_t kEndMark = 0xFFFFFFFFu;
// Written by dbZR_getDev as the session of a device whose file is not listed or cannot be read.
constexpr char kNoSession[] = "-1";

bool Passes(int irFilter, int ir) { return irFilter == ZR_IR_ANY || ir == irFilter; }

// 345 and 298 give "345_298". Two ints take at most 11 characters each, so 24 of the 32 bytes are
// the most ever used.
std::string FileName(int serial, int ldev) {
  char name[32];
  snprintf(name, sizeof name, "%i_%i", serial, ldev);
  return name;
}

// One file of the LDEV group, read and parsed.
struct LdevFile {
  // Borrowed from the walked list, not copied: it must not be kept beyond the visit.
  const char* name;
  // Visitors that take serial and ldev from the name must test this first.
  bool nameOk;
  uint32_t serial, ldev;
  int readError;  // 0, or the code marked by a failed read
  bool empty;
  // Also false after a failed read and for an empty file, so visitors test readError and empty
  // before it; otherwise an empty file would count as a format error.
  bool parsed;
  ZrLdevRecord record;
};

// Has no failure result of its own: the outcome is told by the flags, and the visitor decides
// whether a bad file ends the scan.
LdevFile Load(const char* name) {
  LdevFile f{};
  f.name = name;
  f.nameOk = dbZR_parseName(name, &f.serial, &f.ldev);
  std::string text;
  // A read that failed without marking a code becomes ERH_INTERNAL, so that readError is non-zero
  // for every failed read.
  if (zrI_read(IRDB_TYPE_ZR_LDEV, name, text) != 0)
    f.readError = ErhErrno() != 0 ? ErhErrno() : ERH_INTERNAL;
  f.empty = f.readError == 0 && text.empty();
  f.parsed = f.readError == 0 && !f.empty && dbZR_parseLdevLine(text.c_str(), &f.record);
  return f;
}

// Calls visit(name) for every file of the LDEV group, in list order, until
// it returns false; clearFirst clears the marked error before each file. -1
// when the group cannot be listed, or when a file's operation lost the
// connection: no later file could be read, and its cause stays marked.
template <typename Fn>
int EachName(const char* fn, int noListSeverity, bool clearFirst, Fn visit) {
  char* list = nullptr;
  if (zrI_listGroup(fn, IRDB_TYPE_ZR_LDEV, noListSeverity, &list) != 0) return -1;
  IrdbListWalk walk;
  IrdbListBegin(&walk, list);
  const char* name;
  const char* mtime;
  int ret = 0;
  while (IrdbListNext(&walk, &name, &mtime)) {
    if (clearFirst && ErhErrno() != 0) ERH_CLEAR();
    const bool more = visit(name);
    // Tested before the visitor's answer, so a visitor that stopped because the connection broke
    // still yields -1. An error that the cell manager did answer concerns this file alone and lets
    // the walk go on.
    if (ErhErrno() != 0 && !irdbAnswered()) {
      ret = -1;
      break;
    }
    if (!more) break;
  }
  // The walk is done with the list here; names passed to visit end their life with it.
  SAFE_FREE(list);
  return ret;
}

// The same with every file loaded before visit(file).
template <typename Fn>
int EachFile(const char* fn, int noListSeverity, bool clearFirst, Fn visit) {
  // The loaded file is a temporary that lives until visit returns, so a visitor copies what it
  // wants to keep.
  return EachName(fn, noListSeverity, clearFirst,
                  [&](const char* name) { return visit(Load(name)); });
}

// Hands out a scan's records with their end record.
void HandOut(std::vector<ZrLdevRecord>& records, ZrLdevRecord** list, int* count) {
  *count = static_cast<int>(records.size());
  // Added after the count was taken, so the count leaves it out: three records give a count of 3
  // and an array of four, with the end marks at index 3.
  ZrLdevRecord end{};
  end.ldev = kEndMark;
  end.serial = kEndMark;
  records.push_back(end);
  *list = zrI_heapArray(records, SrcId, __LINE__);
}

// What the session listing keeps of a record until the hand-out. Whole
// records, mostly empty room, in a growing vector and then copied, held the
// listing up to three times over.
struct SessionFirst {
  uint32_t serial, ldev;
  char sessId[ZR_SESSID_LEN + 1];
};

// Hands out the sessions' records, built in the handed-out array, with
// their end record.
void HandOut(const std::vector<SessionFirst>& sessions, ZrLdevRecord** list, int* count) {
  *count = static_cast<int>(sessions.size());
  // One slot more than the sessions, for the end record that the count does not include.
  auto* out = static_cast<ZrLdevRecord*>(SAFE_MALLOC((sessions.size() + 1) * sizeof(ZrLdevRecord)));
  if (out == nullptr) return;
  for (size_t i = 0; i < sessions.size(); ++i) {
    // Fresh memory is set to zero first, so the fields not copied below read as 0 or as empty
    // strings.
    out[i] = ZrLdevRecord{};
    out[i].serial = sessions[i].serial;
    out[i].ldev = sessions[i].ldev;
    StrCopyBuf(out[i].sessId, sessions[i].sessId);
  }
  out[sessions.size()] = ZrLdevRecord{};
  out[sessions.size()].ldev = kEndMark;
  out[sessions.size()].serial = kEndMark;
  *list = out;
}

// Runs before anything can fail, so a scan that cannot list the group leaves a null list and a
// count of 0.
void Begin(ZrLdevRecord** list, int* count) {
  *list = nullptr;
  *count = 0;
}

// A listed record: names from the file name, the session and the date from
// the line.
ZrLdevRecord Listed(const LdevFile& f) {
  ZrLdevRecord r{};
  r.serial = f.serial;
  r.ldev = f.ldev;
  StrCopyBuf(r.sessId, f.record.sessId);
  StrCopyBuf(r.dateTime, f.record.dateTime);
  return r;
}

// The end of a listing scan: the walk's result, the remembered error, and
// the records handed out whenever the group could be listed.
template <typename Found>
int EndScan(const char* fn, int ret, ZrRemembered& bad, std::vector<Found>& out,
            ZrLdevRecord** list, int* count) {
  // A remembered error changes the result but does not hold back the records, so a caller can get
  // -1 together with a list that it has to free. When the walk itself failed, nothing is handed
  // out.
  if (ret == 0) {
    ret = bad.Finish(fn, ret);
    HandOut(out, list, count);
  }
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

}  // namespace

// Lists each session once, by the first file that passes the filter, in list order.
int dbZR_uniqueList(int irFilter, ZrLdevRecord** list, int* count) {
  static const char fn[] = "dbZR_uniqueList";
  DBG_FCN_IN(fn, ZR_LVL, "ir=%d", irFilter);
  Begin(list, count);
  std::vector<SessionFirst> out;
  std::unordered_set<std::string> listed;  // the sessions in out
  ZrRemembered bad;
  const int ret = EachFile(fn, ERH_SEV_1, true, [&](const LdevFile& f) {
    // The comma keeps the code and then returns true, so the scan goes on to the next file.
    if (f.readError != 0) return bad.Keep(f.readError), true;
    if (f.empty) return true;
    if (!f.parsed || !f.nameOk) return bad.Keep(CSA_EFORMAT), true;
    // The filter comes before the insertion: a session whose first file has another ir is still
    // listed by a later file that passes.
    if (!Passes(irFilter, f.record.ir)) return true;
    if (!listed.insert(f.record.sessId).second) return true;
    SessionFirst s{f.serial, f.ldev, {}};
    StrCopyBuf(s.sessId, f.record.sessId);
    out.push_back(s);
    return true;
  });
  return EndScan(fn, ret, bad, out, list, count);
}

// Lists every device that passes the filter, several of one session included.
int dbZR_ldevList(int irFilter, ZrLdevRecord** list, int* count) {
  static const char fn[] = "dbZR_ldevList";
  DBG_FCN_IN(fn, ZR_LVL, "ir=%d", irFilter);
  Begin(list, count);
  std::vector<ZrLdevRecord> out;
  ZrRemembered bad;
  const int ret = EachName(fn, ERH_SEV_1, true, [&](const char* name) {
    uint32_t serial, ldev;
    // The name is checked before loading, so a file with a foreign name is never read and is told
    // apart by its own code.
    if (!dbZR_parseName(name, &serial, &ldev)) return bad.Keep(ERH_BADMSG), true;
    const LdevFile f = Load(name);
    if (f.readError != 0) return bad.Keep(f.readError), true;
    if (f.empty) return true;
    if (!f.parsed) return bad.Keep(CSA_EFORMAT), true;
    if (!Passes(irFilter, f.record.ir)) return true;
    out.push_back(Listed(f));
    return true;
  });
  return EndScan(fn, ret, bad, out, list, count);
}

// Unlike the listings above, this gives whole records and no end record, so callers go by the
// count. An unreadable file fails the call and drops what was collected; an unparsable one is
// passed over, and the call succeeds with CSA_EFORMAT marked.
int dbZR_getDevs(const ZrSessionInfo* info, ZrLdevRecord** list, int* count) {
  static const char fn[] = "dbZR_getDevs";
  DBG_FCN_IN(fn, ZR_LVL, "info=%p", static_cast<const void*>(info));
  Begin(list, count);
  int ret = -1;
  std::vector<ZrLdevRecord> out;
  if (info == nullptr) {
    ERH_MARK(IRDB_EMISSING, 0, fn, ERH_SEV_2);
  } else {
    // A file that does not parse is skipped and marked at the end: a mark
    // standing during the walk would fail the reads after it.
    bool unreadable = false, unparsed = false;
    // Errors are not cleared between files, since the first failed read ends the walk and its
    // cause has to stay marked for the caller.
    ret = EachFile(fn, ERH_SEV_1, false, [&](const LdevFile& f) {
      if (f.readError != 0) return unreadable = true, false;
      if (f.empty) return true;
      if (!f.parsed || !f.nameOk) return unparsed = true, true;
      if (StrCmp(f.record.sessId, info->sessId) != 0 || !Passes(info->ir, f.record.ir)) return true;
      // The line supplies the values, the file name the device numbers.
      ZrLdevRecord r = f.record;
      r.serial = f.serial;
      r.ldev = f.ldev;
      out.push_back(r);
      return true;
    });
    // Needed because the walk returns 0 when a visitor stops it after an answered read error.
    if (unreadable)
      ret = -1;
    else if (ret == 0 && unparsed)
      ERH_MARK(CSA_EFORMAT, 0, fn, ERH_SEV_0);
  }
  if (ret == 0) {
    *list = zrI_heapArray(out, SrcId, __LINE__);
    *count = static_cast<int>(out.size());
  }
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

// An empty file gives 0 with a null record, so a result of 0 alone does not promise a record.
int dbZR_getLDEV_info(int serial, int ldev, ZrLdevRecord** record) {
  static const char fn[] = "dbZR_getLDEV_info";
  DBG_FCN_IN(fn, ZR_LVL, "serial=%d, ldev=%d", serial, ldev);
  *record = nullptr;
  const std::string name = FileName(serial, ldev);
  std::string text;
  int ret = zrI_read(IRDB_TYPE_ZR_LDEV, name.c_str(), text);
  if (ret == 0 && text.empty()) {
    DBG_TRACE(ZR_LVL_STEP, "File %s is empty. Ignoring.", name.c_str());
  } else if (ret == 0) {
    ZrLdevRecord parsed{};
    if (!dbZR_parseLdevLine(text.c_str(), &parsed)) {
      ERH_MARK(CSA_EFORMAT, 0, fn, ERH_SEV_1);
      ret = -1;
    } else {
      parsed.serial = static_cast<uint32_t>(serial);
      parsed.ldev = static_cast<uint32_t>(ldev);
      *record = zrI_heapArray(std::vector<ZrLdevRecord>{parsed}, SrcId, __LINE__);
      if (*record == nullptr) ret = -1;
    }
  }
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

// Removes the files of the whole session to which the given device belongs, not just that device's
// own.
int dbZR_rmDev(const ZrLdevRecord* record) {
  static const char fn[] = "dbZR_rmDev";
  DBG_FCN_IN(fn, ZR_LVL, "record=%p", static_cast<const void*>(record));
  int ret = -1;
  if (record == nullptr) {
    ERH_MARK(IRDB_EMISSING, 0, fn, ERH_SEV_2);
    DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
    return ret;
  }
  const std::string name =
      FileName(static_cast<int>(record->serial), static_cast<int>(record->ldev));
  ZrLdevRecord own{};
  bool listed = false;
  std::string text;
  // Looks the name up in the listing first: a device without a file ends with 0 and nothing
  // removed.
  ret = EachName(fn, ERH_SEV_2, false, [&](const char* file) {
    listed = name == file;
    return !listed;
  });
  if (ret == 0 && listed) {
    if (zrI_read(IRDB_TYPE_ZR_LDEV, name.c_str(), text) != 0) {
      ret = -1;
    } else if (text.empty() || !dbZR_parseLdevLine(text.c_str(), &own)) {
      // A file without a session goes alone.
      if (!text.empty()) ERH_MARK(CSA_EFORMAT, 0, fn, ERH_SEV_0), ret = -1;
      // For an empty file the removal alone decides the result; for an unparsable one it is -1
      // either way.
      if (irdbRemFile(IRDB_TYPE_ZR_LDEV, name.c_str()) != 0) ret = -1;
    } else {
      ZrRemembered bad;
      // The device's own file carries the same session, so this one walk covers it too. The list
      // was fetched beforehand, and a removal that fails is kept while the other files still get
      // their turn.
      ret = EachFile(fn, ERH_SEV_2, true, [&](const LdevFile& f) {
        if (f.readError != 0) return bad.Keep(f.readError), true;
        if (f.empty) return true;
        if (!f.parsed) return bad.Keep(CSA_EFORMAT), true;
        if (StrCmp(f.record.sessId, own.sessId) == 0 && irdbRemFile(IRDB_TYPE_ZR_LDEV, f.name) != 0)
          bad.Keep(ErhErrno());
        return true;
      });
      if (ret == 0) ret = bad.Finish(fn, ret);
    }
  }
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

// Fills a null-terminated array of records in place; serial and ldev of each are the input that
// names its file.
int dbZR_getDev(ZrLdevRecord** records) {
  static const char fn[] = "dbZR_getDev";
  DBG_FCN_IN(fn, ZR_LVL, "records=%p", static_cast<void*>(records));
  char* list = nullptr;
  // A listing that failed tells nothing of the files: no record is filled.
  int ret = irdbListFiles(IRDB_TYPE_ZR_LDEV, &list);
  // The first failed read or parse also ends the loop, leaving the records after it as they were.
  for (ZrLdevRecord** r = records; ret == 0 && r != nullptr && *r != nullptr; ++r) {
    ZrLdevRecord& rec = **r;
    const std::string name = FileName(static_cast<int>(rec.serial), static_cast<int>(rec.ldev));
    bool listed = false;
    IrdbListWalk walk;
    const char* file;
    const char* mtime;
    if (IrdbListBegin(&walk, list) == IRDB_LIST_CODE)
      while (!listed && IrdbListNext(&walk, &file, &mtime)) listed = name == file;
    std::string text;
    // Having no file is an answer, not an error: the result stays 0, whereas a listed file that
    // cannot be read gives -1. An empty file leaves the record untouched.
    if (!listed) {
      StrCopyBuf(rec.sessId, kNoSession);
    } else if (zrI_read(IRDB_TYPE_ZR_LDEV, name.c_str(), text) != 0) {
      StrCopyBuf(rec.sessId, kNoSession);
      ret = -1;
    } else if (!text.empty()) {
      ZrLdevRecord parsed{};
      if (!dbZR_parseLdevLine(text.c_str(), &parsed)) {
        ERH_MARK(CSA_EFORMAT, 0, fn, ERH_SEV_0);
        ret = -1;
      } else {
        // The systems are read but not kept.
        parsed.serial = rec.serial;
        parsed.ldev = rec.ldev;
        StrCopyBuf(parsed.appSystem, rec.appSystem);
        StrCopyBuf(parsed.bckpSystem, rec.bckpSystem);
        // Reached only with a parsed line, so a bad line does not half fill the caller's record.
        rec = parsed;
      }
    }
  }
  SAFE_FREE(list);
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

int dbZR_getSess(const ZrLdevRecord* record, ZrSessionInfo** info) {
  static const char fn[] = "dbZR_getSess";
  DBG_FCN_IN(fn, ZR_LVL, "record=%p", static_cast<const void*>(record));
  *info = nullptr;
  int ret = -1;
  std::string text;
  // Two unsigned 32-bit numbers take at most 10 digits each, 22 bytes with underscore and
  // terminator.
  char name[32];
  ZrLdevRecord parsed{};
  if (record == nullptr) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Missing device entry.");
    ERH_MARK(IRDB_EMISSING, 0, fn, ERH_SEV_2);
  } else if (snprintf(name, sizeof name, "%u_%u", record->serial, record->ldev),
             zrI_read(IRDB_TYPE_ZR_LDEV, name, text) != 0) {
    // the read marked its error
  } else if (text.empty()) {
    // An empty file names no session, so here it is an error, while dbZR_getLDEV_info accepts it.
    ERH_MARK(ERH_INTERNAL, 0, fn, ERH_SEV_1);
  } else if (!dbZR_parseLdevLine(text.c_str(), &parsed)) {
    ERH_MARK(CSA_EFORMAT, 0, fn, ERH_SEV_1);
  } else {
    ZrSessionInfo s{};
    StrCopyBuf(s.sessId, parsed.sessId);
    StrCopyBuf(s.appSystem, parsed.appSystem);
    StrCopyBuf(s.bckpSystem, parsed.bckpSystem);
    *info = zrI_heapArray(std::vector<ZrSessionInfo>{s}, SrcId, __LINE__);
    ret = *info != nullptr ? 0 : -1;
  }
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

// Both buffers must hold ZR_TEXT_LEN + 1 characters; they are emptied before sessId is checked.
int dbZR_sessInfo(const char* sessId, char* appSystem, char* bckpSystem) {
  static const char fn[] = "dbZR_sessInfo";
  DBG_FCN_IN(fn, ZR_LVL, "sessId=%s", StrOrEmpty(sessId));
  appSystem[0] = '\0';
  bckpSystem[0] = '\0';
  int ret = -1;
  if (sessId == nullptr) {
    ERH_MARK(IRDB_EMISSING, 0, fn, ERH_SEV_2);
    DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
    return ret;
  }
  bool found = false;
  ZrRemembered bad;
  ret = EachFile(fn, ERH_SEV_1, true, [&](const LdevFile& f) {
    if (f.readError != 0) return bad.Keep(f.readError), true;
    if (f.empty) return true;
    if (!f.parsed) return bad.Keep(CSA_EFORMAT), true;
    if (StrCmp(f.record.sessId, sessId) != 0) return true;
    // The first match sets the answer, and the walk continues only to compare the session's other
    // files with it.
    if (!found) {
      found = true;
      StrCopyBuf(appSystem, ZR_TEXT_LEN + 1, f.record.appSystem);
      StrCopyBuf(bckpSystem, ZR_TEXT_LEN + 1, f.record.bckpSystem);
      return true;
    }
    if (StrCmp(appSystem, f.record.appSystem) == 0 && StrCmp(bckpSystem, f.record.bckpSystem) == 0)
      return true;
    ERH_MARK(IRDB_EINCONSISTENT, 0, fn, ERH_SEV_1);
    DBG_TRACE(DBG_LEVEL_ERROR, "Inconsistent session info detected in file %s. Exiting!", f.name);
    // Makes the result -1, as if no file had matched; "app bkp" followed by "app other" ends here.
    found = false;
    return false;
  });
  if (ret == 0) ret = bad.Finish(fn, found ? 0 : -1);
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}
