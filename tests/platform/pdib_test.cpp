/*
 * Checks that device-independent pictures drawn onto memory bitmaps, and bitmaps read back out,
 * give the expected pixels across depths, row orders, run-length coding and damaged input. The
 * tests build a picture as raw header, table and bit bytes, sometimes patch those bytes, hand them
 * to the stretch call and compare the surface and the returned row count. Most share a fixture
 * with a 4 x 3 surface at 32 bits; the direct-copy test makes its own surfaces and compares two
 * transfers of the same colours. The screen depth is state shared by all of them, so the test that
 * changes it must put it back to 32.
 */
#include "platform/pdib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pdibtest_util.h"
#include "platform/ppal.h"
#include "platform/prgn.h"

namespace {

// A picture as info (header and table) and bits. rows are given top row
// first, as pixel values (indexes, or 0x00BBGGRR colours above 8 bits).
struct PdibPicture {
  // 40 header bytes, then 4 bytes per table entry as make_picture lays them out. Tests resize or
  // patch this directly to get other layouts.
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
};

// Only the sign of height picks the stored order; the number of stored rows comes from
// rows.size(). Callers must therefore pass as many rows as the height's magnitude, each with at
// least width values, since neither is checked here.
PdibPicture make_picture(int32_t width, int32_t height, uint16_t bits, const std::vector<ColorRef>& table,
                     const std::vector<std::vector<uint32_t>>& rows) {
  PdibPicture p;
  PDibHeader h = pdibtest::header(width, height, bits, 0, static_cast<uint32_t>(table.size()));
  p.info.resize(40 + 4 * table.size());
  pdib_write_header(h, p.info);
  for (size_t i = 0; i < table.size(); ++i) {
    // A ColorRef keeps red in its low byte, but a table entry is stored blue, green, red. Red
    // 0x0000FF becomes the bytes 0, 0, 0xFF, and the fourth byte stays 0 from the resize.
    p.info[40 + 4 * i] = static_cast<uint8_t>(pgdi_blue(table[i]));
    p.info[41 + 4 * i] = static_cast<uint8_t>(pgdi_green(table[i]));
    p.info[42 + 4 * i] = static_cast<uint8_t>(pgdi_red(table[i]));
  }
  // Rows are padded to whole 4-byte units: 3 pixels at 8 bits take 4 bytes, and 3 pixels at 24
  // bits take 12 instead of 9.
  size_t stride = static_cast<size_t>(pdib_row_stride(width, bits));
  int32_t n = static_cast<int32_t>(rows.size());
  // The zero fill matters beyond the padding: the 1-bit and 4-bit cases below OR their pixels into
  // bytes that must start clear.
  p.bits.assign(stride * static_cast<size_t>(n), 0);
  for (int32_t r = 0; r < n; ++r) {
    // Stored order: bottom row first unless the height is negative.
    const std::vector<uint32_t>& row = rows[static_cast<size_t>(height < 0 ? r : n - 1 - r)];
    uint8_t* out = p.bits.data() + static_cast<size_t>(r) * stride;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t v = row[static_cast<size_t>(x)];
      switch (bits) {
        // The leftmost pixel is the highest bit, so x = 0 goes to bit 7 and x = 9 to bit 6 of the
        // second byte.
        case 1: out[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
        // Even pixels take the high nibble and odd ones the low nibble: the values 1, 2 give the
        // byte 0x12.
        case 4: out[x / 2] |= static_cast<uint8_t>((x & 1) ? v & 15 : (v & 15) << 4); break;
        case 8: out[x] = static_cast<uint8_t>(v); break;
        case 24:
          out[3 * x] = static_cast<uint8_t>(pgdi_blue(v));
          out[3 * x + 1] = static_cast<uint8_t>(pgdi_green(v));
          out[3 * x + 2] = static_cast<uint8_t>(pgdi_red(v));
          break;
        case 32:
          out[4 * x] = static_cast<uint8_t>(pgdi_blue(v));
          out[4 * x + 1] = static_cast<uint8_t>(pgdi_green(v));
          out[4 * x + 2] = static_cast<uint8_t>(pgdi_red(v));
          break;
      }
    }
  }
  return p;
}

// Holds a 32-bit, 4 x 3 bitmap selected into a memory context, so that tests draw through dc_ and
// read the result from bitmap_.
class DibDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    // The depth is global and must be set before the bitmap and context are made, so that an
    // earlier test's setting cannot leak in.
    pgdi_set_screen_depth(32);
    bitmap_ = pbmp_create(4, 3, 32);
    dc_ = pdc_create_memory(0);
    pdc_select_bitmap(dc_, bitmap_);
  }
  void TearDown() override {
    // The context goes first because the bitmap is still selected into it.
    pdc_delete(dc_);
    pgdi_delete_object(bitmap_);
  }
  // Takes a raw surface pixel, whose low byte is blue, not a ColorRef, whose low byte is red. The
  // greys used by the tests read the same either way.
  void fill(uint32_t pixel) { std::fill(pgdi_bitmap(bitmap_)->pixels.begin(), pgdi_bitmap(bitmap_)->pixels.end(), pixel); }
  // Copies at the picture's own size from source 0,0 to destination 0,0, so no scaling takes part.
  // The result is the row count, or PDIB_ERROR for a refused picture.
  int32_t draw(const PdibPicture& p, int32_t w, int32_t h, uint32_t usage = PDIB_RGB_COLORS) {
    return pdib_stretch_bits(dc_, 0, 0, w, h, 0, 0, w, h, p.info, p.bits, usage, PBLT_SRCCOPY);
  }
  GdiId bitmap_ = 0;
  GdiId dc_ = 0;
};

