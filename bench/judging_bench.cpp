// What judging and waiting at an interaction cost must not grow faster
// than the work they have to do.
// - Judging a click with 50 and with 500 perpetual click areas armed (none
//   of them hit, so every one is tried), ahead of a waiting interaction:
//   "ns_per_response" is the time of one judging over the number of
//   perpetual responses; "x_per_response" (the 500 piece's best over the 50
//   piece's) must stay at most 1.5.
// - Idle steps of a run that waits at an interaction of 20 responses at the
//   end of a piece of 1,000 and of 10,000 icons: "x_waiting" (the larger
//   piece's best per-step time over the smaller one's), at most 1.5.
// The pieces are built once, run headless with the clock frozen and no
// trace observer; each figure is the best of several rounds, so that a
// noisy machine still gives a stable one.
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
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/extrace.h"
#include "engine/task.h"
#include "graphics/rect.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "shell/headless.h"

namespace {

constexpr int32_t kPerpetualCounts[] = {50, 500};
constexpr int32_t kPieceSizes[] = {1000, 10000};
constexpr int32_t kWaitingResponses = 20;
constexpr int32_t kJudgings = 2000;
constexpr int32_t kIdleSteps = 200000;
constexpr int32_t kRounds = 3;

bool add_response(NodeId interaction, const std::string& title, int32_t type, bool perpetual, int32_t n) {
  const NodeId response = piecebld_attach(interaction, NODE_MAP, title.c_str(), type);
  if (!response) return false;
  if (perpetual && !piecebld_set_option(response, NODE_ATTR_PERPETUAL, 1)) return false;
  if (perpetual && !piecebld_set_option(response, NODE_ATTR_BRANCHING, EXANSWER_RETURN)) return false;
  if (type == EXANSWER_CLICK_AREA) {
    // Small areas along the top edge, away from the judged click.
    const Rect area{(n % 100) * 6, (n / 100) * 6, (n % 100) * 6 + 4, (n / 100) * 6 + 4};
    node_set_response_rect(response, &area);
  }
  return true;
}

// Perpetual click areas in an interaction the run passes, then a waiting
// interaction of text entries.
bool build_perpetual(const std::string& path, int32_t perpetual) {
  if (!piecebld_create(1, path.c_str())) return false;
  const NodeId root = piecebld_root(1);
  const NodeId menu = piecebld_add(root, NODE_INTERACTION, "Menu");
  bool ok = menu != 0;
  for (int32_t n = 0; ok && n < perpetual; ++n) {
    ok = add_response(menu, "Area " + std::to_string(n), EXANSWER_CLICK_AREA, true, n);
  }
  const NodeId question = ok ? piecebld_add(root, NODE_INTERACTION, "Question") : 0;
  for (int32_t n = 0; question && ok && n < kWaitingResponses; ++n) {
    ok = add_response(question, "word" + std::to_string(n), EXANSWER_TEXT_ENTRY, false, n);
  }
  ok = ok && question != 0 && piecebld_save(1);
  piecebld_close(1);
  return ok;
}

// Maps of Calc icons up to the size, then the waiting interaction.
bool build_sized(const std::string& path, int32_t icons) {
  if (!piecebld_create(1, path.c_str())) return false;
  const NodeId root = piecebld_root(1);
  bool ok = piecebld_define_variable(1, "Counter") != 0;
  NodeId map = 0;
  for (int32_t n = 0; ok && n < icons - kWaitingResponses - 1; ++n) {
    if (n % 50 == 0) {
      ok = (map = piecebld_add(root, NODE_MAP, ("Map " + std::to_string(n / 50)).c_str())) != 0;
      continue;
    }
    const NodeId calc = piecebld_add(map, NODE_CALC, ("C" + std::to_string(n)).c_str());
    ok = calc != 0 && piecebld_set_calc(calc, "Counter := Counter + 1");
  }
  const NodeId question = ok ? piecebld_add(root, NODE_INTERACTION, "Question") : 0;
  for (int32_t n = 0; question && ok && n < kWaitingResponses; ++n) {
    ok = add_response(question, "Area " + std::to_string(n), n % 2 ? EXANSWER_TEXT_ENTRY : EXANSWER_CLICK_AREA, false,
                      n);
  }
  ok = ok && question != 0 && piecebld_save(1);
  piecebld_close(1);
  return ok;
}

struct JudgingBenchPieces {
  BenchStore store{"judging"};
  std::string perpetual[2];
  std::string sized[2];
  bool built = false;

