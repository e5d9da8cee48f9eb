#include "graphics/dib.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/pdibtest_util.h"

namespace {

using pdibtest::header;


// A whole PackedDib in bytes: header, table, bits.
std::vector<uint8_t> picture_bytes(const PDibHeader& h, const std::vector<ColorRef>& table,
                                   const std::vector<uint8_t>& bits) {
  std::vector<uint8_t> out(40 + 4 * table.size());
  pdib_write_header(h, out);
  for (size_t i = 0; i < table.size(); ++i) dib_rgbquad_from_color(table[i], out.data() + 40 + 4 * i);
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

PackedDib to_block(const std::vector<uint8_t>& bytes) {
  MemHandle h = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  PmemLock lock(h);
  std::copy(bytes.begin(), bytes.end(), lock.data());
  return h;
}

std::vector<uint8_t> from_block(PackedDib block) {
  PmemLock lock(block);
  return std::vector<uint8_t>(lock.data(), lock.data() + pmem_size(block));
}

std::vector<uint8_t> encode(PDibHeader h, const std::vector<uint8_t>& bits, const std::vector<uint8_t>& ref = {}) {
  std::vector<uint8_t> out(bits.size() * 3 + 64);
  int32_t n = dib_encode_rle(h, bits, ref, out);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

TEST(DibHeaderTest, ColourCountsAndImageSizes) {
  struct Case {
    const char* name;
    PDibHeader h;
    int32_t colors, table, image;
  } cases[] = {
      {"1-bit used 0", header(8, 1, 1), 2, 8, 4},
      {"4-bit used 7", header(8, 1, 4, 0, 7), 7, 28, 4},
      {"4-bit used 16", header(8, 1, 4, 0, 16), 16, 64, 4},
      {"8-bit used 300", header(8, 1, 8, 0, 300), 256, 1024, 8},
      {"8-bit used 255", header(8, 1, 8, 0, 255), 255, 1020, 8},
      {"24-bit", header(8, 1, 24), 0, 0, 24},
      {"32-bit bit fields", header(8, 1, 32, 3), 0, 12, 32},
      {"10 x -10 8-bit", header(10, -10, 8), 256, 1024, 120},
      {"10 x -10 8-bit RLE8", header(10, -10, 8, 1), 256, 1024, 180},
      {"1-bit code 3 (no half)", header(10, 10, 1, 3), 2, 8, 40},
      {"1-bit code 4", header(10, 10, 1, 4), 2, 8, 60},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dib_color_count(c.h), c.colors) << c.name;
    EXPECT_EQ(dib_color_table_size(c.h), c.table) << c.name;
    EXPECT_EQ(dib_image_size(c.h), c.image) << c.name;
  }
  PDibHeader given = header(10, 10, 8);
  given.size_image = 77;
  EXPECT_EQ(dib_image_size(given), 77);
  uint8_t quad[4];
  dib_rgbquad_from_color(0x00112233, quad);
  EXPECT_EQ(quad[0], 0x11);
  EXPECT_EQ(quad[2], 0x33);
  EXPECT_EQ(quad[3], 0);
  EXPECT_EQ(dib_use_tuned_code(), 0);
}

TEST(DibHeaderTest, SplitChecksEverySizeAgainstTheBlock) {
  std::vector<uint8_t> good = picture_bytes(header(4, 2, 8, 0, 2), {0, 0xFFFFFF}, std::vector<uint8_t>(8, 1));
  DibParts parts;
  ASSERT_EQ(dib_split(good, &parts), ERR_NONE);
  EXPECT_EQ(parts.table.size(), 8u);
  EXPECT_EQ(parts.bits.size(), 8u);
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"header size 12", 0, 12},  {"header size past block", 1, 1}, {"colours used 200", 32, 200},
      {"image size past block", 21, 1}, {"height 100", 8, 100},     {"bits per pixel 3", 14, 3},
      {"planes 0", 12, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_EQ(dib_split(bad, &parts), ERR_FILE_DAMAGED) << c.name;
  }
  std::vector<uint8_t> short_block(good.begin(), good.begin() + 30);
  EXPECT_EQ(dib_split(short_block, &parts), ERR_FILE_DAMAGED);
}

TEST(DibRleTest, EncoderByteSequences) {
  struct Case {
    const char* name;
    PDibHeader h;
    std::vector<uint8_t> bits;
    std::vector<uint8_t> expected;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> row(300, 7);
    cases.push_back({"300 equal pixels", header(300, 1, 8), row, {255, 7, 45, 7, 0, 1}});
  }
  {
    std::vector<uint8_t> row(260);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> expected = {0, 255};
    expected.insert(expected.end(), row.begin(), row.begin() + 255);
    expected.push_back(row[255]);  // the 256th unit is the pad byte
    expected.insert(expected.end(), {0, 5, row[255], row[256], row[257], row[258], row[259], 0, 0, 1});
    cases.push_back({"260 different pixels", header(260, 1, 8), row, expected});
  }
  cases.push_back({"two different then a run", header(4, 1, 8), {1, 2, 2, 2}, {1, 1, 3, 2, 0, 1}});
  cases.push_back({"literal taken back to two runs", header(5, 1, 8), {1, 2, 3, 3, 3, 0, 0, 0},
                   {1, 1, 1, 2, 3, 3, 0, 1}});
  cases.push_back({"literal block", header(6, 1, 8), {1, 2, 3, 4, 5, 5, 0, 0}, {0, 4, 1, 2, 3, 4, 2, 5, 0, 1}});
  cases.push_back({"two rows", header(2, 2, 8), {1, 1, 0, 0, 2, 3, 0, 0}, {2, 1, 0, 0, 1, 2, 1, 3, 0, 1}});
  cases.push_back({"RLE4 odd width", header(5, 1, 4), {0x11, 0x11, 0x20, 0}, {4, 0x11, 1, 0x20, 0, 1}});
  cases.push_back({"RLE4 literal", header(7, 1, 4), {0x12, 0x34, 0x56, 0x70}, {0, 7, 0x12, 0x34, 0x56, 0x70, 0, 1}});
  for (Case& c : cases) {
    EXPECT_EQ(encode(c.h, c.bits), c.expected) << c.name;
  }
}

TEST(DibRleTest, DeltaCodingAgainstAReference) {
  PDibHeader h = header(8, 2, 8);
  std::vector<uint8_t> ref(16, 0);
  std::vector<uint8_t> pic = ref;
  // Against itself: the end code alone.
  EXPECT_EQ(encode(h, ref, ref), (std::vector<uint8_t>{0, 1}));
  pic[8 + 5] = 9;  // stored row 1, x 5
  EXPECT_EQ(encode(h, pic, ref), (std::vector<uint8_t>{0, 2, 5, 1, 1, 9, 0, 1}));
  pic = ref;
  pic[6] = 4;      // row 0, x 6
  pic[8 + 2] = 5;  // row 1, x 2: behind the decoder, so an end of line first
  std::vector<uint8_t> coded = encode(h, pic, ref);
  EXPECT_EQ(coded, (std::vector<uint8_t>{0, 2, 6, 0, 1, 4, 0, 0, 0, 2, 2, 0, 1, 5, 0, 1}));
  // Decoding over a copy of the reference gives the picture.
  std::vector<uint8_t> out = ref;
  size_t end = 0;
  ASSERT_EQ(dib_decode_rle8(coded, out, h, &end), ERR_NONE);
  EXPECT_EQ(out, pic);
  EXPECT_EQ(end, coded.size());
  // Moves longer than 255 pixels are split.
  PDibHeader wide = header(600, 1, 8);
  std::vector<uint8_t> wref(600, 3), wpic(600, 3);
  wpic[520] = 1;
  coded = encode(wide, wpic, wref);
  EXPECT_EQ(coded, (std::vector<uint8_t>{0, 2, 255, 0, 0, 2, 255, 0, 0, 2, 10, 0, 1, 1, 0, 1}));
}

TEST(DibRleTest, RoundTripsOfRandomPictures) {
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    uint16_t bits = round % 2 ? 4 : 8;
    int32_t w = 1 + static_cast<int32_t>(random() % 40);
    int32_t hgt = 1 + static_cast<int32_t>(random() % 6);
    PDibHeader h = header(w, hgt, bits);
    size_t size = static_cast<size_t>(pdib_row_stride(w, bits)) * static_cast<size_t>(hgt);
    std::vector<uint8_t> ref(size), pic(size);
    for (size_t i = 0; i < size; ++i) {
      ref[i] = static_cast<uint8_t>(random() % 3);
      pic[i] = random() % 3 == 0 ? static_cast<uint8_t>(random() % 4) : ref[i];
    }
    // Padding bytes are not pixels: keep them equal in both.
    size_t stride = static_cast<size_t>(pdib_row_stride(w, bits));
    size_t row_bytes = bits == 8 ? static_cast<size_t>(w) : static_cast<size_t>(w + 1) / 2;
    for (size_t r = 0; r < static_cast<size_t>(hgt); ++r) {
      for (size_t b = row_bytes; b < stride; ++b) ref[r * stride + b] = pic[r * stride + b] = 0;
      if (bits == 4 && (w & 1)) {
        ref[r * stride + row_bytes - 1] &= 0xF0;
        pic[r * stride + row_bytes - 1] &= 0xF0;
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<uint8_t> plain = encode(h, pic);
    ASSERT_FALSE(plain.empty());
    std::vector<uint8_t> out(size, 0);
    ASSERT_EQ(dib_decode(plain, out, header(w, hgt, bits, bits == 8 ? 1 : 2)), ERR_NONE);
    EXPECT_EQ(out, pic);
    std::vector<uint8_t> delta = encode(h, pic, ref);
    ASSERT_FALSE(delta.empty());
    out = ref;
    ASSERT_EQ(dib_decode(delta, out, header(w, hgt, bits, bits == 8 ? 1 : 2)), ERR_NONE);
    EXPECT_EQ(out, pic);
  }
}

TEST(DibRleTest, EncodersNeverPassTheirOutput) {
  PDibHeader h = header(64, 4, 8);
  std::vector<uint8_t> bits(256);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> full(2048);
  int32_t length = dib_encode_rle(h, bits, {}, full);
  ASSERT_GT(length, 0);
  EXPECT_EQ(h.size_image, static_cast<uint32_t>(length));
  for (int32_t cap = 0; cap < length + 8; ++cap) {
    std::vector<uint8_t> out(static_cast<size_t>(cap) + 16, 0xAB);
    PDibHeader hh = header(64, 4, 8);
    int32_t n = dib_encode_rle(hh, bits, {}, std::span<uint8_t>(out.data(), static_cast<size_t>(cap)));
    EXPECT_EQ(n, cap >= length ? length : 0) << cap;
    for (size_t k = static_cast<size_t>(cap); k < out.size(); ++k) ASSERT_EQ(out[k], 0xAB) << cap;
    hh = header(64, 4, 8);
    int32_t b = dib_encode_rle_bounded(hh, bits, {}, out, cap);
    // The bounded encoder keeps 4 bytes in hand before each code.
    EXPECT_TRUE(b == 0 || (b == length && length <= cap - 3)) << cap;
    if (cap >= length + 6) {
      EXPECT_EQ(b, length) << cap;
    }
  }
  // Unacceptable headers: width 0, 24 bits, top-down, rows shorter than the header says.
  PDibHeader bad = header(0, 1, 8);
  EXPECT_EQ(dib_encode_rle(bad, bits, {}, full), 0);
  bad = header(8, 1, 24);
  EXPECT_EQ(dib_encode_rle(bad, bits, {}, full), 0);
  bad = header(8, -1, 8);
  EXPECT_EQ(dib_encode_rle(bad, bits, {}, full), 0);
  bad = header(64, 5, 8);
  EXPECT_EQ(dib_encode_rle(bad, bits, {}, full), 0);
}

TEST(DibRleTest, CoveredRectangle) {
  int16_t rect[4];
  EXPECT_EQ(dib_covered_rect(header(8, 2, 8, 1), std::vector<uint8_t>{0, 2, 5, 1, 1, 9, 0, 1}, rect), 1);
  EXPECT_EQ(rect[0], 5);
  EXPECT_EQ(rect[1], 0);
  EXPECT_EQ(rect[2], 6);
  EXPECT_EQ(rect[3], 1);
  EXPECT_EQ(dib_covered_rect(header(8, 2, 8, 1), std::vector<uint8_t>{0, 1}, rect), 1);
  EXPECT_EQ(rect[0] | rect[1] | rect[2] | rect[3], 0);
  EXPECT_EQ(dib_covered_rect(header(8, 2, 8, 0), {}, rect), 1);
  EXPECT_EQ(rect[2], 8);
  EXPECT_EQ(rect[3], 2);
  // Refused: a 24-bit header, a stream without end, and a side the 16-bit
  // fields of the rectangle cannot hold (no surface is that large either).
  EXPECT_EQ(dib_covered_rect(header(8, 2, 24, 0), {}, rect), 0);
  EXPECT_EQ(rect[2], 0);
  EXPECT_EQ(dib_covered_rect(header(32767, 1, 8, 0), {}, rect), 1);
  EXPECT_EQ(rect[2], 32767);
  EXPECT_EQ(dib_covered_rect(header(32768, 1, 8, 0), {}, rect), 0);
  EXPECT_EQ(rect[2], 0);
  EXPECT_EQ(dib_covered_rect(header(1, 40000, 8, 1), std::vector<uint8_t>{0, 1}, rect), 0);
  EXPECT_EQ(dib_covered_rect(header(8, 2, 8, 1), std::vector<uint8_t>{2, 1}, rect), 0);
  EXPECT_EQ(dib_covered_rect(header(8, 2, 4, 2), std::vector<uint8_t>{0, 3, 0x12, 0x30, 0, 1}, rect), 1);
  EXPECT_EQ(rect[1], 1);
  EXPECT_EQ(rect[2], 3);
}

// Codes rows the way common writers do: runs only, each row over its whole
// padded width (the padding bytes coded as pixels), an end of line after
// each row and the end code.
std::vector<uint8_t> rle8_over_padded_rows(const std::vector<uint8_t>& rows, size_t stride, size_t height) {
  std::vector<uint8_t> out;
  for (size_t r = 0; r < height; ++r) {
    const uint8_t* row = rows.data() + r * stride;
    for (size_t x = 0; x < stride;) {
      size_t n = 1;
      while (x + n < stride && n < 255 && row[x + n] == row[x]) ++n;
      out.push_back(static_cast<uint8_t>(n));
      out.push_back(row[x]);
      x += n;
    }
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

TEST(DibRleTest, RowsCodedOverTheirPaddedWidthOpen) {
  std::mt19937 random(16);
  const std::vector<ColorRef> table = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
  for (int32_t w = 1; w <= 11; ++w) {
    SCOPED_TRACE("width " + std::to_string(w));
    const int32_t hgt = 3;
    const size_t stride = static_cast<size_t>(pdib_row_stride(w, 8));
    std::vector<uint8_t> rows(stride * hgt, 0);
    for (size_t r = 0; r < hgt; ++r) {
      for (size_t x = 0; x < static_cast<size_t>(w); ++x) rows[r * stride + x] = static_cast<uint8_t>(1 + random() % 3);
    }
    // Row 0 ends in the padding's value, so its last run passes the row's
    // end; row 1 ends in another, so a run of padding lies wholly past it.
    rows[static_cast<size_t>(w) - 1] = 0;
    std::vector<uint8_t> coded = rle8_over_padded_rows(rows, stride, hgt);
    PDibHeader h = header(w, hgt, 8, 1, 4);
    std::vector<uint8_t> out(rows.size(), 0);
    ASSERT_EQ(dib_decode(coded, out, h), ERR_NONE);
    EXPECT_EQ(out, rows);
    int16_t rect[4];
    ASSERT_EQ(dib_covered_rect(h, coded, rect), 1);
    EXPECT_EQ(rect[0], 0);
    EXPECT_EQ(rect[1], 0);
    EXPECT_EQ(rect[2], w);
    EXPECT_EQ(rect[3], hgt);
    // Drawn, it shows what the uncoded picture shows.
    h.size_image = static_cast<uint32_t>(coded.size());
    GdiId from_coded = dib_to_bitmap(picture_bytes(h, table, coded), 0, 0, 0);
    GdiId from_rows = dib_to_bitmap(picture_bytes(header(w, hgt, 8, 0, 4), table, rows), 0, 0, 0);
    ASSERT_NE(from_coded, 0u);
    ASSERT_NE(from_rows, 0u);
    for (int32_t y = 0; y < hgt; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        EXPECT_EQ(pbmp_get_color(from_coded, x, y), pbmp_get_color(from_rows, x, y)) << x << "," << y;
      }
    }
    pgdi_delete_object(from_coded);
    pgdi_delete_object(from_rows);
  }
}

// Runs and literal blocks past a row's last pixel, in both codings: the
// pixels past the width are dropped and decoding carries on.
TEST(DibRleTest, PixelsPastTheRowEndAreDropped) {
  struct Case {
    const char* name;
    uint16_t bits;
    std::vector<uint8_t> coded;
    std::vector<uint8_t> rows;  // two stored rows of a 3-pixel-wide picture, 4 bytes each
    int16_t rect[4];
  } cases[] = {
      {"RLE8 run", 8, {5, 7, 0, 0, 2, 9, 0, 1}, {7, 7, 7, 0, 9, 9, 0, 0}, {0, 0, 3, 2}},
      {"RLE8 run wholly past", 8, {3, 1, 4, 2, 0, 0, 3, 3, 0, 1}, {1, 1, 1, 0, 3, 3, 3, 0}, {0, 0, 3, 2}},
      {"RLE8 literal", 8, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, {1, 2, 3, 0, 0, 0, 0, 0}, {0, 1, 3, 2}},
      {"RLE8 move past, then the next row", 8, {0, 2, 6, 0, 2, 5, 0, 0, 1, 4, 0, 1}, {0, 0, 0, 0, 4, 0, 0, 0},
       {0, 0, 1, 1}},
      {"RLE4 run", 4, {8, 0x12, 0, 0, 1, 0x30, 0, 1}, {0x12, 0x10, 0, 0, 0x30, 0, 0, 0}, {0, 0, 3, 2}},
      {"RLE4 literal", 4, {0, 6, 0x12, 0x34, 0x56, 0, 0, 1}, {0x12, 0x30, 0, 0, 0, 0, 0, 0}, {0, 1, 3, 2}},
  };
  for (const Case& c : cases) {
    PDibHeader h = header(3, 2, c.bits, c.bits == 8 ? 1 : 2);
    std::vector<uint8_t> out(8, 0);
    EXPECT_EQ(dib_decode(c.coded, out, h), ERR_NONE) << c.name;
    EXPECT_EQ(out, c.rows) << c.name;
    int16_t rect[4];
    EXPECT_EQ(dib_covered_rect(h, c.coded, rect), 1) << c.name;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rect[k], c.rect[k]) << c.name << " edge " << k;
  }
}

// Pixels of both depths at every alignment and length: random streams of
// runs, literal blocks, moves and ends of line decode as a pixel-by-pixel
// reading of the codes does, over a picture that already holds pixels, so
// that a fill or copy one byte too long shows. Some runs and blocks end
// exactly at the row's last pixel; some are long (the decoder's word loops).
TEST(DibRleTest, RunsAndLiteralsAtEveryAlignment) {
  std::mt19937 random(4);
  for (uint16_t bits : {uint16_t{4}, uint16_t{8}}) {
    for (int round = 0; round < 400; ++round) {
      SCOPED_TRACE("bits " + std::to_string(bits) + " round " + std::to_string(round));
      const int32_t w = 1 + static_cast<int32_t>(random() % (round % 4 == 0 ? 300 : 40));
      const int32_t rows = 3;
      const size_t stride = static_cast<size_t>(pdib_row_stride(w, bits));
      std::vector<uint8_t> coded;
      std::vector<uint8_t> expected(stride * rows);
      for (uint8_t& b : expected) b = static_cast<uint8_t>(random());
      std::vector<uint8_t> out = expected;
      int64_t x = 0, y = 0;
      auto put = [&](int64_t px, uint8_t v) {
        if (px >= w) return;
        uint8_t* row = expected.data() + static_cast<size_t>(y) * stride;
        if (bits == 8) {
          row[px] = v;
          return;
        }
        uint8_t& b = row[px / 2];
        b = (px & 1) ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
      };
      auto pixel = [&](uint8_t b, int k) -> uint8_t { return bits == 8 ? b : ((k & 1) ? b & 0x0F : b >> 4); };
      // A count: up to the row's end (when that is a count), short, or long.
      auto count = [&](uint32_t least) -> uint8_t {
        switch (random() % 4) {
          case 0:
            if (w - x >= least && w - x <= 255) return static_cast<uint8_t>(w - x);
            [[fallthrough]];
          case 1: return static_cast<uint8_t>(least + random() % 40);
          default: return static_cast<uint8_t>(least + random() % (256 - least));
        }
      };
      for (int code = 0; code < 12; ++code) {
        switch (random() % 4) {
          case 0: {  // run
            uint8_t n = count(1), v = static_cast<uint8_t>(random());
            coded.insert(coded.end(), {n, v});
            for (int k = 0; k < n; ++k) put(x + k, pixel(v, k));
            x += n;
            break;
          }
          case 1: {  // literal block
            uint8_t n = count(3);
            coded.insert(coded.end(), {0, n});
            size_t bytes = bits == 8 ? n : (n + 1u) / 2;
            std::vector<uint8_t> data(bytes + (bytes & 1));
            for (uint8_t& b : data) b = static_cast<uint8_t>(random());
            coded.insert(coded.end(), data.begin(), data.end());
            for (int k = 0; k < n; ++k) put(x + k, pixel(data[static_cast<size_t>(bits == 8 ? k : k / 2)], k));
            x += n;
            break;
          }
          case 2: {  // move right
            uint8_t dx = static_cast<uint8_t>(random() % 9);
            coded.insert(coded.end(), {0, 2, dx, 0});
            x += dx;
            break;
          }
          default:  // end of line, while rows remain
            if (y + 1 < rows) {
              coded.insert(coded.end(), {0, 0});
              x = 0;
              ++y;
            }
            break;
        }
      }
      coded.insert(coded.end(), {0, 1});
      ASSERT_EQ(dib_decode(coded, out, header(w, rows, bits, bits == 8 ? 1 : 2)), ERR_NONE);
      EXPECT_EQ(out, expected);
    }
  }
}

TEST(DibRleTest, CompressingPictures) {
  size_t live = pmem_live_blocks();
  std::vector<uint8_t> flat(32 * 8, 5);
  PackedDib runs = to_block(picture_bytes(header(32, 8, 8), std::vector<ColorRef>(256, 0), flat));
  PackedDib coded = dib_compress(runs);
  ASSERT_NE(coded, runs);
  std::vector<uint8_t> bytes = from_block(coded);
  DibParts parts;
  ASSERT_EQ(dib_split(bytes, &parts), ERR_NONE);
  EXPECT_EQ(parts.header.compression, 1u);
  EXPECT_EQ(parts.header.clr_used, 256u);  // a zero count was filled in
  EXPECT_EQ(parts.header.size_image, parts.bits.size());
  std::vector<uint8_t> out(flat.size());
  ASSERT_EQ(dib_decode(parts.bits, out, parts.header), ERR_NONE);
  EXPECT_EQ(out, flat);
  pmem_free(coded);
  // Noise does not get shorter: the input comes back unchanged.
  std::vector<uint8_t> noise(16 * 2);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> noisy = picture_bytes(header(16, 2, 4), {}, noise);
  PackedDib plain = to_block(noisy);
  EXPECT_EQ(dib_compress(plain), plain);
  EXPECT_EQ(from_block(plain), noisy);
  pmem_free(plain);
  // 24-bit pictures are not coded by dib_compress.
  PackedDib deep = to_block(picture_bytes(header(4, 1, 24), {}, std::vector<uint8_t>(12, 0)));
  EXPECT_EQ(dib_compress(deep), deep);
  pmem_free(deep);
  EXPECT_EQ(pmem_live_blocks(), live);
}

class DibBitmapTest : public testing::Test {
 protected:
  void SetUp() override { pgdi_set_screen_depth(32); }
  void TearDown() override { pgdi_set_screen_depth(32); }
};

TEST_F(DibBitmapTest, FromAndToDeviceBitmaps) {
  size_t live = pgdi_live_objects();
  GdiId bmp = pbmp_create(3, 3, 32);
  PgdiBitmap* b = pgdi_bitmap(bmp);
  for (size_t i = 0; i < 9; ++i) b->pixels[i] = i < 3 ? 0xFF0000 : (i % 2 ? 0x00FF00 : 0x0000FF);
  // 24 bits with the top row dropped: 2 rows, bottom row first.
  PackedDib dib = dib_from_bitmap(bmp, DIB_DROP_LAST_ROW, 24, 0);
  ASSERT_NE(dib, 0u);
  std::vector<uint8_t> bytes = from_block(dib);
  DibParts parts;
  ASSERT_EQ(dib_split(bytes, &parts), ERR_NONE);
  EXPECT_EQ(parts.header.height, 2);
  EXPECT_EQ(parts.header.bit_count, 24);
  EXPECT_EQ(parts.header.size_image, 24u);
  EXPECT_EQ(parts.bits[0], 0xFF);  // pixel 6 (bottom-left): 0x0000FF is blue
  pmem_free(dib);
  // 8 bits with the default palette: the 20 static colours in the table.
  dib = dib_from_bitmap(bmp, 0, 8, 0);
  bytes = from_block(dib);
  ASSERT_EQ(dib_split(bytes, &parts), ERR_NONE);
  EXPECT_EQ(parts.header.clr_used, 256u);
  ColorRef top = pgdi_rgb(parts.table[4 * parts.bits[8] + 2], parts.table[4 * parts.bits[8] + 1],
                          parts.table[4 * parts.bits[8]]);
  EXPECT_EQ(top, 0x0000FFu);  // the top row of the bitmap is 0xFF0000 = red
  // And back: a device bitmap of the screen's format with the same colours.
  GdiId again = dib_to_bitmap(bytes, 0, 0, 0);
  ASSERT_NE(again, 0u);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(pbmp_get_color(again, x, y), pbmp_get_color(bmp, x, y)) << x << y;
  }
  pgdi_delete_object(again);
  pmem_free(dib);
  // A coding request on 8 bits gives RLE8, drawn back the same.
  dib = dib_from_bitmap(bmp, 1, 8, 0);
  bytes = from_block(dib);
  ASSERT_EQ(dib_split(bytes, &parts), ERR_NONE);
  EXPECT_EQ(parts.header.compression, 1u);
  again = dib_to_bitmap(bytes, 0, 0, 0);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(pbmp_get_color(again, 2, 2), pbmp_get_color(bmp, 2, 2));
  pgdi_delete_object(again);
  pmem_free(dib);
  pgdi_delete_object(bmp);
  EXPECT_EQ(pgdi_live_objects(), live);
}

TEST_F(DibBitmapTest, PicturesOnTheEightBitScreen) {
  pgdi_set_screen_depth(8);
  const std::vector<ColorRef> table = {0x123456, 0x654321, 0xFFFFFF};
  std::vector<uint8_t> bytes = picture_bytes(header(3, 1, 8, 0, 3), table, {0, 1, 2, 0});
  GdiId bmp = dib_to_bitmap(bytes, 0, 0, 0);
  ASSERT_NE(bmp, 0u);
  PbmpInfo info;
  pbmp_get_info(bmp, &info);
  EXPECT_EQ(info.bits, 8);
  // The picture's own palette was realised: its colours are exact.
  EXPECT_EQ(pbmp_get_color(bmp, 0, 0), 0x123456u);
  EXPECT_EQ(pbmp_get_color(bmp, 1, 0), 0x654321u);
  EXPECT_EQ(pbmp_get_raw(bmp, 2, 0), 255u);  // white collapses onto the static white
  pgdi_delete_object(bmp);
  // Mapping a table to a palette.
  GdiId palette = dib_palette_from_dib(bytes);
  ASSERT_NE(palette, 0u);
  EXPECT_EQ(ppal_entry_count(palette), 3);
  std::vector<uint8_t> map(3, 0xEE);
  std::vector<PgdiPaletteEntry> swapped = {{0xFF, 0xFF, 0xFF, 0}, {0x56, 0x34, 0x12, 0}, {0x21, 0x43, 0x65, 0}};
  GdiId other = ppal_create(swapped);
  ASSERT_EQ(dib_map_colors(bytes, map, other), ERR_NONE);
  EXPECT_EQ(map, (std::vector<uint8_t>{1, 2, 0}));
  pgdi_delete_object(palette);
  pgdi_delete_object(other);
  // A logical palette block is checked against its size.
  MemHandle block = dib_make_logpalette(std::span<const uint8_t>(bytes.data() + 40, 12), 3);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(pmem_size(block), 16u);
  GdiId made = dib_create_palette(block);
  EXPECT_EQ(ppal_entry_count(made), 3);
  pgdi_delete_object(made);
  pmem_resize(block, 12, 0);
  EXPECT_EQ(dib_create_palette(block), 0u);
  pmem_free(block);
}

TEST_F(DibBitmapTest, DrawingPictures) {
  GdiId bmp = pbmp_create(4, 4, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bmp);
  PackedDib dib = to_block(picture_bytes(header(2, 2, 8, 0, 2), {0x0000FF, 0x00FF00}, {0, 1, 0, 0, 1, 0, 0, 0}));
  // Stretched 2 x 2 onto 4 x 4.
  EXPECT_EQ(dib_draw(dc, dib, {0, 0, 2, 2}, {0, 0, 4, 4}, PBLT_SRCCOPY), 1);
  EXPECT_EQ(pbmp_get_color(bmp, 0, 0), 0x00FF00u);  // top row (stored last): 1 0
  EXPECT_EQ(pbmp_get_color(bmp, 3, 0), 0x0000FFu);
  EXPECT_EQ(pbmp_get_color(bmp, 0, 3), 0x0000FFu);
  // A destination outside what can be drawn counts as drawn.
  EXPECT_EQ(dib_draw(dc, dib, {0, 0, 2, 2}, {100, 100, 104, 104}, PBLT_SRCCOPY), 1);
  // A damaged picture is not drawn.
  {
    PmemLock lock(dib);
    lock.data()[32] = 250;  // colours used past the block
  }
  EXPECT_EQ(dib_draw(dc, dib, {0, 0, 2, 2}, {0, 0, 4, 4}, PBLT_SRCCOPY), 0);
  pmem_free(dib);
  pdc_delete(dc);
  pgdi_delete_object(bmp);
}

// Source and destination rectangles reaching the ends of the i32 range
// are taken without wrapping round.
TEST_F(DibBitmapTest, DrawingWithRectanglesAtTheLimits) {
  constexpr int32_t kMin = INT32_MIN;
  constexpr int32_t kMax = INT32_MAX;
  GdiId bmp = pbmp_create(4, 4, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bmp);
  pdc_set_stretch_mode(dc, PDC_COLORONCOLOR);
  PackedDib dib = to_block(picture_bytes(header(2, 2, 8, 0, 2), {0x0000FF, 0x00FF00}, {0, 1, 0, 0, 1, 0, 0, 0}));
  // The whole range as destination: its far edge is held at the limit, and
  // nothing of it lies on the surface.
  EXPECT_EQ(dib_draw(dc, dib, {0, 0, 2, 2}, {kMin, kMin, kMax, kMax}, PBLT_SRCCOPY), 1);
  EXPECT_EQ(pbmp_get_color(bmp, 0, 0), 0u);
  // A source from far left and above: the picture lands in the last column
  // of the destination's top rows.
  EXPECT_EQ(dib_draw(dc, dib, {-5, -5, kMax, kMax}, {0, 0, 4, 4}, PBLT_SRCCOPY), 1);
  EXPECT_EQ(pbmp_get_color(bmp, 0, 0), 0u);
  EXPECT_EQ(pbmp_get_color(bmp, 3, 0), 0x00FF00u);
  // A source wholly outside the picture draws nothing into a visible place.
  EXPECT_EQ(dib_draw(dc, dib, {kMin, kMin, kMax, kMax}, {0, 0, 4, 4}, PBLT_SRCCOPY), 0);
  pmem_free(dib);
  pdc_delete(dc);
  pgdi_delete_object(bmp);
}

// Seeded mutations of valid coded pictures: every decoder, the covered
// rectangle and the device must refuse or decode them without a fault.
TEST(DibMutationTest, DamagedRunLengthStreamsNeverFault) {
  std::mt19937 random(1234);
  struct Source {
    PDibHeader h;
    std::vector<uint8_t> coded;
  };
  std::vector<Source> sources;
  for (uint16_t bits : {uint16_t{8}, uint16_t{4}}) {
    for (int k = 0; k < 3; ++k) {
      int32_t w = 13 + 11 * k;
      int32_t hgt = 5 + k;
      size_t size = static_cast<size_t>(pdib_row_stride(w, bits)) * static_cast<size_t>(hgt);
      std::vector<uint8_t> ref(size), pic(size);
      for (size_t i = 0; i < size; ++i) {
        ref[i] = static_cast<uint8_t>(random() % 4);
        pic[i] = random() % 2 ? ref[i] : static_cast<uint8_t>(random() % 5);
      }
      PDibHeader h = header(w, hgt, bits);
      std::vector<uint8_t> coded = encode(h, pic, k == 1 ? std::vector<uint8_t>{} : ref);
      ASSERT_FALSE(coded.empty());
      h.compression = bits == 8 ? 1 : 2;
      sources.push_back({h, coded});
    }
  }
  pgdi_set_screen_depth(32);
  GdiId bmp = pbmp_create(40, 10, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bmp);
  int refused = 0;
  const int kMutations = 3000;
  for (int m = 0; m < kMutations; ++m) {
    const Source& s = sources[static_cast<size_t>(m) % sources.size()];
    std::vector<uint8_t> bytes = s.coded;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (random() % 4) {
        case 0: bytes[random() % bytes.size()] = static_cast<uint8_t>(random()); break;
        case 1: bytes[random() % bytes.size()] = static_cast<uint8_t>(random() % 4); break;
        case 2: bytes.resize(random() % bytes.size() + 1); break;
        case 3: bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(random() % bytes.size()), 0); break;
      }
    }
    // Exactly sized buffers, so any stray write is out of bounds.
    size_t rows = static_cast<size_t>(pdib_row_stride(s.h.width, s.h.bit_count)) * static_cast<size_t>(s.h.height);
    std::vector<uint8_t> out(rows);
    std::vector<uint8_t> coded(bytes);  // its own allocation, exactly sized
    ErrorCode error = dib_decode(coded, out, s.h);
    refused += error != ERR_NONE;
    int16_t rect[4];
    int covered = dib_covered_rect(s.h, coded, rect);
    if (covered) {
      EXPECT_GE(rect[0], 0);
      EXPECT_LE(rect[2], s.h.width);
      EXPECT_LE(rect[3], s.h.height);
    }
    std::vector<uint8_t> info(40 + 4 * 16, 0);
    pdib_write_header(s.h, info);
    PDibHeader h2 = s.h;
    h2.clr_used = 16;
    pdib_write_header(h2, info);
    int32_t drawn = pdib_stretch_bits(dc, 0, 0, s.h.width, s.h.height, 0, 0, s.h.width, s.h.height, info, coded,
                                      PDIB_RGB_COLORS, PBLT_SRCCOPY);
    EXPECT_EQ(drawn == PDIB_ERROR, error != ERR_NONE) << "mutation " << m;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, kMutations);
  pdc_delete(dc);
  pgdi_delete_object(bmp);
}

}  // namespace
