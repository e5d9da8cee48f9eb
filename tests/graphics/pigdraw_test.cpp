// Drawing display lists: the raster operations each mode uses for one-bit
// and deeper images (seen in the pixels they leave), placement by origin,
// the clip callback, the opacity test, silhouettes, and bitmaps whose
// stored numbers do not fit their element, which draw nothing while the
// walk goes on.
#include "graphics/pigdraw.h"

#include <gtest/gtest.h>

#include "graphics/pigopaq.h"
#include "graphics/pighit.h"
#include "pigdraw_util.h"

namespace {

using pigdrawtest::PigSurface;
using pigdrawtest::picture;
using pigdrawtest::row_of;
using pigtest::Builder;
using pigtest::Bytes;
using pigtest::List;

// Builds small display lists, through the writer or byte by byte, draws them on a grey memory
// surface and reads the pixels back. The drawing tests go one way: a picture or shape goes into a
// list, draw() fills a PigDrawRequest and calls pigdraw_draw, and row_of or at turns the surface
// into values to compare. The surface starts at 808080 so that effects can be told apart: copied
// black and white stand out, inversion gives 7F7F7F, and untouched pixels keep the background. The
// same kind of list is also put to pigopaq_covers_frame, which takes no surface, and to
// pigdraw_silhouette.
constexpr ColorRef kPigdrawGrey = 0x808080;
constexpr ColorRef kPigdrawWhite = 0xFFFFFF;
// A ColorRef keeps red in its low byte, so this is the "r" of row_of.
constexpr ColorRef kPigdrawRed = 0x0000FF;

// Leaves every other request field zero and returns pigdraw_draw's result. With a null origin the
// list lands where it was written.
int32_t draw(GdiId dc, MemHandle list, const Point* origin = nullptr, PigClipCallback clip = nullptr,
             int32_t picture_flag = 0) {
  PigDrawRequest r{};
  r.dc = dc;
  r.list = list;
  r.origin = origin;
  r.clip = clip;
  r.picture = picture_flag;
  return pigdraw_draw(&r);
}

TEST(PigDraw, EachModeChoosesItsPassesForOneBitAndDeeperImages) {
  struct Case {
    bool one_bit;
    int32_t mode;
    bool mask;
    // For a one-bit image in mode 1 these decide the passes: with white as either colour the image
    // serves as its own mask, while 0 and red leave no white to drop and give a plain copy.
    ColorRef c0, c1;
    PigBitmapPasses want;
  };
  // NOT (source XOR destination): over 0x80 a black source gives 0x7F and a white one gives 0x80
  // back.
  constexpr uint32_t kXnor = 0x990066;
  // The element's mask counts in mode 0 for both kinds of image, but in mode 1 only for deeper
  // ones; modes 2 and 4 pass it over. Mode 9 is expected to get the same passes as mode 4.
  const Case cases[] = {
      {true, 0, true, kPigdrawWhite, 0, {PIGDRAW_ELEMENT_MASK, PBLT_SRCPAINT, PBLT_SRCAND}},
      {true, 0, false, kPigdrawWhite, 0, {PIGDRAW_NO_MASK, 0, PBLT_SRCCOPY}},
      {true, 1, false, kPigdrawWhite, 0, {PIGDRAW_OWN_MASK, PBLT_SRCPAINT, PBLT_SRCAND}},
      {true, 1, true, 0, kPigdrawWhite, {PIGDRAW_OWN_MASK, PBLT_SRCPAINT, PBLT_SRCAND}},
      {true, 1, true, 0, kPigdrawRed, {PIGDRAW_NO_MASK, 0, PBLT_SRCCOPY}},
      {true, 2, true, kPigdrawWhite, 0, {PIGDRAW_NO_MASK, 0, kXnor}},
      {true, 3, false, kPigdrawWhite, 0, {PIGDRAW_OWN_MASK, PBLT_SRCPAINT, 0}},
      {true, 4, true, kPigdrawWhite, 0, {PIGDRAW_NO_MASK, 0, PBLT_SRCCOPY}},
      {true, 9, true, kPigdrawWhite, 0, {PIGDRAW_NO_MASK, 0, PBLT_SRCCOPY}},
      {false, 0, true, 0, 0, {PIGDRAW_ELEMENT_MASK, PBLT_SRCPAINT, PBLT_SRCAND}},
      {false, 1, true, 0, 0, {PIGDRAW_ELEMENT_MASK, PBLT_SRCPAINT, PBLT_SRCAND}},
      {false, 1, false, kPigdrawWhite, 0, {PIGDRAW_NO_MASK, 0, PBLT_SRCCOPY}},
      {false, 2, true, 0, 0, {PIGDRAW_NO_MASK, 0, kXnor}},
      {false, 3, true, 0, 0, {PIGDRAW_NO_MASK, 0, PBLT_MERGEPAINT}},
      {false, 4, true, 0, 0, {PIGDRAW_NO_MASK, 0, PBLT_SRCCOPY}},
  };
  for (const Case& c : cases) {
    PigBitmapPasses got = pigdraw_bitmap_passes(c.one_bit, c.mode, c.mask, c.c0, c.c1);
    EXPECT_EQ(got.mask, c.want.mask) << c.one_bit << " mode " << c.mode << " mask " << c.mask;
    EXPECT_EQ(got.mask_rop, c.want.mask_rop) << c.one_bit << " mode " << c.mode;
    EXPECT_EQ(got.image_rop, c.want.image_rop) << c.one_bit << " mode " << c.mode;
  }
}

// A one-bit image "1100" drawn over grey: its 1 pixels take the fill
// foreground, its 0 pixels the fill background, combined by the mode.
TEST(PigDraw, OneBitImagesInEveryMode) {
  struct Case {
    int32_t mode;
    ColorRef fore, back;
    const char* row;
  };
  // With black on white, mode 2 inverts the grey under the 1 pixels ("G") and leaves it under the
  // 0 pixels, and mode 3 turns it white under the 1 pixels. In mode 1 a white background drops
  // out, but red on black has no white, so both colours are copied: "rrkk".
  const Case cases[] = {
      {0, 0, kPigdrawWhite, "kkww"}, {1, 0, kPigdrawWhite, "kkgg"},   {1, kPigdrawRed, kPigdrawWhite, "rrgg"}, {1, kPigdrawRed, 0, "rrkk"},
      {2, 0, kPigdrawWhite, "GGgg"}, {3, 0, kPigdrawWhite, "wwgg"}, {4, 0, kPigdrawWhite, "kkww"},
  };
  for (const Case& c : cases) {
    List image(picture({"1100", "1100"}, 1, {0, kPigdrawWhite}));
    List list(pigdrawtest::bitmap_list(image, 0, Rect{2, 1, 6, 3}, c.mode, c.fore, c.back));
    PigSurface s(8, 4, kPigdrawGrey);
    ASSERT_EQ(draw(s.dc, list), PIG_OK);
    // The destination covers columns 2 to 5, so the "g" on either side shows that nothing spills
    // past its edges.
    EXPECT_EQ(row_of(s, 1, 1, 7), std::string("g") + c.row + "g") << "mode " << c.mode;
  }
}

// An 8-bit image "0110" (white, black, black, white), with or without a
// mask "0111".
TEST(PigDraw, DeeperImagesInEveryMode) {
  struct Case {
    int32_t mode;
    bool mask;
    const char* row;
  };
  // Value 0 is white and 1 is black here. Mode 2 therefore keeps the grey under the outer pixels
  // and inverts it under the middle two, while mode 3, destination OR NOT source, turns the middle
  // white. The mask's single 0 keeps column 2 grey in modes 0 and 1; mode 4 ignores the mask and
  // writes white there.
  const Case cases[] = {{0, false, "wkkw"}, {0, true, "gkkw"}, {1, true, "gkkw"}, {1, false, "wkkw"},
                        {2, false, "gGGg"}, {3, false, "gwwg"}, {4, true, "wkkw"}};
  for (const Case& c : cases) {
    List image(picture({"0110"}, 8, {kPigdrawWhite, 0}));
    List mask(picture({"0111"}, 1, {0, kPigdrawWhite}));
    List list(pigdrawtest::bitmap_list(image, c.mask ? static_cast<MemHandle>(mask) : 0, Rect{2, 1, 6, 2}, c.mode));
    PigSurface s(8, 3, kPigdrawGrey);
    ASSERT_EQ(draw(s.dc, list), PIG_OK);
    EXPECT_EQ(row_of(s, 1, 2, 6), c.row) << "mode " << c.mode << " mask " << c.mask;
  }
}

// Returning 0 drops the element; returning 1 lets it be drawn within *out. Of the two rectangles
// in the test below, the one at 12 to 14 is dropped and the one at 2 to 4 passes unchanged, since
// min(4, 10) is 4.
int32_t left_half_only(const Rect* rect, void*, Rect* out) {
  if (rect->left >= 10) return 0;
  *out = *rect;
  out->right = std::min(out->right, 10);
  return 1;
}

TEST(PigDraw, OriginPlacesTheFrameAndTheClipCallbackLimitsWhatIsDrawn) {
  pigtest::Writer w;
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  pigapi_line_off(w);
  // The far rectangle is written first, so that after the callback rejects it the near one still
  // has to be reached. Together they give the list the bounds (2, 2, 14, 14).
  pigapi_write_rect(w, Rect{12, 12, 14, 14});
  pigapi_write_rect(w, Rect{2, 2, 4, 4});
  List list(w.close());
  // The bounds' top-left is the default origin: the list lands where it was made.
  {
    PigSurface s(20, 20, kPigdrawGrey);
    const Point at{2, 2};
    ASSERT_EQ(draw(s.dc, list, &at), PIG_OK);
    EXPECT_EQ(s.at(2, 2), 0u);
    EXPECT_EQ(s.at(13, 13), 0u);
    EXPECT_EQ(pdc_get_window_org(s.dc).x, 0) << "the window origin is restored";
  }
  {
    PigSurface s(20, 20, kPigdrawGrey);
    // This moves the list by (-2, +3), the asked origin less the bounds' corner: the near
    // rectangle lands at (0, 5) and the far one at (10, 15).
    const Point at{0, 5};
    ASSERT_EQ(draw(s.dc, list, &at), PIG_OK);
    EXPECT_EQ(s.at(0, 5), 0u);
    EXPECT_EQ(s.at(2, 2), kPigdrawGrey);
  }
  {
    PigSurface s(20, 20, kPigdrawGrey);
    const Point at{2, 2};
    ASSERT_EQ(draw(s.dc, list, &at, left_half_only), PIG_OK);
    EXPECT_EQ(s.at(13, 13), kPigdrawGrey) << "rejected by the clip callback";
    EXPECT_EQ(s.at(2, 2), 0u) << "the walk went on";
  }
  {
    PigSurface s(20, 20, kPigdrawGrey);
    // The bounds' left of 2 less the asked 0 makes the window origin 2 during the draw.
    const Point at{0, 0};
    ASSERT_EQ(draw(s.dc, list, &at, nullptr, 1), PIG_OK);
    EXPECT_EQ(pdc_get_window_org(s.dc).x, 2) << "the picture flag leaves the origin moved";
  }
}

// A bitmap clipped to part of its destination shows the same pixels there
// as a whole draw.
TEST(PigDraw, AClippedBitmapDrawsTheVisiblePartOnly) {
  List image(picture({"0110", "1001"}, 1, {0, kPigdrawWhite}));
  // Four by two source pixels fill eight by four, so each one covers a 2 by 2 square.
  List list(pigdrawtest::bitmap_list(image, 0, Rect{0, 0, 8, 4}, GFXUTIL_MODE_OPAQUE));
  PigSurface whole(12, 6, kPigdrawGrey), part(12, 6, kPigdrawGrey);
  const Point at{0, 0};
  ASSERT_EQ(draw(whole.dc, list, &at), PIG_OK);
  // The clip starts at (3, 1), in the middle of a doubled pixel both ways, so it does not fall on
  // a source pixel boundary.
  ASSERT_EQ(draw(part.dc, list, &at, [](const Rect* r, void*, Rect* out) {
    *out = Rect{3, 1, r->right, r->bottom};
    return 1;
  }), PIG_OK);
  // Row 0 lies above the clip's top of 1 but is still expected to match, because it shares its
  // source row with row 1. Column 2, which shares a source pixel with column 3, is not compared.
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(row_of(part, y, 3, 8), row_of(whole, y, 3, 8)) << y;
  // Columns 0 and 1 come from source column 0, which lies wholly left of the clip.
  EXPECT_EQ(row_of(part, 0, 0, 2), "gg");
}

// An inline bitmap element written by hand, then a rectangle drawn after it.
struct Inline {
  int32_t mask_at = 0;           // counted from offset 34 (0: no mask)
  int32_t mask_size = 0;
  int32_t image_at = 20;         // counted from offset 38
  int32_t width = 4, height = 1;
  // As in the standard bitmap header, 0 is uncompressed and 1 is RLE8.
  uint32_t compression = 0;
  uint32_t used = 2;
  Rect source{0, 0, 4, 1};
  Rect dest{1, 2, 5, 3};  // at (0, 0) when the list is drawn at (0, 0)
  // One 8-bit row: black, white, white, black by the colour table inline_list writes. Neither
  // colour is the surface's grey, so any drawn pixel can be seen.
  Bytes bits{0x00, 0x01, 0x01, 0x00};
};

Bytes inline_list(const Inline& in) {
  Builder l(false);
  // Element 86 is the two-entry colour table, black then white, which the bitmap depends on: in
  // element 101 the bits follow the image header directly, with no table between.
  l.begin_variable(86), l.u32(2), l.raw({0, 0, 0, 0, 255, 255, 255, 0}), l.end_variable();
  l.begin(80), l.raw({4, 0});
  l.begin_variable(101), l.u32(in.mask_size), l.rect(in.source.left, in.source.top, in.source.right, in.source.bottom);
  l.rect(in.dest.left, in.dest.top, in.dest.right, in.dest.bottom);
  // The two offsets sit at bytes 30 and 34 of the element, and each counts from the end of its own
  // field. With the 20 zero bytes the fixed part ends at 58, so an image_at of 20 gives 38 + 20 =
  // 58, where the image header begins.
  l.u16(1), l.u16(1), l.u32(in.mask_at), l.u32(in.image_at), l.raw(Bytes(20, 0));
  l.u32(40), l.u32(in.width), l.u32(in.height), l.u16(1), l.u16(8), l.u32(static_cast<int32_t>(in.compression));
  l.u32(static_cast<int32_t>(in.bits.size())), l.u32(0), l.u32(0), l.u32(static_cast<int32_t>(in.used)), l.u32(0);
  l.raw(in.bits);
  l.end_variable();
  // Moved by (-1, -2) this covers (-1, 1) to (1, 2), so only the pixel at (0, 1) falls on the
  // surface.
  l.begin(113), l.rect(0, 3, 2, 4);
  Bytes list = l.finish();
  return list;
}

// Offsets, sizes, colour counts and run-length codes taken from the
// element are checked before the device sees them: a bitmap that does not
// fit draws nothing, and the rectangle after it is still drawn.
TEST(PigDraw, BitmapsThatDoNotFitTheirElementDrawNothingAndTheWalkGoesOn) {
  struct Case {
    const char* name;
    Inline in;
    bool drawn;
  };
  // Starts from the sound element and changes only what the case names, so a failure points to
  // that change.
  auto with = [](auto change) {
    Inline in;
    change(in);
    return in;
  };
  // An image_at of -30 points to byte 8, inside the fixed part. Height 3 needs 12 bytes of bits
  // where 4 are present. Among the RLE cases a run of 200 in a row of four is still expected to
  // draw, while a literal of 200 with two bytes behind it, a move of 100 rows in a one-row image
  // and codes without an end marker draw nothing.
  const Case cases[] = {
      {"sound", Inline{}, true},
      {"image header past the element", with([](Inline& i) { i.image_at = 1000; }), false},
      {"image header before the fixed part", with([](Inline& i) { i.image_at = -30; }), false},
      {"image header offset at the i32 limit", with([](Inline& i) { i.image_at = INT32_MAX; }), false},
      {"mask past the element", with([](Inline& i) { i.mask_at = 5000, i.mask_size = 52; }), false},
      {"bits shorter than the header claims", with([](Inline& i) { i.height = 3; }), false},
      {"width at the i32 limit", with([](Inline& i) { i.width = INT32_MAX; }), false},
      {"height at the i32 minimum", with([](Inline& i) { i.height = INT32_MIN; }), false},
      {"300 colours used", with([](Inline& i) { i.used = 300; }), false},
      {"source height 0", with([](Inline& i) { i.source.bottom = 0; }), false},
      {"destination height 0", with([](Inline& i) { i.dest.bottom = 2; }), false},
      {"source at the 16-bit limits", with([](Inline& i) { i.source = Rect{-32768, -32768, 32767, 32767}; }), true},
      {"RLE run past the row", with([](Inline& i) { i.compression = 1, i.bits = {200, 1, 0, 1}; }), true},
      {"RLE literal past the image", with([](Inline& i) { i.compression = 1, i.bits = {0, 0, 0, 200, 1, 2}; }), false},
      {"RLE move past the rows", with([](Inline& i) { i.compression = 1, i.bits = {0, 2, 0, 100, 0, 1}; }), false},
      {"RLE without its end", with([](Inline& i) { i.compression = 1, i.bits = {4, 1}; }), false},
  };
  for (const Case& c : cases) {
    List list(inline_list(c.in));
    PigSurface s(8, 5, kPigdrawGrey);
    const Point at{0, 0};
    PigDrawRequest r{};
    r.dc = s.dc;
    r.list = list;
    r.origin = &at;
    // The header's frame is (1, 2, ...): drawn at (0, 0) the list moves by (-1, -2).
    ASSERT_EQ(pigdraw_draw(&r), PIG_OK) << c.name;
    EXPECT_EQ(s.at(0, 1), 0u) << c.name << ": the rectangle after the bitmap";
    // The bitmap lands on row 0 and the rectangle on row 1, so a change here can only come from
    // the bitmap.
    const bool touched = s.at(0, 0) != kPigdrawGrey || s.at(1, 0) != kPigdrawGrey || s.at(2, 0) != kPigdrawGrey;
    EXPECT_EQ(touched, c.drawn) << c.name;
  }
}

// Unlike the misfitting bitmaps, which are passed over with PIG_OK, a missing colour table ends
// the walk with an error, and the rectangle behind the bitmap stays undrawn.
TEST(PigDraw, AColourImageWithoutAColourTableStopsTheWalk) {
  Bytes list = inline_list(Inline{});
  // Drop the colour table: make it an unknown variable element.
  list[pigtest::find(list, 86)] = 140;
  List l(list);
  PigSurface s(8, 5, kPigdrawGrey);
  const Point at{0, 0};
  EXPECT_EQ(draw(s.dc, l, &at), PIG_NO_MEMORY);
  EXPECT_EQ(s.at(0, 1), kPigdrawGrey) << "nothing after the failing element is drawn";
  EXPECT_EQ(draw(s.dc, 0, &at), PIG_NO_STREAM);
}

// Each list holds one candidate element followed by an oval. The oval itself does not count as
// cover: in the smaller-rect case it is opaque, filled and exactly the frame, yet the answer is 0.
TEST(PigOpaque, AListCoversItsFrameOnlyWithAnOpaqueElementOfExactlyTheFrame) {
  struct Case {
    const char* name;
    int32_t mode;
    bool fill;
    bool grey;
    Rect rect;
    bool bitmap;
    bool mask;
    int32_t want;
  };
  const Rect frame{0, 0, 4, 2};
  const Case cases[] = {
      {"opaque filled rect", 4, true, false, frame, false, false, 1},
      {"transparent solid rect", 1, true, false, frame, false, false, 1},
      {"transparent patterned rect", 1, true, true, frame, false, false, 0},
      {"unfilled opaque rect", 4, false, false, frame, false, false, 0},
      {"matted rect", 0, true, false, frame, false, false, 0},
      {"smaller rect", 4, true, false, Rect{0, 0, 4, 1}, false, false, 0},
      {"opaque bitmap", 4, true, false, frame, true, false, 1},
      {"opaque bitmap with a mask", 4, true, false, frame, true, true, 0},
      {"matted bitmap", 0, true, false, frame, true, false, 0},
  };
  for (const Case& c : cases) {
    pigtest::Writer w;
    pigapi_set_mode(w, c.mode);
    c.fill ? pigapi_fill_on(w) : pigapi_fill_off(w);
    // Without this call the fill pattern stays solid, which the transparent solid case relies on.
    if (c.grey) pigapi_set_fill_pattern(w, GFXUTIL_PATTERN_GREY);
    if (c.bitmap) {
      List image(picture({"0110", "0110"}, 8, {kPigdrawWhite, 0}));
      List mask(picture({"0110", "0110"}, 1, {0, kPigdrawWhite}));
      // The frame also serves as the source rectangle, since the picture is 4 by 2 as well; c.rect
      // is the destination.
      ASSERT_EQ(pigapi_write_bitmap(w, image, c.mask ? static_cast<MemHandle>(mask) : 0, frame, c.rect), PIG_OK);
    } else {
      pigapi_write_rect(w, c.rect);
    }
    pigapi_write_oval(w, frame);  // the frame is the union of both
    List list(w.close());
    EXPECT_EQ(pigopaq_covers_frame(list, 0), c.want) << c.name;
  }
  EXPECT_EQ(pigopaq_covers_frame(0, 0), 0);
}

TEST(PigSilhouette, ShapesAndBitmapsAreInverted) {
  pigtest::Writer w;
  pigapi_set_mode(w, GFXUTIL_MODE_MATTED);
  // With the fill off, the inside of the rectangle turns only if the silhouette fills shapes
  // regardless of the list's state; column 2 of row 1 shows that it does.
  pigapi_fill_off(w);
  pigapi_write_rect(w, Rect{0, 0, 3, 3});
  List image(picture({"01"}, 1, {0, kPigdrawWhite}));
  pigapi_write_bitmap(w, image, 0, Rect{0, 0, 2, 1}, Rect{4, 0, 6, 1});
  List list(w.close());
  PigSurface s(8, 4, kPigdrawGrey);
  // The last two arguments place the list at (1, 0): the rectangle then covers columns 1 to 3, and
  // the bitmap, made at 4, covers columns 5 and 6.
  ASSERT_EQ(pigdraw_silhouette(s.dc, list, 0, 1, 0), PIG_OK);
  EXPECT_EQ(row_of(s, 1, 0, 5), "gGGGg") << "the rectangle is filled and inverted";
  // The one-bit image is its own mask: entry 0 black (kept), entry 1 white (inverted).
  EXPECT_EQ(row_of(s, 0, 5, 8), "gGg");
  // The shift by one column must not remain in the window origin.
  EXPECT_EQ(pdc_get_window_org(s.dc).x, 0);
  EXPECT_EQ(pigdraw_get_erase_color(), kPigdrawWhite);
}

}  // namespace

