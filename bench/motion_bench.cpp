// The cost of the motion task: one step (exmotion_task) of a presentation
// whose every display object is moving, and the screen update that shows
// it. Pieces of 10, 50 and 100 Display icons (20 x 20 squares on a 640 x
// 480 presentation), ending at a Wait icon, run headless with the clock
// frozen; every display gets a straight motion of 2 s that loops, and the
// clock goes on 7 ms before each step so that every object moves.
// - BM_MotionStep/10 and /100 print the step's best time per moving object
//   as "ns_per_object"; BM_MotionStepRatio prints the 100-object figure
//   over the 10-object one as "x_small" (at most 1.5).
// - BM_MotionStepAndUpdate50 times one step of 50 moving objects and the
//   screen update that shows it, printed over the best memcpy of one 640 x
//   480 frame of 32-bit pixels as "x_memcpy" (at most 30).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "bench_store.h"
#include "engine/ex.h"
#include "engine/exanim.h"
#include "engine/exexec.h"
#include "engine/exkernel.h"
#include "engine/exmotion.h"
#include "engine/exobj.h"
#include "engine/extrace.h"
#include "engine/exwind.h"
#include "engine/task.h"
#include "graphics/pigapi.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pclock.h"
#include "shell/headless.h"

namespace {

constexpr int32_t kMotionBenchWidth = 640;
constexpr int32_t kMotionBenchHeight = 480;
constexpr int32_t kMotionBenchSide = 20;
// The presentation size option of the piece's root: 3 is 640 x 480.
constexpr int32_t kMotionBenchScreen640 = 3;
constexpr int32_t kMotionBenchPeriod = 2000;
constexpr uint32_t kMotionBenchTick = 7;
constexpr int32_t kMotionBenchSteps = 200;

using MotionBenchClock = std::chrono::steady_clock;

// A piece of that many Display icons and a Wait icon, saved in the store.
bool motion_bench_build(const std::string& path, int32_t icons) {
  if (!piecebld_create(1, path.c_str())) return false;
  const NodeId root = piecebld_root(1);
  bool ok = piecebld_set_option(root, NODE_ATTR_SCREEN_SIZE, kMotionBenchScreen640);
  for (int32_t i = 0; ok && i < icons; ++i) {
    const NodeId icon = piecebld_add(root, NODE_DISPLAY, ("D" + std::to_string(i)).c_str());
    PiecebldGraphics g{};
    ok = icon != 0 && piecebld_graphics_begin(&g, icon);
    if (!ok) break;
    const int32_t x = (i * 53) % (kMotionBenchWidth - kMotionBenchSide);
    const int32_t y = (i * 31) % (kMotionBenchHeight - kMotionBenchSide);
    pigapi_set_fill_color(&g.stream, static_cast<ColorRef>(0x102030 * (i + 1) & 0xFFFFFF));
    piecebld_rect(&g, Rect{x, y, x + kMotionBenchSide, y + kMotionBenchSide});
    ok = piecebld_graphics_end(&g);
  }
  const NodeId wait = ok ? piecebld_add(root, NODE_WAIT, "W") : 0;
  ok = ok && wait != 0 && piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1) && piecebld_save(1);
  piecebld_close(1);
  return ok;
}

struct MotionBenchStore {
  BenchStore store{"motion"};
  std::map<int32_t, std::string> pieces;

  MotionBenchStore() { task_init(); }
  ~MotionBenchStore() { task_free(); }

  const std::string* piece(int32_t icons) {
    auto found = pieces.find(icons);
    if (found != pieces.end()) return &found->second;
    const std::string path = (store.folder() / ("motion" + std::to_string(icons) + ".kvp")).string();
    if (!motion_bench_build(path, icons)) return nullptr;
    pieces[icons] = path;
    return &pieces[icons];
  }
};

MotionBenchStore& motion_bench_store() {
  static MotionBenchStore instance;
  return instance;
}

