// Map windows' answers about their icons, as far as other code asks them.
#include "flowline/map.h"

#include "flowline/clwnd.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "model/node.h"

// Answers from live state on each call: the front window leads to its map icon, and that icon to
// the world's selection or the node tree. Nothing is stored here, so no answer can go stale.
WindowId map_get_current_window() { return clwnd_front_map(); }

bool map_has_selection() {
  const NodeId map = maputil_get_window_map_icon(map_get_current_window());
  // The selection belongs to the map's whole world, not to this window alone; a null buffer of
  // size 0 only asks for the count.
  return map != 0 && maputil_get_selection(ndworld_node_world(map), nullptr, 0) > 0;
}

NodeId map_get_selected_icon() { return map_get_window_selected_icon(map_get_current_window()); }

NodeId map_get_window_selected_icon(WindowId window) {
  // A library window keeps its own selection.
  if (clwnd_is_library_window(window)) return clwnd_selected_icon(window);
  const NodeId map = maputil_get_window_map_icon(window);
  if (map == 0) return 0;
  NodeId icon = 0;
  // Two or more selected icons fail the test for exactly 1, so the icon written to the buffer is
  // then ignored.
  return maputil_get_selection(ndworld_node_world(map), &icon, 1) == 1 ? icon : 0;
}

NodeId map_can_group() { return map2_can_group(); }

NodeId map_can_ungroup() {
  const WindowId window = map_get_current_window();
  return window ? map2_get_ungroup_candidate(maputil_get_window_map_icon(window), 0) : 0;
}

bool map_has_icons() {
  const NodeId map = maputil_get_window_map_icon(map_get_current_window());
  return map != 0 && node_get_first_child(map) != 0;
}

void map_reset() {}

void map_select_all(WindowId window) { maputil_select_all(window); }
