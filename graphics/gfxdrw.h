// Outlines with the device context's current pen and no fill, and single
// pixels: the plain drawing the authoring windows use beside the styled
// shapes of gfxutil.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "platform/pgdi.h"

// The outline of the rectangle, oval or rounded rectangle (right and bottom
// exclusive) with the current pen; the current brush stays selected.
void gfxdrw_frame_rect(GdiId dc, const Rect& rect);
void gfxdrw_frame_ellipse(GdiId dc, const Rect& rect);
void gfxdrw_frame_round_rect(GdiId dc, const Rect& rect, int32_t corner_width, int32_t corner_height);
// Sets one pixel; answers the colour set, or PGDI_INVALID_COLOR when the
// pixel cannot be drawn.
ColorRef gfxdrw_set_pixel(GdiId dc, int32_t x, int32_t y, ColorRef color);
