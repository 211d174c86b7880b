// The copy-specification reader: the text that ObjectCopyList and
// ObjectConsolidationList write, read back into a CopySpec through the
// keyword scanner and the copy-specification keyword table.
#include <charconv>
#include <cstring>

#include "dbg.h"
#include "erh.h"
#include "objectcopy.h"
#include "objname.h"
#include "safemem.h"
#include "str.h"
#include "wlparse.h"
#include "wlstruct.h"

static const char SrcId[] = "$Header: /src/lib/parse/objectcopy_parse.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 80;

// The input being read. The scanner hands a scratch context pair to the
// callback inside words and strings; the reader's callback reaches the
// caller's own pair through this instead.
OcInput* current = nullptr;

int CountedChar(void*, void*) {
  OcInput* in = current;
  // The lookahead that the new character replaces has been read now.
  if (in->look == '\n') {
    ++in->line;
    in->column = 0;
  } else {
    ++in->column;
  }
  return in->next(in->a, in->b);
}

int Next(OcInput* in) {
  current = in;
  int option = 0, variant = 0;
  return PsGetToken(CountedChar, &in->look, nullptr, nullptr, OcTokenTable, &option, &variant);
}

int Fail(int code, const char* fcn, int severity = ERH_SEV_4) {
  ERH_MARK(code, 0, fcn, severity);
  return -1;
}

// A keyword that the mode forbids.
int Forbidden(const char* fcn) { return Fail(OC_ERR_KEYWORD, fcn, ERH_SEV_ERROR); }

// The text of a number token from 0 to INT32_MAX, read in 64 bits; -1 for
// any other token or text.
int64_t NumberValue(int token) {
  if (token != PS_TOK_NUMBER) return -1;
  int64_t value = -1;
  const char* end = PsTokenText + strlen(PsTokenText);
  const auto [p, ec] = std::from_chars(PsTokenText, end, value);
  return ec == std::errc() && p == end && value <= INT32_MAX ? value : -1;
}

template <typename T>
int Number(OcInput* in, T* value, const char* fcn) {
  const int64_t n = NumberValue(Next(in));
  if (n < 0) return Fail(OC_ERR_NUMBER, fcn);
  *value = static_cast<T>(n);
  return 0;
}

// A quoted string into *text, freeing what was there.
int Text(OcInput* in, char** text, const char* fcn) {
  if (Next(in) != PS_TOK_STRING) return Fail(OC_ERR_STRING, fcn);
  char* copy = StrDup(PsTokenText);
  if (*text != nullptr) SAFE_FREE(*text);
  *text = copy;
  return 0;
}

int AddText(OcInput* in, IVec* texts, const char* fcn) {
  if (Next(in) != PS_TOK_STRING) return Fail(OC_ERR_STRING, fcn);
  return IVecAddStr(texts, PsTokenText) < 0 ? -1 : 0;
}

struct LogWord {
  int token;
  int32_t level;
};
constexpr LogWord kLogWords[] = {
    {OC_TOK_NO_LOG, OC_LOG_NONE},
    {OC_TOK_LOG, OC_LOG_ALL},
    {OC_TOK_LOG_DIRS, OC_LOG_DIRS},
    {OC_TOK_LOG_FILE, OC_LOG_FILES},
};

// The log level of a log keyword, OC_LOG_NOT_SET for any other token.
int32_t LogLevel(int token) {
  for (const LogWord& w : kLogWords)
    if (w.token == token) return w.level;
  return OC_LOG_NOT_SET;
}

enum class ProtValue { None, Date, Count };
struct ProtectionWord {
  int token;
  int32_t kind;
  ProtValue value;
  int64_t unit;  // seconds of one counted unit
};
constexpr ProtectionWord kProtectionWords[] = {
    {OC_TOK_NONE, OC_PROT_NONE, ProtValue::None, 0},
    {OC_TOK_UNTIL, OC_PROT_UNTIL, ProtValue::Date, 0},
    {OC_TOK_DAYS, OC_PROT_DAYS, ProtValue::Count, OcSecondsPerDay},
    {OC_TOK_WEEKS, OC_PROT_WEEKS, ProtValue::Count, OcSecondsPerWeek},
    {OC_TOK_PERMANENT, OC_PROT_PERMANENT, ProtValue::None, 0},
    {OC_TOK_SOURCE, OC_PROT_SOURCE, ProtValue::None, 0},
};

