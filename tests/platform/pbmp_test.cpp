/*
 * Decodes PNG files built in memory and compares the colours, then follows discardable bitmaps
 * through being taken back and being refused. The writer puts signature, chunks and checksums
 * together around rows the test supplies, and the decoder gets the finished bytes. The refusal
 * setting is shared by all later creations, so it has to be 0 again before the test ends.
 */
#include "platform/pbmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pdc.h"

namespace {

// A PNG file written byte by byte: one IDAT chunk holding a zlib stream of
// one stored (uncompressed) block, so the test needs no image library.
class PngWriter {
 public:
  std::vector<uint8_t> file(int32_t width, int32_t height, uint8_t depth, uint8_t color_type,
                            const std::vector<uint8_t>& rows_with_filter_bytes) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, static_cast<uint32_t>(width));
    put32(ihdr, static_cast<uint32_t>(height));
    ihdr.insert(ihdr.end(), {depth, color_type, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    // Two bytes of zlib header, then 0x01: the last block, stored. Its length has 16 bits, so the
    // rows may take at most 65535 bytes.
    std::vector<uint8_t> z = {0x78, 0x01, 0x01};
    uint16_t len = static_cast<uint16_t>(rows_with_filter_bytes.size());
    // Length and its complement, low byte first: 7 bytes of rows give 07 00 F8 FF.
    z.insert(z.end(), {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(~len),
                       static_cast<uint8_t>(~len >> 8)});
    z.insert(z.end(), rows_with_filter_bytes.begin(), rows_with_filter_bytes.end());
    put32(z, adler32(rows_with_filter_bytes));
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
  }

 private:
  static void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
  }
  // Works bit by bit without a table. 0u - (c & 1) is all ones when the low bit is set and 0
  // otherwise, so the polynomial is applied without a branch.
  static uint32_t crc32(const std::vector<uint8_t>& bytes) {
    uint32_t c = 0xFFFFFFFF;
    for (uint8_t b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
  }
  static uint32_t adler32(const std::vector<uint8_t>& bytes) {
    uint32_t a = 1, b = 0;
    for (uint8_t x : bytes) {
      a = (a + x) % 65521;
      b = (b + a) % 65521;
    }
    return (b << 16) | a;
  }
  // The checksum covers the type and the data but not the length, hence the joined copy.
  static void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, crc32(typed));
  }
};

// A file that states no gamma is read as its stored values at every depth:
// 16-bit samples are cut to 8 bits, not taken as linear light.
TEST(PngReadTest, StoredValuesWithoutGammaAtEveryDepth) {
  PngWriter writer;
  struct Case {
    const char* name;
    uint8_t depth, color_type;
    std::vector<uint8_t> row;  // filter byte, then the samples of two pixels
    ColorRef first, second;    // 0x00BBGGRR
  } cases[] = {
      {"16-bit colour", 16, 2, {0, 0x39, 0x39, 0x80, 0x00, 0xC0, 0xC0, 0x00, 0x00, 0x10, 0x10, 0xFF, 0xFF},
       0xC08039, 0xFF1000},
      {"16-bit grey", 16, 0, {0, 0x39, 0x39, 0x20, 0x20}, 0x393939, 0x202020},
      {"8-bit colour", 8, 2, {0, 0x39, 0x80, 0xC0, 0x00, 0x10, 0xFF}, 0xC08039, 0xFF1000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> png = writer.file(2, 1, c.depth, c.color_type, c.row);
    GdiId bmp = pbmp_decode_png(png);
    ASSERT_NE(bmp, 0u) << c.name;
    // The 16-bit sample 0x3939 must come out as 0x39; taken as linear light it would be brighter.
    EXPECT_EQ(pbmp_get_color(bmp, 0, 0), c.first) << c.name;
    EXPECT_EQ(pbmp_get_color(bmp, 1, 0), c.second) << c.name;
    pgdi_delete_object(bmp);
  }
}

}  // namespace

namespace {

TEST(PbmpDiscardTest, UnusedDiscardableBitmapsAreTakenBackAndNewOnesCanBeRefused) {
  GdiId kept = pbmp_create_discardable(0, 40, 30);
  GdiId held = pbmp_create_discardable(0, 40, 30);
  GdiId plain = pbmp_create_compatible(0, 40, 30);
  ASSERT_NE(kept, 0u);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, held);
  // At least one, not exactly one, since bitmaps of other tests may be taken back too.
  EXPECT_GE(pbmp_discard_unused(), 1);
  PbmpInfo info{};
  // The id outlives the discard: it still answers, with width 0, and is still deleted at the end.
  ASSERT_TRUE(pbmp_get_info(kept, &info));
  EXPECT_EQ(info.width, 0) << "a discarded bitmap has lost its size";
  EXPECT_TRUE(pbmp_is_discarded(kept));
  EXPECT_FALSE(pbmp_is_discarded(held)) << "one in a device context stays";
  EXPECT_FALSE(pbmp_is_discarded(plain));
  EXPECT_EQ(pbmp_discard_unused(), 0);

  pbmp_set_refusal(PBMP_REFUSE_DISCARDABLE);
  EXPECT_EQ(pbmp_create_discardable(0, 10, 10), 0u);
  // Each refusal stops its own kind only.
  GdiId still = pbmp_create_compatible(0, 10, 10);
  EXPECT_NE(still, 0u);
  pbmp_set_refusal(PBMP_REFUSE_PLAIN);
  EXPECT_EQ(pbmp_create_compatible(0, 10, 10), 0u);
  GdiId discardable = pbmp_create_discardable(0, 10, 10);
  EXPECT_NE(discardable, 0u);
  pbmp_set_refusal(0);
  GdiId again = pbmp_create_discardable(0, 10, 10);
  EXPECT_NE(again, 0u);

  // The context goes first, as it holds one of the bitmaps.
  pdc_delete(dc);
  for (GdiId b : {kept, held, plain, still, discardable, again}) pgdi_delete_object(b);
}

}  // namespace
