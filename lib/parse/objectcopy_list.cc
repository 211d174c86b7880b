// Copy-specification text: blocks of a head, "\n{\n", lines of a tab, the
// keyword and its blank-separated arguments and "\n", then "}\n\n". Names
// and session identifiers stand between double quotes as they are.
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>

#include "dbg.h"
#include "erh.h"
#include "objectcopy.h"
#include "objname.h"
#include "wllistint.h"
#include "wlstruct.h"
#include "wltokens.h"

static const char SrcId[] = "$Header: /src/lib/parse/objectcopy_list.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 80;
// Passed to WlPutDevice so that a device body gets one tab before its lines, like the other
// blocks; the names under -prealloc then get two.
constexpr int kDeviceDepth = 1;
// The leading newline ends the head line, so the texts given to Head carry none of their own.
constexpr char kBlockOpen[] = "\n{\n";
constexpr char kBlockClose[] = "}\n\n";
constexpr char kLineStart[] = "\t";
constexpr char kLineEnd[] = "\n";
constexpr char kBlank[] = " ";
constexpr char kQuote[] = "\"";
// A time: blank, then the local time between double quotes.
constexpr char kTimeFormat[] = " \"%Y/%m/%d.%H:%M:%S\"";

// Room for a 64-bit number or a formatted time.
struct Text {
  // The longest 64-bit number takes 20 characters with its sign and a formatted time 22, so both
  // fit with their NUL.
  char s[64];
};

// Returned by value: in Number(n).s the temporary lives to the end of the full expression, so the
// pointer holds for the Line or WlPutAll call it is written in. Keeping that pointer in a variable
// for a later statement would leave it dangling.
Text Number(int64_t n) {
  Text t;
  snprintf(t.s, sizeof t.s, "%" PRId64, n);
  return t;
}

// The words come from OcTokenTable, the table the reader scans with, so both sides spell a keyword
// alike. Option words already hold their leading hyphen.
const char* Keyword(int token) { return PsFindTokenStr(token, OcTokenTable, 0); }

// Marks OC_ERR_SPEC and returns -1. A refusal by the callback also ends in -1 but is not marked
// here, so the error state tells a bad specification from output that was stopped.
int Invalid(const char* fcn) {
  ERH_MARK(OC_ERR_SPEC, 0, fcn, ERH_SEV_ERROR);
  return -1;
}

// Stops at the first refused text, so a failed line may be left half written.
int Line(WlOutputFn out, std::initializer_list<const char*> texts) {
  if (out(kLineStart) < 0 || WlPutAll(out, texts) < 0) return -1;
  return out(kLineEnd) < 0 ? -1 : 0;
}

// A keyword line whose argument is a quoted name.
int NameLine(WlOutputFn out, int token, const char* name) {
  return Line(out, {Keyword(token), kBlank, kQuote, name, kQuote});
}

// The kind text of a protection ("days 7"); an unknown kind is marked.
int ProtectionLine(WlOutputFn out, int token, int32_t kind, int64_t value, const char* fcn) {
  const char* word = Keyword(token);
  switch (kind) {
    case OC_PROT_NONE:
      return Line(out, {word, kBlank, Keyword(OC_TOK_NONE)});
    case OC_PROT_UNTIL: {
      const time_t when = static_cast<time_t>(value);
      struct tm tm {};
      Text t;
      // localtime_r fails when the year does not fit, and after a 0 from strftime the contents of
      // t.s are undefined, so both are ruled out before t.s is used. The result follows TZ:
      // 1777679999 gives "2026/05/01.23:59:59" under UTC.
      if (localtime_r(&when, &tm) == nullptr || strftime(t.s, sizeof t.s, kTimeFormat, &tm) == 0)
        return Invalid(fcn);
      // No kBlank before t.s: kTimeFormat brings its own blank and quotes.
      return Line(out, {word, kBlank, Keyword(OC_TOK_UNTIL), t.s});
    }
    case OC_PROT_DAYS:
      return Line(out, {word, kBlank, Keyword(OC_TOK_DAYS), kBlank, Number(value).s});
    case OC_PROT_WEEKS:
      return Line(out, {word, kBlank, Keyword(OC_TOK_WEEKS), kBlank, Number(value).s});
    case OC_PROT_PERMANENT:
      return Line(out, {word, kBlank, Keyword(OC_TOK_PERMANENT)});
    case OC_PROT_SOURCE:
      return Line(out, {word, kBlank, Keyword(OC_TOK_SOURCE)});
    default:
      // The keyword has not gone out yet, so an unknown kind leaves no half line, though the head
      // of the block is already written.
      return Invalid(fcn);
  }
}

