// Parsing StrMsg texts: parse start, fields, unpacking and the debug dump.
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbg.h"
#include "str.h"
#include "strconv.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/lib/cmn/strmsgparse.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kDumpMax = 80;           // bytes of the binary dump
constexpr int kBinaryLevelStep = 300;  // the binary dump is on at level + 300

// End of the buffer being parsed when its size is known (owned buffers and
// borrowed build buffers with a capacity), else NULL.
const char* knownEnd(const StrMsg* msg) {
  if (msg->text != nullptr)
    return (msg->flags & STRMSG_TEXT_OWNED) != 0 && msg->textCapacity > 0
               ? msg->text + msg->textCapacity
               : nullptr;
  return msg->capacity > 0 ? msg->buf + msg->capacity : nullptr;
}

// Cursor past the field that starts at `field`, or NULL when the buffer ends
// before its NUL.
char* pastField(char* field, const char* end) {
  if (end == nullptr) return field + strlen(field) + 1;
  if (field >= end) return nullptr;
  auto* nul = static_cast<char*>(memchr(field, '\0', static_cast<size_t>(end - field)));
  return nul != nullptr ? nul + 1 : nullptr;
}

// The field's first word (as "%s" reads it) into a buffer of `size` bytes,
// cut to size - 1 characters; 1, or -1 when there is no word or no room.
int scanWord(const char* field, char* out, size_t size) {
  while (*field != '\0' && isspace(static_cast<unsigned char>(*field))) ++field;
  size_t n = 0;
  while (field[n] != '\0' && !isspace(static_cast<unsigned char>(field[n]))) ++n;
  if (n == 0 || size == 0) return -1;
  if (n >= size) n = size - 1;
  memcpy(out, field, n);
  out[n] = '\0';
  return 1;
}

int scanField(char letter, char* field, va_list& ap) {
  switch (letter) {
    case 's': {
      char* out = va_arg(ap, char*);
      return scanWord(field, out, va_arg(ap, size_t));
    }
    // Numbers are whole fields within their type ("%u" wrapped 4294967302 to 6
    // and took "-1"); one that does not read is no field read.
    case 'd':
      return StrToIntInRange(field, INT_MIN, INT_MAX, va_arg(ap, int*)) == 1 ? 1 : -1;
    case 'u':
      return StrToUintInRange(field, 0, UINT_MAX, va_arg(ap, unsigned*)) == 1 ? 1 : -1;
    case 'l': {
      static_assert(sizeof(unsigned long) == sizeof(uint64_t));
      uint64_t wide = 0;
      if (StrToUint64InRange(field, 0, ULONG_MAX, &wide) != 1) return -1;
      *va_arg(ap, unsigned long*) = wide;
      return 1;
    }
    case 'p':
      return sscanf(field, "%p", va_arg(ap, void**));
    case 'f': {
      const char* point = localeconv()->decimal_point;
      const char local = (point != nullptr && point[0] != '\0') ? point[0] : '.';
      for (char* c = field; *c != '\0'; ++c) {
        if (*c == '.') *c = local;
      }
      return sscanf(field, "%f", va_arg(ap, float*));
    }
    default:
      return -1;
  }
}

bool knownLetter(char letter) { return letter != '\0' && strchr("sdulfp", letter) != nullptr; }

}  // namespace

int StrParseStart(char* text) { return StrMsgParseStart(&StrGlobalMsg, text); }

int StrMsgParseStart(StrMsg* msg, char* text) {
  if (text != nullptr) {
    if (msg->text != text) StrMsgReleaseText(msg);
    if (text != msg->text && text != msg->buf) {
      msg->text = text;
      msg->textCapacity = 0;
      msg->flags &= ~STRMSG_TEXT_OWNED;
    }
  }
  msg->cursor = nullptr;
  if (StrMsgGetText(msg) == nullptr || StrMsgConvertInput(msg) < 0) return -1;
  char* first = StrMsgGetText(msg);
  char* after = pastField(first, knownEnd(msg));
  if (after == nullptr) return -1;
  // A code beyond int fails the parse (cut to int, 4294967302 would read as
  // the end message 6); strtol's clamp on overflow lies beyond int too.
  const long wide = strtol(first, nullptr, 10);
  if (wide < INT_MIN || wide > INT_MAX) return -1;
  const int code = static_cast<int>(wide);
  if (code == 0 && first[0] != '0') return -1;
  msg->cursor = after;
  return code;
}

char* StrParseNext(void) { return StrMsgParseNext(&StrGlobalMsg); }

char* StrMsgParseNext(StrMsg* msg) {
  const char* end = knownEnd(msg);
  if (msg->cursor == nullptr || (end != nullptr && msg->cursor + 1 >= end) || *msg->cursor == '\0')
    return nullptr;
  char* field = msg->cursor + 1;
  char* after = pastField(field, end);
  if (after == nullptr) {
    msg->cursor = nullptr;
    return nullptr;
  }
  msg->cursor = after;
  return field;
}