  JudgingBenchPieces() {
    task_init();
    for (int32_t n = 0; n < 2; ++n) {
      perpetual[n] = (store.folder() / ("perpetual" + std::to_string(kPerpetualCounts[n]) + ".kvp")).string();
      sized[n] = (store.folder() / ("sized" + std::to_string(kPieceSizes[n]) + ".kvp")).string();
      if (!build_perpetual(perpetual[n], kPerpetualCounts[n]) || !build_sized(sized[n], kPieceSizes[n])) return;
    }
    built = true;
  }
  ~JudgingBenchPieces() { task_free(); }
};

JudgingBenchPieces& pieces() {
  static JudgingBenchPieces instance;
  return instance;
}

// A run of a piece, open, started and waiting at its interaction.
class JudgingBenchRun {
 public:
  explicit JudgingBenchRun(const std::string& path) {
    ok_ = headless_open(&run_, path) == 0 && headless_start(&run_) == 0;
    extrace_set_observer(nullptr, nullptr);
    for (int32_t steps = 0; ok_ && exkernel_state() != EXKERNEL_WAITING && steps < 1000000; ++steps) ex_run_kernel();
    ok_ = ok_ && exkernel_state() == EXKERNEL_WAITING;
  }
  ~JudgingBenchRun() { headless_close(&run_); }
  bool ok() const { return ok_; }

  // Seconds per judging of a click that no response takes.
  static double judging_seconds() {
    ResponseEvent click;
    click.kind = EXJUDGE_EVENT_CLICK;
    click.x = 1500;
    click.y = 1500;
    const auto start = std::chrono::steady_clock::now();
    int32_t matched = 0;
    for (int32_t i = 0; i < kJudgings; ++i) {
      ExjudgeResult result;
      matched += exjudge_judge_event(click, &result);
    }
    benchmark::DoNotOptimize(matched);
    return bench_seconds_since(start) / kJudgings;
  }
  static double waiting_seconds() {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kIdleSteps; ++i) ex_idle_step(TASK_ALL);
    return bench_seconds_since(start) / kIdleSteps;
  }

 private:
  HeadlessRun run_;
  bool ok_ = false;
};

double best_of(const std::string& path, bool judging) {
  JudgingBenchRun run(path);
  if (!run.ok()) return 0;
  double best = std::numeric_limits<double>::max();
  for (int32_t round = 0; round < kRounds; ++round) {
    best = std::min(best, judging ? JudgingBenchRun::judging_seconds() : JudgingBenchRun::waiting_seconds());
  }
  return best;
}

void BM_JudgingRatios(benchmark::State& state) {
  if (!pieces().built) {
    state.SkipWithError("the pieces could not be built");
    return;
  }
  double per_response[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  double waiting[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t n = 0; n < 2; ++n) {
      per_response[n] = std::min(per_response[n], best_of(pieces().perpetual[n], true) / kPerpetualCounts[n]);
      waiting[n] = std::min(waiting[n], best_of(pieces().sized[n], false));
    }
    state.SetIterationTime(bench_seconds_since(start));
  }
  state.counters["ns_per_response_50"] = per_response[0] * 1e9;
  state.counters["ns_per_response_500"] = per_response[1] * 1e9;
  state.counters["x_per_response"] = per_response[0] > 0 ? per_response[1] / per_response[0] : 0;
  state.counters["waiting_ns_1k"] = waiting[0] * 1e9;
  state.counters["waiting_ns_10k"] = waiting[1] * 1e9;
  state.counters["x_waiting"] = waiting[0] > 0 ? waiting[1] / waiting[0] : 0;
}
BENCHMARK(BM_JudgingRatios)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
