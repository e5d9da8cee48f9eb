// The cost of showing Display icons: a piece of 200 Display icons on a 640 x
// 480 presentation (rectangles, ovals, lines, text and 8-bit pictures, the
// pictures alternately inline and in records of their own), ending at a
// Wait icon, run headless with the clock frozen and no trace observer.
// - BM_DisplayUpdate200 times one screen update that shows all 200
//   displays (the whole presentation invalidated), drawn through the bitmap
//   render cache;
// - BM_DisplayShowAndUpdate200 times making all 200 display objects again
//   from their graphics (exdisp_show_display) and the one update that shows
//   them.
// Each prints its best time over the best memcpy of one 640 x 480 frame of
// 32-bit pixels as "x_memcpy" (the update's goal: at most 30), and that
// time per display as "us_per_display".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "bench_store.h"
#include "engine/ex.h"
#include "engine/exdisp.h"
#include "engine/exexec.h"
#include "engine/exkernel.h"
#include "engine/extrace.h"
#include "engine/exwind.h"
#include "engine/task.h"
#include "graphics/dispobj.h"
#include "graphics/pigapi.h"
#include "graphics/pigutl.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pdib.h"
#include "platform/pmem.h"
#include "shell/headless.h"

namespace {

constexpr int32_t kDisplayBenchWidth = 640;
constexpr int32_t kDisplayBenchHeight = 480;
constexpr int32_t kDisplayBenchIcons = 200;
constexpr int32_t kDisplayBenchKinds = 5;
// The presentation size option of the piece's root: 3 is 640 x 480.
constexpr int32_t kDisplayBenchScreen640 = 3;
// 48 x 48 pictures stay inline; 96 x 72 ones go into records.
constexpr int32_t kDisplayBenchSmall = 48;
constexpr int32_t kDisplayBenchLargeWidth = 96;
constexpr int32_t kDisplayBenchLargeHeight = 72;

using DisplayBenchClock = std::chrono::steady_clock;

// A packed 8-bit picture with a full colour table.
PackedDib display_bench_picture(int32_t width, int32_t height, uint32_t seed) {
  PDibHeader h{};
  h.size = PDIB_HEADER_SIZE;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bit_count = 8;
  h.clr_used = 256;
  const size_t stride = pdib_row_stride(width, 8);
  std::vector<uint8_t> bytes(PDIB_HEADER_SIZE + 256 * 4 + stride * static_cast<size_t>(height), 0);
  pdib_write_header(h, bytes);
  for (int32_t i = 0; i < 256; ++i) {
    uint8_t* q = bytes.data() + PDIB_HEADER_SIZE + i * 4;
    q[0] = static_cast<uint8_t>(i);
    q[1] = static_cast<uint8_t>(255 - i);
    q[2] = static_cast<uint8_t>(i * 7 + seed);
  }
  uint8_t* bits = bytes.data() + PDIB_HEADER_SIZE + 256 * 4;
  for (size_t i = 0; i < stride * static_cast<size_t>(height); ++i) bits[i] = static_cast<uint8_t>(i * 31 + seed);
  PackedDib picture = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  if (picture) std::memcpy(pmem_address(picture), bytes.data(), bytes.size());
  return picture;
}

struct DisplayBenchPiece {
  BenchStore store{"display"};
  std::string path;
  bool built = false;

  DisplayBenchPiece() {
    task_init();
    // The program's start-up turns the bitmap render cache on.
    pigutl_init();
    path = (store.folder() / "displays.kvp").string();
    built = build();
  }
  ~DisplayBenchPiece() {
    pigutl_shutdown();
    task_free();
  }

