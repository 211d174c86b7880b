// Exclude-file automaton: one transition table for both forms; a form says
// only which characters make a key and how the key is kept and compared.
#include "automaton.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "dbg.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/smbdb/automaton.cc /main/1 2026/12/12 vorn $";

struct AutoForm {
  bool lettersInKey;                    // KQ: letters and digits; ZR: digits
  bool (*addKey)(AutoEntry* e, int c);  // false when the key would not fit
  bool (*sameKey)(const AutoEntry* e, const AutoInfo* inf);
  const char* keyError;  // e2 of the form
  bool traceCompare;
  const char* stepTrace;  // entry trace of the dispatcher
};

namespace {

// Character classes, the columns of the table.
enum Column {
  kEnd,
  kBlank,
  kHash,
  kComma,
  kDash,
  kOpen,
  kClose,
  kDigit,
  kLetter,
  kOther,
  kColumns
};

// Actions of a transition, done in this order.
enum Action : unsigned {
  kLine = 1u << 0,      // count a line end
  kNew = 1u << 1,       // a new entry: key, values and range cleared
  kKey = 1u << 2,       // take the character into the key
  kValue = 1u << 3,     // start a single value
  kMore = 1u << 4,      // next digit of the value
  kHigh = 1u << 5,      // start the high end of a range
  kHighMore = 1u << 6,  // next digit of the high end
  kRange = 1u << 7,     // the entry is a range
  kCompare = 1u << 8,   // run the compare action
};

enum Error { kNone, kE1, kE2, kE3, kE4, kE5 };

constexpr const char* kErrorText[] = {
    nullptr,
    "Incorrect beginning of the line %i '[' expected.\n",
    nullptr,  // the form's key error
    "Integer value expected in line %i !",
    "Blank space or \\n expected..",
    "Error in line %i . '\\n or ',' or ' ' expected",
};

constexpr int kNoOverride = -2;

// One transition; a character that is the last of the text may take the
// override instead (endNext, no actions) where the cell has one.
struct Cell {
  int next;
  unsigned actions;
  Error error;
  int endNext = kNoOverride;
};

constexpr Cell Go(int next, unsigned actions = 0) { return {next, actions, kNone}; }
constexpr Cell Fail(Error e, int endNext = kNoOverride) { return {AUTO_ERROR, 0, e, endNext}; }

// clang-format off
// Columns: line end, blank, '#', ',', '-', '[', ']', digit, letter, other.
constexpr Cell kTable[AUTO_STATES][kColumns] = {
  // 0: outside a section
  {Go(0, kLine), Go(0), Go(13), Fail(kE1), Fail(kE1), Go(1, kNew), Fail(kE1), Fail(kE1), Fail(kE1),
   Fail(kE1)},
  // 1: header, first key character
  {Fail(kE2), Fail(kE2), Fail(kE2), Fail(kE2), Fail(kE2), Fail(kE2), Fail(kE2), Go(2, kKey),
   Go(2, kKey), Fail(kE2)},
  // 2: in the key
  {Fail(kE2), Fail(kE2), Fail(kE2), Fail(kE2), Fail(kE2), Fail(kE2), Go(3), Go(2, kKey),
   Go(2, kKey), Fail(kE2)},
  // 3: after ']'
  {Go(5, kLine), Go(4), Go(13), Fail(kE4), Fail(kE4), Fail(kE4), Fail(kE4), Fail(kE4), Fail(kE4),
   Fail(kE4)},
  // 4: blanks after the header
  {Go(5, kLine), Go(4), Go(13), Fail(kE4), Fail(kE4), Fail(kE4), Fail(kE4), Fail(kE4), Fail(kE4),
   Fail(kE4)},
  // 5: line start after a header
  {Go(5, kLine), Go(11), Go(13), Fail(kE3), Fail(kE3), Fail(kE3), Fail(kE3), Go(6, kValue),
   Fail(kE3), Fail(kE3)},
  // 6: in a value (a stray last character ends it)
  {Go(12, kCompare | kLine), Go(8, kCompare), Go(13, kCompare), Go(7, kCompare), Go(9),
   Fail(kE3, 6), Fail(kE3, 6), Go(6, kMore), Fail(kE3, 6), Fail(kE3, 6)},
  // 7: after ','
  {Fail(kE3), Go(11), Fail(kE3), Fail(kE3), Fail(kE3), Fail(kE3), Fail(kE3), Go(6, kValue),
   Fail(kE3), Fail(kE3)},
  // 8: after a value
  {Go(12, kLine), Go(8), Go(13), Go(7), Fail(kE5), Fail(kE5), Fail(kE5), Fail(kE5), Fail(kE5),
   Fail(kE5)},
  // 9: after '-'
  {Fail(kE3), Fail(kE3), Fail(kE3), Fail(kE3), Fail(kE3), Fail(kE3), Fail(kE3), Go(10, kHigh),
   Fail(kE3), Fail(kE3)},
  // 10: in the high end
  {Go(12, kRange | kCompare | kLine), Go(8, kRange | kCompare), Go(13, kRange | kCompare),
   Go(7, kRange | kCompare), Fail(kE3), Fail(kE3), Fail(kE3), Go(10, kHighMore), Fail(kE3),
   Fail(kE3)},
  // 11: blanks before a value
  {Fail(kE3), Go(11), Fail(kE3), Fail(kE3), Fail(kE3), Go(1, kNew), Fail(kE3), Go(6, kValue),
   Fail(kE3), Fail(kE3)},
  // 12: line start inside a section (a stray last character ends the text)
  {Go(12, kLine), Go(11), Go(13), Fail(kE3, 0), Fail(kE3, 0), Go(1, kNew), Fail(kE3, 0),
   Go(6, kValue), Fail(kE3, 0), Fail(kE3, 0)},
  // 13: comment
  {Go(12, kLine), Go(13), Go(13), Go(13), Go(13), Go(13), Go(13), Go(13), Go(13), Go(13)},
};
// clang-format on

// States in which the text may end inside a value.
constexpr int kInValue = 6;
constexpr int kInHigh = 10;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Characters arrive as signed chars: bytes above 127 are negative and fall
// into the other column.
Column Classify(int c) {
  switch (c) {
    case '\n':
    case '\r':
      return kEnd;
    case ' ':
    case '\t':
      return kBlank;
    case '#':
      return kHash;
    case ',':
      return kComma;
    case '-':
      return kDash;
    case '[':
      return kOpen;
    case ']':
      return kClose;
    default:
      if (IsDigit(c)) return kDigit;
      return IsLetter(c) ? kLetter : kOther;
  }
}

// value = value * 10 + digit; false when it leaves the 32-bit range.
bool AddDigit(int32_t* value, int c) {
  const int digit = c - '0';
  if (*value > (INT32_MAX - digit) / 10) return false;
  *value = *value * 10 + digit;
  return true;
}

bool AddKeyText(AutoEntry* e, int c) {
  const size_t n = strlen(e->wwn);
  if (n >= AUTO_KEY_LEN) return false;
  e->wwn[n] = static_cast<char>(c);
  e->wwn[n + 1] = '\0';
  return true;
}

bool AddKeySerial(AutoEntry* e, int c) {
  if (e->serial == AUTO_NO_SERIAL) e->serial = 0;
  return AddDigit(&e->serial, c);
}

// An entry read before any header has no key and matches nothing.
bool SameKeyText(const AutoEntry* e, const AutoInfo* inf) {
  return e->wwn[0] != '\0' && strcmp(e->wwn, inf->wwn) == 0;
}
bool SameKeySerial(const AutoEntry* e, const AutoInfo* inf) {
  return e->serial != AUTO_NO_SERIAL && e->serial == inf->serial;
}

constexpr AutoForm kKqForm = {true,        AddKeyText,
                              SameKeyText, "Number or letter expected in line %i !",
                              true,        "input= %c\n\tauto_State=%i"};
constexpr AutoForm kZrForm = {false,         AddKeySerial,
                              SameKeySerial, "Integer value expected in line %i !",
                              false,         "input= %c\n\tState=%i"};

void NewEntry(AutoEntry* e) {
  e->wwn[0] = '\0';
  e->serial = AUTO_NO_SERIAL;
  e->LUNlower = AUTO_NO_VALUE;
  e->LUNhigher = AUTO_NO_VALUE;
  e->isRange = 0;
}

// Runs the actions of a transition; false when a key or number does not fit
// (a syntax error of the column's kind).
bool Act(AutoMachine* m, unsigned actions, int c) {
  AutoEntry* e = &m->input;
  if (actions & kLine) ++m->line;
  if (actions & kNew) NewEntry(e);
  if ((actions & kKey) && !m->form->addKey(e, c)) return false;
  if (actions & kValue) {
    e->LUNlower = c - '0';
    e->isRange = 0;
  }
  if ((actions & kMore) && !AddDigit(&e->LUNlower, c)) return false;
  if (actions & kHigh) e->LUNhigher = c - '0';
  if ((actions & kHighMore) && !AddDigit(&e->LUNhigher, c)) return false;
  if (actions & kRange) e->isRange = 1;
  if (actions & kCompare) AutoCompareEntry(m);
  return true;
}

int SyntaxError(AutoMachine* m, Error e) {
  const char* text = e == kE2 ? m->form->keyError : kErrorText[e];
  DbgHeader(SrcId, __LINE__, AUTO_TRACE_LEVEL, "");
  DbgPrintf(AUTO_TRACE_LEVEL, text, m->line);
  return AUTO_ERROR;
}

// One transition from the state; the next state or AUTO_ERROR.
int Step(AutoMachine* m, int state, int c) {
  Column col = Classify(c);
  if (col == kLetter && !m->form->lettersInKey) col = kOther;
  const Cell& cell = kTable[state][col];
  if (cell.error != kNone) {
    if (!(m->last && cell.endNext != kNoOverride)) return SyntaxError(m, cell.error);
    return cell.endNext;  // the end of the text; a value there is compared below
  }
  if (!Act(m, cell.actions, c)) return SyntaxError(m, state == 1 || state == 2 ? kE2 : kE3);
  return cell.next;
}

// A value that the text's last character leaves open is compared as if a
// line end followed it.
void FinishValue(AutoMachine* m, int next) {
  if (next == kInHigh) m->input.isRange = 1;
  AutoCompareEntry(m);
}

void Prepare(AutoMachine* m, int line) {
  m->auto_State = 0;
  m->last = 0;
  m->line = line;
  NewEntry(&m->input);
}

// Feeds the text; false at the first syntax error.
bool Feed(AutoMachine* m, const char* text) {
  for (const char* p = StrOrEmpty(text); *p != '\0'; ++p) {
    if (p[1] == '\0') m->last = 1;
    if (AutoNextState(m, static_cast<signed char>(*p)) != 0 || m->auto_State == AUTO_ERROR)
      return false;
  }
  return true;
}

}  // namespace

