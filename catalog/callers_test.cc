// The product's sources against the catalogue: every error code that the
// code names or marks has a text in set 12, and every message that a caller
// formats with a number known at build time exists and takes as many
// arguments as the caller passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "catcomp.h"

namespace {

namespace fs = std::filesystem;

constexpr int ErrorSet = 12;
// Headers whose blocks under a comment naming "error codes" hold the codes.
constexpr const char* CodeHeaders[] = {"lib/cmn/erh.h",          "lib/ipc/ipc.h",
                                       "cs/csa/csa.h",           "lib/smbdb/irdbcmn.h",
                                       "lib/parse/objectcopy.h", "lib/smbdb/dbvss/dbvss.h"};
constexpr const char* ProductDirs[] = {"lib", "cs", "cli"};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path Source() {
  const char* dir = std::getenv("VORN_SOURCE_DIR");
  return dir != nullptr ? dir : "";
}

// (set, number) -> the number of arguments in the manifest.
using Catalogue = std::map<std::pair<int, int>, size_t>;

Catalogue ReadCatalogue() {
  Catalogue cat;
  for (const fs::directory_entry& f : fs::directory_iterator(Source() / "catalog")) {
    int set = catcomp::SetFromFileName(f.path().string());
    if (set < 0) continue;
    std::vector<catcomp::Entry> entries;
    std::string err;
    EXPECT_TRUE(catcomp::ParseSetFile(set, ReadFile(f.path()), f.path().string(), entries, err))
        << err;
    for (const catcomp::Entry& e : entries) {
      std::vector<std::string> kinds;
      EXPECT_TRUE(catcomp::FormatArgs(e.manifest, kinds, err)) << e.where << ": " << err;
      cat[{e.set, e.number}] = kinds.size();
    }
  }
  return cat;
}

// The product's sources, tests left out.
std::vector<fs::path> ProductSources() {
  std::vector<fs::path> files;
  for (const char* dir : ProductDirs) {
    for (const fs::directory_entry& f : fs::recursive_directory_iterator(Source() / dir)) {
      std::string name = f.path().filename().string();
      std::string ext = f.path().extension().string();
      if ((ext == ".cc" || ext == ".h") && !name.ends_with("_test.cc")) files.push_back(f.path());
    }
  }
  return files;
}

// Integer constants "constexpr int|unsigned NAME = N;" of a text.
std::map<std::string, int> Constants(const std::string& text) {
  static const std::regex constant(R"(constexpr\s+(?:unsigned|int)\s+(\w+)\s*=\s*(\d+)\s*;)");
  std::map<std::string, int> out;
  for (std::sregex_iterator it(text.begin(), text.end(), constant), end; it != end; ++it)
    out[(*it)[1]] = std::stoi((*it)[2]);
  return out;
}

// The named error codes of a header: the constants of every block that a
// comment naming "error codes" opens, up to the next empty line.
std::map<std::string, int> HeaderCodes(const fs::path& header) {
  std::istringstream in(ReadFile(header));
  std::string block, line;
  bool inBlock = false;
  while (std::getline(in, line)) {
    std::string lower;
    for (char c : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (line.find_first_not_of(" \t") == std::string::npos)
      inBlock = false;
    else if (lower.starts_with("//") && lower.find("error codes") != std::string::npos)
      inBlock = true;
    else if (inBlock)
      block += line + "\n";
  }
  return Constants(block);
}

// The argument texts of the call whose '(' is at text[open], split at the
// top-level commas; string and character literals are skipped whole.
std::vector<std::string> CallArgs(const std::string& text, size_t open) {
  std::vector<std::string> args(1);
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != c) end += text[end] == '\\' ? 2 : 1;
      args.back() += text.substr(i, end + 1 - i);
      i = end;
      continue;
    }
    if (c == '(' && depth++ == 0) continue;
    if (c == ')' && --depth == 0) break;
    if (c == ',' && depth == 1) {
      args.emplace_back();
      continue;
    }
    args.back() += c;
  }
  for (std::string& a : args) {
    size_t b = a.find_first_not_of(" \t\n"), e = a.find_last_not_of(" \t\n");
    a = b == std::string::npos ? "" : a.substr(b, e - b + 1);
  }
  if (args.size() == 1 && args[0].empty()) args.clear();
  return args;
}

// Every call of name(...) in text: its argument texts and its line.
std::vector<std::pair<std::vector<std::string>, int>> Calls(const std::string& text,
                                                            const std::string& name) {
  std::vector<std::pair<std::vector<std::string>, int>> calls;
  std::regex call("\\b" + name + "\\s*\\(");
  for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
    size_t open = static_cast<size_t>(it->position() + it->length() - 1);
    int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + it->position(), '\n'));
    calls.emplace_back(CallArgs(text, open), line);
  }
  return calls;
}

TEST(CatalogueCallersTest, EveryNamedErrorCodeHasAText) {
  Catalogue cat = ReadCatalogue();
  for (const char* header : CodeHeaders) {
    std::map<std::string, int> codes = HeaderCodes(Source() / header);
    EXPECT_FALSE(codes.empty()) << header << ": no block of error codes found";
    for (const auto& [name, code] : codes)
      EXPECT_TRUE(cat.contains({ErrorSet, code}))
          << header << ": " << name << " = " << code << " has no text in set 12";
  }
}