// The kind word after -protect or -keepcatalog and its value.
int Protection(OcInput* in, int32_t* kind, int64_t* value, bool noneAllowed, const char* fcn) {
  const int token = Next(in);
  const ProtectionWord* word = nullptr;
  for (const ProtectionWord& w : kProtectionWords)
    if (w.token == token) word = &w;
  if (word == nullptr || (!noneAllowed && word->kind == OC_PROT_NONE))
    return Fail(OC_ERR_KEYWORD, fcn);
  int64_t v = 0;
  if (word->value == ProtValue::Date) {
    if (Next(in) != PS_TOK_STRING) return Fail(OC_ERR_STRING, fcn);
    v = StrToTime(PsTokenText);
    if (v == 0) return Fail(OC_ERR_DATE, fcn);
  } else if (word->value == ProtValue::Count) {
    if (Number(in, &v, fcn) < 0) return -1;
    v *= word->unit;
  }
  *kind = word->kind;
  *value = v;
  return 0;
}

// Reads the body tokens of a block up to its "}", skipping "{"; each other
// token goes to line(), which reads what follows it. 0, or -1.
template <typename Line>
int Block(OcInput* in, Line line) {
  for (;;) {
    const int token = Next(in);
    if (token == PS_TOK_RBRACE) return 0;
    if (token != PS_TOK_LBRACE && line(token) < 0) return -1;
  }
}

// FILTER bodies: each reads from the token after "{" and returns the token
// after the body (the caller expects "}"), or -1.
int Names(CopyFilter* f, IVec CopyFilter::*names, OcInput* in) {
  int token = Next(in);
  for (; token == PS_TOK_STRING; token = Next(in))
    if (IVecAddStr(&(f->*names), PsTokenText) < 0) return -1;
  return token;
}
int Datalists(CopyFilter* f, OcInput* in, const char*) {
  return Names(f, &CopyFilter::datalists, in);
}
int Libraries(CopyFilter* f, OcInput* in, const char*) {
  return Names(f, &CopyFilter::libraries, in);
}
int Objects(CopyFilter* f, OcInput* in, const char*) { return Names(f, &CopyFilter::objects, in); }
int NoBody(CopyFilter*, OcInput* in, const char*) { return Next(in); }
int Copies(CopyFilter* f, OcInput* in, const char* fcn) {
  return Number(in, &f->copies, fcn) < 0 ? -1 : Next(in);
}
int Timeframe(CopyFilter* f, OcInput* in, const char* fcn) {
  const int form = Next(in);
  if (form != OC_TOK_RELTIME && form != OC_TOK_ABSTIME) return Fail(OC_ERR_KEYWORD, fcn);
  int64_t* second = form == OC_TOK_RELTIME ? &f->relativeTime : &f->absoluteTime;
  if (Number(in, &f->firstTime, fcn) < 0 || Number(in, second, fcn) < 0) return -1;
  return Next(in);
}

struct FilterWord {
  int token;
  int32_t kind;
  bool inConsolidation;  // every kind is read in a copy specification but "objects"
  bool inCopy;
  int (*body)(CopyFilter*, OcInput*, const char*);
};
constexpr FilterWord kFilterWords[] = {
    {OC_TOK_DATALIST, OC_FILTER_DATALIST, true, true, Datalists},
    {OC_TOK_PROTECTED_ONLY, OC_FILTER_PROTECTED_ONLY, false, true, NoBody},
    {OC_TOK_NUMBER_OF_COPIES, OC_FILTER_NUMBER_OF_COPIES, false, true, Copies},
    {OC_TOK_TIMEFRAME, OC_FILTER_TIMEFRAME, true, true, Timeframe},
    {OC_TOK_LIBRARIES, OC_FILTER_LIBRARIES, true, true, Libraries},
    {OC_TOK_OBJECTS, OC_FILTER_OBJECTS, true, false, Objects},
};

