/*
 * Reads and sets environment variables and traces the outcome. The readers look a name up with
 * getenv and hand back the environment's own pointer, a number made by StrToBool, or a heap copy
 * the caller must free. Setting works the other way round: putenv keeps the pointer it is given,
 * so ownership of the copy passes to the environment.
 */
#include "env.h"

#include <cerrno>
#include <cstdlib>

#include "dbg.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/cmn/env.cc /main/1 2026/12/12 vorn $";

static constexpr int EnvFoundLevel = 10;
static constexpr int EnvReadLevel = 18;

char* GetEnv(const char* name) {
  char* value = getenv(StrOrEmpty(name));
  if (value != nullptr) DBG_TRACE(EnvFoundLevel, "ENV VARIABLE read: %s=%s", name, value);
  return value;
}

// The environment keeps pointing at the copy, so it is never freed.
int PutEnv(const char* text) {
  char* copy = StrDup(text);
  if (copy == nullptr) return -1;
  if (putenv(copy) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "PutEnv: putenv() failed, errcode=%d [env=%s]", errno, copy);
    // putenv() refused the copy, so the environment does not point at it and it can be released.
    SAFE_FREE(copy);
    return -1;
  }
  DBG_TRACE(EnvFoundLevel, "ENV VARIABLE set: %s", copy);
  return 0;
}

// The caller must put the default into *value first: a miss leaves it there and also prints it.
int EnvReadInt(const char* name, int* value) {
  static const char fcn[] = "EnvReadInt";
  const char* text = getenv(StrOrEmpty(name));
  int valid = 0;
  int v = 0;
  if (text != nullptr) {
    StrToBool(text, &v, &valid);
    DBG_TRACE(EnvReadLevel, "%s: %s found in environment (\"%s\", valid=%d)\n", fcn, name, text,
              valid);
  }
  if (valid == 1) {
    DbgPrintf(EnvReadLevel, "Value = %d", v);
    *value = v;
    return 1;
  }
  DBG_TRACE(EnvReadLevel, "%s: no valid %s found\nKeeping default value (%d)\n", fcn,
            StrOrEmpty(name), *value);
  return 0;
}

// An unset variable, an unreadable one and a plain "0" or "off" all give 0; use EnvReadInt to tell
// them apart.
int EnvGetInt(const char* name) {
  int value = 0;
  EnvReadInt(name, &value);
  return value;
}

char* EnvGetString(const char* name) {
  static const char fcn[] = "EnvGetString";
  const char* text = getenv(StrOrEmpty(name));
  if (text == nullptr) {
    DBG_TRACE(EnvReadLevel, "%s: no valid %s found\nReturning NULL\n", fcn, StrOrEmpty(name));
    return nullptr;
  }
  DBG_TRACE(EnvReadLevel, "%s: %s found in environment\n", fcn, name);
  DbgPrintf(EnvReadLevel, "Value = \"%s\"", text);
  return StrDup(text);
}
