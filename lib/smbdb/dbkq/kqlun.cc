// KQ record layer: opening and closing, and the LUN entry's file name and
// line.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmninit.h"
#include "csa.h"
#include "dbg.h"
#include "dbkq.h"
#include "dbkqint.h"
#include "erh.h"
#include "irdbcmn.h"
#include "objname.h"
#include "safemem.h"
#include "str.h"

// Opens and closes the record layer's connection and turns a LUN entry into its stored line and
// its file name. dbKQ_formatEntry writes the fields in the order in which dbKQ_parseEntry reads
// them, and kqscan.cc finds the parts of the names from dbKQ_entryName by pattern and position, so
// a change of order or width must be made on both sides. Session ids hold '/' in records and '.'
// in file names, and sessID2fileName swaps the two in place. The helpers at the end compare for
// sorting and carry the first error past later requests.
static const char SrcId[] = "$Header: /src/lib/smbdb/dbkq/kqlun.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kFallbackHost[] = "localhost";
constexpr int kSessIdMinLen = 10;  // shorter texts are no session ids
constexpr int kDateSep1 = 4;       // the '/' (or '.') after the year
constexpr int kDateSep2 = 7;       // the '/' (or '.') after the month
constexpr int kNumberPos = 10;     // the blank (or '-') before the session number
constexpr int kNumberRoom = 31;    // a number field's word; a longer one is out of range
constexpr char kDigits[] = "0123456789";
// An entry line's number fields, counted from 0.
constexpr int kLunField = 2;
constexpr int kValue4Field = 3;
constexpr int kTimestampField = 4;
constexpr int kValue7Field = 6;
constexpr int kIrField = 7;