// The numbers after -fixedcopymap; the first other token.
int FixedCopyMap(OcInput* in, CopyObject* object, const char* fcn) {
  int token = Next(in);
  for (; token == PS_TOK_NUMBER; token = Next(in)) {
    const int64_t n = NumberValue(token);
    if (n < 0) return Fail(OC_ERR_NUMBER, fcn);
    const int32_t copy = static_cast<int32_t>(n);
    if (IVecAdd(&object->fixedCopyMap, &copy, sizeof copy) < 0) return -1;
  }
  return token;
}

// One option of an OBJECT block: the token after it (what it did not
// read), or -1.
int ObjectOption(int mode, CopyObject* o, int token, OcInput* in, const char* fcn) {
  const int32_t log = LogLevel(token);
  if (log != OC_LOG_NOT_SET) {
    o->log = log;
    return Next(in);
  }
  int rc = 0;
  switch (token) {
    case OC_TOK_COPYID:
      rc = Number(in, &o->copyId, fcn);
      break;
    case OC_TOK_FIXEDCOPY:
      o->fixedCopy = 1;
      break;
    case OC_TOK_PROTECT:
      rc = Protection(in, &o->protKind, &o->protValue, true, fcn);
      break;
    case OC_TOK_KEEPCATALOG:
      rc = Protection(in, &o->catKind, &o->catValue, false, fcn);
      break;
    case OC_TOK_RECYCLE:
    case OC_TOK_NO_RECYCLE:
      o->recycle = token == OC_TOK_RECYCLE ? 1 : 0;
      break;
    case OC_TOK_SOURCEDEVICE:
      rc = Text(in, &o->sourceDevice, fcn);
      break;
    case OC_TOK_CONSOLIDATIONDEVICE:
      rc = mode == OC_MODE_CONSOLIDATION ? Text(in, &o->consolidationDevice, fcn) : Forbidden(fcn);
      break;
    case OC_TOK_FIXEDCOPYMAP:
      // No path of the copy command sets a fixed-copy map (only the
      // consolidation command has one), so a copy specification keeps
      // refusing it.
      return mode == OC_MODE_CONSOLIDATION ? FixedCopyMap(in, o, fcn) : Forbidden(fcn);
    default:
      return Fail(OC_ERR_KEYWORD, fcn);
  }
  return rc < 0 ? -1 : Next(in);
}

// A block's head and how it is read.
struct Head {
  int token;
  const char* name;  // in traces
  bool consolidationOnly;
  int (*read)(int mode, CopySpec* spec, OcInput* in);
};

int ReadMapping(int, CopySpec* spec, OcInput* in) {
  return OCC_getReadDeviceMapping(&spec->mappings, in);
}
int ReadConsolidationDevices(int, CopySpec* spec, OcInput* in) {
  return OCC_getConsolidationDevices(&spec->consolidationDevices, in);
}
int ReadFilter(int mode, CopySpec* spec, OcInput* in) {
  return OCC_getFilter(mode, &spec->filters, in);
}

constexpr Head kHeads[] = {
    {OC_TOK_OPTIONS, "OPTIONS", false, OCC_getOptions},
    {OC_TOK_READ_DEVICE_MAPPING, "READ_DEVICE_MAPPING", false, ReadMapping},
    {OC_TOK_CONSOLIDATION_DEVICES, "CONSOLIDATION_DEVICES", true, ReadConsolidationDevices},
    {OC_TOK_FILTER, "FILTER", false, ReadFilter},
};

// An entry's head word, its kind and how it is read.
struct EntryHead {
  int token;
  int32_t kind;
  const char* name;
};
constexpr EntryHead kEntryHeads[] = {
    {OC_TOK_OBJECT, OC_ENTRY_OBJECT, "OBJECT"},
    {OC_TOK_DEVICE, OC_ENTRY_DEVICE, "DEVICE"},
};