TEST_F(DibDeviceTest, EveryDepthBothRowOrders) {
  const ColorRef red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, white = 0xFFFFFF;
  struct Case {
    const char* name;
    uint16_t bits;
    std::vector<ColorRef> table;
    std::vector<std::vector<uint32_t>> rows;  // values
    std::vector<std::vector<ColorRef>> seen;  // colours, top row first
  } cases[] = {
      {"1-bit", 1, {red, blue}, {{0, 1, 1}, {1, 0, 0}}, {{red, blue, blue}, {blue, red, red}}},
      {"4-bit", 4, {red, green, blue, white}, {{0, 1, 2}, {3, 2, 1}}, {{red, green, blue}, {white, blue, green}}},
      {"8-bit", 8, {red, green, blue}, {{2, 2, 1}, {0, 1, 2}}, {{blue, blue, green}, {red, green, blue}}},
      {"24-bit", 24, {}, {{red, green, 0x123456}, {blue, white, 0}}, {{red, green, 0x123456}, {blue, white, 0}}},
      {"32-bit", 32, {}, {{0x010203, green, red}, {blue, 0, white}}, {{0x010203, green, red}, {blue, 0, white}}},
  };
  for (const Case& c : cases) {
    // The same top-first rows are used for both signs. make_picture reverses the storage, so the
    // expected colours stay the same and a reader that ignores the sign shows the two rows
    // swapped.
    for (int32_t sign : {1, -1}) {
      SCOPED_TRACE(std::string(c.name) + (sign > 0 ? " bottom-up" : " top-down"));
      // The grey is none of the expected colours, so a pixel left undrawn fails the comparison.
      fill(0x777777);
      PdibPicture p = make_picture(3, 2 * sign, c.bits, c.table, c.rows);
      ASSERT_EQ(draw(p, 3, 2), 2);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
          EXPECT_EQ(pbmp_get_color(bitmap_, x, y), c.seen[static_cast<size_t>(y)][static_cast<size_t>(x)])
              << x << "," << y;
        }
      }
    }
  }
}

TEST_F(DibDeviceTest, SourceRowsCountFromTheBottomOfABottomUpPicture) {
  PdibPicture p = make_picture(2, 3, 24, {}, {{0x0000FF, 0x0000FF}, {0x00FF00, 0x00FF00}, {0xFF0000, 0xFF0000}});
  fill(0);
  // Source y 0, one row: the picture's bottom row (blue).
  ASSERT_EQ(pdib_stretch_bits(dc_, 0, 0, 2, 1, 0, 0, 2, 1, p.info, p.bits, PDIB_RGB_COLORS, PBLT_SRCCOPY), 1);
  EXPECT_EQ(pbmp_get_color(bitmap_, 0, 0), 0xFF0000u);
  // Source y 2 is the third row from the bottom, which is rows[0], the red one. A reader counting
  // from the top would give blue here.
  ASSERT_EQ(pdib_stretch_bits(dc_, 0, 0, 2, 1, 0, 2, 2, 1, p.info, p.bits, PDIB_RGB_COLORS, PBLT_SRCCOPY), 1);
  EXPECT_EQ(pbmp_get_color(bitmap_, 0, 0), 0x0000FFu);
}

