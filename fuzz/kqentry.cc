// KQ LUN entries: a file name toggled to session form and back and its
// timestamp read, and an entry's line parsed, written and parsed again (a
// complete entry must come back the same when its session fills its room,
// and so must the timestamp of its file name).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dbkq/dbkq.h"
#include "fuzzutil.h"

namespace {

// Where a file name's timestamp starts after a session of its full width.
constexpr size_t kNameStampAt = KQ_SESSID_LEN + 1;

bool Same(const KqLunEntry& a, const KqLunEntry& b) {
  return strcmp(a.sessId, b.sessId) == 0 && strcmp(a.wwn, b.wwn) == 0 && a.lun == b.lun &&
         a.value4 == b.value4 && a.timestamp == b.timestamp && strcmp(a.lunText, b.lunText) == 0 &&
         a.value7 == b.value7 && a.ir == b.ir && strcmp(a.appSystem, b.appSystem) == 0 &&
         strcmp(a.bckpSystem, b.bckpSystem) == 0 && strcmp(a.listName, b.listName) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> name = FuzzText(data, size, 1);
  if (sessID2fileName(name.data()) != nullptr && sessID2fileName(name.data()) == nullptr) abort();
  int64_t stamp = 0;
  if (name.size() > kNameStampAt) dbKQ_nameTimestamp(name.data() + kNameStampAt, &stamp);

  const std::vector<char> text = FuzzText(data, size, 1);
  KqLunEntry entry{};
  if (dbKQ_parseEntry(text.data(), &entry) != KQ_ENTRY_FIELDS) return 0;
  char line[2048];
  if (!dbKQ_formatEntry(&entry, entry.listName, line, sizeof line)) abort();
  // A session of its full width reads back as itself, and so does the rest.
  KqLunEntry again{};
  const int fields = dbKQ_parseEntry(line, &again);
  if (strlen(entry.sessId) == static_cast<size_t>(KQ_SESSID_LEN) &&
      (fields != KQ_ENTRY_FIELDS || !Same(entry, again)))
    abort();
  char fileName[KQ_NAME_LEN + 1];
  if (dbKQ_entryName(&entry, entry.listName, fileName) &&
      strlen(entry.sessId) == static_cast<size_t>(KQ_SESSID_LEN) &&
      (dbKQ_nameTimestamp(fileName + kNameStampAt, &stamp) == 0 || stamp != entry.timestamp))
    abort();
  return 0;
}
