// Map windows' answers about their icons: the current map window, its
// selection and what can be done with it.
//
// Map windows are not built yet. Until they are, the current map window is
// the map window the library windows know as in front (clwnd_front_map),
// a map window's selection is the selection of the world it shows
// (maputil_get_selection), a library window's is its own, and whether the
// selection can be grouped or ungrouped is what a test set (nothing, unless set).
//
// Their editing: grouping the selected icons into a new Map icon, ungrouping
// one, and selecting every icon of a window. Until map editing is built,
// grouping and ungrouping do nothing and answer that nothing was done, and
// select all selects every icon that the window's map holds (through the
// stand-in selection of maputil).
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "platform/pmsg.h"

// The current map window; 0 when none.
WindowId map_get_current_window();
// The current map window's selection is not empty.
bool map_has_selection();
// The one selected icon of the current map window (0 when none or several).
NodeId map_get_selected_icon();
// The one selected icon of a map or library window (0 when none or
// several).
NodeId map_get_window_selected_icon(WindowId window);
// The first icon of the current map window's selection when it can be
// grouped, else 0.
NodeId map_can_group();
// The selected icon of the current map window when it can be ungrouped,
// else 0.
NodeId map_can_ungroup();
// The map the current map window shows holds at least one icon.
bool map_has_icons();

// What map_can_group and map_can_ungroup answer until map windows exist.
void map_set_group_answers(NodeId can_group, NodeId can_ungroup);
void map_reset();
// Groups the selected icons of the map into a new Map icon; the new icon,
// or 0 when nothing was grouped.
NodeId map_group_selection(NodeId map);
// Moves the contents of the Map icon into its parent in its place; 1 when
// done.
int32_t map_ungroup(NodeId map_icon);
// Selects every icon of the map the window shows.
void map_select_all(WindowId window);
