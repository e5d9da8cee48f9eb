/*
 * Draws shapes, lines and polygons into memory bitmaps and reads the pixels back, checking
 * extents, colours, patterns, drawing modes and the helpers that compute bounds and steps. The
 * fixture makes a surface for a test, remembers the newest one for its pixel readers, and at the
 * end deletes them all and compares the number of live graphics objects with the number at the
 * start. A table of shape kinds lets the same check run over many shapes through one call
 * signature. Expected results are either worked out by hand, as coordinates and colours, or taken
 * from a second drawing that must match. The test of the style's byte layout needs no surface and
 * stands outside the fixture.
 */
#include "graphics/gfxutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/gfx.h"
#include "graphics/gfxdrw.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/ppen.h"

namespace {

// Colours hold red in the lowest byte and blue in the third, so 0x0000FF is red and 0xFF0000 is
// blue.
constexpr ColorRef kGfxutilWhite = 0xFFFFFF;
constexpr ColorRef kBlack = 0x000000;
constexpr ColorRef kGfxutilRed = 0x0000FF;
constexpr ColorRef kGfxutilBlue = 0xFF0000;
constexpr ColorRef kGfxutilGreen = 0x00FF00;

// Owns the contexts and bitmaps a test asks for. The pixel readers look at the bitmap made last,
// so a test that compares two drawings must copy the first with pixels() before it calls surface()
// again.
class StyleTest : public testing::Test {
 protected:
  void SetUp() override {
    pgdi_set_screen_depth(32);
    // The baseline for the leak check in TearDown. It is taken before the test creates anything,
    // so whatever is still alive above this count was left behind by the test body or by the
    // drawing code.
    live_ = pgdi_live_objects();
  }
  void TearDown() override {
    // Contexts go first, so that no bitmap is deleted while it is still selected into one. Both
    // loops must finish before the count is compared, because the surfaces themselves are live
    // objects too.
    for (GdiId dc : dcs_) pdc_delete(dc);
    for (GdiId b : bitmaps_) pgdi_delete_object(b);
    // Every pen and brush made for a shape has been deleted.
    EXPECT_EQ(pgdi_live_objects(), live_);
    // Some tests switch the depth to 8 or 4 bits; putting 32 back keeps that from reaching
    // whatever runs next.
    pgdi_set_screen_depth(32);
  }
  // A surface filled with one colour, or with random pixels of its depth.
  GdiId surface(int32_t w, int32_t h, ColorRef fill = kGfxutilWhite, int32_t bits = 32, bool random = false) {
    // From here on at(), pixels() and changed_box() read this bitmap. Earlier surfaces stay alive
    // until TearDown but can no longer be read through the fixture.
    bitmap_ = pbmp_create(w, h, bits);
    GdiId dc = pdc_create_memory(0);
    EXPECT_NE(pdc_select_bitmap(dc, bitmap_), 0u);
    dcs_.push_back(dc);
    bitmaps_.push_back(bitmap_);
    // The seed depends only on size and depth, so a failing case sees the same random pixels on
    // each run, and two random surfaces of equal size and depth start out identical.
    std::mt19937 gen(static_cast<uint32_t>(w * 31 + h + bits));
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        if (random) {
          pbmp_set_raw(bitmap_, x, y, gen());
        } else {
          pblt_set_pixel(dc, x, y, fill);
        }
      }
    }
    return dc;
  }
  // Copies the newest bitmap row by row from the top, so the pixel (x, y) is at index y * width +
  // x; tests with a width of 20 index it as y * 20 + x.
  std::vector<ColorRef> pixels() const {
    PbmpInfo info{};
    pbmp_get_info(bitmap_, &info);
    std::vector<ColorRef> out;
    for (int32_t y = 0; y < info.height; ++y) {
      for (int32_t x = 0; x < info.width; ++x) out.push_back(pbmp_get_color(bitmap_, x, y));
    }
    return out;
  }
  ColorRef at(int32_t x, int32_t y) const { return pbmp_get_color(bitmap_, x, y); }
  // Bounding box of the pixels that differ from the colour.
  Rect changed_box(ColorRef background) const {
    PbmpInfo info{};
    pbmp_get_info(bitmap_, &info);
    // Right and bottom are exclusive: a single changed pixel at (3, 4) gives {3, 4, 4, 5}. When
    // nothing differs the box stays all zero, so right == 0 means an untouched surface. The
    // coordinates are those of the bitmap and take no account of a window origin.
    Rect box{0, 0, 0, 0};
    bool any = false;
    for (int32_t y = 0; y < info.height; ++y) {
      for (int32_t x = 0; x < info.width; ++x) {
        if (at(x, y) == background) continue;
        // The first differing pixel replaces the zero box instead of being merged with it;
        // otherwise (0, 0) would count as changed in every result.
        box = any ? Rect{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                         std::max(box.bottom, y + 1)}
                  : Rect{x, y, x + 1, y + 1};
        any = true;
      }
    }
    return box;
  }

  GdiId bitmap_ = 0;
  // Number of live graphics objects when the test began.
  size_t live_ = 0;
  std::vector<GdiId> dcs_;
  std::vector<GdiId> bitmaps_;
};

