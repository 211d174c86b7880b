// SQL-integration group: opening the access layer for the group and removing
// the files of one backup session.
#include "dbsql.h"

#include <cctype>
#include <cstring>
#include <string>

#include "cmninit.h"
#include "dbg.h"
#include "erh.h"
#include "irdbcmn.h"
#include "safemem.h"
#include "str.h"

// Opens the access layer for the SQL group, closes it, and deletes the files of one session.
// dbSQL_init must succeed before dbSQL_DeleteMetadata is called, which fetches the group's whole
// file list, lets dbSQL_FileOfSession pick the names and removes them one at a time.
static const char SrcId[] = "$Header: /src/lib/smbdb/dbsql/dbsql.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kNameSlash = '$';  // a '/' of the session id in a file name

}  // namespace

int dbSQL_init(int flag, int localFlag) {
  static const char fn[] = "dbSQL_init";
  DBG_FCN_IN(fn, IRDB_LVL, "flag=%d, local=%d", flag, localFlag);
  char* host = nullptr;
  // Stays -1 unless both steps succeed; host is released on each path.
  int ret = -1;
  if (CliReadCSHost(&host) != 0)
    DBG_TRACE(IRDB_LVL, "Can not get Cell Server Name.");
  else if (irdbInit(host, flag, localFlag, IRDB_TYPE_SQL) != 0)
    DBG_TRACE(IRDB_LVL, "Can not connect to the Cell Server %s.", host);
  else
    ret = 0;
  SAFE_FREE(host);
  DBG_FCN_OUT(fn, IRDB_LVL, "ret=%d", ret);
  return ret;
}

int dbSQL_exit(void) {
  if (irdbExit() == 0) return 0;
  DBG_TRACE(DBG_LEVEL_ERROR, "Problem disconnecting from Cell Server.");
  return -1;
}

int dbSQL_FileOfSession(const char* fileName, const char* sessionId) {
  const size_t n = StrLen(sessionId);
  if (n == 0 || StrLen(fileName) < n) return 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = fileName[i] == kNameSlash ? '/' : fileName[i];
    if (c != sessionId[i]) return 0;
  }
  // The length test above makes fileName[n] at worst the terminator, which is no digit, so the id
  // alone matches. For the 15-character id "2005/11/15 0001", the name "2005$11$15 00010.ctl" has
  // '0' at index 15 and is rejected as another session.
  return isdigit(static_cast<unsigned char>(fileName[n])) ? 0 : 1;
}

int dbSQL_DeleteMetadata(const char* sessionId) {
  static const char fn[] = "dbSQL_DeleteMetadata";
  DBG_FCN_IN(fn, IRDB_LVL, "session=%s", StrOrEmpty(sessionId));
  int ret = -1;
  char* list = nullptr;
  if (StrIsEmpty(sessionId)) {
    // An empty id would name every file of the group.
    DBG_TRACE(DBG_LEVEL_ERROR, "Session id not specified.");
    ERH_MARK(IRDB_EMISSING, 0, fn, ERH_SEV_1);
  } else if (irdbListFiles(IRDB_TYPE_SQL, &list) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Problem getting file list from SQL IR database.");
  } else {
    ret = 0;
    IrdbListWalk walk;
    IrdbListBegin(&walk, list);
    const char* name = nullptr;
    const char* mtime = nullptr;
    // Testing ret first ends the walk right after a failed removal, without fetching another name.
    while (ret == 0 && IrdbListNext(&walk, &name, &mtime)) {
      if (!dbSQL_FileOfSession(name, sessionId)) continue;
      DBG_TRACE(IRDB_LVL, "Deleting file: %s.", name);
      if (irdbRemFile(IRDB_TYPE_SQL, name) != 0) {
        DBG_TRACE(DBG_LEVEL_ERROR, "Problem deleting file %s.", name);
        ret = -1;
      }
    }
    // Must wait until the loop is done with name and mtime.
    StrMsgFreeBuffers(&walk.msg);
  }
  SAFE_FREE(list);
  DBG_FCN_OUT(fn, IRDB_LVL, "ret=%d", ret);
  return ret;
}
