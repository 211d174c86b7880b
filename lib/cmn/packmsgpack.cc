/*
 * Turns a message number and its variadic arguments into one text: a reference to the catalog
 * template, then the arguments already printed. The template is fetched here only to learn how
 * many arguments to read, of what types and formats; ListDirectives sorts that by position, and
 * Field reads the arguments in the same order. Field terminators are replaced by PackEtx at the
 * end, so the result can be handled as one C string. Smaller functions build markers for message
 * numbers, times and floating-point values. Results live in static buffers, so use or copy one
 * before the next call that writes the same buffer.
 */
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dbg.h"
#include "nls.h"
#include "packmsg.h"
#include "packmsgint.h"
#include "str.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/lib/cmn/packmsgpack.cc /main/1 2026/12/12 vorn $";

namespace {

// Characters allowed between '%' and the conversion letter. '*', a blank and 'h' are absent, so
// "%*d", "% d" and "%hd" are not recognised as directives and no argument is read for them.
constexpr char PackFlags[] = "-+#0123456789.l";
constexpr size_t PackMarkerBufSize = 256;
constexpr char PackNullText[] = "(NULL)";

enum class ArgKind { Int, Long, LLong, UInt, ULong, ULLong, Ptr, Char, Str, Double };

// One directive of a template: its own text (without a position) and the
// kind of argument it takes.
struct PackDirective {
  std::string text;
  ArgKind kind;
};

// Chooses the type that va_arg must later read, from the letter and the number of 'l' before it:
// "%d" is Int, "%ld" Long, "%lld" LLong. When it returns false, kind is left unset.
bool KindOf(char letter, int longs, ArgKind& kind) {
  switch (letter) {
    case 'd':
    case 'i':
      kind = longs == 0 ? ArgKind::Int : longs == 1 ? ArgKind::Long : ArgKind::LLong;
      return true;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      kind = longs == 0 ? ArgKind::UInt : longs == 1 ? ArgKind::ULong : ArgKind::ULLong;
      return true;
    case 'c':
    case 'C':
      kind = ArgKind::Char;
      return true;
    case 'p':
      kind = ArgKind::Ptr;
      return true;
    case 's':
    case 'S':
      kind = ArgKind::Str;
      return true;
    case 'f':
    case 'g':
    case 'G':
    case 'e':
    case 'E':
      kind = ArgKind::Double;
      return true;
    default:
      return false;
  }
}

// "%" + flags + letter as this side prints it: wide letters and 'l' of
// characters, strings and doubles dropped.
std::string DirectiveText(const std::string& flags, char letter, ArgKind kind) {
  std::string f = flags;
  // With 'l' kept, "%lc" and "%ls" would expect wide arguments, while Field passes an int or a
  // char pointer.
  if (kind == ArgKind::Char || kind == ArgKind::Str || kind == ArgKind::Double)
    f.erase(std::remove(f.begin(), f.end(), 'l'), f.end());
  return "%" + f + (letter == 'S' ? 's' : letter == 'C' ? 'c' : letter);
}

// Directives of the template by argument position (1 on); the first
// directive that uses a position decides its kind.
std::map<int, PackDirective> ListDirectives(const std::string& t) {
  std::map<int, PackDirective> byPos;
  int sequential = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%') continue;
    if (i + 1 < t.size() && t[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t d = i + 1;
    while (d < t.size() && isdigit(static_cast<unsigned char>(t[d]))) ++d;
    // Digits are a position only when '$' follows. "%2$-5s" gives argument 2 the text "%-5s"; in
    // "%5d" the digits are a width and the directive takes the next sequential position.
    bool positional = d > i + 1 && d < t.size() && t[d] == '$';
    size_t f = positional ? d + 1 : i + 1;
    size_t k = f;
    while (k < t.size() && strchr(PackFlags, t[k]) != nullptr) ++k;
    std::string flags = t.substr(f, k - f);
    int longs = static_cast<int>(std::count(flags.begin(), flags.end(), 'l'));
    ArgKind kind;
    if (k < t.size() && KindOf(t[k], longs, kind)) {
      // At most nine digits are converted, so the value fits an int.
      int pos =
          positional ? atoi(t.substr(i + 1, std::min<size_t>(d - i - 1, 9)).c_str()) : ++sequential;
      // emplace leaves an existing entry alone, which is what makes the first directive of a
      // position win. Position 0 is dropped because positions count from 1.
      if (pos > 0) byPos.emplace(pos, PackDirective{DirectiveText(flags, t[k], kind), kind});
      i = k;
    } else if (d > i + 1) {  // "%n" without a conversion: a text for argument n
      // In "%1 of %2" the scan over flags stops at the blank, which is no conversion letter, so
      // argument 1 is read as a string.
      int pos = atoi(t.substr(i + 1, std::min<size_t>(d - i - 1, 9)).c_str());
      if (pos > 0) byPos.emplace(pos, PackDirective{"%s", ArgKind::Str});
      // Resume right after the digits; the characters behind them are ordinary text and may hold
      // the next '%'.
      i = d - 1;
    }
  }
  return byPos;
}

template <typename T>
std::string Print(const std::string& format, T value) {
  // The first snprintf only measures, the second writes. The extra byte holds the terminating NUL
  // and is removed again, so the returned length is that of the text. T must be the type the
  // directive expects.
  int n = snprintf(nullptr, 0, format.c_str(), value);
  if (n < 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  snprintf(out.data(), out.size(), format.c_str(), value);
  out.pop_back();
  return out;
}

// A packed message given as a string argument: its template field and its
// arguments, separated by 0x03 and a blank.
bool IsPacked(const char* s) {
  // The tests run left to right and stop at the first NUL, so a string shorter than five
  // characters is not read past its end.
  return s[0] == '1' && s[1] == '5' && s[2] != '\0' && s[3] != '\0' && s[4] == PackMarker;
}

// Reads exactly one argument and prints it. args is a reference so that the next call continues
// behind this argument; the calls must therefore come in position order. Char is read as int
// because variadic calls promote it.
std::string Field(const PackDirective& d, int pos, int set, int number, va_list& args) {
  switch (d.kind) {
    case ArgKind::Int:
      return Print(d.text, va_arg(args, int));
    case ArgKind::Long:
      return Print(d.text, va_arg(args, long));
    case ArgKind::LLong:
      return Print(d.text, va_arg(args, long long));
    case ArgKind::UInt:
      return Print(d.text, va_arg(args, unsigned));
    case ArgKind::ULong:
      return Print(d.text, va_arg(args, unsigned long));
    case ArgKind::ULLong:
      return Print(d.text, va_arg(args, unsigned long long));
    case ArgKind::Ptr:
      return Print(d.text, va_arg(args, void*));
    case ArgKind::Char:
      return Print(d.text, va_arg(args, int));
    case ArgKind::Double:
      return Print(d.text, va_arg(args, double));
    case ArgKind::Str:
      break;
  }
  const char* s = va_arg(args, const char*);
  if (s == nullptr) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] Got NULL parameter ($%d) for [%d:%d]", "NlsPackMessageV", pos,
              set, number);
    return PackNullText;
  }
  if (IsPacked(s)) {
    // Drops the four characters before the marker and one closing PackEtx. The nested message thus
    // becomes part of this field, and the width or precision of the directive is not applied to
    // it.
    std::string nested(s + 4);
    if (!nested.empty() && nested.back() == PackEtx) nested.pop_back();
    return nested;
  }
  return Print(d.text, s);
}

