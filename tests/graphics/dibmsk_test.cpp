/*
 * Checks the dibmsk functions that build, shrink, compress and expand 1-bit masks of packed
 * device-independent bitmaps. Pictures are written as rows of digits, turned into a memory block
 * by one helper, passed to the function under test, and the mask is read back as strings of 0 and
 * 1 by another. In a mask, 0 is a transparent pixel and 1 an opaque one. The screen depth is
 * global state, so tests set it before they rely on it, and the parameterised ones put it back to
 * 32.
 */
#include "graphics/dibmsk.h"

#include <gtest/gtest.h>

#include "platform/pbmp.h"
#include "platform/pdibtest_util.h"

namespace {

using pdibtest::header;


// A bottom-up 8-bit picture from rows given top first.
PackedDib picture8(const std::vector<ColorRef>& table, const std::vector<std::string>& rows) {
  // The width comes from the first row alone, so rows must not be empty and its strings must have
  // equal length.
  int32_t w = static_cast<int32_t>(rows[0].size());
  int32_t h = static_cast<int32_t>(rows.size());
  // Rows are padded to a multiple of 4 bytes: a picture 5 pixels wide has a stride of 8, and the
  // spare bytes stay 0.
  size_t stride = static_cast<size_t>(pdib_row_stride(w, 8));
  std::vector<uint8_t> bytes(40 + 4 * table.size() + stride * static_cast<size_t>(h), 0);
  pdib_write_header(header(w, h, 8, 0, static_cast<uint32_t>(table.size())), bytes);
  for (size_t i = 0; i < table.size(); ++i) dib_rgbquad_from_color(table[i], bytes.data() + 40 + 4 * i);
  uint8_t* bits = bytes.data() + 40 + 4 * table.size();
  for (int32_t r = 0; r < h; ++r) {
    // Bottom-up storage puts the last string first in memory: with h = 3, stored row 0 is rows[2].
    const std::string& row = rows[static_cast<size_t>(h - 1 - r)];
    for (int32_t x = 0; x < w; ++x) bits[static_cast<size_t>(r) * stride + static_cast<size_t>(x)] = static_cast<uint8_t>(row[static_cast<size_t>(x)] - '0');
  }
  MemHandle block = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  PmemLock lock(block);
  std::copy(bytes.begin(), bytes.end(), lock.data());
  return block;
}

// The mask's rows top first as '0' and '1', with its table checked.
std::vector<std::string> mask_rows(PackedDib mask) {
  PmemLock lock(mask);
  DibParts parts;
  EXPECT_EQ(dib_split({lock.data(), pmem_size(mask)}, &parts), ERR_NONE);
  EXPECT_EQ(parts.header.bit_count, 1);
  // The loop below reads raw bits, so this helper only suits masks that are not run-length coded.
  // HalfSizeMasks decodes its result itself for that reason.
  EXPECT_EQ(parts.header.compression, 0u);
  // The OR is 0 only if all three colour bytes are 0, and the AND in the next check is 0xFF only
  // if all three are 0xFF.
  EXPECT_EQ(parts.table[0] | parts.table[1] | parts.table[2], 0);        // black
  EXPECT_EQ(parts.table[4] & parts.table[5] & parts.table[6], 0xFF);     // white
  int32_t w = parts.header.width;
  int32_t h = parts.header.height;
  size_t stride = static_cast<size_t>(pdib_row_stride(w, 1));
  std::vector<std::string> rows;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = parts.bits.data() + static_cast<size_t>(h - 1 - y) * stride;
    std::string s;
    // The leftmost pixel is the highest bit of a byte: x = 0 is read with a shift of 7, and x = 9
    // comes from byte 1 with a shift of 6.
    for (int32_t x = 0; x < w; ++x) s += ((row[x / 8] >> (7 - x % 8)) & 1) ? '1' : '0';
    rows.push_back(s);
  }
  return rows;
}

class DibmskTest : public testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { pgdi_set_screen_depth(GetParam()); }
  void TearDown() override { pgdi_set_screen_depth(32); }
};

// Colours hold red in the low byte. A digit in a picture8 row is an index into this table.
const std::vector<ColorRef> kTable = {0xFFFFFF, 0x0000FF, 0x00FF00};  // 0 white (the key), 1 red, 2 green

TEST_P(DibmskTest, PlainMaskMakesKeyPixelsTransparent) {
  // Both counts are taken before anything is allocated, so that after the two frees they must
  // match again; a block or drawing object left behind by the mask code shows up here.
  size_t live = pmem_live_blocks();
  size_t objects = pgdi_live_objects();
  PackedDib pic = picture8(kTable, {"0120", "1100", "0002"});
  PackedDib mask = 0;
  ASSERT_EQ(dibmsk_make_mask(pic, &mask, 0xFFFFFF), ERR_NONE);
  ASSERT_NE(mask, 0u);
  EXPECT_EQ(mask_rows(mask), (std::vector<std::string>{"0110", "1100", "0001"}));
  pmem_free(mask);
  pmem_free(pic);
  EXPECT_EQ(pmem_live_blocks(), live);
  EXPECT_EQ(pgdi_live_objects(), objects);
}