int ReadEntry(int mode, CopyEntry* e, OcInput* in) {
  return e->kind == OC_ENTRY_OBJECT ? OCC_getObject(mode, &e->object, in)
                                    : OCC_getDevice(&e->device, in);
}

// What the traces of a failed block say, per mode.
constexpr const char* kFailTraces[] = {
    "Error parsing %s (line=%d col=%d)!!\n",
    "error parsing %s in line %i, column %i\n",
};

int Failed(int mode, const char* block, const OcInput& in) {
  DBG_TRACE(kTraceLevel, kFailTraces[mode], block, in.line, in.column);
  return -1;
}

// An entry read whole joins the list; one that failed is released.
int Entry(int mode, CopySpec* spec, const EntryHead& head, OcInput* in) {
  CopyEntry e;
  OCC_initEntry(&e, head.kind);
  if (ReadEntry(mode, &e, in) < 0 || IVecAdd(&spec->entries, &e, sizeof e) < 0) {
    OCC_freeEntry(&e);
    return Failed(mode, head.name, *in);
  }
  return 0;
}

int Parse(int mode, CopySpec* spec, PsNextCharFn next, void* a, void* b, const char* fcn) {
  if (spec == nullptr || next == nullptr) return Fail(OC_ERR_SPEC, fcn);
  OcInput in = OcInputStart(next, a, b);
  OcInput* outer = current;
  int rc = 0;
  bool heads = true;
  for (int token = Next(&in); token != PS_TOK_END && rc == 0;) {
    const Head* head = nullptr;
    for (const Head& h : kHeads)
      if (h.token == token && heads) head = &h;
    if (head != nullptr && head->consolidationOnly && mode != OC_MODE_CONSOLIDATION) {
      rc = Forbidden(fcn);
    } else if (head != nullptr) {
      if (head->read(mode, spec, &in) < 0) rc = Failed(mode, head->name, in);
    } else {
      // Entries follow the heads to the end: a head after an entry, as no
      // writer writes it, is no more allowed than any other word.
      heads = false;
      const EntryHead* entry = nullptr;
      for (const EntryHead& e : kEntryHeads)
        if (e.token == token) entry = &e;
      rc = entry == nullptr ? Fail(OC_ERR_KEYWORD, fcn) : Entry(mode, spec, *entry, &in);
    }
    if (rc == 0) token = Next(&in);
  }
  current = outer;
  return rc;
}

}  // namespace

// The first blank is no character of the text: column -1 until it is read.
OcInput OcInputStart(PsNextCharFn next, void* a, void* b) { return {next, a, b, ' ', 1, -1}; }

int ObjectCopyParse(CopySpec* spec, PsNextCharFn next, void* a, void* b) {
  return Parse(OC_MODE_COPY, spec, next, a, b, "ObjectCopyParse");
}

int ObjectConsolidationParse(CopySpec* spec, PsNextCharFn next, void* a, void* b) {
  return Parse(OC_MODE_CONSOLIDATION, spec, next, a, b, "ObjectConsolidationParse");
}

int OCC_getOptions(int mode, CopySpec* spec, OcInput* in) {
  static const char fcn[] = "OCC_getOptions";
  CopyOptions& o = spec->options;
  return Block(in, [&](int token) {
    const int32_t log = LogLevel(token);
    if (log != OC_LOG_NOT_SET) {
      o.log = log;
      return 0;
    }
    switch (token) {
      case OC_TOK_PROTECT:
        return Protection(in, &o.protKind, &o.protValue, true, fcn);
      case OC_TOK_KEEPCATALOG:
        return Protection(in, &o.catKind, &o.catValue, true, fcn);
      case OC_TOK_RECYCLE:
        o.recycle = 1;
        return 0;
      case OC_TOK_EJECT_LOCATION:
        return mode == OC_MODE_COPY ? Text(in, &o.ejectLocation, fcn) : Forbidden(fcn);
      case OC_TOK_LOCATIONPRIORITY:
        return AddText(in, &o.locationPriority, fcn);
      case OC_TOK_DYNAMIC:
        return Number(in, &o.dynamicMin, fcn) < 0 ? -1 : Number(in, &o.dynamicMax, fcn);
      default:
        return Fail(OC_ERR_KEYWORD, fcn);
    }
  });
}