int StrParseFields(int count, ...) {
  va_list addresses;
  va_start(addresses, count);
  const int rc = StrMsgParseFieldsV(&StrGlobalMsg, count, addresses);
  va_end(addresses);
  return rc;
}

int StrMsgParseFields(StrMsg* msg, int count, ...) {
  va_list addresses;
  va_start(addresses, count);
  const int rc = StrMsgParseFieldsV(msg, count, addresses);
  va_end(addresses);
  return rc;
}

int StrMsgParseFieldsV(StrMsg* msg, int count, va_list addresses) {
  char* const before = msg->cursor;
  va_list ap;
  va_copy(ap, addresses);
  int rc = 0;
  for (int i = 0; i < count; ++i) {
    char** slot = va_arg(ap, char**);
    *slot = StrMsgParseNext(msg);
    if (*slot == nullptr) {
      msg->cursor = before;
      rc = -1;
      break;
    }
  }
  va_end(ap);
  return rc;
}

int StrParseArray(int count, char** fields) {
  return StrMsgParseArray(&StrGlobalMsg, count, fields);
}

int StrMsgParseArray(StrMsg* msg, int count, char** fields) {
  if (count <= 0) return -1;
  for (int i = 0; i < count; ++i) {
    fields[i] = StrMsgParseNext(msg);
    if (fields[i] == nullptr) return -1;
  }
  return 0;
}

int StrUnpack(const char* format, ...) {
  va_list addresses;
  va_start(addresses, format);
  const int rc = StrMsgUnpackV(&StrGlobalMsg, format, addresses);
  va_end(addresses);
  return rc;
}

int StrMsgUnpack(StrMsg* msg, const char* format, ...) {
  va_list addresses;
  va_start(addresses, format);
  const int rc = StrMsgUnpackV(msg, format, addresses);
  va_end(addresses);
  return rc;
}

int StrMsgUnpackV(StrMsg* msg, const char* format, va_list addresses) {
  va_list ap;
  va_copy(ap, addresses);
  int rc = 0;
  for (const char* f = format; f[0] != '\0' && f[1] != '\0'; f += 2) {
    char* field;
    if (f[0] != '%' || !knownLetter(f[1]) || (field = StrMsgParseNext(msg)) == nullptr ||
        scanField(f[1], field, ap) != 1) {
      rc = -1;
      break;
    }
  }
  va_end(ap);
  return rc;
}

void StrParseToDebugs(const char* text, int level, const char* title, const char* prefix,
                      int framed) {
  StrParseMessageToDebugs(&StrGlobalMsg, text, level, title, prefix, framed);
}

void StrParseMessageToDebugs(StrMsg* msg, const char* text, int level, const char* title,
                             const char* prefix, int framed) {
  if (DbgIsLevelOn(level) == 0) return;
  const char* source = text != nullptr ? text : (msg != nullptr ? StrMsgGetText(msg) : nullptr);
  if (source == nullptr) {
    DBG_TRACE(level, "StrParseMessageToDebugs: strMsg==NULL");
    return;
  }
  // A message of its own, so the caller's cursor stays where it is; the
  // text is only read (a UTF-16 text is converted into a copy).
  StrMsg tmp;
  StrMsgInit(&tmp);
  const int code = StrMsgParseStart(&tmp, const_cast<char*>(source));
  DbgHeader(SrcId, __LINE__, level, "");
  if (code < 0 && tmp.cursor == nullptr) {
    DbgPrintf(level, "INVALID MESSAGE");
    StrMsgFreeBuffers(&tmp);
    return;
  }
  if (framed != 0) DbgPrintf(level, "+===== START [%d] %s", code, title != nullptr ? title : "");
  for (const char* field = StrMsgParseNext(&tmp); field != nullptr; field = StrMsgParseNext(&tmp))
    DbgPrintf(level, "%s%s", prefix != nullptr ? prefix : "", field);
  if (framed != 0) DbgPrintf(level, "+===== END");
  const int binary = level + kBinaryLevelStep;
  if (DbgIsLevelOn(binary) != 0) {
    const char* parsed = StrMsgGetText(&tmp);
    const int size = StrMsgLen(parsed);
    DbgPrintf(binary, "%s", "");
    DbgPrintf(binary, "BINARY MESSAGE DUMP:");
    if (size > kDumpMax)
      DbgPrintf(binary, "Note: Message size exceeds %d bytes => output limited.", kDumpMax);
    DbgDumpHex(binary, parsed, size > kDumpMax ? kDumpMax : size);
  }
  StrMsgFreeBuffers(&tmp);
}