  bool build() {
    if (!piecebld_create(1, path.c_str())) return false;
    const NodeId root = piecebld_root(1);
    bool ok = piecebld_set_option(root, NODE_ATTR_SCREEN_SIZE, kDisplayBenchScreen640);
    uint32_t seed = 12345;
    auto next = [&seed](int32_t n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int32_t i = 0; ok && i < kDisplayBenchIcons; ++i) {
      const NodeId icon = piecebld_add(root, NODE_DISPLAY, ("D" + std::to_string(i)).c_str());
      PiecebldGraphics g{};
      ok = icon != 0 && piecebld_graphics_begin(&g, icon);
      if (!ok) break;
      const int32_t w = 20 + next(100), h = 20 + next(80);
      const int32_t x = next(kDisplayBenchWidth - w), y = next(kDisplayBenchHeight - h);
      pigapi_set_fill_color(&g.stream, static_cast<ColorRef>(next(0xFFFFFF)));
      switch (i % kDisplayBenchKinds) {
        case 0: piecebld_rect(&g, Rect{x, y, x + w, y + h}); break;
        case 1: piecebld_oval(&g, Rect{x, y, x + w, y + h}); break;
        case 2: piecebld_line(&g, x, y, x + w, y + h); break;
        case 3: piecebld_text(&g, Rect{x, y, x + 120, y + 40}, "Display text in a frame"); break;
        default: {
          const bool large = (i / kDisplayBenchKinds) % 2 != 0;
          const int32_t pw = large ? kDisplayBenchLargeWidth : kDisplayBenchSmall;
          const int32_t ph = large ? kDisplayBenchLargeHeight : kDisplayBenchSmall;
          const int32_t px = next(kDisplayBenchWidth - pw), py = next(kDisplayBenchHeight - ph);
          PackedDib picture = display_bench_picture(pw, ph, static_cast<uint32_t>(i));
          ok = picture && pigapi_write_bitmap(&g.stream, picture, 0, Rect{0, 0, pw, ph},
                                              Rect{px, py, px + pw, py + ph}) == PIG_OK;
          if (picture) pmem_free(picture);
          break;
        }
      }
      ok = piecebld_graphics_end(&g) && ok;
    }
    const NodeId wait = ok ? piecebld_add(root, NODE_WAIT, "W") : 0;
    ok = ok && wait != 0 && piecebld_set_option(wait, NODE_ATTR_WAIT_FOR_CLICK, 1) && piecebld_save(1);
    piecebld_close(1);
    return ok;
  }
};

DisplayBenchPiece& display_bench_piece() {
  static DisplayBenchPiece instance;
  return instance;
}

// The run, waiting at the Wait with every display shown.
class DisplayBenchRun {
 public:
  DisplayBenchRun() {
    ok_ = display_bench_piece().built && headless_open(&run_, display_bench_piece().path) == 0 &&
          headless_start(&run_) == 0;
    extrace_set_observer(nullptr, nullptr);
    for (NodeId icon = node_get_first_child(ndworld_node(1, NODE_ROOT)); icon; icon = node_get_next(icon)) {
      if (node_get_type(icon) == NODE_DISPLAY) icons_.push_back(icon);
    }
    for (int64_t steps = 0; ok_ && exkernel_state() != EXKERNEL_WAITING && steps < 100000; ++steps) {
      ex_run_kernel();
    }
    ok_ = ok_ && exkernel_state() == EXKERNEL_WAITING && static_cast<int32_t>(icons_.size()) == kDisplayBenchIcons;
    if (ok_) exwind_update_screen();
  }
  ~DisplayBenchRun() { headless_close(&run_); }
  bool ok() const { return ok_; }

  // One update showing the whole presentation.
  void update_all() {
    exwind_invalidate_all();
    exwind_update_screen();
  }
  // Erases every display (untimed), then makes all of them again and shows
  // them in one update; seconds of the second part.
  double show_all() {
    exwind_erase_all();
    exwind_update_screen();
    dispobj_purge_erased(dispobj_presentation_list(), 1);
    const auto start = DisplayBenchClock::now();
    for (NodeId icon : icons_) exdisp_show_display(icon, EXDISP_REPLACE | EXDISP_LAYER_IN_PLACE);
    exwind_update_screen();
    return bench_seconds_since(start);
  }

 private:
  HeadlessRun run_;
  bool ok_ = false;
  std::vector<NodeId> icons_;
};

// Seconds of one memcpy of a frame: the best of many, so that a busy
// machine still gives a stable ratio.
double display_bench_frame_copy() {
  std::vector<uint32_t> a(kDisplayBenchWidth * kDisplayBenchHeight, 1), b(a.size());
  constexpr int32_t kRounds = 200;
  double best = 1e9;
  for (int32_t i = 0; i < kRounds; ++i) {
    const auto start = DisplayBenchClock::now();
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    best = std::min(best, bench_seconds_since(start));
  }
  return best;
}

// Prints the best time of one iteration over the best frame copy.
void display_bench_report(benchmark::State& state, double best) {
  state.counters["x_memcpy"] = best / display_bench_frame_copy();
  state.counters["us_per_display"] = best * 1e6 / kDisplayBenchIcons;
}

void BM_DisplayUpdate200(benchmark::State& state) {
  DisplayBenchRun run;
  if (!run.ok()) {
    state.SkipWithError("the piece could not be built or run");
    return;
  }
  run.update_all();  // the pictures go into the render cache
  double best = 1e9;
  for (auto _ : state) {
    const auto start = DisplayBenchClock::now();
    run.update_all();
    const double seconds = bench_seconds_since(start);
    best = std::min(best, seconds);
    state.SetIterationTime(seconds);
  }
  display_bench_report(state, best);
}
BENCHMARK(BM_DisplayUpdate200)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DisplayShowAndUpdate200(benchmark::State& state) {
  DisplayBenchRun run;
  if (!run.ok()) {
    state.SkipWithError("the piece could not be built or run");
    return;
  }
  double best = 1e9;
  for (auto _ : state) {
    const double seconds = run.show_all();
    best = std::min(best, seconds);
    state.SetIterationTime(seconds);
  }
  display_bench_report(state, best);
}
BENCHMARK(BM_DisplayShowAndUpdate200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
