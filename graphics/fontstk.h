// The stock fonts of the user interface, ids 1 to 14: 1 to 12 made from the
// font descriptions of the resources (type 258, id = stock font id), 13 the
// system font, 14 the menu font. Fonts are cached from the first use until
// shutdown; a caller's copy is never owned while the cache exists.
#pragma once

#include <cstdint>

#include "graphics/font.h"

constexpr uint16_t RES_TYPE_FONT_DESCRIPTION = 258;
constexpr int32_t FONTSTK_SYSTEM = 13;
constexpr int32_t FONTSTK_MENU = 14;

ErrorCode fontstk_init();
void fontstk_shutdown();
// The face that fonts 1 to 12 are made in instead of their descriptions'
// face (size, weight and slant kept), so that layout tests can measure the
// map and dialog fonts in the text layer's test face; null or "" goes back
// to the descriptions. The cached fonts 1 to 12 are released and made again
// at their next use, so a caller must not keep a font handle across it.
void fontstk_set_face(const char* face);
// The font of stock id 1 to 14 (another id gives the system font).
void fontstk_get(int32_t id, FontHandle* handle);
GdiId fontstk_get_hfont(int32_t id);
// Selects the font; answers the previous one for restoring.
GdiId fontstk_select(GdiId dc, int32_t id);
void fontstk_text_out(GdiId dc, int32_t id, int32_t x, int32_t y, const char* text, int32_t length);
// The same with y at the top of the text: y + ascent.
void fontstk_text_out_top(GdiId dc, int32_t id, int32_t x, int32_t y, const char* text, int32_t length);
// dc 0: the screen.
int32_t fontstk_text_width(GdiId dc, int32_t id, const char* text, int32_t length);
int32_t fontstk_ascent(int32_t id);
int32_t fontstk_descent(int32_t id);
int32_t fontstk_line_spacing(int32_t id);
int32_t fontstk_height(int32_t id);  // ascent + descent
int32_t fontstk_max_width(int32_t id);
int32_t fontstk_leading(int32_t id);
