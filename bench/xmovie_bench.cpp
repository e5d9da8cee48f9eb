// Playing a 640 x 480 movie through the FFmpeg movie driver (decode, convert
// to 32-bit pixels, paint into a memory device context) beside FFmpeg's
// decode alone of the same frames: x_driver is their ratio (at most 1.5 is
// the aim).
//
// The movie is made by the tests' movie library (lossless frames of one
// colour each) in a temporary folder; each round opens the movie anew, so
// both sides pay for opening it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "core/fspglue.h"
#include "media/videos.h"
#include "media/xmovie.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pdll.h"
#include "platform/ppath.h"

namespace {

constexpr int32_t kXmovieBenchWidth = 640;
constexpr int32_t kXmovieBenchHeight = 480;
constexpr int32_t kXmovieBenchFrames = 60;
constexpr int32_t kXmovieBenchRounds = 5;

using XmovieBenchMakeFn = int (*)(const char*, int, int, int, int, int);
using XmovieBenchDecodeFn = long (*)(const char*);

template <typename F>
double xmovie_bench_best(F f) {
  double best = std::numeric_limits<double>::max();
  for (int32_t round = 0; round < kXmovieBenchRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Every frame through the driver, painted into the device context.
void xmovie_bench_play(SpecRoot* spec, GdiId dc) {
  XmovieViewer viewer{};
  if (!xmovie_viewer_open(0, spec, &viewer)) std::abort();
  xmovie_set_sound(viewer.instance, 0);
  auto* record = static_cast<MovieInstance*>(pmem_lock(viewer.instance));
  for (int32_t n = 0; n < kXmovieBenchFrames; ++n) {
    if (xmovie_command(record, XMO_CMD_SEEK, static_cast<uintptr_t>(n)) != 0) std::abort();
    const XmoPaint paint{dc, 0, 0, kXmovieBenchWidth, kXmovieBenchHeight};
    if (xmovie_command(record, XMO_CMD_PAINT, reinterpret_cast<uintptr_t>(&paint)) != 0) std::abort();
  }
  pmem_unlock(viewer.instance);
  xmovie_viewer_close(&viewer);
}

void BM_XmovieDriverToDecodeRatio(benchmark::State& state) {
  fspglue_init_manager();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "korvana_xmovie_bench";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "bench.mkv";
  PdllModule maker = 0;
  if (pdll_load(ppath_from_host(KORVANA_TEST_XMOMOVIE).c_str(), &maker) != 0) std::abort();
  auto make = reinterpret_cast<XmovieBenchMakeFn>(pdll_symbol(maker, "xmomovie_make"));
  auto decode = reinterpret_cast<XmovieBenchDecodeFn>(pdll_symbol(maker, "xmomovie_decode_all"));
  if (!make || !decode ||
      make(file.string().c_str(), kXmovieBenchWidth, kXmovieBenchHeight, kXmovieBenchFrames, 30, 0) != 0)
    std::abort();
  videos_set_driver_folder(ppath_from_host(std::filesystem::path(KORVANA_XMO_DRIVER).parent_path().string()).c_str());
  if (!xmovie_load_drivers()) std::abort();
  SpecRoot* spec = nullptr;
  fspglue_new_spec_from_path(ppath_from_host(file.string()).c_str(), &spec);
  const GdiId dc = pdc_create_memory(0);
  const GdiId bitmap = pbmp_create(kXmovieBenchWidth, kXmovieBenchHeight, 32);
  pdc_select_bitmap(dc, bitmap);

  double alone = 0, driver = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    alone = xmovie_bench_best([&] {
      if (decode(file.string().c_str()) != kXmovieBenchFrames) std::abort();
    });
    driver = xmovie_bench_best([&] { xmovie_bench_play(spec, dc); });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["ms_decode"] = alone * 1e3;
  state.counters["ms_driver"] = driver * 1e3;
  state.counters["x_driver"] = alone > 0 ? driver / alone : 0;

  pdc_delete(dc);
  pgdi_delete_object(bitmap);
  fspglue_free_spec(spec);
  xmovie_shutdown();
  videos_set_driver_folder(nullptr);
  pdll_free(maker);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_XmovieDriverToDecodeRatio)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
