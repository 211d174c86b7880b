/*
 * Takes a copy command from its argument list to its exit code. OcMain stores the command's
 * description in OcCmd, and Initialize fills the shared OcRun record: it reads the debug words,
 * starts the common services, picks the mode and hands the option words to their handlers.
 * EndOfLine then checks the line as a whole and completes the start message, after which Process
 * runs unless the stop flag is set. Failures travel through OcRun.exitCode and OcRun.stop, so a
 * step that can fail is followed by a test before the next one.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "cli.h"
#include "cmninit.h"
#include "dbg.h"
#include "erh.h"
#include "nls.h"
#include "occmd.h"
#include "occmdint.h"
#include "safemem.h"
#include "str.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cli/occmn/ocframe.cc /main/1 2026/12/12 vorn $";

OcState OcRun;
const OcCommand* OcCmd;

namespace {

constexpr char kComponent[] = "cli";
constexpr int kTraceLevel = 10;

bool IsOption(const char* word) { return word[0] == '-'; }

// The command's option table: the shared rows, then its own, with their
// keyword rows side by side for the lookup.
struct OptionTable {
  // rows[i] and keywords[i] describe the same option. The pointers lead into the shared table and
  // the command's own span, which must outlive the lookups.
  std::vector<const OcOption*> rows;
  std::vector<CliKeyword> keywords;
};
OptionTable Options;

void MakeOptionTable() {
  Options = {};
  for (int i = 0; i < OcCommonOptionRows; ++i) Options.rows.push_back(&OcCommonOptions[i]);
  for (const OcOption& row : OcCmd->options) Options.rows.push_back(&row);
  for (const OcOption* row : Options.rows) Options.keywords.push_back(row->keyword);
}

// Index of the first "-word" of the command line naming option id, or -1.
int FindOption(int argc, char** argv, int id) {
  return CliFindOption(argc - 1, argv + 1, Options.keywords.data(),
                       static_cast<int>(Options.keywords.size()), id, nullptr);
}

// The row of an option identifier; NULL for an unknown option.
const OcOption* FindAction(int id) {
  for (const OcOption* row : Options.rows)
    if (row->keyword.id == id) return row->read != nullptr ? row : nullptr;
  return nullptr;
}

// One option word at w->i; advances w->i over its values.
void ReadOption(OcWords* w) {
  const char* word = w->argv[w->i];
  if (!IsOption(word)) {
    UsageError();
    return;
  }
  int negated = 0;
  const int id = CliFindKeyword(word + 1, Options.keywords.data(),
                                static_cast<int>(Options.keywords.size()), &negated);
  const OcOption* opt = FindAction(id);  // unknown, ambiguous, or a row without an action
  if (opt == nullptr)
    UsageError();
  else
    opt->read(*opt, w, negated);
}

// The words after -debug; false when the ranges are missing.
bool ScanDebug(int argc, char** argv) {
  const int at = FindOption(argc, argv, OcOptDebug);
  if (at < 0) return true;
  int i = at + 2;  // argv index of the first word after -debug
  // Example: for -debug 1-99 post -rawdisk h1, at is 0 and i starts at 2; the ranges and the
  // postfix are filled, -rawdisk ends the loop, and the selection stays empty.
  for (char* slot : {OcRun.dbgRanges, OcRun.dbgPostfix, OcRun.dbgSelect}) {
    if (i >= argc || IsOption(argv[i])) break;
    StrCopyBuf(slot, OcDebugWordLen + 1, argv[i++]);
  }
  return i > at + 2;
}

bool DeviceNamed() {
  if (!StrIsEmpty(OcRun.pending.device.device.name)) return true;
  const IVec& entries = OcRun.spec.entries;
  for (int i = 0; i < entries.count; ++i) {
    const CopyEntry* e = static_cast<const CopyEntry*>(IVecAt(&entries, i));
    if (e->kind == OC_ENTRY_DEVICE && !StrIsEmpty(e->device.name)) return true;
  }
  return false;
}

// The specification as text, appended to the start message.
bool AddSpecification() {
  // A refused filing leaves nothing sent: the command did nothing.
  if (OcCmd->file() == -1) return OcUsageStop();
  CopyListStart();
  if (ObjectCopyList(&OcRun.spec, CopyListOutput) == -1 ||
      StrAddFields(OcCmd->specField, CopyListText.text, nullptr) == -1) {
    // Neither the writer's buffer nor the message marks its refusal.
    if (ErhErrno() == 0) ERH_MARK(OC_ERR_FULL, 0, "AddSpecification", ERH_SEV_ERROR);
    CliPrintError(StrEmptySentinel);
    OcRun.exitCode = OcExitFailure;
    PrintUsage();
    OcRun.stop = 1;
    return false;
  }
  ObjectCopyFree(&OcRun.spec);
  DBG_TRACE(kTraceLevel, "\n\n======== CSM %s ========%s\n======== CSM %s END ========\n",
            OcCmd->specTitle, CopyListText.text, OcCmd->specTitle);
  return true;
}

void EndOfLine() {
  // This check waits for the end of the line because -session may follow the word that requires
  // it.
  if (!OcRun.stop && !OcRun.sessionGiven && OcRun.postCount > 0) UsageError();
  if (OcRun.stop) return;
  if (OcRun.monitor && StrPack("%s%d", "-monitor", 1) == -1) {
    UsageError();
    return;
  }
  if (OcRun.mode != OC_MODE_COPYLIST && !DeviceNamed()) {
    UsageError();  // nothing to copy to: the command must not report success
    return;
  }
  // The server is looked up before the pending entries are filed, so a failed lookup leaves the
  // specification as it was.
  if (!OcReadServer()) return;
  if (OcRun.mode != OC_MODE_COPYLIST && !AddSpecification()) return;
  DBG_TRACE(kTraceLevel, "Parser-> Session Manager Command Line:");
  StrParseToDebugs(OcRun.startMsg, kTraceLevel, "MSG_OPTIONS", "", 1);
}

}  // namespace

void SetDefaults(void) {
  // The first call finds NULL from static storage. The sentinel is told apart by address and must
  // not be freed. The fill below forgets the record's other pointers, so a caller that runs
  // Initialize again releases them first.
  if (OcRun.server != nullptr && OcRun.server != StrEmptySentinel) {
    char* server = const_cast<char*>(OcRun.server);
    SAFE_FREE(server);
  }
  memset(&OcRun, 0, sizeof OcRun);
  OcRun.server = StrEmptySentinel;
  OcRun.monitor = 1;
  OcRun.wholeSpec = 1;
}

bool OcReadServer(void) {
  if (OcRun.server != StrEmptySentinel) return true;
  char* host = nullptr;
  if (CliReadCSHost(&host) == -1) {
    CliPrintError(StrEmptySentinel);
    OcRun.exitCode = OcExitUsage;
    OcRun.stop = 1;
    return false;
  }
  OcRun.server = host;
  return true;
}

void PrintUsage(void) {
  OcCmd->putText(NlsGetMsg(OcCmd->nlsSet, OcMsgUsage));
  OcCmd->putText(NlsGetMsg(OcCmd->nlsSet, OcMsgUsageMore));
}

int UsageError(void) {
  OcRun.exitCode = OcExitUsage;
  PrintUsage();
  OcRun.stop = 1;
  return 1;
}

void OcPrintMsg(bool toStderr, int number, ...) {
  va_list args;
  va_start(args, number);
  if (toStderr)
    ConVPrintMsg(stderr, OcCmd->nlsSet, number, args);
  else
    OcCmd->putText(NlsVFormatMsg(OcCmd->nlsSet, number, args));
  va_end(args);
}

int DetectMode(int argc, char** argv) {
  for (const OcModeGroup& group : OcCmd->modes) {
    bool found = false;
    for (const int* id = group.ids; *id != 0 && !found; ++id)
      found = FindOption(argc, argv, *id) >= 0;
    if (!found) continue;
    // The first group found sets the mode, and a further one is a usage error. With none found the
    // mode stays OC_MODE_NONE and the run goes on.
    if (OcRun.mode == OC_MODE_NONE) {
      OcRun.mode = group.mode;
      DBG_TRACE(kTraceLevel, "%s", group.trace);
    } else {
      UsageError();
    }
  }
  return OcRun.stop;
}

void Initialize(int argc, char** argv) {
  SetDefaults();
  // The table must exist before ScanDebug, which looks up -debug in it, and OcCmd must be set by
  // then.
  MakeOptionTable();
  IVecInit(&OcRun.fullSessions, OcListSlots, OcListBytes, nullptr);
  ObjectCopyInit(&OcRun.spec);
  OCC_initEntry(&OcRun.pending.object, OC_ENTRY_OBJECT);
  OCC_initEntry(&OcRun.pending.device, OC_ENTRY_DEVICE);
  // CmnInit needs the debug words, so they are read ahead of the option loop, which later only
  // steps over them.
  if (!ScanDebug(argc, argv)) {
    UsageError();
    return;
  }
  if (CmnInit(OcCmd->progId, kComponent, OcRun.dbgPostfix, OcRun.dbgRanges, OcRun.dbgSelect, 0) ==
      -1) {
    ConPutsFlush(stderr, "Cannot open desired message catalog!\n");
    ConPutsFlush(stderr, "Aborting!\n");
    OcRun.exitCode = OcExitFailure;
    OcRun.stop = 1;
    return;
  }
  CmnSetProgName(OcCmd->progId);
  CmnGetVersionString(sizeof OcRun.version, OcRun.version);
  // Opened before the option loop, because handlers append their fields to this message as they
  // run.
  StrStartList(OcRun.startMsg, OcBufSize, OcMsgOptionsCode, nullptr);
  for (int i = 0; i < argc; ++i) DBG_TRACE(kTraceLevel, "Parser-> argv[%d] = %s\n", i, argv[i]);
  if (argc < 2) {
    UsageError();
    return;
  }
  // Handlers test the mode, so it is settled before the first option is read, wherever the mode's
  // option stands on the line.
  if (DetectMode(argc, argv) != 0) return;
  OcWords w{argc, argv, 1};
  // A handler leaves w.i on its last value and the loop steps past it: for -server h1 -crc,
  // ReadServer moves w.i from 1 to 2 and the next turn reads -crc at 3.
  for (; w.i < argc && !OcRun.stop; ++w.i) ReadOption(&w);
  EndOfLine();
  IVecFree(&OcRun.fullSessions);
}

void ExitCommand(void) { CmnExit(); }

void OcMain(const OcCommand* cmd, int argc, char** argv) {
  CliCheckOutputAtExit(OcExitFailure);
  OcCmd = cmd;
  Initialize(argc, argv);
  if (!OcRun.stop) Process(argc, argv);
  ExitCommand();
  exit(OcRun.exitCode);
}
