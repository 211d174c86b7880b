// Start-up and shut-down of the common runtime, and the process identity.
#include "cmninit.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <thread>

#include "cli.h"
#include "cmntables.h"
#include "dbg.h"
#include "dbglog.h"
#include "env.h"
#include "erh.h"
#include "nls.h"
#include "safemem.h"
#include "str.h"
#include "strmsg.h"
#include "trb.h"
#include "zx3file.h"

static const char SrcId[] = "$Header: /src/lib/cmn/cmninit.cc /main/1 2026/12/12 vorn $";

CmnIdentityRec CmnIdentity = {
    "(LibCmn.lib)",     "",        "unnamed", "unnamed", "hostname_unknown",
    "hostname_unknown", "unnamed", 0,         0,         0,
};

namespace {

constexpr char CwEnv[] = "ZX3CWENABLED";
constexpr char DisableLocaleEnv[] = "ZX3DISABLESETLOCALE";

// Copies src into a fixed identity buffer, cut to its room.
template <size_t N>
void SetField(char (&field)[N], const char* src) {
  StrCopyBuf(field, src);
}

// A user or group name found by the lookup; when the lookup failed the field
// keeps its value and the error log gets failure (errno, id).
template <size_t N>
void SetUserField(char (&field)[N], const char* name, const char* failure, int id) {
  if (name != nullptr)
    SetField(field, name);
  else
    DbgLogError(SrcId, __LINE__, CmnIdentity.progName, getpid(), 0, nullptr, failure, errno, id);
}

// Node name from gethostname, replaced by its official name when it resolves.
// The local node name is found the same way; when gethostname gives the same
// text again, the node name's answer is taken over instead of a second
// look-up of the same name.
void FillNodeNames() {
  GetNodename(CmnIdentity.nodeName, sizeof CmnIdentity.nodeName);
  const std::string asked = CmnIdentity.nodeName;
  if (const char* resolved = CmnResolveHostName(asked.c_str()))
    SetField(CmnIdentity.nodeName, resolved);
  GetLocalNodename(CmnIdentity.localNodeName, sizeof CmnIdentity.localNodeName);
  if (asked == CmnIdentity.localNodeName) {
    SetField(CmnIdentity.localNodeName, CmnIdentity.nodeName);
  } else if (const char* resolved = CmnResolveHostName(CmnIdentity.localNodeName)) {
    SetField(CmnIdentity.localNodeName, resolved);
  }
}

// Each of the standard descriptors 0, 1 and 2 that is closed gets /dev/null,
// so that no file the program opens becomes a standard stream (the message
// catalogue read as the standard input, a socket as the standard output).
// Each is opened for the other direction: a use of the closed stream still
// fails (EBADF), and the program reports it as before.
void FillStandardDescriptors() {
  constexpr char kNullDevice[] = "/dev/null";
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: fd itself, those below it being open.
    const int opened = open(kNullDevice, fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened < 0) return;
  }
}

// The start shared by CmnInit and CmnInitBasic: the standard descriptors,
// the platform hook, the locale from the environment (unless disabled), the
// two local host names.
int StartPlatform() {
  FillStandardDescriptors();
  if (CmnPlatformInit() == -1) return -1;
  if (EnvGetInt(DisableLocaleEnv) == 0) setlocale(LC_ALL, "");
  FillNodeNames();
  return 0;
}

// The whole file as text; false (errno set) when it cannot be read.
bool ReadWholeFile(const char* path, std::string& text) {
  FILE* fp = fopen(path, "r");
  if (fp == nullptr) return false;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, fp)) > 0) text.append(chunk, n);
  bool ok = !ferror(fp);
  int saved = errno;
  fclose(fp);
  errno = saved;
  return ok;
}

int InitFailed() {
  DBG_TRACE(1, "CmnInit() failed");
  return -1;
}

}  // namespace

int CmnPlatformInit() { return 0; }

void CmnPlatformExit() {}

int CmnCheckCwEnabled() {
  const char* value = GetEnv(CwEnv);
  if (value != nullptr && strcmp(value, "1") == 0) {
    CmnIdentity.cwEnabled = 1;
    CmnIdentity.cwClusterAware = 1;
  }
  return 0;
}

int CmnInitCw() { return CmnCheckCwEnabled(); }

void CmnSetProgName(const char* name) { SetField(CmnIdentity.progName, name); }

const char* CmnGetProgName() { return CmnIdentity.progName; }

void CmnSetComponent(const char* component) { SetField(CmnIdentity.component, component); }

const char* CmnGetComponent() { return CmnIdentity.component; }

