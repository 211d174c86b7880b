// Readers of values shared by the parse operations, string lists, the
// options after an object's closing brace and the DEFAULTS section.
#include <climits>
#include <ctime>
#include <string>

#include "str.h"
#include "wlparseint.h"

// Turns the token stream into values. WlpNext fetches one token into the WlScan that the callers
// share, and the readers take its text from the global PsTokenText before they fetch the next.
// Readers of several tokens return the first token they could not use, so the caller goes on from
// there, or -1 once an error is marked. Keywords come from WlCurrentTable, which has to be set
// beforehand. WlGetList, WlpGetBsmOpt and WlpGetDefaults wrap loose arguments in a WlScan and call
// the internal forms.
static const char SrcId[] = "$Header: /src/lib/parse/wlparse_values.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kBsm[] = "WlpGetBsmOpt";
constexpr char kDefaults[] = "WlpGetDefaults";

// "-protect" or "-keepcatalog" and its kind.
int Protection(WlScan& s, int32_t* kind, int32_t* value) {
  int32_t n = 0;
  switch (WlpNext(s)) {
    case WL_TOK_PERMANENT:
      *kind = WL_PROT_PERMANENT;
      break;
    case WL_TOK_NONE:
      *kind = WL_PROT_NONE;
      break;
    case WL_TOK_UNTIL: {
      if (WlpNext(s) != PS_TOK_STRING) return WLP_FAIL(WL_ERR_UNTIL, kBsm);
      const time_t t = StrToTime(PsTokenText);
      // The value is 32 bits: a date it cannot hold is unreadable too.
      if (t <= 0 || t > INT32_MAX) return WLP_FAIL(WL_ERR_UNTIL, kBsm);
      *kind = WL_PROT_UNTIL;
      *value = static_cast<int32_t>(t);
      break;
    }
    case WL_TOK_DAYS:
    case WL_TOK_WEEKS: {
      const bool days = s.token == WL_TOK_DAYS;
      const int32_t unit = days ? WlSecondsPerDay : WlSecondsPerWeek;
      WlpNext(s);
      // Dividing the limit by the unit keeps n * unit within 32 bits. With 604800 seconds to a
      // week, 3550 weeks pass and 3551 are refused.
      if (!WlpNumber(s, &n) || n > INT32_MAX / unit)
        return WLP_FAIL(days ? WL_ERR_DAYS : WL_ERR_WEEKS, kBsm);
      *kind = days ? WL_PROT_DAYS : WL_PROT_WEEKS;
      *value = n * unit;
      break;
    }
    default:
      return WLP_FAIL(WL_ERR_PROTECT, kBsm);
  }
  return WlpNext(s);
}

// Gives 0 for a token that is no log option. WlpBsmOpt also reads 0 in opt->log as "no level yet",
// so the WL_LOG_ values must not be 0.
int32_t LogLevel(int token) {
  switch (token) {
    case WL_TOK_NO_LOG:
      return WL_LOG_NONE;
    case WL_TOK_LOG:
      return WL_LOG_ALL;
    case WL_TOK_LOG_DIRS:
      return WL_LOG_DIRS;
    case WL_TOK_LOG_FILE:
      return WL_LOG_FILE;
    default:
      return 0;
  }
}

}  // namespace

int WlpNext(WlScan& s) {
  s.token = PsGetToken(s.next, s.look, s.a, s.b, WlCurrentTable, &s.option, &s.variant);
  return s.token;
}

bool WlpNumber(const WlScan& s, int32_t* value) {
  int n = 0;
  if (s.token != PS_TOK_NUMBER || StrToInt(PsTokenText, &n, nullptr) != 1 || n < 0) return false;
  *value = n;
  return true;
}

void WlpTakeText(const WlScan&, char** text) { WlSetText(text, PsTokenText); }

int WlpTextValue(WlScan& s, char** text, int code, const char* fcn) {
  if (!WlpIsWordOrString(WlpNext(s))) return WLP_FAIL(code, fcn);
  WlpTakeText(s, text);
  return WlpNext(s);
}

int WlpAnyValue(WlScan& s, char** text, int code, const char* fcn) {
  if (!WlpIsValue(WlpNext(s))) return WLP_FAIL(code, fcn);
  WlpTakeText(s, text);
  return WlpNext(s);
}

