// Block transfers: copying, stretching and combining pixels under the
// ternary raster operations, pattern fills, flood fill and single pixels.
//
// A raster operation code keeps its truth table in bits 16 to 23: for a
// pattern bit P, source bit S and destination bit D the result bit is bit
// (P << 2 | S << 1 | D) of that byte. Every one of the 256 operations is
// computed from its table, bit by bit on the pixel values (palette indexes
// on 1-, 4- and 8-bit surfaces, 0x00RRGGBB on 32-bit ones).
//
// Colour rules: a monochrome source drawn on a colour surface paints its 0
// bits in the destination's text colour and its 1 bits in its background
// colour; a colour source drawn on a monochrome surface gives 1 where the
// pixel equals the source device context's background colour and 0
// elsewhere; between colour surfaces of different formats every pixel goes
// to the nearest colour of the destination (ppal.h). Pixels of the source
// that lie outside its surface leave the destination unchanged.
//
// Shrinking combines the source pixels that meet in one destination pixel by
// the destination's stretch mode: AND (black on white), OR (white on black),
// the first one (colour on colour) or, on 32 bits, their average (halftone).
// A negative width or height on one side only mirrors the picture.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pgdi.h"

// Raster operation codes, with their Windows values.
constexpr uint32_t PBLT_SRCCOPY = 0x00CC0020;
constexpr uint32_t PBLT_SRCPAINT = 0x00EE0086;
constexpr uint32_t PBLT_SRCAND = 0x008800C6;
constexpr uint32_t PBLT_SRCINVERT = 0x00660046;
constexpr uint32_t PBLT_SRCERASE = 0x00440328;
constexpr uint32_t PBLT_NOTSRCCOPY = 0x00330008;
constexpr uint32_t PBLT_NOTSRCERASE = 0x001100A6;
constexpr uint32_t PBLT_MERGECOPY = 0x00C000CA;
constexpr uint32_t PBLT_MERGEPAINT = 0x00BB0226;
constexpr uint32_t PBLT_PATCOPY = 0x00F00021;
constexpr uint32_t PBLT_PATPAINT = 0x00FB0A09;
constexpr uint32_t PBLT_PATINVERT = 0x005A0049;
constexpr uint32_t PBLT_DSTINVERT = 0x00550009;
constexpr uint32_t PBLT_BLACKNESS = 0x00000042;
constexpr uint32_t PBLT_WHITENESS = 0x00FF0062;

// Flood fill types, with their Windows values.
constexpr int32_t PBLT_FLOOD_BORDER = 0;   // fill up to a border colour
constexpr int32_t PBLT_FLOOD_SURFACE = 1;  // fill the area of one colour

// The 8 x 8 pixel values (row by row, in the surface's format) that the
// brush paints through the device context, before the brush origin is
// applied: a solid colour, a monochrome pattern in the text and background
// colours, or a colour pattern. A null or missing brush gives zeros.
std::array<uint32_t, 64> pblt_brush_pixels(const PgdiDc& dc, const PgdiBitmap& surface, const PgdiBrush* brush);

// The result of the operation on pattern, source and destination values.
uint32_t pblt_rop3(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t dest);
bool pblt_rop_uses_source(uint32_t rop);
bool pblt_rop_uses_pattern(uint32_t rop);
bool pblt_rop_uses_dest(uint32_t rop);

bool pblt_bitblt(GdiId dst, int32_t x, int32_t y, int32_t width, int32_t height, GdiId src, int32_t sx,
                 int32_t sy, uint32_t rop);
bool pblt_stretchblt(GdiId dst, int32_t x, int32_t y, int32_t width, int32_t height, GdiId src, int32_t sx,
                     int32_t sy, int32_t swidth, int32_t sheight, uint32_t rop);
// An operation without source, with the selected brush as pattern.
bool pblt_patblt(GdiId dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop);
// Paints the logical rectangle with the brush (PATCOPY).
bool pblt_fill_rect(GdiId dc, const PRect& rect, GdiId brush);
// Fills with the selected brush from the point: the 4-connected area of the
// colour (surface) or bounded by the colour (border). False when nothing
// could be filled (the point is outside what can be drawn, or its pixel does
// not fit the type).
bool pblt_flood_fill(GdiId dc, int32_t x, int32_t y, ColorRef color, int32_t type);
ColorRef pblt_get_pixel(GdiId dc, int32_t x, int32_t y);  // invalid outside
ColorRef pblt_set_pixel(GdiId dc, int32_t x, int32_t y, ColorRef color);  // the colour set, or invalid

// Picture data already in the destination's pixel format, rows top first,
// for the device-independent bitmap calls. coverage (may be null) marks with
// non-zero bytes the pixels that exist; the others leave the destination
// unchanged.
struct PbltPixels {
  const uint32_t* pixels;
  const uint8_t* coverage;
  int32_t width;
  int32_t height;
};
bool pblt_stretch_pixels(GdiId dst, int32_t x, int32_t y, int32_t width, int32_t height, const PbltPixels& src,
                         int32_t sx, int32_t sy, int32_t swidth, int32_t sheight, uint32_t rop);
