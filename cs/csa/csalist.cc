// Lists and queries of the configuration store, and the group-name list
// kept in single file 17.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "cmninit.h"
#include "csa.h"
#include "csaint.h"
#include "dbg.h"
#include "erh.h"
#include "safemem.h"
#include "str.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cs/csa/csalist.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kDummyItem[] = "%s dummy";

// A query without fields answered by one data message.
int Query(int row, char** list, const char* fn, int request, int data) {
  *list = nullptr;
  if (CsaCheckRow(row, fn) != 0 || CsaRequest(request, nullptr) != 0) return -1;
  return SarQuery(row, list, data);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Calls fn with every line of the text that is not blank, trimmed.
template <typename Fn>
void ForEachLine(std::string_view text, Fn fn) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    if (!line.empty()) fn(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

// Single file 17 as text, read with the given lock flag.
int ReadGroupNames(int row, int lock, std::string& text) {
  char* body = nullptr;
  if (MCsaGetSingleFile(row, CSA_GROUPNAMES_FILE, &body, lock) != 0) return -1;
  text = body;
  SAFE_FREE(body);
  return 0;
}

}  // namespace

int CsaGetGroupList(int row, int group, char** list) {
  *list = nullptr;
  if (CsaCheckRow(row, "CsaGetGroupList") != 0 || CmnValidGroup(group) != 0 ||
      CsaRequest(CSA_REQ_GROUPLIST, "%d", group) != 0)
    return -1;
  return SarQuery(row, list, CSA_DATA_ITEMLIST);
}

int MCsaGetListForType(int row, const char* typeName, const char* subtype, char** list) {
  *list = nullptr;
  if (CsaCheckRow(row, "MCsaGetListForType") != 0) return -1;
  char text[CmnItemNameLen + 1];
  snprintf(text, sizeof text, kDummyItem, StrOrEmpty(subtype));
  int group = 0;
  char item[CmnItemNameLen + 1];
  if (CmnItemFromTname(&group, item, typeName, text) != 0) return -1;
  return CsaGetGroupList(row, group, list);
}

int MCsaGetDatalists(int row, char** list) {
  return Query(row, list, "MCsaGetDatalists", CSA_REQ_DATALISTS, CSA_DATA_DATALISTS);
}

int MCsaGetFilteredDatalists(int row, char** list, unsigned long filter) {
  *list = nullptr;
  if (CsaCheckRow(row, "MCsaGetFilteredDatalists") != 0 ||
      CsaRequest(CSA_REQ_FILTEREDDATALISTS, "%l", filter) != 0)
    return -1;
  return SarQuery(row, list, CSA_DATA_DATALISTS);
}

int MCsaGetTemplates(int row, char** list) {
  return Query(row, list, "MCsaGetTemplates", CSA_REQ_TEMPLATES, CSA_DATA_DATALISTS);
}

int MCsaGetBackups(int row, int number, char** list) {
  *list = nullptr;
  if (CsaCheckRow(row, "MCsaGetBackups") != 0 || CsaRequest(CSA_REQ_BACKUPS, "%d", number) != 0)
    return -1;
  return SarQuery(row, list, CSA_DATA_BACKUPS);
}

int MCsaGetNotifications(int row, char** list) {
  return Query(row, list, "MCsaGetNotifications", CSA_REQ_NOTIFICATIONS, CSA_DATA_NOTIFICATIONS);
}

int MCsaGetAmos(int row, char** list) {
  return Query(row, list, "MCsaGetAmos", CSA_REQ_AMOS, CSA_DATA_AMOS);
}

int MCsaGetTormeloBackupFiles(int row, char** list) {
  return Query(row, list, "MCsaGetTormeloBackupFiles", CSA_REQ_TORMELOFILES, CSA_DATA_TORMELOFILES);
}

int MCsaGetScheduledCopySpecs(int row, char** list) {
  return Query(row, list, "MCsaGetScheduledCopySpecs", CSA_REQ_COPYSPECS, CSA_DATA_COPYSPECS);
}

int MCsaGetScheduledConsolidationSpecs(int row, char** list) {
  return Query(row, list, "MCsaGetScheduledConsolidationSpecs", CSA_REQ_CONSOLIDATIONSPECS,
               CSA_DATA_CONSOLIDATIONSPECS);
}

int MCsaGetClientInfo(int row, const char* first, const char* second, char** text) {
  *text = nullptr;
  if (CsaCheckRow(row, "MCsaGetClientInfo") != 0 ||
      CsaRequest(CSA_REQ_CLIENTINFO, "%s%s", StrOrEmpty(first), StrOrEmpty(second)) != 0 ||
      SarAnswer(row) != 0)
    return -1;
  *text = StrDup(StrMsgParseNext(CsaClientMsg));
  return 0;
}

int MCsaGetTeraByteDatabase(int row, char** data, int* length) {
  *data = nullptr;
  if (CsaCheckRow(row, "MCsaGetTeraByteDatabase") != 0 ||
      CsaRequest(CSA_REQ_TERABYTEDB, nullptr) != 0)
    return -1;
  const int n = SarReceivebuf(row, data, 1);
  if (n < 0) {
    DBG_TRACE(CSA_LVL_CALL, "SarReceivebuf returned with errors");
    return -1;
  }
  *length = n;
  return 0;
}

int MCsaGetGroups(int row, char** list) {
  static const char fn[] = "MCsaGetGroups";
  std::string text;
  if (ReadGroupNames(row, 0, text) != 0) return -1;
  StrMsg names;
  StrMsgInit(&names);
  char* caller = *list;
  int r = caller != nullptr ? StrMsgStart(&names, caller, CSA_LIST_BUFFER, CSA_DATA_GROUPNAMES, 1)
                            : StrMsgStart(&names, nullptr, 0, CSA_DATA_GROUPNAMES, 0);
  ForEachLine(text, [&](std::string_view line) {
    if (r == 0) r = StrMsgAddField(&names, std::string(line).c_str());
  });
  if (r != 0) {
    StrMsgFreeBuffers(&names);
    ERH_MARK(CSA_EFAILED, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  if (caller == nullptr) *list = StrMsgDetachBuf(&names);
  return 0;
}

int MCsaAddGroup(int row, const char* name) {
  std::string text;
  if (ReadGroupNames(row, CSA_LOCK, text) != 0) return -1;
  if (!text.empty() && text.back() != '\n') text += '\n';
  text.append(StrOrEmpty(name)).append("\n");
  return MCsaPutSingleFile(row, CSA_GROUPNAMES_FILE, text.c_str());
}

int MCsaRemoveGroup(int row, const char* name) {
  std::string text, kept;
  if (ReadGroupNames(row, CSA_LOCK, text) != 0) return -1;
  bool matched = false;
  ForEachLine(text, [&](std::string_view line) {
    if (line == StrOrEmpty(name))
      matched = true;
    else
      kept.append(line).append("\n");
  });
  if (!matched) {
    ERH_MARK(CSA_ENOTLISTED, 0, "MCsaRemoveGroup", ERH_SEV_0);
    MCsaSingleFileLock(row, CSA_GROUPNAMES_FILE, CSA_UNLOCK);
    return -1;
  }
  return MCsaPutSingleFile(row, CSA_GROUPNAMES_FILE, kept.c_str());
}
