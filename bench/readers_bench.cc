// Readers and writers whose time must stay linear in their input: the dump
// of an option tree with one large string item, and the backup-specification
// parser with many DEVICE objects and -mirrordev references to them. Each
// runs at growing sizes; the fitted complexity is printed (O(N) expected).
#include <benchmark/benchmark.h>

#include <string>

#include "bpopt.h"
#include "safemem.h"
#include "wllist.h"
#include "wlparse.h"
#include "wlstruct.h"

namespace {

void BM_BpDumpOfOneStringItem(benchmark::State& state) {
  const std::string value(static_cast<size_t>(state.range(0)), 'v');
  BpOpt top;
  BP_InitOpt(&top, "top");
  BP_AddStr(&top, "s", value.c_str(), static_cast<int>(value.size()));
  for (auto _ : state) {
    char* text = BP_Dump(&top);
    benchmark::DoNotOptimize(text);
    safe_free(text, __FILE__, __LINE__);
  }
  BP_FreeOpt(&top);
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BpDumpOfOneStringItem)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 16 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// A DATALIST of n DEVICE objects and one FILESYSTEM object that names each
// of them with -mirrordev (one object: its host is looked up once).
std::string DevicesText(int n) {
  std::string text = "DATALIST \"many\"\n";
  for (int i = 0; i < n; ++i) text += "DEVICE \"d" + std::to_string(i) + "\" { }\n";
  text += "FILESYSTEM \"f\" localhost:\"/\" {\n";
  for (int i = 0; i < n; ++i) text += " -mirrordev \"d" + std::to_string(i) + "\"\n";
  return text + "}\n";
}

void BM_ParseDevicesAndReferences(benchmark::State& state) {
  const std::string text = DevicesText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    WlDatalist list;
    WlInitList(&list);
    WlMemText = text.c_str();
    const int rc = WlParseDatalist(&list, WlMemGetChar, nullptr, nullptr);
    if (rc != 0) state.SkipWithError("the text does not parse");
    WlFreeList(&list);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseDevicesAndReferences)
    ->RangeMultiplier(2)
    ->Range(2000, 32000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
