// Golden image of the drawing primitives: one shape of every kind (columns)
// in every mode (rows: Matted, Transparent, Inverse, Erase, Opaque) over a
// striped background, compared pixel for pixel with
// tests/data/golden/shapes_modes.png.
//
// The reference was drawn by this code and checked by eye. After a change
// that is meant to move pixels, regenerate it explicitly and look at it:
//   KORVANA_REGENERATE_GOLDEN=1 build/<dir>/tests/korvana_tests --gtest_filter='ShapeGolden.*'
// rewrites the file (the test then reports itself skipped). Without the
// variable the test only reads it. The comparison is of decoded pixels, so
// it does not depend on how a PNG library compresses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/gfxutil.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kCell = 48;
constexpr int32_t kColumns = 9;
constexpr int32_t kRows = 5;
constexpr ColorRef kEraseColor = 0x80FF80;

fs::path golden_path() { return fs::path(KORVANA_TEST_DATA) / "golden" / "shapes_modes.png"; }

// Stripes of white, pale yellow and pale cyan, 5 pixels wide, slanting.
ColorRef background(int32_t x, int32_t y) {
  static const ColorRef stripes[3] = {0xFFFFFF, 0x80FFFF, 0xFFFF80};
  return stripes[((x + y / 2) / 5) % 3];
}

GraphicStyle style_for(uint8_t mode, int16_t pen) {
  GraphicStyle s;
  gfxutil_init_style(&s);
  s.mode = mode;
  s.pen_width = pen;
  s.pen_height = pen;
  s.fill_color = 0x0000C0;       // dark red
  s.fill_back_color = 0xFFFFFF;  // white: Transparent leaves the 1 bits alone
  s.line_color = 0x800000;       // dark blue
  const uint8_t hatch[8] = {0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE};
  std::memcpy(s.fill_pattern, hatch, 8);
  return s;
}

void draw_cell(GdiId dc, int32_t column, uint8_t mode) {
  const int32_t x = column * kCell;
  const int32_t y = mode * kCell;
  const Rect r{x + 4, y + 4, x + kCell - 4, y + kCell - 4};
  switch (column) {
    case 0:
      gfxutil_draw_rect(dc, style_for(mode, 3), r.left, r.top, r.right, r.bottom, kEraseColor);
      break;
    case 1:
      gfxutil_draw_round_rect(dc, style_for(mode, 2), r.left, r.top, r.right, r.bottom, 16, 12, kEraseColor);
      break;
    case 2:
      gfxutil_draw_ellipse(dc, style_for(mode, 1), r.left, r.top, r.right, r.bottom - 6, kEraseColor);
      break;
    case 3:
      gfxutil_draw_arc(dc, style_for(mode, 2), r, {r.right, r.top + 20}, {r.left + 10, r.top}, kEraseColor);
      break;
    case 4:
      gfxutil_draw_pie(dc, style_for(mode, 1), r, {r.left, r.top}, {r.right, r.top + 8}, kEraseColor);
      break;
    case 5: {
      const Point star[6] = {{x + 24, y + 3}, {x + 38, y + 44}, {x + 3, y + 17},
                             {x + 45, y + 17}, {x + 9, y + 44},  {x + 24, y + 3}};
      gfxutil_draw_polygon(dc, style_for(mode, 1), star, 6, kEraseColor);
      break;
    }
    case 6: {
      const Point zigzag[4] = {{x + 5, y + 40}, {x + 16, y + 6}, {x + 30, y + 38}, {x + 43, y + 8}};
      gfxutil_draw_polygon(dc, style_for(mode, 2), zigzag, 4, kEraseColor);
      break;
    }
    case 7: {
      GraphicStyle s = style_for(mode, 1);
      s.arrows = GFXUTIL_ARROW_START | GFXUTIL_ARROW_END;
      gfxutil_draw_line(dc, s, x + 5, y + 38, x + 42, y + 9, kEraseColor);
      s.arrows = GFXUTIL_ARROW_END;
      gfxutil_draw_line(dc, s, x + 5, y + 5, x + 40, y + 5, kEraseColor);
      break;
    }
    default: {
      GraphicStyle s = style_for(mode, 5);
      s.arrows = GFXUTIL_ARROW_END;
      gfxutil_draw_line(dc, s, x + 8, y + 8, x + 40, y + 40, kEraseColor);
      s.pen_width = 3;
      s.pen_height = 3;
      gfxutil_draw_line(dc, s, x + 6, y + 40, x + 6, y + 12, kEraseColor);
      break;
    }
  }
}