int LogLine(WlOutputFn out, int32_t log, const char* fcn) {
  // Indexed by the distance from OC_LOG_NONE, so the words must stand in the order of the level
  // values. The range test has to come before the lookup.
  static const int kWords[] = {OC_TOK_NO_LOG, OC_TOK_LOG, OC_TOK_LOG_DIRS, OC_TOK_LOG_FILE};
  if (log < OC_LOG_NONE || log > OC_LOG_FILES) return Invalid(fcn);
  return Line(out, {Keyword(kWords[log - OC_LOG_NONE])});
}

int Head(WlOutputFn out, std::initializer_list<const char*> texts) {
  return WlPutAll(out, texts) < 0 || out(kBlockOpen) < 0 ? -1 : 0;
}

int Close(WlOutputFn out) { return out(kBlockClose) < 0 ? -1 : 0; }

// One bound alone does not count: a minimum of 3 without a maximum writes nothing. Zero is a set
// value, so 0 and 0 give "-dynamic 0 0".
bool DynamicSet(const CopyOptions& o) {
  return o.dynamicMin != OC_NOT_SET && o.dynamicMax != OC_NOT_SET;
}

// Decides whether OCC_putOptions writes a block at all, so a new option must be added here too, or
// it would be dropped when it is the sole one set. A recycle of 0 counts although it has no line:
// alone it gives an OPTIONS block with an empty body.
bool OptionsSet(const CopyOptions& o) {
  return o.log != OC_LOG_NOT_SET || o.protKind != OC_PROT_NOT_SET || o.catKind != OC_PROT_NOT_SET ||
         o.recycle == 0 || o.recycle == 1 || o.ejectLocation != nullptr ||
         o.locationPriority.count > 0 || DynamicSet(o);
}

// Every name of a vector in quotes, each followed by a blank, on one line.
int NamesLine(WlOutputFn out, const IVec& names) {
  if (out(kLineStart) < 0) return -1;
  // The blank after the last name stays: weekly and daily give a tab, "weekly" "daily" and a
  // blank. An empty vector still gives a line, holding just the tab.
  for (int i = 0; i < names.count; ++i)
    if (WlPutAll(out, {kQuote, IVecStr(&names, i), kQuote, kBlank}) < 0) return -1;
  return out(kLineEnd) < 0 ? -1 : 0;
}

// Stands in for a kind without a body, so that OCC_putFilter can call the row's function without a
// test for NULL.
int NoLines(const CopyFilter&, WlOutputFn) { return 0; }
int Datalists(const CopyFilter& f, WlOutputFn out) { return NamesLine(out, f.datalists); }
int Libraries(const CopyFilter& f, WlOutputFn out) { return NamesLine(out, f.libraries); }
int Objects(const CopyFilter& f, WlOutputFn out) { return NamesLine(out, f.objects); }
int Copies(const CopyFilter& f, WlOutputFn out) { return Line(out, {Number(f.copies).s}); }
int Timeframe(const CopyFilter& f, WlOutputFn out) {
  // A negative absoluteTime selects the relative form. With 1000, a relative time of 7 and an
  // absolute time of 5000000000 the line is "-abstime 1000 5000000000", and the 7 is left out.
  const bool relative = f.absoluteTime < 0;
  return Line(out,
              {Keyword(relative ? OC_TOK_RELTIME : OC_TOK_ABSTIME), kBlank, Number(f.firstTime).s,
               kBlank, Number(relative ? f.relativeTime : f.absoluteTime).s});
}