// Holds the white space at which sscanf ends a %s word, so the character behind a field tells
// whether the field was read whole or cut at its width.
bool EndsField(char c) {
  return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Without a server the name comes from CliReadCSHost. When that gives none, the fallback host is
// used only if CSA is already initialised; otherwise irdbInit gets the empty or null name as it
// is.
int dbKQ_init_on(const char* server, int flag, int localFlag) {
  static const char fn[] = "dbKQ_init_on";
  DBG_FCN_IN(fn, KQ_LVL, "server=%s, flag=%d, local=%d", StrOrEmpty(server), flag, localFlag);
  char* own = nullptr;
  if (server == nullptr) {
    DBG_TRACE(KQ_LVL_STEP, "[%s] Does not have a server name. Will get myself one...", fn);
    CliReadCSHost(&own);
    if (StrIsEmpty(own) && CsaInitialised) {
      SAFE_FREE(own);
      own = StrDup(kFallbackHost);
      DBG_TRACE(DBG_LEVEL_ERROR,
                "*WARNING* Can't get a proper hostname to connect to, but CSA is already "
                "initialized. Backdropping to '%s'",
                kFallbackHost);
      // The lookup's error must not stay marked once there is a fallback, since a marked error
      // makes the client fail later requests.
      ERH_CLEAR();
    }
    server = own;
  }
  int ret = 0;
  if (irdbInit(server, flag, localFlag, IRDB_TYPE_KQ_LUN) != 0) {
    DBG_TRACE(KQ_LVL_STEP, "Problems calling irdbInit()");
    ret = -1;
  }
  // Freed only after irdbInit, because server may point to it.
  if (own != nullptr) SAFE_FREE(own);
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

int dbKQ_init(int flag, int localFlag) { return dbKQ_init_on(nullptr, flag, localFlag); }

int dbKQ_exit(void) { return irdbExit() != 0 ? -1 : 0; }

// Turns "2026/12/12 0001" into "2026.12.12 0001" and back, in the caller's buffer. Returns text
// itself, or null with the text unchanged when it is too short or its two separators are not
// alike.
char* sessID2fileName(char* text) {
  ERH_ASSERT("sessID2fileName:sessID=NULL", text != nullptr);
  const size_t len = strlen(text);
  char* ret = nullptr;
  if (len > static_cast<size_t>(kSessIdMinLen - 1)) {
    char& a = text[kDateSep1];
    char& b = text[kDateSep2];
    if (a == '/' && b == '/') {
      a = b = '.';
      ret = text;
    } else if (a == '.' && b == '.') {
      a = b = '/';
      ret = text;
    }
  }
  if (ret == nullptr)
    DBG_TRACE(DBG_LEVEL_ERROR, "The SessionID '%s' is not in the expected format", text);
  return ret;
}

// The name buffer needs KQ_NAME_LEN + 1 bytes. The session must come with '/', because the swap at
// the end works both ways and would turn dots into slashes. Padding the timestamp and holding the
// WWN to 16 characters keeps these parts at fixed widths.
bool dbKQ_entryName(const KqLunEntry* e, const char* listName, char* name) {
  const int n =
      snprintf(name, KQ_NAME_LEN + 1, "%s " KQ_NAME_TIMESTAMP_FMT " %16.16s %u %s", e->sessId,
               static_cast<unsigned long>(e->timestamp), e->wwn, e->lun, StrOrEmpty(listName));
  // The swap touches positions 4 and 7 alone, which lie in the session's date, so a list name is
  // not changed.
  return n >= 0 && n <= KQ_NAME_LEN && sessID2fileName(name) != nullptr;
}

// Returns the number of digits read, or 0 with *timestamp untouched. "1700000000 " gives 10;
// "5006A" gives 0, since its run of four digits goes on with a letter.
int dbKQ_nameTimestamp(const char* text, int64_t* timestamp) {
  const size_t digits = strspn(text, kDigits);
  // A shorter run that another character goes on is no timestamp: the start
  // of a WWN in place of a missing one.
  const char after = text[digits];
  const bool endsField = after == '\0' || isspace(static_cast<unsigned char>(after)) != 0;
  uint64_t stamp = 0;
  if (digits == 0 || (digits < KQ_NAME_TIMESTAMP_DIGITS && !endsField) ||
      StrToUint64InRange(std::string(text, digits).c_str(), 0, UINT64_MAX, &stamp) != 1)
    return 0;
  *timestamp = static_cast<int64_t>(stamp);
  return static_cast<int>(digits);
}

// Returns how many leading fields are good, KQ_ENTRY_FIELDS for a whole entry. A LUN word "12x"
// gives 2: the session and the WWN were fine, the number was not. Fields after the failing one may
// be filled already or untouched, so a partly read record is not to be used.
int dbKQ_parseEntry(const char* content, KqLunEntry* e) {
  if (content == nullptr) return 0;
  // The numbers are read as words first, then each whole and in its range.
  char lun[kNumberRoom + 1], value4[kNumberRoom + 1], timestamp[kNumberRoom + 1],
      value7[kNumberRoom + 1], ir[kNumberRoom + 1];
  // Where each field after the first ended; a field that fills its room
  // without ending there was cut and does not count.
  int end[KQ_ENTRY_FIELDS] = {};
  // The session's set takes a blank because the id holds one: "2026/12/12 0001" is exactly 15
  // characters. %n does not add to the result, so n counts fields only.
  const int n = sscanf(content,
                       "%15[0-9/ ] %255s%n %31s%n %31s%n %31s%n %1023s%n %31s%n %31s%n %64s%n "
                       "%64s%n %257[^\r\n]%n",
                       e->sessId, e->wwn, &end[1], lun, &end[2], value4, &end[3], timestamp,
                       &end[4], e->lunText, &end[5], value7, &end[6], ir, &end[7], e->appSystem,
                       &end[8], e->bckpSystem, &end[9], e->listName, &end[10]);
  if (n < 0) return 0;
  uint64_t stamp = 0;
  // Each %n directly follows its field, so end[i] is set for every i below n.
  for (int i = 1; i < n; ++i) {
    const char c = content[end[i]];
    const bool last = i == KQ_ENTRY_FIELDS - 1;
    // The list name may hold blanks and so ends only with the line; other fields end at white
    // space.
    if (!(last ? c == '\0' || c == '\r' || c == '\n' : EndsField(c))) return i;
    bool number = true;
    switch (i) {
      case kLunField:
        number = StrToUintInRange(lun, 0, UINT32_MAX, &e->lun) == 1;
        break;
      case kValue4Field:
        number = StrToUint64InRange(value4, 0, UINT64_MAX, &e->value4) == 1;
        break;
      case kTimestampField:
        // Written "%lu": any 64 bits (-1 is 18446744073709551615).
        number = StrToUint64InRange(timestamp, 0, UINT64_MAX, &stamp) == 1;
        e->timestamp = static_cast<int64_t>(stamp);
        break;
      case kValue7Field:
        number = StrToUint64InRange(value7, 0, UINT64_MAX, &e->value7) == 1;
        break;
      case kIrField:
        number = StrToIntInRange(ir, INT32_MIN, INT32_MAX, &e->ir) == 1;
        break;
      default:
        break;
    }
    if (!number) return i;
  }
  return n;
}

// False when the line did not fit; it is then cut and must not be stored. An empty text field
// would make the parser take the next word in its place; dbKQ_fillNA can fill such a field
// beforehand.
bool dbKQ_formatEntry(const KqLunEntry* e, const char* listName, char* line, int size) {
  const int n = snprintf(line, static_cast<size_t>(size), "%s %s %u %lu %lu %s %lu %i %s %s %s\n",
                         e->sessId, e->wwn, e->lun, static_cast<unsigned long>(e->value4),
                         static_cast<unsigned long>(e->timestamp), e->lunText,
                         static_cast<unsigned long>(e->value7), e->ir, e->appSystem, e->bckpSystem,
                         StrOrEmpty(listName));
  return n >= 0 && n < size;
}

// Rewrites each session in place from "2026/12/12 0007" to "2026/12/12-7". Entries that already
// have the '-' are left alone, so a second call does no harm. A bad entry is flagged and the loop
// goes on; the result is -1 when there was at least one.
int dbKQ_kqDevListToUserSessionId(KqLunEntry* entries, int count) {
  static const char fn[] = "dbKQ_kqDevListToUserSessionId";
  DBG_FCN_IN(fn, KQ_LVL, "count=%d", count);
  int errors = 0;
  for (int i = 0; entries != nullptr && i < count; ++i) {
    KqLunEntry& e = entries[i];
    if (e.sessId[0] == '\0') {
      e.flags |= KQ_FLAG_ERROR;
      ++errors;
      continue;
    }
    if (strlen(e.sessId) > static_cast<size_t>(kNumberPos) && e.sessId[kNumberPos] == '-') continue;
    unsigned number = 0;
    char* tail = e.sessId + kNumberPos;
    const size_t room = sizeof e.sessId - kNumberPos;
    // The number must read, and its user form fit the field.
    if (strlen(e.sessId) <= static_cast<size_t>(kNumberPos) || sscanf(tail, "%u", &number) != 1 ||
        snprintf(nullptr, 0, "-%u", number) >= static_cast<int>(room)) {
      e.flags |= KQ_FLAG_ERROR;
      ++errors;
      continue;
    }
    snprintf(tail, room, "-%u", number);
  }
  const int ret = errors != 0 ? -1 : 0;
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

// The elements are char pointers, so qsort passes the address of each pointer.
int dbKQ_cmpNames(const void* a, const void* b) {
  return StrCmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// The buffer must have room for KQ_NOT_AVAILABLE and its NUL. A null text is passed through.
char* dbKQ_fillNA(char* text) {
  if (text != nullptr && text[0] == '\0') strcpy(text, KQ_NOT_AVAILABLE);
  return text;
}

// Compares the low 32 bits by their signed difference, which keeps the order across a wrap: 1
// against 0xFFFFFFFF gives 2, so 1 counts as later. This holds while the two lie less than 2^31
// apart.
int dbKQ_cmpTimestamp(const void* a, const void* b) {
  const uint32_t ta = static_cast<uint32_t>(static_cast<const KqLunEntry*>(a)->timestamp);
  const uint32_t tb = static_cast<uint32_t>(static_cast<const KqLunEntry*>(b)->timestamp);
  return static_cast<int32_t>(ta - tb);
}

// Does nothing when no error is marked, so it can follow each request, failed or not. Later errors
// are cleared without being kept.
void KqFirstError::Take() {
  if (ErhErrno() == 0) return;
  if (!kept_) {
    kept_ = true;
    first_ = ErhState;
  }
  ERH_CLEAR();
}

// Only the mark comes back; the report settings stay as they are now.
void KqFirstError::Restore() const {
  if (!kept_ || ErhErrno() != 0) return;
  ErhState.code = first_.code;
  ErhState.severity = first_.severity;
  ErhState.markLine = first_.markLine;
  ErhState.markTime = first_.markTime;
  StrCopyBuf(ErhState.sysErr, first_.sysErr);
  StrCopyBuf(ErhState.markSrc, first_.markSrc);
  StrCopyBuf(ErhState.markFcn, first_.markFcn);
}
