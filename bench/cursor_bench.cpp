// What a mouse move over the presentation costs must grow no faster than
// the cursor areas it has to look at: moves over a piece waiting at an
// interaction with 20 and with 200 click areas that match on the cursor
// in their area and have a custom cursor (none under the moving point, so
// every area is tried for the cursor and for a match at each move).
// "ns_per_area" is the time of one move over the number of areas;
// "x_per_area" (the 200 piece's best over the 20 piece's) must stay at most
// 1.5. The pieces are built once, run headless with the clock frozen and no
// trace observer; each figure is the best of several rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "bench_hooks.h"
#include "bench_store.h"
#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exclick.h"
#include "engine/exkernel.h"
#include "engine/extrace.h"
#include "engine/task.h"
#include "graphics/rect.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "shell/headless.h"

namespace {

constexpr int32_t kAreaCounts[] = {20, 200};
constexpr int32_t kMoves = 5000;
constexpr int32_t kRounds = 3;
constexpr int32_t kIbeamCursor = 1;

bool build(const std::string& path, int32_t areas) {
  if (!piecebld_create(1, path.c_str())) return false;
  const NodeId question = piecebld_add(piecebld_root(1), NODE_INTERACTION, "Question");
  bool ok = question != 0;
  for (int32_t n = 0; ok && n < areas; ++n) {
    const NodeId response =
        piecebld_attach(question, NODE_MAP, ("Area " + std::to_string(n)).c_str(), EXANSWER_CLICK_AREA);
    ok = response && piecebld_set_option(response, NODE_ATTR_CURSOR_IN_AREA, 1) &&
         piecebld_set_option(response, NODE_ATTR_RESPONSE_CURSOR, kIbeamCursor);
    // Small areas along the top edge, away from the moving point.
    const Rect area{(n % 100) * 6, (n / 100) * 6, (n % 100) * 6 + 4, (n / 100) * 6 + 4};
    if (ok) node_set_response_rect(response, &area);
  }
  ok = ok && piecebld_save(1);
  piecebld_close(1);
  return ok;
}

struct CursorBenchPieces {
  BenchStore store{"cursor"};
  std::string paths[2];
  bool built = false;

  CursorBenchPieces() {
    task_init();
    for (int32_t n = 0; n < 2; ++n) {
      paths[n] = (store.folder() / ("areas" + std::to_string(kAreaCounts[n]) + ".kvp")).string();
      if (!build(paths[n], kAreaCounts[n])) return;
    }
    built = true;
  }
  ~CursorBenchPieces() { task_free(); }
};

CursorBenchPieces& pieces() {
  static CursorBenchPieces instance;
  return instance;
}

// Seconds per mouse move of the best round; 0 when the run did not reach
// its interaction.
double best_move(const std::string& path) {
  HeadlessRun run;
  bool ok = headless_open(&run, path) == 0 && headless_start(&run) == 0;
  extrace_set_observer(nullptr, nullptr);
  for (int32_t steps = 0; ok && exkernel_state() != EXKERNEL_WAITING && steps < 100000; ++steps) ex_run_kernel();
  double best = 0;
  if (ok && exkernel_state() == EXKERNEL_WAITING) {
    best = std::numeric_limits<double>::max();
    for (int32_t round = 0; round < kRounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      for (int32_t i = 0; i < kMoves; ++i) exclick_mouse_move(300 + (i & 1), 300);
      best = std::min(best, bench_seconds_since(start) / kMoves);
    }
  }
  headless_close(&run);
  return best;
}

void BM_CursorAreaRatio(benchmark::State& state) {
  if (!pieces().built) {
    state.SkipWithError("the pieces could not be built");
    return;
  }
  double per_area[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t n = 0; n < 2; ++n) per_area[n] = std::min(per_area[n], best_move(pieces().paths[n]) / kAreaCounts[n]);
    state.SetIterationTime(bench_seconds_since(start));
  }
  state.counters["ns_per_area_20"] = per_area[0] * 1e9;
  state.counters["ns_per_area_200"] = per_area[1] * 1e9;
  state.counters["x_per_area"] = per_area[0] > 0 ? per_area[1] / per_area[0] : 0;
}
BENCHMARK(BM_CursorAreaRatio)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
