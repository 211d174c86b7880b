// Test helper: the process environment as it was at construction, put back
// at destruction, so variables a test sets end with it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (char** e = environ; *e != nullptr; ++e) saved_.emplace_back(*e);
  }
  ~SavedEnvironment() {
    clearenv();
    for (const std::string& e : saved_) {
      const size_t eq = e.find('=');
      setenv(e.substr(0, eq).c_str(), eq == std::string::npos ? "" : e.c_str() + eq + 1, 1);
    }
  }
  SavedEnvironment(const SavedEnvironment&) = delete;
  SavedEnvironment& operator=(const SavedEnvironment&) = delete;

 private:
  std::vector<std::string> saved_;
};