const WlObjType* WlpObjKeyword(const WlScan& s) {
  return WlpIsWordOrString(s.token) ? WlFindObjKeyword(PsTokenText) : nullptr;
}

int WlpList(WlScan& s, IVec* list, const char* fcn) {
  for (;;) {
    WlpNext(s);
    if (WlpIsWordOrString(s.token)) {
      IVecAddStr(list, PsTokenText);
    } else if (s.token == WL_TOK_INCLUDE) {
      if (!WlpIsWordOrString(WlpNext(s))) return WLP_FAIL(WL_ERR_LIST, fcn);
      // An include is kept as one item, the mark and its name joined by a blank: the name "tree
      // list" becomes "< tree list".
      IVecAddStr(list, (std::string("< ") + PsTokenText).c_str());
    } else {
      return s.token;
    }
  }
}

int WlpBsmOpt(WlScan& s, WlBsmOpt* opt) {
  for (;;) {
    if (s.token == WL_TOK_FULL_AS_RAW) {
      opt->fullAsRaw = WlpTriState(s.variant);
      WlpNext(s);
    } else if (s.token == WL_TOK_PROTECT || s.token == WL_TOK_KEEPCATALOG) {
      const bool protect = s.token == WL_TOK_PROTECT;
      if (Protection(s, protect ? &opt->protKind : &opt->catKind,
                     protect ? &opt->protValue : &opt->catValue) < 0)
        return -1;
    } else if (const int32_t log = LogLevel(s.token); log != 0) {
      // A second log option is an error even when it repeats the same level.
      if (opt->log != 0) return WLP_FAIL(WL_ERR_OPTION, kBsm);
      opt->log = log;
      WlpNext(s);
    } else {
      return s.token;
    }
  }
}

int WlpDefaults(WlScan& s, IVec* defaults) {
  WlpNext(s);
  for (const WlObjType* type; (type = WlpObjKeyword(s)) != nullptr;) {
    if (WlFindByKind(defaults, type->kind) != nullptr)
      return WLP_FAIL(WL_ERR_DEFAULTS_TWICE, kDefaults);
    if (WlpNext(s) != PS_TOK_LBRACE) return WLP_FAIL(WL_ERR_LBRACE, kDefaults);
    WlObject obj;
    WlInitObject(type->kind, &obj);
    if (WlpBlock(s, &obj, kDefaults) < 0) {
      WlFreeObject(&obj);
      return -1;
    }
    // The list takes over the bytes of obj and the texts they point to, so obj is freed on the
    // failure path alone.
    IVecAdd(defaults, &obj, sizeof obj);
  }
  return s.token;
}

int WlpBlock(WlScan& s, WlObject* obj, const char* fcn) {
  // The brace is optional here: without it the current token goes straight to the trailing
  // options.
  if (s.token == PS_TOK_LBRACE) {
    const int t = WlpKindOptions(s, obj);
    if (t < 0) return -1;
    if (t != PS_TOK_RBRACE) return WLP_FAIL(WL_ERR_RBRACE, fcn);
    WlpNext(s);
  }
  // The row is used unchecked, so obj->kind must be a kind that WlFindObjType knows.
  return WlFindObjType(obj->kind)->trailingOptions ? WlpBsmOpt(s, &obj->bsm) : s.token;
}

int WlGetList(IVec* list, int* option, int* variant, PsNextCharFn next, int* look, void* a,
              void* b) {
  WlScan s = WlpScan(next, look, a, b);
  const int t = WlpList(s, list, "WlGetList");
  *option = s.option;
  *variant = s.variant;
  return t;
}

int WlpGetBsmOpt(int token, WlBsmOpt* opt, int variant, PsNextCharFn next, int* look, void* a,
                 void* b) {
  // The caller has already read the first token, so it comes in with its variant, which
  // -full_as_raw style keywords need for their tri-state.
  WlScan s = WlpScan(next, look, a, b, token, variant);
  return WlpBsmOpt(s, opt);
}

int WlpGetDefaults(IVec* defaults, PsNextCharFn next, int* look, void* a, void* b) {
  WlScan s = WlpScan(next, look, a, b);
  return WlpDefaults(s, defaults);
}
