#include <cstring>
#include <initializer_list>

#include "AdminParsers.h"
#include "cli.h"
#include "cmninit.h"
#include "dbg.h"
#include "keyword.h"
#include "safemem.h"
#include "str.h"
#include "vornusers.h"

static const char SrcId[] = "$Header: /src/cli/vornusers/usrparser.cc /main/1 2026/12/12 vorn $";

UsrOptions UsrOpts;

namespace {

constexpr char kProgId[] = "VORNUSERS";
constexpr char kComponent[] = "cli";
constexpr int kTraceLevel = 10;

enum OptionId {
  OptVersion = 1,
  OptHelp = 2,
  OptDebug = 3,
  OptAdd = 4,
  OptRemove = 5,
  OptName = 6,
  OptUsergroup = 7,
  OptType = 8,
  OptGroup = 9,
  OptClient = 10,
  OptDesc = 11,
  OptList = 12,
};

constexpr CliKeyword kOptions[] = {
    {OptVersion, "ver[sion", 0}, {OptHelp, "help", 0},
    {OptDebug, "deb[ug", 0},     {OptAdd, "add", 0},
    {OptRemove, "remove", 0},    {OptList, "list", 0},
    {OptName, "name", 0},        {OptUsergroup, "userg[roup", 0},
    {OptType, "type", 0},        {OptGroup, "group", 0},
    {OptClient, "client", 0},    {OptDesc, "desc", 0},
};
constexpr int kOptionRows = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);

// Options that take one word: the text they fill and their trace line.
struct ValueOption {
  int id;
  char* UsrOptions::*slot;
  const char* trace;
};
constexpr ValueOption kValueOptions[] = {
    {OptName, &UsrOptions::name, "ERROR -> Option -name."},
    {OptUsergroup, &UsrOptions::usergroup, "ERROR -> Option -usergroup."},
    {OptGroup, &UsrOptions::group, "ERROR -> Option -group."},
    {OptClient, &UsrOptions::client, "ERROR -> Option -client."},
    {OptDesc, &UsrOptions::description, "ERROR -> Option -desc."},
};

// The modes that an option sets.
struct ModeOption {
  int id;
  int mode;
};
constexpr ModeOption kModeOptions[] = {
    {OptAdd, UsrModeAdd}, {OptRemove, UsrModeRemove}, {OptList, UsrModeList}};

struct TypeWord {
  const char* word;
  int type;
};
constexpr TypeWord kTypeWords[] = {{"W", UsrTypeWindows}, {"U", UsrTypeUnix}};

bool IsOption(const char* word) { return word[0] == '-'; }

// Prints the usage, which ends the command.
void Usage(int exitCode) {
  UsrOpts.exitCode = exitCode;
  UsrPrintMsg(false, UsrMsgUsage);
  UsrOpts.stop = 1;
}

void UsageError(const char* trace) {
  DBG_TRACE(kTraceLevel, "%s", trace);
  Usage(UsrExitUsage);
}

// Values that the user list's text form could not give back: a line end
// (CR, which a list with CR LF line ends would lose, or LF), or what the
// writer has no quotes for (both quote kinds and a blank).
bool Storable(int id, const char* value) {
  return strchr(value, '\r') == nullptr && AdmWritableValue(value, id == OptClient);
}

// The words after "-debug": ranges, then a postfix and a selection when
// they do not start with '-'. false when the ranges are missing.
bool ScanDebug(int argc, char** argv) {
  const int at = CliFindOption(argc - 1, argv + 1, kOptions, kOptionRows, OptDebug, nullptr);
  if (at < 0) return true;
  int i = at + 2;  // argv index of the first word after "-debug"
  for (char* slot : {UsrOpts.dbgRanges, UsrOpts.dbgPostfix, UsrOpts.dbgSelect}) {
    if (i >= argc || IsOption(argv[i])) break;
    StrCopyBuf(slot, UsrDebugWordLen + 1, argv[i++]);
  }
  return i > at + 2;
}

// One option word at argv[*i]; advances *i over its values. false when the
// command stops.
bool ReadOption(int argc, char** argv, int* i) {
  const char* word = argv[*i];
  if (!IsOption(word)) {
    Usage(UsrExitUsage);
    return false;
  }
  const int id = CliFindKeyword(word + 1, kOptions, kOptionRows, nullptr);
  const char* next = *i + 1 < argc ? argv[*i + 1] : nullptr;
  const bool haveValue = next != nullptr && !IsOption(next);
  switch (id) {
    case OptVersion:
      ConFPrintf(stdout, "%s\n", UsrOpts.version);
      UsrOpts.stop = 1;
      return false;
    case OptHelp:
      Usage(UsrOpts.exitCode);
      return false;
    case OptDebug:
      while (*i + 1 < argc && !IsOption(argv[*i + 1])) ++*i;
      return true;
    case OptType:
      for (const TypeWord& t : kTypeWords)
        if (haveValue && strcmp(next, t.word) == 0) {
          UsrOpts.type = t.type;
          ++*i;
          return true;
        }
      UsageError("ERROR -> Option -type.");
      return false;
    default:
      break;
  }
  for (const ModeOption& m : kModeOptions) {
    if (m.id != id) continue;
    if (UsrOpts.mode != UsrModeNone) {
      UsageError("ERROR -> Mode already set.");
      return false;
    }
    UsrOpts.mode = m.mode;
    return true;
  }
  for (const ValueOption& v : kValueOptions) {
    if (v.id != id) continue;
    if (!haveValue || !Storable(id, next)) {
      UsageError(v.trace);
      return false;
    }
    char*& slot = UsrOpts.*v.slot;
    if (slot != nullptr) SAFE_FREE(slot);
    slot = StrDup(next);
    ++*i;
    return true;
  }
  Usage(UsrExitUsage);  // unknown or ambiguous
  return false;
}

