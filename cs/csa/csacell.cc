// A manager of managers and its member cells: the member list (single file 8
// of the cell manager) with the manager's name in each member (its single
// file 16), the server list, the CD-ROM table, and the binds to the servers
// named in the server configuration.
#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>

#include "cmninit.h"
#include "cmntables.h"
#include "csa.h"
#include "csaint.h"
#include "dbg.h"
#include "erh.h"
#include "ipc.h"
#include "safemem.h"
#include "str.h"
#include "strmsg.h"
#include "zx3file.h"

static const char SrcId[] = "$Header: /src/cs/csa/csacell.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kCellManagerRow = 0;
constexpr int kNoLock = 0;
constexpr CsaAcl kAllRights = 0xFFFFFFFFu;
constexpr char kMmdbServerFile[] = "cell/mmdb_server";
constexpr char kNone[] = "-";  // text fields of an unreachable server
constexpr int kNoValue = -1;   // its answerValue

constexpr char kServerEntry[] = "%s%d%s%d%s%s%d";  // one server of the list
constexpr int kServerFields = 7;
constexpr int kManagerField = 2;

int NotRunning(const char* fn) {
  if (CsaInitialised) return 0;
  ERH_MARK(CSA_ENOTRUNNING, 0, fn, ERH_SEV_ERROR);
  return -1;
}

// Closes the connections of rows 1 on; they stay cached for a later bind.
void CloseMembers() {
  for (int row = 1; row < CsaServerCount; ++row) {
    CsaServerEntry& e = CsaServerTable[row];
    if (e.connected && IpcCloseConnection(e.ipcHandle) != 0) ERH_CLEAR();
    e.connected = 0;
  }
}

// Binds one listed member; an unreachable one is added to the list at once.
void BindMember(CsaList* list, std::string_view line) {
  const std::string host(line);
  const int row = MCsaBindServer(host.c_str());
  if (row < 0) {
    const int status = ErhErrno() == CSA_EPORTANSWER ? CSA_STATUS_NOPORT : CSA_STATUS_UNREACHABLE;
    ERH_CLEAR();
    csaI_listPack(list, kServerEntry, host.c_str(), status, kNone, kNoValue, kNone, kNone, 0);
    return;
  }
  CsaServerEntry& e = CsaServerTable[row];
  e.status = e.rights == kAllRights ? CSA_STATUS_ALLRIGHTS : CSA_STATUS_BOUND;
}

// A manager lists itself as its manager.
void MarkManagers() {
  for (int r = 0; r < CsaServerCount; ++r) {
    const CsaServerEntry& member = CsaServerTable[r];
    if (!member.connected || member.manager[0] == '\0') continue;
    for (int m = 0; m < CsaServerCount; ++m) {
      CsaServerEntry& e = CsaServerTable[m];
      if (e.connected && strcmp(e.host, member.manager) == 0) StrCopyBuf(e.manager, e.host);
    }
  }
}

// True when an entry of the server list names the host as its manager.
bool ManagesAny(char* list, const char* host) {
  StrMsg m;
  StrMsgInit(&m);
  StrMsgParseStart(&m, list);
  bool manages = false;
  char* f[kServerFields] = {};
  while (!manages && StrMsgParseArray(&m, kServerFields, f) == 0)
    manages = strcmp(f[kManagerField], host) == 0;
  StrMsgFreeBuffers(&m);
  return manages;
}

// The member list read with its lock, which is given back unless a write of
// the list ended it: every way out of an import or export releases it.
class LockedMembers {
 public:
  LockedMembers() = default;
  LockedMembers(const LockedMembers&) = delete;
  LockedMembers& operator=(const LockedMembers&) = delete;
  // The failure that ends the operation stays the one marked.
  ~LockedMembers() {
    if (!held_) return;
    const ErhStateRec failure = ErhState;
    MCsaSingleFileLock(kCellManagerRow, CSA_MEMBERS_FILE, CSA_UNLOCK);
    ErhState = failure;
  }
  int Read() {
    if (csaI_readSingle(kCellManagerRow, CSA_MEMBERS_FILE, CSA_LOCK, text) != 0) return -1;
    held_ = true;
    return 0;
  }
  // Writes a heap text (NULL: no memory) as the new list and frees it.
  int Write(char* list, const char* fn) {
    if (list == nullptr) {
      ERH_MARK(ERH_NOMEM, 0, fn, ERH_SEV_ERROR);
      return -1;
    }
    const int r = MCsaPutSingleFile(kCellManagerRow, CSA_MEMBERS_FILE, list);
    SAFE_FREE(list);
    if (r != 0) return -1;
    held_ = false;
    return 0;
  }
  std::string text;

 private:
  bool held_ = false;
};

// MCsaImportServer after binding the host in row b.
int Import(int b, const char* host) {
  static const char fn[] = "MCsaImportServer";
  const std::string manager = CsaServerTable[kCellManagerRow].host;
  std::string named;
  if (csaI_readSingle(b, CSA_MOM_FILE, kNoLock, named) != 0) {
    ERH_CLEAR();
  } else {
    const std::string other(csaI_trim(named));
    if (!other.empty() && strcasecmp(other.c_str(), manager.c_str()) != 0) {
      ERH_MARK(CSA_EOTHERMOM, 0, fn, ERH_SEV_ERROR);
      return -1;
    }
  }
  LockedMembers members;
  if (members.Read() != 0 ||
      members.Write(CsaMemberListAdd(members.text.c_str(), manager.c_str(), host), fn) != 0)
    return -1;
  if (MCsaPutSingleFile(b, CSA_MOM_FILE, manager.c_str()) != 0) ERH_CLEAR();
  return 0;
}