// The run, waiting at the Wait, every display moving.
class MotionBenchRun {
 public:
  explicit MotionBenchRun(int32_t icons) {
    const std::string* path = motion_bench_store().piece(icons);
    ok_ = path && headless_open(&run_, *path) == 0 && headless_start(&run_) == 0;
    extrace_set_observer(nullptr, nullptr);
    for (int64_t steps = 0; ok_ && exkernel_state() != EXKERNEL_WAITING && steps < 100000; ++steps) ex_run_kernel();
    ok_ = ok_ && exkernel_state() == EXKERNEL_WAITING;
    int32_t moving = 0;
    for (NodeId icon = node_get_first_child(ndworld_node(1, NODE_ROOT)); ok_ && icon; icon = node_get_next(icon)) {
      if (node_get_type(icon) != NODE_DISPLAY) continue;
      Point centre{};
      if (!exobj_get_object_centre(icon, EXOBJ_ROLE_DISPLAY, &centre)) continue;
      const int32_t x = centre.x < kMotionBenchWidth / 2 ? kMotionBenchWidth : 0;
      MotionRecord record{};
      if (!exanim_straight_path(&record.path, centre, {x, kMotionBenchHeight - centre.y})) continue;
      record.duration = kMotionBenchPeriod;
      record.target = FIXED_ONE;
      record.loop = 1;
      clk_control_stopwatch(&record.watch, CLK_RESTART);
      exanim_set_motion(icon, EXOBJ_ROLE_DISPLAY, &record);
      ++moving;
    }
    ok_ = ok_ && moving == icons;
    if (ok_) exwind_update_screen();
    // Every object must really move, or the figures mean nothing.
    Point before{}, after{};
    ok_ = ok_ && exobj_get_object_centre(first_icon(), EXOBJ_ROLE_DISPLAY, &before);
    step(false);
    ok_ = ok_ && exobj_get_object_centre(first_icon(), EXOBJ_ROLE_DISPLAY, &after) &&
          (before.x != after.x || before.y != after.y);
  }
  static NodeId first_icon() { return node_get_first_child(ndworld_node(1, NODE_ROOT)); }
  ~MotionBenchRun() { headless_close(&run_); }
  bool ok() const { return ok_; }

  // Seconds of one step; the screen is updated afterwards, untimed unless
  // asked, so that the redraw lists do not grow from step to step.
  double step(bool timed_update) {
    pclock_advance(kMotionBenchTick);
    const auto start = MotionBenchClock::now();
    const int32_t busy = exmotion_task(0, 0);
    benchmark::DoNotOptimize(busy);
    if (timed_update) exwind_update_screen();
    const double seconds = bench_seconds_since(start);
    if (!timed_update) exwind_update_screen();
    return seconds;
  }
  // The best of many steps.
  double best_step(bool timed_update) {
    double best = 1e9;
    for (int32_t i = 0; i < kMotionBenchSteps; ++i) best = std::min(best, step(timed_update));
    return best;
  }

 private:
  HeadlessRun run_;
  bool ok_ = false;
};

double motion_bench_frame_copy() {
  std::vector<uint32_t> a(kMotionBenchWidth * kMotionBenchHeight, 1), b(a.size());
  double best = 1e9;
  for (int32_t i = 0; i < 200; ++i) {
    const auto start = MotionBenchClock::now();
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    best = std::min(best, bench_seconds_since(start));
  }
  return best;
}

// Times one step per iteration (with the update when asked) of a run of
// that many icons; the best step's seconds, or 0 when it could not run.
double motion_bench_best(benchmark::State& state, int32_t icons, bool update) {
  MotionBenchRun run(icons);
  if (!run.ok()) {
    state.SkipWithError("the piece could not be built or run");
    return 0;
  }
  double best = 1e9;
  for (auto _ : state) {
    const double seconds = run.step(update);
    best = std::min(best, seconds);
    state.SetIterationTime(seconds);
  }
  return best;
}

void BM_MotionStep(benchmark::State& state) {
  const auto icons = static_cast<int32_t>(state.range(0));
  if (const double best = motion_bench_best(state, icons, false)) state.counters["ns_per_object"] = best * 1e9 / icons;
}
BENCHMARK(BM_MotionStep)->Arg(10)->Arg(100)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Both sizes in turn; the best step of each gives the ratio.
void BM_MotionStepRatio(benchmark::State& state) {
  // The best step of a fresh run per moving object; 0 when it could not run.
  const auto per_object = [](int32_t icons) {
    MotionBenchRun run(icons);
    return run.ok() ? run.best_step(false) / icons : 0.0;
  };
  double small = 1e9, large = 1e9;
  for (auto _ : state) {
    const double ten = per_object(10), hundred = per_object(100);
    if (ten <= 0 || hundred <= 0) {
      state.SkipWithError("the piece could not be built or run");
      return;
    }
    small = std::min(small, ten);
    large = std::min(large, hundred);
  }
  state.counters["x_small"] = large / small;
}
BENCHMARK(BM_MotionStepRatio)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MotionStepAndUpdate50(benchmark::State& state) {
  if (const double best = motion_bench_best(state, 50, true)) state.counters["x_memcpy"] = best / motion_bench_frame_copy();
}
BENCHMARK(BM_MotionStepAndUpdate50)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
