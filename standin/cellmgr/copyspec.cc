/*
 * Reads the specification text of a session start message into a CopySpec, writes it again and
 * compares the two texts byte for byte. CopySpecVerdict finds the text and loads the global
 * options, then Verdict runs the reader on NextChar and the writer on Collect. The output goes
 * through one file-level pointer, so one check must end before another begins.
 */
#include "copyspec.h"

#include "erh.h"
#include "globopt.h"
#include "objectcopy.h"
#include "wire.h"

static const char SrcId[] = "$Header: /src/standin/cellmgr/copyspec.cc /main/1 2026/12/12 vorn $";

namespace cellmgr {

namespace {

// The field before the text, and the reader and writer of its form.
struct Form {
  const char* field;
  int (*parse)(CopySpec*, PsNextCharFn, void*, void*);
  int (*list)(const CopySpec*, WlOutputFn);
};
constexpr Form kForms[] = {
    {"-ecopylist", ObjectCopyParse, ObjectCopyList},
    {"-econsolidationlist", ObjectConsolidationParse, ObjectConsolidationList},
};

struct Source {
  std::string_view text;
  size_t pos = 0;
};
// Returns 0 at the end, and again on further calls. The cast keeps bytes above 127 from turning
// negative.
int NextChar(void* a, void*) {
  Source* s = static_cast<Source*>(a);
  return s->pos < s->text.size() ? static_cast<unsigned char>(s->text[s->pos++]) : 0;
}

// The writer's callback gets only the text, so its target is passed here; Verdict must set it
// before it calls the writer.
std::string* written = nullptr;
int Collect(const char* text) {
  written->append(text);
  return 0;
}

// The reader keeps days and weeks in seconds, the client writes the count.
void ToCount(int32_t kind, int64_t* value) {
  // 14 days, held as 14 * OcSecondsPerDay, become 14 again. Other kinds, and values that are no
  // whole multiple, stay as they are.
  const int64_t unit = kind == OC_PROT_DAYS    ? OcSecondsPerDay
                       : kind == OC_PROT_WEEKS ? OcSecondsPerWeek
                                               : 0;
  if (unit != 0 && *value % unit == 0) *value /= unit;
}
void ToCounts(CopySpec* spec) {
  ToCount(spec->options.protKind, &spec->options.protValue);
  ToCount(spec->options.catKind, &spec->options.catValue);
  for (int i = 0; i < spec->entries.count; ++i) {
    CopyEntry* e = static_cast<CopyEntry*>(IVecAt(&spec->entries, i));
    if (e->kind != OC_ENTRY_OBJECT) continue;
    ToCount(e->object.protKind, &e->object.protValue);
    ToCount(e->object.catKind, &e->object.catValue);
  }
}

std::string Verdict(const Form& form, std::string_view text) {
  CopySpec spec;
  ObjectCopyInit(&spec);
  Source src{text};
  std::string verdict = kReadBack;
  std::string again;
  written = &again;
  if (form.parse(&spec, NextChar, &src, nullptr) < 0) {
    verdict = "error " + std::to_string(ErhErrno()) + "\n";
  } else {
    ToCounts(&spec);
    if (form.list(&spec, Collect) < 0)
      verdict = "error " + std::to_string(ErhErrno()) + "\n";
    else if (again != text)
      verdict = "written again differently:\n" + again;
  }
  ObjectCopyFree(&spec);
  return verdict;
}

}  // namespace

std::string CopySpecVerdict(std::string_view startMessage,
                            const std::vector<std::pair<std::string, std::string>>& options) {
  Msg m;
  if (!MsgDecode(startMessage, m)) return "";
  // The bound leaves room for the text after the field name, so a name in last place counts as no
  // specification.
  for (size_t i = 0; i + 1 < m.fields.size(); ++i) {
    for (const Form& form : kForms) {
      if (m.fields[i] != form.field) continue;
      Msg opts{kMsgOptions, {}};
      for (const auto& [name, value] : options) {
        opts.fields.push_back(name);
        opts.fields.push_back(value);
      }
      GlobalDispatch(MsgEncode(opts).c_str());
      // Drops an error the options may have marked, so that the number in the verdict comes from
      // the reader or writer.
      ERH_CLEAR();
      std::string verdict = Verdict(form, m.fields[i + 1]);
      ERH_CLEAR();
      return verdict;
    }
  }
  return "";
}

}  // namespace cellmgr
