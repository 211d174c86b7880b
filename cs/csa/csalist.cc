// Lists and queries of the configuration store, and the group-name list
// kept in single file 17.
#include <cctype>
#include <cstdarg>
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

// Fetches lists from the server and edits the group names. Most calls check the row, start a
// request in the client message and let SarQuery hand out the answer with the expected data code.
// Group names are plain lines of a single file instead: MCsaGetGroups repacks them into a list
// message through csaI_listStart, csaI_listPack and csaI_listEnd, called in that order, while
// adding and removing rewrite the whole file after a locking read.
static const char SrcId[] = "$Header: /src/cs/csa/csalist.cc /main/1 2026/12/12 vorn $";

namespace {

// Completes a subtype to an item text for CmnItemFromTname: "abc" gives "abc dummy".
constexpr char kDummyItem[] = "%s dummy";

// A query without fields answered by one data message.
int Query(int row, char** list, const char* fn, int request, int data) {
  *list = nullptr;
  if (CsaCheckRow(row, fn) != 0 || CsaRequest(request, nullptr) != 0) return -1;
  return SarQuery(row, list, data);
}

}  // namespace

// The result is a view into s, so the text behind it must outlive it. The casts matter because
// isspace is undefined for negative values, which a plain char above 127 can be.
std::string_view csaI_trim(std::string_view s) {
  while (!s.empty() && isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The lines are views into text, which must stay alive and unchanged while they are used. Lists
// ended by LF CR read well too: in "a\n\rb\n\r" the CR lands at the front of the next line and is
// trimmed, giving "a" and "b".
std::vector<std::string_view> csaI_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = csaI_trim(text.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    // A last line without LF empties the text. Without this case npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// On failure text is left as it was. After a read with CSA_LOCK the caller has to write the file
// back or unlock it.
int csaI_readSingle(int row, int id, int lock, std::string& text) {
  char* body = nullptr;
  if (MCsaGetSingleFile(row, id, &body, lock) != 0) return -1;
  text = body;
  SAFE_FREE(body);
  return 0;
}

// Here *list is an input: callers must set it to null or to their buffer beforehand, unlike the
// queries below, which overwrite it.
void csaI_listStart(CsaList* l, char** list, int code) {
  StrMsgInit(&l->msg);
  l->caller = *list;
  l->rc = l->caller != nullptr ? StrMsgStart(&l->msg, l->caller, CSA_LIST_BUFFER, code, 1)
                               : StrMsgStart(&l->msg, nullptr, 0, code, 0);
}

void csaI_listPack(CsaList* l, const char* fmt, ...) {
  // The first failure sticks and later adds do nothing, so callers can pack in a loop and leave
  // the check to csaI_listEnd.
  if (l->rc != 0) return;
  va_list args;
  va_start(args, fmt);
  l->rc = StrMsgPackV(&l->msg, fmt, args);
  va_end(args);
}

int csaI_listEnd(CsaList* l, char** list, const char* fn) {
  if (l->rc != 0) {
    StrMsgFreeBuffers(&l->msg);
    ERH_MARK(CSA_EFAILED, 0, fn, ERH_SEV_ERROR);
    return -1;
  }
  // A list in the caller's buffer is already in place; only a new buffer has to be handed over,
  // and the caller then owns it.
  if (l->caller == nullptr) *list = StrMsgDetachBuf(&l->msg);
  return 0;
}

int CsaGetGroupList(int row, int group, char** list) {
  *list = nullptr;
  // The checks run from left to right, so a bad row or group number is turned down before a
  // request is built.
  if (CsaCheckRow(row, "CsaGetGroupList") != 0 || CmnValidGroup(group) != 0 ||
      CsaRequest(CSA_REQ_GROUPLIST, "%d", group) != 0)
    return -1;
  return SarQuery(row, list, CSA_DATA_ITEMLIST);
}

// Only the group number is wanted from CmnItemFromTname; the item name it fills in is dropped.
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

// Templates arrive under the same data code as datalists; only the request code differs.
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

// The text comes as a field of the result itself, so SarAnswer is used instead of SarQuery and the
// field is copied out of the shared client message. Null arguments are sent as empty fields, which
// keeps the request at two fields.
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
  // The last argument asks for a binary body, whose size the caller learns from *length; that is
  // written only on success.
  const int n = SarReceivebuf(row, data, 1);
  if (n < 0) {
    DBG_TRACE(CSA_LVL_CALL, "SarReceivebuf returned with errors");
    return -1;
  }
  *length = n;
  return 0;
}

int MCsaGetGroups(int row, char** list) {
  std::string text;
  if (csaI_readSingle(row, CSA_GROUPNAMES_FILE, 0, text) != 0) return -1;
  CsaList names;
  csaI_listStart(&names, list, CSA_DATA_GROUPNAMES);
  // Each line is copied to a std::string because a view is not NUL-terminated, as %s needs.
  for (std::string_view line : csaI_lines(text))
    csaI_listPack(&names, "%s", std::string(line).c_str());
  return csaI_listEnd(&names, list, "MCsaGetGroups");
}

int MCsaAddGroup(int row, const char* name) {
  std::string text;
  // Read with the lock because the whole file is rewritten from this copy; another client's change
  // in between would be lost.
  if (csaI_readSingle(row, CSA_GROUPNAMES_FILE, CSA_LOCK, text) != 0) return -1;
  // Without this a file "a" and a new name "b" would become the single line "ab".
  if (!text.empty() && text.back() != '\n') text += '\n';
  text.append(StrOrEmpty(name)).append("\n");
  return MCsaPutSingleFile(row, CSA_GROUPNAMES_FILE, text.c_str());
}

int MCsaRemoveGroup(int row, const char* name) {
  std::string text, kept;
  if (csaI_readSingle(row, CSA_GROUPNAMES_FILE, CSA_LOCK, text) != 0) return -1;
  bool matched = false;
  for (std::string_view line : csaI_lines(text)) {
    // File lines are trimmed but name is not, so a name with outer blanks finds no match, and
    // neither does an empty one, as blank lines are skipped. Several equal lines all go.
    if (line == StrOrEmpty(name))
      matched = true;
    else
      kept.append(line).append("\n");
  }
  if (!matched) {
    ERH_MARK(CSA_ENOTLISTED, 0, "MCsaRemoveGroup", ERH_SEV_0);
    // Nothing is written back on this path, so the lock taken by the read is released here.
    MCsaSingleFileLock(row, CSA_GROUPNAMES_FILE, CSA_UNLOCK);
    return -1;
  }
  // The file is rebuilt from trimmed lines: removing "b" from " a \r\n\nb\n" writes "a\n".
  return MCsaPutSingleFile(row, CSA_GROUPNAMES_FILE, kept.c_str());
}