TEST_F(DibDeviceTest, PaletteIndexColourTable) {
  std::vector<PgdiPaletteEntry> entries = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
  GdiId palette = ppal_create(entries);
  // The earlier palette is kept so that it can be selected again before the new one is deleted.
  GdiId previous = ppal_select(dc_, palette, false);
  PdibPicture p = make_picture(2, 1, 8, {}, {{2, 0}});
  // The table holds 16-bit palette indexes: 2 entries naming 1 and 2... here
  // entry 0 -> palette 1, entry 1 -> palette 0, entry 2 -> palette 2.
  PDibHeader h;
  pdib_read_header(p.info, &h);
  // make_picture was given no table, so the count has to be set here to cover the three 16-bit
  // entries, 6 bytes in all.
  h.clr_used = 3;
  p.info.resize(40 + 6);
  pdib_write_header(h, p.info);
  const uint16_t map[3] = {1, 0, 2};
  for (int i = 0; i < 3; ++i) {
    p.info[40 + 2 * i] = static_cast<uint8_t>(map[i]);
    p.info[41 + 2 * i] = 0;
  }
  // Pixel 0 holds 2, which map sends to palette entry 2 (70, 80, 90). Pixel 1 holds 0, which map
  // sends to entry 1 (40, 50, 60). Using the pixel values as palette indexes directly would get
  // pixel 1 wrong.
  ASSERT_EQ(draw(p, 2, 1, PDIB_PAL_COLORS), 1);
  EXPECT_EQ(pbmp_get_color(bitmap_, 0, 0), pgdi_rgb(70, 80, 90));
  EXPECT_EQ(pbmp_get_color(bitmap_, 1, 0), pgdi_rgb(40, 50, 60));
  ppal_select(dc_, previous, false);
  pgdi_delete_object(palette);
}

TEST_F(DibDeviceTest, RunLengthPicturesLeaveSkippedPixels) {
  // 4 x 2 RLE8: bottom row: 2 x index 1, move 1 right, 1 x index 2; end of
  // line; top row: literal 1 2 1, end.
  PdibPicture p = make_picture(4, 2, 8, {0x000000, 0x0000FF, 0xFF0000}, {{0, 0, 0, 0}, {0, 0, 0, 0}});
  PDibHeader h;
  pdib_read_header(p.info, &h);
  h.compression = PDIB_RLE8;
  pdib_write_header(h, p.info);
  p.bits = {2, 1, 0, 2, 1, 0, 1, 2, 0, 0, 0, 3, 1, 2, 1, 0, 0, 1};
  fill(0x777777);
  ASSERT_EQ(draw(p, 4, 2), 2);
  EXPECT_EQ(pbmp_get_color(bitmap_, 0, 1), 0x0000FFu);
  EXPECT_EQ(pbmp_get_color(bitmap_, 1, 1), 0x0000FFu);
  EXPECT_EQ(pbmp_get_color(bitmap_, 2, 1), 0x777777u);  // passed over
  EXPECT_EQ(pbmp_get_color(bitmap_, 3, 1), 0xFF0000u);
  EXPECT_EQ(pbmp_get_color(bitmap_, 0, 0), 0x0000FFu);
  EXPECT_EQ(pbmp_get_color(bitmap_, 1, 0), 0xFF0000u);
  // The literal covers three of the four pixels, so the last one keeps the fill.
  EXPECT_EQ(pbmp_get_color(bitmap_, 3, 0), 0x777777u);
  // RLE4: a run of 3 pixels alternating the nibbles 1 and 2.
  PdibPicture q = make_picture(4, 1, 4, {0x000000, 0x0000FF, 0xFF0000}, {{0, 0, 0, 0}});
  pdib_read_header(q.info, &h);
  h.compression = PDIB_RLE4;
  pdib_write_header(h, q.info);
  // The run takes the high nibble first: 0x12 over 3 pixels gives indexes 1, 2, 1, and the fourth
  // pixel is left alone.
  q.bits = {3, 0x12, 0, 1};
  fill(0x777777);
  ASSERT_EQ(draw(q, 4, 1), 1);
  EXPECT_EQ(pbmp_get_color(bitmap_, 0, 0), 0x0000FFu);
  EXPECT_EQ(pbmp_get_color(bitmap_, 1, 0), 0xFF0000u);
  EXPECT_EQ(pbmp_get_color(bitmap_, 2, 0), 0x0000FFu);
  EXPECT_EQ(pbmp_get_color(bitmap_, 3, 0), 0x777777u);
}

