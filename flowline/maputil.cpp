// Map utilities: the map a window shows, showing and opening icons, and
// marking icons for redraw; see maputil.h. The selection is in
// maputil_sel.cpp, the title editor and the keys in maputil_title.cpp.
#include "flowline/maputil.h"

#include "flowline/clwnd.h"
#include "flowline/image.h"
#include "flowline/map2.h"
#include "model/node.h"
#include "piece/hooks.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "graphics/sim.h"

namespace {

NodeId g_shown = 0;

constexpr uint32_t kLibraryRootIndex = 2;
}  // namespace

NodeId maputil_get_window_map_icon(WindowId window) {
  switch (wnd_get_kind(window)) {
    case WND_KIND_MAP:
      return static_cast<NodeId>(wnd_get_value(window));
    case WND_KIND_LIBRARY: {
      // A library window's value is its world number.
      int32_t world = wnd_get_value(window);
      return world > 0 && world <= NDWORLD_COUNT ? ndworld_node(world, kLibraryRootIndex) : 0;
    }
    default:
      return 0;
  }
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
    maputil_set_library_selection_file(world);
    maputil_clear_file_selection(world);
    maputil_set_selected(icon, true);
    return;
  }
  const NodeId map = node_get_display_map(icon);
  if (!node_is_valid(map)) return;
  maputil_close_full_screen_presentation();
  map2_open_ancestor_windows(icon, behind);
  const WindowId window = wnd_find(WND_KIND_MAP, static_cast<int32_t>(map));
  if (window && !behind) map2_activate_window(window);
  if (window) {
    maputil_deselect_all(window);
    ppaint_invalidate_rect(window, nullptr, true);
  }
  map2_scroll_to_branch(icon);
  // The only selected icon, with its title open for typing.
  maputil_select_only(icon);
}

NodeId maputil_last_shown_icon() { return g_shown; }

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
  // A library icon's glyph is in its row, drawn again at once.
  if (const WindowId window = maputil_find_icon_window(icon); clwnd_is_library_window(window)) {
    clwnd_redraw_glyph_now(window, icon);
    return;
  }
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
  maputil_forget_title_edit();
  maputil_free_selection_sets();
  g_shown = 0;
}
