// The map symbols: every symbol a map draws has a picture that agrees with
// the table (hot spot inside it, height equal to its rows), glyphs are
// two-colour tiles without masks around their hot spot, the response-type
// marks fit their boxes, markers fit their rectangles, and all of them drawn
// in a grid match the reference picture.
#include "graphics/symdim.h"

#include <gtest/gtest.h>

#include <vector>

#include "golden_util.h"
#include "graphics/sym.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pres.h"

namespace {

// A memory dc over a fresh bitmap of the depth, filled with a colour.
struct SymdimCanvas {
  GdiId bitmap;
  GdiId dc;
  SymdimCanvas(int32_t width, int32_t height, int32_t bits, ColorRef fill) {
    bitmap = pbmp_create(width, height, bits);
    dc = pdc_create_memory(0);
    pdc_select_bitmap(dc, bitmap);
    GdiId brush = pbrush_create_solid(fill);
    GdiId old = pdc_select_brush(dc, brush);
    pblt_patblt(dc, 0, 0, width, height, PBLT_PATCOPY);
    pdc_select_brush(dc, old);
    pgdi_delete_object(brush);
  }
  ~SymdimCanvas() {
    pdc_delete(dc);
    pgdi_delete_object(bitmap);
  }
};

std::vector<int32_t> map_symbols() {
  std::vector<int32_t> out;
  for (int32_t n = 0; n <= 44; ++n) out.push_back(500 + n);
  out.push_back(555);
  out.push_back(556);
  for (int32_t n = 58; n <= 74; ++n) out.push_back(500 + n);
  return out;
}

bool is_glyph(int32_t symbol) { return (symbol >= 502 && symbol <= 515) || (symbol >= 558 && symbol <= 573); }

bool has_mask(int32_t symbol) {
  return pres_find_picture(RES_TYPE_BITMAP, static_cast<uint16_t>(symbol + SYM_MASK_OFFSET)) != nullptr;
}

TEST(SymdimTest, EveryMapSymbolAgreesWithTheTable) {
  SymdimCanvas mono(4, 4, 1, 0xFFFFFF);
  for (int32_t symbol : map_symbols()) {
    SCOPED_TRACE(symbol);
    int32_t width = 0, height = 0, hx = -1, hy = -1;
    sym_get_bitmap_size(mono.dc, symbol, &width, &height);
    ASSERT_GT(width, 0);
    EXPECT_EQ(height, symdim_height(symbol));
    symdim_hot_spot(symbol, &hx, &hy);
    EXPECT_LT(hx, width);
    EXPECT_LT(hy, height);
    if (is_glyph(symbol)) {
      // The glyph's tile lies within x - 9 to x + 9 (its hit rectangle) and
      // is drawn in two colours, so it has no mask.
      EXPECT_LE(hx, 9);
      EXPECT_LE(width - 1 - hx, 9);
      EXPECT_FALSE(has_mask(symbol));
    }
  }
  EXPECT_EQ(symdim_height(499), 0);
  EXPECT_EQ(symdim_height(576), 0);
}

TEST(SymdimTest, MarksFitTheirBoxesAndMarkersTheirRectangles) {
  SymdimCanvas mono(4, 4, 1, 0xFFFFFF);
  // Response types 2 to 11: the widest mark each box holds.
  const int32_t widths[] = {9, 9, 6, 9, 7, 9, 6, 7, 5, 7};
  for (int32_t i = 0; i < 10; ++i) {
    int32_t width = 0, height = 0;
    sym_get_bitmap_size(mono.dc, 516 + i, &width, &height);
    EXPECT_GT(width, 0) << 516 + i;
    EXPECT_LE(width, widths[i]) << 516 + i;
  }
  // A marker's rectangle is its height + 1 wide and its height high, placed
  // by the hot spot; the picture fills it, and it is drawn with its mask.
  for (int32_t symbol : {537, 538, 539, 540}) {
    int32_t width = 0, height = 0;
    sym_get_bitmap_size(mono.dc, symbol, &width, &height);
    EXPECT_EQ(width, symdim_height(symbol) + 1) << symbol;
    EXPECT_TRUE(has_mask(symbol)) << symbol;
  }
}

TEST(SymdimTest, GridOfMapSymbolsMatchesTheReference) {
  // Cells of 40 x 32 on light grey, ten to a row; each symbol's picture at
  // (8, 4) in its cell, so masked pictures show the grey around them.
  const std::vector<int32_t> symbols = map_symbols();
  const int32_t columns = 10, cell_w = 40, cell_h = 32;
  const int32_t rows = (static_cast<int32_t>(symbols.size()) + columns - 1) / columns;
  SymdimCanvas canvas(columns * cell_w, rows * cell_h, 32, 0xC0C0C0);
  int64_t white = 0;
  for (size_t i = 0; i < symbols.size(); ++i) {
    int32_t hx = 0, hy = 0;
    symdim_hot_spot(symbols[i], &hx, &hy);
    int32_t left = static_cast<int32_t>(i % columns) * cell_w, top = static_cast<int32_t>(i / columns) * cell_h;
    symdim_draw_symbol(canvas.dc, symbols[i], left + 8 + hx, top + 4 + hy);
  }
  PbmpInfo info{};
  pbmp_get_info(canvas.bitmap, &info);
  for (int32_t y = 0; y < info.height; ++y) {
    for (int32_t x = 0; x < info.width; ++x) white += pbmp_get_color(canvas.bitmap, x, y) == 0xFFFFFF ? 1 : 0;
  }
  EXPECT_GT(white, 3000);  // the pictures are there even while the reference is rewritten
  goldentest::compare_or_rewrite(canvas.bitmap, "map_symbols.png");
}

}  // namespace