// Joins the fields of a message by replacing the NULs between them, leaving the last keep bytes as
// they are. The length is taken once, before the first NUL changes.
void NulToEtx(char* text, int keep) {
  int len = StrMsgLen(text);
  for (int i = 0; i < len - keep; ++i)
    if (text[i] == '\0') text[i] = PackEtx;
}

}  // namespace

void StrMsgNulToEtx(char* text) { NulToEtx(text, 1); }

void StrMsgNulToEtxInner(char* text) { NulToEtx(text, 2); }

const char* NlsPackMessage(int set, int number, ...) {
  va_list args;
  va_start(args, number);
  const char* r = NlsPackMessageV(set, number, args);
  va_end(args);
  return r;
}

const char* NlsPackMessageV(int set, int number, va_list args) {
  static char packed[PackMaxText + 1];
  DBG_TRACE(PackTraceLevel, "*************** NlsPackMessage [START] ***************");
  std::string tmpl(NlsGetMsg(set, number));
  if (tmpl.size() > static_cast<size_t>(PackMaxText)) tmpl.resize(PackMaxText);
  std::map<int, PackDirective> directives = ListDirectives(tmpl);

  char buf[PackMaxText + 1];
  StrMsg msg;
  StrMsgInit(&msg);
  char ref[PackMarkerBufSize];
  snprintf(ref, sizeof ref, "%c%c[%d:%d]", PackMarker, PackMarkerTemplate, set, number);
  if (StrMsgStart(&msg, buf, sizeof buf, PackMsgCode, 1) < 0 || StrMsgAddField(&msg, ref) < 0) {
    packed[0] = '\0';
    return packed;
  }
  // Field needs a real va_list to refer to. Where that type is an array, the parameter args has
  // decayed to a pointer and could not be bound; the copy also leaves the caller's list for the
  // caller to end.
  va_list ap;
  va_copy(ap, args);
  int expected = 1;
  for (const auto& [pos, d] : directives) {
    // Without a type, va_arg cannot step over an argument. With directives for 1 and 3 only,
    // position 3 meets expected 2 and packing stops with argument 1; the fields added so far are
    // still returned.
    if (pos != expected++) {  // a position no directive names: its kind is unknown
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] no directive for argument %d of [%d:%d]", "NlsPackMessageV",
                pos - 1, set, number);
      break;
    }
    if (StrMsgAddField(&msg, Field(d, pos, set, number, ap).c_str()) < 0) {
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] message [%d:%d] longer than %d bytes", "NlsPackMessageV",
                set, number, PackMaxText);
      break;
    }
  }
  va_end(ap);
  StrMsgNulToEtx(buf);
  StrCopyBuf(packed, buf);
  StrMsgFreeBuffers(&msg);
  DBG_TRACE(PackTraceLevel, "*************** NlsPackMessage [END] ***************");
  return packed;
}

