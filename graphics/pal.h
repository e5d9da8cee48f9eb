// Palette queries of the presentation graphics: the screen's colour depth,
// entries of a palette object, a PaletteCopy of one, and the nearest colour
// of the system palette.
//
// PaletteCopy: a movable block laid out as a logical palette: u16 version
// 0x300, u16 entry count, then count entries of red, green, blue, flags.
#pragma once

#include <cstdint>

#include "platform/pgdi.h"
#include "platform/pmem.h"

using PaletteCopy = MemHandle;

constexpr uint16_t PAL_VERSION = 0x300;

// Planes x bits per pixel of the screen.
int32_t pal_get_color_depth();
int32_t pal_get_entry_count(GdiId palette);
PaletteCopy palette_copy(GdiId palette);
// The entry as 0x00BBGGRR; 0 for an index outside the palette.
ColorRef pal_get_entry_color(GdiId palette, int32_t index);
// Index of the nearest colour of the system palette (the 16 fixed colours
// on a 4-bit display without palette), -1 when there is none.
int32_t pal_nearest_system_index(ColorRef color);
