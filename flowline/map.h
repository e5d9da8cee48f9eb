// Map windows' answers about their icons: the current map window, its
// selection and what can be done with it.
//
// Map windows are not built yet. Until they are, the current map window is
// the map window the library windows know as in front (clwnd_front_map),
// a map window's selection is the selection of the world it shows
// (maputil_get_selection), a library window's is its own, and whether the selection can be grouped or
// ungrouped is what a test set (nothing, unless set).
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
