// The common drawing entry: text elements drawn through the styled-text
// editor, OLE elements that cannot be loaded drawing nothing while the walk
// goes on, and the memory-recovery hook.
#include <gtest/gtest.h>

#include "text/edpack.h"
#include "graphics/cache.h"
#include "graphics/pigutl.h"
#include "pigdraw_util.h"

namespace {

using pigdrawtest::PigSurface;
using pigtest::Bytes;
using pigtest::List;

// Grey differs from both the black of the default fill and white, so pixels drawn in either colour
// are noticed.
constexpr ColorRef kPigutlDrawGrey = 0x808080;

using pigdrawtest::text_block;

// Counts the pixels of the rectangle that differ from the colour. Right and bottom are exclusive,
// so rectangles sharing an edge count no pixel twice and an empty one gives 0.
int32_t count_not(const PigSurface& s, ColorRef colour, const Rect& r) {
  int32_t n = 0;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    for (int32_t x = r.left; x < r.right; ++x) n += s.at(x, y) != colour;
  }
  return n;
}

// One list holds text, an OLE object and a rectangle in separate areas, so the pixels of each area
// tell which elements were drawn.
TEST(PigUtlDraw, TextIsDrawnInItsRectangleAndAnOleObjectDrawsNothing) {
  pigtest::Writer w;
  const Rect text_rect{0, 0, 60, 20};
  Bytes block = text_block(text_rect, "Hello");
  MemHandle text = pigtest::handle_of(block);
  ASSERT_EQ(pigapi_write_text(w, text_rect, text, static_cast<int32_t>(block.size())), PIG_OK);
  // Thirty equal bytes are no loadable object. Writing them still succeeds; it is only the drawing
  // that has to cope with them.
  Bytes ole_bytes(30, 7);
  MemHandle ole = pigtest::handle_of(ole_bytes);
  ASSERT_EQ(pigapi_write_ole_object(w, Rect{0, 30, 20, 40}, ole, 30), PIG_OK);
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  pigapi_write_rect(w, Rect{30, 30, 40, 40});
  // Both handles are freed before the list is closed and drawn, so its elements must not depend on
  // them.
  pmem_free(text);
  pmem_free(ole);
  List list(w.close());
  PigSurface s(80, 50, kPigutlDrawGrey);
  const Point at{0, 0};
  ASSERT_EQ(pigutl_draw(list, 0, s.dc, 0, ndworld_node(1, 7), PIGUTL_EXPR_VALUES, &at), PIG_OK);
  // A loose lower limit, since the exact number of pixels depends on the font.
  EXPECT_GT(count_not(s, kPigutlDrawGrey, text_rect), 10) << "the characters are drawn";
  EXPECT_EQ(count_not(s, kPigutlDrawGrey, Rect{0, 20, 80, 30}), 0) << "nothing below the text's rectangle";
  EXPECT_EQ(count_not(s, kPigutlDrawGrey, Rect{0, 30, 20, 40}), 0) << "the OLE object shows nothing";
  // The point lies inside the last rectangle, from 30 to 40 both ways, which is reached only if
  // the OLE element before it does not end the walk.
  EXPECT_EQ(s.at(35, 35), 0u) << "the walk went on after the OLE element";
  // A fresh surface is needed, as the first already shows the text.
  PigSurface picture(80, 50, kPigutlDrawGrey);
  ASSERT_EQ(pigutl_draw(list, 0, picture.dc, 1, ndworld_node(1, 7), PIGUTL_EXPR_VALUES, &at), PIG_OK);
  EXPECT_EQ(count_not(picture, kPigutlDrawGrey, text_rect), 0) << "the picture flag leaves text out";
}

// The writer takes the block unchecked and returns PIG_OK, so the damage comes to light only in
// drawing. Unlike an OLE object that cannot be loaded, it ends the drawing with an error, and no
// pixel may have changed by then.
TEST(PigUtlDraw, ADamagedTextElementStopsTheDrawingWith5000) {
  pigtest::Writer w;
  Bytes block = text_block(Rect{0, 0, 60, 20}, "Hello");
  pigfmt_put16(block.data() + 76, 6);  // a span element size other than 8
  MemHandle text = pigtest::handle_of(block);
  ASSERT_EQ(pigapi_write_text(w, Rect{0, 0, 60, 20}, text, static_cast<int32_t>(block.size())), PIG_OK);
  pmem_free(text);
  List list(w.close());
  PigSurface s(80, 50, kPigutlDrawGrey);
  const Point at{0, 0};
  EXPECT_EQ(pigutl_draw(list, 0, s.dc, 0, ndworld_node(1, 7), PIGUTL_EXPR_VALUES, &at), ERR_FILE_DAMAGED);
  EXPECT_EQ(count_not(s, kPigutlDrawGrey, Rect{0, 0, 80, 50}), 0);
}

TEST(PigUtlDraw, TextOfABlockIsCheckedAgainstItsSize) {
  Bytes block = text_block(Rect{0, 0, 10, 10}, "abc");
  int32_t length = 0;
  const uint8_t* text = edpack_get_text(block.data(), static_cast<int32_t>(block.size()), &length);
  ASSERT_NE(text, nullptr);
  // The text is a pointer with a length, so the string is built from both and does not rely on a
  // terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)), "abc");
  // Each of these three fields is damaged alone, with a value that would overflow when added to, a
  // negative one and one merely past the block's end. All nine combinations must give null.
  for (int32_t offset : {26, 38, 60}) {
    for (int32_t value : {INT32_MAX, -1, 1000}) {
      Bytes damaged = pigtest::with32(block, static_cast<size_t>(offset), value);
      EXPECT_EQ(edpack_get_text(damaged.data(), static_cast<int32_t>(damaged.size()), &length), nullptr)
          << offset << " " << value;
    }
  }
  // The block itself is intact here; only the size passed is too small, ending just before the
  // span element size at offset 76.
  EXPECT_EQ(edpack_get_text(block.data(), 75, &length), nullptr);
}

// The return value tells whether anything was freed: 1 while the cache holds a picture, 0 on the
// second call, which lets a caller stop retrying.
TEST(PigUtlDraw, RecoveryDropsDiscardedPicturesThenEmptiesTheCache) {
  ASSERT_EQ(cache_init(4), 1);
  BitmapCacheEntry e{};
  e.image = pbmp_create(8, 8, 1);
  // From here on the test leaves the bitmap to the cache and does not delete it.
  ASSERT_EQ(cache_store(5, &e), 1);
  EXPECT_EQ(pigutl_recover_memory(), 1);
  EXPECT_EQ(cache_count(), 0);
  EXPECT_EQ(pigutl_recover_memory(), 0) << "nothing left to free";
  cache_free();
}

}  // namespace
