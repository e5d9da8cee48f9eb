// Map windows' answers about their icons for the menus and the dispatcher:
// the current map window (the one the library windows know as in front,
// clwnd_front_map), its selection and what can be done with it.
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

// Forgets what the module keeps between tests (nothing now).
void map_reset();
// Selects every icon of the map the window shows.
void map_select_all(WindowId window);
