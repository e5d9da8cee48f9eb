// The cost of a library window over a library of N icons: the window
// opened and filled (clwnd_refill, sorted by title), every row drawn once
// with clwnd_draw_row into a memory dc, and the rows sorted again by date.
// The counter "us_per_icon" is the cost of one icon in the fastest of five
// runs; at 2,000 the label gives the ratio to the cost at 200, which stays
// within 1.5 while no step grows faster than the library.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "bench_hooks.h"
#include "bench_store.h"
#include "core/noderec.h"
#include "flowline/clwnd.h"
#include "graphics/fontstk.h"
#include "model/clib.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "desk/wnd.h"

namespace {

constexpr int32_t kLibraryBenchWorld = 9;
constexpr int32_t kLibraryBenchWidth = 600;
double g_library_cost_at_200 = 0;

// A library file of n icons with titles in no order and every third one
// stamped; its library number, 0 on failure.
int32_t library_bench_build(const BenchStore& store, int32_t n) {
  SpecRoot* spec = store.spec("lib" + std::to_string(n) + ".kvl");
  const ErrorCode error = ndworld_open_file(kLibraryBenchWorld, spec, version_stamp_handler, VERSION_KIND_LIBRARY);
  fspglue_free_spec(spec);
  if (error) return 0;
  const NodeId top = ndworld_node(kLibraryBenchWorld, NODE_LIBRARY_ROOT);
  uint32_t mix = 12345;
  for (int32_t i = 0; i < n; ++i) {
    mix = mix * 1103515245u + 12345u;
    const std::string title = "Icon " + std::to_string(mix % 100000);
    const NodeId icon = node_create(kLibraryBenchWorld, i % 2 ? NODE_DISPLAY : NODE_CALC, title.c_str(), 0);
    if (!icon || node_link_at(icon, top, 2, i + 1) != 1) return 0;
    node_set_change_stamp(icon, i % 3 ? 0 : 3000000000u + mix % 1000000);
  }
  return cllibs_new_entry(0, kLibraryBenchWorld, nullptr);
}

void BM_LibraryWindow(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  BenchStore store("library");
  pgdi_set_screen_depth(32);
  fontstk_init();
  wnd_init();
  cllibs_init();
  clib_init();
  const int32_t library = library_bench_build(store, n);
  if (!library || !clwnd_register_class()) {
    state.SkipWithError("the library could not be built");
    return;
  }
  const WindowId window = clwnd_open_library_window(library, 0);
  if (!window) {
    state.SkipWithError("the window could not be opened");
    return;
  }
  const GdiId bitmap = pbmp_create(kLibraryBenchWidth, 64, 32);
  const GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  LibraryRecord* record = cllibs_get_library(library);
  double best = 0;
  for (auto _ : state) {
    record->placement[4] = static_cast<int16_t>(CLWND_KEY_TITLE);
    const auto start = std::chrono::steady_clock::now();
    clwnd_refill(window);
    for (NodeId icon : clwnd_row_icons(window)) clwnd_draw_row(window, dc, icon, 0, kLibraryBenchWidth);
    record->placement[4] = static_cast<int16_t>(CLWND_KEY_DATE);
    clwnd_sort(window);
    const double seconds = bench_seconds_since(start);
    if (static_cast<int32_t>(clwnd_row_icons(window).size()) != n) {
      state.SkipWithError("the window lost rows");
      break;
    }
    if (best == 0 || seconds < best) best = seconds;
    state.SetIterationTime(seconds);
  }
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
  clwnd_reset();
  ndworld_close_file(kLibraryBenchWorld);
  clib_free();
  cllibs_free();
  const double per = best * 1e6 / n;
  state.counters["us_per_icon"] = per;
  if (n == 200) g_library_cost_at_200 = per;
  if (n == 2000 && g_library_cost_at_200 > 0) state.SetLabel("x200 = " + std::to_string(per / g_library_cost_at_200));
}

BENCHMARK(BM_LibraryWindow)->Arg(200)->Arg(2000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
