// Host names: the local node name, resolution of names, the cell manager and
// manager-of-managers hosts from the configuration, and the service port of
// the product's inet service.
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmninit.h"
#include "cmntables.h"
#include "dbg.h"
#include "dbglog.h"
#include "erh.h"
#include "safemem.h"
#include "str.h"
#include "zx3file.h"

// Name lookups go through CmnGetHostByName, which retries the resolver. CmnResolveHostName puts
// the lower-cased answer in a static buffer, and CmnExpandHostName and the two configuration
// readers copy that to the heap, so their callers own the result. The readers return -1 with an
// error marked when they have no host to give. The service port is looked up once and then kept in
// CmnIdentity.
static const char SrcId[] = "$Header: /src/lib/cmn/cmnhost.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int HostRetries = 5;           // further attempts while the resolver says TRY_AGAIN
constexpr size_t ResolvedLen = 255;      // CmnResolveHostName's result
constexpr size_t CsHostLineSize = 1024;  // lines of "cell_server": 1022 characters and newline

std::string ConfigPath(int dirIndex, const char* name) {
  return std::string(CmnDirTable[dirIndex]) + "/" + name;
}

}  // namespace

void GetNodename(char* buf, size_t size) {
  if (buf == nullptr || size == 0) return;
  char name[CmnHostLen + 1] = "";
  if (gethostname(name, sizeof name) == -1) {
    DbgLogError(SrcId, __LINE__, CmnIdentity.progName, getpid(), 0, nullptr,
                "GetNodename: gethostname() failed, errcode=%d", errno);
    // A failed call may leave anything in the buffer, so it is emptied and the caller gets an
    // empty name.
    name[0] = '\0';
  }
  // gethostname need not terminate a name it had to cut, so the last byte is set here before
  // StrToLower scans the text.
  name[CmnHostLen] = '\0';
  StrToLower(name);
  StrCopyBuf(buf, size, name);
}

void GetLocalNodename(char* buf, size_t size) { GetNodename(buf, size); }

struct hostent* CmnGetHostByName(const char* name) {
  if (StrIsEmpty(name)) return nullptr;
  struct hostent* entry = gethostbyname(name);
  int retry = 0;
  // Only TRY_AGAIN is worth repeating. With the first call this makes at most six lookups, with no
  // pause between them.
  while (entry == nullptr && h_errno == TRY_AGAIN && retry < HostRetries) {
    ++retry;
    entry = gethostbyname(name);
    if (entry == nullptr && h_errno == TRY_AGAIN)
      DBG_TRACE(19, "[%d] gethostbyname() for \"%s\" failed with TRY_AGAIN", retry, name);
  }
  // An unknown name or one without an address is an ordinary answer and stays out of the error
  // log. A TRY_AGAIN that outlasted the retries is logged.
  if (entry == nullptr && h_errno != HOST_NOT_FOUND && h_errno != NO_DATA)
    DbgLogError(SrcId, __LINE__, CmnIdentity.progName, getpid(), 0, nullptr,
                "gethostbyname() failed, h_errno=%d [host=%s, retry=%d]", h_errno, name, retry);
  return entry;
}

const char* CmnHostEntName(const struct hostent* entry) {
  static char name[CmnHostLen + 1];
  if (entry == nullptr || entry->h_name == nullptr) return nullptr;
  StrCopyBuf(name, entry->h_name);
  return name;
}

const char* CmnResolveHostName(const char* name) {
  static char resolved[ResolvedLen + 1];
  const struct hostent* entry = CmnGetHostByName(name);
  if (entry == nullptr || entry->h_name == nullptr) return nullptr;
  // An entry with an empty official name falls back to the name that was asked for.
  StrCopyBuf(resolved, *entry->h_name != '\0' ? entry->h_name : name);
  StrToLower(resolved);
  DBG_TRACE(111, "gethostbyname(%s):%s", name, resolved);
  return resolved;
}

