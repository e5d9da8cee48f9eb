// The toolbox's bitmap objects: the mask and raster operation chosen for
// each mode, a one-bit picture drawn transparent, the cached device bitmap
// kept by a move and rebuilt by a resize, and the grey box of a picture
// that cannot be drawn, tried again after the next drawing setup.
#include "flowline/tbbits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/dibmsk.h"
#include "graphics/dispobj.h"
#include "graphics/gfxutil.h"
#include "graphics/rlist.h"
#include "graphics/tbobj.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmodal.h"
#include "tests/graphics/golden_util.h"

namespace {

// A bottom-up picture of w x h pixels at 1 or 8 bits: the colour table
// black, white (then greys), every pixel index (x + y) % 2.
MemHandle tbbits_test_picture(int32_t w, int32_t h, uint16_t bits) {
  const int32_t colours = bits == 1 ? 2 : 256;
  // Rows are padded to whole 32-bit units: 4 pixels at 1 bit take (4 + 31) / 32 * 4 = 4 bytes, 16
  // pixels at 8 bits take (128 + 31) / 32 * 4 = 16. Every row offset below is built on this
  // stride.
  const int32_t stride = ((w * bits + 31) / 32) * 4;
  const size_t size = 40 + 4 * static_cast<size_t>(colours) + static_cast<size_t>(stride * h);
  const MemHandle block = pmem_alloc(size, PMEM_MOVABLE | PMEM_ZEROINIT);
  auto* p = static_cast<uint8_t*>(pmem_lock(block));
  const uint32_t header = 40;
  const uint16_t planes = 1;
  const auto used = static_cast<uint32_t>(colours);
  // The offsets are those of a BITMAPINFOHEADER, with the number of colours used at 32. Fields not
  // written here, the compression among them, keep the zero from PMEM_ZEROINIT, which means an
  // uncompressed picture.
  std::memcpy(p, &header, 4);
  std::memcpy(p + 4, &w, 4);
  std::memcpy(p + 8, &h, 4);
  std::memcpy(p + 12, &planes, 2);
  std::memcpy(p + 14, &bits, 2);
  std::memcpy(p + 32, &used, 4);
  // Entry 0 is already black in the zeroed block, so the loop starts at 1. From entry 2 on, index
  // i is grey i, which makes index 128 a middle grey; the fourth byte of an entry stays 0.
  for (int32_t i = 1; i < colours; ++i) {
    const auto v = static_cast<uint8_t>(i == 1 ? 255 : i);
    p[40 + 4 * i] = p[41 + 4 * i] = p[42 + 4 * i] = v;
  }
  uint8_t* rows = p + 40 + 4 * colours;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // y counts rows in memory, bottom row first, so h - 1 - y is the row seen from the top. With
      // h = 2 the top left pixel has y = 1 and the sum 0, and therefore index 0.
      if ((x + (h - 1 - y)) % 2 == 0) continue;
      if (bits == 1) {
        // The leftmost pixel is the highest bit of its byte: x = 1 sets 0x40.
        rows[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        rows[y * stride + x] = 1;
      }
    }
  }
  pmem_unlock(block);
  return block;
}

// The source rectangle covers the whole picture, so scaling depends on the bounds alone. The
// raster operation, the mask in use and the cached bitmap are left for tbbits_setup_drawing, which
// a test must call before it draws.
ToolboxBitmapObject tbbits_test_object(const Rect& bounds, int32_t w, int32_t h, uint16_t bits, uint8_t mode) {
  ToolboxBitmapObject b{};
  dispobj_init_record(reinterpret_cast<uint8_t*>(&b), sizeof b, tbbits_object_proc, DISPOBJ_TOOLBOX_FLAGS, bounds);
  b.mode = mode;
  b.color_a = 0xFFFFFF;
  b.color_b = 0x000000;
  objrect_put_rect(b.source, Rect{0, 0, w, h});
  b.image = tbbits_test_picture(w, h, bits);
  b.width = w;
  b.height = h;
  b.color_count = static_cast<int16_t>(bits == 1 ? 2 : 256);
  return b;
}

// The tests never free an object's picture, mask or cached bitmap themselves; this message is the
// only cleanup those get, so each object needs it once.
void tbbits_test_destroy(ToolboxBitmapObject* b) { dispobj_send(&b->header, DM_DESTROY, nullptr); }

