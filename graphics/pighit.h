// Hit testing a display list: whether a click falls on its graphics. The
// walk tests each object element against a small test rectangle around the
// point and stops at the first element hit. Shapes are tested geometrically
// with the fill and the pen in force (an unfilled shape only on its lines,
// none at all after the line is turned off); bitmaps by their pixels or
// masks, as their mode draws them.
//
// Invariant: a bitmap's offsets, header and bits are checked against its
// element or record before any pixel is read, and the box of pixels looked
// at is clipped to the picture.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "platform/pmem.h"

// PIG_HIT when some element is hit, 0 when none is; another result is an
// error from opening the list.
int32_t pighit_test(MemHandle list, int32_t file, int32_t x, int32_t y, const Rect& test, int32_t skip_text);