int CmnSetDebug(const char* ranges, unsigned threshold) {
  int result = 1;
  if (!StrIsEmpty(ranges)) result = DbgSetRanges(ranges);
  if (threshold != static_cast<unsigned>(-1)) {
    ErhSetReportLevel(static_cast<int>(threshold));
    return static_cast<int>(threshold);
  }
  return result;
}

int CmnGetUserInfo() {
  uid_t euid = geteuid();
  errno = 0;
  const struct passwd* pw = getpwuid(euid);
  SetUserField(CmnIdentity.userName, pw != nullptr ? pw->pw_name : nullptr,
               "CmnGetUserInfo: getpwuid() failed, errcode=%d [euid=%d]", static_cast<int>(euid));
  gid_t egid = getegid();
  errno = 0;
  const struct group* gr = getgrgid(egid);
  SetUserField(CmnIdentity.groupName, gr != nullptr ? gr->gr_name : nullptr,
               "CmnGetUserInfo: getgrgid() failed, errcode=%d [egid=%d]", static_cast<int>(egid));
  return 0;
}

void CmnGetUname(char* buf, size_t size) {
  if (buf == nullptr || size == 0) return;
  struct utsname u;
  if (uname(&u) == -1)
    snprintf(buf, size, "%s", "UNKNOWN");
  else
    snprintf(buf, size, "%s %s %s %s %s %s", u.sysname, u.nodename, u.release, u.version, u.machine,
             "");
}

int CmnInit(const char* progId, const char* component, const char* dbgPostfix,
            const char* dbgRanges, const char* dbgSelect, int threshold) {
  if (StartPlatform() == -1) return InitFailed();

  char* csHost = nullptr;
  if (CliReadCSHost(&csHost) == 0) {
    SetField(CmnIdentity.csHost, csHost);
    SAFE_FREE(csHost);
  }

  CmnSetProgName(progId);
  CmnSetComponent(component);
  CmnGetUserInfo();
  ExportVornRcVariables();
  StrMsgInitEnv();
  DbgInit(dbgPostfix, dbgRanges, dbgSelect);

  int result = NlsOpenCatalog();
  if (result == -1) {
    // Every program names the catalogue it could not open before its own
    // start-up failure text.
    ConFPrintf(stderr, "%s\n", NlsOpenFailure().c_str());
    return InitFailed();
  }
  ErhInit(threshold);
  if (CmnInitCw() == -1) return InitFailed();

  DBG_TRACE(1, "CmnInit() done");
  return result;
}

void CmnExit() {
  DBG_TRACE(1, "CmnExit()");
  ErhExit();
  TrbExit();
  NlsCloseCatalog();
  StrMsgFreeBuffers(&StrGlobalMsg);
  DbgCleanup();
  CmnPlatformExit();
}

int CmnInitBasic(const char* progId) {
  if (StartPlatform() == -1 || CmnInitCw() == -1) return -1;
  CmnSetProgName(progId);
  return 0;
}

void CmnExitProcess(int status) { exit(status); }

void CmnSleep(unsigned kind) {
  using std::chrono::microseconds;
  static constexpr microseconds Pauses[] = {microseconds(1000000), microseconds(100000),
                                            microseconds(10000), microseconds(1000),
                                            microseconds(100)};
  if (kind >= 1 && kind <= std::size(Pauses))
    std::this_thread::sleep_for(Pauses[kind - 1]);
  else
    sched_yield();
}

void CmnNullPrintf(const char*, ...) {}

void ExportVornRcVariables() {
  static const char fcn[] = "ExportVornRcVariables";
  constexpr size_t EntryLen = 1023;

  DBG_TRACE(10, "[%s] Entering...", fcn);
  std::string path = std::string(CmnDirTable[CmnDirInstall]) + "/" + CmnVornRcFile;
  DBG_TRACE(10, "\tReading env variables from %s...", path.c_str());

  std::string text;
  if (ZX3_StatFile(path.c_str(), nullptr) == -1) {
    DBG_TRACE(10, "\tCannot stat file, err=%d", errno);
  } else if (!ReadWholeFile(path.c_str(), text)) {
    DBG_TRACE(5, "[%s] File \"%s\" exists but cannot be read, err=%d!", fcn, path.c_str(), errno);
  } else {
    char* cursor = text.data();
    char* key = nullptr;
    char* value = nullptr;
    while (StrNextKeyValue(&cursor, &key, &value) == 0) {
      if (StrIsEmpty(key) || value == nullptr) continue;
      char entry[EntryLen + 1];
      snprintf(entry, sizeof entry, "%s=%s", key, value);
      PutEnv(entry);
    }
  }
  DBG_TRACE(10, "[%s] Exiting...", fcn);
}
