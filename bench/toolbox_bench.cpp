// The cost of editing a display of N rectangles with the toolbox, in the
// program started to its main window with the piece open: the display
// opened for editing (its list converted to toolbox objects), a hit search
// at every object's centre through the presentation list (which the editing
// layer passes to the edited objects), one object moved, and the display
// closed (the objects written back under a new record number). The counter
// "hits" says how many centres hit an object (each does once the shape
// procedures answer hit tests); the counter
// "us_per_object" is the cost of one object in the fastest of five runs; at
// 1,000 the label gives the ratio to the cost at 100, which stays within
// 1.5 while no step grows faster than the number of objects. The tool
// engine's benchmark times, on the display open with all N objects
// selected, an arrow-key nudge of all of them, Undo, Group and Ungroup.
// The pointer's benchmark times, on the display open with all N objects
// selected, a query of the fill attributes and two drags of all of them by
// the pointer (a press, ten moves and a release): with outlines, and live
// after the press was held. The clipboard's benchmark times, on the display
// open, Select All, Copy and two Pastes of all N objects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bench_hooks.h"
#include "bench_store.h"
#include "engine/task.h"
#include "flowline/image.h"
#include "flowline/tbattrib.h"
#include "flowline/tbclp.h"
#include "flowline/tbpoint.h"
#include "flowline/tbdo.h"
#include "flowline/tbgroup.h"
#include "flowline/tbtools.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/sim.h"
#include "platform/pclock.h"
#include "piece/piecebld.h"
#include "platform/pwin.h"
#include "flowline/tbar.h"
#include "shell/close.h"
#include "shell/mainwnd.h"
#include "shell/init.h"
#include "shell/open.h"
#include "shell/quit.h"
#include "shell/winmain.h"

namespace {

constexpr int32_t kToolboxBenchColumns = 25;
constexpr int32_t kToolboxBenchSize = 16;
constexpr int32_t kToolboxBenchStep = 20;

double g_toolbox_cost_at_100 = 0;

// The object centres of the grid of n rectangles.
Point toolbox_bench_centre(int32_t i) {
  const int32_t left = (i % kToolboxBenchColumns) * kToolboxBenchStep;
  const int32_t top = (i / kToolboxBenchColumns) * kToolboxBenchStep;
  return Point{left + kToolboxBenchSize / 2, top + kToolboxBenchSize / 2};
}

// A piece whose one Display icon holds n rectangles in a grid.
bool toolbox_bench_build(const std::string& path, int32_t n) {
  if (!piecebld_create(2, path.c_str())) return false;
  const NodeId icon = piecebld_add(piecebld_root(2), NODE_DISPLAY, "Grid");
  PiecebldGraphics g{};
  if (!icon || !piecebld_graphics_begin(&g, icon)) return false;
  for (int32_t i = 0; i < n; ++i) {
    const Point c = toolbox_bench_centre(i);
    const int32_t half = kToolboxBenchSize / 2;
    piecebld_rect(&g, Rect{c.x - half, c.y - half, c.x + half, c.y + half});
  }
  return piecebld_graphics_end(&g) && piecebld_save(2) && piecebld_close(2);
}

// One pass: open, a hit at every centre, one object moved, close. The hits
// found, or -1 when a step failed.
int32_t toolbox_bench_pass(NodeId icon, int32_t n) {
  if (!image_open_display(icon)) return -1;
  int32_t hits = 0;
  for (int32_t i = 0; i < n; ++i) {
    const Point c = toolbox_bench_centre(i);
    DisplayMessageBlock block{};
    block.x = c.x;
    block.y = c.y;
    block.code = DISPOBJ_SHOWN;
    if (dispobj_find_at_point(dispobj_presentation_list(), &block)) ++hits;
  }
  DisplayList* list = tbwind_object_list();
  if (!list || !dmlist_lock(list)) return -1;
  DisplayObject* first = dispobj_of(dmlist_first(list));
  const Rect was = first->bounds;
  first->bounds = Rect{was.left + 1, was.top + 1, was.right + 1, was.bottom + 1};
  dmlist_unlock(list);
  image_mark_modified();
  return image_close_display() ? hits : -1;
}

// The tool engine over the display's n objects, all selected as it opens:
// an arrow-key nudge of all of them, Undo, Group and Ungroup. Seconds, or
// -1 when a step failed.
double toolbox_bench_engine_pass(NodeId icon, int32_t n) {
  if (!image_open_display(icon)) return -1;
  const auto start = std::chrono::steady_clock::now();
  const int32_t moved = tbtools_nudge_selection(1, 0);
  tbdo_undo();
  tbdo_select_all(tbwind_object_list(), 1);
  tbgroup_group();
  tbgroup_ungroup();
  const double seconds = bench_seconds_since(start);
  DisplayList* list = tbwind_object_list();
  int32_t shown = 0;
  if (list && dmlist_lock(list)) {
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) shown += (dispobj_of(m)->flags & DISPOBJ_SHOWN) ? 1 : 0;
    dmlist_unlock(list);
  }
  tbdo_clear_undo();
  const bool closed = image_close_display() != 0;
  return moved && shown == n && closed ? seconds : -1;
}

