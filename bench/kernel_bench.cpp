// The kernel's cost per step must not grow with the piece. Two pieces are
// built, a chain of 1,000 and one of 10,000 Calc icons (each adding 1 to a
// variable), ending at a Wait icon that waits for a click, and run headless
// with the clock frozen and no trace observer:
// - BM_KernelChain times the kernel runs (ex_run_kernel: queued input, the
//   pause check, one step) that take the run from the first Calc icon to
//   the Wait, three steps per icon; "ns_per_step" is the time per step.
// - BM_KernelWaiting times idle steps (ex_idle_step: the kernel, due
//   tasks, pending updates) of the run waiting at the Wait; "ns_per_step".
// BM_KernelRatios times both sizes of both in turn and prints the larger
// piece's best per-step time over the smaller one's: "x_chain" and
// "x_waiting", each at most 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "bench_hooks.h"
#include "bench_store.h"
#include "engine/ex.h"
#include "engine/exexec.h"
#include "engine/exkernel.h"
#include "engine/extrace.h"
#include "engine/task.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "shell/headless.h"

namespace {

constexpr int32_t kKernelBenchSizes[] = {1000, 10000};
constexpr int32_t kKernelBenchIdleSteps = 200000;
constexpr int32_t kKernelBenchRounds = 3;

struct KernelBenchPieces {
  BenchStore store{"kernel"};
  std::string paths[2];
  bool built = false;

  KernelBenchPieces() {
    task_init();
    for (int32_t n = 0; n < 2; ++n) {
      paths[n] = (store.folder() / ("chain" + std::to_string(kKernelBenchSizes[n]) + ".kvp")).string();
      if (!build(paths[n], kKernelBenchSizes[n])) return;
    }
    built = true;
  }
  ~KernelBenchPieces() { task_free(); }

  static bool build(const std::string& path, int32_t calcs) {
    if (!piecebld_create(1, path.c_str())) return false;
    const NodeId root = piecebld_root(1);
    bool ok = piecebld_define_variable(1, "Counter") != 0;
    for (int32_t i = 0; ok && i < calcs; ++i) {
      const NodeId calc = piecebld_add(root, NODE_CALC, ("C" + std::to_string(i)).c_str());
      ok = calc != 0 && piecebld_set_calc(calc, "Counter := Counter + 1");
    }
    const NodeId wait = ok ? piecebld_add(root, NODE_WAIT, "W") : 0;
    ok = ok && wait != 0 && piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1) && piecebld_save(1);
    piecebld_close(1);
    return ok;
  }
};

KernelBenchPieces& kernel_bench_pieces() {
  static KernelBenchPieces instance;
  return instance;
}


// A run of the piece, open and started, without a trace observer.
class KernelBenchRun {
 public:
  explicit KernelBenchRun(int32_t size_index) {
    ok_ = headless_open(&run_, kernel_bench_pieces().paths[size_index]) == 0 && headless_start(&run_) == 0;
    extrace_set_observer(nullptr, nullptr);
    first_ = node_get_first_child(ndworld_node(1, NODE_ROOT));
    if (ok_) run_to_wait();
  }
  ~KernelBenchRun() { headless_close(&run_); }
  bool ok() const { return ok_; }

  // Kernel runs from the first Calc icon to the Wait; seconds per step.
  double chain_step_seconds() {
    exkernel_jump_to(first_, EXKERNEL_MODE_ERASE | EXKERNEL_MODE_CALL);
    int64_t steps = 0;
    const auto start = std::chrono::steady_clock::now();
    steps += run_to_wait();
    return bench_seconds_since(start) / static_cast<double>(steps);
  }
  // Idle steps while the run waits; seconds per step.
  double waiting_step_seconds() {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kKernelBenchIdleSteps; ++i) ex_idle_step(TASK_ALL);
    return bench_seconds_since(start) / kKernelBenchIdleSteps;
  }

 private:
  int64_t run_to_wait() {
    int64_t steps = 0;
    while (exkernel_state() != EXKERNEL_WAITING && steps < 100000000) {
      ex_run_kernel();
      ++steps;
    }
    return steps;
  }

  HeadlessRun run_;
  bool ok_ = false;
  NodeId first_ = 0;
};

double kernel_bench_best(int32_t size_index, bool chain) {
  KernelBenchRun run(size_index);
  if (!run.ok()) return 0;
  double best = std::numeric_limits<double>::max();
  for (int32_t round = 0; round < kKernelBenchRounds; ++round) {
    best = std::min(best, chain ? run.chain_step_seconds() : run.waiting_step_seconds());
  }
  return best;
}

void kernel_bench_single(benchmark::State& state, bool chain) {
  if (!kernel_bench_pieces().built) {
    state.SkipWithError("the pieces could not be built");
    return;
  }
  const auto size_index = static_cast<int32_t>(state.range(0));
  KernelBenchRun run(size_index);
  if (!run.ok()) {
    state.SkipWithError("the run could not start");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const double per_step = chain ? run.chain_step_seconds() : run.waiting_step_seconds();
    total += per_step;
    state.SetIterationTime(per_step);
  }
  state.counters["icons"] = kKernelBenchSizes[size_index];
  state.counters["ns_per_step"] = total * 1e9 / static_cast<double>(state.iterations());
}

void BM_KernelChain(benchmark::State& state) { kernel_bench_single(state, true); }
void BM_KernelWaiting(benchmark::State& state) { kernel_bench_single(state, false); }
BENCHMARK(BM_KernelChain)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KernelWaiting)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

// Both sizes in turn; the best per-step time of each size gives the ratio,
// so that a noisy machine still gives a stable figure.
void BM_KernelRatios(benchmark::State& state) {
  if (!kernel_bench_pieces().built) {
    state.SkipWithError("the pieces could not be built");
    return;
  }
  double chain[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  double waiting[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t n = 0; n < 2; ++n) {
      chain[n] = std::min(chain[n], kernel_bench_best(n, true));
      waiting[n] = std::min(waiting[n], kernel_bench_best(n, false));
    }
    state.SetIterationTime(bench_seconds_since(start));
  }
  state.counters["chain_ns_1k"] = chain[0] * 1e9;
  state.counters["chain_ns_10k"] = chain[1] * 1e9;
  state.counters["x_chain"] = chain[0] > 0 ? chain[1] / chain[0] : 0;
  state.counters["waiting_ns_1k"] = waiting[0] * 1e9;
  state.counters["waiting_ns_10k"] = waiting[1] * 1e9;
  state.counters["x_waiting"] = waiting[0] > 0 ? waiting[1] / waiting[0] : 0;
}
BENCHMARK(BM_KernelRatios)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
