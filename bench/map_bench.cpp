// The cost of a map of N icons in one column (every tenth an Interaction
// with eight responses): its window registered, the whole map drawn with
// map2_measure_or_draw into an 8-bit memory dc, and map2_get_icon_y asked
// of every icon on the flowline and every response. The counter
// "us_per_icon" is the cost of one icon in the fastest of five runs; at
// 2,000 the label gives the ratio to the cost at 200, which stays within
// 1.5 while no step grows with the column's length.
//
// The same map edited: a hit test at every glyph (flowline icons and shown
// responses), Select All then deselect all, and every run of ten icons on
// the flowline grouped into a Map and ungrouped again. Each prints its cost
// per icon and, at 2,000, the ratio to 200.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_hooks.h"
#include "bench_store.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/set.h"
#include "flowline/map2.h"
#include "flowline/map3.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pwin.h"
#include "desk/wnd.h"

namespace {

constexpr int32_t kMapBenchWidth = 360;
constexpr int32_t kMapBenchResponses = 8;

double g_cost_at_200 = 0;

// The piece's top map with n icons; the icons on the flowline and their
// responses, in order, into icons.
bool build(BenchStore& store, int32_t n, std::vector<NodeId>* icons, int32_t* height) {
  const std::string path = (store.folder() / ("map" + std::to_string(n) + ".kvp")).string();
  if (!piecebld_create(1, path.c_str())) return false;
  const NodeId root = piecebld_root(1);
  for (int32_t i = 0; i < n; ++i) {
    const bool asks = i % 10 == 9;
    const NodeId icon = piecebld_add(root, asks ? NODE_INTERACTION : NODE_DISPLAY, ("Icon " + std::to_string(i)).c_str());
    if (!icon) return false;
    icons->push_back(icon);
    for (int32_t r = 0; asks && r < kMapBenchResponses; ++r) {
      const NodeId response = piecebld_add(icon, NODE_MAP, ("Response " + std::to_string(r)).c_str());
      if (!response) return false;
      icons->push_back(response);
    }
  }
  // A client tall enough for the whole column.
  Map2LayoutCursor cursor{};
  map2_layout_begin(&cursor, root, 2);
  while (map2_layout_next(&cursor)) {
  }
  *height = cursor.y + 40;
  // The stored height is an i16: a longer column goes on below the client
  // (laid out and drawn all the same, outside the surface).
  *height = std::min(*height, 32000);
  const int32_t place[4] = {39, 4, kMapBenchWidth, *height};
  uint8_t bytes[8];
  for (int32_t i = 0; i < 4; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(place[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((place[i] >> 8) & 0xFF);
  }
  return ndgroup_set_prop(root, NODE_PROP_MAP_PLACE, bytes, sizeof bytes) == 0;
}

// A piece of n icons shown in a map window; closed again when it ends.
struct MapBenchPiece {
  BenchStore store;
  std::vector<NodeId> icons;
  int32_t height = 0;
  NodeId root = 0;
  WindowId window = 0;

  MapBenchPiece(const char* name, int32_t n) : store(name) {
    pgdi_set_screen_depth(8);
    fontstk_init();
    map2_fit_layout_to_font();
    wnd_init();
    if (!build(store, n, &icons, &height)) return;
    root = piecebld_root(1);
    window = pwin_create({"MapBenchWindow", "", {0, 0, kMapBenchWidth, 200}, 0, 0, PWIN_STYLE_POPUP, false});
    wnd_register(window, WND_KIND_MAP, static_cast<int32_t>(root));
    map2_add_branch_lists(root, window);
  }
  ~MapBenchPiece() {
    if (!window) return;
    map2_remove_all_branch_lists();
    wnd_unregister(window);
    pwin_destroy(window);
    piecebld_close(1);
  }
  MapBenchPiece(const MapBenchPiece&) = delete;
  MapBenchPiece& operator=(const MapBenchPiece&) = delete;
};

void BM_MapDrawAndPositions(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  MapBenchPiece piece("map", n);
  if (!piece.window) {
    state.SkipWithError("the piece could not be built");
    return;
  }
  const NodeId root = piece.root;
  const std::vector<NodeId>& icons = piece.icons;
  const int32_t height = piece.height;
  const GdiId bitmap = pbmp_create(kMapBenchWidth, height, 8);
  const GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  double best = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    map2_measure_or_draw(dc, root, 1);
    int64_t sum = 0;
    for (NodeId icon : icons) sum += map2_get_icon_y(icon);
    const double seconds = bench_seconds_since(start);
    benchmark::DoNotOptimize(sum);
    if (sum == 0) {
      state.SkipWithError("no icon has a position");
      break;
    }
    if (best == 0 || seconds < best) best = seconds;
    state.SetIterationTime(seconds);
  }
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
  const double per = best * 1e6 / n;
  state.counters["us_per_icon"] = per;
  if (n == 200) g_cost_at_200 = per;
  if (n == 2000 && g_cost_at_200 > 0) state.SetLabel("x200 = " + std::to_string(per / g_cost_at_200));
}

BENCHMARK(BM_MapDrawAndPositions)->Arg(200)->Arg(2000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- editing ---------------------------------------------------------------

enum MapBenchEdit { kMapBenchHit, kMapBenchSelect, kMapBenchGroup };
double g_edit_cost_at_200[3] = {};

// One pass of the edit over the map; false when it went wrong.
bool map_bench_edit_pass(int32_t edit, WindowId window, NodeId root, const std::vector<NodeId>& icons) {
  switch (edit) {
    case kMapBenchHit: {
      int64_t hits = 0;
      for (NodeId icon : icons) {
        const PPoint at{map2_get_icon_x(icon), map2_get_icon_y(icon)};
        if (at.x == 0) continue;  // a response scrolled out of view
        hits += map2_hit_test(window, at).icon == icon ? 1 : 0;
      }
      return hits > 0;
    }
    case kMapBenchSelect:
      if (!maputil_select_all(window)) return false;
      maputil_deselect_all(window);
      return maputil_get_selection(1, nullptr, 0) == 0;
    default: {
      std::vector<NodeId> line;
      for (NodeId n = node_get_list_head(root, 2); n; n = node_get_next(n)) line.push_back(n);
      const MemHandle set = set_new();
      bool ok = set != 0;
      for (size_t first = 0; ok && first + 10 <= line.size(); first += 10) {
        set_clear(set);
        for (size_t i = first; i < first + 10; ++i) set_add(set, static_cast<uint16_t>(line[i] & 0xFFFF));
        const NodeId group = map3_group_icons(window, root, set, nullptr);
        ok = group != 0;
        set_clear(set);
        if (ok) ok = set_add(set, static_cast<uint16_t>(group & 0xFFFF)) != 0;
        char title[411];
        bool ungrouped = false;
        if (ok) map3_ungroup_icon(window, root, set, title, sizeof title, &ungrouped);
        ok = ok && ungrouped;
        maputil_clear_selection_sets();
      }
      if (set) set_free(set);
      return ok;
    }
  }
}

void BM_MapEditing(benchmark::State& state) {
  const int32_t edit = static_cast<int32_t>(state.range(0));
  const int32_t n = static_cast<int32_t>(state.range(1));
  MapBenchPiece piece("mapedit", n);
  if (!piece.window || !maputil_create_selection_sets()) {
    state.SkipWithError("the piece could not be built");
    return;
  }
  double best = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = map_bench_edit_pass(edit, piece.window, piece.root, piece.icons);
    const double seconds = bench_seconds_since(start);
    if (!ok) {
      state.SkipWithError("the edit went wrong");
      break;
    }
    if (best == 0 || seconds < best) best = seconds;
    state.SetIterationTime(seconds);
  }
  maputil_free_selection_sets();
  const double per = best * 1e6 / n;
  state.counters["us_per_icon"] = per;
  if (n == 200) g_edit_cost_at_200[edit] = per;
  if (n == 2000 && g_edit_cost_at_200[edit] > 0) {
    state.SetLabel("x200 = " + std::to_string(per / g_edit_cost_at_200[edit]));
  }
}

// Arguments: the edit (0 hit tests, 1 select and deselect all, 2 group and
// ungroup), the icons on the flowline.
BENCHMARK(BM_MapEditing)
    ->Args({kMapBenchHit, 200})
    ->Args({kMapBenchHit, 2000})
    ->Args({kMapBenchSelect, 200})
    ->Args({kMapBenchSelect, 2000})
    ->Args({kMapBenchGroup, 200})
    ->Args({kMapBenchGroup, 2000})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
