/*
 * Parses the trace range text into DbgControl and answers from it whether a level is traced. The
 * text is split into words; a word that starts with a number gives a range or a flag bit, and
 * others are tried as options. DbgIsLevelOn then scans the stored ranges, and DbgWriting also asks
 * for an open file. DbgIsSelected shares only the word splitting and compares against the process
 * identity.
 */
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cmninit.h"
#include "dbgint.h"
#include "str.h"

namespace {

constexpr char kSeparators[] = " \t,";
constexpr char kIdOption[] = "ID:";
constexpr char kSessionOption[] = "SESSION:";
constexpr long kCircularUnit = 1024;
constexpr long kCircularDefault = 1048576;
constexpr int kFlagBits = 32;

// Runs of separators yield no empty words, so callers may read word[0]. NULL gives an empty list.
std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::string_view rest(text ? text : "");
  while (!rest.empty()) {
    size_t start = rest.find_first_not_of(kSeparators);
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    size_t end = rest.find_first_of(kSeparators);
    words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  return words;
}

bool HasPrefix(const std::string& word, const char* prefix) {
  return strncasecmp(word.c_str(), prefix, strlen(prefix)) == 0;
}

// strtol clamped to int; false when no digits were read.
bool ReadInt(const char* p, const char** end, int* value) {
  char* e = nullptr;
  errno = 0;
  long v = strtol(p, &e, 10);
  *end = e;
  if (e == p) return false;
  *value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
  return true;
}

// Like sscanf "%d-%d": the count of numbers read.
int ReadRange(const char* word, int* low, int* high) {
  const char* end = nullptr;
  if (!ReadInt(word, &end, low)) return 0;
  if (*end != '-') return 1;
  return ReadInt(end + 1, &end, high) ? 2 : 1;
}

// The flag bit named by a level of zero or below (bit -level).
void SetFlagBitOf(int level) {
  // Bits beyond the word have no meaning; negated in 64 bits, as INT_MIN
  // has no positive counterpart in an int.
  const int64_t bit = -static_cast<int64_t>(level);
  // Level -31 reaches the top bit, which is why the shift is done unsigned.
  if (bit >= 0 && bit < kFlagBits) DbgControl->flags |= static_cast<int>(1u << bit);
}

void ApplyOption(const std::string& word) {
  if (HasPrefix(word, kIdOption)) {
    StrCopyBuf(DbgControl->id, word.c_str() + strlen(kIdOption));
  } else if (HasPrefix(word, kSessionOption)) {
    StrCopyBuf(DbgControl->session, word.c_str() + strlen(kSessionOption));
  } else if (word[0] == 'C' || word[0] == 'c') {
    const char* end = nullptr;
    int n = 0;
    if (word[1] == ':' && ReadInt(word.c_str() + 2, &end, &n)) {
      // "C:8" gives 8192 bytes, "C:2" is raised from 2048 to 4096, and "C:0" turns wrapping off.
      // The product is formed in 64 bits because a large count would overflow an int.
      int64_t bytes = static_cast<int64_t>(n) * kCircularUnit;
      DbgControl->circular = bytes <= 0                 ? 0
                             : bytes < DBG_CIRCULAR_MIN ? DBG_CIRCULAR_MIN
                                                        : static_cast<long>(bytes);
    } else {
      DbgControl->circular = kCircularDefault;
    }
  } else if (word[0] == 'T' || word[0] == 't') {
    const char* end = nullptr;
    int n = 0;
    if (word[1] == ':' && ReadInt(word.c_str() + 2, &end, &n)) DbgControl->timeMode = n;
  }
}

}  // namespace

// Returns -1 without a control block, 1 when at least one range was stored, else 0. Flags and time
// mode start afresh on each call; circular, id and session keep their values unless the text names
// them.
int DbgSetRanges(const char* ranges) {
  if (DbgControl == nullptr) return -1;
  // A caller may pass the stored text itself to have it parsed again.
  if (ranges != DbgControl->rangeText) StrCopyBuf(DbgControl->rangeText, ranges);
  DbgControl->timeMode = 1;
  DbgControl->flags = 0;
  int count = 0;
  for (const std::string& word : SplitWords(DbgControl->rangeText)) {
    // Once the table is full the remaining words are skipped, options included.
    if (count >= DBG_MAX_RANGES) break;
    int low = 0;
    int high = 0;
    switch (ReadRange(word.c_str(), &low, &high)) {
      case 1:
        if (low > 0) {
          DbgControl->ranges[count++] = {low, low};
        } else {
          SetFlagBitOf(low);
        }
        break;
      case 2:
        // "-3-7" sets flag bit 3 and stores 0 to 7, so no stored low is -1, the end mark.
        if (low <= 0) {
          SetFlagBitOf(low);
          low = 0;
        }
        DbgControl->ranges[count++] = {low, high};
        break;
      default:
        ApplyOption(word);
        break;
    }
  }
  if (count < DBG_MAX_RANGES) DbgControl->ranges[count].low = -1;
  DbgControl->noPrefix = DbgControl->flags & 1;
  // Without an id the process id is used and added to the text, so parsing that text again finds
  // the same id.
  if (DbgControl->id[0] == '\0') {
    snprintf(DbgControl->id, sizeof DbgControl->id, "%d", static_cast<int>(getpid()));
    StrCatEx(DbgControl->rangeText, ",ID:", DBG_RANGE_TEXT_LIMIT, nullptr);
    StrCatEx(DbgControl->rangeText, DbgControl->id, DBG_RANGE_TEXT_LIMIT, nullptr);
  }
  return count > 0 ? 1 : 0;
}

int DbgIsLevelOn(int level) {
  if (DbgControl == nullptr) return 0;
  // Negative levels are on even when no range is stored.
  if (level < 0) return 1;
  for (const DbgRange& r : DbgControl->ranges) {
    if (r.low == -1) break;
    if (r.low <= level && level <= r.high) return 1;
  }
  return 0;
}

bool DbgWriting(int level) {
  return DbgControl != nullptr && DbgControl->file != nullptr && DbgIsLevelOn(level);
}

// An empty selection fits every process. Otherwise one word must equal the node, the program or
// "program@node" exactly, including case.
int DbgIsSelected(const char* select) {
  if (select == nullptr || *select == '\0') return 1;
  const std::string node = CmnIdentity.localNodeName;
  const std::string prog = CmnIdentity.progName;
  const std::string progAtNode = prog + "@" + node;
  for (const std::string& word : SplitWords(select)) {
    if (word == node || word == progAtNode || word == prog) return 1;
  }
  return 0;
}