AutoMachine AutoKq = {&kKqForm, 0, 0, 0, {}, {}};
AutoMachine AutoZr = {&kZrForm, 0, 0, 0, {}, {}};

int AutoNextState(AutoMachine* m, int c) {
  static const char fn[] = "AutoNextState";
  const int state = m->auto_State;
  DBG_FCN_IN(fn, AUTO_STEP_LEVEL, m->form->stepTrace, c, state);
  if (state < 0 || state >= AUTO_STATES) {
    DBG_TRACE(AUTO_TRACE_LEVEL, "# Entered an undefined automaton state! #\n");
    DBG_FCN_OUT(fn, AUTO_STEP_LEVEL, "NewState=%i", state);
    return -1;
  }
  const int next = Step(m, state, c);
  if (m->last && (next == kInValue || next == kInHigh)) FinishValue(m, next);
  m->auto_State = next;
  DBG_FCN_OUT(fn, AUTO_STEP_LEVEL, "NewState=%i", next);
  return 0;
}

void AutoCompareEntry(AutoMachine* m) {
  AutoInfo* inf = &m->auto_Inf;
  if (inf->mode != AUTO_MODE_MATCH) return;
  const AutoEntry e = m->input;
  if (m->form->traceCompare) {
    DBG_TRACE(AUTO_TRACE_LEVEL, "auto_Inf.LUNnum : %i !", inf->LUNnum);
    DBG_TRACE(AUTO_TRACE_LEVEL, "input.LUNlower : %i !", e.LUNlower);
    DBG_TRACE(AUTO_TRACE_LEVEL, "input.LUNhigher: %i !", e.LUNhigher);
  }
  if (!m->form->sameKey(&e, inf)) return;
  const bool hit = e.isRange ? e.LUNlower <= inf->LUNnum && inf->LUNnum <= e.LUNhigher
                             : e.LUNlower == inf->LUNnum;
  if (hit) inf->found = 1;
}