GdiId gfxutil_golden_render(GdiId* dc_out) {
  const int32_t width = kColumns * kCell;
  const int32_t height = kRows * kCell;
  GdiId bitmap = pbmp_create(width, height, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) pblt_set_pixel(dc, x, y, background(x, y));
  }
  for (uint8_t mode = 0; mode < kRows; ++mode) {
    for (int32_t column = 0; column < kColumns; ++column) draw_cell(dc, column, mode);
  }
  *dc_out = dc;
  return bitmap;
}

TEST(ShapeGolden, EveryKindInEveryMode) {
  pgdi_set_screen_depth(32);
  GdiId dc = 0;
  GdiId drawn = gfxutil_golden_render(&dc);
  ASSERT_NE(drawn, 0u);
  const fs::path path = golden_path();
  const char* regenerate = std::getenv("KORVANA_REGENERATE_GOLDEN");
  if (regenerate && std::string(regenerate) == "1") {
    ASSERT_TRUE(pbmp_save_png(drawn, path.string()));
    pdc_delete(dc);
    pgdi_delete_object(drawn);
    GTEST_SKIP() << "rewrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << path;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  GdiId golden = pbmp_decode_png(bytes);
  ASSERT_NE(golden, 0u) << "unreadable " << path;
  PbmpInfo want{}, got{};
  pbmp_get_info(golden, &want);
  pbmp_get_info(drawn, &got);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  int64_t differing = 0;
  std::string first;
  for (int32_t y = 0; y < got.height; ++y) {
    for (int32_t x = 0; x < got.width; ++x) {
      if (pbmp_get_color(drawn, x, y) == pbmp_get_color(golden, x, y)) continue;
      if (differing++ == 0) {
        first = "column " + std::to_string(x / kCell) + " mode " + std::to_string(y / kCell) + " at (" +
                std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  if (differing != 0) {
    const fs::path actual = fs::path(std::getenv("KORVANA_HOME")) / "shapes_modes.actual.png";
    pbmp_save_png(drawn, actual.string());
    ADD_FAILURE() << differing << " pixels differ from " << path << ", the first in " << first
                  << "; the drawing is in " << actual;
  }
  pdc_delete(dc);
  pgdi_delete_object(drawn);
  pgdi_delete_object(golden);
}

// The reference decodes to what it was encoded from.
TEST(ShapeGolden, PngRoundTrip) {
  GdiId dc = 0;
  GdiId drawn = gfxutil_golden_render(&dc);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(pbmp_encode_png(drawn, &bytes));
  GdiId back = pbmp_decode_png(bytes);
  ASSERT_NE(back, 0u);
  for (int32_t y = 0; y < kRows * kCell; y += 7) {
    for (int32_t x = 0; x < kColumns * kCell; x += 5) ASSERT_EQ(pbmp_get_color(back, x, y), pbmp_get_color(drawn, x, y));
  }
  EXPECT_EQ(pbmp_decode_png({}), 0u);
  bytes.resize(bytes.size() / 2);
  EXPECT_EQ(pbmp_decode_png(bytes), 0u);
  pdc_delete(dc);
  pgdi_delete_object(drawn);
  pgdi_delete_object(back);
}

}  // namespace