int OCC_getReadDeviceMapping(IVec* mappings, OcInput* in) {
  static const char fcn[] = "OCC_getReadDeviceMapping";
  return Block(in, [&](int token) {
    CopyMapping m;
    OCC_initDeviceMapping(&m);
    if (token != PS_TOK_STRING) return Fail(OC_ERR_STRING, fcn);
    StrCopyBuf(m.source, PsTokenText);
    if (Next(in) != PS_TOK_STRING) return Fail(OC_ERR_STRING, fcn);
    StrCopyBuf(m.replacement, PsTokenText);
    return IVecAdd(mappings, &m, sizeof m) < 0 ? -1 : 0;
  });
}

int OCC_getConsolidationDevices(IVec* devices, OcInput* in) {
  static const char fcn[] = "OCC_getConsolidationDevices";
  DBG_FCN_IN(fcn, kTraceLevel, nullptr);
  const int rc = Block(in, [&](int token) {
    if (token != PS_TOK_STRING) return Fail(OC_ERR_STRING, fcn, ERH_SEV_ERROR);
    return IVecAddStr(devices, PsTokenText) < 0 ? -1 : 0;
  });
  DBG_FCN_OUT(fcn, kTraceLevel, "%d", rc);
  return rc;
}

int OCC_getFilter(int mode, IVec* filters, OcInput* in) {
  static const char fcn[] = "OCC_getFilter";
  const int token = Next(in);
  const FilterWord* word = nullptr;
  for (const FilterWord& w : kFilterWords)
    if (w.token == token) word = &w;
  if (word == nullptr) return Fail(OC_ERR_KEYWORD, fcn);
  if (!(mode == OC_MODE_CONSOLIDATION ? word->inConsolidation : word->inCopy))
    return Forbidden(fcn);
  if (Next(in) != PS_TOK_LBRACE) return Fail(OC_ERR_STRING, fcn);
  CopyFilter f;
  OCC_initFilter(&f, word->kind);
  const int end = word->body(&f, in, fcn);
  if (end != PS_TOK_RBRACE || IVecAdd(filters, &f, sizeof f) < 0) {
    OCC_freeFilter(&f);
    return end < 0 || end == PS_TOK_RBRACE ? -1 : Fail(OC_ERR_FILTER_END, fcn);
  }
  return 0;
}

int OCC_getObject(int mode, CopyObject* object, OcInput* in) {
  static const char fcn[] = "OCC_getObject";
  if (Text(in, &object->name, fcn) < 0 || Text(in, &object->session, fcn) < 0) return -1;
  if (strchr(object->session, '-') != nullptr) {
    // The user form; a text that does not convert is kept as it stands.
    const char* internal = StrFromUserSessionId(object->session);
    if (internal != nullptr) {
      char* copy = StrDup(internal);
      SAFE_FREE(object->session);
      object->session = copy;
    }
  }
  int token = Next(in);
  while (token != PS_TOK_RBRACE) {
    token = token == PS_TOK_LBRACE ? Next(in) : ObjectOption(mode, object, token, in, fcn);
    if (token < 0) return -1;
  }
  return 0;
}

int OCC_getDevice(CopyDevice* device, OcInput* in) {
  static const char fcn[] = "OCC_getDevice";
  if (Text(in, &device->name, fcn) < 0) return -1;
  if (Next(in) != PS_TOK_LBRACE) return Fail(OC_ERR_DEVICE_OPEN, fcn);
  // The body is read with the backup-specification keywords, in a device
  // object that holds it for the call.
  WlObject obj{};
  obj.kind = WL_KIND_DEVICE;
  obj.body.device = device->body;
  current = in;
  const int token = WlGetDevice(&obj, CountedChar, &in->look, nullptr, nullptr);
  device->body = obj.body.device;
  if (token < 0) return -1;
  return token == PS_TOK_RBRACE ? 0 : Fail(OC_ERR_KEYWORD, fcn);
}
