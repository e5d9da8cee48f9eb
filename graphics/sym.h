// The program's bitmap resources, drawn in the variant that suits the
// display: for resource n, bitmap n + 2000 serves displays of 8 or more
// bits per pixel, n + 1000 those of more than 3 bits and n all others; a
// missing variant gives way to the next one down. Bitmap n + 3000, when
// there is one, is n's mask: black where the picture is drawn, white where
// the background shows.
//
// Raster codes: 0 source AND destination; 1 (NOT source) OR destination;
// 2 NOT (source XOR destination); anything else a plain copy.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "platform/pgdi.h"

constexpr int32_t SYM_MASK_OFFSET = 3000;

// The variant's number for the dc's depth, 0 when none exists.
int32_t sym_variant(GdiId dc, int32_t number);
// A new device bitmap of the variant (the caller deletes it); 0 when none.
// Variant n and the masks are monochrome, the others of the dc's format.
GdiId sym_load_bitmap(GdiId dc, int32_t number);
// A new bitmap of the 256-colour variant (number + 2000, else the next one
// down); the palette and position are those of a device-independent
// bitmap's conversion, unused by pictures of fixed colours.
GdiId sym_load_bitmap_as_ddb(int32_t number, int32_t x, int32_t y, GdiId palette);
// A new 32-bit bitmap of bitmap resource number itself, in its colours,
// whatever the display (no variant is chosen); 0 when there is none.
GdiId sym_load_picture(int32_t number);
void sym_draw_bitmap(GdiId dc, int32_t number, int32_t x, int32_t y, int32_t raster);
void sym_stretch_bitmap(GdiId dc, int32_t number, const Rect& destination, const Rect& source, int32_t raster);
void sym_draw_bitmap_masked(GdiId dc, int32_t number, int32_t x, int32_t y, int32_t raster);
void sym_stretch_bitmap_masked(GdiId dc, int32_t number, const Rect& destination, const Rect& source,
                               int32_t raster);
void sym_get_bitmap_size(GdiId dc, int32_t number, int32_t* width, int32_t* height);
// The raster operation of a raster code.
uint32_t sym_rop(int32_t raster);

// The symbol set of the running piece: 51 the countdown clock's face, 52 a
// filled mark, 53 an empty mark, 54 the text-entry field's entry marker.
// Draws the symbol's bitmap with its centre (width / 2, height / 2) on the
// point, its black pixels in the colour and the others white.
constexpr int32_t SYM_CLOCK_FACE = 51;
constexpr int32_t SYM_MARK_FILLED = 52;
constexpr int32_t SYM_MARK_EMPTY = 53;
constexpr int32_t SYM_ENTRY_MARKER = 54;
void sym_draw(GdiId dc, int32_t symbol, ColorRef color, int32_t x, int32_t y);
