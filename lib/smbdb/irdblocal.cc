// Integration-database access layer, local side: the group directories of
// the server database for local-files mode, local file read and write, and
// the CR/LF converters.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "cmntables.h"
#include "csa.h"
#include "dbg.h"
#include "erh.h"
#include "irdbcmn.h"
#include "irdbint.h"
#include "safemem.h"
#include "str.h"
#include "strconv.h"
#include "zx3file.h"

static const char SrcId[] = "$Header: /src/lib/smbdb/irdblocal.cc /main/1 2026/12/12 vorn $";

namespace {

// Local directory of a group: a directory-table entry, or a folder below the
// server database directory.
struct GroupDir {
  int group;
  int dirIndex;  // -1: relative below CmnDirServerDb
  const char* relative;
};

constexpr GroupDir kGroupDirs[] = {
    {100, CmnDirZrLdev, nullptr}, {101, CmnDirZrExclude, nullptr},
    {103, -1, "ltdb/snapshots"},  {140, -1, "symdb/sld"},
    {141, -1, "symdb/exclude"},   {150, -1, "kqdb/lun"},
    {151, -1, "kqdb/exclude"},    {152, -1, "kqdb/pwd"},
    {155, -1, "smisdb/login"},    {156, -1, "smisdb/replica"},
    {157, -1, "smisdb/pool"},     {158, -1, "smisdb/caconf"},
    {170, -1, "kmqdb/login"},     {171, -1, "kmqdb/snap"},
    {172, -1, "kmqdb/dgrules"},   {173, -1, "kmqdb/port"},
    {175, -1, "sqldb"},           {180, -1, "vssdb/clone"},
    {181, -1, "vssdb/metadata"},  {182, -1, "vssdb/counter"},
};

// The most bytes of a text read (a binary get takes at most INT_MAX): its
// block's size, with the room beyond the bytes, stays in range.
constexpr size_t kTextMax = SIZE_MAX - IRDB_LOCAL_CHUNK - 3;

// A UTF-16 text (one that starts with a byte-order mark) read into *text,
// length bytes with two NULs behind them, becomes UTF-8 as one that the
// cell manager sends does; *bytes: those of the text, its NUL included.
// -1 (CSA_EFORMAT marked, *text freed) when it does not convert.
int ToUtf8(const char* fn, char** text, size_t length, bool secret, size_t* bytes) {
  if (length < 2 || StrBomType(*text) == STR_BOM_NONE) {
    *bytes = length + 1;
    return 0;
  }
  DBG_TRACE(IRDB_LVL, "%s: BOM detected. Converting the UTF-16 text to UTF-8.", fn);
  int n = length <= static_cast<size_t>(INT_MAX) - 2 ? static_cast<int>(length) + 2 : -1;
  if (n >= 0 && StrConvBufferToUTF8(text, &n, secret ? STRCONV_SECRET : 0) >= 0) {
    *bytes = static_cast<size_t>(n);
    return 0;
  }
  ERH_MARK(CSA_EFORMAT, 0, fn, ERH_SEV_2);
  SafeBlock block{*text, length + 2, secret};
  SAFE_BLOCK_FREE(&block);
  *text = nullptr;
  return -1;
}

// A heap copy of the bytes with a NUL after them, or NULL.
char* HeapText(const std::string& bytes) {
  char* out = static_cast<char*>(SAFE_MALLOC(bytes.size() + 1));
  if (out == nullptr) return nullptr;
  memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = '\0';
  return out;
}

// Reads the open file to its end into a new block with a NUL after the
// bytes, their count in *size: a short read is not the end, only a read of
// 0 bytes is. NULL on a read error, and with EFBIG for a file of more than
// max bytes (refused by its size before reading, or once read beyond). The
// block is sized from the file's size with room for the read that finds the
// end, so it grows only when the file does; a secret's block is wiped when
// it moves or is given back here.
char* ReadAll(int fd, size_t max, bool secret, size_t* size) {
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && static_cast<uintmax_t>(st.st_size) > max) {
    errno = EFBIG;
    return nullptr;
  }
  // The bytes, one to find the end, two NULs (room for a UTF-16 text's
  // ending unit).
  const unsigned long first = (regular ? static_cast<unsigned long>(st.st_size) : 0) + 3;
  const unsigned long most = max + 3;
  SafeBlock block{nullptr, 0, secret};
  size_t have = 0;
  int got = 0;
  for (bool ok = SAFE_BLOCK_RESERVE(&block, first, first) == 0; ok;) {
    if (have + 2 >= block.capacity &&
        SAFE_BLOCK_RESERVE(&block, block.capacity + IRDB_LOCAL_CHUNK, most) != 0)
      break;
    const size_t room = std::min<size_t>(block.capacity - 2 - have, IRDB_LOCAL_CHUNK);
    if ((got = ZX3_ReadFile(fd, block.data + have, static_cast<int>(room))) <= 0) break;
    if (static_cast<size_t>(got) > max - have) {
      errno = EFBIG;
      got = -1;
      break;
    }
    have += static_cast<size_t>(got);
  }
  if (block.data == nullptr || got != 0) {
    const int err = errno;
    SAFE_BLOCK_FREE(&block);
    errno = err;
    return nullptr;
  }
  block.data[have] = block.data[have + 1] = '\0';
  *size = have;
  return block.data;
}

