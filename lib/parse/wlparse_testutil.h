// Test fixture of the backup-specification parser: resets the global state
// that parsing touches (the marked error, the report threshold, the keyword
// table) and sets the concurrency limit the DEVICE options are checked
// against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "erh.h"
#include "globopt.h"
#include "wltokens.h"

class WlParseFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kMaxDaPerMa = 32;

  void SetUp() override {
    ErhState = ErhStateRec{};
    savedMax_ = GlobalOptions.MaxDaPerMa;
    savedReportLevel_ = ErhGetReportLevel();
    GlobalOptions.MaxDaPerMa = kMaxDaPerMa;
  }
  void TearDown() override {
    GlobalOptions.MaxDaPerMa = savedMax_;
    ErhSetReportLevel(savedReportLevel_);
    WlCurrentTable = WlDatalistTable;
    ErhState = ErhStateRec{};
  }

 private:
  int32_t savedMax_ = 0;
  int savedReportLevel_ = 0;
};
