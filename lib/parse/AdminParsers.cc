#include "AdminParsers.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbg.h"
#include "erh.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/lib/parse/AdminParsers.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 50;

char TokenBuf[ADM_TOKEN_MAX + 1];
char LineBuf[ADM_LINE_MAX + 1];
int Skipped[ADM_SKIPPED_MAX];
int SkippedCount = 0;

bool IsBlank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

void RecordSkipped(int lineNumber) {
  DBG_TRACE(kTraceLevel, "User list line %d skipped\n", lineNumber);
  if (SkippedCount < ADM_SKIPPED_MAX) Skipped[SkippedCount++] = lineNumber;
}

// Token buffer copy of [b, e), cut to the buffer.
void KeepToken(const char* b, const char* e) {
  size_t n = static_cast<size_t>(e - b);
  if (n > ADM_TOKEN_MAX) n = ADM_TOKEN_MAX;
  memcpy(TokenBuf, b, n);
  TokenBuf[n] = '\0';
}

// A value that the tokenizer reads back whole without quotes.
bool ReadsBackBare(std::string_view v) {
  return !v.empty() && v[0] != '"' && v[0] != '\'' &&
         std::none_of(v.begin(), v.end(), [](char c) { return IsBlank(c); });
}

// Appends a value so that it reads back as one token equal to it: bare when
// `bare` is asked for and possible, else in double quotes, in single quotes,
// bare; false when none of them reads back.
bool AppendValue(std::string& line, const char* value, bool bare) {
  const std::string_view v = StrOrEmpty(value);
  if (bare && ReadsBackBare(v)) {
    line += v;
    return true;
  }
  for (const char quote : {'"', '\''}) {
    if (v.find(quote) == std::string_view::npos && v.find('\n') == std::string_view::npos) {
      line += quote;
      line += v;
      line += quote;
      return true;
    }
  }
  if (!ReadsBackBare(v)) return false;
  line += v;
  return true;
}

// The line of an entry: description, name, group, client and usergroup, in
// double quotes but for a bare client (CELLSERVER written as csHost), each
// written another way where that one would not read back. False when a value
// cannot be written at all or the line is longer than ADM_LINE_MAX.
bool FormatUserLine(const UserEntry* e, const char* csHost, std::string& line) {
  const char* client = StrOrEmpty(e->client);
  if (strcmp(client, ADM_CELLSERVER) == 0) client = StrOrEmpty(csHost);
  line.clear();
  const std::pair<const char*, bool> values[] = {{e->description, false},
                                                 {e->name, false},
                                                 {e->group, false},
                                                 {client, true},
                                                 {e->usergroup, false}};
  for (const auto& [value, bare] : values) {
    if (!line.empty()) line += ' ';
    if (!AppendValue(line, value, bare)) return false;
  }
  return line.size() <= ADM_LINE_MAX;
}

}  // namespace

const char* AdmNextToken(const char* pos) {
  TokenBuf[0] = '\0';
  if (pos == nullptr) return nullptr;
  while (IsBlank(*pos)) ++pos;
  if (*pos == '\0') return nullptr;
  if (*pos == '"' || *pos == '\'') {
    // A quoted token never runs past its line.
    const char quote = *pos++;
    const char* end = pos + strcspn(pos, quote == '"' ? "\"\n" : "'\n");
    KeepToken(pos, end);
    return *end == quote ? end + 1 : end;
  }
  const char* end = pos;
  while (*end != '\0' && !IsBlank(*end)) ++end;
  KeepToken(pos, end);
  return end;
}

const char* AdmTokenText(void) { return TokenBuf; }

const char* AdmNextLine(const char* pos) {
  LineBuf[0] = '\0';
  if (pos == nullptr || *pos == '\0') return nullptr;
  const char* end = strchr(pos, '\n');
  const char* next = end != nullptr ? end + 1 : StrEnd(pos);
  if (end == nullptr) end = next;
  size_t n = static_cast<size_t>(end - pos);
  if (n > ADM_LINE_MAX) n = ADM_LINE_MAX;
  memcpy(LineBuf, pos, n);
  LineBuf[n] = '\0';
  return next;
}

const char* AdmLineText(void) { return LineBuf; }

UserEntry* AdmNewUser(void) {
  auto* e = static_cast<UserEntry*>(SAFE_MALLOC(sizeof(UserEntry)));
  if (e != nullptr) memset(e, 0, sizeof *e);
  return e;
}

