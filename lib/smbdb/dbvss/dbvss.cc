// The generic operations of the VSS record store: opening the access layer,
// unique ids from the counter files, storing, selecting and removing records
// through a kind's descriptor.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmninit.h"
#include "dbg.h"
#include "dbvssint.h"
#include "erh.h"
#include "irdbcmn.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/smbdb/dbvss/dbvss.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kFirstRoom = 10;  // records the select array starts with; it doubles when full
constexpr int kUnlockTries = 100;

char* RecordAt(void* records, const VssItemDescriptor* desc, int i) {
  return static_cast<char*>(records) + i * desc->recordSize;
}

// Unlocks, repeating while it fails (bounded) and the connection stands.
void Unlock(int type, const char* name) {
  for (int i = 0; i < kUnlockTries && irdbUnlockFile(type, name) != 0; ++i) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Failed to unlock the file %s.", name);
    if (!irdbAnswered()) return;
  }
}

// The file name of a record id: the id in signed decimal. The probe for a
// free id and the store both name the file by it, so a probe never passes a
// stored record by.
std::string RecordName(uint32_t id) { return std::to_string(static_cast<int32_t>(id)); }

// After a failed get: true, with the mark cleared, when the cell manager
// answered that the file does not exist.
bool NotFound() {
  if (!irdbNotFound()) return false;
  ERH_CLEAR();
  return true;
}