bool IsCrLf(const char* p) { return p[0] == '\r' && p[1] == '\n'; }

}  // namespace

char* irdbGetGroupPath(int group, char* buffer) {
  buffer[0] = '\0';
  for (const GroupDir& g : kGroupDirs) {
    if (g.group != group) continue;
    if (g.dirIndex >= 0)
      StrCopyBuf(buffer, IRDB_PATH_BUF, CmnDirTable[g.dirIndex]);
    else
      snprintf(buffer, IRDB_PATH_BUF, "%s/%s", CmnDirTable[CmnDirServerDb], g.relative);
    return buffer;
  }
  DBG_TRACE(DBG_LEVEL_ERROR, "Unknown groupID %d!", group);
  ERH_MARK(ERH_BADPARAM, 0, "irdbGetGroupPath", ERH_SEV_1);
  return buffer;
}

int irdbGetLocalFile(int group, const char* name, char** text) {
  return irdbGetLocalData(group, name, text, nullptr, false, false);
}

// Whether the last local get failed because its file does not exist.
static bool LocalMissing = false;

bool irdbLocalMissing(void) { return LocalMissing; }

int irdbGetLocalData(int group, const char* name, char** text, size_t* size, bool binary,
                     bool secret) {
  static const char fn[] = "irdbGetLocalFile";
  DBG_FCN_IN(fn, IRDB_LVL, "groupID=%d, fname=%s", group, StrOrEmpty(name));
  *text = nullptr;
  LocalMissing = false;
  char dir[IRDB_PATH_BUF];
  const std::string path = std::string(irdbGetGroupPath(group, dir)) + "/" + StrOrEmpty(name);
  int ret = -1;
  int fd = -1;
  size_t length = 0;
  if (path.size() > IRDB_PATH_BUF - 1) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Path of file %s too long.", StrOrEmpty(name));
    ERH_MARK(ERH_BADITEMNAME, 0, fn, ERH_SEV_1);
  } else if ((fd = ZX3_OpenFile(path.c_str(), ZX3_ACCESS_READ, ZX3_OPEN_EXISTING)) < 0) {
    const int err = errno;
    LocalMissing = err == ENOENT;
    DBG_TRACE(DBG_LEVEL_ERROR, "Can not access the file %s.", path.c_str());
    ERH_MARK(ERH_FILEACCESS, err, fn, ERH_SEV_1);
  } else if ((*text = ReadAll(fd, binary ? INT_MAX : kTextMax, secret, &length)) == nullptr) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Can not access the file %s.", path.c_str());
    ERH_MARK(ERH_FILEACCESS, errno, fn, ERH_SEV_2);
  } else {
    DBG_TRACE(IRDB_LVL, "EOF reached.");
    // Binary data come as stored.
    size_t bytes = length;
    ret = binary ? 0 : ToUtf8(fn, text, length, secret, &bytes);
    if (ret == 0 && size != nullptr) *size = bytes;
  }
  if (fd >= 0) ZX3_CloseFile(fd);
  DBG_FCN_OUT(fn, IRDB_LVL, "ret=%d", ret);
  return ret;
}