PbmpInfo tbbits_test_cache_info(const ToolboxBitmapObject& b) {
  PbmpInfo info{};
  // Without a cached bitmap the info stays zeroed, so a check of the width fails on 0 and handle 0
  // is never queried.
  if (b.cached_bitmap) pbmp_get_info(b.cached_bitmap, &info);
  return info;
}

class ToolboxBitmapTest : public testing::Test {
 protected:
  void SetUp() override {
    pgdi_set_screen_depth(32);
    surface_ = pbmp_create(64, 32, 32);
    dc_ = pdc_create_memory(0);
    pdc_select_bitmap(dc_, surface_);
    const GdiId green = pbrush_create_solid(0x00FF00);
    // The green ground makes untouched pixels recognisable: where a picture lets the background
    // through, 0x00FF00 must still be read back.
    pblt_fill_rect(dc_, PRect{0, 0, 64, 32}, green);
    pgdi_delete_object(green);
  }
  void TearDown() override {
    // A draw failure is kept outside the object that caused it, so one left over is taken here and
    // cannot reach the next test.
    dispobj_take_draw_failure();
    // The context goes first, so surface_ is no longer selected anywhere when it is deleted.
    pdc_delete(dc_);
    pgdi_delete_object(surface_);
    rlist_free_pool();
  }
  void draw(ToolboxBitmapObject* b) {
    DisplayMessageBlock block{};
    block.dc = dc_;
    dispobj_send(&b->header, DM_DRAW, &block);
  }
  GdiId surface_ = 0;
  GdiId dc_ = 0;
};