namespace {

// Origins, points and offsets at the i32 limits draw and test without
// overflowing (run under the sanitizer build).
TEST(PigDrawLimits, OriginsAndPointsAtTheI32Limits) {
  pigtest::Writer w;
  pigapi_write_rect(w, Rect{-32768, -32768, 32767, 32767});
  List image(picture({"0110"}, 8, {kPigdrawWhite, 0}));
  // Stretches four source pixels over 65535 columns, a width beyond a signed 16-bit number.
  pigapi_write_bitmap(w, image, 0, Rect{0, 0, 4, 1}, Rect{-32768, 0, 32767, 1});
  List list(w.close());
  // At INT32_MAX the distance from the bounds' corner is -32768 - 2147483647 = -2147516415, which
  // is below INT32_MIN and does not fit 32 bits. INT32_MIN gives 2147450880, which still fits.
  for (int32_t v : {INT32_MIN, INT32_MIN + 1, -1, 0, INT32_MAX}) {
    PigSurface s(4, 4, kPigdrawGrey);
    const Point at{v, v};
    EXPECT_EQ(draw(s.dc, list, &at), PIG_OK) << v;
    EXPECT_EQ(pigdraw_silhouette(s.dc, list, 0, v, v), PIG_OK) << v;
    EXPECT_EQ(pdc_get_window_org(s.dc).x, 0);
  }
}

}  // namespace