TEST_F(DibDeviceTest, DamagedPicturesAreRefused) {
  PdibPicture good = make_picture(3, 2, 8, {0, 0xFFFFFF}, {{0, 1, 0}, {1, 0, 1}});
  // The undamaged picture must draw first, otherwise the refusals below could have some other
  // cause.
  ASSERT_EQ(draw(good, 3, 2), 2);
  // The damage is written straight into the little-endian header: size at byte 0, width at 4,
  // height at 8, planes at 12, bit count at 14, compression at 16, colours used at 32. Setting
  // byte 11 to 0x40 turns height 2 into 0x40000002. The good bits are two 4-byte rows, so 7 bytes
  // are one short even though the missing byte is only padding.
  struct Case {
    const char* name;
    void (*damage)(PdibPicture&);
  } cases[] = {
      {"header size beyond info", [](PdibPicture& p) { p.info[0] = 200; }},
      {"header size below 40", [](PdibPicture& p) { p.info[0] = 12; }},
      {"colours used beyond info", [](PdibPicture& p) { p.info[32] = 200; }},
      {"bits short", [](PdibPicture& p) { p.bits.resize(7); }},
      {"two planes", [](PdibPicture& p) { p.info[12] = 2; }},
      {"bit count 7", [](PdibPicture& p) { p.info[14] = 7; }},
      {"zero width", [](PdibPicture& p) { std::fill(p.info.begin() + 4, p.info.begin() + 8, 0); }},
      {"huge height", [](PdibPicture& p) { p.info[11] = 0x40; }},
      {"RLE8 on 24 bits", [](PdibPicture& p) { p.info[14] = 24; p.info[16] = 1; }},
      {"RLE8 without end code", [](PdibPicture& p) { p.info[16] = 1; p.bits = {3, 1, 0, 0}; }},
      {"RLE8 literal past the stream", [](PdibPicture& p) { p.info[16] = 1; p.bits = {0, 3, 1, 1}; }},
      {"RLE8 move past the picture", [](PdibPicture& p) { p.info[16] = 1; p.bits = {0, 2, 0, 5, 0, 1}; }},
      {"RLE8 rows past the picture", [](PdibPicture& p) { p.info[16] = 1; p.bits = {0, 0, 0, 0, 1, 1, 0, 1}; }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one damage does not add to the next.
    PdibPicture p = good;
    c.damage(p);
    EXPECT_EQ(draw(p, 3, 2), PDIB_ERROR) << c.name;
  }
}

TEST_F(DibDeviceTest, ReadingBitmapsBack) {
  PgdiBitmap* b = pgdi_bitmap(bitmap_);
  for (int y = 0; y < 3; ++y) {
    // Row 0 is white; rows 1 and 2 alternate black and blue, because a surface pixel has blue in
    // its low byte.
    for (int x = 0; x < 4; ++x) b->pixels[static_cast<size_t>(y * 4 + x)] = y == 0 ? 0xFFFFFF : 0x0000FF * (x & 1);
  }
  // 24 bits, bottom-up, two rows from the bottom.
  std::vector<uint8_t> info(40);
  // Asks for 2 rows of a 3-row bitmap. No table follows a 24-bit header, so 40 bytes are enough.
  PDibHeader h{40, 4, 2, 1, 24, 0, 0, 0, 0, 0, 0};
  pdib_write_header(h, info);
  // With an empty bits span the call only fills in the header. The size it reports, 2 rows of 12
  // bytes, is what the buffer for the second call is made from.
  ASSERT_EQ(pdib_get_bits(dc_, bitmap_, 0, 2, {}, info, PDIB_RGB_COLORS), 2);
  pdib_read_header(info, &h);
  EXPECT_EQ(h.size_image, 24u);
  std::vector<uint8_t> bits(h.size_image);
  ASSERT_EQ(pdib_get_bits(dc_, bitmap_, 0, 2, bits, info, PDIB_RGB_COLORS), 2);
  // Stored row 0 is the bitmap's bottom row: pixel 1 is 0x0000FF (blue).
  EXPECT_EQ(bits[3], 0xFF);
  EXPECT_EQ(bits[4], 0x00);
  EXPECT_EQ(bits[12 + 0], 0x00);  // row 1 = bitmap row 1, pixel 0 black
  // A too small bits span is refused.
  std::vector<uint8_t> small(10);
  EXPECT_EQ(pdib_get_bits(dc_, bitmap_, 0, 2, small, info, PDIB_RGB_COLORS), 0);
  // 1 bit: nearest of black and white, table black then white.
  std::vector<uint8_t> mono_info(48);
  PDibHeader m{40, 4, 3, 1, 1, 0, 0, 0, 0, 0, 0};
  pdib_write_header(m, mono_info);
  // Four 1-bit pixels still take a 4-byte row, so three rows need 12 bytes.
  std::vector<uint8_t> mono(12);
  ASSERT_EQ(pdib_get_bits(dc_, bitmap_, 0, 3, mono, mono_info, PDIB_RGB_COLORS), 3);
  // Byte 44 is the blue byte of the second table entry, which the call itself writes as white.
  EXPECT_EQ(mono_info[44], 0xFF);
  // Four white pixels set the top four bits; the unused low bits stay 0.
  EXPECT_EQ(mono[8], 0xF0);  // the top row (last stored) is white
  // Blue is nearer to black than to white, so the alternating row comes out all black.
  EXPECT_EQ(mono[0], 0x00);
  // RLE8 output decodes back to the plain rows.
  std::vector<uint8_t> rle_info(40 + 1024);
  PDibHeader r{40, 4, 3, 1, 8, PDIB_RLE8, 0, 0, 0, 0, 0};
  pdib_write_header(r, rle_info);
  // The coded size depends on the pixels, so it is asked for first and read back from the header
  // before the buffer is made.
  ASSERT_EQ(pdib_get_bits(dc_, bitmap_, 0, 3, {}, rle_info, PDIB_RGB_COLORS), 3);
  pdib_read_header(rle_info, &r);
  std::vector<uint8_t> coded(r.size_image);
  ASSERT_EQ(pdib_get_bits(dc_, bitmap_, 0, 3, coded, rle_info, PDIB_RGB_COLORS), 3);
  std::vector<uint8_t> rows(12, 0xEE);
  size_t end = 0;
  // Decodes as 8 bits into rows of stride 4, without a coverage map.
  ASSERT_TRUE(pdib_rle_decode(coded, false, 4, 3, rows, 4, nullptr, &end));
  // The end offset lies just past the end code, so the reported size leaves no spare bytes after
  // the stream.
  EXPECT_EQ(end, coded.size());
  EXPECT_EQ(rows[8], rows[11]);  // the white top row is one colour
  // Black and blue neighbours must get different indexes; the check does not depend on which ones.
  EXPECT_NE(rows[0], rows[1]);
}

}  // namespace