// Base style of the tests: a red fill and a blue outline with a square pen, so a pixel's colour
// tells which of the two painted it. Fields not set here keep the defaults of gfxutil_init_style.
GraphicStyle style(uint8_t mode, int16_t pen = 1, bool fill = true, bool line = true) {
  GraphicStyle s;
  gfxutil_init_style(&s);
  s.mode = mode;
  s.pen_width = pen;
  s.pen_height = pen;
  s.fill_on = fill ? 1 : 0;
  s.line_on = line ? 1 : 0;
  s.fill_color = kGfxutilRed;
  s.line_color = kGfxutilBlue;
  return s;
}

// One shape of every kind, drawn into the rectangle r.
struct Kind {
  // More than a label for messages: one_figure() and the inset test compare it as text, so a kind
  // renamed in kinds() must be renamed there as well.
  const char* name;
  // Takes the context, the style, the rectangle to draw in and the erase colour, in that order.
  std::function<void(GdiId, const GraphicStyle&, const Rect&, ColorRef)> draw;
};

std::vector<Kind> kinds() {
  return {
      {"rect", [](GdiId dc, const GraphicStyle& s, const Rect& r,
                  ColorRef e) { gfxutil_draw_rect(dc, s, r.left, r.top, r.right, r.bottom, e); }},
      {"oval", [](GdiId dc, const GraphicStyle& s, const Rect& r,
                  ColorRef e) { gfxutil_draw_ellipse(dc, s, r.left, r.top, r.right, r.bottom, e); }},
      {"round rect", [](GdiId dc, const GraphicStyle& s, const Rect& r,
                        ColorRef e) { gfxutil_draw_round_rect(dc, s, r.left, r.top, r.right, r.bottom, 12, 9, e); }},
      {"pie", [](GdiId dc, const GraphicStyle& s, const Rect& r,
                 ColorRef e) { gfxutil_draw_pie(dc, s, r, {r.right, r.top}, {r.left, r.top + 2}, e); }},
      {"arc", [](GdiId dc, const GraphicStyle& s, const Rect& r,
                 ColorRef e) { gfxutil_draw_arc(dc, s, r, {r.right, r.bottom}, {r.left, r.top}, e); }},
      {"polygon", [](GdiId dc, const GraphicStyle& s, const Rect& r, ColorRef e) {
         // The fifth point repeats the first, which closes the outline. The path crosses itself,
         // since the edge from top right to bottom left meets the one from bottom right back to
         // the start.
         const Point p[5] = {{r.left + 2, r.top + 3}, {r.right - 3, r.top + 1}, {r.left + 9, r.bottom - 4},
                             {r.right - 2, r.bottom - 2}, {r.left + 2, r.top + 3}};
         gfxutil_draw_polygon(dc, s, p, 5, e);
       }},
      {"polyline", [](GdiId dc, const GraphicStyle& s, const Rect& r, ColorRef e) {
         // The same four corners as the polygon without the closing point, so this one is drawn as
         // an open line.
         const Point p[4] = {{r.left + 2, r.top + 3}, {r.right - 3, r.top + 1}, {r.left + 9, r.bottom - 4},
                             {r.right - 2, r.bottom - 2}};
         gfxutil_draw_polygon(dc, s, p, 4, e);
       }},
      {"line", [](GdiId dc, const GraphicStyle& s, const Rect& r, ColorRef e) {
         // The style arrives as const and is shared with the caller, so the arrowheads are added
         // to a copy. Every line drawn through this table therefore carries a head at both ends.
         GraphicStyle arrows = s;
         arrows.arrows = GFXUTIL_ARROW_START | GFXUTIL_ARROW_END;
         gfxutil_draw_line(dc, arrows, r.left + 4, r.top + 5, r.right - 5, r.bottom - 7, e);
       }},
  };
}

// The shapes drawn as one figure of the device, inset for the pen.
bool one_figure(const Kind& kind) {
  // Kinds not named here are left out of the tests that demand exact containment or a single
  // inversion of each pixel.
  for (const char* name : {"rect", "oval", "round rect", "pie"}) {
    if (std::strcmp(kind.name, name) == 0) return true;
  }
  return false;
}

