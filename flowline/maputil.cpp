#include "flowline/maputil.h"

#include <algorithm>
#include <vector>

#include "flowline/image.h"
#include "flowline/map2.h"
#include "model/node.h"
#include "piece/hooks.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"
#include "shell/winda.h"
#include "shell/wnd.h"
#include "shell/wndpt.h"
#include "graphics/sim.h"

namespace {

std::vector<NodeId> g_selection;  // every world's selected icons, in selection order
NodeId g_title_icon = 0;
int16_t g_title_start = 0;
int16_t g_title_end = 0;
NodeId g_shown = 0;
NodeId g_opened = 0;

constexpr uint32_t kLibraryRootIndex = 2;

void maputil_reset_title_edit_state();
}  // namespace

int32_t maputil_begin_operation(int32_t /*operation*/) { return 1; }

void maputil_end_operation(int32_t /*operation*/) {}

NodeId maputil_get_window_map_icon(WindowId window) {
  switch (piece_hooks.wnd_get_kind(window)) {
    case WND_KIND_MAP:
      return static_cast<NodeId>(piece_hooks.wnd_get_value(window));
    case WND_KIND_LIBRARY: {
      // A library window's value is its world number.
      int32_t world = piece_hooks.wnd_get_value(window);
      return world > 0 && world <= NDWORLD_COUNT ? ndworld_node(world, kLibraryRootIndex) : 0;
    }
    default:
      return 0;
  }
}

bool maputil_is_icon_selected(NodeId icon) {
  return icon != 0 && std::find(g_selection.begin(), g_selection.end(), icon) != g_selection.end();
}

bool maputil_set_icon_selected(NodeId icon, bool on) {
  if (icon == 0) return true;
  auto at = std::find(g_selection.begin(), g_selection.end(), icon);
  if (!on) {
    if (at != g_selection.end()) g_selection.erase(at);
    return true;
  }
  if (at == g_selection.end()) g_selection.push_back(icon);
  return true;
}

void maputil_clear_selection(WindowId window) {
  NodeId map = window ? maputil_get_window_map_icon(window) : 0;
  if (map == 0) {
    g_selection.clear();
    return;
  }
  int32_t world = ndworld_node_world(map);
  std::erase_if(g_selection, [world](NodeId icon) { return ndworld_node_world(icon) == world; });
}

void maputil_select_icon(NodeId /*map*/, NodeId icon) { maputil_set_icon_selected(icon, true); }

int32_t maputil_get_selection(int32_t world, NodeId* out, int32_t capacity) {
  int32_t count = 0;
  for (NodeId icon : g_selection) {
    if (ndworld_node_world(icon) != world) continue;
    if (out && count < capacity) out[count] = icon;
    ++count;
  }
  return count;
}

void maputil_begin_title_edit(NodeId icon) {
  maputil_set_title_edit_state(0, 0);
  g_title_icon = icon;
  g_title_start = 0;
  g_title_end = 0;
}

NodeId maputil_title_edit_icon() { return g_title_icon; }

void maputil_end_title_edit() { g_title_icon = 0; }

int32_t maputil_end_text_edits(int32_t) {
  // The edit controls come with the map windows; an edit only named here
  // has no text that could be refused, unless a test refuses it.
  if (!maputil_end_text_edits_result()) return 0;
  maputil_end_title_edit();
  return 1;
}

void maputil_set_title_selection(int16_t start, int16_t end) {
  g_title_start = start;
  g_title_end = end;
}

void maputil_get_title_selection(int16_t* start, int16_t* end) {
  if (start) *start = g_title_start;
  if (end) *end = g_title_end;
}

namespace {

// The library world of an icon that is index 2 of its world or lies inside
// it; 0 for any other icon.
int32_t maputil_library_world(NodeId icon) {
  if (!icon) return 0;
  const int32_t world = ndworld_node_world(icon);
  if (world <= 0 || world > NDWORLD_COUNT) return 0;
  return node_is_within(icon, ndworld_node(world, kLibraryRootIndex)) ? world : 0;
}

// A presentation that covers the screen is asked to close before a map
// shows over it.
void maputil_close_full_screen_presentation() {
  const WindowId presentation = sim_get_window();
  if (presentation && wndpt_is_presentation_full_screen()) pwin_send(presentation, MSG_CLOSE, 0, 0);
}

}  // namespace

WindowId maputil_find_map_window(NodeId map) {
  if (const int32_t world = maputil_library_world(map)) return wnd_find(WND_KIND_LIBRARY, world);
  return map ? wnd_find(WND_KIND_MAP, static_cast<int32_t>(map)) : 0;
}