// Characters of the entry's line in the user list.
size_t EntryLineLength() {
  constexpr size_t kQuotesAndBlanks = 4 * 2 + 4;
  return kQuotesAndBlanks + StrLen(UsrOpts.description) + StrLen(UsrOpts.name) +
         StrLen(UsrOpts.group) + StrLen(UsrOpts.client) + StrLen(UsrOpts.usergroup);
}

// Requirements of the mode, checked once the options are read and the cell
// manager is known; false when the command stops.
bool CheckMode() {
  switch (UsrOpts.mode) {
    case UsrModeRemove:
      if (UsrOpts.name == nullptr || UsrOpts.client == nullptr || UsrOpts.group == nullptr) {
        UsageError("ERROR -> Option -name/-usergroup -missing.");
        return false;
      }
      return true;
    case UsrModeAdd:
      break;
    case UsrModeList:
      return true;
    default:
      UsageError("ERROR -> Option -add/-remove/-list missing.");
      return false;
  }
  if (UsrOpts.name == nullptr || UsrOpts.usergroup == nullptr || UsrOpts.client == nullptr ||
      UsrOpts.group == nullptr || UsrOpts.type == UsrTypeUnset) {
    UsageError("ERROR -> Option -name/-usergroup/-type missing.");
    return false;
  }
  if (strcmp(UsrOpts.client, "*") != 0) {
    const char* official = CmnResolveHostName(UsrOpts.client);
    if (official == nullptr) {
      DBG_TRACE(kTraceLevel, "ERROR -> Cannot expand hostname %s.", UsrOpts.client);
      UsrPrintMsg(true, UsrMsgBadClient, UsrOpts.client);
      UsrOpts.exitCode = UsrExitUsage;
      UsrOpts.stop = 1;
      return false;
    }
    char* resolved = StrDup(official);
    SAFE_FREE(UsrOpts.client);
    UsrOpts.client = resolved;
  }
  if (UsrOpts.type == UsrTypeWindows) {
    StrToUpper(UsrOpts.name);
    StrToUpper(UsrOpts.group);
  }
  // The list is read back line by line: a longer entry would be lost.
  if (EntryLineLength() > ADM_LINE_MAX) {
    UsageError("ERROR -> Entry too long.");
    return false;
  }
  return true;
}

}  // namespace

void UsrResetOptions(void) {
  for (char* text : {UsrOpts.name, UsrOpts.usergroup, UsrOpts.group, UsrOpts.client,
                     UsrOpts.description, UsrOpts.csHost})
    if (text != nullptr) SAFE_FREE(text);
  memset(&UsrOpts, 0, sizeof UsrOpts);
}

void UsrParser(int argc, char** argv) {
  UsrResetOptions();
  if (!ScanDebug(argc, argv)) {
    Usage(UsrExitUsage);
    return;
  }
  if (CmnInit(kProgId, kComponent, UsrOpts.dbgPostfix, UsrOpts.dbgRanges, UsrOpts.dbgSelect, 0) ==
      -1) {
    ConPuts(stderr, "Cannot open message catalog!\n");
    ConPuts(stderr, "Aborting!\n");
    UsrOpts.exitCode = UsrExitFailure;
    UsrOpts.stop = 1;
    return;
  }
  DBG_TRACE(kTraceLevel, "Parser-> Entering\n");
  CmnGetVersionString(sizeof UsrOpts.version, UsrOpts.version);
  if (argc < 2) {
    Usage(UsrExitUsage);
  } else {
    for (int i = 1; i < argc && !UsrOpts.stop; ++i) ReadOption(argc, argv, &i);
  }
  if (!UsrOpts.stop) {
    if (CliReadCSHost(&UsrOpts.csHost) == -1) {
      DBG_TRACE(kTraceLevel, "ERROR -> cannot determine Cell Manager system.");
      Usage(UsrExitFailure);
    } else {
      CheckMode();
    }
  }
  DBG_TRACE(kTraceLevel, UsrOpts.exitCode != UsrExitOk ? "Parser-> returning ERROR\n"
                                                       : "Parser-> returning OK\n");
}
