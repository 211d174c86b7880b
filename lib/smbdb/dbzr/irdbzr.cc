// ZR record layer: opening and closing, the LDEV file's name and line, the
// field name tables, and the helpers of the walks.
#include "irdbzr.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "cmninit.h"
#include "csa.h"
#include "dbg.h"
#include "erh.h"
#include "irdbcmn.h"
#include "irdbzrint.h"
#include "str.h"

// Opens and closes the ZR database and converts LDEV records to and from files named
// "<serial>_<ldev>" that hold one line each. dbZR_updtSess validates the session, formats every
// name and line, then locks, writes and unlocks the files. dbZR_parseName and dbZR_parseLdevLine
// go the other way, so the field order in Line and in the parser must change together. The zrI
// functions split and copy words and fetch lists and files, and ZrRemembered::Finish settles a
// final result from the error state.
static const char SrcId[] = "$Header: /src/lib/smbdb/dbzr/irdbzr.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kFallbackHost[] = "localhost";

constexpr const char* kPortNames[] = {
    "CL1-A", "CL1-B", "CL1-C", "CL1-D", "CL1-E", "CL1-F", "CL1-G", "CL1-H",
    "CL1-J", "CL1-K", "CL1-L", "CL1-M", "CL1-N", "CL1-P", "CL1-Q", "CL1-R",
    "CL2-A", "CL2-B", "CL2-C", "CL2-D", "CL2-E", "CL2-F", "CL2-G", "CL2-H",
    "CL2-J", "CL2-K", "CL2-L", "CL2-M", "CL2-N", "CL2-P", "CL2-Q", "CL2-R",
};
// Only 4 to 7 have names; the first four entries keep those at their index.
constexpr const char* kMirrorTypeNames[] = {
    ZR_UNKNOWN_NAME, ZR_UNKNOWN_NAME, ZR_UNKNOWN_NAME, ZR_UNKNOWN_NAME,
    "LMX",           "LMX1",          "RMX",           "RMX+LMX",
};

template <size_t N>
const char* Name(const char* const (&table)[N], int index) {
  // Guards both ends of the table: for the 32 ports, -1 and 32 both give ZR_UNKNOWN_NAME.
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : ZR_UNKNOWN_NAME;
}

// Fields of the line after the session: value 1, IR flag, values 3 and 4,
// port, mirror type, value 7, date, time, application and backup system.
constexpr size_t kLineWords = 11;

// "[%s] %u %i %i %i %i %i %i %s %s %s" in the local time of now.
std::string Line(const ZrSessionInfo* info, const ZrLdevRecord& r, const char* date) {
  char buf[4 * ZR_TEXT_LEN];
  // The date argument holds date and time with a space between, so these ten values after the
  // bracket read back as the eleven words of kLineWords.
  snprintf(buf, sizeof buf, "[%s] %u %i %i %i %i %i %i %s %s %s", info->sessId, r.value1, info->ir,
           r.value3, r.value4, r.port, r.mirrorType, r.value7, date, info->appSystem,
           info->bckpSystem);
  return buf;
}

// A field that reads back as one word.
bool OneWord(const char* text) {
  // An empty field would vanish from the line and a blank would split it. With the application
  // system "my host", the parser would take "my" as application and "host" as backup system.
  if (StrIsEmpty(text)) return false;
  for (const char* p = text; *p != '\0'; ++p)
    if (isspace(static_cast<unsigned char>(*p))) return false;
  return true;
}

bool MissingField(const char* fn, const char* why) {
  DBG_TRACE(DBG_LEVEL_ERROR, "%s", why);
  ERH_MARK(IRDB_EMISSING, 0, fn, ERH_SEV_2);
  // True means "bad" here, so that BadSessionInfo can return the call directly.
  return true;
}

bool BadSessionInfo(const char* fn, const ZrSessionInfo* info, const ZrLdevRecord* records,
                    int count) {
  if (info == nullptr) return MissingField(fn, "Session info record not specified.");
  if (info->sessId[0] == '\0') return MissingField(fn, "Session info data is missing.");
  if (info->appSystem[0] == '\0') return MissingField(fn, "Application system name is missing.");
  if (info->bckpSystem[0] == '\0') return MissingField(fn, "Backup system name is missing.");
  if (records == nullptr || count < 1)
    return MissingField(fn, "Device list not specified correctly.");
  // Fields that would not read back from the line are refused.
  if (strlen(info->sessId) > ZR_SESSID_LEN || strchr(info->sessId, ']') != nullptr ||
      !OneWord(info->appSystem) || !OneWord(info->bckpSystem)) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Session info does not fit an LDEV file.");
    ERH_MARK(ERH_BADPARAM, 0, fn, ERH_SEV_2);
    return true;
  }
  return false;
}

}  // namespace

