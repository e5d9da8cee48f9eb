// Hit testing display lists: shapes by their fill and pen, bitmaps by the
// pixels or masks of their mode, text by its rectangle unless skipped, and
// boxes of pixels that reach past the picture.
#include "graphics/pighit.h"

#include <gtest/gtest.h>

#include "pigdraw_util.h"

namespace {

using pigdrawtest::picture;
using pigtest::Builder;
using pigtest::Bytes;
using pigtest::List;

constexpr ColorRef kPighitWhite = 0xFFFFFF;
constexpr ColorRef kPighitRed = 0x0000FF;

// Tests a box reaching three units to each side of the point, so a near miss can still hit: (20,
// 1) looks at y from -2 to 4. The additions would overflow for coordinates at the int32_t limits,
// so such points must go to pighit_test directly.
int32_t pighit_hit(MemHandle list, int32_t x, int32_t y, int32_t skip_text = 0) {
  return pighit_test(list, 0, x, y, Rect{x - 3, y - 3, x + 3, y + 3}, skip_text);
}

TEST(PigHit, ShapesAreHitByTheirFillAndTheirPen) {
  struct Case {
    const char* name;
    bool fill;
    bool line;
    int32_t x, y;
    int32_t want;
  };
  // The points suit both shapes. (10, 30) lies on the left edge of the rectangle and, being at mid
  // height of 10 to 51, also where the oval touches that edge; (30, 30) is near the centre, far
  // from any border.
  const Case cases[] = {
      {"unfilled, near the border", false, true, 10, 30, PIG_HIT},
      {"unfilled, in the middle", false, true, 30, 30, 0},
      {"filled, in the middle", true, true, 30, 30, PIG_HIT},
      {"unfilled without line, on the border", false, false, 10, 30, 0},
      {"outside", true, true, 80, 80, 0},
  };
  for (const Case& c : cases) {
    for (bool oval : {false, true}) {
      pigtest::Writer w;
      c.fill ? pigapi_fill_on(w) : pigapi_fill_off(w);
      // The pen is only ever switched off, so the cases with a line rely on it being on at the
      // start of a list.
      if (!c.line) pigapi_line_off(w);
      oval ? pigapi_write_oval(w, Rect{10, 10, 51, 51}) : pigapi_write_rect(w, Rect{10, 10, 51, 51});
      List list(w.close());
      EXPECT_EQ(pighit_hit(list, c.x, c.y), c.want) << c.name << (oval ? " oval" : " rect");
    }
  }
}

TEST(PigHit, LinesAndPolygons) {
  pigtest::Writer w;
  pigapi_fill_off(w);
  pigapi_write_line(w, 0, 0, 40, 0);
  const Point tri[3] = {{100, 100}, {140, 100}, {120, 140}};
  pigapi_fill_on(w);
  pigapi_write_polygon(w, Rect{100, 100, 141, 141}, 3, tri);
  List list(w.close());
  // The line runs along y = 0. One unit off, the box still covers it; twenty units off, the box
  // starts at y = 17 and misses.
  EXPECT_EQ(pighit_hit(list, 20, 1), PIG_HIT);
  EXPECT_EQ(pighit_hit(list, 20, 20), 0);
  // At y = 115 the sloping sides are at x = 107.5 and 132.5, so the box around 120 touches neither
  // and only the fill can give the hit.
  EXPECT_EQ(pighit_hit(list, 120, 115), PIG_HIT) << "inside the filled polygon";
  // Inside the bounding rectangle but outside the triangle, whose left side is at x = 117.5 when y
  // = 135. A test of the bounds alone would wrongly hit here.
  EXPECT_EQ(pighit_hit(list, 102, 135), 0);
}

// An 8 by 8 image: the left half white (entry 0), the right half red.
PackedDib half_red(uint16_t bits) {
  std::vector<std::string> rows(8, "00001111");
  return picture(rows, bits, {kPighitWhite, kPighitRed});
}

TEST(PigHit, BitmapsAreHitAsTheirModeDrawsThem) {
  struct Case {
    const char* name;
    int32_t mode;
    bool mask;  // opaque only in the top half
    int32_t x, y;
    int32_t want;
  };
  // The image lies at (20, 20, 28, 28).
  const Case cases[] = {
      {"opaque: anywhere", 4, false, 21, 21, PIG_HIT},
      {"mode 6: anywhere", 6, false, 21, 21, PIG_HIT},
      {"mode 7: nowhere", 7, false, 26, 21, 0},
      {"transparent: white pixels", 1, false, 21, 24, 0},
      {"transparent: red pixels", 1, false, 26, 24, PIG_HIT},
      {"inverse: white pixels", 2, false, 21, 24, 0},
      {"erase: red pixels", 3, false, 26, 24, PIG_HIT},
      {"matted without mask: anywhere", 0, false, 21, 24, PIG_HIT},
      {"matted: the mask's opaque part", 0, true, 21, 21, PIG_HIT},
      {"matted: the mask's transparent part", 0, true, 26, 26, 0},
      {"transparent with a mask: the mask decides", 1, true, 26, 26, 0},
      {"outside the destination", 4, false, 40, 40, 0},
  };
  for (const Case& c : cases) {
    List image(half_red(8));
    // Index 1 is white and marks the opaque rows, which land on y = 20 to 23 of the destination;
    // index 0 is the transparent rest.
    List mask(picture({"11111111", "11111111", "11111111", "11111111", "00000000", "00000000", "00000000",
                       "00000000"},
                      1, {0, kPighitWhite}));
    List list(pigdrawtest::bitmap_list(image, c.mask ? static_cast<MemHandle>(mask) : 0, Rect{20, 20, 28, 28},
                                       c.mode));
    EXPECT_EQ(pighit_hit(list, c.x, c.y), c.want) << c.name;
  }
}

TEST(PigHit, TextIsItsRectangleUnlessSkipped) {
  pigtest::Writer w;
  Bytes block(80, 0);
  MemHandle text = pigtest::handle_of(block);
  ASSERT_EQ(pigapi_write_text(w, Rect{0, 0, 50, 20}, text, 80), PIG_OK);
  // The handle is still the test's to free after the write, and it goes before the list is hit
  // tested.
  pmem_free(text);
  List list(w.close());
  EXPECT_EQ(pighit_hit(list, 25, 10), PIG_HIT);
  EXPECT_EQ(pighit_hit(list, 25, 10, 1), 0);
}

// A picture smaller than its source rect says: the box of pixels looked at
// is clipped to the picture, never read past it.
TEST(PigHit, TheBoxOfPixelsIsClippedToThePicture) {
  Builder l(false);
  l.begin_variable(86), l.u32(2), l.raw({255, 255, 255, 0, 0, 0, 255, 0}), l.end_variable();
  l.begin(80), l.raw({1, 0});
  // A 2 x 2 red picture whose element claims a source of 8 x 8.
  l.begin_variable(101), l.u32(0), l.rect(0, 0, 8, 8), l.rect(0, 0, 8, 8), l.u16(1), l.u16(1), l.u32(0), l.u32(20);
  l.raw(Bytes(20, 0));
  // Rows of a DIB are padded to four bytes, so each holds two pixels of index 1, the red entry,
  // and two bytes of padding.
  l.picture_header(2, 2, 8, 2), l.raw({1, 1, 0, 0, 1, 1, 0, 0});
  l.end_variable();
  List list(l.finish());
  EXPECT_EQ(pighit_hit(list, 1, 1), PIG_HIT);
  // (7, 7) is within the claimed 8 x 8 rectangles, so it is the picture's real size of 2 x 2 that
  // must rule out the hit.
  EXPECT_EQ(pighit_hit(list, 7, 7), 0) << "beyond the picture nothing is hit";
  EXPECT_EQ(pighit_test(0, 0, 0, 0, Rect{}, 0), PIG_NO_LIST);
}

}  // namespace

namespace {

TEST(PigHitLimits, PointsAtTheI32Limits) {
  pigtest::Writer w;
  pigapi_write_rect(w, Rect{-32768, -32768, 32767, 32767});
  List image(half_red(8));
  pigapi_set_mode(w, GFXUTIL_MODE_TRANSPARENT);
  // Stretches 8 pixels over 65535 units, so mapping a point back to a pixel works with large
  // differences and products.
  pigapi_write_bitmap(w, image, 0, Rect{0, 0, 8, 8}, Rect{-32768, -32768, 32767, 32767});
  List list(w.close());
  for (int32_t v : {INT32_MIN, -32768, 0, 32766, INT32_MAX}) {
    // The box is the bare point, since widening INT32_MIN or INT32_MAX by three would overflow in
    // the test itself.
    const int32_t got = pighit_test(list, 0, v, v, Rect{v, v, v, v}, 0);
    // Either answer will do; an error code would fail.
    EXPECT_TRUE(got == 0 || got == PIG_HIT) << v;
  }
}

}  // namespace
