// KQ record layer: the exclude file, its match through the automaton, and
// the table reader of one array's section.
#include <cstring>
#include <string>

#include "automaton.h"
#include "dbg.h"
#include "dbkq.h"
#include "dbkqint.h"
#include "erh.h"
#include "irdbcmn.h"
#include "safemem.h"
#include "str.h"

// Stores and fetches the exclude file and works out from it which LUNs of an array are excluded.
// There are two ways to an answer: dbKQ_lunCheck asks the automaton about a single LUN, while
// dbKQ_ExclMatrix finds the array's '[' line, allocates one byte per LUN and has KQexclude_parse
// mark the section's numbers and ranges through ExclValue. Both fetch the text through
// GetToLookInto, so a file that the cell manager does not have excludes nothing, and an unreadable
// one gives KQ_EXCL_UNREAD. Both free the text themselves; the table goes to the caller.
static const char SrcId[] = "$Header: /src/lib/smbdb/dbkq/kqexcl.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTableRow = 50;  // positions per row of a traced table

// Tables hold one byte per LUN; marks outside the table are dropped.
void MarkRange(unsigned char* table, int size, long low, long high) {
  // With a size of 256 the range 250-300 marks 250 to 255. A reversed range such as 9-5 marks
  // nothing, because the loop never starts.
  if (low < 0) low = 0;
  if (high >= size) high = size - 1;
  for (long n = low; n <= high; ++n) table[n] = 1;
}

void DumpTable(const char* fn, const unsigned char* table, int size) {
  std::string text = std::string("[") + fn +
                     "] Dumping the exclude table:\nNUM#  "
                     "0123456789|123456789|123456789|123456789|123456789";
  for (int row = 0; row < size; row += kTableRow) {
    char head[32];
    snprintf(head, sizeof head, "\n%03d: '", row);
    text += head;
    for (int i = row; i < row + kTableRow && i < size; ++i) text += table[i] ? 'X' : ' ';
    text += '\'';
  }
  DBG_TRACE(KQ_LVL_DUMP, "%s", text.c_str());
}

// The value being read by KQexclude_parse. Numbers beyond any table are
// kept at a ceiling so that they cannot overflow.
struct ExclValue {
  // A value still below the ceiling grows to about 1.1e13 at most with one more digit, which a
  // 64-bit long holds; the digit after that puts it back to the ceiling.
  static constexpr long kCeiling = 1L << 40;
  long value = 0, low = 0;
  // Without seen, an empty item, as between two commas or on a blank line, would mark LUN 0.
  bool seen = false, inRange = false;

  void Digit(int d) {
    seen = true;
    value = value >= kCeiling ? kCeiling : value * 10 + d;
  }
  // Ends one item and makes the object ready for the next. A range without its first number starts
  // at 0: "-5" marks 0 to 5.
  void End(unsigned char* table, int size) {
    if (inRange)
      MarkRange(table, size, low, value);
    else if (seen)
      MarkRange(table, size, value, value);
    inRange = seen = false;
    low = value = 0;
  }
};

// The stored exclude file into *text for a look into it: 1 when it is
// there, 0 when the cell manager has none (nothing is excluded; the mark
// cleared), -1 when it cannot be read (marked).
int GetToLookInto(const char* fn, char** text) {
  if (dbKQ_getExcl(text) == 0) return 1;
  DBG_TRACE(KQ_LVL_STEP, "[%s] Call to dbKQ_getExcl() failed (is the file there?), ErhErrno()=%d",
            fn, ErhErrno());
  if (!irdbNotFound()) return -1;
  ERH_CLEAR();
  return 0;
}

}  // namespace

