// Writing option trees as text, and the quoting of single quotes in values.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "bpoptint.h"
#include "dbg.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] = "$Header: /src/integ/barutil/bpdump.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kEscape = '\x01';
constexpr char kEscapedQuote = 'q';
constexpr int kDumpStep = 50000;  // the dump buffer starts with and grows by this

// Names that would not read back as one word are written between quotes.
bool NeedsQuotes(const char* name) {
  const int length = static_cast<int>(StrLen(name));
  if (length == 0 || BP_IsNumber(name, length)) return true;
  for (const char* p = name; *p; ++p)
    if ((*p >= 1 && *p <= ' ') || strchr("=;,\"{}[]()#", *p) != nullptr) return true;
  return false;
}

// Appends pieces: to a caller's buffer at *pos (false once a piece does not
// fit), or to a text that grows as needed.
struct Writer {
  std::string* grow;
  char* buf;
  char** pos;
  int size;
  bool Put(const char* text) {
    if (grow != nullptr) {
      *grow += text;
      return true;
    }
    return StrCatEx(buf, text, size, pos) >= 0;
  }
  bool Put(const std::string& text) { return Put(text.c_str()); }
  bool Quoted(const char* text) {
    return Put("'") && Put(BP_EscapeStr(StrOrEmpty(text))) && Put("'");
  }
};

bool PutStrList(Writer& w, const BpStrList* list) {
  if (!w.Put("(")) return false;
  for (int i = 0; list != nullptr && i < list->count; ++i)
    if ((i > 0 && !w.Put(",")) || !w.Quoted(list->items[i])) return false;
  return w.Put(");\n");
}

int DumpOpt(Writer& w, int depth, int type, const char* name, BpScalar num, BpValue val);

// The items of a list at the given depth.
int PutItems(Writer& w, int depth, const BpList* list) {
  for (int i = 0; list != nullptr && i < list->count; ++i) {
    const BpOpt& item = list->items[i];
    const int rc = DumpOpt(w, depth, item.type, item.name, item.num, item.val);
    if (rc != BP_OK) return rc;
  }
  return BP_OK;
}

int DumpOpt(Writer& w, int depth, int type, const char* name, BpScalar num, BpValue val) {
  if (depth == 0 && type == BP_LIST) return PutItems(w, 1, val.list);
  const std::string indent(depth, ' ');
  bool fits = w.Put(indent) &&
              (NeedsQuotes(name) ? w.Put("'") && w.Put(name) && w.Put("'") : w.Put(name)) &&
              w.Put("=");
  switch (type) {
    case BP_INT:
      fits = fits && w.Put(std::to_string(num.first) + ";\n");
      break;
    case BP_STR:
      fits = fits && w.Quoted(val.str) && w.Put(";\n");
      break;
    case BP_RANGE:
      fits = fits &&
             w.Put("[" + std::to_string(num.first) + ", " + std::to_string(num.second) + "];\n");
      break;
    case BP_STRLIST:
      fits = fits && PutStrList(w, val.strList);
      break;
    case BP_LIST:
      fits = fits && w.Put("{\n") && PutItems(w, depth + 1, val.list) == BP_OK &&
             w.Put(indent + "}\n");
      break;
    default:
      break;
  }
  return fits ? BP_OK : BP_INVALID;
}

}  // namespace

int BP_DumpOptToBuffer(char* buf, char** pos, int size, int depth, int type, const char* name,
                       BpScalar num, BpValue val) {
  Writer w{nullptr, buf, pos, size};
  return DumpOpt(w, depth, type, name, num, val);
}

int BP_DumpToBuffer(char* buf, int size, const BpOpt* option) {
  if (buf == nullptr || option == nullptr) return BP_INVALID;
  *buf = '\0';
  char* pos = buf;
  return BP_DumpOptToBuffer(buf, &pos, size, 0, option->type, option->name, option->num,
                            option->val);
}

char* BP_Dump(const BpOpt* option) {
  static const char fcn[] = "BP_Dump";
  DBG_FCN_IN(fcn, BP_TRACE_CALL, nullptr);
  char* buf = nullptr;
  if (option != nullptr) {
    // The dump is written once into a text that grows as it goes; the
    // buffer handed out has the size of the steps that hold it.
    std::string text;
    Writer w{&text, nullptr, nullptr, 0};
    DumpOpt(w, 0, option->type, option->name, option->num, option->val);
    const size_t steps = text.empty() ? 1 : (text.size() + kDumpStep - 1) / kDumpStep;
    if (steps <= static_cast<size_t>((INT_MAX - kDumpStep) / kDumpStep)) {
      const size_t size = steps * kDumpStep;
      buf = static_cast<char*>(SAFE_MALLOC(size + 1));
      if (buf != nullptr) memcpy(buf, text.c_str(), text.size() + 1);
    }
  }
  DBG_FCN_OUT(fcn, BP_TRACE_CALL, "(ptr) %p", static_cast<void*>(buf));
  return buf;
}

const char* BP_EscapeStr(const char* text) {
  static std::string escaped;
  if (text == nullptr) return nullptr;
  escaped.clear();
  for (const char* p = text; *p; ++p) {
    if (*p == '\'') {
      escaped += kEscape;
      escaped += kEscapedQuote;
    } else {
      if (*p == kEscape) escaped += kEscape;
      escaped += *p;
    }
  }
  return escaped.c_str();
}

const char* BP_UnescapeStr(const char* text) {
  static std::string plain;
  if (text == nullptr) return nullptr;
  plain.clear();
  for (const char* p = text; *p; ++p) {
    if (*p == kEscape && p[1] == kEscapedQuote) {
      plain += '\'';
      ++p;
    } else if (*p == kEscape && p[1] == kEscape) {
      plain += kEscape;
      ++p;
    } else {
      plain += *p;
    }
  }
  return plain.c_str();
}