void AdmFreeUser(UserEntry* entry) {
  if (entry == nullptr) return;
  for (char* text :
       {entry->name, entry->group, entry->client, entry->usergroup, entry->description})
    if (text != nullptr) SAFE_FREE(text);
  SAFE_FREE(entry);
}

void AdmFreeUserList(UserEntry* list) {
  while (list != nullptr) {
    UserEntry* next = list->next;
    AdmFreeUser(list);
    list = next;
  }
}

UserEntry* AdmParseUserLine(int lineNumber) {
  char* fields[ADM_USER_TOKENS] = {};
  const char* pos = LineBuf;
  int n = 0;
  for (; n < ADM_USER_TOKENS; ++n) {
    pos = AdmNextToken(pos);
    if (pos == nullptr) break;
    fields[n] = StrDup(TokenBuf);
  }
  UserEntry* e = n == ADM_USER_TOKENS ? AdmNewUser() : nullptr;
  if (e == nullptr) {
    if (n < ADM_USER_TOKENS) RecordSkipped(lineNumber);
    for (char* f : fields)
      if (f != nullptr) SAFE_FREE(f);
    return nullptr;
  }
  e->description = fields[0];
  e->name = fields[1];
  e->group = fields[2];
  e->client = fields[3];
  e->usergroup = fields[4];
  return e;
}

int AdmSkippedLines(const int** lines) {
  if (lines != nullptr) *lines = Skipped;
  return SkippedCount;
}

UserEntry* AdmInsertUserSorted(UserEntry* list, UserEntry* entry, int* position) {
  UserEntry** link = &list;
  int pos = 1;
  while (*link != nullptr && strcasecmp(StrOrEmpty((*link)->name), StrOrEmpty(entry->name)) <= 0) {
    link = &(*link)->next;
    ++pos;
  }
  entry->next = *link;
  *link = entry;
  if (position != nullptr) *position = pos;
  return list;
}

UserEntry* AdmParseUsers(const char* text) {
  static const char fcn[] = "AdmParseUsers";
  DBG_FCN_IN(fcn, kTraceLevel, nullptr);
  SkippedCount = 0;
  std::vector<UserEntry*> entries;
  int lineNumber = 0;
  for (const char* pos = text;;) {
    const size_t length = pos != nullptr ? strcspn(pos, "\n") : 0;
    const char* next = AdmNextLine(pos);
    if (next == nullptr) break;
    ++lineNumber;
    pos = next;
    if (length > ADM_LINE_MAX) {
      RecordSkipped(lineNumber);
      continue;
    }
    UserEntry* e = AdmParseUserLine(lineNumber);
    if (e != nullptr) entries.push_back(e);
  }
  // The order of inserting each entry after the names that compare equal
  // to its own, reached by one stable sort instead of a walk per entry.
  std::stable_sort(entries.begin(), entries.end(), [](const UserEntry* a, const UserEntry* b) {
    return strcasecmp(StrOrEmpty(a->name), StrOrEmpty(b->name)) < 0;
  });
  UserEntry* list = nullptr;
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    (*e)->next = list;
    list = *e;
  }
  DBG_FCN_OUT(fcn, kTraceLevel, "%d lines, %d skipped", lineNumber, SkippedCount);
  return list;
}

const UserEntry* AdmUnwritableUser(const UserEntry* list, const char* csHost) {
  std::string line;
  for (const UserEntry* e = list; e != nullptr; e = e->next)
    if (!FormatUserLine(e, csHost, line)) return e;
  return nullptr;
}

bool AdmWritableValue(const char* value, bool client) {
  std::string written;
  return AppendValue(written, value, client);
}

char* AdmFormatUsers(const UserEntry* list, const char* csHost) {
  static const char fcn[] = "AdmFormatUsers";
  std::string out;
  std::string line;
  for (const UserEntry* e = list; e != nullptr; e = e->next) {
    if (!FormatUserLine(e, csHost, line)) {
      DBG_TRACE(kTraceLevel, "User %s of group %s on client %s: no line that reads back\n",
                StrOrEmpty(e->name), StrOrEmpty(e->group), StrOrEmpty(e->client));
      ERH_MARK(ERH_BADPARAM, 0, fcn, ERH_SEV_ERROR);
      return nullptr;
    }
    out += line;
    out += '\n';
  }
  return StrDup(out.c_str());
}
