// Administration requests of a cell: importing and exporting hosts,
// clusters and installation servers, remote tracing, running a command and
// asking for a process. Each is one request answered by a result.
#include <climits>

#include "csa.h"
#include "csaint.h"
#include "dbg.h"
#include "erh.h"
#include "str.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cs/csa/csaadmin.cc /main/1 2026/12/12 vorn $";

namespace {

// Sends the request and reads its result; after a failure other than 1011
// hands out the first answer field after the error quadruple.
int Answer(int row, const char** errText) {
  if (SarAnswer(row) == 0) return 0;
  const int code = ErhErrno();
  if (errText != nullptr && code != CSA_ECOMM) {
    *errText = StrMsgParseNext(CsaClientMsg);
    DBG_TRACE(CSA_LVL_ADMIN, "Buffer:%s, error=%d\n", StrOrEmpty(*errText), code);
  }
  return -1;
}

// One administration request: the checks, the request of code with the
// fields packed by fmt, its result.
template <typename... Fields>
int Request(int row, const char* fn, const char** errText, int code, const char* fmt,
            Fields... fields) {
  if (errText != nullptr) *errText = nullptr;
  if (CsaCheckRow(row, fn) != 0 || CsaRequest(code, fmt, fields...) != 0) return -1;
  return Answer(row, errText);
}

// A request of one text field.
int One(int row, const char* fn, int code, const char* text, const char** errText) {
  return Request(row, fn, errText, code, "%s", StrOrEmpty(text));
}

// A request of two text fields sent in the order second, first.
int Swapped(int row, const char* fn, int code, const char* first, const char* second,
            const char** errText) {
  return Request(row, fn, errText, code, "%s%s", StrOrEmpty(second), StrOrEmpty(first));
}

}  // namespace

int MCsaRedebug(int row, const char* first, const char* second, const char* third) {
  return Request(row, "MCsaRedebug", nullptr, CSA_REQ_REDEBUG, "%s%s%s", StrOrEmpty(first),
                 StrOrEmpty(second), StrOrEmpty(third));
}

int MCsaImportHost(int row, const char* host, int flags, const char** errText) {
  return Request(row, "MCsaImportHost", errText, CSA_REQ_IMPORTHOST, "%s%d", StrOrEmpty(host),
                 flags);
}

int MCsaImportHostEx(int row, const char* host, int ndmpType, int port, const char* user,
                     const char* password, int flags, const char** errText) {
  DBG_TRACE(CSA_LVL_ADMIN, "host=%s, NDMP type=%d, port=%d, user=%s, password=(censored), flags=%d",
            StrOrEmpty(host), ndmpType, port, StrOrEmpty(user), flags);
  return Request(row, "MCsaImportHostEx", errText, CSA_REQ_IMPORTHOSTEX, "%s%d%d%s%s%d",
                 StrOrEmpty(host), ndmpType, port, StrOrEmpty(user), StrOrEmpty(password), flags);
}

int MCsaExportHost(int row, const char* host, unsigned value, const char** errText) {
  return Request(row, "MCsaExportHost", errText, CSA_REQ_EXPORTHOST, "%s%u", StrOrEmpty(host),
                 value);
}

int MCsaUpdateHost(int row, const char* host, unsigned value, const char** errText) {
  const int r =
      Request(row, "MCsaUpdateHost", errText, CSA_REQ_UPDATEHOST, "%s%u", StrOrEmpty(host), value);
  if (r != 0) DBG_TRACE(CSA_LVL_ADMIN, "error=%d", ErhErrno());
  return r;
}

int MCsaImportCluster(int row, const char* cluster, const char** errText) {
  return One(row, "MCsaImportCluster", CSA_REQ_IMPORTCLUSTER, cluster, errText);
}

int MCsaImportClusterNode(int row, const char* first, const char* second, const char** errText) {
  return Swapped(row, "MCsaImportClusterNode", CSA_REQ_IMPORTCLUSTERNODE, first, second, errText);
}

int MCsaImportClusterVS(int row, const char* first, const char* second, const char** errText) {
  return Swapped(row, "MCsaImportClusterVS", CSA_REQ_IMPORTCLUSTERVS, first, second, errText);
}

int MCsaExportCluster(int row, const char* cluster, const char** errText) {
  return One(row, "MCsaExportCluster", CSA_REQ_EXPORTCLUSTER, cluster, errText);
}

int MCsaExportClusterNode(int row, const char* first, const char* second, const char** errText) {
  return Swapped(row, "MCsaExportClusterNode", CSA_REQ_EXPORTCLUSTERNODE, first, second, errText);
}

int MCsaExportClusterVS(int row, const char* first, const char* second, const char** errText) {
  return Swapped(row, "MCsaExportClusterVS", CSA_REQ_EXPORTCLUSTERVS, first, second, errText);
}

int MCsaImportInstallServer(int row, const char* host, const char** errText) {
  return One(row, "MCsaImportInstallServer", CSA_REQ_IMPORTINSTALLSERVER, host, errText);
}

int MCsaExportInstallServer(int row, const char* host, const char** errText) {
  return One(row, "MCsaExportInstallServer", CSA_REQ_EXPORTINSTALLSERVER, host, errText);
}

int MCsaExec(int row, const char* command, int* result) {
  static const char fn[] = "MCsaExec";
  if (Request(row, fn, nullptr, CSA_REQ_EXEC, "%s", StrOrEmpty(command)) != 0) return -1;
  const char* value = StrMsgParseNext(CsaClientMsg);
  if (value == nullptr) {
    csaI_protocolError(fn, "result of the command missing");
    return -1;
  }
  // Whole and within int: atoi wrapped 4294967338 to 42.
  if (StrToIntInRange(value, INT_MIN, INT_MAX, result) != 1) {
    csaI_badMessage(fn, "result of the command not a whole int");
    return -1;
  }
  return 0;
}

int MCsaIsRunning(int row, int number) {
  return Request(row, "MCsaIsRunning", nullptr, CSA_REQ_ISRUNNING, "%d", number);
}