// The counter text's number: an unsigned decimal at its start.
bool ReadCounter(const char* text, uint32_t* value) {
  const char* p = text;
  if (*p < '0' || *p > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = strtoull(p, &end, 10);
  if (errno != 0 || n > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

// The list of the kind's group: 0 and the text, 1 for an empty group, -1.
int ListGroup(const char* fcn, int type, char** list, int emptySeverity, const char* badFormat) {
  if (irdbListFiles(type, list) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Problem getting file list.");
    return -1;
  }
  if (StrIsEmpty(*list)) {
    ERH_MARK(VSS_EEMPTY, 0, fcn, emptySeverity);
    DBG_TRACE(VSS_LVL, "File list is empty.");
    return 1;
  }
  IrdbListWalk walk;
  if (IrdbListBegin(&walk, *list) != IRDB_LIST_CODE) {
    ERH_MARK(ERH_BADMSG, 0, fcn, ERH_SEV_1);
    DBG_TRACE(DBG_LEVEL_ERROR, "%s", badFormat);
    return -1;
  }
  return 0;
}

// The first error of a walk over the files, marked again at its end, with
// the system's text that said why, when nothing is marked any more.
struct FirstError {
  int code = 0;
  std::string sysErr;
  void Remember() {
    if (code != 0) return;
    code = ErhErrno();
    sysErr = ErhGetSysErr();
  }
  void Remark(const char* fcn) const {
    if (code == 0 || ErhErrno() != 0) return;
    ERH_MARK(code, 0, fcn, ERH_SEV_1);
    ErhSetSysErr(sysErr.c_str());
  }
};

// The file list of a group, freed at the end of its scope.
struct GroupFiles {
  char* list = nullptr;
  ~GroupFiles() { SAFE_FREE(list); }
  // Calls visit(name) for each file, with no error marked before each call,
  // until it returns false.
  template <typename Visit>
  void Each(Visit visit) {
    IrdbListWalk walk;
    IrdbListBegin(&walk, list);
    const char* name = nullptr;
    const char* mtime = nullptr;
    while (IrdbListNext(&walk, &name, &mtime)) {
      ERH_CLEAR();
      if (!visit(name)) return;
    }
  }
};

void* Allocate(int64_t size) {
  void* p = SAFE_MALLOC(size);
  if (p == nullptr) DBG_TRACE(DBG_LEVEL_ERROR, "Problem allocating return buffer.");
  return p;
}

// kGetFailed: the cell manager answered the get with an error; kLost: the
// connection failed (or the answer could not be read), so nothing more can
// be read.
enum class Read { kRecord, kNoText, kGetFailed, kLost, kBadRecord };

// Gets and parses one file of the group into the record (traced).
Read ReadRecord(const VssItemDescriptor* desc, const char* name, void* record, int full) {
  char* text = nullptr;
  if (irdbGetFile(desc->type, name, &text) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Can not get file '%s' context.", name);
    return irdbAnswered() ? Read::kGetFailed : Read::kLost;
  }
  if (StrIsEmpty(text)) {
    DBG_TRACE(VSS_LVL, "File %s is empty. Ignoring.", name);
    SAFE_FREE(text);
    return Read::kNoText;
  }
  const int rc = desc->parse(text, record, full);
  SAFE_FREE(text);
  if (rc == 0) return Read::kRecord;
  DBG_TRACE(DBG_LEVEL_ERROR, "Problem parsing the file. Ignoring.");
  desc->free(record);
  return Read::kBadRecord;
}

}  // namespace

int dbVss_init(int flag) {
  char* host = nullptr;
  if (CliReadCSHost(&host) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Can not get Cell Server Name.");
    return -1;
  }
  const int rc = irdbInit(host, flag, 0, IRDB_TYPE_VSS_COUNTER);
  if (rc != 0) DBG_TRACE(DBG_LEVEL_ERROR, "Can not connect to the Cell Server %s.", host);
  SAFE_FREE(host);
  return rc == 0 ? 0 : -1;
}

int dbVss_exit(void) {
  if (irdbExit() == 0) return 0;
  DBG_TRACE(DBG_LEVEL_ERROR, "Problem disconnecting from Cell Server.");
  return -1;
}

int dbVss_getUniqueDbId(int type, uint32_t* id) {
  static const char fcn[] = "dbVss_getUniqueDbId";
  const char* counter = getCounterName(type);
  if (StrIsEmpty(counter)) {
    ERH_MARK(ERH_BADPARAM, 0, fcn, ERH_SEV_2);
    DBG_TRACE(DBG_LEVEL_ERROR, "Counter name not specified!");
    return -1;
  }
  if (irdbLockFile(IRDB_TYPE_VSS_COUNTER, counter) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Can not lock the counter file %s.", counter);
    return -1;
  }
  int rc = 0;
  uint32_t candidate = 0;
  char* text = nullptr;
  if (irdbGetFile(IRDB_TYPE_VSS_COUNTER, counter, &text) != 0) {
    if (NotFound()) {
      DBG_TRACE(VSS_LVL, "Counter %s not found on CS. ", counter);
      DBG_TRACE(VSS_LVL, "New counter will be created and set to 0.");
    } else {
      DBG_TRACE(DBG_LEVEL_ERROR, "Can not read the counter %s.", counter);
      rc = -1;
    }
  } else if (!ReadCounter(StrOrEmpty(text), &candidate)) {
    ERH_MARK(VSS_EBADFORMAT, 0, fcn, ERH_SEV_2);
    DBG_TRACE(DBG_LEVEL_ERROR, "Failed to parse the counter contents (r = %d)!", 0);
    rc = -1;
  } else {
    ++candidate;
  }
  SAFE_FREE(text);
  if (rc == 0) {
    // Ids whose file exists already are passed over, once round at most. An
    // id is free only when the cell manager says its file does not exist: a
    // get that failed otherwise may hide a stored record.
    const uint32_t start = candidate;
    char* probe = nullptr;
    while (rc == 0 && irdbGetFile(type, RecordName(candidate).c_str(), &probe) == 0) {
      SAFE_FREE(probe);
      if (++candidate == start) {
        DBG_TRACE(DBG_LEVEL_ERROR, "Every id of the counter %s is in use.", counter);
        rc = -1;
      }
    }
    if (rc == 0 && !NotFound()) {
      DBG_TRACE(DBG_LEVEL_ERROR, "Can not tell whether the id %u is free.", candidate);
      rc = -1;
    }
  }
  if (rc == 0) {
    if (irdbPutFile(IRDB_TYPE_VSS_COUNTER, counter, std::to_string(candidate).c_str()) != 0) {
      DBG_TRACE(DBG_LEVEL_ERROR, "Failed to update the counter %s.", counter);
      rc = -1;
    } else {
      *id = candidate;
    }
  }
  Unlock(IRDB_TYPE_VSS_COUNTER, counter);
  return rc;
}

int dbVss_updtItem(const VssItemDescriptor* desc, const void* record, uint32_t* id) {
  if (dbVss_getUniqueDbId(desc->type, id) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Failed to get a unique database ID!");
    return -1;
  }
  const std::string name = RecordName(*id);
  char* text = nullptr;
  if (desc->build(record, &text) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Failed to build the file content.");
    return -1;
  }
  int rc = 0;
  if (irdbLockFile(desc->type, name.c_str()) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Can not lock the file %s.", name.c_str());
    rc = -1;
  } else {
    if (irdbPutFile(desc->type, name.c_str(), text) != 0) {
      DBG_TRACE(DBG_LEVEL_ERROR, "Failed to store the file %s.", name.c_str());
      rc = -1;
    }
    Unlock(desc->type, name.c_str());
  }
  SAFE_FREE(text);
  return rc;
}

int dbVss_getItems(const VssItemDescriptor* desc, const void* pattern, int query, void** records,
                   int* count) {
  static const char fcn[] = "dbVss_getItems";
  *records = nullptr;
  *count = 0;
  GroupFiles files;
  const int listed =
      ListGroup(fcn, desc->type, &files.list, ERH_SEV_1, "File list is not in correct format.");
  if (listed != 0) return listed > 0 ? 0 : -1;
  int room = kFirstRoom;
  void* out = Allocate(room * desc->recordSize);
  if (out == nullptr) return -1;
  int rc = 0;
  bool lost = false;
  FirstError first;
  files.Each([&](const char* name) {
    void* record = RecordAt(out, desc, *count);
    const Read read = ReadRecord(desc, name, record, query != VSS_QUERY_ALL);
    if (read == Read::kLost) {
      lost = true;
      return false;
    }
    if (read == Read::kGetFailed || read == Read::kBadRecord) {
      first.Remember();
      rc = -1;
    }
    if (read != Read::kRecord) return true;
    if (desc->match(pattern, record, query) == 0) {
      desc->free(record);
      return true;
    }
    DBG_TRACE(VSS_LVL, "Item added to the output list.");
    if (++*count < room) return true;
    if (room > INT_MAX / 2) {
      DBG_TRACE(DBG_LEVEL_ERROR, "Too many records for the returnList buffer.");
      rc = -1;
      return false;
    }
    room *= 2;
    void* grown = SAFE_REALLOC(out, room * desc->recordSize);
    if (grown == nullptr) {
      DBG_TRACE(DBG_LEVEL_ERROR, "Problem reallocating returnList buffer.");
      rc = -1;
      return false;
    }
    out = grown;
    return true;
  });
  if (lost) {
    // The group was not read to its end: the records read are no answer.
    for (int i = 0; i < *count; ++i) desc->free(RecordAt(out, desc, i));
    SAFE_FREE(out);
    *count = 0;
    return -1;
  }
  first.Remark(fcn);
  *records = out;
  return rc;
}

namespace {

// dbVss_rmItem, passing over the file named keep (none: NULL).
int RemoveMatching(const VssItemDescriptor* desc, const void* pattern, int query, int addQuery,
                   const char* keep) {
  static const char fcn[] = "dbVss_rmItem";
  GroupFiles files;
  if (ListGroup(fcn, desc->type, &files.list, ERH_SEV_0, "File list in incorrect format.") != 0)
    return -1;
  void* record = Allocate(desc->recordSize);
  if (record == nullptr) return -1;
  int rc = 0;
  int removed = 0;
  bool lost = false;
  FirstError first;
  files.Each([&](const char* name) {
    if (keep != nullptr && strcmp(name, keep) == 0) return true;
    const Read read = ReadRecord(desc, name, record, VSS_QUERY_ALL);
    // Only a file gone since the listing is passed over: a file that could
    // not be read may hold a record of the key, which then stays, and the
    // remove fails so that a later one takes it. Without a connection the
    // walk ends.
    if (read == Read::kLost) {
      lost = true;
      return false;
    }
    if (read == Read::kGetFailed && !NotFound()) {
      first.Remember();
      rc = -1;
    }
    if (read != Read::kRecord) return true;
    if (desc->match(pattern, record, query) != 0) {
      DBG_TRACE(VSS_LVL, "Removing file %s.", name);
      if (irdbRemFile(desc->type, name) != 0) {
        DBG_TRACE(DBG_LEVEL_ERROR, "Error removing file %s...", name);
        first.Remember();
        rc = -1;
        lost = !irdbAnswered();
      } else {
        DBG_TRACE(VSS_LVL, "Removed file %s.", name);
        ++removed;
      }
      if (addQuery != VSS_QUERY_ALL && !lost) {
        const ErhStateRec saved = ErhState;
        ERH_CLEAR();
        if (RemoveMatching(desc, record, addQuery, VSS_QUERY_ALL, nullptr) != 0) {
          DBG_TRACE(DBG_LEVEL_ERROR, "Recursive call to dbVss_rmItem() failed!!");
          rc = -1;
          lost = !irdbAnswered();
        }
        // The lost connection's error stays marked.
        if (!lost) ErhState = saved;
      }
    }
    desc->free(record);
    return !lost;
  });
  if (lost) rc = -1;
  first.Remark(fcn);
  SAFE_FREE(record);
  return removed == 0 ? -1 : rc;
}

}  // namespace

int dbVss_rmItem(const VssItemDescriptor* desc, const void* pattern, int query, int addQuery) {
  return RemoveMatching(desc, pattern, query, addQuery, nullptr);
}

int dbVss_rmItemKeeping(const VssItemDescriptor* desc, const void* pattern, int query,
                        uint32_t keepId) {
  return RemoveMatching(desc, pattern, query, VSS_QUERY_ALL, RecordName(keepId).c_str());
}
