// The logical origin of a device context: the presentation window keeps its
// scroll origin there, so that presentation coordinates draw where the
// window shows them (device = logical - origin).
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "platform/pgdi.h"

// Each answers the origin before the call ({0, 0} for an unknown dc).
Point gfx_set_window_origin(GdiId dc, int32_t x, int32_t y);
Point gfx_get_window_origin(GdiId dc);
Point gfx_offset_window_origin(GdiId dc, int32_t dx, int32_t dy);
