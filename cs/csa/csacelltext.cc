// Text steps of the member-list and CD-ROM operations: the member list of a
// manager of managers as it is edited, and the CD-ROM table as it is read.
#include <string>
#include <string_view>

#include "csa.h"
#include "csaint.h"
#include "str.h"
#include "strmsg.h"

namespace {

constexpr char kMemberEnd[] = "\n";
constexpr char kExportedEnd[] = "\n\r";  // line end of a list written by an export

constexpr char kCdromSeparator = ';';
constexpr int kCdromParts = 4;
constexpr int kCdromRequired = 3;  // parts that must not be blank

bool Listed(std::string_view list, std::string_view host) {
  for (std::string_view line : csaI_lines(list))
    if (line == host) return true;
  return false;
}

}  // namespace

char* CsaMemberListAdd(const char* list, const char* manager, const char* host) {
  std::string text = StrOrEmpty(list);
  const std::string_view name = StrOrEmpty(host);
  if (text.empty()) text.append(StrOrEmpty(manager)).append(kMemberEnd);
  if (!Listed(text, name)) {
    if (text.back() != '\n') text += '\n';
    text.append(name).append(kMemberEnd);
  }
  return StrDup(text.c_str());
}

char* CsaMemberListRemove(const char* list, const char* host, int* matched) {
  std::string kept;
  *matched = 0;
  for (std::string_view line : csaI_lines(StrOrEmpty(list))) {
    if (line == StrOrEmpty(host))
      ++*matched;
    else
      kept.append(line).append(kExportedEnd);
  }
  return StrDup(kept.c_str());
}

int CsaCdromEntries(StrMsg* list, const char* table) {
  std::string_view text = StrOrEmpty(table);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string part[kCdromParts];
    for (std::string& p : part) {
      const size_t sep = line.find(kCdromSeparator);
      p = csaI_trim(line.substr(0, sep));
      line.remove_prefix(sep == std::string_view::npos ? line.size() : sep + 1);
    }
    bool usable = true;
    for (int i = 0; i < kCdromRequired; ++i) usable = usable && !part[i].empty();
    if (usable && StrMsgPack(list, "%s%s%s%s", part[0].c_str(), part[1].c_str(), part[2].c_str(),
                             part[3].c_str()) != 0)
      return -1;
  }
  return 0;
}
