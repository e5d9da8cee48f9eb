// One pass of the timed-task list (task_run_due) over 100 and over 10,000
// tasks of which exactly one is due, as the idle step runs it between
// messages. A task that is not due must cost the pass little, so the figure
// that must stay flat is "ns_per_task" (a pass's time over the tasks in the
// list), and "x_small" is the 10,000-task figure over the 100-task one
// (at most 1.5). The clock is frozen: the same task is due in every
// pass and the others never. Each timed run makes enough passes to visit a
// million tasks, so both sizes are timed over the same work; the ratio comes
// from BM_TaskPassRatio, which times the two sizes in turn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "bench_hooks.h"
#include "engine/task.h"
#include "platform/pclock.h"

namespace {

constexpr int64_t kTaskBenchVisits = 1000000;
constexpr uint32_t kTaskBenchIdle = 3600000;  // an hour: never due while the clock is frozen

int32_t task_bench_routine(TimedTask* task) {
  benchmark::DoNotOptimize(task->id);
  return 0;
}

// A fresh list of that many tasks, the one due task in the middle (an
// interval of 56 makes it due again at once).
void task_bench_fill(int32_t tasks) {
  task_init();
  struct {
    TimedTask header;
    int32_t owner;
  } record{};
  record.header.size = sizeof record;
  for (int32_t i = 0; i < tasks; ++i) {
    const uint32_t interval = i == tasks / 2 ? TASK_EARLY_MS : kTaskBenchIdle;
    task_add(0, &record.header, sizeof record, task_bench_routine, interval, TASK_TOOLBOX);
  }
  task_run_due(TASK_TOOLBOX);
}

// Seconds for the passes that visit a million tasks.
double task_bench_time(int32_t tasks) {
  const int64_t passes = kTaskBenchVisits / tasks;
  const auto start = std::chrono::steady_clock::now();
  for (int64_t p = 0; p < passes; ++p) task_run_due(TASK_TOOLBOX);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double task_bench_ns_per_task(double seconds) { return seconds * 1e9 / static_cast<double>(kTaskBenchVisits); }

void BM_TaskPass(benchmark::State& state) {
  const auto tasks = static_cast<int32_t>(state.range(0));
  pclock_freeze(1000000);
  task_bench_fill(tasks);
  double seconds = 0;
  for (auto _ : state) {
    const double elapsed = task_bench_time(tasks);
    seconds += elapsed;
    state.SetIterationTime(elapsed);
  }
  task_free();
  pclock_unfreeze();
  state.counters["ns_per_task"] = task_bench_ns_per_task(seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TaskPass)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both sizes in turn, each iteration timing one million visits at each; the
// fastest time of each size gives the ratio, so that a noisy machine still
// gives a stable figure.
void BM_TaskPassRatio(benchmark::State& state) {
  pclock_freeze(1000000);
  double best_small = 0, best_large = 0;
  for (auto _ : state) {
    task_bench_fill(100);
    const double small = task_bench_time(100);
    task_bench_fill(10000);
    const double large = task_bench_time(10000);
    task_free();
    best_small = best_small == 0 ? small : std::min(best_small, small);
    best_large = best_large == 0 ? large : std::min(best_large, large);
    state.SetIterationTime(small + large);
  }
  pclock_unfreeze();
  state.counters["ns_per_task_100"] = task_bench_ns_per_task(best_small);
  state.counters["ns_per_task_10000"] = task_bench_ns_per_task(best_large);
  state.counters["x_small"] = best_small > 0 ? best_large / best_small : 0;
}
BENCHMARK(BM_TaskPassRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
