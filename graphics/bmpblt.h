// Drawing a device bitmap through a memory device context, with the
// presentation palette or a given one selected and realised in the target.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "platform/pgdi.h"

// Copies the source rectangle of the bitmap to (x, y) of the device context.
// The palette, when given, is selected into the device context (as a
// background palette while the palette module's background counter is not
// 0) and realised first, and deselected afterwards. 1 on success.
int bmpblt_blit(GdiId dc, GdiId bitmap, const Rect& source, int32_t x, int32_t y, uint32_t rop, GdiId palette);
// bmpblt_blit with the current presentation palette.
int bmpblt_blit_presentation(GdiId dc, GdiId bitmap, const Rect& source, int32_t x, int32_t y, uint32_t rop);
