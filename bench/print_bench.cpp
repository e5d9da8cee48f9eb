// The cost of printing a generated piece of N icons (maps of ten Display
// icons each) to the recording printer: the whole job with design windows,
// a "Display:" line for every display and the index. The counter
// "us_per_icon" is the cost of one icon in the fastest of three runs; at
// 1,000 the label gives the ratio to the cost at 100, which stays within
// 1.5 while no step of the layout grows with the piece.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "bench_hooks.h"
#include "bench_store.h"
#include "graphics/fontstk.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pprint.h"
#include "shell/prnta.h"
#include "desk/wnd.h"

namespace {

constexpr int32_t kPrintBenchPerMap = 10;
double g_print_cost_at_100 = 0;

bool print_bench_build(BenchStore& store, int32_t n) {
  const std::string path = (store.folder() / ("print" + std::to_string(n) + ".kvp")).string();
  if (!piecebld_create(1, path.c_str())) return false;
  const NodeId root = piecebld_root(1);
  NodeId map = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (i % kPrintBenchPerMap == 0) {
      map = piecebld_add(root, NODE_MAP, ("Map " + std::to_string(i)).c_str());
      if (!map) return false;
    }
    if (!piecebld_add(map, NODE_DISPLAY, ("Icon " + std::to_string(i)).c_str())) return false;
  }
  return true;
}

void BM_PrintPiece(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  fontstk_init();
  BenchStore store("print");
  wnd_init();
  if (!print_bench_build(store, n)) {
    state.SkipWithError("the piece could not be built");
    return;
  }
  PprintRecorder printer;
  pprint_set_recorder(&printer);
  prnta_reset_options();
  double best = 0;
  for (auto _ : state) {
    printer.events.clear();
    printer.pages.clear();
    // The options dialog is not run: the job of the options set.
    PrntaOptions& o = prnta_options();
    o.bits = PRNTA_OPT_DESIGN | PRNTA_OPT_DISPLAY | PRNTA_OPT_INDEX;
    o.display_mode = 0;
    const auto start = std::chrono::steady_clock::now();
    prnta_set_print_root(piecebld_root(1));
    prnta_run_job();
    const double seconds = bench_seconds_since(start);
    if (printer.pages.empty()) {
      state.SkipWithError("nothing was printed");
      break;
    }
    if (best == 0 || seconds < best) best = seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["pages"] = static_cast<double>(printer.pages.size());
  pprint_set_recorder(nullptr);
  piecebld_close(1);
  const double per = best * 1e6 / n;
  state.counters["us_per_icon"] = per;
  if (n == 100) g_print_cost_at_100 = per;
  if (n == 1000 && g_print_cost_at_100 > 0) state.SetLabel("x100 = " + std::to_string(per / g_print_cost_at_100));
}

BENCHMARK(BM_PrintPiece)->Arg(100)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