TEST_P(DibmskTest, MatteMaskOnlyClearsKeyAreasTouchingTheBorder) {
  // A white frame around a red ring with a white hole: the hole stays opaque.
  PackedDib pic = picture8(kTable, {"00000", "01110", "01010", "01110", "00000"});
  PackedDib mask = 0;
  ASSERT_EQ(dibmsk_make_matte_mask(pic, &mask, 0xFFFFFF), ERR_NONE);
  ASSERT_NE(mask, 0u);
  // The centre pixel has the key colour but no key-coloured path to the border, so the middle row
  // is 01110, where the plain mask would give 01010.
  EXPECT_EQ(mask_rows(mask), (std::vector<std::string>{"00000", "01110", "01110", "01110", "00000"}));
  pmem_free(mask);
  pmem_free(pic);
  // White only inside: no transparency, no mask.
  pic = picture8(kTable, {"111", "101", "111"});
  // A non-zero start value proves that the call itself writes 0 when it succeeds without making a
  // mask.
  mask = 123;
  ASSERT_EQ(dibmsk_make_matte_mask(pic, &mask, 0xFFFFFF), ERR_NONE);
  EXPECT_EQ(mask, 0u);
  pmem_free(pic);
}

INSTANTIATE_TEST_SUITE_P(ScreenDepths, DibmskTest, testing::Values(32, 8, 4));

TEST(DibmskOtherTest, TrueColourPictureMask) {
  pgdi_set_screen_depth(32);
  // Two pixels take 6 bytes, padded to a stride of 8; the last two zeros in px are that padding.
  std::vector<uint8_t> bytes(40 + 8, 0);  // 2 x 1, 24 bits: white, grey
  pdib_write_header(header(2, 1, 24), bytes);
  const uint8_t px[8] = {0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0, 0};
  std::copy(px, px + 8, bytes.begin() + 40);
  MemHandle pic = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  {
    PmemLock lock(pic);
    std::copy(bytes.begin(), bytes.end(), lock.data());
  }
  PackedDib mask = 0;
  ASSERT_EQ(dibmsk_make_mask(pic, &mask, 0xFFFFFF), ERR_NONE);
  EXPECT_EQ(mask_rows(mask), (std::vector<std::string>{"01"}));
  pmem_free(mask);
  // A damaged picture is refused.
  {
    PmemLock lock(pic);
    lock.data()[0] = 99;
  }
  // The variable still holds the handle freed above, so the next check shows that a failing call
  // clears its output.
  EXPECT_EQ(dibmsk_make_mask(pic, &mask, 0xFFFFFF), ERR_FILE_DAMAGED);
  EXPECT_EQ(mask, 0u);
  pmem_free(pic);
}

PackedDib mask_of(const std::vector<std::string>& rows) {
  PackedDib pic = picture8(kTable, rows);
  PackedDib mask = 0;
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  EXPECT_EQ(dibmsk_make_mask(pic, &mask, 0xFFFFFF), ERR_NONE);
  pmem_free(pic);
  return mask;
}

TEST(DibmskOtherTest, HalfSizeMasks) {
  pgdi_set_screen_depth(32);
  // 20 x 16, transparent but for one opaque pixel in the top-left 2 x 2.
  std::vector<std::string> rows(16, std::string(20, '0'));
  // Pixel (1, 1) lies in the 2 x 2 block that becomes pixel (0, 0) of the half-size mask.
  rows[1][1] = '1';
  PackedDib mask = mask_of(rows);
  PackedDib half = 0;
  Rect out{};
  ASSERT_EQ(dibmsk_shrink_mask(mask, {0, 0, 20, 16}, &half, 0xFFFFFF, &out), ERR_NONE);
  EXPECT_EQ(out.right, 10);
  EXPECT_EQ(out.bottom, 8);
  {
    PmemLock lock(half);
    DibParts parts;
    ASSERT_EQ(dib_split({lock.data(), pmem_size(half)}, &parts), ERR_NONE);
    EXPECT_EQ(parts.header.width, 10);
    EXPECT_EQ(parts.header.height, 8);
  }
  PackedDib plain = 0;
  // Decompress through a fresh mask rows check: the opaque pixel wins (white on black).
  if (half) {
    PmemLock lock(half);
    DibParts parts;
    dib_split({lock.data(), pmem_size(half)}, &parts);
    std::vector<uint8_t> rows_out(static_cast<size_t>(pdib_row_stride(10, 1)) * 8);
    if (parts.header.compression == 0) {
      std::copy(parts.bits.begin(), parts.bits.begin() + static_cast<ptrdiff_t>(rows_out.size()), rows_out.begin());
    } else {
      bool rle4 = parts.header.compression == 3;
      // A row of 10 one-bit pixels fills 3 units of 4 bits or 2 units of 8 bits, rounded up. The
      // output stride is 4, hence 32 bytes for 8 rows.
      ASSERT_TRUE(pdib_rle_decode(parts.bits, rle4, rle4 ? 3 : 2, 8, rows_out, 4, nullptr, nullptr));
    }
    // Top row is stored last: pixel (0, 0) of the half mask is opaque.
    EXPECT_EQ(rows_out[7 * 4] & 0x80, 0x80);
    EXPECT_EQ(rows_out[7 * 4] & 0x40, 0);
  }
  (void)plain;
  pmem_free(half);
  // A half of 7 pixels keeps the full size.
  ASSERT_EQ(dibmsk_shrink_mask(mask, {0, 0, 14, 16}, &half, 0xFFFFFF, &out), ERR_NONE);
  EXPECT_EQ(out.right, 14);
  EXPECT_EQ(out.bottom, 16);
  pmem_free(half);
  pmem_free(mask);
}

