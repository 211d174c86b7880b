// Building StrMsg texts: start, fields, lists, packing, mark and rollback.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "strmsg.h"

namespace {

// The longest integer or pointer text fits easily; only "%f" can run over. 1e60 prints as 61
// digits plus ".000000", 68 characters, and is refused.
constexpr int kScratch = 64;    // numbers are printed here before they are appended
// Added to each field's own length, so the check in StrMsgAddField covers the worst case, a field
// that isn't the first.
constexpr int kFieldExtra = 4;  // separator, NUL, final NUL and one spare byte

// Put the text back to what it was at `length` (a field boundary).
void restoreLength(StrMsg* msg, int32_t length) {
  // `length` is the offset of the final NUL, so writing a NUL there overwrites the separator of
  // the first field to go and ends the text again. The bytes behind it stay but no longer count.
  msg->length = length;
  if (msg->buf != nullptr) msg->buf[length] = '\0';
}

char localeDecimalPoint() {
  const char* point = localeconv()->decimal_point;
  return (point != nullptr && point[0] != '\0') ? point[0] : '.';
}

// Prints one number of the pack letter into scratch; 1 done, 0 unknown
// letter, -1 the text does not fit.
int formatNumber(char letter, va_list& args, char (&scratch)[kScratch]) {
  // snprintf returns the length the whole text would have had, so a cut number shows as n >=
  // kScratch. It ends in a NUL even then, which keeps the loop of 'f' inside scratch.
  int n;
  switch (letter) {
    case 'd':
      n = snprintf(scratch, kScratch, "%d", va_arg(args, int));
      break;
    case 'u':
      n = snprintf(scratch, kScratch, "%u", va_arg(args, unsigned));
      break;
    case 'l':
      n = snprintf(scratch, kScratch, "%lu", va_arg(args, unsigned long));
      break;
    case 'p':
      n = snprintf(scratch, kScratch, "%p", va_arg(args, void*));
      break;
    case 'f': {
      n = snprintf(scratch, kScratch, "%f", va_arg(args, double));
      // "%f" prints the locale's decimal point. The text always carries '.', so that a reader
      // under another locale can take it; the 'f' of unpacking turns it back.
      const char point = localeDecimalPoint();
      for (char* c = scratch; *c != '\0'; ++c) {
        if (*c == point) *c = '.';
      }
      break;
    }
    default:
      return 0;
  }
  return (n >= 0 && n < kScratch) ? 1 : -1;
}

}  // namespace

int StrStart(char* buffer, int capacity, int code, int limited) {
  return StrMsgStart(&StrGlobalMsg, buffer, capacity, code, limited);
}

int StrMsgStart(StrMsg* msg, char* buffer, int capacity, int code, int limited) {
  // Only the value 1 means limited; any other value, non-zero ones included, counts as not
  // limited.
  StrMsgSetLimited(msg, limited == 1);
  if (buffer != nullptr) {
    // A given buffer replaces whatever the message had. Without one, a message that already owns
    // its buffer goes on using it.
    StrMsgAttachBuf(msg, buffer, capacity, 0, limited == 1 ? STRMSG_ATTACH_LIMITED : 0);
  } else if ((msg->flags & STRMSG_OWNED) == 0) {
    StrMsgAttachBuf(msg, nullptr, 0, 0,
                    STRMSG_ATTACH_OWNED | (limited == 1 ? STRMSG_ATTACH_LIMITED : 0));
  }
  // With the mark at 0, a rollback before any StrMsgMark empties the text, code included.
  msg->length = 0;
  msg->mark = 0;
  if (StrMsgReserve(msg, 2, STRMSG_RESERVE_FRESH) < 0) return -1;
  msg->buf[0] = '\0';
  msg->buf[1] = '\0';
  char scratch[kScratch];
  snprintf(scratch, sizeof scratch, "%d", code);
  return StrMsgAddField(msg, scratch);
}

int StrAddField(const char* text) { return StrMsgAddField(&StrGlobalMsg, text); }

// The separator goes over the old final NUL. After code 205 the text is "205", NUL, NUL with
// length 4; adding "ab" writes a blank, "ab" and two NULs from offset 4, giving length 8. A NULL
// text adds an empty field. When the reserve fails, nothing has changed.
int StrMsgAddField(StrMsg* msg, const char* text) {
  const size_t n = text != nullptr ? strlen(text) : 0;
  if (StrMsgReserve(msg, int64_t{msg->length} + static_cast<int64_t>(n) + kFieldExtra, 0) < 0)
    return -1;
  // Taken after the reserve, in case that has replaced the buffer.
  char* at = msg->buf + msg->length;
  if (msg->length != 0) *at++ = ' ';
  memcpy(at, text != nullptr ? text : "", n);
  at += n;
  *at++ = '\0';
  *at = '\0';
  msg->length = static_cast<int32_t>(at - msg->buf);
  return 0;
}