TEST_F(ToolboxBitmapTest, ModesMasksCacheAndTheGreyBox) {
  struct Case {
    uint8_t mode;
    uint16_t bits;
    bool with_mask;
    uint32_t rop;
    int mask;  // 0 none, 1 the mask, 2 the image
    int32_t draw_image;
  };
  // The codes are GDI raster operations: 0xCC0020 copies the source, 0x8800C6 ANDs it with the
  // destination. A one-bit picture serves as its own mask in Transparent and Erase, and Erase then
  // does not draw the image at all. Opaque ignores a mask even when the object has one.
  const Case cases[] = {
      {GFXUTIL_MODE_MATTED, 8, true, 0x8800C6, 1, 1},     {GFXUTIL_MODE_MATTED, 8, false, 0xCC0020, 0, 1},
      {GFXUTIL_MODE_TRANSPARENT, 1, false, 0x8800C6, 2, 1}, {GFXUTIL_MODE_TRANSPARENT, 8, true, 0x8800C6, 1, 1},
      {GFXUTIL_MODE_INVERSE, 8, false, 0x990066, 0, 1},   {GFXUTIL_MODE_ERASE, 8, false, 0xBB0226, 0, 1},
      {GFXUTIL_MODE_ERASE, 1, false, 0xCC0020, 2, 0},     {GFXUTIL_MODE_OPAQUE, 8, true, 0xCC0020, 0, 1},
  };
  for (const Case& c : cases) {
    ToolboxBitmapObject b = tbbits_test_object(Rect{0, 0, 4, 2}, 4, 2, c.bits, c.mode);
    if (c.with_mask) b.mask = tbbits_test_picture(4, 2, 1);
    tbbits_setup_drawing(&b);
    EXPECT_EQ(b.raster_op, c.rop) << int(c.mode) << " " << c.bits;
    // The handles differ for each object, so the table holds a selector that is turned into this
    // object's handle; 0 demands that no mask is in use.
    const MemHandle want = c.mask == 1 ? b.mask : c.mask == 2 ? b.image : 0;
    EXPECT_EQ(b.mask_in_use, want) << int(c.mode) << " " << c.bits;
    EXPECT_EQ(b.draw_image, c.draw_image) << int(c.mode) << " " << c.bits;
    EXPECT_EQ(b.cached_bitmap != 0, c.bits != 1) << "colour pictures keep a device bitmap";
    tbbits_test_destroy(&b);
  }

  // One bit, black then white, Transparent with colour A white: colour B on
  // the index-0 pixels, the background through the index-1 pixels.
  ToolboxBitmapObject one = tbbits_test_object(Rect{10, 10, 14, 12}, 4, 2, 1, GFXUTIL_MODE_TRANSPARENT);
  one.color_b = 0x0000FF;
  tbbits_setup_drawing(&one);
  draw(&one);
  // The bounds are as large as the picture, 4 x 2, so picture pixel (0, 0) lands on (10, 10) and
  // its neighbour of index 1 on (11, 10).
  EXPECT_EQ(pblt_get_pixel(dc_, 10, 10), 0x0000FFu) << "index 0";
  EXPECT_EQ(pblt_get_pixel(dc_, 11, 10), 0x00FF00u) << "index 1";
  tbbits_test_destroy(&one);

  // The cached bitmap: kept by a move, rebuilt at the new size by a resize.
  ToolboxBitmapObject eight = tbbits_test_object(Rect{20, 0, 28, 4}, 4, 2, 8, GFXUTIL_MODE_OPAQUE);
  tbbits_setup_drawing(&eight);
  const uint32_t cache = eight.cached_bitmap;
  ASSERT_NE(cache, 0u);
  // The cache has the size of the bounds, not of the picture: 28 - 20 = 8 pixels wide for a
  // picture of 4.
  EXPECT_EQ(tbbits_test_cache_info(eight).width, 8);
  DisplayMessageBlock to{};
  // Still 8 x 4, only shifted, so the scaled bitmap remains valid and the same handle must
  // survive.
  to.rect = Rect{30, 4, 38, 8};
  dispobj_send(&eight.header, DM_SET_BOUNDS, &to);
  EXPECT_EQ(eight.cached_bitmap, cache);
  to.rect = Rect{30, 4, 39, 8};
  dispobj_send(&eight.header, DM_SET_BOUNDS, &to);
  // The handle is only required to exist, not to differ from the old one; the width of 9 below
  // proves the rebuild.
  EXPECT_NE(eight.cached_bitmap, 0u);
  EXPECT_EQ(tbbits_test_cache_info(eight).width, 9);
  draw(&eight);
  EXPECT_EQ(pblt_get_pixel(dc_, 30, 4) & 0xFFFFFF, 0u) << "index 0 of the picture: black";
  tbbits_test_destroy(&eight);

  // A picture that cannot be drawn shows the grey box until its next setup.
  ToolboxBitmapObject broken = tbbits_test_object(Rect{40, 10, 48, 18}, 4, 2, 1, GFXUTIL_MODE_OPAQUE);
  tbbits_setup_drawing(&broken);
  // The first four bytes of the picture hold the header size. This value puts the colour table and
  // the pixels far outside the block, so the draw has to give up.
  const uint32_t huge = 0x7FFFFFF0;
  std::memcpy(pmem_lock(broken.image), &huge, 4);
  pmem_unlock(broken.image);
  draw(&broken);
  EXPECT_NE(broken.header.flags & DISPOBJ_PLACEHOLDER, 0);
  const uint32_t header = 40;
  std::memcpy(pmem_lock(broken.image), &header, 4);
  pmem_unlock(broken.image);
  // Repairing the header clears nothing by itself. The failure is taken here, and the placeholder
  // flag is checked only after the new setup.
  EXPECT_TRUE(dispobj_take_draw_failure()) << "the failure is kept for the presentation";
  tbbits_setup_drawing(&broken);
  EXPECT_EQ(broken.header.flags & DISPOBJ_PLACEHOLDER, 0);
  tbbits_test_destroy(&broken);
}

