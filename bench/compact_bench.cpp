// The compaction writer against a plain copy: a generated piece of 1,000
// and of 10,000 icons (maps of 20 icons each holding displays with
// graphics, calculations with compiled expressions naming icons and
// variables, comments and keywords) is compacted into a new file; beside
// it the compacted file is copied plainly: read and written sequentially,
// with one flush.
//
// Counters: "x_plain" is the compaction's time on the clock over the plain
// copy's for the same bytes over ten rounds (must stay within 3),
// "x_plain_first" the same for the first round alone (fresh memory and
// caches), "cpu_x_plain" the same for processor time (the clock counts the
// disk's flushes, which a loaded machine sways); "us_per_icon" the cost
// per icon, and on the large piece "x_small", its per-icon cost over the
// small piece's (linear growth keeps it near 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "bench_store.h"
#include "piece_gen.h"
#include "piece/flwopt.h"

namespace {

constexpr int32_t kPiece = 1;
constexpr int32_t kTarget = 25;

double g_small_per_icon = 0;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A piece of `icons` icons below the root in maps of 20.
void build_piece(const BenchStore& store, int32_t icons) {
  store.open_piece(kPiece, "piece.kvp");
  piecegen::build(kPiece, icons);
}

SpecRoot* spec_in(const BenchStore& store, const char* name) {
  SpecRoot* spec = nullptr;
  fspglue_new_spec_from_path(ppath_from_host((store.folder() / name).string()).c_str(), &spec);
  return spec;
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double g_plain_cpu = 0;

// A plain copy of the compacted file: read and written in 4 KB blocks,
// then flushed once.
double plain_copy(const BenchStore& store, int64_t bytes) {
  std::vector<uint8_t> block(4096);
  SpecRoot* from_spec = spec_in(store, "c.kvp");
  SpecRoot* to_spec = spec_in(store, "plain.bin");
  fs_create_file(to_spec);
  OpenFileRef from = fs_open_file(from_spec, FS_MODE_READ);
  OpenFileRef to = fs_open_file(to_spec, FS_MODE_READ_WRITE);
  auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds();
  const int32_t size = static_cast<int32_t>(block.size());
  for (int64_t at = 0; at < bytes; at += size) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(size, bytes - at));
    fs_read_at(from, block.data(), n, FS_FROM_START, static_cast<int32_t>(at));
    fs_write_at(to, block.data(), n, FS_FROM_START, static_cast<int32_t>(at));
  }
  fs_flush(to);
  const double elapsed = seconds_since(start);
  g_plain_cpu += cpu_seconds() - cpu_start;
  fs_close_file(to);
  fs_close_file(from);
  fspglue_free_spec(to_spec);
  fspglue_free_spec(from_spec);
  return elapsed;
}

void BM_Compact(benchmark::State& state) {
  const int32_t icons = static_cast<int32_t>(state.range(0));
  BenchStore store("compact");
  build_piece(store, icons);
  double compact_time = 0, plain_time = 0, compact_cpu = 0;
  g_plain_cpu = 0;
  int64_t bytes = 0;
  double first_ratio = 0;
  for (auto _ : state) {
    std::filesystem::remove(store.folder() / "c.kvp");
    SpecRoot* spec = spec_in(store, "c.kvp");
    fs_create_file(spec);
    auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    rmhnd_open_file(spec, kTarget, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 1);
    const ErrorCode error = flwopt_compact(0, kPiece, kTarget);
    rmhnd_close_file(kTarget);
    const double elapsed = seconds_since(start);
    compact_cpu += cpu_seconds() - cpu_start;
    fspglue_free_spec(spec);
    if (error) {
      state.SkipWithError("compaction failed");
      break;
    }
    bytes = static_cast<int64_t>(std::filesystem::file_size(store.folder() / "c.kvp"));
    const double plain = plain_copy(store, bytes);
    if (compact_time == 0 && plain > 0) first_ratio = elapsed / plain;
    compact_time += elapsed;
    plain_time += plain;
    state.SetIterationTime(elapsed);
  }
  ndworld_close_file(kPiece);
  const double per_icon = compact_time / static_cast<double>(state.iterations()) / icons;
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["x_plain"] = plain_time > 0 ? compact_time / plain_time : 0;
  state.counters["x_plain_first"] = first_ratio;
  state.counters["cpu_x_plain"] = g_plain_cpu > 0 ? compact_cpu / g_plain_cpu : 0;
  state.counters["us_per_icon"] = per_icon * 1e6;
  if (icons == 1000) g_small_per_icon = per_icon;
  if (icons == 10000 && g_small_per_icon > 0) state.counters["x_small"] = per_icon / g_small_per_icon;
}

BENCHMARK(BM_Compact)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