// A drag of the selection by the pointer from the first object's centre
// ten pixels down and right (back again when live): live after the hold
// timer ran out, else with outlines.
bool toolbox_bench_drag(bool live) {
  const WindowId window = sim_get_window();
  const Point c = toolbox_bench_centre(0);
  const int32_t from = live ? 10 : 0;
  const int32_t step = live ? -1 : 1;
  auto send = [window](int32_t message, int32_t x, int32_t y) {
    ToolEvent event{};
    event.x = event.raw_x = x;
    event.y = event.raw_y = y;
    tbwind_dispatch_event(window, &event, message);
  };
  send(TOOL_PRESS, c.x + from, c.y + from);
  if (tbpoint_state() != 1) return false;
  if (live) {
    for (int32_t i = 0; i < 2; ++i) {
      pclock_advance(TBPOINT_HOLD_MS);
      task_run_due(TASK_TOOLBOX);
    }
  }
  for (int32_t i = 1; i <= 10; ++i) send(TOOL_MOVE, c.x + from + step * i, c.y + from + step * i);
  const bool outline = tbpoint_outline_mode();
  send(TOOL_RELEASE, c.x + from + step * 10, c.y + from + step * 10);
  return outline != live;
}

// The pointer over the display's n objects, all selected as it opens: the
// fill attributes asked, a drag with outlines and a live one. Seconds, or
// -1 when a step failed.
double toolbox_bench_pointer_pass(NodeId icon, int32_t /*n*/) {
  if (!image_open_display(icon)) return -1;
  tbdo_select_all(tbwind_object_list(), 1);
  pclock_freeze(1000);
  const auto start = std::chrono::steady_clock::now();
  GraphicStyle style{};
  tbattrib_get_attributes(0x3000000, &style, nullptr, nullptr);
  const bool dragged = toolbox_bench_drag(false) && toolbox_bench_drag(true);
  const double seconds = bench_seconds_since(start);
  pclock_unfreeze();
  tbdo_clear_undo();
  const bool closed = image_close_display() != 0;
  return dragged && closed ? seconds : -1;
}

// The shown objects after the last clipboard pass.
int32_t g_toolbox_clipboard_shown = 0;

// The clipboard over the display's n objects: Select All, Copy, and Paste
// twice (the copies hidden again before the display closes). Seconds, or -1 when a step
// failed.
double toolbox_bench_clipboard_pass(NodeId icon, int32_t n) {
  if (!image_open_display(icon)) return -1;
  const auto start = std::chrono::steady_clock::now();
  tbdo_select_all(tbwind_object_list(), 1);
  const int32_t copied = tbclp_copy(0);
  tbclp_paste(0);
  tbclp_paste(0);
  const double seconds = bench_seconds_since(start);
  // The pasted copies are hidden again, so that every pass starts from n.
  int32_t shown = 0;
  DisplayList* list = tbwind_object_list();
  if (list && dmlist_lock(list)) {
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      DisplayObject* o = dispobj_of(m);
      if (!(o->flags & DISPOBJ_SHOWN)) continue;
      if (++shown > n) o->flags &= static_cast<uint16_t>(~DISPOBJ_SHOWN);
    }
    dmlist_unlock(list);
  }
  tbdo_clear_undo();
  const bool closed = image_close_display() != 0;
  g_toolbox_clipboard_shown = shown;
  return copied && shown == 3 * n && closed ? seconds : -1;
}

