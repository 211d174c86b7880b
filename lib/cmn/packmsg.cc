#include "packmsg.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "dbg.h"
#include "nls.h"
#include "packmsgint.h"
#include "safemem.h"
#include "str.h"
#include "strconv.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/lib/cmn/packmsg.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int PackLiteralLen = 255;
// Resolved texts of one message are refused beyond this size.
constexpr size_t PackWorkMax = PackWrapBufSize;
// Characters that may follow the digits of a template's "%n" directive.
constexpr char TemplateConversions[] = "dilsSfgGeEouxXcCp-";
constexpr char TemplateFlags[] = "-+ #0123456789.l";
constexpr const char* TemplateLetterGroups[] = {"ouxXcCp", "di", "sS", "fgGeE"};

// A text in the packed form: one NUL-free string whose fields are ended by
// 0x03 (its code field among them) and that ends at its single NUL.
bool IsPackedText(const char* text) { return memchr(text, PackEtx, strlen(text)) != nullptr; }

// Marker types that the receiver resolves (type 3 is plain text).
bool IsMarkerType(char c) {
  return c == PackMarkerTemplate || c == PackMarkerLiteral || c == PackMarkerTimeLong ||
         c == PackMarkerTime || c == PackMarkerFloat;
}

bool IsTemplateLetter(char c) {
  for (const char* group : TemplateLetterGroups)
    if (c != '\0' && strchr(group, c) != nullptr) return true;
  return false;
}

// Reads decimal digits at p (at most 9, so no overflow); -1 when none.
long ReadDecimal(const char*& p) {
  if (!isdigit(static_cast<unsigned char>(*p))) return -1;
  long n = 0;
  for (int k = 0; isdigit(static_cast<unsigned char>(*p)); ++p, ++k)
    if (k < 9) n = n * 10 + (*p - '0');
  return n;
}

// One marker at p (just after 0x07 and the type byte) resolved into out;
// returns where the copy of the field goes on (the field's end for the
// markers that take the rest of it).
const char* ResolveMarker(char type, const char* p, std::string& out) {
  switch (type) {
    case PackMarkerTemplate: {
      if (*p != '\0') ++p;  // '['
      long set = ReadDecimal(p);
      if (*p != '\0') ++p;  // ':'
      long number = ReadDecimal(p);
      if (*p != '\0') ++p;  // ']'
      out += PackMarker;
      out += NlsGetFormat(static_cast<int>(set), static_cast<int>(number));
      return p;
    }
    case PackMarkerLiteral: {
      if (*p != '\0') ++p;  // '['
      long number = ReadDecimal(p);
      if (*p != '\0') ++p;  // ']'
      out += NlsGetFormat(NlsSetLiteral, static_cast<int>(number));
      return p;
    }
    case PackMarkerTimeLong:
    case PackMarkerTime: {
      time_t t = static_cast<time_t>(strtol(p, nullptr, 10));
      out += type == PackMarkerTimeLong ? StrTimeLong(t) : StrTimeDefault(t);
      return p + strlen(p);
    }
    default: {  // PackMarkerFloat
      size_t len = strlen(p);
      char value[PackFloatBufSize];
      if (len < sizeof value) {
        memcpy(value, p, len + 1);
        out += NlsFormatFloat(value);
      } else {
        out.append(p, strcspn(p, "S"));
      }
      return p + len;
    }
  }
}

struct Directive {
  size_t start, end;  // [start, end) in the template body
  int arg;            // argument index, -1 for none
};

// The directives of a template body (without its 0x07), in order.
std::vector<Directive> ParseTemplate(const std::string& body) {
  std::vector<Directive> found;
  int ordinal = 0;
  for (size_t i = 0; i < body.size() && found.size() < static_cast<size_t>(PackMaxDirectives);
       ++i) {
    if (body[i] != '%') continue;
    size_t start = i;
    size_t j = i + 1;
    if (j < body.size() && body[j] == '%') {  // a literal percent sign
      found.push_back({start, j + 1, -2});
      i = j;
      continue;
    }
    size_t digitsEnd = j;
    while (digitsEnd < body.size() && isdigit(static_cast<unsigned char>(body[digitsEnd])))
      ++digitsEnd;
    bool digits = digitsEnd > j;
    int n = digits ? atoi(body.substr(j, std::min<size_t>(digitsEnd - j, 9)).c_str()) : 0;
    if (digits && digitsEnd < body.size() && body[digitsEnd] == '$') {
      size_t k = digitsEnd + 1;
      while (k < body.size() && strchr(TemplateFlags, body[k]) != nullptr) ++k;
      if (k < body.size()) ++k;  // the conversion letter
      found.push_back({start, k, n - 1});
      i = k - 1;
    } else if (digits && (digitsEnd == body.size() ||
                          strchr(TemplateConversions, body[digitsEnd]) == nullptr)) {
      found.push_back({start, digitsEnd, n - 1});
      i = digitsEnd - 1;
    } else {
      size_t k = j;
      while (k < body.size() && strchr(TemplateFlags, body[k]) != nullptr) ++k;
      bool letter = k < body.size() && IsTemplateLetter(body[k]);
      if (!letter) continue;  // no conversion: plain text
      found.push_back({start, k + 1, ordinal});
      i = k;
    }
    ++ordinal;
  }
  return found;
}

