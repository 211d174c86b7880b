// Entry points of the access layer for an integration: opening and closing
// the layer for the SQL group and removing a session's files there.
#include "cmninit.h"
#include "dbg.h"
#include "dbsql/dbsql.h"
#include "irdbcmn.h"
#include "safemem.h"
#include "str.h"

// Wraps the SQL side's open, metadata delete and close calls in function tracing and an integer
// result, 0 meaning success. Opening passes on the code of dbSQL_init as it comes, while removal
// and closing turn every nonzero code into -1. No state is kept here.
static const char SrcId[] = "$Header: /src/lib/smbdb/irdbinteg.cc /main/1 2026/12/12 vorn $";

int irdbInit_Integrations(int flag, int localFlag) {
  static const char fn[] = "irdbInit_Integrations";
  DBG_FCN_IN(fn, IRDB_LVL, "flag=%d, local=%d", flag, localFlag);
  DBG_TRACE(IRDB_LVL, "Getting cell server name..");
  // Starts as null so that the free at the end, which both paths reach, has a defined value to
  // work on.
  char* host = nullptr;
  int ret = -1;
  // Without a server name the SQL layer is not opened and ret stays -1; the name itself only
  // serves the error trace.
  if (CliReadCSHost(&host) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Can not get Cell Server Name.");
  } else {
    DBG_TRACE(IRDB_LVL, "Received the cell server name..");
    ret = dbSQL_init(flag, localFlag);
    if (ret != 0) DBG_TRACE(DBG_LEVEL_ERROR, "Can not connect to the Cell Server %s.", host);
  }
  SAFE_FREE(host);
  DBG_FCN_OUT(fn, IRDB_LVL, "ret=%d", ret);
  return ret;
}

int irdbExit_Integrations(void) {
  static const char fn[] = "irdbExit_Integrations";
  DBG_FCN_IN(fn, IRDB_LVL, nullptr);
  const int ret = dbSQL_exit() == 0 ? 0 : -1;
  if (ret != 0) DBG_TRACE(DBG_LEVEL_ERROR, "Problem disconnecting from Cell Server.");
  DBG_FCN_OUT(fn, IRDB_LVL, "ret=%d", ret);
  return ret;
}

int irdbRemIntegSessions(const char* sessionId) {
  static const char fn[] = "irdbRemIntegSessions";
  DBG_FCN_IN(fn, IRDB_LVL, "session=%s", StrOrEmpty(sessionId));
  // The session ID goes down unchanged, even when null; StrOrEmpty covers only the traces.
  const int ret = dbSQL_DeleteMetadata(sessionId) == 0 ? 0 : -1;
  if (ret != 0)
    DBG_TRACE(DBG_LEVEL_ERROR, "Cannot remove file from SQL IR (%s).", StrOrEmpty(sessionId));
  DBG_FCN_OUT(fn, IRDB_LVL, "ret=%d", ret);
  return ret;
}