int irdbListLocalFiles(int group, char** list) {
  static const char fn[] = "irdbListLocalFiles";
  DBG_FCN_IN(fn, IRDB_LVL, "groupID=%d", group);
  *list = static_cast<char*>(SAFE_MALLOC(IRDB_LOCAL_CHUNK + 1));
  int ret = 0;
  StrMsg msg;
  StrMsgInit(&msg);
  char dir[IRDB_PATH_BUF];
  DIR* d = nullptr;
  if (*list == nullptr) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Can not allocate buffer.");
    ret = -1;
  } else if (StrMsgStart(&msg, *list, IRDB_LOCAL_CHUNK, IRDB_LIST_CODE, 1) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Buffer to small!");
    ERH_MARK(IRDB_ELISTFULL, 0, fn, ERH_SEV_2);
    ret = -1;
  } else if ((d = opendir(irdbGetGroupPath(group, dir))) == nullptr) {
    ERH_MARK(ERH_FILEACCESS, errno, fn, ERH_SEV_2);
    DBG_TRACE(DBG_LEVEL_ERROR, "Failed to open directory %s!", dir);
    ret = -1;
  }
  for (const dirent* e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string path = std::string(dir) + "/" + e->d_name;
    struct stat st;
    if (path.size() > IRDB_LINK_PATH_MAX || lstat(path.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    if (stat(path.c_str(), &st) != 0) {
      DBG_TRACE(DBG_LEVEL_ERROR, "Failed to stat file %s!", path.c_str());
      ERH_MARK(ERH_FILEACCESS, errno, fn, ERH_SEV_1);
      ret = -1;
      continue;
    }
    StrMsgMark(&msg);
    if (StrMsgPack(&msg, "%s%d", e->d_name, static_cast<int>(st.st_mtime)) != 0) {
      StrMsgRollback(&msg);
      DBG_TRACE(DBG_LEVEL_ERROR, "Could not append message!");
      ERH_MARK(IRDB_ELISTFULL, 0, fn, ERH_SEV_1);
      ret = -1;
    }
  }
  if (d != nullptr) closedir(d);
  DBG_FCN_OUT(fn, IRDB_LVL, "ret=%d", ret);
  return ret;
}

int irdbWriteLocalFile(const char* path, const char* text) {
  return CmnPutFile(path, StrOrEmpty(text), StrLen(text));
}

char* irdbReadLocalFile(const char* path) {
  if (StrIsEmpty(path)) {
    ERH_MARK(ERH_BADPARAM, 0, "irdbReadLocalFile", ERH_SEV_1);
    return nullptr;
  }
  return CmnGetFile(path, nullptr);
}

namespace irdb {

char* _internalIRDB_inplace_del_CR(char* text) {
  if (text == nullptr) return nullptr;
  char* out = text;
  for (const char* p = text; *p != '\0'; ++p)
    if (!IsCrLf(p)) *out++ = *p;
  *out = '\0';
  return text;
}

char* _internalIRDB_insert_CR(const char* text) {
  static const char fn[] = "_internalIRDB_insert_CR";
  if (text == nullptr) return nullptr;
  DbgDumpHex(IRDB_LVL_DUMP, text, static_cast<long>(strlen(text)));
  std::string out;
  bool bare = false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n' && (p == text || p[-1] != '\r')) {
      out += '\r';
      bare = true;
    }
    out += *p;
  }
  if (!bare) {
    DBG_TRACE(IRDB_LVL_CRLF, "[%s] The conversion was not necessary", fn);
    return nullptr;
  }
  char* result = HeapText(out);
  if (result == nullptr)
    DBG_TRACE(DBG_LEVEL_ERROR, "MALLOC() returned NULL");
  else
    DbgDumpHex(IRDB_LVL_DUMP, result, static_cast<long>(out.size()));
  return result;
}

}  // namespace irdb
