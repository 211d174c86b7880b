// Integration-database access layer: the type table, opening and closing,
// and the single-file and list operations forwarded to the cell-manager
// client (or, in local-files mode, to the local readers of irdblocal.cc).
#include "irdbcmn.h"
#include "irdbint.h"

#include "csa.h"
#include "dbg.h"
#include "erh.h"
#include "safemem.h"
#include "str.h"

// Maps each record type to a group number through a fixed table and passes file operations on that
// group to the cell-manager client, or, for gets and listings in local-files mode, to the local
// readers. Single-file operations share one path: FileOp checks type and name, looks up the group
// and runs the caller's lambda. The process-wide state is g_layer and irdbFlagDBLocal. The first
// irdbInit picks the mode and may bind to the cell manager; the last irdbExit ends a binding made
// here and drops the cached file list.
static const char SrcId[] = "$Header: /src/lib/smbdb/irdbcmn.cc /main/1 2026/12/12 vorn $";

int irdbFlagDBLocal = 0;

namespace {

constexpr int kCellManagerRow = 0;
constexpr int kNoLock = 0;
constexpr int kPutMode = 1;
constexpr int kRemoveFlag = 0;

// clang-format off
constexpr IrdbTypeRow kTypes[] = {
    {IRDB_TYPE_ZR_LDEV, 100, ""},
    {IRDB_TYPE_ZR_EXCLUDE, 101, ""},
    {IRDB_TYPE_ZR_CM, 102, ""},
    {27, 103, ""},
    {13, 140, ""},
    {14, 141, ""},
    {IRDB_TYPE_KQ_LUN, 150, ""},
    {IRDB_TYPE_KQ_EXCLUDE, 151, ""},
    {IRDB_TYPE_KQ_PWD, 152, ""},
    {18, 155, ""},
    {19, 156, ""},
    {20, 157, ""},
    {21, 158, ""},
    {22, 170, ""},
    {23, 171, ""},
    {24, 172, ""},
    {25, 173, ""},
    {IRDB_TYPE_SQL, 175, ""},
    {IRDB_TYPE_VSS_CLONE, 180, "clone"},
    {IRDB_TYPE_VSS_METADATA, 181, "metadata"},
    {IRDB_TYPE_VSS_COUNTER, 182, ""},
    {3, 114, "tarnix_dg"},
    {4, 106, "tarnix_vg"},
    {5, 107, "tarnix_fs"},
    {6, 109, "tarnix_rdsk"},
    {7, 111, "solaris_dg"},
    {8, 112, "solaris_fs"},
    {9, 113, "solaris_rdsk"},
    {10, 108, "win32_fs"},
    {11, 110, "win32_pd"},
    {12, 105, ""},
    {IRDB_TYPE_END, -1, ""},
};
// clang-format on

const IrdbTypeRow& Row(int type) {
  // The search is linear, so the rows need no order: type 3 stands after type 30. The closing row
  // must stay last, because it ends the loop; an unknown type such as -5 lands on it and gets
  // group -1 and an empty counter name.
  const IrdbTypeRow* r = kTypes;
  while (r->type != IRDB_TYPE_END && r->type != type) ++r;
  return *r;
}

// The layer's process-wide state.
struct Layer {
  // Openings not yet closed, failed ones included.
  int refCount;
  // The flag of the opening that went to bind; irdbExit puts it back into CsaExternalIpc around
  // CsaExit.
  int savedIpcFlag;
  int startedHere;  // irdbInit bound to the cell manager
  // Owned by the layer and filled by the first lookup; the last irdbExit frees it.
  char* fileList;   // cache of irdbFileExistInFileList
};
Layer g_layer;

// Type and name checks of every single-file operation.
int CheckFile(const char* fn, int type, const char* name) {
  // The cast turns a negative type into a huge unsigned value, so the one upper-bound test in
  // validType refuses it too. validType marks the error itself, which is why only a trace follows
  // here.
  if (!validType(static_cast<unsigned>(type))) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Incorrect type specified %d.", type);
    return -1;
  }
  if (StrIsEmpty(name)) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Filename not specified.");
    ERH_MARK(ERH_BADITEMNAME, 0, fn, ERH_SEV_1);
    return -1;
  }
  return 0;
}

