// Test support: writes catalogues with the project's catalogue compiler, or
// raw catalogue bytes, for the tests of the reader and its users.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace cattest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline void MakeDirs(const std::string& path) {
  for (size_t p = path.find('/', 1);; p = path.find('/', p + 1)) {
    mkdir(path.substr(0, p).c_str(), 0755);
    if (p == std::string::npos) break;
  }
}

// Compiles {set: set-file content} into the catalogue at path (its folder is
// made). "" on success, else the compiler's message.
inline std::string Compile(const std::string& path, const std::map<int, std::string>& sets) {
  const char* build = std::getenv("VORN_BUILD_DIR");
  if (build == nullptr) return "VORN_BUILD_DIR not set";
  char dir[] = "/tmp/catsrcXXXXXX";
  if (mkdtemp(dir) == nullptr) return "mkdtemp failed";
  std::string cmd = std::string(build) + "/catalog/catcomp '" + path + "'";
  for (const auto& [set, content] : sets) {
    char name[32];
    std::snprintf(name, sizeof name, "/set%03d.txt", set);
    WriteFile(dir + std::string(name), content);
    cmd += std::string(" ") + dir + name;
  }
  MakeDirs(path.substr(0, path.rfind('/')));
  std::string errFile = std::string(dir) + "/err";
  int rc = std::system((cmd + " 2>" + errFile).c_str());
  std::string err = ReadFile(errFile);
  std::system(("rm -rf " + std::string(dir)).c_str());
  return rc == 0 ? "" : err.empty() ? "catcomp failed" : err;
}

// Raw catalogue bytes: header (magic, n, s), the records, then the texts.
struct Raw {
  std::string bytes;
  void Word(uint32_t v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    bytes.append(b, sizeof b);
  }
  Raw(uint32_t magic, int32_t n, int32_t s) {
    Word(magic);
    Word(static_cast<uint32_t>(n));
    Word(static_cast<uint32_t>(s));
  }
  Raw& Record(int32_t set, int32_t number, int32_t offset) {
    Word(static_cast<uint32_t>(set));
    Word(static_cast<uint32_t>(number));
    Word(static_cast<uint32_t>(offset));
    return *this;
  }
  Raw& Text(const std::string& t) {
    bytes += t;
    return *this;
  }
};

}  // namespace cattest
