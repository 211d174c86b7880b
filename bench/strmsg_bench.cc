// Building and parsing StrMsg texts, next to memcpy and memchr over the
// same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "strmsg.h"

namespace {

// Measures building and parsing of a message in two shapes, chosen by the benchmark argument, and
// sets a simpler pass over the same bytes beside each: a copy for the build, a scan for NULs for
// the parse. TextOf runs the fields through the StrMsg builder once, outside the timed loops, so
// the copy, parse and scan work on the same text that BM_Build produces.
constexpr int kCode = 205;
constexpr int kManyFields = 50;
constexpr size_t kFieldSize = 40;
constexpr size_t kLargeField = 1 << 20;

std::vector<std::string> FieldsOf(int shape) {
  // Shape 0 holds 50 * 40 = 2,000 bytes of field data, so the cost per field shows; the other
  // holds 1,048,576 bytes in one field, so the cost per byte dominates.
  if (shape == 0) return std::vector<std::string>(kManyFields, std::string(kFieldSize, 'f'));
  return {std::string(kLargeField, 'L')};
}

// The built text of a shape, final NUL included.
std::string TextOf(int shape) {
  StrMsg msg;
  StrMsgInit(&msg);
  StrMsgStart(&msg, nullptr, 0, kCode, 0);
  for (const std::string& f : FieldsOf(shape)) StrMsgAddField(&msg, f.c_str());
  // The length is passed explicitly because the text has NULs inside it, where a C-string
  // constructor would stop. The copy must come before the buffers are freed.
  std::string text(msg.buf, static_cast<size_t>(msg.length) + 1);
  StrMsgFreeBuffers(&msg);
  return text;
}

const char* ShapeName(int shape) { return shape == 0 ? "50 fields" : "1 MB field"; }

void BM_Build(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::vector<std::string> fields = FieldsOf(shape);
  StrMsg msg;
  StrMsgInit(&msg);
  for (auto _ : state) {
    StrMsgStart(&msg, nullptr, 0, kCode, 0);
    for (const std::string& f : fields) StrMsgAddField(&msg, f.c_str());
    benchmark::DoNotOptimize(msg.buf);
  }
  // msg.length is that of the last text built, which stands for every iteration because each one
  // starts the message anew with the same fields.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (msg.length + 1));
  state.SetLabel(ShapeName(shape));
  StrMsgFreeBuffers(&msg);
}

void BM_Memcpy(benchmark::State& state) {
  const std::string text = TextOf(static_cast<int>(state.range(0)));
  std::vector<char> dest(text.size());
  for (auto _ : state) {
    memcpy(dest.data(), text.data(), text.size());
    benchmark::DoNotOptimize(dest.data());
    // Makes the copied bytes count as used; otherwise the compiler could drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(ShapeName(static_cast<int>(state.range(0))));
}

void BM_Parse(benchmark::State& state) {
  std::string text = TextOf(static_cast<int>(state.range(0)));
  StrMsg msg;
  StrMsgInit(&msg);
  for (auto _ : state) {
    benchmark::DoNotOptimize(StrMsgParseStart(&msg, text.data()));
    for (char* f = StrMsgParseNext(&msg); f != nullptr; f = StrMsgParseNext(&msg))
      benchmark::DoNotOptimize(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(ShapeName(static_cast<int>(state.range(0))));
  StrMsgFreeBuffers(&msg);
}

// The least a parse must do: find every NUL up to the final one.
void BM_Memchr(benchmark::State& state) {
  const std::string text = TextOf(static_cast<int>(state.range(0)));
  const char* end = text.data() + text.size();
  for (auto _ : state) {
    for (const char* p = text.data(); p < end;) {
      const char* nul = static_cast<const char*>(memchr(p, '\0', static_cast<size_t>(end - p)));
      benchmark::DoNotOptimize(nul);
      // Relies on the text ending in a NUL: memchr then finds one each time, and p lands exactly
      // on end after the last.
      p = nul + 1;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(ShapeName(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_Build)->Arg(0)->Arg(1);
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1);
BENCHMARK(BM_Parse)->Arg(0)->Arg(1);
BENCHMARK(BM_Memchr)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
