// Logical palettes, the system palette of the 8-bit screen, the system
// colours, and the matching of colours to the pixels of a surface.
//
// The system palette has 256 entries. Its reserved entries are the 20 static
// colours (entries 0 to 9 and 246 to 255) while the static use is
// PPAL_SYSPAL_STATIC, or only black (0) and white (255) with
// PPAL_SYSPAL_NOSTATIC; reserved entries never change. Realising a palette in
// the foreground gives its entries the free entries in order; entries
// without the no-collapse flag that equal a reserved or already placed colour
// share it. Every change of the system palette raises its generation, which
// invalidates the mappings of palettes realised earlier (they are then
// matched to the nearest system entry on use).
//
// Colour matching (ppal_color_to_pixel): on a 32-bit surface a colour is its
// own value (a palette index gives that entry's colour). On the 8-bit screen
// a plain colour goes to the nearest reserved entry, a palette-relative
// colour (and every colour of picture data) to the nearest entry of the
// device context's palette and from there to the system entry it is realised
// in. A 4-bit surface takes the nearest of the 16 fixed colours, a surface
// with its own colour table the nearest entry of that table, a monochrome
// surface the nearer of black and white. Nearest means least squared
// distance in red, green and blue, the first entry winning a tie.
#pragma once

#include <cstdint>
#include <span>

#include "platform/pgdi.h"

constexpr uint32_t PPAL_SYSPAL_STATIC = 1;
constexpr uint32_t PPAL_SYSPAL_NOSTATIC = 2;
constexpr int32_t PPAL_MAX_ENTRIES = 1024;

// A new palette of 1 to PPAL_MAX_ENTRIES entries; 0 otherwise.
GdiId ppal_create(std::span<const PgdiPaletteEntry> entries);
int32_t ppal_entry_count(GdiId palette);  // 0 when not a palette
// Copies up to count entries from start; answers the number copied.
int32_t ppal_get_entries(GdiId palette, int32_t start, int32_t count, PgdiPaletteEntry* out);
int32_t ppal_set_entries(GdiId palette, int32_t start, int32_t count, const PgdiPaletteEntry* in);
// Index of the palette's entry nearest to the colour (its low 24 bits);
// -1 when not a palette.
int32_t ppal_nearest_index(GdiId palette, ColorRef color);

// Selects the palette into the device context (as a background palette when
// asked); answers the previous palette, 0 on failure.
GdiId ppal_select(GdiId dc, GdiId palette, bool background);
// Realises the device context's palette: on the 8-bit screen, answers the
// number of its entries that were given a system entry of a new colour
// (0 when realised again unchanged, and always 0 in the background or on a
// screen without palette).
int32_t ppal_realize(GdiId dc);
// Forgets the palette's realisation, so that the next one places it anew.
bool ppal_unrealize(GdiId palette);

// The static use of the system palette. Setting it answers the previous use,
// 0 when the screen has no palette or the use is unknown.
uint32_t ppal_get_system_use();
uint32_t ppal_set_system_use(uint32_t use);
// Copies system palette entries; answers the number copied (0 on a screen
// without palette).
int32_t ppal_get_system_entries(int32_t start, int32_t count, PgdiPaletteEntry* out);
uint32_t ppal_system_generation();

// System colours, display elements 0 to 20.
ColorRef ppal_get_sys_color(int32_t element);  // 0 for an unknown element
void ppal_set_sys_colors(int32_t count, const int32_t* elements, const ColorRef* colors);

// Back to the start state: the default system palette with static use, the
// default system colours.
void ppal_reset_system();

// The pixel value that the colour takes on the surface drawn through the
// device context. picture_data: the colour comes from picture data (a blit
// source or a device-independent bitmap), which palette devices match
// through the device context's palette.
uint32_t ppal_color_to_pixel(const PgdiDc& dc, const PgdiBitmap& surface, ColorRef color, bool picture_data);
// The colour a pixel value of the surface shows.
ColorRef ppal_pixel_to_color(const PgdiBitmap& surface, uint32_t pixel);
// The colour the device would show for the colour (what a solid fill in that
// colour gives); PGDI_INVALID_COLOR for an unknown device context.
ColorRef ppal_get_nearest_color(GdiId dc, ColorRef color);
// The system palette index the device context's palette entry is realised in
// (or the nearest system entry when the realisation is out of date).
uint8_t ppal_mapped_index(const PgdiDc& dc, uint32_t entry);
// Nearest of a list of colours, -1 for an empty list.
int32_t ppal_nearest_of(std::span<const ColorRef> colors, ColorRef color);
