// Brushes: solid colours and 8 x 8 patterns, painted wherever a raster
// operation uses the pattern.
//
// A monochrome pattern paints its 0 bits in the device context's text colour
// and its 1 bits in its background colour; a colour pattern paints its own
// colours. The pattern repeats every 8 pixels from the device context's brush
// origin, in device coordinates.
#pragma once

#include <cstdint>

#include "platform/pgdi.h"

GdiId pbrush_create_solid(ColorRef color);
// Turns an existing brush into a solid one of the colour, as if it had been
// made so; false (nothing changed) when there is no such brush.
bool pbrush_set_solid(GdiId brush, ColorRef color);
// A monochrome pattern from 8 bytes, one a row, top row first, the most
// significant bit leftmost.
GdiId pbrush_create_pattern_bytes(const uint8_t rows[8]);
// A pattern from the top-left 8 x 8 pixels of a bitmap (a monochrome bitmap
// gives a monochrome pattern); 0 when the bitmap is smaller.
GdiId pbrush_create_pattern(GdiId bitmap);
