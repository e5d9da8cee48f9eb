// Opening and closing the current piece through the program's own path
// (open_open_file, then close_current_piece: the other instances asked,
// the record store and the world opened, the user records started, the
// saved windows and the root map opened; the save question, the records
// saved, the windows and the world closed) for generated pieces of 1,000
// and of 10,000 icons (piece_gen.h: maps of 20 icons holding displays with
// graphics, comments and keywords, and calculations with compiled
// expressions). Beside it the same file's bytes are read plainly into
// memory (read(2) of the whole file).
//
// Targets: the cost of an opening and closing grows linearly with the
// piece: "x_small", the per-icon cost at 10,000 icons over the per-icon
// cost at 1,000 icons, is at most 1.5. "x_read", the opening and closing
// over the plain read of the same bytes, is printed for reference only.
// "us_per_icon" and "us_read_per_icon" are the per-icon costs;
// "us_per_added_icon" is what each of the 9,000 more icons of the large
// piece adds (the small piece's cost is mostly the opening's fixed part:
// the records file, the windows, the recent-file list in the settings).
//
// BM_OpenClose times one size; BM_OpenCloseRatio times both sizes in turn
// and takes the best round of each, so that a noisy machine still gives a
// stable ratio. The shell is set up as the program sets it up, in a fresh
// Windows folder (KORVANA_HOME) of its own that is removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "core/fspglue.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "piece_gen.h"
#include "platform/pclock.h"
#include "platform/pmodal.h"
#include "platform/ppath.h"
#include "shell/close.h"
#include "shell/init.h"
#include "shell/open.h"
#include "shell/winmain.h"

namespace {

constexpr int32_t kOpenBenchSizes[] = {1000, 10000};
constexpr int32_t kOpenBenchBuildWorld = 2;
constexpr int32_t kOpenBenchRounds = 5;       // openings per size and ratio round
constexpr int32_t kOpenBenchReads = 20;       // plain reads per size and round

double open_bench_seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The shell started once in its own Windows folder, and the two pieces.
struct OpenBenchSetup {
  std::filesystem::path home;
  std::string paths[2];
  SpecRoot* specs[2] = {nullptr, nullptr};
  std::string error;

  OpenBenchSetup() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvana-open-bench-XXXXXX").string();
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
    for (int32_t n = 0; n < 2; ++n) {
      paths[n] = (home / ("piece" + std::to_string(kOpenBenchSizes[n]) + ".kv3")).string();
      const bool built = piecebld_create(kOpenBenchBuildWorld, paths[n].c_str()) &&
                         piecegen::build(kOpenBenchBuildWorld, kOpenBenchSizes[n]);
      piecebld_close(kOpenBenchBuildWorld);
      fspglue_new_spec_from_path(ppath_from_host(paths[n]).c_str(), &specs[n]);
      if (!built || !specs[n]) {
        error = "the pieces could not be built";
        return;
      }
    }
  }
  ~OpenBenchSetup() {
    close_piece_now();
    for (SpecRoot* spec : specs) {
      if (spec) fspglue_free_spec(spec);
    }
    std::error_code ignored;
    if (!home.empty()) std::filesystem::remove_all(home, ignored);
  }
  OpenBenchSetup(const OpenBenchSetup&) = delete;
  OpenBenchSetup& operator=(const OpenBenchSetup&) = delete;
};

OpenBenchSetup& open_bench_setup() {
  static OpenBenchSetup setup;
  return setup;
}

// Seconds for one opening and closing of the piece; negative when either
// failed or asked a question (an opening that asks is not the road timed).
double open_bench_open_close(int32_t size_index) {
  const size_t asked = pmodal_question_count();
  const auto start = std::chrono::steady_clock::now();
  const ErrorCode error = open_open_file(open_bench_setup().specs[size_index], nullptr, 0);
  const int32_t closed = error ? 0 : close_current_piece(0);
  const double seconds = open_bench_seconds_since(start);
  if (error || !closed || pmodal_question_count() != asked) {
    close_piece_now();
    return -1;
  }
  return seconds;
}

