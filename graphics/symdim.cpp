// Symbols with their hot spots and heights.
#include "graphics/symdim.h"

#include "graphics/color.h"
#include "graphics/sym.h"
#include "platform/pblt.h"
#include "platform/pdc.h"

namespace {

// Draws symbols so that a chosen point of the picture, rather than its corner, lands on the given
// coordinates. A table word per symbol packs that point and the height; the drawing functions
// subtract the point and pass the rest to the bitmap code. The coloured versions wrap the same
// draw in a guard that swaps the dc's colours and puts them back. The scaled version works out the
// device size itself and draws under a plain pixel mapping.
const uint16_t kHotSpots[SYMDIM_LAST - SYMDIM_FIRST + 1] = {
    0x1483, 0x1403, 0x4006, 0x4846, 0x4006, 0x4009, 0x4009, 0x4009,
    0x4009, 0x4009, 0x4009, 0x4009, 0x4009, 0x4009, 0x4009, 0x4009,
    0x1443, 0x1444, 0x1443, 0x1864, 0x1443, 0x1444, 0x0C22, 0x1C63,
    0x1442, 0x1C63, 0x1440, 0x1448, 0x1443, 0x0C23, 0x1483, 0x1400,
    0x1C60, 0x18A2, 0x1800, 0x1443, 0x1411, 0x5D37, 0x45B1, 0x5DD7,
    0x5DD7, 0x1442, 0x1442, 0x0402, 0x1889, 0x0064, 0x0064, 0x0064,
    0x0044, 0x0044, 0x0044, 0x022D, 0x0063, 0x0063, 0x008A, 0x24E7,
    0x2CA5, 0x0003, 0x4009, 0x4009, 0x4009, 0x4009, 0x4009, 0x4009,
    0x4009, 0x4009, 0x4009, 0x4009, 0x4009, 0x4009, 0x4009, 0x4009,
    0x4009, 0x4009, 0x1880, 0x0000,
};

// Restores a dc's text and background colours on leaving.
struct SymdimColors {
  GdiId dc;
  ColorRef text;
  ColorRef back;
  // The setters return the previous colour, so these initialisers both apply the new colours and
  // save the old ones for the destructor.
  SymdimColors(GdiId d, ColorRef t, ColorRef b) : dc(d), text(pdc_set_text_color(d, t)), back(pdc_set_bk_color(d, b)) {}
  ~SymdimColors() {
    pdc_set_text_color(dc, text);
    pdc_set_bk_color(dc, back);
  }
};

uint16_t symdim_word(int32_t symbol) {
  // Outside the table the word is 0, so such a symbol has height 0 and is drawn with its corner on
  // the point.
  return symbol >= SYMDIM_FIRST && symbol <= SYMDIM_LAST ? kHotSpots[symbol - SYMDIM_FIRST] : 0;
}

}  // namespace

void symdim_hot_spot(int32_t symbol, int32_t* x, int32_t* y) {
  uint16_t word = symdim_word(symbol);
  // Each field is five bits, 0 to 31: a word of 10470 (10 x 1024 + 7 x 32 + 6) gives x 6, y 7 and
  // height 10.
  if (x) *x = word & 0x1F;
  if (y) *y = (word >> 5) & 0x1F;
}

int32_t symdim_height(int32_t symbol) { return (symdim_word(symbol) >> 10) & 0x1F; }

void symdim_draw_symbol(GdiId dc, int32_t symbol, int32_t x, int32_t y) {
  int32_t hx = 0, hy = 0;
  symdim_hot_spot(symbol, &hx, &hy);
  sym_draw_bitmap_masked(dc, symbol, x - hx, y - hy, 3);
}

void symdim_draw_symbol_colored(GdiId dc, int32_t symbol, ColorRef color, int32_t x, int32_t y) {
  SymdimColors colors(dc, color, 0xFFFFFF);
  symdim_draw_symbol(dc, symbol, x, y);
}

void symdim_draw_symbol_in_color(GdiId dc, int32_t symbol, int32_t inverted, int32_t x, int32_t y, ColorRef color) {
  color_realize_palette(dc);
  // Black pixels of a one-bit picture take the text colour and white ones the background colour,
  // so the two branches swap which of them gets the given colour.
  if (inverted) {
    SymdimColors colors(dc, color, 0x000000);
    symdim_draw_symbol(dc, symbol, x, y);
  } else {
    SymdimColors colors(dc, 0x000000, color);
    symdim_draw_symbol(dc, symbol, x, y);
  }
}

void symdim_draw_symbol_scaled(GdiId dc, int32_t symbol, int32_t x, int32_t y, int32_t scaled) {
  if (!scaled) {
    symdim_draw_symbol(dc, symbol, x, y);
    return;
  }
  int32_t width = 0, height = 0;
  sym_get_bitmap_size(dc, symbol, &width, &height);
  if (width <= 0 || height <= 0) return;
  int32_t hx = 0, hy = 0;
  symdim_hot_spot(symbol, &hx, &hy);
  // The extent in device units under the dc's mapping.
  PPoint extent[2] = {{0, 0}, {width - 1, height - 1}};
  // The corners are inclusive, hence the 1 added below: 16 pixels at three device units each map
  // to 0 and 45, giving 46.
  pdc_lp_to_dp(dc, extent, 2);
  int32_t device_width = extent[1].x - extent[0].x + 1;
  int32_t device_height = extent[1].y - extent[0].y + 1;
  // Plain pixel mapping for the drawing, the dc's own after it; a
  // monochrome picture keeps its black and white.
  SymdimColors colors(dc, 0x000000, 0xFFFFFF);
  // With the origins also zeroed, a logical unit is one device pixel, so the size computed above
  // is not scaled a second time.
  int32_t mode = pdc_set_map_mode(dc, PDC_MM_TEXT);
  PPoint window_org = pdc_set_window_org(dc, 0, 0);
  PPoint viewport_org = pdc_set_viewport_org(dc, 0, 0);
  PPoint window_ext = pdc_get_window_ext(dc);
  PPoint viewport_ext = pdc_get_viewport_ext(dc);
  // Code 0 ANDs the picture in, so its white pixels leave the destination as it was.
  sym_stretch_bitmap(dc, symbol, {x - hx, y - hy, x - hx + device_width, y - hy + device_height},
                     {0, 0, width, height}, 0);
  pdc_set_map_mode(dc, mode);
  pdc_set_window_ext(dc, window_ext.x, window_ext.y);
  pdc_set_viewport_ext(dc, viewport_ext.x, viewport_ext.y);
  pdc_set_window_org(dc, window_org.x, window_org.y);
  pdc_set_viewport_org(dc, viewport_org.x, viewport_org.y);
}
