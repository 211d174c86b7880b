// A protection described in words, from the caller's catalogue set and the
// common period words of set 30.
#include <ctime>
#include <string>

#include "cli.h"
#include "nls.h"
#include "str.h"
#include "strmsg.h"

namespace {

constexpr size_t ResultLen = 255;
constexpr long SecondsPerDay = 86400;
constexpr long DaysPerWeek = 7;

// Offsets from the caller's base number.
constexpr int OffsetPeriod = 0;
constexpr int OffsetUntil = 1;
constexpr int OffsetNone = 2;
constexpr int OffsetPermanent = 3;
constexpr int OffsetPermanentAlt = 12;

// Words of set 30.
constexpr int WordOneDay = 30;
constexpr int WordDays = 31;
constexpr int WordOneWeek = 32;
constexpr int WordWeeks = 33;
constexpr int WordExpired = 34;
constexpr int WordNote = 37;

// The caller's texts that lead every message of the caller's set; a NULL
// text stands as the empty text.
struct Leading {
  const char* first;
  const char* second;
  int count;
};

Leading LeadingOf(const char* first, const char* second) {
  if (second != StrEmptySentinel) return {StrOrEmpty(first), StrOrEmpty(second), 2};
  if (!StrIsEmpty(first)) return {first, nullptr, 1};
  return {nullptr, nullptr, 0};
}

template <typename... Args>
std::string Message(int set, int number, const Leading& lead, Args... args) {
  switch (lead.count) {
    case 2:
      return NlsFormatMsg(set, number, lead.first, lead.second, args...);
    case 1:
      return NlsFormatMsg(set, number, lead.first, args...);
    default:
      return NlsFormatMsg(set, number, args...);
  }
}

// A word of set 30 without the line end that every catalogue text carries.
std::string Word(int number) {
  std::string word = NlsFormatMsg(NlsSetCommon, number);
  if (!word.empty() && word.back() == '\n') word.pop_back();
  return word;
}

// text with the note of set 30 appended before its line end.
std::string WithNote(std::string text) {
  bool lineEnd = !text.empty() && text.back() == '\n';
  if (lineEnd) text.pop_back();
  text += Word(WordNote);
  if (lineEnd) text += '\n';
  return text;
}

// Text of a duration of value seconds; the notes go into the period word.
std::string Duration(int set, int base, const Leading& lead, long value, time_t start,
                     int expiredNote) {
  long days = value / SecondsPerDay;
  int count = static_cast<int>(days);
  std::string period;
  if (days == 1) {
    period = Word(WordOneDay);
  } else if (days == DaysPerWeek) {
    period = Word(WordOneWeek);
    count = 1;
  } else if (days % DaysPerWeek != 0) {
    period = Word(WordDays);
  } else {
    period = Word(WordWeeks);
    count = static_cast<int>(days / DaysPerWeek);
  }
  if (start != 0 && start + value < time(nullptr)) period += Word(WordExpired);
  // Under one day no period word is shown, so its notes are left out too.
  if (count == 0) return Message(set, base + OffsetNone, lead);
  if (expiredNote) period += Word(WordNote);
  return Message(set, base, lead, count, period.c_str());
}

const char* CopyOut(char* buf, const std::string& text) {
  StrCopyBuf(buf, ResultLen + 1, text.c_str());
  return buf;
}

const char* Describe(char* buf, int permanentOffset, int set, int base, int kind, long value,
                     const char* first, const char* second, time_t start, int expiredNote) {
  Leading lead = LeadingOf(first, second);
  std::string text;
  switch (kind) {
    case CliProtNone:
      text = Message(set, base + OffsetNone, lead);
      break;
    case CliProtUntil: {
      time_t until = static_cast<time_t>(value);
      const char* when = lead.count == 2 ? StrTimeLong(until) : StrTimeDefault(until);
      text = Message(set, base + OffsetUntil, lead, when);
      break;
    }
    case CliProtDuration:
      return CopyOut(buf, Duration(set, base + OffsetPeriod, lead, value, start, expiredNote));
    case CliProtPermanent:
      if (lead.count != 2) lead = {StrOrEmpty(first), nullptr, 1};
      text = Message(set, base + permanentOffset, lead);
      break;
    default:
      return buf;
  }
  return CopyOut(buf, expiredNote ? WithNote(text) : text);
}

}  // namespace

const char* CliProtectionText(int set, int base, int kind, long value, const char* text1,
                              const char* text2, time_t start, int expiredNote) {
  static char buf[ResultLen + 1];
  return Describe(buf, OffsetPermanent, set, base, kind, value, text1, text2, start, expiredNote);
}

const char* CliProtectionTextAlt(int set, int base, int kind, long value, const char* text1,
                                 const char* text2, time_t start, int expiredNote) {
  static char buf[ResultLen + 1];
  return Describe(buf, OffsetPermanentAlt, set, base, kind, value, text1, text2, start,
                  expiredNote);
}
