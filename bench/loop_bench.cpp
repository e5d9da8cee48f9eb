// One turn of the program's loop (take the message from the queue, the main
// window's filtering, translation and dispatch) for a key-down and for a
// mouse move, beside handing the same message straight to its window with
// pwin_dispatch. The queue is filled before the turns are timed. The loop must cost little over the dispatch it wraps: the
// figure "x_dispatch" (a turn's time over a dispatch's) should stay at
// most 3.
//
// The key is a letter without modifiers, so it is no accelerator and its
// character message follows it through the queue; a turn takes both, as the
// loop does. The target is a child of the main window with the focus, whose
// procedure does almost nothing, so the figure is the loop's own cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "bench_hooks.h"
#include "platform/pclock.h"
#include "platform/pwin.h"
#include "shell/init.h"
#include "shell/mainwnd.h"
#include "shell/winmain.h"

namespace {

constexpr int64_t kLoopBenchTurns = 200000;
constexpr int64_t kLoopBenchBatch = 1000;

int64_t g_loop_bench_seen = 0;

int32_t loop_bench_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  ++g_loop_bench_seen;
  if (message == MSG_PAINT) return pwin_default_proc(window, message, wparam, lparam);
  return 0;
}

// The program's windows once: the main window and a focused child.
WindowId loop_bench_target() {
  static WindowId target = 0;
  if (target) return target;
  pclock_freeze(1000);
  init_core();
  init_tables();
  init_user_interface(WINMAIN_SHOW_NORMAL);
  PWinClass window_class{};
  window_class.name = "LoopBenchTarget";
  window_class.proc = loop_bench_proc;
  pwin_register_class(window_class);
  PWinCreate create{};
  create.class_name = "LoopBenchTarget";
  create.rect = {10, 10, 300, 200};
  create.parent = main_get_window();
  create.style = PWIN_STYLE_CHILD;
  create.visible = true;
  target = pwin_create(create);
  pwin_set_focus(target);
  PMessage drop{};
  while (pwin_peek(&drop, 0, 0, 0, true)) pwin_dispatch(drop);
  return target;
}

PMessage loop_bench_message(bool key) {
  const WindowId target = loop_bench_target();
  if (key) return {target, MSG_KEYDOWN, 'A', 1};
  return {target, MSG_MOUSEMOVE, 0, pmsg_pack_point(40, 30)};
}

// Seconds for the turns of the loop over a queue filled beforehand (the
// posting is the sender's cost, not the loop's).
double loop_bench_turns(const PMessage& message) {
  double seconds = 0;
  PMessage taken{};
  for (int64_t done = 0; done < kLoopBenchTurns; done += kLoopBenchBatch) {
    for (int64_t i = 0; i < kLoopBenchBatch; ++i) {
      pwin_post(message.window, message.message, message.wparam, message.lparam);
    }
    const auto start = std::chrono::steady_clock::now();
    while (pwin_peek(&taken, 0, 0, 0, true)) main_process_message(taken);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds;
}

double loop_bench_dispatches(const PMessage& message) {
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < kLoopBenchTurns; ++i) pwin_dispatch(message);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void loop_bench_run(benchmark::State& state, bool key) {
  const PMessage message = loop_bench_message(key);
  double turns = 0;
  double dispatches = 0;
  for (auto _ : state) {
    turns += loop_bench_turns(message);
    dispatches += loop_bench_dispatches(message);
  }
  const double runs = static_cast<double>(state.iterations()) * kLoopBenchTurns;
  state.counters["ns_turn"] = turns * 1e9 / runs;
  state.counters["ns_dispatch"] = dispatches * 1e9 / runs;
  state.counters["x_dispatch"] = dispatches > 0 ? turns / dispatches : 0;
  benchmark::DoNotOptimize(g_loop_bench_seen);
}

void BM_LoopTurnKeyDown(benchmark::State& state) { loop_bench_run(state, true); }
void BM_LoopTurnMouseMove(benchmark::State& state) { loop_bench_run(state, false); }

BENCHMARK(BM_LoopTurnKeyDown)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopTurnMouseMove)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
