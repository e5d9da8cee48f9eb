// Pens: the solid lines that outline figures and draw lines (pshape.h).
//
// A pen has a style, a width and a colour. A solid pen of width w paints, at
// every pixel (x, y) of a figure's one-pixel outline, the w x w square from
// (x - w / 2, y - w / 2) to (x + (w + 1) / 2 - 1, y + (w + 1) / 2 - 1); widths
// 0 and 1 paint the pixel itself. The null pen paints nothing. The width is
// in logical units and follows the device context's horizontal scale.
#pragma once

#include <cstdint>

#include "platform/pgdi.h"

// Pen styles, with their Windows values.
constexpr int32_t PPEN_SOLID = 0;
constexpr int32_t PPEN_NULL = 5;

// A new pen; 0 for an unknown style. A negative width is taken as 0.
GdiId ppen_create(int32_t style, int32_t width, ColorRef color);
// Gives an existing pen the style, width and colour, as ppen_create would
// have made it; false (nothing changed) for an unknown style or pen.
bool ppen_set(GdiId pen, int32_t style, int32_t width, ColorRef color);
