// Display-list utilities around pictures: checksums and bit depths of a
// list's bitmaps, lists made from a picture, and lists rendered into
// pictures and into the metafile block.
#include <gtest/gtest.h>

#include "../core/ndtest_util.h"
#include "graphics/pigutl.h"
#include "pigdraw_util.h"

namespace {

using pigdrawtest::picture;
using pigtest::Bytes;
using pigtest::List;

constexpr ColorRef kPigutlRenderWhite = 0xFFFFFF;
// A ColorRef keeps red in its lowest byte.
constexpr ColorRef kPigutlRenderRed = 0x0000FF;

// The two images differ in depth, 1 bit and 4 bits, with the deeper one second, so a result taken
// from the first bitmap alone would be wrong. Changing one byte in the second image likewise shows
// that the checksum goes past the first.
TEST(PigUtlPictures, TheChecksumFollowsEveryBitmapByteAndTheDepthTheDeepestImage) {
  pigtest::Writer w;
  List mono(picture({"0110"}, 1, {0, kPigutlRenderWhite}));
  List colour(picture({"0120"}, 4, {kPigutlRenderWhite, kPigutlRenderRed, 0}));
  pigapi_write_bitmap(w, mono, 0, Rect{0, 0, 4, 1}, Rect{0, 0, 4, 1});
  pigapi_write_bitmap(w, colour, 0, Rect{0, 0, 4, 1}, Rect{0, 4, 4, 5});
  Bytes list = w.close();
  List a(list);
  const int32_t sum = pigutl_bitmap_checksum(a, 0);
  // The index counts from 0, so this is the second inline bitmap. Its four 4-bit pixels take two
  // bytes, padded to a row of four, so the last four bytes of the element are that row and the
  // first of them holds pixels, not padding.
  const size_t at = pigtest::find(list, 101, 1);
  const int32_t length = pigfmt_get32(list.data() + at + 2);
  list[at + static_cast<size_t>(length) - 4] ^= 0x10;  // a pixel byte of the second image
  List b(list);
  EXPECT_NE(pigutl_bitmap_checksum(b, 0), sum);
  EXPECT_EQ(pigutl_max_bit_depth(a, 0), 4);
  // A list without bitmaps gives 0 for both, which is what makes a checksum other than 0 a sign of
  // a bitmap in the later tests.
  pigtest::Writer none;
  pigapi_write_rect(none, Rect{0, 0, 5, 5});
  List shapes(none.close());
  EXPECT_EQ(pigutl_max_bit_depth(shapes, 0), 0);
  EXPECT_EQ(pigutl_bitmap_checksum(shapes, 0), 0);
}

// Stored bitmaps need a file to hold their records, so each test starts with file 1 created. Tests
// that only render pass file 0.
class PigUtlFiles : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "pictures.kvp"), 0);
  }
};

TEST_F(PigUtlFiles, AListFromAPictureIsMaskedInMattedModeAndStoredWhenLarge) {
  // 80 rows of 80 pixels, white in the outer columns and red between. At 8 bits that is 6400 bytes
  // of pixels, large enough to be stored when storing is allowed.
  std::vector<std::string> rows(80, "0" + std::string(78, '1') + "0");
  List image(picture(rows, 8, {kPigutlRenderWhite, kPigutlRenderRed}));
  struct Case {
    int32_t mode;
    int32_t allow_stored;
    int opcode;
    bool mask;
  };
  // Modes 0 and 1 ask for a mask and mode 4 does not, each tried with both kinds of element: 101
  // keeps the image in the list, 96 in a record. Only the second argument decides between the two
  // opcodes here.
  const Case cases[] = {{0, 0, 101, true}, {4, 0, 101, false}, {1, 1, 96, true}, {4, 1, 96, false}};
  for (const Case& c : cases) {
    List list(pigutl_list_from_dib(image, Rect{10, 10, 90, 90}, 1, c.mode, c.allow_stored));
    ASSERT_NE(static_cast<MemHandle>(list), 0u) << c.mode;
    const Bytes bytes = list.bytes();
    const size_t at = pigtest::find(bytes, c.opcode);
    ASSERT_NE(at, 0u) << c.mode << " " << c.allow_stored;
    // The field at offset 6 is 0 when the element has no mask, in inline and stored bitmaps alike.
    EXPECT_EQ(pigfmt_get32(bytes.data() + at + 6) != 0, c.mask) << c.mode << " " << c.allow_stored;
    EXPECT_EQ(pigutl_bitmap_checksum(list, 1) != 0, true);
    if (c.opcode == 96) {
      // Its stored bitmap lives in the file until the list's records are deleted.
      const RecordKey record = pigdib_record_key(1, bytes.data() + at);
      // The size is checked before the deletion too; otherwise a record that was never written
      // would pass the check after it.
      EXPECT_GT(record_get_size(record), 0);
      pigutl_delete_records(list, 1);
      EXPECT_EQ(record_get_size(record), 0);
    }
  }
  // Without a picture there is no list: the result is the null handle.
  EXPECT_EQ(pigutl_list_from_dib(0, Rect{0, 0, 1, 1}, 1, 0, 0), 0u);
}

