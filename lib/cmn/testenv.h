// Test helpers of the environment: a saved environment, and the test
// locales.
#pragma once

#include <unistd.h>

#include <string>

#include <cstdlib>
#include <string>
#include <vector>

// The process environment as it was at construction, put back at
// destruction, so variables a test sets end with it.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (char** e = environ; *e != nullptr; ++e) saved_.emplace_back(*e);
  }
  ~SavedEnvironment() {
    // A string given to putenv belongs to the environment for good: it is
    // kept reachable here rather than lost with the entry.
    static auto* dropped = new std::vector<char*>;  // never destroyed
    for (char** e = environ; *e != nullptr; ++e) dropped->push_back(*e);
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

#ifdef CMN_TEST_LOCPATH
// Makes the locales compiled for the tests into the build tree reachable
// (LOCPATH); false when the named one could not be built on this machine.
inline bool UseTestLocale(const std::string& name) {
  if (access((std::string(CMN_TEST_LOCPATH) + "/" + name).c_str(), R_OK) != 0) return false;
  setenv("LOCPATH", CMN_TEST_LOCPATH, 1);
  return true;
}
#endif