WindowId maputil_find_icon_window(NodeId icon) {
  if (const int32_t world = maputil_library_world(icon)) return wnd_find(WND_KIND_LIBRARY, world);
  const NodeId map = node_get_display_map(icon);
  return map ? wnd_find(WND_KIND_MAP, static_cast<int32_t>(map)) : 0;
}

void maputil_show_icon_in_map(NodeId icon) { maputil_show_icon(icon, 0); }

void maputil_show_icon(NodeId icon, WindowId behind) {
  g_shown = icon;
  if (const int32_t world = maputil_library_world(icon)) {
    maputil_close_full_screen_presentation();
    // The library window lists its icons; its selection is the icon.
    std::erase_if(g_selection, [world](NodeId n) { return ndworld_node_world(n) == world; });
    maputil_set_icon_selected(icon, true);
    return;
  }
  const NodeId map = node_get_display_map(icon);
  if (!node_is_valid(map)) return;
  maputil_close_full_screen_presentation();
  map2_open_ancestor_windows(icon, behind);
  const WindowId window = wnd_find(WND_KIND_MAP, static_cast<int32_t>(map));
  if (window && !behind) map2_activate_window(window);
  if (window) {
    maputil_clear_selection(window);
    ppaint_invalidate_rect(window, nullptr, true);
  }
  map2_scroll_to_branch(icon);
  maputil_select_icon(map, icon);
}

NodeId maputil_last_shown_icon() { return g_shown; }

int32_t maputil_open_icon(NodeId icon, int32_t /*mode*/, int32_t /*flags*/) {
  g_opened = icon;
  return 1;
}

NodeId maputil_last_opened_icon() { return g_opened; }

namespace {

// Half the width of the glyph column marked for redraw.
constexpr int32_t kMaputilGlyphHalf = 13;

void maputil_invalidate(NodeId icon, PRect rect) {
  const WindowId window = maputil_find_icon_window(icon);
  if (window && rect.right > rect.left && rect.bottom > rect.top) ppaint_invalidate_rect(window, &rect, true);
}

}  // namespace

void maputil_refresh_icon_title(NodeId icon) {
  // A branch's title is a line of its branching icon's title list.
  if (node_is_attached(icon)) {
    map2_invalidate_band(0, icon);
    return;
  }
  PRect rect = map2_get_icon_rect(icon);
  if (node_is_branching(icon)) rect = map2_get_band_rect(icon);
  maputil_invalidate(icon, rect);
}

void maputil_redraw_icon_glyph(NodeId icon) {
  if (node_is_attached(icon) || node_get_type(icon) == NODE_DECISION) {
    map2_invalidate_band(0, icon);
    return;
  }
  PRect rect = map2_get_icon_rect(icon);
  const int32_t x = map2_get_icon_x(icon);
  rect.left = x - kMaputilGlyphHalf;
  rect.right = x + kMaputilGlyphHalf;
  maputil_invalidate(icon, rect);
}

void maputil_reset() {
  g_selection.clear();
  g_title_icon = 0;
  g_title_start = g_title_end = 0;
  g_shown = g_opened = 0;
  maputil_reset_title_edit_state();
}

// ---- the in-place title edit's state and the dispatcher's actions on it ---

namespace {
int32_t g_maputil_title_changed = 0;
int32_t g_maputil_title_used = 0;
uint32_t g_maputil_title_message = 0;
int32_t g_maputil_end_result = 1;

void maputil_reset_title_edit_state() {
  g_maputil_title_changed = g_maputil_title_used = 0;
  g_maputil_title_message = 0;
  g_maputil_end_result = 1;
}
}  // namespace

void maputil_set_title_edit_state(int32_t changed, int32_t used) {
  g_maputil_title_changed = changed ? 1 : 0;
  g_maputil_title_used = used ? 1 : 0;
}

bool maputil_is_title_modified() { return g_title_icon != 0 && g_maputil_title_changed != 0; }

int32_t maputil_title_edit_used() { return g_title_icon ? g_maputil_title_used : 0; }

void maputil_cancel_title_edit() {
  maputil_end_title_edit();
  g_maputil_title_changed = g_maputil_title_used = 0;
}

void maputil_send_title_edit(uint32_t message) {
  if (g_title_icon) g_maputil_title_message = message;
}

uint32_t maputil_last_title_edit_message() { return g_maputil_title_message; }

void maputil_set_end_text_edits_result(int32_t result) { g_maputil_end_result = result ? 1 : 0; }

int32_t maputil_end_text_edits_result() { return g_maputil_end_result; }
