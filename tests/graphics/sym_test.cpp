// Symbols: resource bitmap variants by display depth, masked drawing and
// symbols placed by their hot spots.
#include "graphics/sym.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/symdim.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"

namespace {

std::vector<ColorRef> sym_test_pixels(GdiId dc, int32_t width, int32_t height) {
  std::vector<ColorRef> out;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) out.push_back(pblt_get_pixel(dc, x, y));
  return out;
}

// A memory dc over a fresh bitmap of the depth, filled with a pattern of
// colours so that any stray pixel shows.
struct SymTestCanvas {
  GdiId bitmap;
  GdiId dc;
  SymTestCanvas(int32_t width, int32_t height, int32_t bits) {
    bitmap = pbmp_create(width, height, bits);
    dc = pdc_create_memory(0);
    pdc_select_bitmap(dc, bitmap);
    pblt_patblt(dc, 0, 0, width, height, PBLT_WHITENESS);
  }
  ~SymTestCanvas() {
    pdc_delete(dc);
    pgdi_delete_object(bitmap);
  }
};

TEST(SymTest, VariantFollowsTheDepth) {
  struct Case {
    int32_t bits;
    int32_t number;
    int32_t variant;
  } cases[] = {
      {32, 500, 1500}, {8, 500, 1500}, {4, 500, 1500}, {1, 500, 500},  // no 256-colour variant: the next one down
      {32, 505, 505},  {4, 505, 505},  {1, 505, 505},  {32, 499, 0},
  };
  for (const Case& c : cases) {
    SymTestCanvas canvas(4, 4, c.bits);
    EXPECT_EQ(sym_variant(canvas.dc, c.number), c.variant) << c.bits << " " << c.number;
  }
  SymTestCanvas canvas(4, 4, 32);
  int32_t width = -1, height = -1;
  sym_get_bitmap_size(canvas.dc, 499, &width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  sym_get_bitmap_size(canvas.dc, 16, &width, &height);
  EXPECT_EQ(width, 27);
  EXPECT_EQ(height, 12);
}

TEST(SymTest, SymbolLandsOnItsHotSpot) {
  int32_t hx = 0, hy = 0;
  struct Case {
    int32_t symbol;
    int32_t x;
    int32_t y;
  } table[] = {{500, 3, 4}, {505, 9, 0}, {515, 9, 0}, {537, 23, 9}, {551, 13, 17}, {555, 7, 7}, {575, 0, 0}};
  for (const Case& c : table) {
    symdim_hot_spot(c.symbol, &hx, &hy);
    EXPECT_EQ(hx, c.x) << c.symbol;
    EXPECT_EQ(hy, c.y) << c.symbol;
  }
  // Symbol 555 (9 x 9, hot spot (7, 7)) at (100, 100): its top-left corner
  // at (93, 93); masked, so the background shows around the broken link.
  SymTestCanvas canvas(140, 120, 32);
  pblt_patblt(canvas.dc, 0, 0, 140, 120, PBLT_BLACKNESS);
  pdc_set_bk_color(canvas.dc, 0x00FF00);
  symdim_draw_symbol(canvas.dc, 555, 100, 100);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 94, 94), 0xFFFFFFu);  // white, inside the mask
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 98, 93), 0x000000u);  // outside the mask: background kept
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 92, 94), 0x000000u);  // left of the picture
  // A glyph (505, 19 x 16, hot spot (9, 0)) has no mask: a plain copy of
  // its frame and white inside.
  pblt_patblt(canvas.dc, 0, 0, 140, 120, PBLT_BLACKNESS);
  pdc_set_bk_color(canvas.dc, 0xFFFFFF);
  symdim_draw_symbol(canvas.dc, 505, 50, 50);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 41, 50), 0x000000u);  // the frame's corner
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 42, 51), 0xFFFFFFu);  // inside
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 59, 65), 0x000000u);  // the frame's far corner
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 60, 65), 0x000000u);  // beyond it: background
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 41, 66), 0x000000u);
  // In two colours: the text colour for black.
  pblt_patblt(canvas.dc, 0, 0, 140, 120, PBLT_WHITENESS);
  symdim_draw_symbol_colored(canvas.dc, 505, 0x0000FF, 50, 50);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 41, 50), 0x0000FFu);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 42, 51), 0xFFFFFFu);
  EXPECT_EQ(pdc_get_text_color(canvas.dc), 0x000000u);
  // A glyph selected: the icon's colour on black; unselected: black on the
  // icon's colour.
  symdim_draw_symbol_in_color(canvas.dc, 505, 1, 20, 20, 0x00FF00);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 11, 20), 0x00FF00u);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 12, 21), 0x000000u);
  symdim_draw_symbol_in_color(canvas.dc, 505, 0, 20, 20, 0x00FF00);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 11, 20), 0x000000u);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 12, 21), 0x00FF00u);
}

TEST(SymTest, ScaledSymbolFollowsTheMapping) {
  SymTestCanvas canvas(80, 80, 32);
  pdc_set_map_mode(canvas.dc, PDC_MM_ANISOTROPIC);
  pdc_set_window_ext(canvas.dc, 1, 1);
  pdc_set_viewport_ext(canvas.dc, 2, 2);
  // Colours of the dc do not reach the picture: printing draws without them.
  pdc_set_text_color(canvas.dc, 0x0000FF);
  pdc_set_bk_color(canvas.dc, 0x00FF00);
  symdim_draw_symbol_scaled(canvas.dc, 505, 40, 40, 1);
  EXPECT_EQ(pdc_get_map_mode(canvas.dc), PDC_MM_ANISOTROPIC);
  EXPECT_EQ(pdc_get_text_color(canvas.dc), 0x0000FFu);
  // 19 x 16 stretched to 37 x 31 at (31, 40): the frame's top row along
  // row 40, white inside it.
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 46, 40), 0x000000u);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 30, 40), 0xFFFFFFu);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 33, 44), 0xFFFFFFu);
  int32_t black = 0;
  for (ColorRef c : sym_test_pixels(canvas.dc, 80, 80)) black += c == 0;
  EXPECT_GT(black, 100);
}

TEST(SymTest, MaskedStretchWhitensThenDraws) {
  SymTestCanvas canvas(40, 40, 32);
  pblt_patblt(canvas.dc, 0, 0, 40, 40, PBLT_BLACKNESS);
  sym_stretch_bitmap_masked(canvas.dc, 555, {0, 0, 18, 18}, {0, 0, 9, 9}, 0);
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 0, 0), 0x000000u);    // picture black, AND
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 2, 2), 0xFFFFFFu);    // picture white inside the mask
  EXPECT_EQ(pblt_get_pixel(canvas.dc, 10, 0), 0x000000u);   // outside the mask: kept
}

}  // namespace
