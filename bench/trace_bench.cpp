// A kernel step with the Trace window open and trace on, beside the same
// step with trace off. The piece is a chain of 2,000 Calc icons ending at
// a Wait for a click, opened and run through the program's own path (the
// shell started in a Windows folder of its own, KORVANA_HOME); the Trace
// window is opened by its command. Each round jumps back to the first Calc
// icon and runs the kernel to the Wait: with trace on every Calc icon adds
// a line to the log, which soon fills and is cut from its start.
//
// The loop turns to its messages (and then refreshes the Trace window,
// whose log control catches up with the lines added since) whenever one
// is waiting: here once a millisecond, as often as a mouse moved the whole
// time sends them, and more often than any timer of a running piece. The
// clock is looked at every 30 kernel steps.
//
// Target: "x_trace", the best per-step time with trace on over the best
// with trace off, is at most 3: adding a line never lays the whole log
// out again.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "bench_hooks.h"
#include "core/fspglue.h"
#include "core/ndworld.h"
#include "dialogs/dlgtrwin.h"
#include "engine/debugger.h"
#include "engine/dlgtrace.h"
#include "engine/ex.h"
#include "engine/exexec.h"
#include "engine/exkernel.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pclock.h"
#include "platform/ppath.h"
#include "resources/menucmd.h"
#include "shell/close.h"
#include "shell/cmd.h"
#include "shell/init.h"
#include "shell/open.h"
#include "shell/winmain.h"

namespace {

constexpr int32_t kTraceBenchCalcs = 2000;
constexpr int32_t kTraceBenchBuildWorld = 2;
constexpr int32_t kTraceBenchRounds = 5;
// Kernel steps between two looks at the clock, and the time between two
// turns of the program's loop to its messages.
constexpr int64_t kTraceBenchStepsPerTurn = 30;
constexpr auto kTraceBenchTurnEvery = std::chrono::microseconds(1000);

struct TraceBenchSetup {
  std::filesystem::path home;
  std::string error;
  NodeId first = 0;

  TraceBenchSetup() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvana-trace-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      error = "no temporary folder";
      return;
    }
    home = pattern;
    setenv("KORVANA_HOME", pattern.c_str(), 1);
    pclock_freeze(1000);
    if (init_core() != 1 || init_tables() != 1 || init_user_interface(WINMAIN_SHOW_NORMAL) != 1) {
      error = "the shell did not start";
      return;
    }
    const std::string path = (home / "chain.kv3").string();
    if (!build(path)) {
      error = "the piece could not be built";
      return;
    }
    SpecRoot* spec = nullptr;
    fspglue_new_spec_from_path(ppath_from_host(path).c_str(), &spec);
    const ErrorCode opened = spec ? open_open_file(spec, nullptr, 0) : ErrorCode{1};
    if (spec) fspglue_free_spec(spec);
    if (opened != 0) {
      error = "the piece did not open";
      return;
    }
    // The hook tables were filled before the dialogs' handler table was
    // made (both at static initialisation): the handler goes in again.
    dlgtrwin_register();
    cmd_do_command(CMD_RUN);           // Run
    cmd_do_command(CMD_TRACE_WINDOW);  // the Trace window
    if (!dlgtrwin_window() || !dlgtrace_window_exists()) {
      error = "the Trace window did not open";
      return;
    }
    first = node_get_first_child(ndworld_node(1, NODE_ROOT));
  }
  ~TraceBenchSetup() {
    close_piece_now();
    std::error_code ignored;
    if (!home.empty()) std::filesystem::remove_all(home, ignored);
  }
  TraceBenchSetup(const TraceBenchSetup&) = delete;
  TraceBenchSetup& operator=(const TraceBenchSetup&) = delete;

  static bool build(const std::string& path) {
    if (!piecebld_create(kTraceBenchBuildWorld, path.c_str())) return false;
    const NodeId root = piecebld_root(kTraceBenchBuildWorld);
    bool ok = piecebld_define_variable(kTraceBenchBuildWorld, "Counter") != 0;
    for (int32_t i = 0; ok && i < kTraceBenchCalcs; ++i) {
      const NodeId calc = piecebld_add(root, NODE_CALC, ("Calculation " + std::to_string(i)).c_str());
      ok = calc != 0 && piecebld_set_calc(calc, "Counter := Counter + 1");
    }
    const NodeId wait = ok ? piecebld_add(root, NODE_WAIT, "W") : 0;
    ok = ok && wait != 0 && piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1) &&
         piecebld_save(kTraceBenchBuildWorld);
    piecebld_close(kTraceBenchBuildWorld);
    return ok;
  }
};

TraceBenchSetup& trace_bench_setup() {
  static TraceBenchSetup setup;
  return setup;
}

// Seconds per kernel step of one run from the first Calc icon to the Wait.
double trace_bench_round(bool trace) {
  TraceBenchSetup& setup = trace_bench_setup();
  debugger_set_trace(trace ? 1 : 0);
  ex_set_running(1);
  exkernel_jump_to(setup.first, EXKERNEL_MODE_ERASE | EXKERNEL_MODE_CALL);
  int64_t steps = 0;
  const auto start = std::chrono::steady_clock::now();
  auto next_turn = start + kTraceBenchTurnEvery;
  while (exkernel_state() != EXKERNEL_WAITING && steps < 100000000) {
    ex_run_kernel();
    ++steps;
    // The program's loop turns to its messages now and then and refreshes
    // the Trace window, whose log control catches up.
    if (steps % kTraceBenchStepsPerTurn == 0 && std::chrono::steady_clock::now() >= next_turn) {
      debugger_refresh_if_requested();
      next_turn = std::chrono::steady_clock::now() + kTraceBenchTurnEvery;
    }
  }
  debugger_refresh_if_requested();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return steps > 0 ? seconds / static_cast<double>(steps) : 0;
}

void BM_TraceStep(benchmark::State& state) {
  if (!trace_bench_setup().error.empty()) {
    state.SkipWithError(trace_bench_setup().error.c_str());
    return;
  }
  const bool trace = state.range(0) != 0;
  double total = 0;
  for (auto _ : state) {
    const double per_step = trace_bench_round(trace);
    total += per_step;
    state.SetIterationTime(per_step);
  }
  state.counters["ns_per_step"] = total * 1e9 / static_cast<double>(state.iterations());
  state.counters["log_chars"] = static_cast<double>(dlgtrace_log().size());
}
BENCHMARK(BM_TraceStep)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

// Both in turn; the best round of each gives the ratio.
void BM_TraceRatio(benchmark::State& state) {
  if (!trace_bench_setup().error.empty()) {
    state.SkipWithError(trace_bench_setup().error.c_str());
    return;
  }
  double on = std::numeric_limits<double>::max(), off = std::numeric_limits<double>::max();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t round = 0; round < kTraceBenchRounds; ++round) {
      off = std::min(off, trace_bench_round(false));
      on = std::min(on, trace_bench_round(true));
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["ns_step_trace_on"] = on * 1e9;
  state.counters["ns_step_trace_off"] = off * 1e9;
  state.counters["x_trace"] = off > 0 ? on / off : 0;
}
BENCHMARK(BM_TraceRatio)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
