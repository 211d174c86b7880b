// KQ record layer: the password items of arrays and management hosts.
#include <cctype>
#include <cstring>
#include <string>

#include "dbg.h"
#include "dbkq.h"
#include "dbkqint.h"
#include "erh.h"
#include "irdbcmn.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/smbdb/dbkq/kqpwd.cc /main/1 2026/12/12 vorn $";

namespace {

// The item name of a WWN or host; false (ERH_BADPARAM marked) when it is
// longer than an item name may be.
bool ItemName(const char* fn, const char* name, char* item) {
  if (dbKQ_pwdItemName(name, item)) return true;
  DBG_TRACE(DBG_LEVEL_ERROR, "[%s] The name '%s' is too long for a password entry.", fn, name);
  ERH_MARK(ERH_BADPARAM, 0, fn, ERH_SEV_2);
  return false;
}

}  // namespace

bool dbKQ_pwdItemName(const char* name, char* out) {
  const size_t len = strlen(name);
  if (len > static_cast<size_t>(KQ_PWD_NAME_LEN)) return false;
  for (size_t i = 0; i <= len; ++i)
    out[i] = name[i] == ':' ? '_' : static_cast<char>(toupper(static_cast<unsigned char>(name[i])));
  return true;
}

int dbKQ_updtKQpwd(const char* name, const char* password) {
  static const char fn[] = "dbKQ_updtKQpwd";
  DBG_FCN_IN(fn, KQ_LVL, "name=%s", StrOrEmpty(name));
  ERH_ASSERT("dbKQ_updtKQpwd:KQwwn=NULL", name != nullptr);
  ERH_ASSERT("dbKQ_updtKQpwd:KQpwd=NULL", password != nullptr);
  char item[KQ_PWD_NAME_LEN + 1];
  int ret = -1;
  if (ItemName(fn, name, item)) {
    DBG_TRACE(KQ_LVL_STEP, "[%s] Using '%s' as an WWN", fn, item);
    if (password[0] == '\0') {
      if (irdbRemFile(IRDB_TYPE_KQ_PWD, item) != 0) {
        DBG_TRACE(DBG_LEVEL_ERROR, "Problem deleting the KQ pwd file %s.", item);
      } else {
        DBG_TRACE(KQ_LVL_STEP, "[%s] Deleted password for '%s' from the CS", fn, item);
        ret = 0;
      }
    } else if (irdbPutFile(IRDB_TYPE_KQ_PWD, item, password) != 0) {
      DBG_TRACE(DBG_LEVEL_ERROR, "Problem storing content of KQ pwd file %s.", item);
    } else {
      // The password itself is never traced: its scrambling is reversible.
      DBG_TRACE(KQ_LVL_STEP, "[%s] Stored password 4 '%s' to the CS", fn, item);
      ret = 0;
    }
  }
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

int dbKQ_getKQpwd(const char* name, char** text, size_t* size) {
  static const char fn[] = "dbKQ_getKQpwd";
  DBG_FCN_IN(fn, KQ_LVL, "name=%s", StrOrEmpty(name));
  ERH_ASSERT("dbKQ_getKQpwd:KQwwn=NULL", name != nullptr);
  ERH_ASSERT("dbKQ_getKQpwd:KQpwd=NULL", text != nullptr);
  *text = nullptr;
  char item[KQ_PWD_NAME_LEN + 1];
  int ret = -1;
  if (ItemName(fn, name, item)) {
    DBG_TRACE(KQ_LVL_STEP, "[%s] Using '%s' as a WWN", fn, item);
    if (irdbGetFile(IRDB_TYPE_KQ_PWD, item, text, size) != 0)
      DBG_TRACE(DBG_LEVEL_ERROR, "Problem retrieving content of KQ pwd file %s.", item);
    else
      ret = 0;
  }
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

int dbKQ_updtTVLpwd(const char* host, const char* user, const char* password) {
  static const char fn[] = "dbKQ_updtTVLpwd";
  DBG_FCN_IN(fn, KQ_LVL, "host=%s, user=%s", StrOrEmpty(host), StrOrEmpty(user));
  ERH_ASSERT("dbKQ_updtTVLpwd:host=NULL", host != nullptr);
  ERH_ASSERT("dbKQ_updtTVLpwd:TVLpwd=NULL", password != nullptr);
  std::string content;
  if (password[0] != '\0') {
    const char* login = !StrIsEmpty(user) ? user : KQ_NOT_AVAILABLE;
    // One buffer, sized once, that is wiped below: no copy of the password
    // is left in freed memory.
    content.reserve(strlen(login) + 1 + strlen(password));
    content.append(login).append("\n").append(password);
  } else {
    DBG_TRACE(KQ_LVL_STEP, "[%s] TVLpwd is empty, password is going to get deleted!", fn);
  }
  int ret = -1;
  // A login that does not fit is refused rather than stored cut.
  if (content.size() > static_cast<size_t>(KQ_PWD_CONTENT_LEN)) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] The login for '%s' is longer than %d characters.", fn, host,
              KQ_PWD_CONTENT_LEN);
    ERH_MARK(ERH_BADPARAM, 0, fn, ERH_SEV_2);
  } else {
    ret = dbKQ_updtKQpwd(host, content.c_str());
  }
  StrWipe(content.data(), content.size());
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

int kqI_splitLogin(char* content, char** user, char** password) {
  static const char fn[] = "dbKQ_getTVLpwd";
  // Measured before the split: strtok_r ends the user name with a NUL, and
  // the password after it must be wiped too.
  const size_t length = strlen(content);
  int ret = -1;
  char* rest = nullptr;
  char* first = strtok_r(content, "\n", &rest);
  char* second = first != nullptr ? strtok_r(nullptr, "\n", &rest) : nullptr;
  if (second == nullptr) {
    DBG_TRACE(KQ_LVL_STEP, "[%s] Can't parse the password entry. Aborting...", fn);
  } else {
    // Both pieces in one new block that the caller frees through *user.
    const size_t a = strlen(first), b = strlen(second);
    char* block = static_cast<char*>(SAFE_MALLOC(a + b + 2));
    if (block != nullptr) {
      memcpy(block, first, a + 1);
      memcpy(block + a + 1, second, b + 1);
      *user = block;
      *password = block + a + 1;
      ret = 0;
    }
  }
  StrWipe(content, length);
  return ret;
}

int dbKQ_getTVLpwd(const char* host, char** user, char** password) {
  static const char fn[] = "dbKQ_getTVLpwd";
  DBG_FCN_IN(fn, KQ_LVL, "host=%s", StrOrEmpty(host));
  ERH_ASSERT("dbKQ_getTVLpwd:host=NULL", host != nullptr);
  ERH_ASSERT("dbKQ_getTVLpwd:user=NULL", user != nullptr);
  ERH_ASSERT("dbKQ_getTVLpwd:TVLpwd=NULL", password != nullptr);
  *user = *password = nullptr;
  char* content = nullptr;
  size_t size = 0;
  int ret = -1;
  if (dbKQ_getKQpwd(host, &content, &size) != 0 || StrIsEmpty(content))
    DBG_TRACE(KQ_LVL_STEP, "[%s] Can't get the password entry. Aborting...", fn);
  else
    ret = kqI_splitLogin(content, user, password);
  // Wiped whole: bytes after a NUL in the content are the password's too.
  if (content != nullptr) SAFE_FREE_WIPE(content, size);
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}
