// Validators of configuration-store numbers and item names.
#include <cstring>
#include <string>
#include <string_view>

#include "cmninit.h"
#include "cmntables.h"
#include "erh.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/cmn/cmnvalid.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char ItemNameForbidden[] = "/\\*?\"><|";

// Single files are numbered 0 to 28, with these gaps.
constexpr int MaxSingleFile = 28;
constexpr int UnusedSingleFiles[] = {4, 7, 10, 13, 14, 25};

// Both ends belong to the range, so {4, 7} accepts 4, 5, 6 and 7, and a single number is written
// with equal ends.
struct GroupRange {
  int first;
  int last;
};

constexpr GroupRange ValidGroups[] = {
    {0, 0},     {2, 2},     {4, 7},     {10, 20},   {30, 35},   {38, 69},   {74, 74},   {80, 80},
    {90, 97},   {100, 103}, {105, 114}, {120, 123}, {130, 133}, {140, 141}, {150, 152}, {155, 158},
    {160, 163}, {165, 168}, {170, 173}, {175, 175}, {180, 182}, {200, 202}, {210, 212},
};

// Kinds of CmnItemFromTname and the group of an integration type each names.
struct TnameKind {
  const char* kind;
  int32_t CmnIntegTypeRec::*group;
};
constexpr TnameKind TnameKinds[] = {
    {"datalist", &CmnIntegTypeRec::listGroup},
    {"schedule", &CmnIntegTypeRec::scheduleGroup},
    {"template", &CmnIntegTypeRec::templateGroup},
    {"tempschedule", &CmnIntegTypeRec::templateScheduleGroup},
};

}  // namespace

int CmnValidItemName(const char* name) {
  bool bad = StrIsEmpty(name);
  // strchr also finds the terminating zero of its string, so the loop has to stop at the end of
  // the name before calling it. Bytes above 127 pass whether char is signed or not, since neither
  // form lies between 1 and 31.
  for (const char* p = name; !bad && *p != '\0'; ++p)
    bad = (*p >= 1 && *p <= 31) || strchr(ItemNameForbidden, *p) != nullptr;
  if (bad) {
    ERH_MARK(ERH_BADITEMNAME, 0, "CmnValidItemName", ERH_SEV_0);
    return -1;
  }
  return 0;
}

// Writes *group and item after the last check, so a failure leaves both as they were. The
// integration type is compared with regard to case, unlike in CmnFindInteg: "oracle nightly"
// fails.
int CmnItemFromTname(int* group, char* item, const char* kind, const char* text) {
  static const char fcn[] = "CmnItemFromTname";
  const TnameKind* tk = nullptr;
  for (const TnameKind& k : TnameKinds)
    if (strcmp(StrOrEmpty(kind), k.kind) == 0) tk = &k;

  std::string line(std::string_view(StrOrEmpty(text)).substr(0, CmnItemNameLen));
  line = line.substr(0, line.find('\n'));
  size_t blank = line.find(' ');
  const CmnIntegTypeRec* row = nullptr;
  if (tk != nullptr && blank != std::string::npos && blank > 0) {
    std::string type = line.substr(0, blank);
    for (const CmnIntegTypeRec* r = CmnIntegType; r->name != nullptr && row == nullptr; ++r)
      if (type == r->name) row = r;
  }
  // row is null whenever there was no blank, so blank + 1 is not evaluated for npos, where it
  // would wrap to 0. The second test rejects "Oracle ", which has nothing after its blank.
  if (row == nullptr || blank + 1 >= line.size()) {
    ERH_MARK(ERH_BADITEMNAME, 0, fcn, ERH_SEV_0);
    return -1;
  }
  const char* name = line.c_str() + blank + 1;
  // A bad name has already been marked under CmnValidItemName, so no second mark is set here.
  if (CmnValidItemName(name) == -1) return -1;
  *group = row->*tk->group;
  StrCopyBuf(item, CmnItemNameLen + 1, name);
  return 0;
}

int CmnValidSingleFile(int number) {
  bool valid = number >= 0 && number <= MaxSingleFile;
  for (int unused : UnusedSingleFiles) valid = valid && number != unused;
  if (!valid) {
    ERH_MARK(ERH_BADPARAM, 0, "CmnValidSingleFile", ERH_SEV_ERROR);
    return -1;
  }
  return 0;
}

int CmnValidGroup(int number) {
  for (const GroupRange& range : ValidGroups)
    if (number >= range.first && number <= range.last) return 0;
  ERH_MARK(ERH_BADPARAM, 0, "CmnValidGroup", ERH_SEV_0);
  return -1;
}