// Ties a filter kind to its head word and the function that writes its body. A kind without a row
// is refused by OCC_putFilter.
struct FilterKind {
  int32_t kind;
  int token;
  int (*lines)(const CopyFilter&, WlOutputFn);
};
constexpr FilterKind kFilterKinds[] = {
    {OC_FILTER_DATALIST, OC_TOK_DATALIST, Datalists},
    {OC_FILTER_PROTECTED_ONLY, OC_TOK_PROTECTED_ONLY, NoLines},
    {OC_FILTER_NUMBER_OF_COPIES, OC_TOK_NUMBER_OF_COPIES, Copies},
    {OC_FILTER_TIMEFRAME, OC_TOK_TIMEFRAME, Timeframe},
    {OC_FILTER_LIBRARIES, OC_TOK_LIBRARIES, Libraries},
    {OC_FILTER_OBJECTS, OC_TOK_OBJECTS, Objects},
};

// What one writer traces when a part fails; no CONSOLIDATION_DEVICES block
// when its text is NULL.
struct ListTraces {
  // The fields share one type and are filled by position, so a changed order would compile and put
  // the wrong text in the trace.
  const char* options;
  const char* mapping;
  const char* consolidationDevices;
  const char* filter;
  const char* object;
  const char* device;
};
constexpr ListTraces kCopyTraces = {
    "Error printing OPTIONS!!",
    "Error printing READ_DEVICE_MAPPING!!",
    nullptr,
    "Error printing FILTER!!",
    "Error printing OBJECT!!",
    "Error printing DEVICE!!",
};
constexpr ListTraces kConsolidationTraces = {
    "error listing options", "error listing device mapping", "error listing consolidation devices",
    "error listing filter",  "error listing object",         "error listing device",
};

int Failed(const char* trace) {
  DBG_TRACE(kTraceLevel, "%s\n", trace);
  return -1;
}

// Traces a failed entry under its own kind, which is why PutList returns -1 for it without a trace
// of its own.
int PutEntry(const CopyEntry& e, WlOutputFn out, const ListTraces& traces) {
  if (e.kind == OC_ENTRY_OBJECT)
    return OCC_putObject(&e.object, out) < 0 ? Failed(traces.object) : 0;
  if (e.kind == OC_ENTRY_DEVICE)
    return OC_putDevice(&e.device, out) < 0 ? Failed(traces.device) : 0;
  return Invalid("ObjectCopyList");
}

// Entries must come last: the reader accepts no other kind of block once it has met an OBJECT or
// DEVICE. The first failure ends the run, and what was handed out before it stays with the
// callback.
int PutList(const CopySpec* spec, WlOutputFn out, const ListTraces& traces) {
  if (OCC_putOptions(out, &spec->options) < 0) return Failed(traces.options);
  if (OCC_putReadDeviceMapping(&spec->mappings, out) < 0) return Failed(traces.mapping);
  // The NULL text doubles as the switch: ObjectCopyList passes over spec->consolidationDevices
  // even when it holds names.
  if (traces.consolidationDevices != nullptr &&
      OCC_putConsolidationDevices(&spec->consolidationDevices, out) < 0)
    return Failed(traces.consolidationDevices);
  for (int i = 0; i < spec->filters.count; ++i)
    if (OCC_putFilter(static_cast<const CopyFilter*>(IVecAt(&spec->filters, i)), out) < 0)
      return Failed(traces.filter);
  for (int i = 0; i < spec->entries.count; ++i)
    if (PutEntry(*static_cast<const CopyEntry*>(IVecAt(&spec->entries, i)), out, traces) < 0)
      return -1;
  return 0;
}

}  // namespace

