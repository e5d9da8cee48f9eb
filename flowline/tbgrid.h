// The toolbox's grid: shown or not, and whether objects snap to it.
//
// Until the toolbox exists the two settings are only kept (both off), so
// that what reads them can be exercised.
#pragma once

bool tbgrid_is_shown();
bool tbgrid_is_snap_on();
void tbgrid_set_shown(bool shown);
void tbgrid_set_snap(bool on);
