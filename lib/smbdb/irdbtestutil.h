// Test helpers of the record layers: a fixture that runs a layer against
// the stand-in cell manager, named in the client configuration.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "csatestutil.h"
#include "erh.h"

// The stand-in with the layer opened by Open; the layer closes after the test.
class IrdbStoreTest : public CsaTest {
 protected:
  static constexpr char kCellServer[] = "/etc/opt/vorn/client/cell_server";

  void SetUp() override {
    CsaTest::SetUp();
    std::filesystem::create_directories(std::filesystem::path(kCellServer).parent_path());
    cmtest::WriteFile(kCellServer, std::string(kCellHost) + "\n");
  }
  void TearDown() override {
    if (open) CloseLayer();
    CsaTest::TearDown();
  }
  // The layer's own opening and closing.
  virtual int OpenLayer() = 0;
  virtual int CloseLayer() = 0;
  // Starts the stand-in with the scenario and opens the layer.
  void Open(const std::string& scenario) {
    Start(scenario);
    ASSERT_EQ(OpenLayer(), 0) << ErhGetMsg();
    open = true;
  }
  // An item of the stand-in's store; "(none)" when there is none.
  std::string Stored(const std::string& group, const std::string& name) {
    const std::string path = cm.StatePath("groups/" + group + "/" + Encoded(name));
    return std::filesystem::exists(path) ? cmtest::ReadFile(path) : "(none)";
  }
  // The stand-in's file name of an item: other than letters, digits, '_',
  // '-' and a '.' that is not first, every byte as %HH.
  static std::string Encoded(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      if (isalnum(c) || c == '_' || c == '-' || (c == '.' && i > 0)) {
        out += static_cast<char>(c);
      } else {
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  }
  bool open = false;
};
