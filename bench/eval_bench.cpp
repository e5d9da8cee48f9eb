// The cost of one evaluation of a typical calculation: eight statements
// with a few dozen arithmetic, comparison, logical and string operations
// over user variables, compiled once and evaluated a million times. The
// same work in the Lua 5.4 interpreter (global variables, so that every
// name is a table look-up as ours is a store look-up) runs beside it when
// "lua5.4" is installed; its label gives the ratio of the two rates. Lua is
// only a yardstick: nothing else needs it. The calculation runs twice: with
// the variables of the authoring tool's calculations, and with those of a
// running piece (engine module 9, values in the user-records store).
//
// Instructions per evaluation, the steady figure on a busy machine: where
// the processor's counters can be read (perf_event_open), each benchmark
// counts the user-space instructions of its own loop (Lua's: of a run of
// the script with the evaluations less one with none, so that the
// interpreter's start is subtracted) and prints them per evaluation. Where
// they cannot (a virtual machine without counters), run the benchmark
// under callgrind, e.g.
//   valgrind --tool=callgrind eval_bench --benchmark_filter=BM_EvaluateCalculation/
//   callgrind_annotate --inclusive=yes callgrind.out.N | grep eval_evaluate
// (eval_evaluate's inclusive count divided by the 1,000,000 evaluations;
// libhwy's start-up uses rdtscp, which valgrind refuses: preload a
// library that defines hwy::platform::TimerResolution), and for Lua
//   valgrind --tool=callgrind lua5.4 calc.lua 10000, and again with 0,
// the difference divided by 10000. calc.lua is kLuaCalculation below.
#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// Counts the user-space instructions of this process and of the children
// it starts while counting; -1 where the counters cannot be read.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.inherit = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    if (fd_ >= 0) {
      ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
      ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  InstructionCounter(const InstructionCounter&) = delete;
  InstructionCounter& operator=(const InstructionCounter&) = delete;
  int64_t stop() {
    if (fd_ < 0) return -1;
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    int64_t count = 0;
    if (read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return -1;
    return count;
  }

 private:
  int fd_ = -1;
};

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
  double korvana_instructions = -1;  // per evaluation, -1 when not counted
  double run_instructions = -1;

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
// The instructions are counted over the same loop (*instructions per
// evaluation, -1 when they cannot be counted).
double evaluation_rate(const Setup& s, benchmark::State& state, double* instructions) {
  InstructionCounter counter;
  std::clock_t start = std::clock();
  for (auto _ : state) {
    ScriptValue result;
    ErrorCode error = eval_evaluate(s.icon, s.block, &result, 1);
    eval_free_value(&result);
    benchmark::DoNotOptimize(error);
  }
  double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  int64_t counted = counter.stop();
  double rate = static_cast<double>(state.iterations()) / seconds;
  state.counters["evaluations/s"] = rate;
  *instructions = counted < 0 ? -1 : static_cast<double>(counted) / static_cast<double>(state.iterations());
  if (*instructions >= 0) state.counters["instructions/evaluation"] = *instructions;
  return rate;
}

void BM_EvaluateCalculation(benchmark::State& state) {
  Setup& s = setup();
  if (!s.block) {
    state.SkipWithError("the calculation does not compile");
    return;
  }
  s.korvana_rate = evaluation_rate(s, state, &s.korvana_instructions);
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
  s.run_rate = evaluation_rate(s, state, &s.run_instructions);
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
  auto command = [&](int64_t evaluations) {
    return "lua5.4 '" + script.string() + "' " + std::to_string(evaluations) + " > '" + output.string() + "'";
  };
  int64_t counted = -1;
  for (auto _ : state) {
    InstructionCounter counter;
    if (std::system(command(kEvaluations).c_str()) != 0) {
      state.SkipWithError("lua5.4 failed");
      return;
    }
    counted = counter.stop();
    std::ifstream(output) >> rate;
  }
  state.counters["evaluations/s"] = rate;
  // Lua's start and end: the same script with no evaluation.
  double lua_instructions = -1;
  if (counted >= 0) {
    InstructionCounter counter;
    if (std::system(command(0).c_str()) == 0) {
      int64_t start_up = counter.stop();
      if (start_up >= 0) lua_instructions = static_cast<double>(counted - start_up) / static_cast<double>(kEvaluations);
    }
  }
  auto print_instructions = [&](const char* what, double korvana) {
    if (korvana < 0 || lua_instructions < 0)
      std::printf("instructions per evaluation%s: no counters here (see the comment on top: callgrind)\n", what);
    else
      std::printf("instructions per evaluation%s: korvana %.0f, lua5.4 %.0f, korvana/lua = %.3f\n", what, korvana,
                  lua_instructions, korvana / lua_instructions);
  };
  print_instructions("", s.korvana_instructions);
  print_instructions(" in a run", s.run_instructions);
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