TEST(GraphicStyleLayout, DefaultsAndStoredBytes) {
  GraphicStyle s;
  // Filling the memory with 0xAB first exposes a byte that gfxutil_init_style leaves unset: it
  // would still read 0xAB instead of its expected value. Padding is covered as well, because the
  // comparison runs over raw bytes.
  std::memset(&s, 0xAB, sizeof s);
  gfxutil_init_style(&s);
  uint8_t bytes[48];
  std::memcpy(bytes, &s, sizeof bytes);
  const uint8_t expected[48] = {4,    1,    0,    0,    1,    0,    0,    0,    0,    0,    0xFF, 0xFF,
                                0xFF, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                0,    0,    1,    0,    1,    0,    1,    0,    0,    0,    0,    0,
                                0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,    0,    0,    0};
  for (size_t i = 0; i < 48; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
  // Pins the place and byte order of two fields. The fill colour starts at byte 6 with its lowest
  // byte, 0x33, and ends at byte 9 with 0x00. The pen height is a 16-bit value at bytes 30 and 31,
  // where -2 is 0xFFFE, stored as 0xFE and then 0xFF.
  s.fill_color = 0x00112233;
  s.pen_height = -2;
  std::memcpy(bytes, &s, sizeof bytes);
  EXPECT_EQ(bytes[6], 0x33);
  EXPECT_EQ(bytes[9], 0x00);
  EXPECT_EQ(bytes[30], 0xFE);
  EXPECT_EQ(bytes[31], 0xFF);
}

TEST_F(StyleTest, PenInsetKeepsEveryShapeInsideItsRectangle) {
  const Rect r{10, 10, 40, 36};
  for (const Kind& kind : kinds()) {
    if (!one_figure(kind)) continue;
    for (int16_t pen = 0; pen <= 7; ++pen) {
      for (uint8_t mode : {GFXUTIL_MODE_MATTED, GFXUTIL_MODE_OPAQUE, GFXUTIL_MODE_INVERSE}) {
        SCOPED_TRACE(testing::Message() << kind.name << " pen " << pen << " mode " << int{mode});
        GdiId dc = surface(50, 46, kGfxutilGreen);
        // With pen 0 the outline is switched off too, so that round checks the bare fill against
        // the same rectangle. The surface is green, a colour that neither the red fill nor the
        // blue outline can be mistaken for.
        kind.draw(dc, style(mode, pen, true, pen > 0), r, kGfxutilWhite);
        Rect box = changed_box(kGfxutilGreen);
        EXPECT_GE(box.left, r.left);
        EXPECT_GE(box.top, r.top);
        EXPECT_LE(box.right, r.right);
        EXPECT_LE(box.bottom, r.bottom);
        // A pie is only a sector of its ellipse and need not touch each side, so for it
        // containment is all that is required.
        if (std::strcmp(kind.name, "pie") != 0) {
          // ... and reaches every side of it.
          EXPECT_EQ(box.left, r.left);
          EXPECT_EQ(box.right, r.right);
          EXPECT_EQ(box.bottom, r.bottom);
        }
      }
    }
  }
}

TEST_F(StyleTest, RectangleWithATwoPixelPen) {
  // Drawn by the device as (1, 1, 10, 10): its outline spreads from the
  // pixels 1 and 9 to 0..1 and 8..9.
  GdiId dc = surface(12, 12);
  GraphicStyle s = style(GFXUTIL_MODE_OPAQUE, 2);
  s.line_color = kBlack;
  gfxutil_draw_rect(dc, s, 0, 0, 10, 10, kGfxutilWhite);
  for (int32_t y = 0; y < 12; ++y) {
    for (int32_t x = 0; x < 12; ++x) {
      // The order of the tests matters: outside first, then the outline, then the fill. In the row
      // y = 5 the pixels 0, 1, 8 and 9 are black, 2 to 7 red, and 10 and 11 still white.
      ColorRef expected = x >= 10 || y >= 10                        ? kGfxutilWhite
                          : x <= 1 || x >= 8 || y <= 1 || y >= 8 ? kBlack
                                                                   : kGfxutilRed;
      EXPECT_EQ(at(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(StyleTest, LineExtentsFollowThePenSize) {
  struct Case {
    int32_t x1, y1, x2, y2, w, h;
    // Logical coordinates with right and bottom exclusive. In each case the box starts at the
    // smaller coordinate minus half the pen, rounded down, and is the pen size wider than the
    // distance between the ends. A pen of 3 on x = 5 starts at 5 - 1 = 4 and ends before 7; a pen
    // of 2 also starts at 4 but ends before 6.
    Rect painted;
  } cases[] = {
      {5, 0, 5, 20, 3, 3, {4, -1, 7, 22}},    // x 4..6, y -1..21
      {5, 0, 5, 20, 2, 2, {4, -1, 6, 21}},    // even widths add on the left and top
      {0, 3, 12, 3, 4, 1, {-2, 3, 14, 4}},    // only the width widens a horizontal line's ends
      {12, 3, 0, 3, 1, 5, {0, 1, 13, 6}},
      {0, 0, 17, 9, 1, 1, {0, 0, 18, 10}},    // sloped, both ends drawn
      {17, 9, 0, 0, 1, 1, {0, 0, 18, 10}},
      {0, 0, 17, 9, 4, 4, {-2, -2, 19, 11}},  // the swept hexagon
      {0, 14, 9, 0, 5, 5, {-2, -2, 12, 17}},
      {3, 3, 3, 3, 3, 3, {2, 2, 5, 5}},       // a point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ") pen " << c.w
                                    << "x" << c.h);
    GdiId dc = surface(40, 40);
    gfx_set_window_origin(dc, -10, -10);  // logical (0, 0) at device (10, 10)
    GraphicStyle s = style(GFXUTIL_MODE_OPAQUE);
    s.pen_width = static_cast<int16_t>(c.w);
    s.pen_height = static_cast<int16_t>(c.h);
    gfxutil_draw_line(dc, s, c.x1, c.y1, c.x2, c.y2, kGfxutilWhite);
    // The box is in device pixels, so 10 is taken off below to return to the logical coordinates
    // of the table.
    Rect box = changed_box(kGfxutilWhite);
    EXPECT_EQ(box.left - 10, c.painted.left);
    EXPECT_EQ(box.top - 10, c.painted.top);
    EXPECT_EQ(box.right - 10, c.painted.right);
    EXPECT_EQ(box.bottom - 10, c.painted.bottom);
    // gfxutil_line_bounds takes a single pen size, so its answer can be compared only where width
    // and height agree. There it has to be exact, not merely large enough.
    if (c.w == c.h) {
      Rect bounds;
      gfxutil_line_bounds(&bounds, c.x1, c.y1, c.x2, c.y2, c.w, 0);
      EXPECT_EQ(bounds.left, c.painted.left);
      EXPECT_EQ(bounds.top, c.painted.top);
      EXPECT_EQ(bounds.right, c.painted.right);
      EXPECT_EQ(bounds.bottom, c.painted.bottom);
    }
  }
}

TEST_F(StyleTest, LinesWithArrowheadsStayInsideTheirBounds) {
  for (int16_t pen : {1, 2, 3, 6}) {
    for (const Point& end : {Point{60, 20}, Point{20, 60}, Point{-20, -5}, Point{55, -30}, Point{-40, 33}}) {
      SCOPED_TRACE(testing::Message() << "pen " << pen << " to " << end.x << "," << end.y);
      GdiId dc = surface(160, 160);
      // Puts the logical origin at device (70, 70), leaving room for the ends with negative
      // coordinates and for the arrowheads around them.
      gfx_set_window_origin(dc, -70, -70);
      GraphicStyle s = style(GFXUTIL_MODE_MATTED, pen);
      s.arrows = GFXUTIL_ARROW_START | GFXUTIL_ARROW_END;
      gfxutil_draw_line(dc, s, 0, 0, end.x, end.y, kGfxutilWhite);
      Rect bounds;
      gfxutil_line_bounds(&bounds, 0, 0, end.x, end.y, pen, s.arrows);
      Rect box = changed_box(kGfxutilWhite);
      // Unlike the plain lines above, the bounds may be larger than what is painted here; they
      // only have to contain it.
      EXPECT_GE(box.left - 70, bounds.left);
      EXPECT_GE(box.top - 70, bounds.top);
      EXPECT_LE(box.right - 70, bounds.right);
      EXPECT_LE(box.bottom - 70, bounds.bottom);
    }
  }
}

TEST_F(StyleTest, ArrowheadsAppearOnlyWhenTheyFit) {
  struct Case {
    int16_t pen;
    int32_t length;
    uint8_t arrows;
    bool drawn;
  } cases[] = {
      {1, 15, 3, false},  // 2 x 10 >= 15
      {1, 15, 1, true},
      {1, 15, 2, true},
      {1, 20, 3, false},
      {1, 21, 3, true},
      {1, 10, 2, false},  // 10 >= 10
      {1, 11, 2, true},
      {2, 13, 1, false},  // the size for width 2 is 13
      {2, 14, 1, true},
      {4, 19, 1, false},  // 5 x 4 / 2 + 9
      {4, 20, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pen " << c.pen << " length " << c.length << " arrows " << int{c.arrows});
    GraphicStyle s = style(GFXUTIL_MODE_OPAQUE, c.pen);
    GdiId dc = surface(40, 30);
    gfxutil_draw_line(dc, s, 5, 15, 5 + c.length, 15, kGfxutilWhite);
    // The line without heads is the yardstick: a head that does not fit must leave exactly these
    // pixels. They are copied now because the next surface() call moves the fixture on to a new
    // bitmap.
    std::vector<ColorRef> plain = pixels();
    dc = surface(40, 30);
    s.arrows = c.arrows;
    gfxutil_draw_line(dc, s, 5, 15, 5 + c.length, 15, kGfxutilWhite);
    EXPECT_EQ(pixels() != plain, c.drawn);
  }
}

TEST_F(StyleTest, ArrowheadShapeAtTheEndOfAHorizontalLine) {
  // Pen 1: size 10, reach 11, half-width trunc(11 x 0.4067366) = 4, turned by
  // a hair more than a right angle to 3 across a horizontal line: the
  // triangle (30, 10), (19, 7), (19, 13), filled without its right and bottom
  // edges (so the tip's own pixel stays out). The line stops 7 steps short of
  // the tip, under the arrowhead.
  GdiId dc = surface(40, 20);
  GraphicStyle s = style(GFXUTIL_MODE_OPAQUE);
  s.line_color = kBlack;
  s.arrows = GFXUTIL_ARROW_END;
  gfxutil_draw_line(dc, s, 2, 10, 30, 10, kGfxutilWhite);
  std::vector<std::string> rows;
  for (int32_t y = 6; y <= 13; ++y) {
    std::string row;
    // The first character of a row is x = 17 and the first row is y = 6. The fifth row is thus y =
    // 10, the line itself, painted from x = 17 to 29; its two dots are x = 30, the tip, and x =
    // 31.
    for (int32_t x = 17; x <= 31; ++x) row += at(x, y) == kBlack ? '#' : '.';
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"...............",  //
                                            "...............",  //
                                            "..####.........",  //
                                            "..########.....",  //
                                            "#############..",  //
                                            "..########.....",  //
                                            "..####.........",  //
                                            "..............."}));
}

TEST_F(StyleTest, BresenhamStepper) {
  GfxStepper stepper;
  gfxutil_step_begin(&stepper, 0, 0, 10, 4);
  std::vector<std::pair<int32_t, int32_t>> walked;
  Point p{};
  while (gfxutil_step(&stepper, &p)) walked.emplace_back(p.x, p.y);
  // The start point is not reported but the end point is, so ten steps lead from (0, 0) to (10,
  // 4). The minor coordinate is the nearest whole one: at x = 3 the exact y is 1.2, giving 1, and
  // at x = 4 it is 1.6, giving 2.
  EXPECT_EQ(walked, (std::vector<std::pair<int32_t, int32_t>>{
                        {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 2}, {7, 3}, {8, 3}, {9, 4}, {10, 4}}));
  gfxutil_step_begin(&stepper, 5, 5, 2, -4);  // steep, both directions negative
  // The number of steps is the larger distance, here 9 in y against 3 in x. The ninth step must
  // land exactly on the end point, and the following call must report that nothing is left.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(gfxutil_step(&stepper, &p));
  EXPECT_EQ(p.x, 2);
  EXPECT_EQ(p.y, -4);
  EXPECT_FALSE(gfxutil_step(&stepper, &p));
}

TEST_F(StyleTest, BoundsOfLinesAndPoints) {
  Rect r;
  // The ends are given from high to low, so the helper has to sort them. Right and bottom are one
  // past the last pixel, hence 11 and 21.
  gfxutil_line_bounds(&r, 10, 20, 4, 8, 1, 0);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{4, 8, 11, 21}));
  // With arrowheads the plain box {4, 8, 11, 21} grows by 5 on all sides.
  gfxutil_line_bounds(&r, 10, 20, 4, 8, 1, 3);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{-1, 3, 16, 26}));
  // Half the pen, 2, plus 10 for the head gives 12, so the left side is 4 - 12 = -8. On the right
  // the pen of 4 covers two pixels before and one after the end at 10, making 12 exclusive, and
  // the head's 10 raises that to 22.
  gfxutil_line_bounds(&r, 10, 20, 4, 8, 4, 1);  // 2 + (20 + 20) / 4
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{-8, -4, 22, 32}));
  const Point pts[3] = {{5, 9}, {-3, 2}, {7, 4}};
  // The points span -3 to 7 across and 2 to 9 down. Pen 3 adds one pixel all round, giving 7 + 1 +
  // 1 = 9 as the exclusive right side; pen 2 adds its extra pixel only on the left and top, so
  // right and bottom drop by one.
  gfxutil_points_bounds(&r, pts, 3, 3);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{-4, 1, 9, 11}));
  gfxutil_points_bounds(&r, pts, 3, 2);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{-4, 1, 8, 10}));
  // No points must give an empty rectangle at zero, not leftover minimum and maximum values.
  gfxutil_points_bounds(&r, pts, 0, 1);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(StyleTest, TransparentPatternsLeaveTheirOneBitsAlone) {
  // A checkerboard over random pixels: the 0 bits take the fill colour, the
  // 1 bits keep what was there (white background) or take the background.
  for (ColorRef back : {kGfxutilWhite, kGfxutilGreen}) {
    SCOPED_TRACE(back);
    GdiId dc = surface(20, 20, kGfxutilWhite, 32, true);
    std::vector<ColorRef> before = pixels();
    GraphicStyle s = style(GFXUTIL_MODE_TRANSPARENT, 1, true, false);
    std::memcpy(s.fill_pattern, GFXUTIL_PATTERN_GREY, 8);
    s.fill_back_color = back;
    gfxutil_draw_rect(dc, s, 2, 2, 18, 18, kGfxutilWhite);
    for (int32_t y = 0; y < 20; ++y) {
      for (int32_t x = 0; x < 20; ++x) {
        bool inside = x >= 2 && x < 18 && y >= 2 && y < 18;
        // Pattern rows repeat every 8 pixels and are read from the high bit down. In a row byte of
        // 0x55, x = 0 looks at bit 7, which is 0, and x = 1 at bit 6, which is 1.
        bool one_bit = (GFXUTIL_PATTERN_GREY[y & 7] >> (7 - (x & 7))) & 1;
        // White as the background colour means leave alone in this mode, so a 1 bit shows the
        // random pixel beneath. With green as the background the same bit is painted green.
        ColorRef expected = !inside ? before[y * 20 + x] : !one_bit ? kGfxutilRed : back == kGfxutilWhite ? before[y * 20 + x] : back;
        ASSERT_EQ(at(x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST_F(StyleTest, EraseModePaintsTheEraseColourUnderTheZeroBits) {
  GdiId dc = surface(20, 20, kGfxutilWhite, 32, true);
  std::vector<ColorRef> before = pixels();
  GraphicStyle s = style(GFXUTIL_MODE_ERASE, 1, true, true);
  std::memcpy(s.fill_pattern, GFXUTIL_PATTERN_GREY, 8);
  gfxutil_draw_rect(dc, s, 0, 0, 20, 20, kGfxutilGreen);
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      // A one pixel pen on a rectangle from 0 to 20 covers rows and columns 0 and 19. The outline
      // takes the erase colour throughout, while inside it the 1 bits of the pattern keep the
      // random pixels.
      bool outline = x == 0 || y == 0 || x == 19 || y == 19;
      bool one_bit = (GFXUTIL_PATTERN_GREY[y & 7] >> (7 - (x & 7))) & 1;
      ASSERT_EQ(at(x, y), outline || !one_bit ? kGfxutilGreen : before[y * 20 + x]) << x << "," << y;
    }
  }
  // A line in Erase takes the erase colour, whatever the line colour.
  dc = surface(20, 20, kBlack);
  gfxutil_draw_line(dc, style(GFXUTIL_MODE_ERASE, 2), 3, 3, 15, 9, kGfxutilGreen);
  // (9, 6) is the midpoint of the line from (3, 3) to (15, 9).
  EXPECT_EQ(at(9, 6), kGfxutilGreen);
}

TEST_F(StyleTest, MattedAndOpaqueFillsPaintBothPatternColours) {
  GdiId dc = surface(10, 10, kGfxutilGreen);
  GraphicStyle s = style(GFXUTIL_MODE_MATTED, 1, true, false);
  std::memcpy(s.fill_pattern, GFXUTIL_PATTERN_GREY, 8);
  s.fill_back_color = kBlack;
  gfxutil_draw_rect(dc, s, 0, 0, 10, 10, kGfxutilWhite);
  EXPECT_EQ(at(0, 0), kGfxutilRed);    // bit 0 of 0x55
  EXPECT_EQ(at(1, 0), kBlack);  // bit 1
  EXPECT_EQ(at(9, 9), kGfxutilRed);
  // The empty line pattern draws the outline in white.
  s = style(GFXUTIL_MODE_OPAQUE, 1, false, true);
  std::memcpy(s.line_pattern, GFXUTIL_PATTERN_EMPTY, 8);
  // Black is passed as the erase colour and the line colour is blue, so a white outline can come
  // only from the empty pattern.
  gfxutil_draw_rect(dc, s, 0, 0, 10, 10, kBlack);
  EXPECT_EQ(at(0, 5), kGfxutilWhite);
  // The surface is not renewed and the second rectangle has no fill, so this pixel still shows the
  // red of the first one.
  EXPECT_EQ(at(1, 5), kGfxutilRed);
}

TEST_F(StyleTest, InverseShapesDrawnTwiceRestoreTheScreen) {
  for (int32_t bits : {32, 8, 4}) {
    // Has to come before surface(), so that screen and bitmap have the same depth while the shapes
    // are drawn. TearDown sets it back to 32.
    pgdi_set_screen_depth(bits);
    for (const Kind& kind : kinds()) {
      for (int16_t pen : {1, 2, 5}) {
        for (const uint8_t* pattern : {GFXUTIL_PATTERN_SOLID, GFXUTIL_PATTERN_GREY}) {
          SCOPED_TRACE(testing::Message() << bits << " bits, " << kind.name << " pen " << pen);
          GdiId dc = surface(44, 40, kGfxutilWhite, bits, true);
          std::vector<ColorRef> before = pixels();
          GraphicStyle s = style(GFXUTIL_MODE_INVERSE, pen);
          std::memcpy(s.fill_pattern, pattern, 8);
          const Rect r{3, 2, 41, 37};
          kind.draw(dc, s, r, kGfxutilWhite);
          // Without this check a shape that drew nothing would pass the restore test below.
          EXPECT_NE(pixels(), before);
          kind.draw(dc, s, r, kGfxutilWhite);
          EXPECT_EQ(pixels(), before);
        }
      }
    }
  }
}

TEST_F(StyleTest, InverseShapesInvertEachPixelOnce) {
  // On white, a solid Inverse shape turns black exactly the pixels that the
  // same shape in black covers: a pixel inverted twice would stay white.
  // (Arcs, open polylines and arrowed lines are drawn in several figures,
  // which may overlap.)
  for (const Kind& kind : kinds()) {
    if (!one_figure(kind)) continue;
    for (int16_t pen : {1, 3}) {
      SCOPED_TRACE(testing::Message() << kind.name << " pen " << pen);
      const Rect r{2, 2, 40, 34};
      GdiId dc = surface(44, 38);
      GraphicStyle black = style(GFXUTIL_MODE_OPAQUE, pen);
      black.fill_color = kBlack;
      black.line_color = kBlack;
      kind.draw(dc, black, r, kGfxutilWhite);
      // Kept before the next surface() call. On white, the black pixels are exactly the area
      // covered by fill and outline together.
      std::vector<ColorRef> covered = pixels();
      dc = surface(44, 38);
      kind.draw(dc, style(GFXUTIL_MODE_INVERSE, pen), r, kGfxutilWhite);
      EXPECT_EQ(pixels(), covered);
    }
  }
}

// The solid brush and the pen are kept from draw to draw and changed in
// place: every draw takes its own colours and pen width, also after a
// pattern fill, and none leaves a pen or brush behind (see TearDown).
TEST_F(StyleTest, EachDrawTakesItsOwnColoursAndPen) {
  GdiId dc = surface(40, 12);
  gfxutil_draw_rect(dc, style(GFXUTIL_MODE_OPAQUE, 1), 0, 0, 10, 10, kGfxutilWhite);
  // A different fill, line colour and pen width right after the first draw, so a value carried
  // over from it would show.
  GraphicStyle wide = style(GFXUTIL_MODE_OPAQUE, 3);
  wide.fill_color = kGfxutilGreen;
  wide.line_color = kBlack;
  gfxutil_draw_rect(dc, wide, 12, 0, 24, 12, kGfxutilWhite);
  GraphicStyle grey = style(GFXUTIL_MODE_OPAQUE, 1, true, false);
  std::memcpy(grey.fill_pattern, GFXUTIL_PATTERN_GREY, 8);
  grey.fill_back_color = kBlack;
  gfxutil_draw_rect(dc, grey, 26, 0, 32, 6, kGfxutilWhite);
  GraphicStyle red = style(GFXUTIL_MODE_OPAQUE, 1, true, false);
  gfxutil_draw_ellipse(dc, red, 32, 0, 40, 8, kGfxutilWhite);
  EXPECT_EQ(at(0, 0), kGfxutilBlue);
  EXPECT_EQ(at(5, 5), kGfxutilRed);
  EXPECT_EQ(at(9, 9), kGfxutilBlue);
  // The pen of 3 covers x = 12 to 14 and the green fill begins at 15.
  for (int32_t x : {12, 13, 14}) EXPECT_EQ(at(x, 6), kBlack) << x;
  EXPECT_EQ(at(15, 6), kGfxutilGreen);
  // An even column in an even row falls on a 0 bit and takes the fill colour; its neighbour falls
  // on a 1 bit and takes the black background.
  EXPECT_EQ(at(26, 0), kGfxutilRed);
  EXPECT_EQ(at(27, 0), kBlack);
  // A solid fill following a pattern fill must be plain red, with nothing of the pattern left in
  // it.
  EXPECT_EQ(at(36, 4), kGfxutilRed);
  EXPECT_EQ(at(39, 11), kGfxutilWhite);
}

TEST_F(StyleTest, SolidFillsOnThePaletteScreen) {
  pgdi_set_screen_depth(8);
  GdiId dc = surface(12, 12, kGfxutilWhite, 8);
  GraphicStyle s = style(GFXUTIL_MODE_MATTED, 1, true, false);
  s.fill_color = 0x0000F0;  // nearest of the static colours: red
  gfxutil_draw_ellipse(dc, s, 0, 0, 12, 12, kGfxutilWhite);
  EXPECT_EQ(at(6, 6), kGfxutilRed);
  EXPECT_EQ(at(0, 0), kGfxutilWhite);
}

TEST_F(StyleTest, OpenPolylinesInTwoPassModes) {
  // Transparent and Erase fill an open polyline as if closed and draw its
  // line over it, in the line colour and the erase colour.
  const Point p[3] = {{2, 2}, {17, 2}, {17, 17}};
  for (uint8_t mode : {GFXUTIL_MODE_TRANSPARENT, GFXUTIL_MODE_ERASE}) {
    SCOPED_TRACE(int{mode});
    GdiId dc = surface(20, 20, kBlack);
    gfxutil_draw_polygon(dc, style(mode), p, 3, kGfxutilGreen);
    ColorRef line = mode == GFXUTIL_MODE_ERASE ? kGfxutilGreen : kGfxutilBlue;
    ColorRef fill = mode == GFXUTIL_MODE_ERASE ? kGfxutilGreen : kGfxutilRed;
    EXPECT_EQ(at(10, 2), line);
    EXPECT_EQ(at(17, 10), line);
    // (14, 6) lies above the diagonal and is filled though the path is open; (4, 12) lies below it
    // and stays black.
    EXPECT_EQ(at(14, 6), fill);
    EXPECT_EQ(at(4, 12), kBlack);
  }
}

TEST_F(StyleTest, WindowOriginAndOutlines) {
  GdiId dc = surface(20, 20);
  // Both calls return the origin that was in force before them. The offset is added to it: 3 - 5 =
  // -2 and 4 - 6 = -2, after which logical (0, 0) falls on device (2, 2).
  EXPECT_EQ(gfx_set_window_origin(dc, 3, 4).x, 0);
  Point was = gfx_offset_window_origin(dc, -5, -6);
  EXPECT_EQ(was.x, 3);
  EXPECT_EQ(was.y, 4);
  Point now = gfx_get_window_origin(dc);
  EXPECT_EQ(now.x, -2);
  EXPECT_EQ(now.y, -2);
  GdiId brush = pbrush_create_solid(kGfxutilRed);
  pdc_select_brush(dc, brush);
  gfxdrw_frame_rect(dc, {0, 0, 6, 6});  // device (2, 2) to (7, 7)
  EXPECT_EQ(at(2, 2), kBlack);
  EXPECT_EQ(at(7, 7), kBlack);
  // The red brush is selected, yet the inside stays white: framing draws the outline only, and the
  // next check requires the caller's brush to be selected again afterwards.
  EXPECT_EQ(at(4, 4), kGfxutilWhite);
  EXPECT_EQ(pdc_get_brush(dc), brush);
  gfxdrw_frame_ellipse(dc, {8, 0, 16, 8});
  // In device pixels the ellipse spans (10, 2) to (18, 10), so (10, 6) is its leftmost point and
  // (14, 6) its empty centre.
  EXPECT_EQ(at(10, 6), kBlack);
  EXPECT_EQ(at(14, 6), kGfxutilWhite);
  gfxdrw_frame_round_rect(dc, {0, 10, 10, 16}, 4, 4);
  // The rounded corner leaves out the corner pixel itself, and the outline starts one pixel to its
  // right.
  EXPECT_EQ(at(2, 12), kGfxutilWhite);
  EXPECT_EQ(at(3, 12), kBlack);
  EXPECT_EQ(gfxdrw_set_pixel(dc, 15, 15, kGfxutilBlue), kGfxutilBlue);
  EXPECT_EQ(at(17, 17), kGfxutilBlue);
  // Logical (40, 40) is device (42, 42), outside the 20 by 20 bitmap, and the return value reports
  // that.
  EXPECT_EQ(gfxdrw_set_pixel(dc, 40, 40, kGfxutilBlue), PGDI_INVALID_COLOR);
  // The brush is taken out of the context before it is deleted, and it must be deleted here
  // because TearDown counts live objects.
  pdc_select_brush(dc, pgdi_stock(PgdiStock::kWhiteBrush));
  pgdi_delete_object(brush);
}

TEST_F(StyleTest, NothingIsDrawnWithoutALineOrADeviceContext) {
  GdiId dc = surface(10, 10);
  GraphicStyle s = style(GFXUTIL_MODE_OPAQUE);
  s.line_on = 0;
  gfxutil_draw_line(dc, s, 0, 0, 9, 9, kGfxutilWhite);
  // Pen 0 sets both width and height to zero while the line stays switched on, so this case
  // differs from the one above; negative sizes follow.
  s = style(GFXUTIL_MODE_OPAQUE, 0);
  gfxutil_draw_line(dc, s, 0, 0, 9, 9, kGfxutilWhite);
  s.pen_width = -3;
  s.pen_height = -3;
  gfxutil_draw_line(dc, s, 0, 0, 9, 9, kGfxutilWhite);
  // The count claims three points but the pointer is null, so the call must give up before reading
  // them.
  gfxutil_draw_polygon(dc, s, nullptr, 3, kGfxutilWhite);
  // The zero box from changed_box(): none of the calls so far touched a pixel.
  EXPECT_EQ(changed_box(kGfxutilWhite).right, 0);
  // Neither 0 nor 12345 is a context this test has created. The calls only have to return, and
  // TearDown then sees whether they left an object behind.
  gfxutil_draw_rect(0, style(GFXUTIL_MODE_OPAQUE), 0, 0, 5, 5, kGfxutilWhite);
  gfxutil_draw_line(12345, style(GFXUTIL_MODE_OPAQUE), 0, 0, 5, 5, kGfxutilWhite);
}

}  // namespace
