// Starting a delivered course: the demo piece packaged with the runtime
// program into an executable package (kvrun's bytes, the packaged store, the
// trailer), run as a learner starts it headless, from the process's start
// until the first frame of the piece is shown ("--headless": the piece
// opened from the package inside the program's own file, the presentation
// window shown, the learner's records started and the engine's idle steps
// run until the first screen update shows the demo's first page, where the
// piece waits for the learner's click and the headless run ends), against
// starting a program that does nothing but print a text and end ("korvana
// --help": the process's own cost, the dynamic linking and the static
// set-up of the same library).
//
// Target: "x_start", the median start of the executable package over the
// median start of the bare program, is at most 3. The medians, least and
// greatest times of each ("kvrun_ms_*", "bare_ms_*") give the spread.
//
// Each process is started with posix_spawn (no shell in between) with its
// output thrown away; the two are started in turn, so that a busy moment of
// the machine falls on both. The learner's data folder is emptied before
// each run of the package (outside the time), so that every run is a
// learner's first start. The piece, its package and the learner's folder
// lie in a temporary folder of their own (KORVANA_HOME, XDG_DATA_HOME),
// removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "core/fspglue.h"
#include "core/ndworld.h"
#include "piece/flwopt.h"
#include "piece/piecebld.h"
#include "piece/piecedemo.h"
#include "piece/pkgexe.h"
#include "platform/ppath.h"
#include "shell/close.h"
#include "shell/headless.h"

extern char** environ;

namespace {

constexpr int kKvrunBenchRuns = 20;  // starts of each program per round

// The demo piece packaged with the runtime, in a temporary folder of its own.
struct KvrunBenchSetup {
  std::filesystem::path home;
  std::string executable;
  std::string learner;
  std::string error;

  KvrunBenchSetup() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvana-kvrun-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      error = "no temporary folder";
      return;
    }
    home = pattern;
    setenv("KORVANA_HOME", pattern.c_str(), 1);
    learner = (home / "learner").string();
    setenv("XDG_DATA_HOME", learner.c_str(), 1);
    // The runs are headless whatever display the bench was started under.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string piece = (home / "demo.kv3").string();
    const std::string packaged = (home / "demo.kpr").string();
    executable = (home / "demo").string();
    headless_init_program();
    ndworld_alloc_table();
    // Packaged as File > Package writes it.
    HeadlessRun run;
    ErrorCode failed = piecedemo_build(piece.c_str()) ? headless_open(&run, piece) : piecebld_last_error();
    if (!failed) {
      SpecRoot* target = nullptr;
      failed = fspglue_new_spec_from_path(ppath_from_host(packaged).c_str(), &target);
      if (target) {
        failed = close_write_fresh(1, FLWOPT_PACKAGE, target, "Packaging", nullptr);
        fspglue_free_spec(target);
      }
      headless_close(&run);
    }
    headless_end_program();
    if (failed || pkgexe_write(executable.c_str(), KORVANA_KVRUN, packaged.c_str()) != 0) {
      error = "the demo piece could not be packaged with the runtime";
    }
  }
  // The timed run ends where the first frame was shown: its trace says the
  // screen was updated.
  void check_first_frame();
  ~KvrunBenchSetup() {
    std::error_code ignored;
    if (!home.empty()) std::filesystem::remove_all(home, ignored);
  }
  KvrunBenchSetup(const KvrunBenchSetup&) = delete;
  KvrunBenchSetup& operator=(const KvrunBenchSetup&) = delete;
};

// Seconds from the start of the program with the arguments to its end, its
// output thrown away; negative when it could not start or did not end with
// status 0.
double kvrun_bench_start(const std::vector<std::string>& args);

void KvrunBenchSetup::check_first_frame() {
  if (!error.empty()) return;
  const std::string trace = (home / "first.txt").string();
  if (kvrun_bench_start({executable, "--headless", "--trace", trace}) < 0) {
    error = "the executable package did not run";
    return;
  }
  std::ifstream in(trace);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.find("update transition") == std::string::npos) error = "the run ended before its first frame";
}

KvrunBenchSetup& kvrun_bench_setup() {
  static KvrunBenchSetup setup;
  static const bool checked = (setup.check_first_frame(), true);
  (void)checked;
  return setup;
}

double kvrun_bench_start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  int status = -1;
  if (spawned == 0) waitpid(child, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds;
}

// One learner's first start of the executable package, to its first frame.
double kvrun_bench_package() {
  std::error_code ignored;
  std::filesystem::remove_all(kvrun_bench_setup().learner, ignored);
  return kvrun_bench_start({kvrun_bench_setup().executable, "--headless"});
}

double kvrun_bench_bare() { return kvrun_bench_start({KORVANA_PROGRAM, "--help"}); }

struct KvrunBenchSpread {
  double median = 0;
  double least = 0;
  double greatest = 0;
};

KvrunBenchSpread kvrun_bench_spread(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  const size_t n = seconds.size();
  KvrunBenchSpread spread;
  spread.median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
  spread.least = seconds.front();
  spread.greatest = seconds.back();
  return spread;
}

void kvrun_bench_report(benchmark::State& state, const char* name, const KvrunBenchSpread& spread) {
  const std::string prefix = name;
  state.counters[prefix + "_ms_median"] = spread.median * 1e3;
  state.counters[prefix + "_ms_least"] = spread.least * 1e3;
  state.counters[prefix + "_ms_greatest"] = spread.greatest * 1e3;
}

// Each program alone, one start per iteration.
void BM_KvrunStart(benchmark::State& state) {
  if (!kvrun_bench_setup().error.empty()) {
    state.SkipWithError(kvrun_bench_setup().error.c_str());
    return;
  }
  const bool package = state.range(0) == 0;
  for (auto _ : state) {
    const double seconds = package ? kvrun_bench_package() : kvrun_bench_bare();
    if (seconds < 0) {
      state.SkipWithError(package ? "the executable package did not run" : "the bare program did not run");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetLabel(package ? "executable package to its first frame" : "korvana --help");
}
BENCHMARK(BM_KvrunStart)->Arg(0)->Arg(1)->UseManualTime()->Iterations(kKvrunBenchRuns)->Unit(benchmark::kMillisecond);

// Both programs started in turn, kKvrunBenchRuns times each per iteration:
// the medians, their spread and their ratio.
void BM_KvrunStartRatio(benchmark::State& state) {
  if (!kvrun_bench_setup().error.empty()) {
    state.SkipWithError(kvrun_bench_setup().error.c_str());
    return;
  }
  std::vector<double> package;
  std::vector<double> bare;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kKvrunBenchRuns; ++n) {
      const double one = kvrun_bench_package();
      const double other = kvrun_bench_bare();
      if (one < 0 || other < 0) {
        state.SkipWithError("a program did not run");
        return;
      }
      package.push_back(one);
      bare.push_back(other);
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const KvrunBenchSpread package_spread = kvrun_bench_spread(package);
  const KvrunBenchSpread bare_spread = kvrun_bench_spread(bare);
  kvrun_bench_report(state, "kvrun", package_spread);
  kvrun_bench_report(state, "bare", bare_spread);
  state.counters["x_start"] = package_spread.median / bare_spread.median;
}
BENCHMARK(BM_KvrunStartRatio)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
