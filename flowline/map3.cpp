// Group, Ungroup and the merging of calculations; see map3.h.
#include "flowline/map3.h"

NodeId map3_group_icons(WindowId, NodeId, MemHandle, const char*) { return 0; }

NodeId map3_ungroup_icon(WindowId, NodeId, MemHandle, char*, int32_t, bool* ok) {
  if (ok) *ok = false;
  return 0;
}

bool map3_merge_calcs(NodeId, NodeId) { return false; }