using Token = std::optional<std::string>;

// Fills the template at tokens[t] from the tokens after it.
void FillTemplate(std::vector<Token>& tokens, size_t t) {
  std::string body = tokens[t]->substr(1);
  std::vector<Directive> directives = ParseTemplate(body);
  std::string result;
  size_t at = 0;
  size_t count = 0;
  for (const Directive& d : directives) {
    result.append(body, at, d.start - at);
    at = d.end;
    if (d.arg == -2) {
      result += '%';
      continue;
    }
    ++count;
    if (d.arg < 0) continue;  // refers to no argument
    size_t k = t + 1 + static_cast<size_t>(d.arg);
    if (k < tokens.size() && tokens[k]) {
      result += *tokens[k];
      tokens[k].reset();
    }
  }
  result.append(body, at);
  tokens[t] = std::move(result);
  size_t from = t + 1;
  size_t to = std::min(tokens.size(), from + count);
  tokens.erase(tokens.begin() + static_cast<long>(from), tokens.begin() + static_cast<long>(to));
}

char* HeapCopy(const std::string& s) {
  char* copy = static_cast<char*>(SAFE_MALLOC(s.size() + 1));
  if (copy != nullptr) memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

}  // namespace

void StrEtxToNul(char* text) {
  size_t len = strlen(text);
  for (size_t i = 0; i < len; ++i)
    if (text[i] == PackEtx) text[i] = '\0';
}

void StrMsgEtxToNul(char* text) {
  // A text in the packed form is one NUL-free string (its code field already
  // holds a 0x03) ended by a single NUL: walking it as fields would read past
  // that NUL.
  if (IsPackedText(text)) {
    StrEtxToNul(text);
    return;
  }
  int len = StrMsgLen(text);
  for (int i = 0; i < len - 2; ++i)
    if (text[i] == PackEtx) text[i] = '\0';
}

int NlsTemplateArgCount(const char* field) {
  if (field == nullptr || field[0] != PackMarker) return -1;
  int n = 0;
  for (const char* p = field; (p = strchr(p, '%')) != nullptr; ++p) ++n;
  return n;
}

const char* NlsGetFormat(int set, int number) { return NlsGetMsg(set, number); }

char* NlsFormatFloat(char* value) {
  char* split = strchr(value, 'S');
  if (split == nullptr) return value;  // no format: the number as sent
  std::string number(value, split);
  const char* format = split + 1;
  if (!PackIsFloatFormat(format)) {
    *split = '\0';
    return value;
  }
  const char* point = localeconv()->decimal_point;
  std::string local = number;
  for (char& c : local)
    if (c == '.' || c == ',') c = point != nullptr && point[0] != '\0' ? point[0] : '.';
  char* end = nullptr;
  double d = strtod(local.c_str(), &end);
  char out[PackFloatBufSize];
  int n = -1;
  if (end != local.c_str()) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    n = snprintf(out, sizeof out, format, d);  // checked above: one floating directive
#pragma GCC diagnostic pop
  }
  if (n < 0 || static_cast<size_t>(n) >= sizeof out)
    StrCopyBuf(value, PackFloatBufSize, number.c_str());
  else
    memcpy(value, out, static_cast<size_t>(n) + 1);
  return value;
}

const char* NlsLookupBracketed(char* text) {
  static char literal[PackLiteralLen + 1];
  char* open = strchr(text, '[');
  char* close = open != nullptr ? strchr(open, ']') : nullptr;
  if (close == nullptr) return literal;
  *close = '\0';
  int n = atoi(open + 1);
  if (n != 0) StrCopyBuf(literal, NlsGetLiteral(n));
  return literal;
}

namespace {
char* SKPrintfSized(const char* text, size_t size);
}  // namespace

char* NlsFormatPackedMessage(char* text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  // A packed text ends at its NUL even when its last field lacks the 0x03
  // that would have become the ending empty field.
  const char* packedEnd = IsPackedText(text) ? text + strlen(text) : nullptr;
  StrEtxToNul(text);
  std::string work;
  for (const char* field = text;;) {
    // The limit holds while a field expands: one field of many template
    // markers would otherwise grow without bound before it is refused.
    for (const char* p = field; *p != '\0' && work.size() <= PackWorkMax;) {
      if (p[0] == PackMarker && IsMarkerType(p[1])) {
        p = ResolveMarker(p[1], p + 2, work);
      } else {
        work += *p++;
      }
    }
    work += '\0';
    if (work.size() > PackWorkMax) {
      DBG_TRACE(DBG_LEVEL_ERROR, "%s: resolved message longer than %d bytes",
                "NlsFormatPackedMessage", static_cast<int>(PackWorkMax));
      return nullptr;
    }
    field += strlen(field) + 1;
    if ((packedEnd != nullptr && field >= packedEnd) || *field == '\0') break;
  }
  work += '\0';
  return SKPrintfSized(work.data(), work.size());
}

char* SKPrintf(const char* text) { return SKPrintfSized(text, StrMsgTextSize(text)); }

