// vorndbzr: start-up, one mode action, shut-down.
#include "vorndbzr.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "automaton.h"
#include "cli.h"
#include "cmninit.h"
#include "csa.h"
#include "dbzr/irdbzr.h"
#include "erh.h"
#include "irdbcmn.h"
#include "nls.h"
#include "safemem.h"
#include "str.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cli/vorndbzr/vorndbzr.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kProgId[] = "VORNDBZR";
constexpr char kComponent[] = "";
constexpr int kIrOnly = 1;
constexpr int kDefaultExcludeLen = 2047;

// Device listing of -cm -list.
constexpr char kDeviceHeader[] = "Serial#     CU:Ldev (LDEV)      Instance    System\n";
constexpr char kDeviceRule[] = "============================================================\n";
// The LDEV is shown twice, as two hexadecimal bytes and in decimal: 6703 appears as 1A:2F and
// (6703). OptParseLdev reads the first form back.
constexpr char kDeviceLine[] = "%-10d  %02X:%02X   %-10s  %-10d  %s\n";
constexpr char kDeviceLdev[] = "(%d)";
constexpr int kCuSize = 256;

// The message, then the marked error that says why, when there is one.
int Fail(int message) {
  ZrPrintMsg(stderr, message);
  if (ErhErrno() != 0) CliPrintError(StrEmptySentinel);
  return ZrExitFailure;
}

// An add or update refused: the reason in the command's own words where the
// record layer's code stands for one (an instance out of range, or taken).
int FailDevice(int message) {
  // The code is read once, before anything is printed. Codes other than the two translated here go
  // to Fail, which prints the recorded error itself.
  const int code = ErhErrno();
  if (code != CSA_EREFUSED && code != CSA_ENOTLISTED) return Fail(message);
  ZrPrintMsg(stderr, message);
  ZrPrintMsg(stderr, code == CSA_EREFUSED ? ZrMsgInstanceRange : ZrMsgInstanceTaken);
  return ZrExitFailure;
}

int IrFilter() { return ZrOpts.ir ? kIrOnly : ZR_IR_ANY; }

// The common last step of -put, -init and -delete, which differ just in the text they store.
int StoreExclude(const char* text) {
  return dbZR_updtExcl(text) == 0 ? ZrExitOk : Fail(ZrMsgStoreExclFailed);
}

int run_put() {
  char* text = irdbReadLocalFile(ZrOpts.localFile);
  if (text == nullptr) {
    ErhReportMsg("run_put", ERH_SEV_ERROR,
                 NlsFormatMsg(ZrKqNlsSet, ZrKqMsgUnreadable, ZrOpts.localFile, ErhGetMsg()), SrcId,
                 __LINE__);
    return ZrExitFailure;
  }
  int rc;
  // The syntax is checked before storing, so a faulty file leaves the stored text as it was. Both
  // branches meet at the release of the buffer.
  if (Process(text) != 0) {
    ZrPrintMsg(stderr, ZrMsgSyntaxError, ZrOpts.localFile);
    rc = ZrExitFailure;
  } else {
    rc = StoreExclude(text);
  }
  SAFE_FREE(text);
  return rc;
}

int run_get() {
  char* text = nullptr;
  if (dbZR_getExcl(&text) != 0) return Fail(ZrMsgGetExclFailed);
  // A successful call with a null text means that there is nothing to write; the local file is
  // then not touched.
  if (text == nullptr) return Fail(ZrMsgNoExclude);
  int rc = ZrExitOk;
  if (irdbWriteLocalFile(ZrOpts.localFile, text) != 0) {
    ErhReportMsg("run_get", ERH_SEV_ERROR,
                 NlsFormatMsg(ZrKqNlsSet, ZrKqMsgUnwritable, ZrOpts.localFile, ErhGetSysErr()),
                 SrcId, __LINE__);
    rc = ZrExitFailure;
  }
  SAFE_FREE(text);
  return rc;
}

int run_check() {
  // A negative result is a failed lookup and 1 means excluded. Both answers exit with ZrExitOk, so
  // a script has to read the output to tell them apart.
  const int excluded = dbZR_ldevCheck(ZrOpts.serial, ZrOpts.ldev);
  if (excluded < 0) return Fail(ZrMsgGetExclFailed);
  ZrPrintMsg(stdout, excluded == 1 ? ZrMsgExcluded : ZrMsgNotExcluded);
  return ZrExitOk;
}

int run_init() {
  // The default text comes from the message catalogue, which is available here because main ends
  // the command when CmnInit fails.
  char text[kDefaultExcludeLen + 1];
  StrCopyBuf(text, NlsFormatMsg(ZrNlsSet, ZrMsgDefaultExclude));
  return StoreExclude(text);
}

