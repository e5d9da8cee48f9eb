// The cost of one evaluation of a typical calculation: eight statements
// with a few dozen arithmetic, comparison, logical and string operations
// over user variables, compiled once and evaluated a million times. The
// same work in the Lua 5.4 interpreter (global variables, so that every
// name is a table look-up as ours is a store look-up) runs beside it when
// "lua5.4" is installed; its label gives the ratio of the two rates. Lua is
// only a yardstick: nothing else needs it. The calculation runs twice: with
// the variables of the authoring tool's calculations, and with those of a
// running piece (engine module 9, values in the user-records store).
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_hooks.h"
#include "bench/bench_store.h"
#include "core/ndworld.h"
#include "engine/ex.h"
#include "engine/exvar.h"
#include "model/node.h"
#include "script/ev_scan.h"
#include "script/evalrun.h"
#include "script/var.h"
#include "shell/open.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int64_t kEvaluations = 1000000;

constexpr const char* kCalculation =
    "total := a * 3 + b / 2 - c ** 2\r\n"
    "flag := total > 100 & b < 50 | c = 7\r\n"
    "label := \"score: \" ^ total ^ \" of \" ^ b\r\n"
    "count := count + 1\r\n"
    "ratio := (a + b + c) / (count + 1)\r\n"
    "big := a * b - c * 4 + 17\r\n"
    "small := big < 0 & big <> -1\r\n"
    "text := label ^ \"!\"\r\n";

constexpr const char* kLuaCalculation =
    "a, b, c, total, flag, label, count, ratio, big, small, text = 12, 34, 5, 0, 0, '', 0, 0, 0, 0, ''\n"
    "local n = tonumber(arg[1])\n"
    "local t0 = os.clock()\n"
    "for i = 1, n do\n"
    "  total = a * 3 + b / 2 - c ^ 2\n"
    "  flag = (total > 100 and b < 50) or c == 7\n"
    "  label = 'score: ' .. total .. ' of ' .. b\n"
    "  count = count + 1\n"
    "  ratio = (a + b + c) / (count + 1)\n"
    "  big = a * b - c * 4 + 17\n"
    "  small = big < 0 and big ~= -1\n"
    "  text = label .. '!'\n"
    "end\n"
    "print(string.format('%.0f', n / (os.clock() - t0)))\n";

struct Setup {
  BenchStore store{"eval"};
  NodeId icon = 0;
  MemHandle block = 0;
  double korvana_rate = 0;
  double run_rate = 0;

  Setup() {
    store.open_piece(1, "bench.kvp");
    icon = ndworld_node(1, NODE_ROOT);
    const char* names[] = {"a", "b", "c", "total", "flag", "label", "count", "ratio", "big", "small", "text"};
    for (const char* name : names) var_define_variable(0, nullptr, 1, name);
    set_inputs();
    int32_t size = 0;
    int32_t position = 0;
    int32_t length = 0;
    if (ev_scan_compile(icon, kCalculation, &block, &size, 1, '.', ',', &position, &length) != 0) block = 0;
  }
  void set_inputs() const {
    const char* names[] = {"a", "b", "c"};
    const int32_t values[] = {12, 34, 5};
    for (int i = 0; i < 3; ++i) {
      ScriptValue value;
      eval_make_integer(values[i], &value);
      exvar_set_variable_value(icon, var_find_user_variable(1, names[i]), 0, &value);
    }
  }
  ~Setup() {
    if (block) pmem_free(block);
    ndworld_close_file(1);
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

// Evaluates the calculation once per iteration: the rate in evaluations
// per second of processor time, as Lua's os.clock measures its own, so that
// on a busy machine the ratio of the two rates does not depend on the
// other load.
double evaluation_rate(const Setup& s, benchmark::State& state) {
  std::clock_t start = std::clock();
  for (auto _ : state) {
    ScriptValue result;
    ErrorCode error = eval_evaluate(s.icon, s.block, &result, 1);
    eval_free_value(&result);
    benchmark::DoNotOptimize(error);
  }
  double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  double rate = static_cast<double>(state.iterations()) / seconds;
  state.counters["evaluations/s"] = rate;
  return rate;
}

void BM_EvaluateCalculation(benchmark::State& state) {
  Setup& s = setup();
  if (!s.block) {
    state.SkipWithError("the calculation does not compile");
    return;
  }
  s.korvana_rate = evaluation_rate(s, state);
}
BENCHMARK(BM_EvaluateCalculation)->Iterations(kEvaluations)->Unit(benchmark::kMillisecond);

// The same with the piece running: its variables' values live in the run's
// value block and records.
void BM_EvaluateCalculationInARun(benchmark::State& state) {
  Setup& s = setup();
  if (!s.block) {
    state.SkipWithError("the calculation does not compile");
    return;
  }
  open_current_piece()->file_number = 1;
  open_current_piece()->opened = 1;
  if (ex_create_records(nullptr) != 0) {
    state.SkipWithError("the run does not start");
    return;
  }
  s.set_inputs();
  s.run_rate = evaluation_rate(s, state);
  ex_stop_run();
  open_current_piece()->file_number = 0;
  open_current_piece()->opened = 0;
}
BENCHMARK(BM_EvaluateCalculationInARun)->Iterations(kEvaluations)->Unit(benchmark::kMillisecond);

// Runs the Lua version in a child interpreter that times itself and
// writes its rate to a file.
void BM_LuaSameWork(benchmark::State& state) {
  Setup& s = setup();
  stdfs::path script = s.store.folder() / "calc.lua";
  stdfs::path output = s.store.folder() / "rate.txt";
  std::ofstream(script) << kLuaCalculation;
  if (std::system("command -v lua5.4 >/dev/null 2>&1") != 0) {
    state.SkipWithError("lua5.4 is not installed");
    return;
  }
  double rate = 0;
  for (auto _ : state) {
    std::string command = "lua5.4 '" + script.string() + "' " + std::to_string(kEvaluations) + " > '" +
                          output.string() + "'";
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("lua5.4 failed");
      return;
    }
    std::ifstream(output) >> rate;
  }
  state.counters["evaluations/s"] = rate;
  if (rate > 0 && s.korvana_rate > 0) {
    state.SetLabel("korvana/lua = " + std::to_string(s.korvana_rate / rate));
    std::printf("lua5.4: %.0f evaluations/s; korvana: %.0f evaluations/s; korvana/lua = %.3f\n", rate,
                s.korvana_rate, s.korvana_rate / rate);
  }
  if (rate > 0 && s.run_rate > 0) {
    std::printf("lua5.4: %.0f evaluations/s; korvana in a run: %.0f evaluations/s; korvana/lua in a run = %.3f\n",
                rate, s.run_rate, s.run_rate / rate);
  }
}
BENCHMARK(BM_LuaSameWork)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