// The two rectangles together span (20, 30) to (40, 50), so the bitmap is 20 by 20 and its pixel
// (0, 0) is the list's point (20, 30).
TEST_F(PigUtlFiles, ListsAreRenderedFromTheirFramesTopLeft) {
  pigtest::Writer w;
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  pigapi_set_fill_color(w, kPigutlRenderRed);
  // Without this the outline would cover the corner pixel that is checked for the fill colour.
  pigapi_line_off(w);
  pigapi_write_rect(w, Rect{20, 30, 24, 34});
  pigapi_write_rect(w, Rect{30, 30, 40, 50});
  List list(w.close());
  GdiId bitmap = pigutl_render_bitmap(list, 0, ndworld_node(1, 5), PIGUTL_EXPR_VALUES, 0);
  ASSERT_NE(bitmap, 0u);
  PbmpInfo info{};
  pbmp_get_info(bitmap, &info);
  EXPECT_EQ(info.width, 20);
  EXPECT_EQ(info.height, 20);
  EXPECT_EQ(pbmp_get_color(bitmap, 0, 0), kPigutlRenderRed);
  // Pixel (5, 0) is the list's point (25, 30), in the gap between the rectangles that end at 24
  // and begin at 30, so the white background shows.
  EXPECT_EQ(pbmp_get_color(bitmap, 5, 0), kPigutlRenderWhite);
  pgdi_delete_object(bitmap);
  PackedDib dib = pigutl_render_dib(list, 0, ndworld_node(1, 5), PIGUTL_EXPR_VALUES, 0);
  ASSERT_NE(dib, 0u);
  PDibHeader h;
  {
    // The inner scope releases the lock before the picture is freed below.
    PmemLock lock(dib);
    pdib_read_header({lock.data(), 40}, &h);
  }
  EXPECT_EQ(h.width, 20);
  pmem_free(dib);
}

// The same list is turned into a metafile block and a bitmap. Only the bitmap may show the text,
// and its check proves that the list has something to show, so the empty metafile is not due to an
// empty list.
TEST_F(PigUtlFiles, TheMetafileOfAListHoldingOnlyTextShowsNothing) {
  pigtest::Writer w;
  Bytes block = pigdrawtest::text_block(Rect{0, 0, 60, 20}, "Some words");
  MemHandle text = pigtest::handle_of(block);
  pigapi_write_text(w, Rect{0, 0, 60, 20}, text, static_cast<int32_t>(block.size()));
  pmem_free(text);
  List list(w.close());
  MemHandle picture_block = pigutl_make_metafile(list, 0, ndworld_node(1, 5), PIGUTL_EXPR_VALUES);
  ASSERT_NE(picture_block, 0u);
  Bytes mf = pigtest::bytes_of(picture_block);
  ASSERT_EQ(mf.size(), 16u);
  EXPECT_EQ(pigfmt_get32(mf.data()), 1);
  EXPECT_EQ(pigfmt_get32(mf.data() + 4), 60);
  EXPECT_EQ(pigfmt_get32(mf.data() + 8), 20);
  // The block carries the bitmap only as an id in its last four bytes, so the id is read out first
  // and the bitmap and the block are released separately.
  const GdiId bitmap = static_cast<GdiId>(pigfmt_get32(mf.data() + 12));
  int32_t painted = 0;
  for (int32_t y = 0; y < 20; ++y) {
    // The comparison adds 1 for each pixel that is not white.
    for (int32_t x = 0; x < 60; ++x) painted += pbmp_get_color(bitmap, x, y) != kPigutlRenderWhite;
  }
  EXPECT_EQ(painted, 0);
  pgdi_delete_object(bitmap);
  pmem_free(picture_block);
  // The rendered bitmap shows the text.
  GdiId shown = pigutl_render_bitmap(list, 0, ndworld_node(1, 5), PIGUTL_EXPR_VALUES, 0);
  painted = 0;
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 60; ++x) painted += pbmp_get_color(shown, x, y) != kPigutlRenderWhite;
  }
  EXPECT_GT(painted, 0);
  pgdi_delete_object(shown);
}

}  // namespace