int StrAddFields(const char* first, ...) {
  va_list rest;
  va_start(rest, first);
  const int rc = StrMsgAddFieldsV(&StrGlobalMsg, first, rest);
  va_end(rest);
  return rc;
}

int StrMsgAddFields(StrMsg* msg, const char* first, ...) {
  va_list rest;
  va_start(rest, first);
  const int rc = StrMsgAddFieldsV(msg, first, rest);
  va_end(rest);
  return rc;
}

// Adds all texts or none: a failure cuts the text back to its length at entry. The list must end
// with a null char pointer, and a NULL `first` adds nothing and succeeds.
int StrMsgAddFieldsV(StrMsg* msg, const char* first, va_list rest) {
  const int32_t before = msg->length;
  for (const char* text = first; text != nullptr; text = va_arg(rest, const char*)) {
    if (StrMsgAddField(msg, text) < 0) {
      restoreLength(msg, before);
      return -1;
    }
  }
  return 0;
}

// Unlike StrAddFields, a failure leaves the fields added before it in the text.
int StrAddList(const char* first, ...) {
  va_list rest;
  va_start(rest, first);
  int rc = 0;
  for (const char* text = first; text != nullptr && rc == 0; text = va_arg(rest, const char*))
    rc = StrMsgAddField(&StrGlobalMsg, text);
  va_end(rest);
  return rc;
}

int StrPack(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = StrMsgPackV(&StrGlobalMsg, format, args);
  va_end(args);
  return rc;
}

int StrPackV(const char* format, va_list args) { return StrMsgPackV(&StrGlobalMsg, format, args); }

int StrMsgPack(StrMsg* msg, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = StrMsgPackV(msg, format, args);
  va_end(args);
  return rc;
}

// Packs one field per pair. The first character of a pair isn't checked, though unpacking insists
// on '%'. Length modifiers don't work: "%ld%s" splits into "%l" and "d%", whose letter '%' is
// unknown.
int StrMsgPackV(StrMsg* msg, const char* format, va_list args) {
  const int32_t before = msg->length;
  va_list ap;
  // formatNumber takes its list by reference to step through it. Where va_list is an array type, a
  // parameter has decayed to a pointer and couldn't be bound, but this local copy can.
  va_copy(ap, args);
  int rc = 0;
  // Pairs of characters; the second one is the letter. A lone last
  // character is not a pair and ends the format.
  for (const char* f = format; f[0] != '\0' && f[1] != '\0'; f += 2) {
    const char letter = f[1];
    const char* field;
    char scratch[kScratch];
    if (letter == 's') {
      field = va_arg(ap, const char*);
    } else {
      const int got = formatNumber(letter, ap, scratch);
      if (got == 0) {
        rc = -1;  // unknown letter: the fields packed so far stay
        break;
      }
      if (got < 0) {
        restoreLength(msg, before);
        rc = -1;
        break;
      }
      field = scratch;
    }
    if (StrMsgAddField(msg, field) < 0) {
      restoreLength(msg, before);
      rc = -1;
      break;
    }
    // The NULL has already been added as an empty field, and the result is still 0.
    if (field == nullptr) break;  // a NULL text ends the packing
  }
  va_end(ap);
  return rc;
}

int StrStartList(char* buffer, int capacity, int code, ...) {
  va_list texts;
  va_start(texts, code);
  const int rc = StrMsgStartListV(&StrGlobalMsg, buffer, capacity, code, texts);
  va_end(texts);
  return rc;
}

int StrMsgStartList(StrMsg* msg, char* buffer, int capacity, int code, ...) {
  va_list texts;
  va_start(texts, code);
  const int rc = StrMsgStartListV(msg, buffer, capacity, code, texts);
  va_end(texts);
  return rc;
}

// A given buffer is started as limited, a missing one is not. If a text fails to fit, the code and
// the earlier texts stay.
int StrMsgStartListV(StrMsg* msg, char* buffer, int capacity, int code, va_list texts) {
  if (StrMsgStart(msg, buffer, capacity, code, buffer != nullptr ? 1 : 0) < 0) return -1;
  va_list ap;
  va_copy(ap, texts);
  int rc = 0;
  for (const char* text = va_arg(ap, const char*); text != nullptr && rc == 0;
       text = va_arg(ap, const char*))
    rc = StrMsgAddField(msg, text);
  va_end(ap);
  return rc;
}

void StrMark(void) { StrMsgMark(&StrGlobalMsg); }
// There is one mark per message, so a second call replaces the first. Rollback leaves it in place
// and can be repeated.
void StrMsgMark(StrMsg* msg) { msg->mark = msg->length; }
int StrRollback(void) { return StrMsgRollback(&StrGlobalMsg); }

int StrMsgRollback(StrMsg* msg) {
  // A mark beyond the text (left from an earlier, longer message) would
  // cut nothing valid and could write past a smaller buffer.
  if (msg->buf == nullptr || msg->mark > msg->length) return -1;
  restoreLength(msg, msg->mark);
  return 0;
}