TEST(DibmskOtherTest, CompressionCodesOfMasksAndTrueColour) {
  struct Case {
    const char* name;
    uint16_t bits;
    int32_t width;
    uint8_t fill;
    uint32_t expected_code;
  } cases[] = {
      {"1-bit runs", 1, 64, 0xFF, 4},
      {"24-bit runs", 24, 40, 0x11, 6},
      {"1-bit pattern", 1, 64, 0x12, 4},  // the 4-bit form is never shorter: 8 wins the tie
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t stride = static_cast<size_t>(pdib_row_stride(c.width, c.bits));
    size_t table = c.bits == 1 ? 8 : 0;
    // The fill value covers the table and the pixel rows alike; the header is then written over
    // the front.
    std::vector<uint8_t> bytes(40 + table + stride * 4, c.fill);
    pdib_write_header(header(c.width, 4, c.bits, 0, c.bits == 1 ? 2 : 0), bytes);
    MemHandle pic = pmem_alloc(bytes.size(), PMEM_MOVABLE);
    {
      PmemLock lock(pic);
      std::copy(bytes.begin(), bytes.end(), lock.data());
    }
    PackedDib coded = dibmsk_compress(pic);
    // A different handle means a coded copy was made; getting the same handle back means the
    // picture was kept as it was, as in the noise case below.
    ASSERT_NE(coded, pic);
    PmemLock lock(coded);
    DibParts parts;
    ASSERT_EQ(dib_split({lock.data(), pmem_size(coded)}, &parts), ERR_NONE);
    EXPECT_EQ(parts.header.compression, c.expected_code);
    EXPECT_EQ(parts.header.bit_count, c.bits);
    EXPECT_EQ(parts.header.width, c.width);
    // Decoding with the 4- or 8-bit rules over units of the row gives the rows back.
    bool rle4 = c.expected_code == 3 || c.expected_code == 5;
    // The decoder counts units, not pixels: 64 pixels of 1 bit are 8 byte units, and 40 pixels of
    // 24 bits are 120.
    int32_t units = static_cast<int32_t>(rle4 ? (c.width * c.bits + 3) / 4 : (c.width * c.bits + 7) / 8);
    std::vector<uint8_t> rows(stride * 4, 0);
    ASSERT_TRUE(pdib_rle_decode(parts.bits, rle4, units, 4, rows, stride, nullptr, nullptr));
    // Whole strides can be compared because these widths leave no padding: the rows are exactly 8
    // and 120 bytes long.
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), bytes.begin() + static_cast<ptrdiff_t>(40 + table)));
    pmem_free(coded);
  }
  // 8-bit pictures go to dib_compress; noise stays as it is.
  std::vector<uint8_t> noise(40 + 8 + 8);
  pdib_write_header(header(8, 1, 1, 0, 2), noise);
  // Pixel data starts at 48, after the 40-byte header and two 4-byte table entries. Neighbouring
  // bytes differ by 89 modulo 256, so there are no runs to shorten.
  for (size_t i = 48; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 89);
  MemHandle pic = pmem_alloc(noise.size(), PMEM_MOVABLE);
  {
    PmemLock lock(pic);
    std::copy(noise.begin(), noise.end(), lock.data());
  }
  EXPECT_EQ(dibmsk_compress(pic), pic);
  pmem_free(pic);
}

TEST(DibmskOtherTest, ExpandingAMask) {
  PDibHeader h = header(10, 2, 1);
  std::vector<uint8_t> bits = {0xA0, 0x40, 0, 0, 0xFF, 0xC0, 0, 0};
  // Ten pixels at one byte each are padded to 12, so two rows need 24 bytes. The 0x55 filling
  // reveals any byte left unwritten.
  std::vector<uint8_t> out(24, 0x55);
  ASSERT_EQ(dibmsk_expand_mask(h, bits, out), ERR_NONE);
  // 0xA0 sets pixels 0 and 2, and 0x40 in the next byte sets pixel 9. The two padding bytes after
  // it are expected to be 0xFF, and the rows keep their stored order.
  std::vector<uint8_t> expected = {0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(out, expected);
  // One byte too few is refused on either side: 23 of 24 output bytes here, then 7 of 8 mask
  // bytes.
  std::vector<uint8_t> small(23);
  EXPECT_EQ(dibmsk_expand_mask(h, bits, small), ERR_FILE_DAMAGED);
  EXPECT_EQ(dibmsk_expand_mask(h, std::vector<uint8_t>(7), out), ERR_FILE_DAMAGED);
}

}  // namespace