// The items of the KQ password type are secrets: every buffer that holds
// one is wiped before it is freed or moved.
bool Secret(int type) { return type == IRDB_TYPE_KQ_PWD; }

// While a secret travels, the connection to the cell manager wipes the
// copies it keeps of the bytes; in local-files mode too, where a store goes
// to a client that the caller may have started.
class SecretTraffic {
 public:
  // The && keeps other types from touching the connection's setting. on_ is true only when the
  // switch succeeded, so the destructor undoes only what this object did.
  explicit SecretTraffic(int type) : on_(Secret(type) && CsaSetSecret(kCellManagerRow, 1) == 0) {}
  ~SecretTraffic() {
    if (on_) CsaSetSecret(kCellManagerRow, 0);
  }
  // A copy would switch the wiping off when it dies, while the original still relies on it.
  SecretTraffic(const SecretTraffic&) = delete;
  SecretTraffic& operator=(const SecretTraffic&) = delete;

 private:
  bool on_;
};

// Runs one single-file operation: the checks, then the call; its failure is
// traced with the operation's text.
template <typename Call>
int FileOp(const char* fn, int type, const char* name, const char* failure, Call call) {
  // The trace comes before the checks, so the name may still be NULL here.
  DBG_FCN_IN(fn, IRDB_LVL, "irdbType=%d, fname=%s", type, StrOrEmpty(name));
  // The guard lives until the function returns and so covers the whole call, on failure as well.
  const SecretTraffic secret(type);
  int ret = CheckFile(fn, type, name);
  // A refused type or name leaves ret at -1 and the call is never made. Any nonzero result of the
  // call becomes -1.
  if (ret == 0 && call(getGroupID(type)) != 0) {
    DBG_TRACE(IRDB_LVL, "%s", failure);
    ret = -1;
  }
  DBG_FCN_OUT(fn, IRDB_LVL, "ret=%d", ret);
  return ret;
}

constexpr char kGetFailed[] = "Could not get the specified file.";
constexpr char kStoreFailed[] = "Could not store data in the specified file.";

}  // namespace

int validType(unsigned type) {
  if (type <= static_cast<unsigned>(IRDB_TYPE_MAX)) return 1;
  ERH_MARK(ERH_BADPARAM, 0, "validType", ERH_SEV_1);
  return 0;
}

int getGroupID(int type) { return Row(type).group; }

const char* getCounterName(int type) { return Row(type).counter; }

// Chooses one of four ways: count a repeated opening, enter local-files mode, refuse an empty
// server, or bind. If that went well it lists the type's group as a proof of access. A repeated
// opening ignores server, flag and localFlag and keeps the mode of the first, but still lists its
// own type.
int irdbInit(const char* server, int flag, int localFlag, int type) {
  static const char fn[] = "irdbInit";
  DBG_FCN_IN(fn, IRDB_LVL, "server=%s, flag=%d, local=%d, irdbType=%d", StrOrEmpty(server), flag,
             localFlag, type);
  int ret = 0;
  // Counted before anything can fail, so a failed opening needs its irdbExit as well.
  if (++g_layer.refCount > 1) {
    DBG_TRACE(IRDB_LVL, "Called irdbInit for the %d. time. Skipping initialization.",
              g_layer.refCount);
  } else if ((irdbFlagDBLocal = localFlag) != 0) {
    DBG_TRACE(IRDB_LVL, "Flag irdbFlagDBLocal is TRUE. Using local database files.");
  } else if (StrIsEmpty(server)) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Cell Server hostname not specified.");
    ERH_MARK(CSA_ENOCELL, 0, fn, ERH_SEV_2);
    ret = -1;
  } else {
    g_layer.savedIpcFlag = flag;
    CsaExternalIpc = flag;
    // When the caller has bound before, startedHere stays 0 and irdbExit leaves that binding
    // alone.
    if (!CsaInitialised) {
      if (MCsaInit(server) != 0) {
        DBG_TRACE(DBG_LEVEL_ERROR, "Problem initializing the CS connection.");
        ret = -1;
      } else {
        g_layer.startedHere = 1;
        DBG_TRACE(IRDB_LVL, "CSA initialized in irdbInit");
      }
    }
    if (ret == 0) CsaExternalIpc = 0;
  }
  if (ret == 0) {
    char* list = nullptr;
    // Only the result matters; the list itself is dropped at once.
    ret = irdbListFiles(type, &list);
    SAFE_FREE(list);
    if (ret != 0) {
      DBG_TRACE(IRDB_LVL, "%s: Could not list database files from CM %s.", fn, StrOrEmpty(server));
      // This only adds a trace line; the opening still returns -1.
      if (ErhErrno() == ERH_FILEACCESS)
        DBG_TRACE(IRDB_LVL, "Assume that database is not supported on the target CM.");
    }
  }
  DBG_FCN_OUT(fn, IRDB_LVL, "ret=%d", ret);
  return ret;
}

