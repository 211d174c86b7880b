// Helpers of the child-process runner's tests.
#pragma once

#include "cmnrunint.h"

// The runner's second shortened to kShortRunSecondMs while the object lives,
// for tests of time-outs.
inline constexpr int kShortRunSecondMs = 100;
struct ShortRunSeconds {
  ShortRunSeconds() { CmnRunMillisPerSecond = kShortRunSecondMs; }
  ~ShortRunSeconds() { CmnRunMillisPerSecond = CMN_RUN_MILLIS_PER_SECOND; }
  ShortRunSeconds(const ShortRunSeconds&) = delete;
  ShortRunSeconds& operator=(const ShortRunSeconds&) = delete;
};