// Seconds for one plain read of the whole file into memory; negative on
// failure.
double open_bench_read(int32_t size_index, std::vector<char>* buffer) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(open_bench_setup().paths[size_index].c_str(), O_RDONLY);
  if (fd < 0) return -1;
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    close(fd);
    return -1;
  }
  buffer->resize(static_cast<size_t>(status.st_size));
  size_t done = 0;
  while (done < buffer->size()) {
    const ssize_t n = read(fd, buffer->data() + done, buffer->size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  const double seconds = open_bench_seconds_since(start);
  benchmark::DoNotOptimize(buffer->data());
  return done == buffer->size() ? seconds : -1;
}

// The best of a few plain reads: the file is in the host's cache, as the
// piece file is after its first opening.
double open_bench_best_read(int32_t size_index) {
  std::vector<char> buffer;
  double best = std::numeric_limits<double>::max();
  for (int32_t i = 0; i < kOpenBenchReads; ++i) {
    const double seconds = open_bench_read(size_index, &buffer);
    if (seconds < 0) return -1;
    best = std::min(best, seconds);
  }
  return best;
}

bool open_bench_ready(benchmark::State& state) {
  if (open_bench_setup().error.empty()) return true;
  state.SkipWithError(open_bench_setup().error.c_str());
  return false;
}

// The first opening of a piece, untimed: it makes the records file, and it
// shows that the piece opened holds the icons built (the icons below the
// root, maps included, besides the root map's own records).
bool open_bench_first_opening(benchmark::State& state, int32_t size_index) {
  const ErrorCode error = open_open_file(open_bench_setup().specs[size_index], nullptr, 0);
  const int32_t icons = error ? 0 : node_count_icons(1);
  if (!error) close_current_piece(0);
  if (error || icons < kOpenBenchSizes[size_index] || open_bench_open_close(size_index) < 0) {
    state.SkipWithError("the piece did not open and close without a question");
    return false;
  }
  return true;
}

void BM_OpenClose(benchmark::State& state) {
  if (!open_bench_ready(state)) return;
  const auto size_index = static_cast<int32_t>(state.range(0));
  const double icons = kOpenBenchSizes[size_index];
  if (!open_bench_first_opening(state, size_index)) return;
  double total = 0;
  for (auto _ : state) {
    const double seconds = open_bench_open_close(size_index);
    if (seconds < 0) {
      state.SkipWithError("the piece did not open and close without a question");
      return;
    }
    total += seconds;
    state.SetIterationTime(seconds);
  }
  const double per_open = total / static_cast<double>(state.iterations());
  const double read = open_bench_best_read(size_index);
  state.counters["icons"] = icons;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(open_bench_setup().paths[size_index]));
  state.counters["us_per_icon"] = per_open * 1e6 / icons;
  state.counters["us_read_per_icon"] = read * 1e6 / icons;
  state.counters["x_read"] = read > 0 ? per_open / read : 0;
}
BENCHMARK(BM_OpenClose)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Both sizes in turn, the best opening of each size per round.
void BM_OpenCloseRatio(benchmark::State& state) {
  if (!open_bench_ready(state)) return;
  double best[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  double read[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  for (int32_t n = 0; n < 2; ++n) {
    if (!open_bench_first_opening(state, n)) return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t n = 0; n < 2; ++n) {
      for (int32_t round = 0; round < kOpenBenchRounds; ++round) {
        const double seconds = open_bench_open_close(n);
        if (seconds < 0) {
          state.SkipWithError("the piece did not open and close without a question");
          return;
        }
        best[n] = std::min(best[n], seconds);
      }
      read[n] = std::min(read[n], open_bench_best_read(n));
    }
    state.SetIterationTime(open_bench_seconds_since(start));
  }
  const double per_icon[2] = {best[0] / kOpenBenchSizes[0], best[1] / kOpenBenchSizes[1]};
  state.counters["us_per_icon_1k"] = per_icon[0] * 1e6;
  state.counters["us_per_icon_10k"] = per_icon[1] * 1e6;
  state.counters["us_read_per_icon_1k"] = read[0] * 1e6 / kOpenBenchSizes[0];
  state.counters["us_read_per_icon_10k"] = read[1] * 1e6 / kOpenBenchSizes[1];
  state.counters["us_per_added_icon"] = (best[1] - best[0]) * 1e6 / (kOpenBenchSizes[1] - kOpenBenchSizes[0]);
  state.counters["x_small"] = per_icon[0] > 0 ? per_icon[1] / per_icon[0] : 0;
  state.counters["x_read_1k"] = read[0] > 0 ? best[0] / read[0] : 0;
  state.counters["x_read_10k"] = read[1] > 0 ? best[1] / read[1] : 0;
}
BENCHMARK(BM_OpenCloseRatio)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
