/*
 * Draws into small bitmaps through device contexts and reads single pixels back, so blits, pattern
 * and flood fills, clipping, stretching, coordinate mapping, palettes and PNG output are checked
 * by exact values. Sources are mostly written straight into the bitmap by raw pixel value, past
 * the device context, and the operation under test then runs through the context. Where the result
 * is a formula, it is worked out a second time in the test and compared pixel by pixel. The screen
 * depth is state shared by the tests, so the fixture sets it before and after each one. Contexts
 * must go before the bitmaps they hold.
 */
#include "platform/pblt.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/prgn.h"

namespace {

// Owns what a test makes: ids put in the two lists are deleted in TearDown, also when an ASSERT
// ends the test early. The depth is put back to 32 there because the palette tests change it.
class BltTest : public testing::Test {
 protected:
  void SetUp() override { pgdi_set_screen_depth(32); }
  void TearDown() override {
    // Contexts first: a bitmap still selected in one refuses to be deleted, as
    // ObjectsAreIdsAndSelectionRules shows.
    for (GdiId dc : dcs_) pdc_delete(dc);
    for (GdiId b : objects_) pgdi_delete_object(b);
    pgdi_set_screen_depth(32);
  }
  // A memory dc holding a new bitmap of the depth.
  GdiId surface(int32_t w, int32_t h, int32_t bits, GdiId* bitmap = nullptr) {
    // The context is of no use for drawing here until the bitmap is selected, which answers 0 when
    // refused. That is an EXPECT because an ASSERT cannot stand in a function that returns a
    // value.
    GdiId b = pbmp_create(w, h, bits);
    GdiId dc = pdc_create_memory(0);
    EXPECT_NE(pdc_select_bitmap(dc, b), 0u);
    dcs_.push_back(dc);
    objects_.push_back(b);
    if (bitmap) *bitmap = b;
    return dc;
  }
  // Hands the same id back, so a create call can be wrapped where its result is used. Stock
  // objects are not passed here, as the tests do not own them.
  GdiId keep(GdiId object) {
    objects_.push_back(object);
    return object;
  }
  std::vector<GdiId> dcs_;
  std::vector<GdiId> objects_;
};

// Every one of the 256 operations on 1-bit surfaces: pixel i holds
// P = bit 2, S = bit 1, D = bit 0 of i, so its result is bit i of the table.
TEST_F(BltTest, TruthTablesOnMonochromeSurfaces) {
  GdiId src_bmp, dst_bmp;
  GdiId src = surface(8, 2, 1, &src_bmp);
  GdiId dst = surface(8, 2, 1, &dst_bmp);
  uint8_t pattern[8];
  uint8_t p_bits = 0;
  // The leftmost pixel is the highest bit of a pattern byte, hence 7 - i. P is 1 for pixels 4 to
  // 7, which gives 0x0F.
  for (int i = 0; i < 8; ++i) p_bits |= static_cast<uint8_t>(((i >> 2) & 1) << (7 - i));
  // All eight rows are alike, so it does not matter which pattern row falls on surface row 1.
  std::fill(pattern, pattern + 8, p_bits);
  GdiId brush = keep(pbrush_create_pattern_bytes(pattern));
  pdc_select_brush(dst, brush);
  for (uint32_t table = 0; table < 256; ++table) {
    for (int i = 0; i < 8; ++i) {
      // Both rows are written anew for every table, since the last operation has overwritten the
      // destination.
      pbmp_set_raw(src_bmp, i, 1, (i >> 1) & 1);
      pbmp_set_raw(dst_bmp, i, 1, i & 1);
    }
    // The truth table sits in bits 16 to 23 of an operation code. Row 1 is used, not row 0, so a
    // wrong row offset shows too.
    ASSERT_TRUE(pblt_bitblt(dst, 0, 1, 8, 1, src, 0, 1, table << 16));
    for (int i = 0; i < 8; ++i) {
      // Table 0x88, for example, has bits 3 and 7 set, so only pixels 3 and 7 end as 1: those are
      // the two where S and D are both 1.
      EXPECT_EQ(pbmp_get_raw(dst_bmp, i, 1), (table >> i) & 1) << "table " << table << " pixel " << i;
    }
  }
}

// The slow model the blits are held to: each bit position looks up its own answer, with P, S and D
// forming the index 0 to 7. Table 0xCC has bits 2, 3, 6 and 7 set, exactly the indexes where S is
// 1, so it returns s unchanged.
uint32_t by_truth_table(uint32_t table, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  // Only the 24 colour bits are worked out. The top byte stays 0, so table 0xFF must read back as
  // 0xFFFFFF, not 0xFFFFFFFF.
  for (int bit = 0; bit < 24; ++bit) {
    uint32_t i = (((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
    r |= ((table >> i) & 1) << bit;
  }
  return r;
}

TEST_F(BltTest, TruthTablesOnTrueColourSurfaces) {
  GdiId src_bmp, dst_bmp;
  GdiId src = surface(4, 1, 32, &src_bmp);
  GdiId dst = surface(4, 1, 32, &dst_bmp);
  // A fixed seed gives the same numbers in every run, so a failing table fails again.
  std::mt19937 random(11);
  const uint32_t pattern_color = 0x00A5C3;  // 0x00BBGGRR
  const uint32_t p = 0xC3A500;              // the same colour as a pixel, 0x00RRGGBB
  GdiId brush = keep(pbrush_create_solid(pattern_color));
  pdc_select_brush(dst, brush);
  for (uint32_t table = 0; table < 256; ++table) {
    uint32_t s[4], d[4];
    for (int i = 0; i < 4; ++i) {
      // Cut to 24 bits to match by_truth_table, which leaves the top byte out.
      s[i] = random() & 0xFFFFFF;
      d[i] = random() & 0xFFFFFF;
      pbmp_set_raw(src_bmp, i, 0, s[i]);
      pbmp_set_raw(dst_bmp, i, 0, d[i]);
    }
    ASSERT_TRUE(pblt_bitblt(dst, 0, 0, 4, 1, src, 0, 0, table << 16));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(pbmp_get_raw(dst_bmp, i, 0), by_truth_table(table, p, s[i], d[i])) << "table " << table;
    }
  }
  // An input counts as used when changing it can change the result: a source copy needs neither
  // pattern nor old destination, while inverting the destination needs its old value.
  EXPECT_TRUE(pblt_rop_uses_source(PBLT_SRCCOPY));
  EXPECT_FALSE(pblt_rop_uses_source(PBLT_PATCOPY));
  EXPECT_TRUE(pblt_rop_uses_pattern(PBLT_PATINVERT));
  EXPECT_FALSE(pblt_rop_uses_dest(PBLT_SRCCOPY));
  EXPECT_TRUE(pblt_rop_uses_dest(PBLT_DSTINVERT));
}

// On 8-bit surfaces with the same colour table the operations work on the
// palette indexes themselves.
// Rows of every length up to a few vector steps, under random operations
// with a pattern brush: each pixel is the table applied to its pattern,
// source and destination values.
TEST_F(BltTest, RowsOfEveryLengthFollowTheTable) {
  std::mt19937 random(66);
  uint8_t pattern[8] = {0x5A, 0xC3, 0x0F, 0xF0, 0x33, 0xCC, 0x99, 0x66};
  for (int32_t bits : {32, 8, 1}) {
    GdiId src_bmp, dst_bmp;
    GdiId src = surface(24, 2, bits, &src_bmp);
    GdiId dst = surface(24, 2, bits, &dst_bmp);
    GdiId brush = keep(pbrush_create_pattern_bytes(pattern));
    pdc_select_brush(dst, brush);
    // The brush as 64 pixel values of this surface's depth, eight to a row. Taking P from here
    // keeps the test free of how a 1-bit pattern turns into colours.
    std::array<uint32_t, 64> brush_pixels =
        pblt_brush_pixels(*pgdi_dc(dst), *pdc_surface(dst), pgdi_brush(brush));
    // 32 bits are a case of their own because shifting a 32-bit value by 32 is undefined.
    // Otherwise the mask is 0xFF for 8 bits and 1 for 1 bit.
    uint32_t mask = bits == 32 ? 0xFFFFFFu : (1u << bits) - 1;
    for (int round = 0; round < 60; ++round) {
      uint32_t table = random() % 256;
      // x is 0 to 3 and width 1 to 20, so the furthest column written is 22. Column 23 is outside
      // in every round and shows a row that runs too far.
      int32_t x = static_cast<int32_t>(random() % 4);
      int32_t width = 1 + static_cast<int32_t>(random() % 20);
      std::vector<uint32_t> before(48);
      for (int32_t i = 0; i < 48; ++i) {
        pbmp_set_raw(src_bmp, i % 24, i / 24, random() & mask);
        // The old destination is kept because the operation reads it as D and then overwrites it.
        // Index y * 24 + px finds it again.
        before[static_cast<size_t>(i)] = random() & mask;
        pbmp_set_raw(dst_bmp, i % 24, i / 24, before[static_cast<size_t>(i)]);
      }
      // The source starts at column 0 and the destination at x, so the two rows are often aligned
      // differently.
      ASSERT_TRUE(pblt_bitblt(dst, x, 0, width, 2, src, 0, 0, table << 16));
      for (int32_t y = 0; y < 2; ++y) {
        for (int32_t px = 0; px < 24; ++px) {
          uint32_t d = before[static_cast<size_t>(y * 24 + px)];
          uint32_t expected = d;
          if (px >= x && px < x + width) {
            // The pattern is anchored to the surface's origin, not to the rectangle: with x = 3
            // the first pixel written takes pattern column 3.
            uint32_t p = brush_pixels[static_cast<size_t>((y & 7) * 8 + (px & 7))];
            // Tables that invert set bits above the depth, so the result is masked before
            // comparing. The same single-pixel function serves all depths, and the row code has to
            // agree with it.
            expected = pblt_rop3(table << 16, p, pbmp_get_raw(src_bmp, px - x, y), d) & mask;
          }
          ASSERT_EQ(pbmp_get_raw(dst_bmp, px, y), expected)
              << "bits " << bits << " table " << table << " x " << x << " width " << width << " at " << px << "," << y;
        }
      }
    }
  }
}

// A pattern copy stores one value with a plain fill and any other pattern
// by copying its laid-out rows: both start at the brush's phase, at every
// depth and for rows shorter and longer than a vector's width.
TEST_F(BltTest, PatternCopiesFillEveryPixelFromTheBrush) {
  const uint8_t rows[8] = {0x5A, 0xC3, 0x0F, 0xF0, 0x33, 0xCC, 0x99, 0x66};
  for (int32_t bits : {32, 8, 4, 1}) {
    for (bool solid : {true, false}) {
      GdiId bmp;
      GdiId dc = surface(61, 9, bits, &bmp);
      GdiId brush = keep(solid ? pbrush_create_solid(0x123456) : pbrush_create_pattern_bytes(rows));
      pdc_select_brush(dc, brush);
      // Puts the brush's pixel (0, 0) at surface (3, 5), so a fill that starts at (2, 1) begins in
      // the middle of the pattern.
      pdc_set_brush_org(dc, 3, 5);
      const std::array<uint32_t, 64> pixels = pblt_brush_pixels(*pgdi_dc(dc), *pdc_surface(dc), pgdi_brush(brush));
      ASSERT_TRUE(pblt_patblt(dc, 0, 0, 61, 9, PBLT_BLACKNESS));
      // The widths only grow, so each fill covers the one before and no clearing is needed between
      // them. The widest ends at column 59 and leaves column 60 as a check.
      for (int32_t width : {1, 7, 15, 16, 17, 58}) {
        ASSERT_TRUE(pblt_patblt(dc, 2, 1, width, 7, PBLT_PATCOPY));
        for (int32_t y = 0; y < 9; ++y) {
          for (int32_t x = 0; x < 61; ++x) {
            const bool inside = x >= 2 && x < 2 + width && y >= 1 && y < 8;
            // At (2, 1) the row is (1 - 5) & 7 = 4 and the column (2 - 3) & 7 = 7, so pixel 39 of
            // the brush is expected. Masking with 7 wraps negative differences the right way.
            // Outside, pixel (0, 0) serves as the reference, as no fill touches it.
            const uint32_t expected =
                inside ? pixels[static_cast<size_t>(((y - 5) & 7) * 8 + ((x - 3) & 7))] : pbmp_get_raw(bmp, 0, 0);
            ASSERT_EQ(pbmp_get_raw(bmp, x, y), expected)
                << "bits " << bits << " solid " << solid << " width " << width << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST_F(BltTest, OperationsOnPaletteIndexSurfaces) {
  GdiId src_bmp, dst_bmp;
  GdiId src = surface(3, 1, 8, &src_bmp);
  GdiId dst = surface(3, 1, 8, &dst_bmp);
  std::vector<ColorRef> table(256);
  // Red equals the index, so no two entries are alike. The colours also tell index work from
  // colour work: ANDing the colours of 0x5A and 0x33 gives green 0x84, but entry 0x12 has green
  // 0xED.
  for (uint32_t i = 0; i < 256; ++i) table[i] = pgdi_rgb(i, 255 - i, i / 2);
  ASSERT_TRUE(pbmp_set_color_table(src_bmp, table));
  ASSERT_TRUE(pbmp_set_color_table(dst_bmp, table));
  // The expected values are plain bit arithmetic on the indexes: merge paint is ~s | d, so 0xA5 |
  // 0x33 = 0xB7, and source erase is s & ~d, so 0x5A & 0xCC = 0x48.
  struct Case {
    uint32_t rop;
    uint32_t s, d, expected;
  } cases[] = {
      {PBLT_SRCCOPY, 0x5A, 0x33, 0x5A},   {PBLT_SRCAND, 0x5A, 0x33, 0x12},  {PBLT_SRCPAINT, 0x5A, 0x33, 0x7B},
      {PBLT_SRCINVERT, 0x5A, 0x33, 0x69}, {PBLT_NOTSRCCOPY, 0x5A, 0x33, 0xA5}, {PBLT_DSTINVERT, 0x5A, 0x33, 0xCC},
      {PBLT_MERGEPAINT, 0x5A, 0x33, 0xB7}, {PBLT_SRCERASE, 0x5A, 0x33, 0x48},
  };
  for (const Case& c : cases) {
    pbmp_set_raw(src_bmp, 1, 0, c.s);
    pbmp_set_raw(dst_bmp, 1, 0, c.d);
    ASSERT_TRUE(pblt_bitblt(dst, 1, 0, 1, 1, src, 1, 0, c.rop));
    EXPECT_EQ(pbmp_get_raw(dst_bmp, 1, 0), c.expected) << std::hex << "rop " << c.rop;
  }
}

TEST_F(BltTest, MonochromeAndColourRules) {
  GdiId mono_bmp, colour_bmp;
  GdiId mono = surface(4, 1, 1, &mono_bmp);
  GdiId colour = surface(4, 1, 32, &colour_bmp);
  // Monochrome to colour: 0 bits take the text colour, 1 bits the background.
  for (int i = 0; i < 4; ++i) pbmp_set_raw(mono_bmp, i, 0, i & 1);
  // The colours are those of the destination's context in this direction. They are 0x00BBGGRR, so
  // text is red and background blue.
  pdc_set_text_color(colour, 0x0000FF);
  pdc_set_bk_color(colour, 0xFF0000);
  ASSERT_TRUE(pblt_bitblt(colour, 0, 0, 4, 1, mono, 0, 0, PBLT_SRCCOPY));
  EXPECT_EQ(pbmp_get_color(colour_bmp, 0, 0), 0x0000FFu);
  EXPECT_EQ(pbmp_get_color(colour_bmp, 1, 0), 0xFF0000u);
  // Colour to monochrome: the source's background colour gives 1, others 0.
  pbmp_set_raw(colour_bmp, 0, 0, 0x00FF00);  // green
  pbmp_set_raw(colour_bmp, 1, 0, 0xFFFFFF);
  pbmp_set_raw(colour_bmp, 2, 0, 0x00FF00);
  pbmp_set_raw(colour_bmp, 3, 0, 0x000000);
  // Now the source's context supplies the colour. The palette flag in its high byte must not keep
  // it from matching plain green pixels.
  pdc_set_bk_color(colour, PGDI_PALETTE_RGB_FLAG | 0x00FF00);
  ASSERT_TRUE(pblt_bitblt(mono, 0, 0, 4, 1, colour, 0, 0, PBLT_SRCCOPY));
  EXPECT_EQ(pbmp_get_raw(mono_bmp, 0, 0), 1u);
  EXPECT_EQ(pbmp_get_raw(mono_bmp, 1, 0), 0u);
  EXPECT_EQ(pbmp_get_raw(mono_bmp, 2, 0), 1u);
  EXPECT_EQ(pbmp_get_raw(mono_bmp, 3, 0), 0u);
}

// A clip of one rectangle shows its part on the surface: partly off it, the
// part that is on; wholly off it, nothing.
TEST_F(BltTest, AOneRectangleClipIsCutToTheSurface) {
  GdiId bmp;
  GdiId dc = surface(10, 8, 32, &bmp);
  ASSERT_TRUE(pblt_patblt(dc, 0, 0, 10, 8, PBLT_WHITENESS));
  // On the 10 by 8 surface this is cut to {6, 0, 10, 5}: the top rises from -3 to 0 and the right
  // edge drops from 14 to 10.
  const std::vector<PRect> partly{{6, -3, 14, 5}};
  ASSERT_NE(pdc_select_clip_rects(dc, partly), PRGN_ERROR);
  PRect box{};
  EXPECT_EQ(pdc_get_clip_box(dc, &box), PRGN_SIMPLE);
  EXPECT_EQ(box.left, 6);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 10);
  EXPECT_EQ(box.bottom, 5);
  ASSERT_TRUE(pblt_patblt(dc, 0, 0, 10, 8, PBLT_BLACKNESS));
  // Right and bottom edges are exclusive: row 4 is still black and row 5 stays white.
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      EXPECT_EQ(pbmp_get_raw(bmp, x, y), x >= 6 && y < 5 ? 0u : 0xFFFFFFu) << x << "," << y;
    }
  }
  // Its left edge, 12, lies past the surface's width of 10, so nothing remains after cutting.
  const std::vector<PRect> off{{12, 0, 20, 8}};
  ASSERT_NE(pdc_select_clip_rects(dc, off), PRGN_ERROR);
  EXPECT_EQ(pdc_get_clip_box(dc, &box), PRGN_NULL);
  EXPECT_FALSE(pdc_rect_visible(dc, {0, 0, 10, 8}));
}

TEST_F(BltTest, ClipRegionAndWindowOrigin) {
  GdiId bmp;
  GdiId dc = surface(10, 10, 32, &bmp);
  // Two rectangles that do not touch, so the region cannot be a simple one.
  PRect parts[] = {{0, 0, 3, 3}, {6, 6, 10, 10}};
  GdiId region = keep(prgn_create_from_rects(parts));
  EXPECT_EQ(pdc_select_clip_region(dc, region), PRGN_COMPLEX);
  GdiId black = pgdi_stock(PgdiStock::kBlackBrush);
  // White everywhere, then black through the clip region.
  pdc_select_clip_region(dc, 0);
  // Region 0 takes the clip away, so white reaches all 100 pixels. Had the clip stayed, the pixels
  // between the two parts would never have been set to white.
  ASSERT_TRUE(pblt_patblt(dc, 0, 0, 10, 10, PBLT_WHITENESS));
  pdc_select_clip_region(dc, region);
  ASSERT_TRUE(pblt_fill_rect(dc, {0, 0, 10, 10}, black));
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      bool inside = (x < 3 && y < 3) || (x >= 6 && y >= 6);
      EXPECT_EQ(pbmp_get_raw(bmp, x, y), inside ? 0u : 0xFFFFFFu) << x << "," << y;
    }
  }
  PRect box;
  // The box is only the bounds of both parts, so it spans the whole width although most of the
  // middle is clipped out.
  EXPECT_EQ(pdc_get_clip_box(dc, &box), PRGN_COMPLEX);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 10);
  // A window origin of (5, 5) puts logical (5, 5) at device (0, 0).
  pdc_select_clip_region(dc, 0);
  pdc_set_window_org(dc, 5, 5);
  // Device (0, 0) was painted black through the clip above, so finding white there shows that the
  // origin was subtracted.
  ASSERT_TRUE(pblt_patblt(dc, 5, 5, 1, 1, PBLT_WHITENESS));
  EXPECT_EQ(pbmp_get_raw(bmp, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(pblt_get_pixel(dc, 5, 5), 0xFFFFFFu);
  EXPECT_EQ(pblt_get_pixel(dc, 0, 0), PGDI_INVALID_COLOR);  // device (-5, -5)
  // Less the origin these are device 5 to 7, on the surface, and 10 to 15, which start just past
  // its last column and row.
  EXPECT_TRUE(pdc_rect_visible(dc, {10, 10, 12, 12}));
  EXPECT_FALSE(pdc_rect_visible(dc, {15, 15, 20, 20}));
}

TEST_F(BltTest, StretchModesWhenShrinking) {
  GdiId src_bmp;
  GdiId src = surface(4, 1, 1, &src_bmp);
  pbmp_set_raw(src_bmp, 0, 0, 1);  // white, black | black, white
  pbmp_set_raw(src_bmp, 3, 0, 1);
  // Each destination pixel stands for two source pixels, (1, 0) and (0, 1). Black on white ANDs a
  // pair, white on black ORs it, and colour on colour keeps one and drops the other, here the
  // first: 1 and 0.
  struct Case {
    int32_t mode;
    uint32_t left, right;
  } cases[] = {{PDC_BLACKONWHITE, 0, 0}, {PDC_WHITEONBLACK, 1, 1}, {PDC_COLORONCOLOR, 1, 0}};
  for (const Case& c : cases) {
    GdiId dst_bmp;
    GdiId dst = surface(2, 1, 1, &dst_bmp);
    // The mode is read from the destination's context, so it is set there and not on the source.
    pdc_set_stretch_mode(dst, c.mode);
    ASSERT_TRUE(pblt_stretchblt(dst, 0, 0, 2, 1, src, 0, 0, 4, 1, PBLT_SRCCOPY));
    EXPECT_EQ(pbmp_get_raw(dst_bmp, 0, 0), c.left) << "mode " << c.mode;
    EXPECT_EQ(pbmp_get_raw(dst_bmp, 1, 0), c.right) << "mode " << c.mode;
  }
  // A negative destination width mirrors; enlarging repeats pixels.
  pbmp_set_raw(src_bmp, 1, 0, 1);
  pbmp_set_raw(src_bmp, 3, 0, 0);  // 1 1 0 0
  GdiId wide_bmp;
  GdiId wide = surface(8, 1, 1, &wide_bmp);
  // From x = 8 with width -8 the columns 7 down to 0 are covered. The source 1 1 0 0 doubles to 1
  // 1 1 1 0 0 0 0 and is then turned round.
  ASSERT_TRUE(pblt_stretchblt(wide, 8, 0, -8, 1, src, 0, 0, 4, 1, PBLT_SRCCOPY));
  uint32_t expected[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(pbmp_get_raw(wide_bmp, x, 0), expected[x]) << x;
}

TEST_F(BltTest, FloodFillSurfaceAndBorder) {
  GdiId bmp;
  GdiId dc = surface(5, 5, 32, &bmp);
  ASSERT_TRUE(pblt_patblt(dc, 0, 0, 5, 5, PBLT_WHITENESS));
  for (int y = 0; y < 5; ++y) pbmp_set_raw(bmp, 2, y, 0xFF0000);  // a red wall in column 2
  pdc_select_brush(dc, pgdi_stock(PgdiStock::kBlackBrush));
  // A surface fill spreads through pixels of the given colour and paints them with the selected
  // brush. The red column reaches from top to bottom, so there is no way round it.
  ASSERT_TRUE(pblt_flood_fill(dc, 0, 0, 0xFFFFFF, PBLT_FLOOD_SURFACE));
  EXPECT_EQ(pbmp_get_raw(bmp, 1, 4), 0u);
  EXPECT_EQ(pbmp_get_raw(bmp, 3, 0), 0xFFFFFFu);  // behind the wall
  EXPECT_EQ(pbmp_get_raw(bmp, 2, 2), 0xFF0000u);
  // The point's colour must match for a surface fill.
  EXPECT_FALSE(pblt_flood_fill(dc, 2, 0, 0xFFFFFF, PBLT_FLOOD_SURFACE));
  // A border fill stops at the border colour.
  ASSERT_TRUE(pblt_flood_fill(dc, 4, 4, 0x0000FF, PBLT_FLOOD_BORDER));
  // Reached from (4, 4) through columns 3 and 4. The border was given as the colour 0x0000FF,
  // which is the raw pixel 0xFF0000 of the wall.
  EXPECT_EQ(pbmp_get_raw(bmp, 3, 0), 0u);
  EXPECT_EQ(pbmp_get_raw(bmp, 2, 2), 0xFF0000u);
}

TEST_F(BltTest, PalettesOnTheEightBitScreen) {
  pgdi_set_screen_depth(8);
  GdiId dc = pdc_get_screen();
  // Listed so that TearDown deletes it while the screen is still at 8 bits.
  dcs_.push_back(dc);
  PdcCaps caps = pdc_get_caps(dc);
  EXPECT_TRUE(caps.palette_device);
  EXPECT_EQ(caps.palette_size, 256);
  EXPECT_EQ(caps.reserved_colors, 20);
  std::vector<PgdiPaletteEntry> entries = {{0x12, 0x34, 0x56, 0}, {0xFF, 0xFF, 0xFF, 0}, {0x11, 0x22, 0x33, 0}};
  GdiId palette = keep(ppal_create(entries));
  GdiId previous = ppal_select(dc, palette, false);
  EXPECT_EQ(previous, pgdi_stock(PgdiStock::kDefaultPalette));
  // White collapses onto the static white; the two others take free entries.
  EXPECT_EQ(ppal_realize(dc), 2);
  EXPECT_EQ(ppal_realize(dc), 0);  // again: nothing changes
  PgdiPaletteEntry ten;
  // Entries 0 to 9 hold static colours, so 10 is the first free one and takes the palette's first
  // colour.
  ASSERT_EQ(ppal_get_system_entries(10, 1, &ten), 1);
  EXPECT_EQ(ten.red, 0x12);
  // Palette-relative colours reach the palette; plain colours the statics.
  EXPECT_EQ(ppal_get_nearest_color(dc, PGDI_PALETTE_RGB_FLAG | 0x332211), 0x332211u);
  EXPECT_EQ(ppal_get_nearest_color(dc, PGDI_PALETTE_INDEX_FLAG | 0), 0x563412u);
  EXPECT_EQ(ppal_get_nearest_color(dc, 0x332211), 0x000000u);
  // Without static colours only black and white stay reserved.
  EXPECT_EQ(ppal_set_system_use(PPAL_SYSPAL_NOSTATIC), PPAL_SYSPAL_STATIC);
  // Forgets the earlier mapping, so the next realize places the colours afresh, now with the room
  // the static colours gave up.
  ppal_unrealize(palette);
  EXPECT_EQ(ppal_realize(dc), 2);  // they move to entries 1 and 2
  PgdiPaletteEntry one;
  ppal_get_system_entries(1, 1, &one);
  EXPECT_EQ(one.red, 0x12);
  // The call answers the setting it replaces. Going back also restores the static colours at once,
  // without another realize, as entry 1 shows.
  EXPECT_EQ(ppal_set_system_use(PPAL_SYSPAL_STATIC), PPAL_SYSPAL_NOSTATIC);
  ppal_get_system_entries(1, 1, &one);
  EXPECT_EQ(pgdi_rgb(one.red, one.green, one.blue), PGDI_STATIC_COLORS[1]);
  // Puts the default palette back, so the test's own is no longer selected when TearDown deletes
  // it.
  ppal_select(dc, previous, false);
}

TEST_F(BltTest, ScreenDepthsAndSystemColours) {
  EXPECT_EQ(ppal_get_sys_color(5), 0xFFFFFFu);  // window
  EXPECT_EQ(ppal_get_sys_color(8), 0x000000u);  // window text
  EXPECT_EQ(ppal_get_sys_color(15), 0xC0C0C0u);  // button face
  int32_t element = 5;
  ColorRef black = 0;
  ppal_set_sys_colors(1, &element, &black);
  EXPECT_EQ(ppal_get_sys_color(5), 0u);
  pgdi_set_screen_depth(4);
  // A change of depth resets the scheme, which also keeps the black window colour set above from
  // reaching later tests.
  EXPECT_EQ(ppal_get_sys_color(5), 0xFFFFFFu);  // back to the default scheme
  GdiId dc = pdc_get_screen();
  dcs_.push_back(dc);
  EXPECT_EQ(pdc_get_caps(dc).bits_per_pixel, 4);
  // At 4 bits a colour goes to the nearest of a small fixed set: 0xF0 of red becomes full red, and
  // 0x7F7F7F the grey 0x808080.
  EXPECT_EQ(ppal_get_nearest_color(dc, 0x0000F0), 0x0000FFu);
  EXPECT_EQ(ppal_get_nearest_color(dc, 0x7F7F7F), 0x808080u);
  EXPECT_EQ(ppal_set_system_use(PPAL_SYSPAL_NOSTATIC), 0u);  // no palette
  pgdi_set_screen_depth(32);
  // The context was taken at 4 bits, yet it answers for the new depth, where a colour comes back
  // unchanged.
  EXPECT_EQ(ppal_get_nearest_color(dc, 0x123456), 0x123456u);
}

TEST_F(BltTest, ObjectsAreIdsAndSelectionRules) {
  // Counted first, so the check further down shows that each delete really gave its object up.
  size_t before = pgdi_live_objects();
  GdiId bmp = pbmp_create(2, 2, 32);
  GdiId a = pdc_create_memory(0);
  GdiId b = pdc_create_memory(0);
  ASSERT_NE(pdc_select_bitmap(a, bmp), 0u);
  EXPECT_EQ(pdc_select_bitmap(b, bmp), 0u);      // held by a
  EXPECT_FALSE(pgdi_delete_object(bmp));          // still selected
  EXPECT_TRUE(pgdi_delete_object(pgdi_stock(PgdiStock::kWhiteBrush)));  // stock: ignored
  EXPECT_NE(pgdi_brush(pgdi_stock(PgdiStock::kWhiteBrush)), nullptr);
  // Deleting the context lets go of the bitmap, and the delete refused above now succeeds.
  pdc_delete(a);
  EXPECT_TRUE(pgdi_delete_object(bmp));
  EXPECT_EQ(pgdi_bitmap(bmp), nullptr);
  pdc_delete(b);
  EXPECT_EQ(pgdi_live_objects(), before);
  // A creation that fails answers id 0: here for a width of nothing, a width that is too large,
  // and a depth of 16 bits.
  EXPECT_EQ(pbmp_create(0, 1, 32), 0u);
  EXPECT_EQ(pbmp_create(40000, 1, 32), 0u);
  EXPECT_EQ(pbmp_create(4, 4, 16), 0u);
}

TEST_F(BltTest, MappingModes) {
  GdiId dc = surface(4, 4, 32);
  pdc_set_map_mode(dc, PDC_MM_ANISOTROPIC);
  pdc_set_window_ext(dc, 100, 100);
  pdc_set_viewport_ext(dc, 10, 20);
  pdc_set_viewport_org(dc, 1, 2);
  PPoint p{50, 50};
  pdc_lp_to_dp(dc, &p, 1);
  // Device is (logical - window origin) * viewport extent / window extent + viewport origin: 50 *
  // 10 / 100 + 1 = 6 and 50 * 20 / 100 + 2 = 12.
  EXPECT_EQ(p.x, 6);
  EXPECT_EQ(p.y, 12);
  pdc_dp_to_lp(dc, &p, 1);
  EXPECT_EQ(p.x, 50);
  EXPECT_EQ(p.y, 50);
  pdc_set_map_mode(dc, PDC_MM_TEXT);
  p = {3, 3};
  pdc_lp_to_dp(dc, &p, 1);
  // Text mode ignores the extents but keeps the viewport origin: 3 + 1 = 4 and 3 + 2 = 5.
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(p.y, 5);
}

// Logical coordinates near the ends of the i32 range: x + width and
// sx + swidth are taken without wrapping round, and a destination far larger
// than the surface costs no more than the surface.
TEST_F(BltTest, CoordinatesAtTheLimitsOfTheRange) {
  // These are constexpr so that the case functions can use them without capturing. A lambda that
  // captures does not convert to the plain function pointer in Case.
  constexpr int32_t kMin = INT32_MIN;
  constexpr int32_t kMax = INT32_MAX;
  constexpr uint32_t kBefore = 0x111111;
  constexpr uint32_t kSource = 0x123456;
  GdiId src = surface(4, 4, 32);
  ASSERT_TRUE(pblt_fill_rect(src, {0, 0, 4, 4}, keep(pbrush_create_solid(kSource))));
  struct Case {
    const char* name;
    bool (*draw)(GdiId dst, GdiId src);
    const char* expected;  // row by row: '.' unchanged, 'S' the source colour, 'W' white
  } cases[] = {
      {"destination past the largest x",
       [](GdiId d, GdiId s) { return pblt_bitblt(d, kMax - 2, 0, 10, 4, s, 0, 0, PBLT_SRCCOPY); },
       "................"},
      {"source past the largest x",
       [](GdiId d, GdiId s) { return pblt_bitblt(d, 0, 0, 4, 4, s, kMax - 2, 0, PBLT_SRCCOPY); },
       "................"},
      {"pattern to the largest corner",
       [](GdiId d, GdiId) { return pblt_patblt(d, 1, 2, kMax, kMax, PBLT_WHITENESS); }, ".........WWW.WWW"},
      {"fill the whole range",
       [](GdiId d, GdiId) { return pblt_fill_rect(d, {kMin, kMin, kMax, kMax}, pgdi_stock(PgdiStock::kWhiteBrush)); },
       "WWWWWWWWWWWWWWWW"},
      {"stretch one column two thousand million wide",
       [](GdiId d, GdiId s) { return pblt_stretchblt(d, -1000000000, 0, 2000000000, 4, s, 0, 0, 1, 4, PBLT_SRCCOPY); },
       "SSSSSSSSSSSSSSSS"},
      {"shrink a source as wide as the range",
       [](GdiId d, GdiId s) { return pblt_stretchblt(d, 0, 0, 4, 4, s, 1, 0, kMax, 4, PBLT_SRCCOPY); },
       "S...S...S...S..."},
  };
  // For the shrink, destination column 0 reads source column 1 and the next one reads a column
  // over 500 million further on. Only the first finds a source pixel, and the others stay
  // unchanged: "S..." in each row.
  for (const Case& c : cases) {
    GdiId bmp;
    GdiId dst = surface(4, 4, 32, &bmp);
    ASSERT_TRUE(pblt_fill_rect(dst, {0, 0, 4, 4}, keep(pbrush_create_solid(kBefore))));
    // Drawing that falls wholly off a surface still counts as success; it just changes nothing.
    EXPECT_TRUE(c.draw(dst, src)) << c.name;
    std::string got;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        ColorRef v = pbmp_get_color(bmp, x, y);
        got += v == kBefore ? '.' : v == kSource ? 'S' : v == 0xFFFFFF ? 'W' : '?';
      }
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // Mapping through extents: a product past 64 bits is held at the limit.
  GdiId dc = surface(4, 4, 32);
  pdc_set_map_mode(dc, PDC_MM_ANISOTROPIC);
  pdc_set_window_ext(dc, 1, 1);
  pdc_set_viewport_ext(dc, kMax, kMax);
  pdc_set_window_org(dc, kMin, kMax);
  PPoint p{kMax, kMin};
  pdc_lp_to_dp(dc, &p, 1);
  // kMax - kMin is 2^32 - 1, and scaling it by kMax goes far past 32 bits, so x is held at kMax.
  // The y difference is the same with a minus sign and is held at kMin.
  EXPECT_EQ(p.x, kMax);
  EXPECT_EQ(p.y, kMin);
}

TEST_F(BltTest, SurfaceSavesAsPng) {
  GdiId bmp;
  GdiId dc = surface(3, 2, 8, &bmp);
  (void)dc;
  std::vector<uint8_t> png;
  ASSERT_TRUE(pbmp_encode_png(bmp, &png));
  // The signature takes 8 bytes and the whole IHDR chunk 25, so past 33 bytes the fixed positions
  // read below exist.
  ASSERT_GT(png.size(), 33u);
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
  // IHDR: width and height, big-endian, at bytes 16 and 20.
  EXPECT_EQ(png[19], 3);
  EXPECT_EQ(png[23], 2);
  EXPECT_FALSE(pbmp_encode_png(0, &png));
}

}  // namespace
