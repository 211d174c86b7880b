// The command line of vorndbvss: the trace words of "-debug", the option
// table and the checks of the combination.
#include <cstdarg>
#include <cstring>
#include <string>

#include "cli.h"
#include "cmninit.h"
#include "dbg.h"
#include "keyword.h"
#include "nls.h"
#include "safemem.h"
#include "str.h"
#include "vorndbvss.h"

static const char SrcId[] = "$Header: /src/cli/vorndbvss/optmgr.cc /main/1 2026/12/12 vorn $";

VssOptions VssOpts;

namespace {

constexpr int kTraceArgs = 99;
constexpr int kTraceServer = 1;
constexpr char kDebugWord[] = "-debug";

enum OptionId {
  OptDebug = 0,
  OptHelp = 1,
  OptList = 2,
  OptGet = 3,
  OptRemove = 4,
  OptTable = 5,
  OptItem = 6,
  OptOut = 7,
  OptHost = 8,
  OptVolume = 9,
};

constexpr CliKeyword kOptions[] = {
    {OptDebug, "debug", 0},   {OptHelp, "h[elp", 0},    {OptList, "list", 0}, {OptGet, "get", 0},
    {OptRemove, "remove", 0}, {OptTable, "table", 0},   {OptItem, "item", 0}, {OptOut, "out", 0},
    {OptHost, "host", 0},     {OptVolume, "volume", 0},
};
constexpr int kOptionRows = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);

struct ActionOption {
  int id;
  int action;
};
// Options listed here take no value: ReadOption returns before it steps over a following word. Of
// several on one command line, the last sets the action.
constexpr ActionOption kActions[] = {
    {OptList, VSS_ACTION_LIST}, {OptGet, VSS_ACTION_GET}, {OptRemove, VSS_ACTION_REMOVE}};

struct TableWord {
  const char* word;
  int table;
};
constexpr TableWord kTables[] = {{"METADATA", VSS_TABLE_METADATA}, {"CLONE", VSS_TABLE_CLONE}};

// Takes ownership of text, which must be a heap copy or null. Freeing the old text first lets a
// repeated option replace the earlier one without a leak.
void Replace(char** slot, char* text) {
  SAFE_FREE(*slot);
  *slot = text;
}

// The volume word normalised: backslashes, no trailing blanks, one
// trailing backslash, upper case. false when there is none or it is too long.
bool SetVolume(const char* word) {
  // The length is that of the word as typed, trailing blanks included; the backslash added below
  // can make the stored text one longer, 1023 characters.
  if (word == nullptr || strlen(word) > VSS_VOLUME_LEN) return false;
  std::string v = word;
  PathToBackslash(v.data());
  // For a word of blanks the search gives npos, and npos + 1 wraps to 0, so the whole text goes
  // and a lone backslash results. Otherwise "c:/mnt " becomes "C:\MNT\".
  v.erase(v.find_last_not_of(' ') + 1);
  if (v.empty() || v.back() != '\\') v += '\\';
  StrToUpper(v.data());
  Replace(&VssOpts.volume, StrDup(v.c_str()));
  return true;
}

// One option at argv[*i]; advances *i over its word. false ends the walk.
bool ReadOption(int argc, char** argv, int* i) {
  static const char fcn[] = "OptParseOptions";
  const char* word = argv[*i];
  const char* next = *i + 1 < argc ? argv[*i + 1] : nullptr;
  const int id = CliFindKeyword(word + 1, kOptions, kOptionRows, nullptr);
  for (const ActionOption& a : kActions)
    if (a.id == id) {
      VssOpts.action = a.action;
      return true;
    }
  // OptInit has already taken the trace words; the walk in OptParseOptions passes over words
  // without a leading dash.
  if (id == OptDebug) return true;
  if (id < 0 || id == OptHelp) {
    VssPrintMsg(VSS_MSG_BAD_OPTION, word);
    return false;
  }
  // The next word is the value even when it begins with a dash: in "-item -get" the item is "-get"
  // and no action is set.
  if (next != nullptr) ++*i;
  switch (id) {
    case OptTable:
      // A word that matches no row leaves the table as it was, so without an earlier valid -table
      // CombinationError refuses the command line.
      for (const TableWord& t : kTables)
        if (next != nullptr && StrCaseCmp(next, t.word) == 0) VssOpts.table = t.table;
      return true;
    case OptItem:
      Replace(&VssOpts.item, StrDup(StrOrEmpty(next)));
      return true;
    case OptOut:
      if (next != nullptr) Replace(&VssOpts.out, StrDup(next));
      return true;
    case OptHost: {
      char* host = nullptr;
      // Success is 1 here, not 0. The host is stored before the result is tested, so that
      // OptFreeVss releases it in both cases.
      const bool resolved = CmnExpandHostName(next, &host) == 1;
      Replace(&VssOpts.host, host);
      if (!resolved)
        DBG_TRACE(DBG_LEVEL_ERROR, "[%s] Host %s cannot be resolved", fcn, StrOrEmpty(next));
      return resolved;
    }
    default:  // OptVolume
      if (SetVolume(next)) return true;
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] Volume not defined or too long", fcn);
      return false;
  }
}

