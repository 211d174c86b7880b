/*
 * Describes the consolidation command as one OcCommand table and passes it with the command line
 * to OcMain. The option readers work on the shared OcRun state: an object's device goes into the
 * pending object, and the file hook hands that object on to OcRun.spec. Object options select
 * file-system mode, while scheduled and post-backup lists select the list mode, in which a device
 * is refused.
 */
#include "vornobjconsolidate.h"
#include "cli.h"
#include "dbg.h"
#include "str.h"

static const char SrcId[] =
    "$Header: /src/cli/vornobjconsolidate/vornobjconsolidate.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 10;

// Identifiers of the consolidation command's own rows (the shared ones are
// OcOpt*).
enum OptionId {
  OptConsolidationDevice = 14,
  OptReport = 15,
};

bool ReadConsolidationDevice(const OcOption&, OcWords* w, int) {
  const char* device = OcNextValue(*w);
  // The word index moves on only after both checks pass, so a refused device is not consumed.
  if (device == nullptr || OcRun.mode == OC_MODE_CONSLIST) return OcUsageStop();
  ++w->i;
  OcSetText(&OcPendingObject().consolidationDevice, device);
  DBG_TRACE(kTraceLevel, "Parser-> ConsDevice: %s\n", device);
  return true;
}

constexpr OcOption kOptions[] = {
    {{OptConsolidationDevice, "consolidationdev[ice", 0}, ReadConsolidationDevice, 0, nullptr},
    {{OptReport, "report", 0}, nullptr, 0, nullptr},  // matched, but no action
    {{OcOptList, "cons[olidationlist", 0}, OcReadListName, 0, "-consolidationlist"},
    {{OcOptPostBackup, "postbackup", 0}, OcReadListWord, OcNeedsSession, "-postbackup"},
};
constexpr int kOptionRows = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
// The 4 rows here and 24 shared ones make 28; a row added on either side stops the build until the
// total is changed.
static_assert(OcCommonOptionRows + kOptionRows == 28);

constexpr OcModeGroup kModes[] = {
    {OC_MODE_FILESYSTEM, "Parser-> FILESYSTEM mode\n", {OcOptFilesystem, OcOptWinfs}},
    {OC_MODE_CONSLIST, "Parser-> CONSLIST mode\n", {OcOptScheduled, OcOptPostBackup}},
};

// An object is filed only with its consolidation device.
int ConsolidationAddToList() {
  // With no object pending the check is skipped and AddToList gets the call as it stands.
  if (OcObjectPending() && StrIsEmpty(OcPendingObject().consolidationDevice)) {
    DBG_TRACE(kTraceLevel, "Consolidation device missing");
    return -1;
  }
  return AddToList(&OcRun.spec, &OcRun.pending, nullptr);
}

const OcCommand kCommand = {
    .progId = "VORNOBJCONSOLIDATE",
    .nlsSet = OcConsNlsSet,
    .sessionType = OcConsSessionType,
    .options = kOptions,
    .modes = kModes,
    .listTwiceTrace = "Parser-> on option %s - consolidate list %s already specified.\n",
    .rightsTrace = "[%s] CanObjCons failed!",
    .specField = "-econsolidationlist",
    .specTitle = "consolidationlist",
    .putText = ConPutsStdout,  // no flush of its own, unlike the copy command
    .file = ConsolidationAddToList,
};

}  // namespace

int main(int argc, char** argv) { OcMain(&kCommand, argc, argv); }
