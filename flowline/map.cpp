// Map windows' answers about their icons, as far as other code asks them.
#include "flowline/map.h"

#include "flowline/clwnd.h"
#include "flowline/maputil.h"
#include "model/node.h"

namespace {
NodeId g_map_can_group = 0;
NodeId g_map_can_ungroup = 0;
}  // namespace

WindowId map_get_current_window() { return clwnd_front_map(); }

bool map_has_selection() {
  const NodeId map = maputil_get_window_map_icon(map_get_current_window());
  return map != 0 && maputil_get_selection(ndworld_node_world(map), nullptr, 0) > 0;
}

NodeId map_get_selected_icon() { return map_get_window_selected_icon(map_get_current_window()); }

NodeId map_get_window_selected_icon(WindowId window) {
  // A library window keeps its own selection.
  if (clwnd_is_library_window(window)) return clwnd_selected_icon(window);
  const NodeId map = maputil_get_window_map_icon(window);
  if (map == 0) return 0;
  NodeId icon = 0;
  return maputil_get_selection(ndworld_node_world(map), &icon, 1) == 1 ? icon : 0;
}

NodeId map_can_group() { return g_map_can_group; }

NodeId map_can_ungroup() { return g_map_can_ungroup; }

bool map_has_icons() {
  const NodeId map = maputil_get_window_map_icon(map_get_current_window());
  return map != 0 && node_get_first_child(map) != 0;
}

void map_set_group_answers(NodeId can_group, NodeId can_ungroup) {
  g_map_can_group = can_group;
  g_map_can_ungroup = can_ungroup;
}

void map_reset() { map_set_group_answers(0, 0); }
#include "flowline/map.h"

#include "flowline/maputil.h"
#include "model/node.h"

NodeId map_group_selection(NodeId) { return 0; }

int32_t map_ungroup(NodeId) { return 0; }

void map_select_all(WindowId window) {
  const NodeId map = maputil_get_window_map_icon(window);
  if (!map) return;
  const int32_t count = node_count_children(map);
  for (int32_t n = 1; n <= count; ++n) {
    if (const NodeId child = node_nth_child(n, map)) maputil_set_icon_selected(child, true);
  }
}