// A marked or promoted code is a number with a text in set 12, or a constant
// of the error-code blocks.
TEST(CatalogueCallersTest, EveryMarkedCodeHasAText) {
  Catalogue cat = ReadCatalogue();
  std::map<std::string, int> named;
  for (const char* header : CodeHeaders) named.merge(HeaderCodes(Source() / header));
  static const std::regex token(R"(\b(\d+|[A-Z][A-Z0-9_]*[A-Z0-9])\b)");
  for (const fs::path& file : ProductSources()) {
    std::string text = ReadFile(file);
    for (const char* fn : {"ERH_MARK", "ERH_PROMOTE", "ErhMark", "ErhPromoteError"}) {
      for (const auto& [args, line] : Calls(text, fn)) {
        if (args.empty()) continue;
        const std::string& code = args[0];
        for (std::sregex_iterator it(code.begin(), code.end(), token), end; it != end; ++it) {
          std::string t = (*it)[1];
          std::string where = file.string() + ":" + std::to_string(line) + ": " + t;
          if (std::isdigit(static_cast<unsigned char>(t[0])))
            EXPECT_TRUE(cat.contains({ErrorSet, std::stoi(t)})) << where << " has no text";
          else
            EXPECT_TRUE(named.contains(t)) << where << " is not a named error code";
        }
      }
    }
  }
}

// Formatting calls: the function, the place of the set (or a fixed set), the
// place of the message number and of the first format argument, and the
// folders whose calls the row checks (blank-separated; NULL: every folder). A
// printer shared by commands with sets of their own has one row per set.
struct Formatter {
  const char* name;
  int setArg;  // -1: fixedSet
  const char* fixedSet;
  int numberArg;
  int firstArg;
  const char* dirs;
};
constexpr Formatter Formatters[] = {
    {"NlsFormatMsg", 0, nullptr, 1, 2, nullptr},
    {"ErhCatFormat", 0, nullptr, 1, 2, nullptr},
    {"NlsPackMessage", 0, nullptr, 1, 2, nullptr},
    {"UsrPrintMsg", -1, "UsrNlsSet", 1, 2, nullptr},
    {"ZrPrintMsg", -1, "ZrNlsSet", 1, 2, nullptr},
    {"VssPrintMsg", -1, "VSS_NLS_SET", 0, 1, nullptr},
    {"OcPrintMsg", -1, "OcNlsSet", 1, 2, "cli/vornobjcopy/ cli/occmn/"},
    {"OcPrintMsg", -1, "OcConsNlsSet", 1, 2, "cli/vornobjconsolidate/ cli/occmn/"},
    {"KqPrintMsg", -1, "KqNlsSet", 0, 1, "cli/vorndbkq/"},
    {"KqReport", -1, "KqNlsSet", 2, 3, "cli/vorndbkq/"},
};

bool Checks(const Formatter& f, const fs::path& file) {
  if (f.dirs == nullptr) return true;
  std::istringstream dirs(f.dirs);
  const std::string path = file.generic_string();
  for (std::string dir; dirs >> dir;)
    if (path.find(dir) != std::string::npos) return true;
  return false;
}

TEST(CatalogueCallersTest, ResolvedMessagesTakeTheArgumentsPassed) {
  Catalogue cat = ReadCatalogue();
  std::map<std::string, int> global;  // constants of the headers
  std::vector<fs::path> files = ProductSources();
  for (const fs::path& file : files)
    if (file.extension() == ".h") global.merge(Constants(ReadFile(file)));
  int checked = 0;
  for (const fs::path& file : files) {
    std::string text = ReadFile(file);
    std::map<std::string, int> constants = Constants(text);
    constants.merge(std::map<std::string, int>(global));
    auto value = [&](const std::string& arg, int& out) {
      auto it = constants.find(arg);
      if (it != constants.end()) out = it->second;
      return it != constants.end();
    };
    for (const Formatter& f : Formatters) {
      if (!Checks(f, file)) continue;
      for (const auto& [args, line] : Calls(text, f.name)) {
        int set = 0, number = 0;
        if (static_cast<int>(args.size()) <= f.numberArg ||
            !value(f.setArg < 0 ? f.fixedSet : args[f.setArg], set) ||
            !value(args[f.numberArg], number))
          continue;  // a declaration, or a number known only at run time
        std::string where = file.string() + ":" + std::to_string(line) + ": (" +
                            std::to_string(set) + ", " + std::to_string(number) + ")";
        auto entry = cat.find({set, number});
        ++checked;
        if (entry == cat.end()) {
          ADD_FAILURE() << where << " is not in the catalogue";
          continue;
        }
        EXPECT_EQ(args.size() - static_cast<size_t>(f.firstArg), entry->second)
            << where << ": arguments passed and manifest differ";
      }
    }
  }
  EXPECT_GT(checked, 0) << "no call resolved: the scan no longer sees the callers";
}

}  // namespace
