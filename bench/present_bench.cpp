// The cost of putting a damaged 640 x 480 rectangle of the screen on the
// desktop window (the upload into the window's texture and the render that
// shows it), beside a memcpy of the same bytes. SDL's offscreen video driver
// stands in for a display, so the figure is the back end's own work.
//
// Both are timed in turns within each iteration, so that a noisy machine
// moves both alike; the counters are the time of each (microseconds) and
// the present's over the memcpy's ("ratio"; the target is at most 4).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "platform/pgdi.h"
#include "platform/pwin.h"
#include "platform/pwinback.h"
#include "platform/pwinback_sdl.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;

// The back end open on the offscreen driver, the screen filled with a
// pattern; closed at the end.
struct OffscreenDesktop {
  bool open = false;
  OffscreenDesktop() {
    pgdi_set_screen_depth(32);
    std::string error;
    open = pwinback_sdl_open("offscreen", &error);
    if (!open) {
      std::fprintf(stderr, "present_bench: no offscreen SDL window: %s\n", error.c_str());
      return;
    }
    PgdiBitmap* screen = pgdi_bitmap(pgdi_screen_bitmap());
    for (size_t i = 0; i < screen->pixels.size(); ++i) screen->pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    pwinback_sdl_flush();
  }
  ~OffscreenDesktop() { pwinback_sdl_close(); }
};

// A rectangle in the middle of the screen, as a presentation window is.
PRect bench_damage() {
  const PPoint size = pwin_screen_size();
  const int32_t left = size.x > kWidth ? (size.x - kWidth) / 2 : 0;
  const int32_t top = size.y > kHeight ? (size.y - kHeight) / 2 : 0;
  return {left, top, left + kWidth, top + kHeight};
}

void BM_PresentRatio(benchmark::State& state) {
  OffscreenDesktop desktop;
  if (!desktop.open) {
    state.SkipWithError("no offscreen SDL window");
    return;
  }
  const PRect damage = bench_damage();
  std::vector<uint32_t> a(kBytes / 4, 1), b(kBytes / 4);
  using Clock = std::chrono::steady_clock;
  Clock::duration copying{};
  Clock::duration presenting{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::memcpy(b.data(), a.data(), kBytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    pwinback_current().present(damage);
    pwinback_sdl_flush();
    const auto t2 = Clock::now();
    copying += t1 - t0;
    presenting += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double copy_us = std::chrono::duration<double, std::micro>(copying).count() / n;
  const double present_us = std::chrono::duration<double, std::micro>(presenting).count() / n;
  state.counters["memcpy_us"] = copy_us;
  state.counters["present_us"] = present_us;
  state.counters["ratio"] = copy_us > 0 ? present_us / copy_us : 0;
}
BENCHMARK(BM_PresentRatio)->MinTime(1.0);

}  // namespace