namespace {

char* SKPrintfSized(const char* text, size_t size) {
  DBG_TRACE(PackTraceLevel, "*************** SKPrintf [START] ***************");
  // The parse stays within the size, which a byte text that merely starts
  // like a UTF-16 one (FF FE) may not reach as a UTF-16 list.
  std::vector<char> copy(text, text + size);
  StrMsg msg;
  StrMsgInit(&msg);
  StrMsgAttachBuf(&msg, copy.data(), static_cast<int>(size), 0, 0);
  int code = StrMsgParseStart(&msg, nullptr);
  if (code != PackMsgCode && code != PackWrapCode) {
    DBG_TRACE(PackTraceLevel, "Not a valid message number --> %d", code);
    StrMsgFreeBuffers(&msg);
    return nullptr;
  }
  DBG_TRACE(PackTraceLevel, "Tokenize the string...");
  std::vector<Token> tokens;
  for (const char* field; (field = StrMsgParseNext(&msg)) != nullptr;) {
    if (tokens.size() == static_cast<size_t>(PackMaxFields)) {
      DBG_TRACE(DBG_LEVEL_ERROR, "%s: more than %d fields", "SKPrintf", PackMaxFields);
      StrMsgFreeBuffers(&msg);
      return nullptr;
    }
    DBG_TRACE(PackTraceLevel, "token [%d] = %s", static_cast<int>(tokens.size()), field);
    tokens.emplace_back(field);
  }
  StrMsgFreeBuffers(&msg);
  for (size_t t = tokens.size(); t-- > 0;) {
    if (!tokens[t] || tokens[t]->empty() || (*tokens[t])[0] != PackMarker) continue;
    if (tokens[t]->find('%') == std::string::npos)
      tokens[t]->erase(0, 1);
    else
      FillTemplate(tokens, t);
  }
  DBG_TRACE(PackTraceLevel, "*************** SKPrintf [END] ***************");
  if (tokens.empty() || !tokens[0]) return nullptr;
  return HeapCopy(*tokens[0]);
}

}  // namespace

char* NlsFormatText(char* text) {
  if (text == nullptr) text = StrGetText();
  if (text == nullptr) return nullptr;
  // NlsFormatPackedMessage resolves a packed text itself, knowing its end.
  if (!IsPackedText(text)) StrMsgEtxToNul(text);
  return NlsFormatPackedMessage(text);
}

char* NlsFormatCurrent() { return NlsFormatPackedMessage(StrGetText()); }

char* NlsExtractFromSM(const char* fields) {
  std::vector<char> buf(PackWrapBufSize);
  StrMsg msg;
  StrMsgInit(&msg);
  int rc = StrMsgStartList(&msg, buf.data(), PackWrapBufSize, PackWrapCode, fields,
                           static_cast<const char*>(nullptr));
  StrMsgFreeBuffers(&msg);
  if (rc < 0) return nullptr;
  StrMsgEtxToNul(buf.data());
  return NlsFormatPackedMessage(buf.data());
}

void PrintPackedMessage(FILE* stream, char* text) {
  if (text == nullptr) text = StrGetText();
  if (text == nullptr) return;
  StrMsg msg;
  StrMsgInit(&msg);
  // The parse stays within the text: a packed text ends at its NUL.
  const size_t size = IsPackedText(text) ? strlen(text) + 1 : static_cast<size_t>(StrMsgLen(text));
  StrMsgAttachBuf(&msg, text, static_cast<int>(size), 0, 0);
  int code = StrMsgParseStart(&msg, nullptr);
  // Through the console helpers, which note a failed write of the standard
  // output for the check at exit.
  if (code == PackTextMsgCode || code == PackTextMsgCodeAlt) {
    ConPutsFlush(stream, StrOrEmpty(StrMsgParseNext(&msg)));
  } else if (code == PackMsgCode) {
    char* shown = NlsFormatPackedMessage(text);
    ConPutsFlush(stream, StrOrEmpty(shown));
    SAFE_FREE(shown);
  } else {
    DBG_TRACE(DBG_LEVEL_ERROR, "%s: Strange message received: %s", "PrintPackedMessage", text);
    ConPutsFlush(stream, text);
  }
  StrMsgFreeBuffers(&msg);
}

void PrintPackedMessageStdout(char* text) { PrintPackedMessage(stdout, text); }

int PackIsFloatFormat(const char* format) {
  int directives = 0;
  for (const char* p = format; (p = strchr(p, '%')) != nullptr;) {
    ++p;
    if (*p == '%') {
      ++p;
      continue;
    }
    while (*p != '\0' && strchr("-+ #0", *p) != nullptr) ++p;
    long width = ReadDecimal(p);
    long precision = -1;
    if (*p == '.') {
      ++p;
      precision = std::max(ReadDecimal(p), 0L);
    }
    if (*p == 'l') ++p;
    if (*p == '\0' || strchr("fFeEgGaA", *p) == nullptr || width > PackFloatMaxWidth ||
        precision > PackFloatMaxPrecision)
      return 0;
    ++p;
    ++directives;
  }
  return directives == 1 ? 1 : 0;
}