// With a NULL name, out is not written, so the caller must have set it beforehand if it looks at
// it after -1.
signed char CmnExpandHostName(const char* name, char** out) {
  static const char fcn[] = "CmnExpandHostName";
  DBG_FCN_IN(fcn, 99, "HostName <%s>", StrOrEmpty(name));
  signed char result = -1;
  if (name != nullptr) {
    const char* resolved = CmnResolveHostName(name);
    result = resolved != nullptr ? 1 : 0;
    *out = StrDup(resolved != nullptr ? resolved : name);
    DBG_TRACE(30, "Hostname after expand: <%s> return value %d\n", *out, result);
  }
  DBG_FCN_OUT(fcn, 99, "(int) %d", result);
  return result;
}

int CmnGetServicePort() {
  // Zero means not looked up yet. Any other value, even one stored from outside, is returned
  // without asking again.
  if (CmnIdentity.servicePort != 0) return CmnIdentity.servicePort;
  int port = CmnDefaultServicePort;
  if (const struct servent* entry = getservbyname(CmnServiceName, "tcp"))
    port = ntohs(static_cast<uint16_t>(entry->s_port));
  else
    DBG_TRACE(DBG_LEVEL_ERROR, "Unable to detect port for service vorn, trying default (%d)",
              CmnDefaultServicePort);
  // Port 0 is replaced by the default, which also keeps 0 free as the mark for an empty cache.
  if (port == 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "Inet port query yielded an invalid port, reverting to default (%d)",
              CmnDefaultServicePort);
    port = CmnDefaultServicePort;
  }
  CmnIdentity.servicePort = port;
  return port;
}

int CliReadCSHost(char** out) {
  static const char fcn[] = "CliReadCSHost";
  std::string path = ConfigPath(CmnDirClientConfig, CmnCellServerFile);
  FILE* fp = fopen(path.c_str(), "r");
  if (fp == nullptr) {
    // A missing file is an expected state and is not traced, but it still counts as a failure with
    // an error marked.
    if (errno != ENOENT)
      DBG_TRACE(DBG_LEVEL_ERROR, "%s: fopen() failed, errcode=%d [file=%s]", fcn, errno,
                path.c_str());
    ERH_MARK(ERH_NOCSHOST, errno, fcn, ERH_SEV_ERROR);
    return -1;
  }
  int result = -1;
  char line[CsHostLineSize];
  // The first line that resolves wins and ends the loop; lines that do not resolve are passed
  // over.
  while (result == -1 && fgets(line, sizeof line, fp) != nullptr) {
    size_t len = strlen(line);
    // The last line may lack a newline, so one is removed only if present. Blanks are kept and
    // become part of the name looked up.
    if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
    if (len == 0) continue;
    if (const char* resolved = CmnResolveHostName(line)) {
      *out = StrDup(resolved);
      result = 0;
    }
  }
  if (fclose(fp) != 0)
    DBG_TRACE(DBG_LEVEL_ERROR, "%s: fclose() failed, errcode=%d [file=%s]", fcn, errno,
              path.c_str());
  if (result == -1) ERH_MARK(ERH_NOCSHOST, 0, fcn, ERH_SEV_ERROR);
  return result;
}

// Unlike CliReadCSHost, this takes the whole file as one name and accepts it even if it does not
// resolve.
int CliReadMCMHost(char** out) {
  static const char fcn[] = "CliReadMCMHost";
  std::string path = ConfigPath(CmnDirServerConfig, CmnMomServerFile);
  char* text = CmnGetFile(path.c_str(), nullptr);
  if (text == nullptr) {
    if (errno != ENOENT)
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] CmnGetAsciiFile() failed - errcode=%d [file=%s]", fcn, errno,
                path.c_str());
    ERH_MARK(ERH_FILEACCESS, errno, fcn, ERH_SEV_ERROR);
    return -1;
  }
  char* host = StrDupTrim(text);
  SAFE_FREE(text);
  // A file holding nothing but white space yields no host and gets its own error code.
  if (host == nullptr) {
    ERH_MARK(ERH_NOMOMHOST, 0, fcn, ERH_SEV_ERROR);
    return -1;
  }
  const char* resolved = CmnResolveHostName(host);
  *out = resolved != nullptr ? StrDup(resolved) : host;
  // If the name did not resolve, host itself was handed to the caller and must not be freed here.
  if (resolved != nullptr) SAFE_FREE(host);
  return 0;
}