// The combination of the options, checked in order; the first failure's text.
const char* CombinationError() {
  const bool haveItem = !StrIsEmpty(VssOpts.item);
  if (VssOpts.action == VSS_ACTION_NONE) return "Perform not defined";
  if ((VssOpts.action == VSS_ACTION_LIST || VssOpts.action == VSS_ACTION_GET) &&
      VssOpts.table == VSS_TABLE_NONE)
    return "Table not defined";
  if (VssOpts.action == VSS_ACTION_GET && !haveItem) return "Item not defined";
  if (VssOpts.action == VSS_ACTION_GET && VssOpts.table == VSS_TABLE_METADATA &&
      StrIsEmpty(VssOpts.out))
    return "Output not defined";
  if (VssOpts.action == VSS_ACTION_REMOVE && (!haveItem || VssOpts.table == VSS_TABLE_NONE))
    return "Item or table not defined";
  return nullptr;
}

}  // namespace

void VssPrintMsg(int number, ...) {
  va_list args;
  va_start(args, number);
  CliPrintMsgV(VSS_NLS_SET, number, args);
  va_end(args);
}

int OptInit(int argc, char** argv) {
  // The texts are freed before the assignment below overwrites their pointers.
  OptFreeVss();
  VssOpts = VssOptions{};
  for (int i = 0; i < argc; ++i) DBG_TRACE(kTraceArgs, "[%d] %s\n", i, argv[i]);
  // The bound leaves room for the ranges and the postfix: with argc 4, "-debug" counts only at
  // index 1.
  for (int i = 1; i + 2 < argc; ++i) {
    if (strcmp(argv[i], kDebugWord) != 0) continue;
    VssOpts.dbgRanges = argv[i + 1];
    VssOpts.dbgPostfix = argv[i + 2];
    if (i + 3 < argc && argv[i + 3][0] != '-') VssOpts.dbgSelect = argv[i + 3];
    break;
  }
  return 0;
}

int OptParseOptions(int argc, char** argv) {
  static const char fcn[] = "OptParseOptions";
  bool ok = true;
  for (int i = 1; ok && i < argc; ++i)
    if (argv[i][0] == '-') ok = ReadOption(argc, argv, &i);
  if (ok) {
    // Tested after the whole walk, since the options may come in any order.
    if (const char* error = CombinationError()) {
      DBG_TRACE(DBG_LEVEL_ERROR, "%s", error);
      ok = false;
    }
  }
  if (!ok) {
    OptPrintUsage();
    return -1;
  }
  char* host = nullptr;
  // A host that cannot be read is no option error: csHost stays empty from OptInit and the result
  // is still 0.
  if (CliReadCSHost(&host) == 0) StrCopyBuf(VssOpts.csHost, host);
  SAFE_FREE(host);
  DBG_TRACE(kTraceServer, "[%s] Server is name: %s", fcn, VssOpts.csHost);
  return 0;
}

void OptPrintUsage(void) { VssPrintMsg(VSS_MSG_USAGE); }

void OptFreeVss(void) {
  for (char** slot : {&VssOpts.item, &VssOpts.out, &VssOpts.host, &VssOpts.volume})
    Replace(slot, nullptr);
}
