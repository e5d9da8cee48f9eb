// Map windows: no map window exists yet.
#include "flowline/map2.h"

#include "model/node.h"

void map2_redraw_interaction(NodeId) {}

NodeId map2_insert_new_icon(NodeId parent, int32_t list, int32_t position, int32_t /*type*/, NodeId icon) {
  if (!icon || !node_link_at(icon, parent, list, position)) return 0;
  return icon;
}

void map2_invalidate_icon(NodeId) {}
