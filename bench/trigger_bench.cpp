// What the trigger pass after a variable write costs must grow no faster
// than the number of live triggers it looks through.
// - One write of the variable Hot, announced to the triggers, then the
//   trigger pass, with 100 and with 1,000 live triggers: one depends on
//   Hot (and its action runs, as its value changes at every write), the
//   others on Cold. "ns_per_trigger" is the time of one write and pass
//   over the number of triggers; "x_per_trigger" (the 1,000 table's best
//   over the 100 table's) must stay at most 1.5.
// The pieces are built once and run headless with the clock frozen and no
// trace observer; each figure is the best of several rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "bench_hooks.h"
#include "bench_store.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "engine/exvar.h"
#include "engine/task.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "script/var.h"
#include "shell/headless.h"

namespace {

constexpr int32_t kTriggerCounts[] = {100, 1000};
constexpr int16_t kTriggerProperty = 1008;
constexpr int32_t kTriggerAction = 3;
constexpr int32_t kTriggerWrites = 2000;
constexpr int32_t kTriggerRounds = 3;

int64_t g_trigger_bench_actions = 0;
void trigger_bench_action(NodeId, int16_t, const ScriptValue*) { ++g_trigger_bench_actions; }

// Calc icons "C0" ... with property 1008: "Hot + 1" on the first, "Cold + n"
// on the others.
bool build_triggers(const std::string& path, int32_t count) {
  if (!piecebld_create(1, path.c_str())) return false;
  const NodeId root = piecebld_root(1);
  bool ok = piecebld_define_variable(1, "Hot") != 0 && piecebld_define_variable(1, "Cold") != 0;
  for (int32_t n = 0; ok && n < count; ++n) {
    const NodeId calc = piecebld_add(root, NODE_CALC, ("C" + std::to_string(n)).c_str());
    const std::string source = n == 0 ? "Hot + 1" : "Cold + " + std::to_string(n);
    ok = calc != 0 && piecebld_set_expression(calc, static_cast<uint16_t>(kTriggerProperty), source.c_str(), 0);
  }
  ok = ok && piecebld_save(1);
  piecebld_close(1);
  return ok;
}

struct TriggerBenchPieces {
  BenchStore store{"trigger"};
  std::string pieces[2];
  bool built = false;

  TriggerBenchPieces() {
    task_init();
    for (int32_t n = 0; n < 2; ++n) {
      pieces[n] = (store.folder() / ("triggers" + std::to_string(kTriggerCounts[n]) + ".kvp")).string();
      if (!build_triggers(pieces[n], kTriggerCounts[n])) return;
    }
    built = true;
  }
  ~TriggerBenchPieces() { task_free(); }
};

TriggerBenchPieces& trigger_pieces() {
  static TriggerBenchPieces instance;
  return instance;
}

// A started run of a piece with a trigger registered for every Calc icon.
class TriggerBenchRun {
 public:
  TriggerBenchRun(const std::string& path, int32_t count) {
    ok_ = headless_open(&run_, path) == 0 && headless_start(&run_) == 0;
    extrace_set_observer(nullptr, nullptr);
    extrig_set_action(kTriggerAction, trigger_bench_action);
    for (int32_t n = 0; ok_ && n < count; ++n) {
      const NodeId calc = piecebld_find(1, ("C" + std::to_string(n)).c_str());
      ok_ = extrig_register(kTriggerAction, calc, kTriggerProperty, 0) == 1;
      if (n == 0) hot_icon_ = calc;
    }
    hot_ = var_find_user_variable(1, "Hot");
    ok_ = ok_ && hot_ != 0;
  }
  ~TriggerBenchRun() {
    extrig_set_action(kTriggerAction, nullptr);
    headless_close(&run_);
  }
  bool ok() const { return ok_; }

  // Seconds per write of Hot and trigger pass.
  double pass_seconds() {
    const int64_t actions = g_trigger_bench_actions;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kTriggerWrites; ++i) {
      ScriptValue value;
      eval_make_integer(++written_, &value);
      exvar_set_variable_value(hot_icon_, hot_, 0, &value);
      extrig_notify(EXVAR_TRIGGER_VARIABLE, static_cast<uint32_t>(hot_));
      extrig_run_pass();
    }
    const double seconds = bench_seconds_since(start) / kTriggerWrites;
    // Every write changed the one dependent trigger's value.
    if (g_trigger_bench_actions - actions != kTriggerWrites) ok_ = false;
    return seconds;
  }

 private:
  HeadlessRun run_;
  NodeId hot_icon_ = 0;
  VarId hot_ = 0;
  int32_t written_ = 0;
  bool ok_ = false;
};

double trigger_best_of(const std::string& path, int32_t count) {
  TriggerBenchRun run(path, count);
  if (!run.ok()) return 0;
  double best = std::numeric_limits<double>::max();
  for (int32_t round = 0; round < kTriggerRounds; ++round) best = std::min(best, run.pass_seconds());
  return run.ok() ? best : 0;
}

void BM_TriggerPassRatio(benchmark::State& state) {
  if (!trigger_pieces().built) {
    state.SkipWithError("the pieces could not be built");
    return;
  }
  double per_trigger[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t n = 0; n < 2; ++n) {
      const double seconds = trigger_best_of(trigger_pieces().pieces[n], kTriggerCounts[n]);
      if (seconds <= 0) {
        state.SkipWithError("a run could not register its triggers or fire the dependent one");
        return;
      }
      per_trigger[n] = std::min(per_trigger[n], seconds / kTriggerCounts[n]);
    }
    state.SetIterationTime(bench_seconds_since(start));
  }
  state.counters["ns_per_trigger_100"] = per_trigger[0] * 1e9;
  state.counters["ns_per_trigger_1000"] = per_trigger[1] * 1e9;
  state.counters["x_per_trigger"] = per_trigger[0] > 0 ? per_trigger[1] / per_trigger[0] : 0;
}
BENCHMARK(BM_TriggerPassRatio)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
