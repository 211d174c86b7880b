// Further record texts: key identifiers, slots, user identifiers, bracket
// prefixes, medium locations and medium identifiers.
#include <netdb.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmninit.h"
#include "dbg.h"
#include "globopt.h"
#include "objname.h"
#include "str.h"

// Writes and reads the smaller record texts, and builds bracketed labels, medium locations and
// medium identifiers. The writers and readers of key identifiers, slots and user identifiers work
// in pairs on caller buffers and cut what does not fit. StrMediumLocation uses StrToSlot to take a
// slot text apart before laying it out again. It also depends on GlobalOptions, as
// StrGenerateMediumId does on CmnIdentity, so both must be filled in before these calls.
static const char SrcId[] = "$Header: /src/lib/cmn/objname_misc.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int KidTraceLevel = 20;
constexpr size_t KidDateLen = 32;
constexpr size_t SlotFieldWidth = 5;  // the slot right-aligned as "%5s"

// The text cut to ObjNameDescrLen characters.
std::string CutText(const char* text) {
  return std::string(StrOrEmpty(text)).substr(0, ObjNameDescrLen);
}

}  // namespace

int StrToKID(const char* text, time_t t, char* out, size_t outSize) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char date[KidDateLen];
  strftime(date, sizeof date, "%Y/%m/%d", &tm);
  snprintf(out, outSize, "R-%s-%s", date, StrOrEmpty(text));
  return 0;
}

int StrFromKID(char* out, size_t outSize, const char* kid) {
  kid = StrOrEmpty(kid);
  // As long as the whole input, so the unbounded "%s" below cannot overrun it; the cut to outSize
  // comes afterwards.
  std::string text(strlen(kid) + 1, '\0');
  // The first pattern skips everything up to the second '-', the second serves identifiers without
  // a date: "R-2006/06/13-abc" gives "abc", "R-plain" gives "plain". "%s" ends at white space.
  if (sscanf(kid, "R-%*[^-]-%s", text.data()) == 1 || sscanf(kid, "R-%s", text.data()) == 1) {
    snprintf(out, outSize, "%s", text.c_str());
    return 0;
  }
  DBG_TRACE(KidTraceLevel, "  StrFromKID: \"%s\": not in correct format", kid);
  return -1;
}

int StrFromSlot(char* out, size_t outSize, const char* slot, long number) {
  snprintf(out, outSize, "%6s %ld", StrOrEmpty(slot), number);
  return 0;
}

int StrToSlot(const char* slot, char* out, size_t outSize, long* number) {
  slot = StrOrEmpty(slot);
  while (*slot == ' ') slot++;
  std::string text(slot);
  *number = -1;
  // Splitting at the last blank keeps inner blanks in the slot: "12 A 1" gives "12 A" and 1.
  size_t last = text.rfind(' ');
  if (last != std::string::npos) {
    uint64_t read = 0;
    if (StrToUint64InRange(text.c_str() + last + 1, 0, LONG_MAX, &read) == 1)
      *number = static_cast<long>(read);
    // Cut even when the word was no number: "12 1x" gives "12" and -1.
    text.resize(last);
  }
  snprintf(out, outSize, "%s", text.c_str());
  return 0;
}

int StrFromUserId(char* out, size_t outSize, const char* user, const char* groupOrDomain,
                  const char* host, int windows) {
  if (windows)
    snprintf(out, outSize, "%s\\%s@%s", StrOrEmpty(groupOrDomain), StrOrEmpty(user),
             StrOrEmpty(host));
  else
    snprintf(out, outSize, "%s.%s@%s", StrOrEmpty(user), StrOrEmpty(groupOrDomain),
             StrOrEmpty(host));
  return 0;
}

int StrToUserId(const char* userId, char* user, char* groupOrDomain, size_t size, char* host) {
  std::string id(StrOrEmpty(userId));
  *user = *groupOrDomain = *host = '\0';
  const size_t backslash = id.find('\\');
  // A backslash wins over a dot, which may then belong to the user: "DOM\j.oe@h1" gives user
  // "j.oe" and domain "DOM".
  const size_t sep = backslash != std::string::npos ? backslash : id.find('.');
  if (sep == std::string::npos) return -1;
  const size_t at = id.find('@', sep + 1);
  const std::string before = id.substr(0, sep);
  // Without '@' the count is npos, and substr takes all the rest.
  const std::string after = id.substr(sep + 1, at == std::string::npos ? at : at - sep - 1);
  const bool windows = backslash != std::string::npos;
  snprintf(user, size, "%s", (windows ? after : before).c_str());
  snprintf(groupOrDomain, size, "%s", (windows ? before : after).c_str());
  if (at != std::string::npos) StrCopyBuf(host, UserIdHostLen + 1, id.c_str() + at + 1);
  return 0;
}

const char* StrBracketPrefix(int flags, const char* label, const char* text) {
  static std::string buf;
  if (flags & StrBracketLabel) {
    buf = "[" + std::string(StrOrEmpty(label)) + "]";
    if (!StrIsEmpty(text)) buf += " " + std::string(text);
  } else {
    buf = CutText(text);
  }
  return buf.c_str();
}

const char* StrMediumLocation(const char* text, const char* slot, const char* library) {
  static std::string buf;
  if (!StrIsEmpty(library)) {
    std::string slotText(strlen(StrOrEmpty(slot)) + 1, '\0');
    long number = -1;
    // Splits off the side number: "12 0" leaves "12" and 0, shown as "   12 A". Numbers other than
    // 0 and 1, the -1 for none included, add no letter.
    StrToSlot(slot, slotText.data(), slotText.size(), &number);
    std::string slotField(slotText.c_str());
    if (slotField.size() < SlotFieldWidth)
      slotField.insert(0, SlotFieldWidth - slotField.size(), ' ');
    buf = "[" + std::string(library) + ": " + slotField;
    if (number == 0) buf += " A";
    if (number == 1) buf += " B";
    buf += "]";
    if (!StrIsEmpty(text)) buf += " " + std::string(text);
  } else if (GlobalOptions.NonResidentLocation[0] != '\0') {
    buf = "[" + std::string(GlobalOptions.NonResidentLocation) + "] " + StrOrEmpty(text);
  } else {
    buf = CutText(text);
  }
  return buf.c_str();
}

const char* StrGenerateMediumId(void) {
  static char buf[48];
  static unsigned counter = 0;
  counter++;
  // Stays 0 when the lookup fails or gives no IPv4 address; an identifier is still made, starting
  // with "00000000".
  uint32_t addr = 0;
  const char* host = CmnIdentity.localNodeName;
  const struct hostent* h = gethostbyname(host);
  if (h == nullptr) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] gethostbyname(%s) failed. Errno: %d", "StrGenerateMediumId",
              host, h_errno);
  } else if (h->h_addrtype == AF_INET && h->h_addr_list[0] != nullptr) {
    memcpy(&addr, h->h_addr_list[0], sizeof addr);
  }
  snprintf(buf, sizeof buf, "%08x:%08x:%04hx:%04hx", addr, static_cast<uint32_t>(time(nullptr)),
           static_cast<unsigned short>(getpid()), static_cast<unsigned short>(counter));
  return buf;
}

int StrBaseNameCaseCmp(const char* path, const char* name) {
  path = StrOrEmpty(path);
  const char* slash = strrchr(path, '/');
  // A path ending in '/' has an empty last component, so "/a/file.txt/" does not match "file.txt".
  return StrCaseCmp(slash ? slash + 1 : path, name) == 0 ? 0 : -1;
}