// Deleting stores an empty text through the same call as an update.
int run_delete() { return StoreExclude(""); }

int run_sessList() {
  ZrLdevRecord* list = nullptr;
  int count = 0;
  // An empty list counts as success and prints a count of 0. The listing is opened only after the
  // query has succeeded, and the list is released on both paths.
  const int ret = dbZR_uniqueList(IrFilter(), &list, &count);
  if (ret == 0) {
    ConListingBegin();
    ZrPrintMsg(stdout, ZrMsgSessionCount, count);
    for (int i = 0; i < count; ++i) ZrPrintMsg(stdout, ZrMsgSession, list[i].sessId);
    ConListingEnd();
  }
  SAFE_FREE(list);
  return ret == 0 ? ZrExitOk : Fail(ZrMsgListFailed);
}

int run_show_id() {
  // An identifier longer than the record's field names no session.
  if (strlen(ZrOpts.sessId) > ZR_INFO_SESSID_LEN) return Fail(ZrMsgNoSessionRecord);
  ZrSessionInfo info{};
  StrCopyBuf(info.sessId, ZrOpts.sessId);
  info.ir = IrFilter();
  ZrLdevRecord* list = nullptr;
  int count = 0;
  if (dbZR_getDevs(&info, &list, &count) != 0) return Fail(ZrMsgListFailed);
  // Unlike the list modes, a session without devices is reported as an error, since the user asked
  // for that one session.
  if (count == 0) return Fail(ZrMsgNoSessionRecord);
  ZrPrintMsg(stdout, ZrMsgSessionHeader, count, info.sessId);
  for (int i = 0; i < count; ++i)
    ZrPrintMsg(stdout, ZrMsgSessionLdev, list[i].serial, list[i].ldev);
  SAFE_FREE(list);
  return ZrExitOk;
}

int run_ldev_list() {
  ZrLdevRecord* list = nullptr;
  int count = 0;
  const int ret = dbZR_ldevList(IrFilter(), &list, &count);
  if (ret == 0) {
    ConListingBegin();
    ZrPrintMsg(stdout, ZrMsgLdevCount, count);
    for (int i = 0; i < count; ++i)
      ZrPrintMsg(stdout, ZrMsgLdev, list[i].serial, list[i].ldev, list[i].sessId);
    ConListingEnd();
  }
  SAFE_FREE(list);
  return ret == 0 ? ZrExitOk : Fail(ZrMsgListFailed);
}

int run_ldev_show() {
  ZrLdevRecord* r = nullptr;
  // Success with a null record is treated like a failed lookup, so the fields below are never read
  // through a null pointer.
  if (dbZR_getLDEV_info(ZrOpts.serial, ZrOpts.ldev, &r) != 0 || r == nullptr)
    return Fail(ZrMsgNoLdevRecord);
  ZrPrintMsg(stdout, ZrMsgLdevInFull, r->serial, r->ldev, r->sessId, r->dateTime, r->value1, r->ir,
             r->value3, r->value4, dbZR_portName(r->port), dbZR_mirrorTypeName(r->mirrorType),
             r->value7, r->appSystem, r->bckpSystem);
  SAFE_FREE(r);
  return ZrExitOk;
}

// The device of an add or update. CmForm has already required serial, LDEV and system for both;
// the instance may still be ZR_NOT_GIVEN.
ZrCmDevice OptionDevice() {
  ZrCmDevice d{};
  d.serial = ZrOpts.cmSerial;
  d.ldev = ZrOpts.ldev;
  d.instance = ZrOpts.instance;
  StrCopyBuf(d.system, ZrOpts.system);
  return d;
}

int run_add() {
  const ZrCmDevice d = OptionDevice();
  return dbZR_addCmDevice(&d) == 0 ? ZrExitOk : FailDevice(ZrMsgAddFailed);
}

int run_update() {
  const ZrCmDevice d = OptionDevice();
  return dbZR_updtCmDevice(&d) == 0 ? ZrExitOk : FailDevice(ZrMsgUpdateFailed);
}

// Words left out become "not given" values, so "-cm -remove 123" passes the serial alone.
// ldevGiven is tested, not the number, because LDEV 0 can be asked for.
int run_remove() {
  const int ldev = ZrOpts.ldevGiven ? ZrOpts.ldev : ZR_NOT_GIVEN;
  const char* system = ZrOpts.system[0] != '\0' ? ZrOpts.system : nullptr;
  return dbZR_rmCmDevice(ZrOpts.cmSerial, ldev, system) == 0 ? ZrExitOk : Fail(ZrMsgRemoveFailed);
}

// The same call as run_remove, with no serial, LDEV or system to narrow it.
int run_remove_all() {
  return dbZR_rmCmDevice(ZR_NOT_GIVEN, ZR_NOT_GIVEN, nullptr) == 0 ? ZrExitOk
                                                                   : Fail(ZrMsgRemoveAllFailed);
}