int ObjectCopyList(const CopySpec* spec, WlOutputFn out) { return PutList(spec, out, kCopyTraces); }

int ObjectConsolidationList(const CopySpec* spec, WlOutputFn out) {
  return PutList(spec, out, kConsolidationTraces);
}

int OCC_putOptions(WlOutputFn out, const CopyOptions* options) {
  static const char fcn[] = "OCC_putOptions";
  const CopyOptions& o = *options;
  if (!OptionsSet(o)) return 0;
  if (Head(out, {Keyword(OC_TOK_OPTIONS)}) < 0) return -1;
  // Any value but OC_PROT_NOT_SET goes on to ProtectionLine, so a negative kind is refused here,
  // whereas OCC_putObject leaves it out.
  if (o.protKind != OC_PROT_NOT_SET &&
      ProtectionLine(out, OC_TOK_PROTECT, o.protKind, o.protValue, fcn) < 0)
    return -1;
  if (o.catKind != OC_PROT_NOT_SET &&
      ProtectionLine(out, OC_TOK_KEEPCATALOG, o.catKind, o.catValue, fcn) < 0)
    return -1;
  if (o.log != OC_LOG_NOT_SET && LogLine(out, o.log, fcn) < 0) return -1;
  if (o.recycle == 1 && Line(out, {Keyword(OC_TOK_RECYCLE)}) < 0) return -1;
  if (o.ejectLocation != nullptr && NameLine(out, OC_TOK_EJECT_LOCATION, o.ejectLocation) < 0)
    return -1;
  // One line per location, because the reader takes a single name after each -locationpriority and
  // appends it.
  for (int i = 0; i < o.locationPriority.count; ++i)
    if (NameLine(out, OC_TOK_LOCATIONPRIORITY, IVecStr(&o.locationPriority, i)) < 0) return -1;
  if (DynamicSet(o) && Line(out, {Keyword(OC_TOK_DYNAMIC), kBlank, Number(o.dynamicMin).s, kBlank,
                                  Number(o.dynamicMax).s}) < 0)
    return -1;
  return Close(out);
}

int OCC_putReadDeviceMapping(const IVec* mappings, WlOutputFn out) {
  if (mappings->count == 0) return 0;
  if (Head(out, {Keyword(OC_TOK_READ_DEVICE_MAPPING)}) < 0) return -1;
  for (int i = 0; i < mappings->count; ++i) {
    const CopyMapping* m = static_cast<const CopyMapping*>(IVecAt(mappings, i));
    if (Line(out, {kQuote, m->source, kQuote, kBlank, kQuote, m->replacement, kQuote}) < 0)
      return -1;
  }
  return Close(out);
}

int OCC_putConsolidationDevices(const IVec* devices, WlOutputFn out) {
  static const char fcn[] = "OCC_putConsolidationDevices";
  // No early return below: rc guards the later steps instead, so that DBG_FCN_OUT is reached after
  // a failure too.
  DBG_FCN_IN(fcn, kTraceLevel, nullptr);
  int rc = 0;
  if (devices->count > 0) {
    rc = Head(out, {Keyword(OC_TOK_CONSOLIDATION_DEVICES)});
    for (int i = 0; i < devices->count && rc == 0; ++i)
      rc = Line(out, {kQuote, IVecStr(devices, i), kQuote});
    if (rc == 0) rc = Close(out);
  }
  DBG_FCN_OUT(fcn, kTraceLevel, "%d", rc);
  return rc;
}

int OCC_putFilter(const CopyFilter* filter, WlOutputFn out) {
  for (const FilterKind& k : kFilterKinds) {
    if (k.kind != filter->kind) continue;
    if (Head(out, {Keyword(OC_TOK_FILTER), kBlank, Keyword(k.token)}) < 0 ||
        k.lines(*filter, out) < 0)
      return -1;
    return Close(out);
  }
  // Reached before any text of this filter has gone out.
  return Invalid("OCC_putFilter");
}

