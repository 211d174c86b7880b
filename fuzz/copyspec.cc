// Copy and consolidation specification texts: read, written again, and
// what was written read again, which must give the same text once more.
// That holds where no text holds a quote character and no preallocated
// medium begins like an include (the writer quotes and spells texts as they
// are), and where every session keeps its form through the writer's
// conversion to the user form and the reader's conversion back (a session
// that is not one is written in whatever form the conversion gives), and
// every "until" time as the writer writes it reads as the same time (a
// time past the last year StrToTime reads, or one that the local clock
// skips or repeats, does not).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "erh.h"
#include "fuzzutil.h"
#include "globopt.h"
#include "objectcopy.h"
#include "objname.h"
#include "str.h"

namespace {

struct Source {
  const std::vector<char>* bytes;
  size_t pos;
};
int NextChar(void* a, void*) {
  Source* s = static_cast<Source*>(a);
  return s->pos < s->bytes->size() ? static_cast<unsigned char>((*s->bytes)[s->pos++]) : 0;
}

std::string written;
int Collect(const char* text) {
  written += text;
  return 0;
}

// The reader keeps days and weeks in seconds; the writer writes what is
// stored, so a text written again gets the counts back.
void ToCount(int32_t kind, int64_t* value) {
  if (kind == OC_PROT_DAYS) *value /= OcSecondsPerDay;
  if (kind == OC_PROT_WEEKS) *value /= OcSecondsPerWeek;
}

bool Plain(const char* text) { return text == nullptr || strpbrk(text, "\"'") == nullptr; }
bool Plain(const IVec& texts) {
  for (int i = 0; i < texts.count; ++i)
    if (!Plain(IVecStr(&texts, i))) return false;
  return true;
}
bool Plain(const CopyFilter& f) {
  return Plain(f.datalists) && Plain(f.libraries) && Plain(f.objects);
}
bool Plain(const WlDeviceBody& d) {
  for (int i = 0; i < d.prealloc.count; ++i)
    if (IVecStr(&d.prealloc, i)[0] == '<') return false;
  return Plain(d.pool) && Plain(d.resourceType) && Plain(d.xcopy) && Plain(d.preferredHost) &&
         Plain(d.prealloc);
}

// An "until" time written as the writer writes it reads as the same time.
bool Settled(int32_t kind, int64_t value) {
  if (kind != OC_PROT_UNTIL) return true;
  const time_t when = static_cast<time_t>(value);
  struct tm tm {};
  char text[64];
  return localtime_r(&when, &tm) != nullptr &&
         strftime(text, sizeof text, "%Y/%m/%d.%H:%M:%S", &tm) > 0 && StrToTime(text) == when;
}

// The session converts to the user form and back unchanged.
bool Settled(const char* session) {
  const char* user = StrToUserSessionId(session);
  if (user == nullptr) return false;
  const std::string userForm = user;
  const char* internal = StrFromUserSessionId(userForm.c_str());
  return internal != nullptr && strcmp(internal, session) == 0;
}

// Reads the text; on success writes it again into `written` with the
// counts restored. False when either fails; *settled false when a session
// does not keep its form.
bool ReadAndWrite(bool* settled, const std::vector<char>& text,
                  int (*parse)(CopySpec*, PsNextCharFn, void*, void*),
                  int (*list)(const CopySpec*, WlOutputFn)) {
  CopySpec spec;
  ObjectCopyInit(&spec);
  Source src{&text, 0};
  bool ok = parse(&spec, NextChar, &src, nullptr) == 0;
  if (ok) {
    ToCount(spec.options.protKind, &spec.options.protValue);
    ToCount(spec.options.catKind, &spec.options.catValue);
    const CopyOptions& opt = spec.options;
    *settled = *settled && Settled(opt.protKind, opt.protValue) &&
               Settled(opt.catKind, opt.catValue) && Plain(opt.ejectLocation) &&
               Plain(opt.locationPriority) && Plain(spec.consolidationDevices);
    for (int i = 0; i < spec.mappings.count; ++i) {
      const CopyMapping* m = static_cast<const CopyMapping*>(IVecAt(&spec.mappings, i));
      *settled = *settled && Plain(m->source) && Plain(m->replacement);
    }
    for (int i = 0; i < spec.filters.count; ++i)
      *settled = *settled && Plain(*static_cast<const CopyFilter*>(IVecAt(&spec.filters, i)));
    for (int i = 0; i < spec.entries.count; ++i) {
      CopyEntry* e = static_cast<CopyEntry*>(IVecAt(&spec.entries, i));
      if (e->kind == OC_ENTRY_DEVICE)
        *settled = *settled && Plain(e->device.name) && Plain(e->device.body);
      if (e->kind != OC_ENTRY_OBJECT) continue;
      CopyObject& o = e->object;
      *settled = *settled && Settled(o.protKind, o.protValue) && Settled(o.catKind, o.catValue) &&
                 Plain(o.name) && Plain(o.sourceDevice) && Plain(o.consolidationDevice) &&
                 o.session != nullptr && Settled(o.session);
      ToCount(o.protKind, &o.protValue);
      ToCount(o.catKind, &o.catValue);
    }
    written.clear();
    ok = list(&spec, Collect) == 0;
  }
  ObjectCopyFree(&spec);
  ErhState = ErhStateRec{};
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GlobalOptions.MaxDaPerMa = 32;
  setenv("TZ", "UTC", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> input = FuzzBytes(data, size);
  const struct {
    int (*parse)(CopySpec*, PsNextCharFn, void*, void*);
    int (*list)(const CopySpec*, WlOutputFn);
  } forms[] = {{ObjectCopyParse, ObjectCopyList},
               {ObjectConsolidationParse, ObjectConsolidationList}};
  for (const auto& form : forms) {
    bool settled = true;
    if (!ReadAndWrite(&settled, input, form.parse, form.list) || !settled) continue;
    const std::string first = written;
    const std::vector<char> again(first.begin(), first.end());
    if (!ReadAndWrite(&settled, again, form.parse, form.list) || written != first) abort();
  }
  return 0;
}
