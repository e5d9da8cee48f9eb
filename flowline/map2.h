// Map windows: the windows that show and edit a flowline, with the layout
// and drawing of a flowline in them (map2_draw.cpp).
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

using NodeId = uint32_t;

// Redraws the map that shows a text-entry response's Interaction after the
// response's match flag changed.
void map2_redraw_interaction(NodeId icon);

// Links the icon into a map at (parent, list, position); the icon, or 0
// when it cannot be linked there. Making a new icon of the type (icon 0)
// comes with the map windows: until then icon 0 answers 0. Nothing is
// drawn yet.
NodeId map2_insert_new_icon(NodeId parent, int32_t list, int32_t position, int32_t type, NodeId icon);
// Redraws an icon's area in its parent's map window (none exist yet).
void map2_invalidate_icon(NodeId icon);

// Before a cut (1), copy (2) or clear (4) of the selection of the active
// map window: every branching icon shown in it whose attached icons are not
// all selected is put to the author. A selected one that is to be cut or
// cleared must take all its attached icons (alert 2); otherwise, when the
// first of its attached icons (up to 5) are all selected, alert 3 asks
// whether the rest go too. False when the author cancelled.
bool map2_confirm_branch_selection(int32_t operation);
// The same for the selection of the map window given.
bool map2_confirm_window_selection(WindowId window, int32_t operation);

// ---- map windows -------------------------------------------------------

// ---- layout and drawing of a flowline ------------------------------------
