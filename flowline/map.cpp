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