int run_list() {
  ZrCmDevice* list = nullptr;
  int count = 0;
  const int ret = dbZR_listCmDevice(&list, &count);
  if (ret == 0) {
    ConListingBegin();
    ConPutsStdoutFlush(kDeviceHeader);
    ConPutsStdoutFlush(kDeviceRule);
    for (int i = 0; i < count; ++i) {
      const ZrCmDevice& d = list[i];
      char ldev[32];
      // The decimal form is built first so that the line can pad number and parentheses together
      // as one column. With a 32-bit int it needs at most 14 bytes, including the terminator.
      snprintf(ldev, sizeof ldev, kDeviceLdev, d.ldev);
      ConPrintf(kDeviceLine, d.serial, d.ldev / kCuSize, d.ldev % kCuSize, ldev, d.instance,
                d.system);
    }
    ConListingEnd();
  }
  SAFE_FREE(list);
  return ret == 0 ? ZrExitOk : Fail(ZrMsgCmListFailed);
}

struct Action {
  int mode;
  int (*run)();
};

// Joins the modes set by the option forms to their actions. A new mode needs a row here, or Run
// answers it with the "no major option" message and the usage.
constexpr Action kActions[] = {
    {ZrModeGet, run_get},
    {ZrModePut, run_put},
    {ZrModeCheck, run_check},
    {ZrModeInit, run_init},
    {ZrModeDelete, run_delete},
    {ZrModeSessList, run_sessList},
    {ZrModeSessShow, run_show_id},
    {ZrModeLdevList, run_ldev_list},
    {ZrModeLdevShow, run_ldev_show},
    {ZrModeAdd, run_add},
    {ZrModeUpdate, run_update},
    {ZrModeRemove, run_remove},
    {ZrModeRemoveAll, run_remove_all},
    {ZrModeCmList, run_list},
};

// The mode's exit code; modes without an action end the command here.
int Run() {
  // OptInit has already printed the usage or version text for these modes, so just the exit code
  // is left to choose.
  switch (ZrOpts.mode) {
    case ZrModeUsage:
    case ZrModeVersion:
      return ZrExitOk;
    case ZrModeUsageError:
      return ZrExitFailure;
    default:
      break;
  }
  for (const Action& a : kActions)
    if (a.mode == ZrOpts.mode) return a.run();
  // Reached when no form set a mode, for example with an empty command line.
  ZrPrintMsg(stderr, ZrMsgNoMajorOption);
  OptPrintUsage();
  return ZrExitFailure;
}

}  // namespace

// The arguments after number must match the placeholders of that message in type and order; the
// compiler cannot check them against the catalogue.
void ZrPrintMsg(FILE* stream, int number, ...) {
  va_list args;
  va_start(args, number);
  ConVPrintMsg(stream, ZrNlsSet, number, args);
  va_end(args);
}

// Returns 0 when the text follows the exclusion syntax; run_put takes any other value as a syntax
// error.
int Process(const char* text) { return AutoCheckSyntax(&AutoZr, text, nullptr); }

// The steps depend on each other: the pre-scan supplies the debug words for CmnInit, the database
// is opened next, and then OptInit sets the mode that Run carries out. exitCode starts as failure
// and changes only through Run, so stopping at an earlier step fails the command.
int main(int argc, char** argv) {
  CliCheckOutputAtExit(ZrExitFailure);
  // A -debug without words leaves no ranges or postfix to pass on, so both are emptied before
  // CmnInit gets them.
  if (OptPreParseDebug(argc, argv) != 0) {
    ZrOpts.ranges[0] = '\0';
    ZrOpts.postfix[0] = '\0';
  }
  int exitCode = ZrExitFailure;
  if (CmnInit(kProgId, kComponent, ZrOpts.postfix, ZrOpts.ranges, ZrOpts.select, 0) != 0) {
    // Without its catalogue every message would be a fallback text: the
    // command ends here.
    ZrPrintMsg(stderr, ZrMsgStartFailed);
  } else if (dbZR_init(0, 0) != 0) {
    ZrPrintMsg(stderr, ZrMsgNoDatabase, ErhGetMsg());
  } else if (OptInit(argc, argv) == 0) {
    // Unknown options are reported once the command has something to do.
    if (ZrOpts.mode != ZrModeUsage && ZrOpts.mode != ZrModeVersion &&
        ZrOpts.mode != ZrModeUsageError && ZrOpts.mode != ZrModeNotYet)
      OptParseOptions(argc, argv);
    exitCode = Run();
  }
  // Both shut-down calls are reached after a failed start too, so they must cope with a start-up
  // that did not finish.
  dbZR_exit();
  CmnExit();
  return exitCode;
}