int dbZR_init(int ipcFlag, int localFlag) {
  static const char fn[] = "dbZR_init";
  DBG_FCN_IN(fn, ZR_LVL, "ipc=%d, local=%d", ipcFlag, localFlag);
  char* host = nullptr;
  CliReadCSHost(&host);
  // The fallback applies only when CSA is already running; otherwise an empty host goes on to
  // irdbInit as it is.
  if (CsaInitialised && StrIsEmpty(host)) {
    SAFE_FREE(host);
    host = StrDup(kFallbackHost);
    DBG_TRACE(ZR_LVL_STEP,
              "*WARNING* Can't get a proper hostname to connect to, but CSA is already "
              "initialized. Backdropping to '%s'",
              kFallbackHost);
    // Drops any error left by the host lookup, since the fallback has dealt with it.
    ERH_CLEAR();
  }
  int ret = 0;
  if (irdbInit(host, ipcFlag, localFlag, IRDB_TYPE_ZR_LDEV) != 0) {
    DBG_TRACE(ZR_LVL_STEP, "Can not initialize the database on CM %s.", StrOrEmpty(host));
    ret = -1;
  }
  SAFE_FREE(host);
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

int dbZR_exit(void) { return irdbExit() != 0 ? -1 : 0; }

const char* dbZR_portName(int port) { return Name(kPortNames, port); }
const char* dbZR_mirrorTypeName(int mirrorType) { return Name(kMirrorTypeNames, mirrorType); }

bool dbZR_parseLdevLine(const char* line, ZrLdevRecord* out) {
  std::string_view text = StrOrEmpty(line);
  // The first ']' ends the session: "a]b" would come back as "a", which is why BadSessionInfo
  // refuses that character.
  const size_t close = text.find(']');
  // A close of 1 means the empty session "[]". For "[S1]" close is 3, and the two characters from
  // position 1 are copied.
  if (text.empty() || text[0] != '[' || close == std::string_view::npos || close == 1 ||
      !zrI_copy(out->sessId, sizeof out->sessId, text.substr(1, close - 1)))
    return false;
  const std::vector<std::string_view> w = zrI_words(text.substr(close + 1));
  // Fewer than eleven words are refused, while extra words at the end are ignored.
  if (w.size() < kLineWords) return false;
  const std::string dateTime = std::string(w[7]) + " " + std::string(w[8]);
  // Fields are stored one by one until the first failure, so out may be partly filled when the
  // result is false.
  return zrI_number(w[0], &out->value1) && zrI_number(w[1], &out->ir) &&
         zrI_number(w[2], &out->value3) && zrI_number(w[3], &out->value4) &&
         zrI_number(w[4], &out->port) && zrI_number(w[5], &out->mirrorType) &&
         zrI_number(w[6], &out->value7) &&
         zrI_copy(out->dateTime, sizeof out->dateTime, dateTime) &&
         zrI_copy(out->appSystem, sizeof out->appSystem, w[9]) &&
         zrI_copy(out->bckpSystem, sizeof out->bckpSystem, w[10]);
}

bool dbZR_parseName(const char* name, uint32_t* serial, uint32_t* ldev) {
  const std::string_view text = StrOrEmpty(name);
  const size_t sep = text.find('_');
  // Splits at the first underscore: "12_34" gives serial 12 and ldev 34.
  if (sep == std::string_view::npos) return false;
  const std::string_view a = text.substr(0, sep), b = text.substr(sep + 1);
  // Plain digits: no sign.
  if (a.empty() || b.empty() || !isdigit(static_cast<unsigned char>(a[0])) ||
      !isdigit(static_cast<unsigned char>(b[0])))
    return false;
  return zrI_number(a, serial) && zrI_number(b, ldev);
}

int dbZR_updtSess(const ZrSessionInfo* info, const ZrLdevRecord* records, int count) {
  static const char fn[] = "dbZR_updtSess";
  DBG_FCN_IN(fn, ZR_LVL, "info=%p, count=%d", static_cast<const void*>(info), count);
  if (BadSessionInfo(fn, info, records, count)) {
    DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", -1);
    return -1;
  }
  char date[ZR_TEXT_LEN + 1];
  // The time is taken once, so all lines of one update carry the same stamp.
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr ||
      strftime(date, sizeof date, "%m/%d/%Y %H:%M:%S", &local) == 0) {
    ERH_MARK(ERH_SYSTEXT, errno, fn, ERH_SEV_1);
    // The substitute also has two words, which keeps the later fields at the positions the parser
    // expects.
    StrCopyBuf(date, "???? ????");
  }
  // Everything is formatted before the first lock, so the locks are held only while writing. Entry
  // i of both lists belongs to record i.
  std::vector<std::string> names, lines;
  for (int i = 0; i < count; ++i) {
    char name[32];
    snprintf(name, sizeof name, "%u_%u", records[i].serial, records[i].ldev);
    names.push_back(name);
    lines.push_back(Line(info, records[i], date));
  }
  int ret = 0;
  // Counts the locks actually held. If the third of five is refused, it stays at 2, nothing is
  // written and only the first two are unlocked.
  size_t locked = 0;
  while (ret == 0 && locked < names.size())
    if (irdbLockFile(IRDB_TYPE_ZR_LDEV, names[locked].c_str()) != 0)
      ret = -1;
    else
      ++locked;
  for (size_t i = 0; ret == 0 && i < names.size(); ++i)
    if (irdbPutFile(IRDB_TYPE_ZR_LDEV, names[i].c_str(), lines[i].c_str()) != 0) ret = -1;
  // Runs after failures too, and goes on past a failed unlock so that the other files are still
  // released.
  for (size_t i = 0; i < locked; ++i)
    if (irdbUnlockFile(IRDB_TYPE_ZR_LDEV, names[i].c_str()) != 0) ret = -1;
  DBG_FCN_OUT(fn, ZR_LVL, "ret=%d", ret);
  return ret;
}

