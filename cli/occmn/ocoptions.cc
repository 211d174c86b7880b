/*
 * Turns option words into the state of the run. A handler stores what it reads and leaves w->i on
 * the last word it took; on a bad value it prints the usage, sets the stop flag and returns false.
 * Protection, log and recycle options go to the whole specification until an object or target
 * device is named, and to the pending object afterwards. Naming a further object files what is
 * pending first, so the order of the words decides what an option belongs to. The table at the end
 * ties the shared keywords to these handlers.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "cmninit.h"
#include "dbg.h"
#include "nls.h"
#include "objname.h"
#include "occmd.h"
#include "occmdint.h"
#include "safemem.h"
#include "str.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cli/occmn/ocoptions.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 10;
constexpr int kProtectBase = 4200;
constexpr int kKeepCatalogBase = 9400;
constexpr int kSameAsDataIndex = 4;   // the -keepcatalog word that means "as the data"
constexpr int64_t kEndOfDay = 86399;  // seconds from a day's midnight to its last second

// Kinds that the index of a -protect or -keepcatalog word selects; 0 refused.
constexpr int kKindRows = 6;
constexpr int32_t kProtectKinds[kKindRows] = {OC_PROT_NONE,  OC_PROT_UNTIL,     OC_PROT_DAYS,
                                              OC_PROT_WEEKS, OC_PROT_PERMANENT, 0};
constexpr int32_t kKeepCatalogKinds[kKindRows] = {
    0, OC_PROT_UNTIL, OC_PROT_DAYS, OC_PROT_WEEKS, OC_PROT_PERMANENT, OC_PROT_PERMANENT};

// Where the options for the specification or the current object land.
struct OptionTarget {
  int32_t* log;
  int32_t* protKind;
  int64_t* protValue;
  int32_t* catKind;
  int64_t* catValue;
  int32_t* recycle;
};

bool IsOption(const char* word) { return word[0] == '-'; }

// A number as "%d" reads it: leading blanks allowed, trailing characters ignored.
bool ReadNumber(const char* word, int* number) {
  return word != nullptr && sscanf(word, "%d", number) == 1;
}

CopyDevice& PendingDevice() { return OcRun.pending.device.device; }
bool DevicePending() { return !StrIsEmpty(PendingDevice().name); }

bool AddFields(const char* first, const char* second) {
  if (StrAddFields(first, second, nullptr) == -1) return OcUsageStop();
  return true;
}

bool CurrentTarget(OptionTarget* target) {
  // wholeSpec is 1 until the first object or target device is named. After that the option needs a
  // named pending object, so -targetdevice d -log is refused when no object came before it.
  if (OcRun.wholeSpec) {
    CopyOptions& o = OcRun.spec.options;
    *target = {&o.log, &o.protKind, &o.protValue, &o.catKind, &o.catValue, &o.recycle};
    return true;
  }
  if (!OcObjectPending()) return OcUsageStop();
  CopyObject& o = OcPendingObject();
  *target = {&o.log, &o.protKind, &o.protValue, &o.catKind, &o.catValue, &o.recycle};
  return true;
}

// Files the pending object and device when something was met before.
bool FilePending() { return OcRun.metCount == 0 || OcCmd->file() != -1; }

// The value word of an option that requires one, stepped over; NULL after a
// usage error.
const char* TakeValue(OcWords* w) {
  const char* value = OcNextValue(*w);
  if (value == nullptr) {
    OcUsageStop();
    return nullptr;
  }
  ++w->i;
  return value;
}

// -protect and -keepcatalog: a kind word, then a date or a number for some.
bool ReadProtection(bool protect, OcWords* w) {
  OptionTarget target;
  // The target is settled first but written last, so a refused word or value leaves the earlier
  // protection in place.
  if (!CurrentTarget(&target)) return false;
  const char* word = OcNextValue(*w);
  int index = -1;
  if (word == nullptr ||
      NlsGetDefine(&index, protect ? kProtectBase : kKeepCatalogBase, word, 0) == -1 || index < 0 ||
      index >= kKindRows)
    return OcUsageStop();
  ++w->i;
  const int32_t kind = (protect ? kProtectKinds : kKeepCatalogKinds)[index];
  if (kind == 0) return OcUsageStop();
  if (!protect && index == kSameAsDataIndex)
    DBG_TRACE(kTraceLevel, "Parser-> Keepcatalog : same as data protection\n");
  int64_t value = 0;
  if (kind == OC_PROT_UNTIL || kind == OC_PROT_DAYS || kind == OC_PROT_WEEKS) {
    const char* arg = TakeValue(w);
    if (arg == nullptr) return false;
    if (kind == OC_PROT_UNTIL) {
      const time_t t = StrToTime(arg);
      if (t == 0) return OcUsageStop();
      // The date counts to the end of its day: a StrToTime result of 1000000 is stored as 1086399.
      value = static_cast<int64_t>(t) + kEndOfDay;
    } else {
      int n = 0;
      if (!ReadNumber(arg, &n)) return OcUsageStop();
      value = n;
    }
  }
  *(protect ? target.protKind : target.catKind) = kind;
  *(protect ? target.protValue : target.catValue) = value;
  return true;
}

// Words up to the next option into a fresh list; at least one.
bool ReadWordList(IVec* list, OcWords* w) {
  if (OcNextValue(*w) == nullptr) return OcUsageStop();
  // A repeated option replaces the earlier list instead of extending it. The loop ends with w->i
  // on the last word taken.
  IVecFree(list);
  IVecInit(list, OcListSlots, OcListBytes, nullptr);
  for (const char* word; (word = OcNextValue(*w)) != nullptr; ++w->i)
    if (IVecAddStr(list, word) == -1) return OcUsageStop();
  return true;
}

// The body of the pending device, for a device option: none while an
// object is pending.
WlDeviceBody* DeviceBody() {
  // With no device named yet, the body is filled ahead of the first -targetdevice. While an object
  // waits, device options are refused: in -filesystem h:/ l -targetdevice d -crc the object is
  // still pending when -crc is read.
  if (OcObjectPending()) {
    OcUsageStop();
    return nullptr;
  }
  return &PendingDevice().body;
}

// The word after the current one, whatever it begins with; NULL at the end.
const char* NextWord(const OcWords& w) { return w.i + 1 < w.argc ? w.argv[w.i + 1] : nullptr; }

}  // namespace

bool OcUsageStop(void) {
  UsageError();
  return false;
}

const char* OcNextValue(const OcWords& w) {
  const char* next = NextWord(w);
  return next == nullptr || IsOption(next) ? nullptr : next;
}

void OcSetText(char** slot, const char* text) {
  if (*slot != nullptr) SAFE_FREE(*slot);
  *slot = StrDup(text);
}

CopyObject& OcPendingObject(void) { return OcRun.pending.object.object; }

bool OcObjectPending(void) { return !StrIsEmpty(OcPendingObject().name); }

bool OcReadObject(const OcOption& opt, OcWords* w, int) {
  const char* value = TakeValue(w);
  if (value == nullptr) return false;
  const char* label = opt.text;
  if (label == nullptr) {
    label = StrOrEmpty(OcNextValue(*w));
    if (*label != '\0') ++w->i;
  }
  // The name is built and checked before anything is filed, and the old entry is filed before its
  // name is overwritten; the other order would lose the pending object.
  if (ConstructObjectName(opt.arg, OcRun.mode, OcRun.objectName, value, label) == -1)
    return OcUsageStop();
  if (!FilePending()) return OcUsageStop();
  OcSetText(&OcPendingObject().name, OcRun.objectName);
  ++OcRun.metCount;
  OcRun.wholeSpec = 0;
  return true;
}

bool OcReadListName(const OcOption& opt, OcWords* w, int) {
  const char* value = TakeValue(w);
  if (value == nullptr) return false;
  if (OcRun.mode != OC_MODE_COPYLIST) return OcUsageStop();
  if (OcRun.listName != nullptr) {
    // listTwiceTrace serves as a format and receives two strings, the field and the first list
    // name, so a command's text must fit them in that order.
    if (OcCmd->listTwiceTrace != nullptr)
      DBG_TRACE(kTraceLevel, OcCmd->listTwiceTrace, opt.text, OcRun.listName);
    return OcUsageStop();
  }
  OcRun.listName = value;
  return AddFields(opt.text, value);
}

bool OcReadListWord(const OcOption& opt, OcWords*, int) {
  if (opt.arg == OcNeedsSession) ++OcRun.postCount;
  return AddFields(opt.text, nullptr);
}

namespace {

bool ReadVersion(const OcOption&, OcWords*, int) {
  OcCmd->putText((std::string(OcRun.version) + "\n").c_str());
  OcRun.stop = 1;
  return false;
}

bool ReadHelp(const OcOption&, OcWords*, int) {
  PrintUsage();
  OcRun.stop = 1;
  return false;
}

bool ReadServer(const OcOption&, OcWords* w, int) {
  const char* value = TakeValue(w);
  if (value == nullptr) return false;
  const char* official = CmnResolveHostName(value);
  // A name that does not resolve is kept as typed. The copy must be on the heap because
  // SetDefaults frees it.
  OcRun.server = StrDup(official != nullptr ? official : value);
  return true;
}

// The words were taken by the pre-scan.

bool ReadDebug(const OcOption&, OcWords* w, int) {
  while (OcNextValue(*w) != nullptr) ++w->i;
  return true;
}

bool ReadSession(const OcOption&, OcWords* w, int) {
  const char* userId = TakeValue(w);
  if (userId == nullptr) return false;
  const char* internal = StrFromUserSessionId(userId);
  // A form that does not fit or does not read back would send another session.
  if (internal == nullptr || strlen(internal) > OcSessionLen ||
      StrToUserSessionId(internal) == nullptr)
    return OcUsageStop();
  StrCopyBuf(OcRun.baseSession, internal);
  OcRun.sessionGiven = 1;
  // In list mode the session goes into the start message at once; otherwise it is set on the
  // pending object, even before that object is named.
  if (OcRun.mode == OC_MODE_COPYLIST) return AddFields("-session", OcRun.baseSession);
  OcSetText(&OcPendingObject().session, OcRun.baseSession);
  return true;
}

bool ReadCopyId(const OcOption&, OcWords* w, int) {
  const char* value = TakeValue(w);
  int n = 0;
  if (value == nullptr) return false;
  // TakeValue already refuses -3 as an option. The sign test catches a negative number behind a
  // leading blank, which does not begin with a dash.
  if (!ReadNumber(value, &n) || n < 0) return OcUsageStop();
  OcPendingObject().copyId = n;
  return true;
}

bool ReadSourceDevice(const OcOption&, OcWords* w, int) {
  const char* value = TakeValue(w);
  if (value == nullptr) return false;
  if (OcRun.mode == OC_MODE_COPYLIST) return OcUsageStop();
  OcSetText(&OcPendingObject().sourceDevice, value);
  return true;
}

bool ReadTargetDevice(const OcOption&, OcWords* w, int) {
  const char* device = TakeValue(w);
  if (device == nullptr) return false;
  if (OcRun.mode == OC_MODE_COPYLIST) return OcUsageStop();
  // Only an object that waits without a device skips the filing, so the device joins it. Example:
  // -filesystem h:/ l -targetdevice d1 -targetdevice d2 puts d1 beside the object; d2 then finds
  // d1 pending and, with metCount at 2, calls the command's file first.
  if ((DevicePending() || !OcObjectPending()) && !FilePending()) return OcUsageStop();
  OcSetText(&PendingDevice().name, device);
  ++OcRun.metCount;
  OcRun.wholeSpec = 0;
  return true;
}

bool ReadProtect(const OcOption&, OcWords* w, int) { return ReadProtection(true, w); }

bool ReadKeepCatalog(const OcOption&, OcWords* w, int) { return ReadProtection(false, w); }

// Serves -log, -log_dirs and -log_file, whose rows give the level in opt.arg; the last one given
// for a target wins.
bool ReadLog(const OcOption& opt, OcWords*, int negated) {
  OptionTarget target;
  if (!CurrentTarget(&target)) return false;
  *target.log = negated ? OC_LOG_NONE : opt.arg;
  return true;
}

bool ReadRecycle(const OcOption&, OcWords*, int negated) {
  OptionTarget target;
  if (!CurrentTarget(&target)) return false;
  *target.recycle = negated ? 0 : 1;
  return true;
}

bool ReadMonitor(const OcOption&, OcWords*, int negated) {
  OcRun.monitor = negated ? 0 : 1;
  return true;
}

bool ReadLocationPriority(const OcOption&, OcWords* w, int) {
  // Goes to the specification's options even when an object is pending, unlike -protect or -log.
  return ReadWordList(&OcRun.spec.options.locationPriority, w);
}

bool ReadDynamic(const OcOption&, OcWords* w, int) {
  // Both numbers must be on the line: with -dynamic 1 4 as the only words, w->i is 1 and argc is
  // 4, so the second number sits at 3, the last index.
  if (OcObjectPending() || w->i + 2 >= w->argc) return OcUsageStop();
  const char* minWord = w->argv[w->i + 1];
  const char* maxWord = w->argv[w->i + 2];
  int min = 0;
  int max = 0;
  if (IsOption(minWord) || IsOption(maxWord) || !ReadNumber(minWord, &min) ||
      !ReadNumber(maxWord, &max))
    return OcUsageStop();
  w->i += 2;
  OcRun.spec.options.dynamicMin = min;
  OcRun.spec.options.dynamicMax = max;
  return true;
}

bool ReadConcurrency(const OcOption&, OcWords* w, int) {
  WlDeviceBody* body = DeviceBody();
  int n = 0;
  if (body == nullptr) return false;
  // NextWord lets a word with a dash through, so -1 is read as a number, while -crc or the end of
  // the line fails in ReadNumber.
  if (!ReadNumber(NextWord(*w), &n)) return OcUsageStop();
  ++w->i;
  body->concurrency = n;
  return true;
}

bool ReadCrc(const OcOption&, OcWords*, int) {
  WlDeviceBody* body = DeviceBody();
  if (body == nullptr) return false;
  body->crc = WlTriPositive;
  return true;
}

bool ReadPool(const OcOption&, OcWords* w, int) {
  WlDeviceBody* body = DeviceBody();
  if (body == nullptr) return false;
  const char* next = NextWord(*w);
  // The next word is taken as the name whatever it begins with. At the end of the line the pool
  // becomes an empty string and w->i stays.
  OcSetText(&body->pool, StrOrEmpty(next));
  if (next != nullptr) ++w->i;
  return true;
}

bool ReadPrealloc(const OcOption&, OcWords* w, int) {
  WlDeviceBody* body = DeviceBody();
  return body != nullptr && ReadWordList(&body->prealloc, w);
}

}  // namespace

constexpr int32_t kNo = CLI_KW_NEGATABLE;
// -scheduled has 0 in arg and so does not require -session. OcOptList and OcOptPostBackup have no
// row here, so a command that offers them brings its own.
const OcOption OcCommonOptions[] = {
    {{OcOptVersion, "ve[rsion", 0}, ReadVersion, 0, nullptr},
    {{OcOptHelp, "he[lp", 0}, ReadHelp, 0, nullptr},
    {{OcOptServer, "ser[ver", 0}, ReadServer, 0, nullptr},
    {{OcOptDebug, "deb[ug", 0}, ReadDebug, 0, nullptr},
    {{OcOptFilesystem, "files[ystem", 0}, OcReadObject, OcKindFilesystem, nullptr},
    {{OcOptWinfs, "win[fs", 0}, OcReadObject, OcKindWinFs, nullptr},
    {{OcOptSession, "ses[sion", 0}, ReadSession, 0, nullptr},
    {{OcOptCopyId, "co[pyid", 0}, ReadCopyId, 0, nullptr},
    {{OcOptSourceDevice, "sourcedev[ice", 0}, ReadSourceDevice, 0, nullptr},
    {{OcOptTargetDevice, "targetdev[ice", 0}, ReadTargetDevice, 0, nullptr},
    {{OcOptKeepCatalog, "keep[catalog", 0}, ReadKeepCatalog, 0, nullptr},
    {{OcOptProtect, "prot[ect", 0}, ReadProtect, 0, nullptr},
    {{OcOptLog, "log", kNo}, ReadLog, OC_LOG_ALL, nullptr},
    {{OcOptLogDirs, "log_d[irs", 0}, ReadLog, OC_LOG_DIRS, nullptr},
    {{OcOptLogFile, "log_f[ile", 0}, ReadLog, OC_LOG_FILES, nullptr},
    {{OcOptRecycle, "re[cycle", kNo}, ReadRecycle, 0, nullptr},
    {{OcOptMonitor, "mo[nitor", kNo}, ReadMonitor, 0, nullptr},
    {{OcOptScheduled, "scheduled", 0}, OcReadListWord, 0, "-scheduled"},
    {{OcOptLocationPriority, "location[priority", 0}, ReadLocationPriority, 0, nullptr},
    {{OcOptDynamic, "dynamic", 0}, ReadDynamic, 0, nullptr},
    {{OcOptConcurrency, "concurrency", 0}, ReadConcurrency, 0, nullptr},
    {{OcOptCrc, "crc", 0}, ReadCrc, 0, nullptr},
    {{OcOptPool, "pool", 0}, ReadPool, 0, nullptr},
    {{OcOptPrealloc, "prealloc", 0}, ReadPrealloc, 0, nullptr},
};
// MakeOptionTable walks the array by OcCommonOptionRows, since the header declares it without a
// size; a row added without raising the count fails to build.
static_assert(sizeof OcCommonOptions / sizeof OcCommonOptions[0] == OcCommonOptionRows);