const char* NlsPackMsgRef(int number) {
  static char ref[PackMarkerBufSize];
  snprintf(ref, sizeof ref, "%c%c[%d]", PackMarker, PackMarkerLiteral, number);
  return ref;
}

namespace {
char timeMarker[PackMarkerBufSize];  // shared by the two time markers

// Both callers get the same pointer back, so two time markers in one argument list would show the
// same time; copy the first before making the second.
const char* PackTimeMarker(char type, time_t t) {
  snprintf(timeMarker, sizeof timeMarker, "%c%c%ld", PackMarker, type, static_cast<long>(t));
  return timeMarker;
}
}  // namespace

const char* NlsPackTime(time_t t) { return PackTimeMarker(PackMarkerTime, t); }

const char* NlsPackTimeLong(time_t t) { return PackTimeMarker(PackMarkerTimeLong, t); }

const char* NlsPackFloat(double value, const char* format) {
  static char marker[PackMarkerBufSize];
  // The receiver accepts only one floating directive; so does the sender.
  const char* f = format != nullptr && PackIsFloatFormat(format) ? format : "%g";
  char number[PackFloatBufSize];
  // The format is kept behind the number, with 'S' between them: 2.5 with "%.2f" gives "2.50S%.2f"
  // after the two marker characters, and with the unsuitable "%d" it gives "2.5S%g".
  snprintf(number, sizeof number, f, value);
  snprintf(marker, sizeof marker, "%c%c%s%c%s", PackMarker, PackMarkerFloat, number, 'S', f);
  return marker;
}