namespace {

// An 8-bit picture and the same colours as a 24-bit one: the 8-bit picture
// copied at its own size goes straight from its indexes to the surface,
// the 24-bit one through the general transfer, and both must leave the
// same pixels and answer the same row count.
TEST(DibDirectCopy, IndexedCopiesAtSizeMatchTheGeneralTransfer) {
  constexpr int32_t kPw = 9, kPh = 6;   // the picture
  constexpr int32_t kSw = 23, kSh = 17; // the surface
  std::vector<ColorRef> table(256);
  for (size_t i = 0; i < table.size(); ++i) {
    // Green is 255 - i, so no two entries share a colour and a wrong index shows at 32 bits.
    table[i] = pgdi_rgb(static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 11 + 5));
  }
  std::vector<std::vector<uint32_t>> indexes(kPh, std::vector<uint32_t>(kPw));
  std::vector<std::vector<uint32_t>> colours(kPh, std::vector<uint32_t>(kPw));
  for (int32_t y = 0; y < kPh; ++y) {
    for (int32_t x = 0; x < kPw; ++x) {
      // The x * y term makes the step between rows vary with x, so shifted rows do not match by
      // chance. At x = 8, y = 5 the sum is 537, which is kept as 25.
      uint32_t v = static_cast<uint32_t>((x * 29 + y * 53 + x * y) & 0xFF);
      indexes[static_cast<size_t>(y)][static_cast<size_t>(x)] = v;
      colours[static_cast<size_t>(y)][static_cast<size_t>(x)] = table[v];
    }
  }
  // Destination rectangle first, then source rectangle. Negative extents mirror, and several
  // places reach outside the surface or the picture to exercise the cutting at the edges.
  struct Place {
    const char* name;
    int32_t x, y, w, h, sx, sy, sw, sh;
  } places[] = {
      {"whole", 3, 2, kPw, kPh, 0, 0, kPw, kPh},
      {"part", 5, 4, 4, 3, 2, 1, 4, 3},
      {"off the top left", -4, -2, kPw, kPh, 0, 0, kPw, kPh},
      {"off the bottom right", kSw - 5, kSh - 3, kPw, kPh, 0, 0, kPw, kPh},
      {"source before the picture", 4, 4, 6, 5, -3, -2, 6, 5},
      {"source past the picture", 4, 4, 6, 5, 6, 4, 6, 5},
      {"source outside", 4, 4, 3, 3, kPw + 2, 0, 3, 3},
      {"stretched", 2, 2, 2 * kPw, kPh + 3, 0, 0, kPw, kPh},
      {"mirrored", 2 + kPw, 2, -kPw, kPh, 0, 0, kPw, kPh},
      {"source mirrored", 2, 2, kPw, kPh, kPw, 0, -kPw, kPh},
      {"empty", 2, 2, 0, 0, 0, 0, 0, 0},
  };
  for (int32_t depth : {32, 8, 4}) {
    // Must come before the surfaces of this depth are created.
    pgdi_set_screen_depth(depth);
    for (int32_t sign : {1, -1}) {
      PdibPicture p8 = make_picture(kPw, sign * kPh, 8, table, indexes);
      PdibPicture p24 = make_picture(kPw, sign * kPh, 24, {}, colours);
      for (bool clipped : {false, true}) {
        for (PPoint origin : {PPoint{0, 0}, PPoint{-3, 2}}) {
          for (const Place& at : places) {
            SCOPED_TRACE(std::string(at.name) + " depth " + std::to_string(depth) + (sign > 0 ? " bottom-up" : " top-down") +
                         (clipped ? " clipped" : "") + (origin.x ? " moved" : ""));
            std::vector<uint32_t> seen[2];
            int32_t lines[2];
            for (int k = 0; k < 2; ++k) {
              // Each transfer gets a new surface with the same starting pixels, so the second
              // cannot pass on what the first one drew.
              GdiId bitmap = pbmp_create(kSw, kSh, depth);
              GdiId dc = pdc_create_memory(0);
              pdc_select_bitmap(dc, bitmap);
              PgdiBitmap* b = pgdi_bitmap(bitmap);
              // A varying background shows stray writes as well as missing ones. The mask keeps
              // values within the depth: at 4 bits, i = 3 gives 21, kept as 5.
              for (size_t i = 0; i < b->pixels.size(); ++i) b->pixels[i] = static_cast<uint32_t>(i * 7) & (depth == 32 ? 0xFFFFFFu : (1u << depth) - 1);
              if (clipped) {
                // Bands that begin and end inside the picture.
                std::vector<PRect> rects{{0, 0, 6, 4}, {8, 0, 20, 4}, {2, 4, 9, 9}, {10, 7, 23, 12}, {4, 14, 18, 17}};
                GdiId region = prgn_create_from_rects(rects);
                pdc_select_clip_region(dc, region);
                // The handle is gone before the draw, so the test counts on the context keeping
                // the clip without it.
                pgdi_delete_object(region);
              }
              pdc_set_window_org(dc, origin.x, origin.y);
              const PdibPicture& p = k == 0 ? p8 : p24;
              lines[k] = pdib_stretch_bits(dc, at.x, at.y, at.w, at.h, at.sx, at.sy, at.sw, at.sh, p.info, p.bits,
                                           PDIB_RGB_COLORS, PBLT_SRCCOPY);
              // b points into the bitmap, so the pixels are copied out before the bitmap is
              // deleted.
              seen[k] = b->pixels;
              pdc_delete(dc);
              pgdi_delete_object(bitmap);
            }
            // Only agreement between the two transfers is checked, row count included, even for
            // places that draw nothing.
            EXPECT_EQ(lines[0], lines[1]);
            EXPECT_EQ(seen[0], seen[1]);
          }
        }
      }
    }
  }
  // The loop ends at depth 4, and tests that run later would inherit it.
  pgdi_set_screen_depth(32);
}

}  // namespace