int irdbExit(void) {
  static const char fn[] = "irdbExit";
  DBG_FCN_IN(fn, IRDB_LVL, nullptr);
  // Keeps a surplus closing from driving the count below 0, which would make a later first opening
  // look wrong.
  if (g_layer.refCount > 0) --g_layer.refCount;
  if (g_layer.refCount >= 1) {
    DBG_TRACE(IRDB_LVL,
              "irdbInit() was called several times. Need to call irdbExit() %d more times to do "
              "the cleanup!",
              g_layer.refCount);
  } else {
    if (!g_layer.startedHere)
      DBG_TRACE(IRDB_LVL,
                "CSA initialized outside irdbInit. We don't need to call CSAExit in irdbExit()");
    else if (!irdbFlagDBLocal) {
      // CsaExit runs under the same flag value as the binding did, and the flag is cleared again
      // afterwards.
      CsaExternalIpc = g_layer.savedIpcFlag;
      CsaExit();
      CsaExternalIpc = 0;
    }
    // Closed: the next opening starts afresh.
    g_layer.startedHere = 0;
    // Without this the next opening would answer lookups from the old list, perhaps of another
    // type.
    SAFE_FREE(g_layer.fileList);
    g_layer.fileList = nullptr;
  }
  DBG_FCN_OUT(fn, IRDB_LVL, "ret=%d", 0);
  return 0;
}

int irdbLockFile(int type, const char* name) {
  return FileOp("irdbLockFile", type, name, "Problem locking the file.", [&](int group) {
    return MCsaGroupItemLock(kCellManagerRow, group, name, CSA_LOCK);
  });
}

int irdbUnlockFile(int type, const char* name) {
  return FileOp("irdbUnlockFile", type, name, "Problem unlocking the file.", [&](int group) {
    return MCsaGroupItemLock(kCellManagerRow, group, name, CSA_UNLOCK);
  });
}

int irdbGetFile(int type, const char* name, char** text, size_t* size) {
  *text = nullptr;
  return FileOp("irdbGetFile", type, name, kGetFailed, [&](int group) {
    // The false asks for the text form, where UTF-16 is converted; the binary get passes true.
    if (irdbFlagDBLocal) return irdbGetLocalData(group, name, text, size, false, Secret(type));
    int length = 0;
    if (MCsaGetGroupItem(kCellManagerRow, group, name, text, kNoLock, &length) != 0) return -1;
    // size is optional and is written only after a successful get.
    if (size != nullptr) *size = static_cast<size_t>(length);
    return 0;
  });
}

int irdbGetBinaryFile(int type, const char* name, char** data, int* size) {
  *data = nullptr;
  return FileOp("irdbGetBinaryFile", type, name, kGetFailed, [&](int group) {
    if (!irdbFlagDBLocal)
      return MCsaGetBinaryGroupItem(kCellManagerRow, group, name, data, size, kNoLock);
    // The size of the bytes read: binary data may hold NULs. The local read
    // refuses more than an int holds.
    size_t bytes = 0;
    // On failure *size keeps the caller's value; only *data is reset beforehand.
    if (irdbGetLocalData(group, name, data, &bytes, true, Secret(type)) != 0) return -1;
    *size = static_cast<int>(bytes);
    return 0;
  });
}

int irdbAnswered(void) { return irdbFlagDBLocal || CsaRowConnected(kCellManagerRow); }

int irdbNotFound(void) {
  // The error code alone does not settle it: a directory in the file's place also gives
  // ERH_FILEACCESS. The answer rests on the error still marked, so ask before clearing it.
  if (irdbFlagDBLocal) return ErhErrno() == ERH_FILEACCESS && irdbLocalMissing();
  return ErhErrno() == CSA_ENOTLISTED && irdbAnswered();
}

