// Map windows' editing of icons: grouping the selected icons into a new Map
// icon, ungrouping one, and selecting every icon of a window.
//
// Map editing is not built yet: grouping and ungrouping do nothing and
// answer that nothing was done, and select all selects every icon that the
// window's map holds (through the stand-in selection of maputil).
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "platform/pmsg.h"

// Groups the selected icons of the map into a new Map icon; the new icon,
// or 0 when nothing was grouped.
NodeId map_group_selection(NodeId map);
// Moves the contents of the Map icon into its parent in its place; 1 when
// done.
int32_t map_ungroup(NodeId map_icon);
// Selects every icon of the map the window shows.
void map_select_all(WindowId window);
