// Internal helpers of the specification writers.
#pragma once

#include <initializer_list>

#include "wllist.h"

// Hands each text to out in turn; -1 at the first refusal, else 0.
inline int WlPutAll(WlOutputFn out, std::initializer_list<const char*> texts) {
  for (const char* t : texts)
    if (out(t) < 0) return -1;
  return 0;
}
