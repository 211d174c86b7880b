// The KQ record layer's scan of every LUN entry against the stand-in cell
// manager, beside a raw client making the same requests (the group listing
// and one item fetch per entry). Run inside the test sandbox, which installs
// the catalogue:
//   B=build/release
//   VORN_SANDBOX_CATALOG=$B/catalog/vorn.cat $B/tools/sandbox/vorn-sandbox $B/bench/kqscan_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cmninit.h"
#include "csa.h"
#include "dbkq/dbkq.h"
#include "irdbcmn.h"
#include "kqentries.h"
#include "safemem.h"
#include "testclient.h"

static const char SrcId[] = "$Header: /src/bench/kqscan_bench.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kCellHost[] = "cellmgr";
constexpr char kCellServer[] = "/etc/opt/vorn/client/cell_server";

// The stand-in holding count entries, and the layer opened on it.
struct Cell {
  cmtest::StandIn cm;
  bool ok = false;
  explicit Cell(int count) {
    const std::string scenario = KqEntriesScenario(count);
    std::filesystem::create_directories(std::filesystem::path(kCellServer).parent_path());
    cmtest::WriteFile(kCellServer, std::string(kCellHost) + "\n");
    ok = cm.Start(scenario) && CmnInit("VORNBENCH", "", "", "", "", 0) == 0 &&
         dbKQ_init_on(kCellHost, 0, 0) == 0;
  }
};

// The cell of count entries; one at a time, as the layer binds to one manager.
Cell& CellOf(int count) {
  static std::unique_ptr<Cell> cell;
  static int cellCount = -1;
  if (cell != nullptr && cellCount != count) {
    dbKQ_exit();
    CmnExit();
    cell.reset();
  }
  if (cell == nullptr) {
    cell = std::make_unique<Cell>(count);
    cellCount = count;
  }
  return *cell;
}

long PeakKb() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_KqScanAll(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  if (!CellOf(count).ok) return state.SkipWithError("stand-in not started");
  for (auto _ : state) {
    KqFileList list{};
    KqLunEntry* entries = nullptr;
    const int n = dbKQ_fileScan(&list, -1, KQ_IR_ANY, nullptr, nullptr, &entries, 1);
    if (n != count) state.SkipWithError("short scan");
    benchmark::DoNotOptimize(entries);
    if (entries != nullptr) SAFE_FREE(entries);
    dbKQ_freeFileList(&list);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["peak_kb"] = static_cast<double>(PeakKb());
}

void BM_RawRequests(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  if (!CellOf(count).ok) return state.SkipWithError("stand-in not started");
  for (auto _ : state) {
    char* list = nullptr;
    if (CsaGetGroupList(0, 150, &list) != 0) return state.SkipWithError("listing failed");
    IrdbListWalk walk;
    IrdbListBegin(&walk, list);
    const char* name;
    const char* mtime;
    int n = 0;
    while (IrdbListNext(&walk, &name, &mtime)) {
      char* text = nullptr;
      if (MCsaGetGroupItem(0, 150, name, &text, 0) == 0) ++n;
      if (text != nullptr) SAFE_FREE(text);
    }
    if (n != count) state.SkipWithError("short fetch");
    SAFE_FREE(list);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_KqScanAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRequests)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