// A one-bit and an 8-bit picture (a checkerboard of index 0 and 1: black
// and white, the 8-bit one with a grey block) in each mode, doubled in
// size, over a striped background: one row per picture, one column per
// mode (Matted, Transparent, Inverse, Erase, Opaque).
TEST_F(ToolboxBitmapTest, EachModeOverAPattern) {
  const GdiId bitmap = pbmp_create(180, 48, 32);
  const GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  for (int32_t x = 0; x < 180; x += 4) {
    const GdiId brush = pbrush_create_solid((x / 4) % 2 ? 0xFF8000 : 0x0080FF);
    pblt_fill_rect(dc, PRect{x, 0, x + 4, 48}, brush);
    pgdi_delete_object(brush);
  }
  for (uint16_t bits : {uint16_t{1}, uint16_t{8}}) {
    for (uint8_t mode = 0; mode < 5; ++mode) {
      // Columns are 35 apart and 32 wide, so the last one ends at 4 + 4 * 35 + 32 = 176 of 180.
      // The rows cover 4 to 20 and 26 to 42 of 48.
      const int32_t left = 4 + mode * 35;
      const int32_t top = bits == 1 ? 4 : 26;
      ToolboxBitmapObject b = tbbits_test_object(Rect{left, top, left + 32, top + 16}, 16, 8, bits, mode);
      b.color_b = 0x0000C0;
      if (bits == 8) {
        auto* p = static_cast<uint8_t*>(pmem_lock(b.image));
        // The pixels follow the 40-byte header and 256 colour entries. At 16 pixels of 8 bits the
        // stride is exactly 16, and rows 2 to 5 of 8 lie in the middle, so the bottom-up order
        // does not shift the block.
        uint8_t* rows = p + 40 + 4 * 256;
        for (int32_t y = 2; y < 6; ++y) {
          for (int32_t x = 4; x < 12; ++x) rows[y * 16 + x] = 128;
        }
        pmem_unlock(b.image);
        // Only the first two modes get a mask. It is made after the grey block is written, so that
        // it matches the final picture, and before the setup, which picks the mask to use.
        if (mode <= GFXUTIL_MODE_TRANSPARENT) {
          PackedDib mask = 0;
          const ErrorCode made = mode == GFXUTIL_MODE_MATTED ? dibmsk_make_matte_mask(b.image, &mask, 0xFFFFFF)
                                                             : dibmsk_make_mask(b.image, &mask, 0xFFFFFF);
          ASSERT_EQ(made, 0);
          b.mask = mask;
        }
      }
      tbbits_setup_drawing(&b);
      DisplayMessageBlock block{};
      block.dc = dc;
      dispobj_send(&b.header, DM_DRAW, &block);
      // Without this check a failed draw could put a grey box into the reference picture when that
      // is rewritten.
      EXPECT_EQ(b.header.flags & DISPOBJ_PLACEHOLDER, 0) << bits << " " << int(mode);
      tbbits_test_destroy(&b);
    }
  }
  goldentest::compare_or_rewrite(bitmap, "toolbox_bitmap_modes.png");
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
}

TEST_F(ToolboxBitmapTest, InformationTexts) {
  ToolboxBitmapObject b = tbbits_test_object(Rect{0, 0, 200, 100}, 100, 50, 1, GFXUTIL_MODE_TRANSPARENT);
  b.header.id = 42;
  TbbitsInfoTexts t = tbbits_info_texts(b, false);
  const std::array<std::string, 6> prompts = {"Mode: ", "Dimensions: ", "Scaled: ", "Colors: ", "Compressed: ",
                                              "Size: "};
  EXPECT_EQ(t.prompts, prompts);
  // The picture asks for 40 + 8 + 16 * 50 = 848 bytes, but the expected text uses what the block
  // itself reports.
  const std::string size = std::to_string(pmem_size(b.image)) + " bytes";
  const std::array<std::string, 6> values = {"Transparent", "100 x 50", "Yes (now 200 x 100)", "Monochrome (B&W)",
                                             "No", size};
  EXPECT_EQ(t.values, values);
  // 110 - 10 = 100 and 60 - 10 = 50 equal the picture's size, so the object no longer counts as
  // scaled although it has moved.
  b.header.bounds = Rect{10, 10, 110, 60};
  EXPECT_EQ(tbbits_info_texts(b, false).values[2], "No");
  t = tbbits_info_texts(b, true);
  EXPECT_EQ(t.prompts[0], "size:");
  EXPECT_EQ(t.values[0], "137");
  EXPECT_EQ(t.values[1], "42");
  EXPECT_EQ(t.values[3], "(10, 10, 110, 60)");
  EXPECT_EQ(t.values[5], "");
  // The dialog itself, closed with OK.
  pmodal_script_answer(TBBITS_INFO_DIALOG, 1);
  dispobj_send(&b.header, DM_KIND_REQUEST, nullptr);
  // The answer was queued before the message was sent; none left over proves that the dialog
  // really opened and took it.
  EXPECT_EQ(pmodal_script_pending(), 0u);
  tbbits_test_destroy(&b);
}

}  // namespace
