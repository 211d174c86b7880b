// catcomp OUTPUT SETFILE...: compiles the set files into the binary catalogue.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "catcomp.h"

static const char SrcId[] = "$Header: /src/catalog/catcomp_main.cc /main/1 2026/12/12 vorn $";

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT SETFILE...\n", argv[0]);
    return 2;
  }
  std::vector<std::pair<int, std::string>> files;
  for (int i = 2; i < argc; ++i) {
    int set = catcomp::SetFromFileName(argv[i]);
    if (set < 0) {
      std::fprintf(stderr, "%s: not a set file name (setNNN.txt)\n", argv[i]);
      return 1;
    }
    files.emplace_back(set, argv[i]);
  }
  // CheckEntries wants ascending sets, so sorting by set number makes the order of the command
  // line irrelevant.
  std::sort(files.begin(), files.end());

  std::vector<catcomp::Entry> entries;
  std::string err;
  for (const auto& [set, path] : files) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // Tests the input stream, not content: inserting an empty file sets failbit on content, yet
    // such a file is valid and adds no entries.
    if (!in) {
      std::fprintf(stderr, "%s: cannot read\n", path.c_str());
      return 1;
    }
    if (!catcomp::ParseSetFile(set, content.str(), path, entries, err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 1;
    }
  }
  if (!catcomp::CheckEntries(entries, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }

  // Writing beside the target and renaming at the end means that a failed write leaves an existing
  // catalogue untouched.
  std::string tmp = std::string(argv[1]) + ".tmp";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  std::string cat = catcomp::BuildCatalog(entries);
  out.write(cat.data(), static_cast<std::streamsize>(cat.size()));
  // Closing flushes the buffer, so a late write error shows in the stream state tested next; the
  // rename must not come earlier.
  out.close();
  if (!out || std::rename(tmp.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "%s: cannot write\n", argv[1]);
    std::remove(tmp.c_str());
    return 1;
  }
  (void)SrcId;
  return 0;
}
