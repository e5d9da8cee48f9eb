// Markers in tests: clearing all three, and placing one by the icon that
// mark_get_marker_icon answers for it.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/ndworld.h"
#include "flowline/mark.h"
#include "model/node.h"

namespace marktest {

inline void clear_all() {
  for (int32_t marker = 0; marker < MARK_COUNT; ++marker) mark_place_at_point(0, marker, nullptr);
}

// Before the icon; after it for its negated id (the icon is the last of its
// list); 0 clears the marker.
inline void place_at_icon(int32_t marker, int32_t value) {
  if (value == 0) {
    mark_place_at_point(0, marker, nullptr);
    return;
  }
  const auto icon = static_cast<NodeId>(std::abs(value));
  const NodeId parent = node_get_parent(icon);
  mark_set(marker, static_cast<uint16_t>(ndworld_node_index(parent)), node_get_position(icon) + (value < 0 ? 1 : 0),
           node_get_list_of(parent, icon));
}

}  // namespace marktest