// The words are views into the caller's text, which must outlive them.
std::vector<std::string_view> zrI_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Checked after skipping blanks, so trailing blanks add no empty word: " a b " gives "a" and
    // "b".
    if (i == text.size()) return words;
    const size_t start = i;
    while (i < text.size() && !isspace(static_cast<unsigned char>(text[i]))) ++i;
    words.push_back(text.substr(start, i - start));
  }
}

bool zrI_copy(char* dest, size_t size, std::string_view word) {
  // Refuses instead of cutting, with one byte kept for the terminator; dest is untouched on
  // refusal.
  if (word.size() >= size) return false;
  memcpy(dest, word.data(), word.size());
  dest[word.size()] = '\0';
  return true;
}

int zrI_listGroup(const char* fn, int type, int noListSeverity, char** list) {
  if (irdbListFiles(type, list) != 0) return -1;
  // A null list counts as an error here, with a severity chosen by the caller.
  if (*list == nullptr) {
    ERH_MARK(ERH_INTERNAL, 0, fn, noListSeverity);
    return -1;
  }
  IrdbListWalk walk;
  // This walk only tests that the list starts with the expected code and is then dropped. On
  // success the caller owns the list and must free it.
  if (IrdbListBegin(&walk, *list) != IRDB_LIST_CODE) {
    ERH_MARK(ERH_BADMSG, 0, fn, ERH_SEV_1);
    SAFE_FREE(*list);
    *list = nullptr;
    return -1;
  }
  return 0;
}

int zrI_read(int type, const char* name, std::string& text) {
  char* body = nullptr;
  if (irdbGetFile(type, name, &body) != 0) return -1;
  // Copied before the body is freed; a null body reads as empty text. When the fetch fails, text
  // keeps its old content.
  text = StrOrEmpty(body);
  SAFE_FREE(body);
  return 0;
}

int ZrRemembered::Finish(const char* fn, int ret) {
  // The remembered code is marked only if no other error is set, so it does not replace one. Any
  // error then set turns ret into -1, even when code is 0.
  if (code != 0 && ErhErrno() == 0) ERH_MARK(code, 0, fn, ERH_SEV_1);
  return ErhErrno() != 0 ? -1 : ret;
}
