// Grouping a run of icons into a new Map icon, ungrouping a Map icon into
// its place, and merging an icon's calculation into another's.
//
// Each operation changes the tree only when all its fallible steps
// succeed: a failure takes back what was done, shows an alert and leaves
// the tree, the selection and the markers as they were.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

// Groups the run of icons of the set (indices of the map's world) that
// starts at the first of them in flowline order into a new Map icon,
// titled title when given (non-empty), else "Untitled" for more than one
// icon, else the first icon's title. The new Map, or 0.
NodeId map3_group_icons(WindowId window, NodeId map, MemHandle set, const char* title);
// Dissolves the ungroup candidate of the set into its place; its title goes
// into title (size bytes). The first icon that took its place (0 when the
// Map was empty), or 0 on failure with *ok false.
NodeId map3_ungroup_icon(WindowId window, NodeId map, MemHandle set, char* title, int32_t size, bool* ok);
// The source's calculation (property 1001) goes in front of the target's,
// joined by CR LF, compiled for the target; false when a step failed.
bool map3_merge_calcs(NodeId source, NodeId target);
