// File names of the SQL-integration group as the cell manager lists them,
// matched against session ids: the match must agree with a plain reading.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbsql/dbsql.h"
#include "fuzzutil.h"

namespace {

constexpr char kSession[] = "2005/11/15 0001";

// The name with '$' read as '/' begins with the id, and no digit follows it.
bool Belongs(std::string name, const std::string& id) {
  for (char& c : name)
    if (c == '$') c = '/';
  return !id.empty() && name.compare(0, id.size(), id) == 0 &&
         !(name.size() > id.size() && isdigit(static_cast<unsigned char>(name[id.size()])));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> words = FuzzWords(data, size, 2);
  const std::string id = words.size() > 1 ? words[1] : kSession;
  if (dbSQL_FileOfSession(words[0].c_str(), id.c_str()) != (Belongs(words[0], id) ? 1 : 0)) abort();
  return 0;
}
