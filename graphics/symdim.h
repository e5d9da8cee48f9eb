// Symbols: the small pictures of the authoring windows, bitmaps 500 to
// 575, drawn so that their hot spot lands on a given point. Each has a
// 16-bit table word: bits 0 to 4 the hot spot's x, bits 5 to 9 its y,
// counted from the bitmap's top-left corner, bits 10 to 14 the picture's
// height (map layout, markers and hit tests rely on it; 0 for the symbols
// the maps do not draw).
#pragma once

#include <cstdint>

#include "platform/pgdi.h"

constexpr int32_t SYMDIM_FIRST = 500;
constexpr int32_t SYMDIM_LAST = 575;

// The hot spot of symbol (bitmap) number; (0, 0) outside the table.
void symdim_hot_spot(int32_t symbol, int32_t* x, int32_t* y);
// The height of symbol (bitmap) number's picture; 0 outside the table.
int32_t symdim_height(int32_t symbol);
void symdim_draw_symbol(GdiId dc, int32_t symbol, int32_t x, int32_t y);
void symdim_draw_symbol_colored(GdiId dc, int32_t symbol, ColorRef color, int32_t x, int32_t y);
// Realises the presentation palette and draws a monochrome picture in two
// colours (an icon's glyph, which has no mask): with inverted clear, black
// on the colour; with it set, the colour on black.
void symdim_draw_symbol_in_color(GdiId dc, int32_t symbol, int32_t inverted, int32_t x, int32_t y, ColorRef color);
// Stretched to the dc's logical-to-device scaling, black on white whatever
// the dc's colours (printing draws glyphs without their colours).
void symdim_draw_symbol_scaled(GdiId dc, int32_t symbol, int32_t x, int32_t y, int32_t scaled);