// On success the text is the caller's to free. -1 stands for a missing file as well as for a
// failed read; GetToLookInto tells them apart with irdbNotFound().
int dbKQ_getExcl(char** text) {
  static const char fn[] = "dbKQ_getExcl";
  DBG_FCN_IN(fn, KQ_LVL, nullptr);
  ERH_ASSERT("dbKQ_getExcl:excl=NULL", text != nullptr);
  int ret = 0;
  if (irdbGetFile(IRDB_TYPE_KQ_EXCLUDE, KQ_EXCLUDE_FILE, text) != 0) {
    DBG_TRACE(KQ_LVL_STEP, "[%s] Can not get content of exclude file %s.", fn, KQ_EXCLUDE_FILE);
    ret = -1;
  }
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

// The text is stored unchecked, so an illegal character shows up only when KQexclude_parse reads
// its section.
int dbKQ_updtExcl(const char* text) {
  static const char fn[] = "dbKQ_updtExcl";
  DBG_FCN_IN(fn, KQ_LVL, nullptr);
  ERH_ASSERT("dbKQ_updtExcl:excl=NULL", text != nullptr);
  int ret = 0;
  if (irdbPutFile(IRDB_TYPE_KQ_EXCLUDE, KQ_EXCLUDE_FILE, text) != 0) {
    DBG_TRACE(KQ_LVL_STEP, "[%s] Problem storing content of exclude file %s.", fn, KQ_EXCLUDE_FILE);
    ret = -1;
  }
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

int dbKQ_lunCheckText(const char* text, const char* wwn, int lun) {
  return AutoLunCheckKq(text, wwn, lun);
}

// Returns the automaton's answer, 1 for found and 0 for not found, or KQ_EXCL_UNREAD. A missing
// exclude file also gives 0.
int dbKQ_lunCheck(const char* wwn, int lun) {
  static const char fn[] = "dbKQ_lunCheck";
  DBG_FCN_IN(fn, KQ_LVL, "wwn=%s, lun=%d", StrOrEmpty(wwn), lun);
  ERH_ASSERT("dbKQ_lunCheck:KQwwn=NULL", wwn != nullptr);
  char* text = nullptr;
  int ret = 0;
  const int there = GetToLookInto(fn, &text);
  if (there < 0) {
    ret = KQ_EXCL_UNREAD;
  } else if (there > 0) {
    ret = dbKQ_lunCheckText(text, wwn, lun);
    if (ret == 1)
      DBG_TRACE(KQ_LVL_STEP, "FOUND KQwwn [%s] and LUNnumber %i .", wwn, lun);
    else if (ret == 0)
      DBG_TRACE(KQ_LVL_STEP, "KQwwn [%s] and LUNnumber %i NOT FOUND.", wwn, lun);
  }
  if (text != nullptr) SAFE_FREE(text);
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

// The body starts on the line after the array's '[' line. Marks are only added, so the caller
// clears the table first. For "1,3-5 # x", a newline and "8", the comma ends 1, the newline ends
// both the comment and 3-5, and the end of the text ends 8: 1, 3, 4, 5 and 8 are marked. After an
// error the marks made so far stay.
int KQexclude_parse(unsigned char* table, const char* body, int size) {
  static const char fn[] = "KQexclude_parse";
  DBG_FCN_IN(fn, KQ_LVL, "size=%d", size);
  ERH_ASSERT("KQexclude_parse:table=NULL", table != nullptr);
  ERH_ASSERT("KQexclude_parse:body=NULL", body != nullptr);
  DBG_TRACE(KQ_LVL_DUMP, "[%s] %s", fn, body);
  ExclValue v;
  bool comment = false;
  int line = 1, column = 0, ret = 0;
  for (const char* p = body; *p != '\0' && *p != '[' && ret == 0; ++p, ++column) {
    const char c = *p;
    if (comment && c != '\n') continue;
    switch (c) {
      // Blanks do not end a number; a comma, a newline or the section's end does.
      case ' ':
      case '\t':
      case '\r':
        break;
      case '-':
        // A second '-' in one item, as in "1-2-3", makes the parse fail.
        if (v.inRange) {
          ret = -1;
        } else {
          v.inRange = true;
          v.low = v.value;
          v.value = 0;
        }
        break;
      case '#':
        comment = true;
        break;
      case '\n':
        comment = false;
        ++line;
        // The loop's ++column makes this 0 for the first character of the next line.
        column = -1;
        [[fallthrough]];
      case ',':
        v.End(table, size);
        break;
      default:
        if (c >= '0' && c <= '9') {
          v.Digit(c - '0');
        } else {
          DBG_TRACE(DBG_LEVEL_ERROR, "[%s]> Illegal char at %d:%d '%c'\n", fn, line, column, c);
          ret = -1;
        }
    }
  }
  // The last item has no separator behind it and would otherwise be lost.
  if (ret == 0) v.End(table, size);
  if (DbgIsLevelOn(KQ_LVL_DUMP)) DumpTable(fn, table, size);
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

// Returns 0 with *table still null when the array has no section, which means that nothing is
// excluded. When the section does not parse, the result is -1 but the table is still handed out,
// so the caller frees it in both cases.
int dbKQ_ExclMatrixFromBuf(const char* wwn, const char* text, int size, unsigned char** table) {
  static const char fn[] = "dbKQ_ExclMatrixFromBuf";
  DBG_FCN_IN(fn, KQ_LVL, "wwn=%s, size=%d", StrOrEmpty(wwn), size);
  ERH_ASSERT("dbKQ_ExclMatrixFromBuf:KQwwn=NULL", wwn != nullptr);
  ERH_ASSERT("dbKQ_ExclMatrixFromBuf:buf=NULL", text != nullptr);
  ERH_ASSERT("dbKQ_ExclMatrixFromBuf:matrix=NULL", table != nullptr);
  *table = nullptr;
  const size_t keyLen = strlen(wwn);
  int ret = 0;
  for (const char* line = text; *line != '\0';) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    const char* end = strchr(p, '\n');
    if (*p == '[' && strncmp(p + 1, wwn, keyLen) == 0) {
      // An empty table still is a block of its own.
      const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
      *table = static_cast<unsigned char*>(SAFE_MALLOC(bytes));
      if (*table == nullptr) {
        ret = -1;
      } else {
        memset(*table, 0, bytes);
        // A section line that ends the text without a newline has an empty body, which leaves the
        // table all zero.
        ret = KQexclude_parse(*table, end != nullptr ? end + 1 : "", size);
      }
      break;
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}

int dbKQ_ExclMatrix(const char* wwn, int size, unsigned char** table) {
  static const char fn[] = "dbKQ_ExclMatrix";
  DBG_FCN_IN(fn, KQ_LVL, "wwn=%s, size=%d", StrOrEmpty(wwn), size);
  ERH_ASSERT("dbKQ_ExclMatrix:KQwwn=NULL", wwn != nullptr);
  ERH_ASSERT("dbKQ_ExclMatrix:matrix=NULL", table != nullptr);
  *table = nullptr;
  char* text = nullptr;
  int ret = 0;
  const int there = GetToLookInto(fn, &text);
  if (there < 0)
    ret = KQ_EXCL_UNREAD;
  else if (there > 0)
    ret = dbKQ_ExclMatrixFromBuf(wwn, StrOrEmpty(text), size, table);
  if (text != nullptr) SAFE_FREE(text);
  DBG_FCN_OUT(fn, KQ_LVL, "ret=%d", ret);
  return ret;
}
