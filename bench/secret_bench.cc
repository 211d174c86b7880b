// A secret against the same bytes as plain data: a group item received in
// small chunks from the stand-in cell manager, on a connection that carries
// a secret or not, and a heap conversion to UTF-16 with and without the
// secret option. Each pair should take about as long (a secret at most 1.5
// times as long). Run inside the test sandbox, which installs the catalogue:
//   B=build/release
//   VORN_SANDBOX_CATALOG=$B/catalog/vorn.cat $B/tools/sandbox/vorn-sandbox $B/bench/secret_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cmninit.h"
#include "csa.h"
#include "safemem.h"
#include "strconv.h"
#include "testclient.h"

static const char SrcId[] = "$Header: /src/bench/secret_bench.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr char kCellHost[] = "cellmgr";
constexpr char kCellServer[] = "/etc/opt/vorn/client/cell_server";
constexpr int kGroup = 40;
constexpr char kItem[] = "item";
constexpr long kItemBytes = 1L << 20;
constexpr int kChunk = 256;
constexpr long kConvertBytes = 8000000;

// The stand-in sending downloads in small chunks, holding the item, and
// the client bound to it.
struct Cell {
  cmtest::StandIn cm;
  bool ok = false;
  Cell() {
    std::filesystem::create_directories(std::filesystem::path(kCellServer).parent_path());
    cmtest::WriteFile(kCellServer, std::string(kCellHost) + "\n");
    const std::string body(kItemBytes, 's');
    ok = cm.Start("chunk " + std::to_string(kChunk) + "\n") &&
         CmnInit("VORNBENCH", "", "", "", "", 0) == 0 && MCsaInit(kCellHost) == 0 &&
         MCsaPutGroupItem(0, kGroup, kItem, body.c_str(), 1) == 0;
  }
};

Cell& TheCell() {
  static std::unique_ptr<Cell> cell = std::make_unique<Cell>();
  return *cell;
}

const char* Kind(int secret) { return secret != 0 ? "secret" : "plain"; }

void BM_ReceiveInSmallChunks(benchmark::State& state) {
  const int secret = static_cast<int>(state.range(0));
  if (!TheCell().ok) return state.SkipWithError("stand-in not started");
  if (CsaSetSecret(0, secret) != 0) return state.SkipWithError("secret flag not set");
  for (auto _ : state) {
    char* text = nullptr;
    if (MCsaGetGroupItem(0, kGroup, kItem, &text, 0) != 0) return state.SkipWithError("no item");
    benchmark::DoNotOptimize(text);
    SAFE_FREE(text);
  }
  CsaSetSecret(0, 0);
  state.SetBytesProcessed(state.iterations() * kItemBytes);
  state.SetLabel(Kind(secret));
}

void BM_ConvertToUtf16(benchmark::State& state) {
  const int secret = static_cast<int>(state.range(0));
  const std::string text(kConvertBytes, 's');
  for (auto _ : state) {
    uint16_t* units = DynConvS2W(text.c_str(), secret != 0 ? STRCONV_SECRET : 0);
    if (units == nullptr) return state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(units);
    SAFE_FREE(units);
  }
  state.SetBytesProcessed(state.iterations() * kConvertBytes);
  state.SetLabel(Kind(secret));
}

BENCHMARK(BM_ReceiveInSmallChunks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToUtf16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
