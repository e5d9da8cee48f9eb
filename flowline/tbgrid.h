// The toolbox's grid: shown or not (kept with the piece's defaults by the
// callers), snapping (not saved, off at start), the snapped point and the
// drawing of the grid under the edited display's objects.
//
// The grid: a cross every 32 pixels from 0 over the presentation area, its
// arms three single pixels at distances 2, 3 and 4 on each side, the centre
// pixel only off the axes (a coordinate 0 counts as -1 for the arms);
// black on a grey background, else grey 0x888888.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "graphics/rlist.h"
#include "platform/pgdi.h"

constexpr int32_t TBGRID_SPACING = 32;
constexpr int32_t TBGRID_SNAP = 16;

// Sets the show-grid flag and, with the toolbox open, repaints the whole
// presentation area.
void tbgrid_set_show_grid(int32_t flag);
int32_t tbgrid_is_grid_shown();
void tbgrid_set_snap(int32_t flag);
int32_t tbgrid_get_snap();
// With snapping on, each coordinate becomes ((v + 8) / 16) * 16, the
// division truncating toward zero.
void tbgrid_snap_point(Point* point);
// Draws the grid into the DC where the update list reaches, when it is
// shown and the list is not empty.
void tbgrid_draw(RectList update, GdiId dc);
// The grid's colour on a background.
uint32_t tbgrid_color_on(uint32_t background);
