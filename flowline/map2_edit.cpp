// Icon edit operations of map windows: where a dropped icon goes, new
// icons with their defaults, moving an icon and putting it back, and what
// Group and Ungroup would take; see map2.h.
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "model/node.h"

Map2InsertPoint map2_find_insert_point(WindowId, PPoint, bool) { return {}; }

NodeId map2_add_new_icon(WindowId, int32_t, PPoint, NodeId) { return 0; }

NodeId map2_create_icon_at(const Map2InsertPoint& at, int32_t, NodeId existing) {
  if (!existing || !node_link_at(existing, at.parent, at.list, at.position)) return 0;
  return existing;
}

void maputil_set_new_icon_defaults(NodeId) {}

bool map2_move_icon(Map2Move*) { return false; }

void map2_detach_icon(NodeId) {}

bool map2_attach_icon(NodeId, int32_t, NodeId, int32_t) { return false; }

bool map2_undo_move(const Map2Move&) { return false; }

NodeId map2_can_group() { return 0; }

NodeId map2_get_ungroup_candidate(NodeId, MemHandle) { return 0; }

bool map2_can_ungroup_quietly(NodeId, MemHandle) { return true; }
