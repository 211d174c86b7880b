// The KQ LUN entries of the benchmarks' stand-in scenarios.
#pragma once

#include <cstdio>
#include <string>

// count entries of group 150, one session each, in the form the KQ
// record layer reads.
inline std::string KqEntriesScenario(int count) {
  std::string scenario;
  for (int i = 0; i < count; ++i) {
    char item[512];
    snprintf(item, sizeof item,
             "item 150 \"2005.01.%02d %04d %010d 50060E8005C26200 %d daily\" "
             "\"2005/01/%02d %04d 50060E8005C26200ABCDEF0123456789 %d 7 %d lun-%d 8 0 app bkp "
             "daily\\n\"\n",
             1 + i % 28, i % 10000, 1000 + i, i, 1 + i % 28, i % 10000, i, 1000 + i, i);
    scenario += item;
  }
  return scenario;
}