int irdbPutFile(int type, const char* name, const char* text) {
  return FileOp("irdbPutFile", type, name, kStoreFailed, [&](int group) {
    // Stores have no local branch and go to the client in local-files mode too.
    return MCsaPutGroupItem(kCellManagerRow, group, name, text, kPutMode);
  });
}

int irdbPutBinaryFile(int type, const char* name, const void* data, int size) {
  return FileOp("irdbPutBinaryFile", type, name, kStoreFailed, [&](int group) {
    return MCsaPutBinaryGroupItem(kCellManagerRow, group, name, data, size, kPutMode);
  });
}

int irdbRemFile(int type, const char* name) {
  return FileOp("irdbRemFile", type, name, kStoreFailed, [&](int group) {
    return MCsaRemoveGroupItem(kCellManagerRow, group, name, kRemoveFlag);
  });
}

int irdbListFiles(int type, char** list) {
  static const char fn[] = "irdbListFiles";
  DBG_FCN_IN(fn, IRDB_LVL, "irdbType=%d", type);
  *list = nullptr;
  int ret = -1;
  if (!validType(static_cast<unsigned>(type))) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Incorrect type specified %d.", type);
  } else {
    const int group = getGroupID(type);
    ret = irdbFlagDBLocal ? irdbListLocalFiles(group, list)
                          : CsaGetGroupList(kCellManagerRow, group, list);
    if (ret != 0) {
      DBG_TRACE(IRDB_LVL, "Can not get list of files.");
      // irdbListLocalFiles may return -1 together with a partial list, which would leak here.
      SAFE_FREE(*list);  // a failed listing hands out no list
      *list = nullptr;
      ret = -1;
    }
  }
  DBG_FCN_OUT(fn, IRDB_LVL, "ret=%d", ret);
  return ret;
}

// Fills the cache on the first call, then walks it from the start on every lookup. The type counts
// only while the cache is empty: after a first call for group 100, a call naming the type of group
// 102 still searches the names of group 100.
int irdbFileExistInFileList(int type, const char* name) {
  static const char fn[] = "irdbFileExistInFileList";
  DBG_FCN_IN(fn, IRDB_LVL, "irdbType=%d, fname=%s", type, StrOrEmpty(name));
  int ret = -1;
  if (g_layer.fileList == nullptr && irdbListFiles(type, &g_layer.fileList) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Problem getting file list.");
    // The caller learns of a failed listing from the -1 alone, with no error left marked.
    if (ErhErrno() != 0) ERH_CLEAR();
  } else if (g_layer.fileList == nullptr) {
    DBG_TRACE(DBG_LEVEL_ERROR, "File list is empty.");
  } else {
    IrdbListWalk walk;
    if (IrdbListBegin(&walk, g_layer.fileList) != IRDB_LIST_CODE) {
      ERH_MARK(ERH_BADMSG, 0, fn, ERH_SEV_1);
      DBG_TRACE(DBG_LEVEL_ERROR, "File list in incorrect format.");
    } else {
      ret = IRDB_NOT_IN_LIST;
      const char* file = nullptr;
      const char* mtime = nullptr;
      // ret starts as the nonzero IRDB_NOT_IN_LIST, so the loop ends at the first exact match or
      // at the end of the list.
      while (ret != 0 && IrdbListNext(&walk, &file, &mtime))
        if (StrCmp(file, StrOrEmpty(name)) == 0) {
          DBG_TRACE(IRDB_LVL, "It's a match!\n");
          ret = 0;
        }
    }
  }
  DBG_FCN_OUT(fn, IRDB_LVL, "ret=%d", ret);
  return ret;
}

// A NULL list gives -1, which differs from IRDB_LIST_CODE, so callers need no NULL check of their
// own. The list must outlive the walk and the texts taken from it.
int IrdbListBegin(IrdbListWalk* walk, char* list) {
  StrMsgInit(&walk->msg);
  return list != nullptr ? StrMsgParseStart(&walk->msg, list) : -1;
}

bool IrdbListNext(IrdbListWalk* walk, const char** name, const char** mtime) {
  char* n = nullptr;
  char* t = nullptr;
  // Takes two fields at a time; at the end the caller's pointers stay as they were.
  if (StrMsgParseFields(&walk->msg, 2, &n, &t) != 0) return false;
  *name = n;
  *mtime = t;
  return true;
}