// Runs a pass over a piece of n rectangles, started and stopped around it;
// the fastest pass's cost per object in microseconds (0 when skipped).
template <typename Pass>
double toolbox_bench_run(benchmark::State& state, const char* name, Pass pass) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::string leaf = "korvana-";
  leaf.append(name).append("-bench-").append(std::to_string(n));
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / leaf;
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "grid.kvp").string();
  quit_reset();
  if (!init_core() || !init_tables() || !init_user_interface(WINMAIN_SHOW_NORMAL)) {
    state.SkipWithError("the program could not start");
    return 0;
  }
  if (!toolbox_bench_build(path, n)) {
    state.SkipWithError("the piece could not be built");
    return 0;
  }
  SpecRoot* spec = nullptr;
  fspglue_new_spec_from_path(ppath_from_host(path).c_str(), &spec);
  const ErrorCode opened = open_open_file(spec, nullptr, 0);
  fspglue_free_spec(spec);
  const NodeId icon = opened ? 0 : piecebld_find(1, "Grid");
  double best = 0;
  for (auto _ : state) {
    if (!icon) {
      state.SkipWithError("the piece could not be opened");
      break;
    }
    const double seconds = pass(icon, n);
    if (seconds < 0) {
      state.SkipWithError("the display could not be edited");
      break;
    }
    if (best == 0 || seconds < best) best = seconds;
    state.SetIterationTime(seconds);
  }
  close_piece_now();
  if (tbar_current()) tbar_delete_toolbar(tbar_current());
  if (main_get_window()) pwin_destroy(main_get_window());
  PMessage drop{};
  while (pwin_peek(&drop, 0, 0, 0, true)) {
  }
  quit_shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  const double per = best * 1e6 / n;
  state.counters["us_per_object"] = per;
  return per;
}

void toolbox_bench_ratio(benchmark::State& state, double per, double* at_100) {
  if (state.range(0) == 100) *at_100 = per;
  if (state.range(0) == 1000 && *at_100 > 0) state.SetLabel("x100 = " + std::to_string(per / *at_100));
}

void BM_ToolboxEditing(benchmark::State& state) {
  int32_t hits = 0;
  const double per = toolbox_bench_run(state, "toolbox", [&hits](NodeId icon, int32_t n) {
    const auto start = std::chrono::steady_clock::now();
    hits = toolbox_bench_pass(icon, n);
    return hits < 0 ? -1.0 : bench_seconds_since(start);
  });
  state.counters["hits"] = hits;
  toolbox_bench_ratio(state, per, &g_toolbox_cost_at_100);
}

double g_toolbox_engine_cost_at_100 = 0;

void BM_ToolEngine(benchmark::State& state) {
  const double per = toolbox_bench_run(state, "tool-engine", toolbox_bench_engine_pass);
  toolbox_bench_ratio(state, per, &g_toolbox_engine_cost_at_100);
}

double g_toolbox_pointer_cost_at_100 = 0;

void BM_Pointer(benchmark::State& state) {
  const double per = toolbox_bench_run(state, "pointer", toolbox_bench_pointer_pass);
  toolbox_bench_ratio(state, per, &g_toolbox_pointer_cost_at_100);
}

double g_toolbox_clipboard_cost_at_100 = 0;

void BM_ToolboxClipboard(benchmark::State& state) {
  const double per = toolbox_bench_run(state, "clipboard", toolbox_bench_clipboard_pass);
  state.counters["shown"] = g_toolbox_clipboard_shown;
  toolbox_bench_ratio(state, per, &g_toolbox_clipboard_cost_at_100);
}

BENCHMARK(BM_ToolboxEditing)->Arg(100)->Arg(1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolEngine)->Arg(100)->Arg(1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pointer)->Arg(100)->Arg(1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolboxClipboard)->Arg(100)->Arg(1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
