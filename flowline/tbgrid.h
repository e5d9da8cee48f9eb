// The toolbox's grid: shown or not, and whether objects snap to it.
//
// Until the toolbox exists the two settings are only kept (both off), so
// that what reads them can be exercised.
#pragma once

#include "platform/pgdi.h"

bool tbgrid_is_shown();
bool tbgrid_is_snap_on();
void tbgrid_set_shown(bool shown);
void tbgrid_set_snap(bool on);
// Draws the grid into the presentation DC while it is shown; until the
// grid has lines to draw nothing is drawn.
void tbgrid_draw(GdiId dc);