int AutoReset(AutoMachine* m) {
  Prepare(m, 0);
  m->auto_Inf.found = 0;
  return 0;
}

int AutoCheckSyntax(AutoMachine* m, const char* text, int* errorLine) {
  Prepare(m, 1);
  const bool ok = Feed(m, text);
  if (errorLine != nullptr) *errorLine = ok ? 0 : m->line;
  return ok ? 0 : 1;
}

namespace {

// Runs a match on a machine whose key the caller has set, from a clean
// state (no entry, no finding of an earlier run): found, or -1 at a syntax
// error.
int Match(AutoMachine* m, const char* text, int unit) {
  m->auto_Inf.LUNnum = unit;
  m->auto_Inf.mode = AUTO_MODE_MATCH;
  m->auto_Inf.found = 0;
  Prepare(m, 0);
  return Feed(m, text) ? m->auto_Inf.found : -1;
}

}  // namespace

int AutoLunCheckKq(const char* text, const char* wwn, int unit) {
  StrCopyBuf(AutoKq.auto_Inf.wwn, StrOrEmpty(wwn));
  return Match(&AutoKq, text, unit);
}

int AutoMatchKq(const char* text, const char* wwn, int unit) {
  return std::max(AutoLunCheckKq(text, wwn, unit), 0);
}

int AutoMatchZr(const char* text, int serial, int unit) {
  AutoZr.auto_Inf.serial = serial;
  return std::max(Match(&AutoZr, text, unit), 0);
}