int OCC_putObject(const CopyObject* object, WlOutputFn out) {
  static const char fcn[] = "OCC_putObject";
  const CopyObject& o = *object;
  // A missing session is caught before the conversion, and one that does not convert ends in the
  // same refusal, ahead of the head line.
  const char* session = o.session != nullptr ? StrToUserSessionId(o.session) : nullptr;
  if (o.name == nullptr || session == nullptr) return Invalid(fcn);
  // The user form lives in a static buffer: copied before anything else runs.
  const std::string userSession = session;
  if (Head(out, {Keyword(OC_TOK_OBJECT), kBlank, kQuote, o.name, kQuote, kBlank, kQuote,
                 userSession.c_str(), kQuote}) < 0)
    return -1;
  // Copy 0 is written as "-copyid 0"; a negative number means that none was given.
  if (o.copyId >= 0 && Line(out, {Keyword(OC_TOK_COPYID), kBlank, Number(o.copyId).s}) < 0)
    return -1;
  if (o.fixedCopy != 0 && Line(out, {Keyword(OC_TOK_FIXEDCOPY)}) < 0) return -1;
  if (o.protKind > OC_PROT_NOT_SET &&
      ProtectionLine(out, OC_TOK_PROTECT, o.protKind, o.protValue, fcn) < 0)
    return -1;
  if (o.catKind > OC_PROT_NOT_SET &&
      ProtectionLine(out, OC_TOK_KEEPCATALOG, o.catKind, o.catValue, fcn) < 0)
    return -1;
  if (o.log > OC_LOG_NOT_SET && LogLine(out, o.log, fcn) < 0) return -1;
  // Unlike in OPTIONS, 0 has a line of its own here, -no_recycle. Any value besides 0 and 1 writes
  // nothing.
  if ((o.recycle == 0 || o.recycle == 1) &&
      Line(out, {Keyword(o.recycle == 1 ? OC_TOK_RECYCLE : OC_TOK_NO_RECYCLE)}) < 0)
    return -1;
  if (o.sourceDevice != nullptr && NameLine(out, OC_TOK_SOURCEDEVICE, o.sourceDevice) < 0)
    return -1;
  if (o.consolidationDevice != nullptr &&
      NameLine(out, OC_TOK_CONSOLIDATIONDEVICE, o.consolidationDevice) < 0)
    return -1;
  if (o.fixedCopyMap.count > 0) {
    // This line has no tab before it.
    if (out(Keyword(OC_TOK_FIXEDCOPYMAP)) < 0) return -1;
    for (int i = 0; i < o.fixedCopyMap.count; ++i)
      if (WlPutAll(out, {kBlank,
                         Number(*static_cast<const int32_t*>(IVecAt(&o.fixedCopyMap, i))).s}) < 0)
        return -1;
    if (out(kLineEnd) < 0) return -1;
  }
  return Close(out);
}

int OC_putDevice(const CopyDevice* device, WlOutputFn out) {
  if (device->name == nullptr) return Invalid("OC_putDevice");
  if (Head(out, {Keyword(OC_TOK_DEVICE), kBlank, kQuote, device->name, kQuote}) < 0) return -1;
  // WlPutDevice takes a whole device object, so the body is wrapped in one for the length of the
  // call.
  WlObject obj{};
  obj.kind = WL_KIND_DEVICE;
  obj.body.device = device->body;
  const int rc = WlPutDevice(&obj, out, kDeviceDepth, WlDatalistTable);
  // The closing text is tried even after the body failed, and rc keeps that failure. With
  // CopyListOutput nothing follows a cut body, since it refuses all texts after its first refusal.
  return Close(out) < 0 ? -1 : rc;
}