// The host of a server configuration file, or "" (see MCsaBindMomServer).
int BindConfigured(const char* fn, const char* file, int* row, char* host) {
  host[0] = '\0';
  if (row != nullptr) *row = -1;
  const std::string path = std::string(CmnDirTable[CmnDirServerConfig]) + "/" + file;
  char* text = CmnGetFile(path.c_str(), nullptr);
  if (text == nullptr) {
    ERH_CLEAR();
    DBG_TRACE(CSA_LVL_CELL, "[%s] Exiting (CmnGetAsciiFile() failed)...", fn);
    return 0;
  }
  StrCopyBuf(host, CSA_HOST_LEN + 1, std::string(csaI_trim(text)).c_str());
  SAFE_FREE(text);
  DBG_TRACE(CSA_LVL_CELL, "[%s] Checking if local host: -%s- to -%s-", fn, host,
            CmnIdentity.localNodeName);
  if (strcasecmp(host, CmnIdentity.localNodeName) == 0) host[0] = '\0';
  if (row == nullptr || host[0] == '\0') return 0;
  *row = MCsaBindServer(host);
  return *row < 0 ? -1 : 0;
}

}  // namespace

int MCsaGetServers(char** list) {
  static const char fn[] = "MCsaGetServers";
  if (NotRunning(fn) != 0) return -1;
  CloseMembers();
  std::string members;
  if (csaI_readSingle(kCellManagerRow, CSA_MEMBERS_FILE, kNoLock, members) != 0) return -1;
  CsaList servers;
  csaI_listStart(&servers, list, CSA_DATA_SERVERS);
  for (std::string_view line : csaI_lines(members)) BindMember(&servers, line);
  MarkManagers();
  for (int row = 0; row < CsaServerCount; ++row) {
    const CsaServerEntry& e = CsaServerTable[row];
    if (e.connected)
      csaI_listPack(&servers, kServerEntry, e.host, e.status, e.manager, e.answerValue,
                    e.answerText, e.answerInfo, e.instFlags);
  }
  return csaI_listEnd(&servers, list, fn);
}

int MCsaImportServer(const char* host) {
  if (NotRunning("MCsaImportServer") != 0) return -1;
  host = StrOrEmpty(host);
  const int b = MCsaBindServer(host);
  if (b < 0) return -1;
  const int r = Import(b, host);
  MCsaUnbindServer(b, 0);
  return r;
}

int MCsaExportServer(const char* host) {
  static const char fn[] = "MCsaExportServer";
  if (NotRunning(fn) != 0) return -1;
  host = StrOrEmpty(host);
  char* list = nullptr;
  if (MCsaGetServers(&list) != 0) return -1;
  StrMsg m;
  StrMsgInit(&m);
  const bool isList = StrMsgParseStart(&m, list) == CSA_DATA_SERVERS;
  StrMsgFreeBuffers(&m);
  const bool manager =
      isList && (ManagesAny(list, host) || strcmp(host, CsaServerTable[kCellManagerRow].host) == 0);
  SAFE_FREE(list);
  if (!isList || manager) {
    ERH_MARK(isList ? CSA_EREFUSED : ERH_BADMSG, 0, fn, ERH_SEV_2);
    return -1;
  }
  LockedMembers members;
  if (members.Read() != 0) return -1;
  int matched = 0;
  char* kept = CsaMemberListRemove(members.text.c_str(), host, &matched);
  if (kept != nullptr && matched == 0) {
    SAFE_FREE(kept);
    ERH_MARK(CSA_ENOTLISTED, 0, fn, ERH_SEV_0);
    return -1;
  }
  if (members.Write(kept, fn) != 0) return -1;
  DBG_TRACE(CSA_LVL_CELL, "Removing server from client mom_server file!");
  const int b = MCsaBindServer(host);
  if (b < 0) return -1;
  const int r = MCsaPutSingleFile(b, CSA_MOM_FILE, "");
  MCsaUnbindServer(b, 0);
  return r;
}

int MCsaGetCDROMTable(int row, char** list) {
  static const char fn[] = "MCsaGetCDROMTable";
  std::string table;
  if (CsaCheckRow(row, fn) != 0 || csaI_readSingle(row, CSA_CDROM_FILE, kNoLock, table) != 0)
    return -1;
  CsaList cdroms;
  csaI_listStart(&cdroms, list, CSA_DATA_CDROMS);
  if (cdroms.rc == 0) cdroms.rc = CsaCdromEntries(&cdroms.msg, table.c_str());
  return csaI_listEnd(&cdroms, list, fn);
}

int MCsaBindMomServer(int* row, char* host) {
  return BindConfigured("MCsaBindMomServer", CmnMomServerFile, row, host);
}

int MCsaBindCMMDBServer(int* row, char* host) {
  return BindConfigured("MCsaBindCMMDBServer", kMmdbServerFile, row, host);
}
