/*
 * Draws figures on small in-memory surfaces and compares the pixels with pictures written out as
 * text, with mirror images or with a second figure that must come out the same. The fixture hands
 * out a white surface with its own dc, lets a test select pens and brushes into it, and reads the
 * bitmap back as rows of characters or as a bounding box. Both readers look at the bitmap made
 * last, so a test finishes with one surface before asking for the next. What the fixture records
 * is deleted after the test, when the count of live objects must be back where it began.
 */
#include "platform/pshape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/ppen.h"
#include "platform/prgn.h"

namespace {

constexpr ColorRef kPshapeWhite = 0xFFFFFF;
constexpr ColorRef kPshapeBlack = 0x000000;
constexpr ColorRef kPshapeRed = 0x0000FF;

class ShapeTest : public testing::Test {
 protected:
  void SetUp() override {
    pgdi_set_screen_depth(32);
    // The baseline is taken before the test creates anything, so that an object left behind shows
    // up as a difference in TearDown.
    live_ = pgdi_live_objects();
  }
  void TearDown() override {
    // The dcs go first, so that no bitmap, pen or brush is still selected in one of them when it
    // is deleted.
    for (GdiId dc : dcs_) pdc_delete(dc);
    for (GdiId b : objects_) pgdi_delete_object(b);
    EXPECT_EQ(pgdi_live_objects(), live_);
  }
  // A white surface of the depth with a memory dc.
  GdiId surface(int32_t w, int32_t h, int32_t bits = 32) {
    // Replaces the bitmap that picture() and painted_box() read. The earlier one stays alive in
    // objects_ but can no longer be inspected through them.
    bitmap_ = pbmp_create(w, h, bits);
    GdiId dc = pdc_create_memory(0);
    EXPECT_NE(pdc_select_bitmap(dc, bitmap_), 0u);
    pblt_patblt(dc, 0, 0, w, h, PBLT_WHITENESS);
    dcs_.push_back(dc);
    objects_.push_back(bitmap_);
    return dc;
  }
  // Hands the object over to TearDown for deletion and returns the same id, so a create call can
  // be wrapped inside a select call. A test must not also delete what it passes here, unless the
  // object is one that deletion leaves alone.
  GdiId keep(GdiId object) {
    EXPECT_NE(object, 0u);
    objects_.push_back(object);
    return object;
  }
  void use_pen(GdiId dc, int32_t width, ColorRef color) {
    pdc_select_pen(dc, keep(ppen_create(PPEN_SOLID, width, color)));
  }
  void use_brush(GdiId dc, ColorRef color) { pdc_select_brush(dc, keep(pbrush_create_solid(color))); }
  void no_pen(GdiId dc) { pdc_select_pen(dc, pgdi_stock(PgdiStock::kNullPen)); }
  void no_brush(GdiId dc) { pdc_select_brush(dc, pgdi_stock(PgdiStock::kNullBrush)); }

  // The surface as text: '.' white, '#' black, 'r' red, '?' anything else.
  std::vector<std::string> picture() const {
    PbmpInfo info{};
    pbmp_get_info(bitmap_, &info);
    std::vector<std::string> rows;
    for (int32_t y = 0; y < info.height; ++y) {
      std::string row;
      for (int32_t x = 0; x < info.width; ++x) {
        // Colours are read through the bitmap's own lookup rather than from raw pixel values, so
        // the same letters serve palette surfaces too.
        ColorRef c = pbmp_get_color(bitmap_, x, y);
        row += c == kPshapeWhite ? '.' : c == kPshapeBlack ? '#' : c == kPshapeRed ? 'r' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }
  // Bounding box of the pixels that are not white; all zero when none.
  PRect painted_box() const {
    std::vector<std::string> rows = picture();
    PRect box{0, 0, 0, 0};
    bool any = false;
    for (int32_t y = 0; y < static_cast<int32_t>(rows.size()); ++y) {
      for (int32_t x = 0; x < static_cast<int32_t>(rows[y].size()); ++x) {
        if (rows[y][x] == '.') continue;
        // The first painted pixel replaces the zero box. Without this the minimum below would hold
        // left and top at 0. Right and bottom are exclusive: a single pixel at (5, 3) gives {5, 3,
        // 6, 4}.
        if (!any) box = {x, y, x + 1, y + 1};
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
        any = true;
      }
    }
    return box;
  }

  // The surface made last. It is also listed in objects_, which is what gets it deleted.
  GdiId bitmap_ = 0;
  size_t live_ = 0;
  std::vector<GdiId> dcs_;
  std::vector<GdiId> objects_;
};

using PshapePicture = std::vector<std::string>;

TEST_F(ShapeTest, MixesFollowTheirTruthTables) {
  for (int32_t mix = PDC_R2_BLACK; mix <= PDC_R2_WHITE; ++mix) {
    for (uint32_t p = 0; p < 2; ++p) {
      for (uint32_t d = 0; d < 2; ++d) {
        // The mix number less one is a table of four bits, indexed by the pen bit times two plus
        // the destination bit. Mix 7 gives 6, binary 0110, which is set for pen 0 over destination
        // 1 and for pen 1 over destination 0: exclusive or.
        uint32_t expected = (static_cast<uint32_t>(mix - 1) >> (p << 1 | d)) & 1;
        EXPECT_EQ(pshape_mix(mix, p, d) & 1, expected) << "mix " << mix << " pen " << p << " dest " << d;
      }
    }
  }
  // Whole pixels are mixed bit by bit, here 00^0F, FF^0F and 00^0F. Only the low 24 bits are
  // compared, so the result may hold anything above them.
  EXPECT_EQ(pshape_mix(PDC_R2_XORPEN, 0x00FF00, 0x0F0F0F) & 0xFFFFFF, 0x0FF00Fu);
  GdiId dc = surface(4, 4);
  EXPECT_EQ(pdc_get_mix(dc), PDC_R2_COPYPEN);
  // Setting a mix answers the previous one, or 0 when the number is outside the range. The third
  // call still gets the copy mix back, which shows that the two refused numbers changed nothing.
  EXPECT_EQ(pdc_set_mix(dc, 0), 0);
  EXPECT_EQ(pdc_set_mix(dc, 17), 0);
  EXPECT_EQ(pdc_set_mix(dc, PDC_R2_NOT), PDC_R2_COPYPEN);
  EXPECT_EQ(pdc_get_pen(dc), pgdi_stock(PgdiStock::kBlackPen));
}

TEST_F(ShapeTest, RectangleEdgesWithAndWithoutPen) {
  GdiId dc = surface(7, 6);
  use_brush(dc, kPshapeRed);
  // Right and bottom are exclusive, so the one-pixel outline runs through columns 1 and 5 and rows
  // 1 and 4, and the brush fills what lies between.
  ASSERT_TRUE(pshape_rectangle(dc, 1, 1, 6, 5));
  EXPECT_EQ(picture(), (PshapePicture{".......",
                                ".#####.",
                                ".#rrr#.",
                                ".#rrr#.",
                                ".#####.",
                                "......."}));
  dc = surface(7, 6);
  use_brush(dc, kPshapeRed);
  no_pen(dc);
  // Without a pen the last column and row are left out.
  ASSERT_TRUE(pshape_rectangle(dc, 6, 5, 1, 1));  // normalised
  EXPECT_EQ(picture(), (PshapePicture{".......",
                                ".rrrr..",
                                ".rrrr..",
                                ".rrrr..",
                                ".......",
                                "......."}));
  dc = surface(4, 4);
  ASSERT_TRUE(pshape_rectangle(dc, 1, 1, 1, 3));  // no pixels
  // An empty figure still succeeds. painted_box() answers all zeros when nothing is painted, so a
  // right edge of 0 means an untouched surface.
  EXPECT_EQ(painted_box().right, 0);
}

TEST_F(ShapeTest, WidePenSpreadsRoundTheOutline) {
  // A pen of width w paints from x - w / 2 through x + (w + 1) / 2 - 1.
  GdiId dc = surface(10, 10);
  use_pen(dc, 2, kPshapeBlack);
  no_brush(dc);
  // The outline's own pixels lie at 2 and 7. With a width of 2 each spreads to one pixel before it
  // and itself, so columns and rows 1 to 2 and 6 to 7 are painted.
  ASSERT_TRUE(pshape_rectangle(dc, 2, 2, 8, 8));
  EXPECT_EQ(picture(), (PshapePicture{"..........",
                                ".#######..",
                                ".#######..",
                                ".##...##..",
                                ".##...##..",
                                ".##...##..",
                                ".#######..",
                                ".#######..",
                                "..........",
                                ".........."}));
}

// A kept pen and brush are changed in place between figures: each figure
// takes what they hold when it is drawn, deleting them does nothing, and
// they are not counted among the live objects.
TEST_F(ShapeTest, KeptObjectsChangeInPlace) {
  GdiId dc = surface(10, 6);
  // Counted after the surface is made and before the pen and brush, so the equality below shows
  // that keeping an object takes it out of the count.
  const size_t live = pgdi_live_objects();
  const GdiId pen = ppen_create(PPEN_SOLID, 1, kPshapeRed);
  const GdiId brush = pbrush_create_solid(kPshapeRed);
  pgdi_keep(pen);
  pgdi_keep(brush);
  EXPECT_EQ(pgdi_live_objects(), live);
  EXPECT_TRUE(pgdi_delete_object(pen));
  EXPECT_TRUE(pgdi_delete_object(brush));
  ASSERT_NE(pgdi_pen(pen), nullptr);
  ASSERT_NE(pgdi_brush(brush), nullptr);
  pdc_select_pen(dc, pen);
  pdc_select_brush(dc, brush);
  ASSERT_TRUE(pshape_rectangle(dc, 0, 0, 5, 5));
  // The pen is still selected in the dc and is not selected again. The next figure must pick up
  // the new width and colour from the object itself.
  ASSERT_TRUE(ppen_set(pen, PPEN_SOLID, 2, kPshapeBlack));
  const uint8_t grey[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
  const GdiId pattern = keep(pbrush_create_pattern_bytes(grey));
  ASSERT_TRUE(pbrush_set_solid(pattern, kPshapeBlack));  // a pattern brush turned solid
  pdc_select_brush(dc, pattern);
  // The pen covers columns 5 to 6 and 8 to 9, so column 7 shows the brush in the middle rows. It
  // comes out black throughout only if no trace of the pattern is left.
  ASSERT_TRUE(pshape_rectangle(dc, 6, 0, 10, 6));  // the wide pen reaches column 5
  EXPECT_EQ(picture(), (PshapePicture{"rrrrr#####",
                                      "rrrrr#####",
                                      "rrrrr#####",
                                      "rrrrr#####",
                                      "rrrrr#####",
                                      ".....#####"}));
  // Nothing changes for an unknown style, an id of another kind or none.
  EXPECT_FALSE(ppen_set(pen, 7, 1, kPshapeRed));
  // The refused call asked for a width of 1. The pen must still have 2, so arguments are checked
  // before any field is written.
  EXPECT_EQ(pgdi_pen(pen)->width, 2);
  EXPECT_FALSE(ppen_set(brush, PPEN_SOLID, 1, kPshapeRed));
  EXPECT_FALSE(pbrush_set_solid(pen, kPshapeRed));
  EXPECT_FALSE(pbrush_set_solid(0, kPshapeRed));
  EXPECT_FALSE(ppen_set(0, PPEN_SOLID, 1, kPshapeRed));
  pdc_select_pen(dc, pgdi_stock(PgdiStock::kBlackPen));
  pdc_select_brush(dc, pgdi_stock(PgdiStock::kWhiteBrush));
}

TEST_F(ShapeTest, EllipsesAreSymmetricAndTouchTheirBox) {
  GdiId dc = surface(12, 12);
  ASSERT_TRUE(pshape_ellipse(dc, 1, 1, 11, 11));
  EXPECT_EQ(picture(), (PshapePicture{"............",
                                "....####....",
                                "...#....#...",
                                "..#......#..",
                                ".#........#.",
                                ".#........#.",
                                ".#........#.",
                                ".#........#.",
                                "..#......#..",
                                "...#....#...",
                                "....####....",
                                "............"}));
  // The largest size ends at column and row 14 of a 16 by 16 surface, which leaves a white margin
  // on every side for the box to be measured against.
  for (int32_t w = 1; w <= 14; ++w) {
    for (int32_t h = 1; h <= 14; ++h) {
      SCOPED_TRACE(testing::Message() << w << " x " << h);
      dc = surface(16, 16);
      use_brush(dc, kPshapeRed);
      ASSERT_TRUE(pshape_ellipse(dc, 1, 1, 1 + w, 1 + h));
      PRect box = painted_box();
      EXPECT_EQ(box.left, 1);
      EXPECT_EQ(box.top, 1);
      EXPECT_EQ(box.right, 1 + w);
      EXPECT_EQ(box.bottom, 1 + h);
      PshapePicture p = picture();
      for (int32_t y = 1; y <= h; ++y) {
        for (int32_t x = 1; x <= w; ++x) {
          // Column x mirrors to w + 1 - x because the figure starts at 1: for a width of 5, column
          // 1 pairs with 5 and column 3 with itself. Rows pair the same way.
          EXPECT_EQ(p[y][x], p[y][w + 1 - x]) << "mirror across at " << x << "," << y;
          EXPECT_EQ(p[y][x], p[h + 1 - y][x]) << "mirror down at " << x << "," << y;
        }
        size_t first = p[y].find_first_not_of('.');
        size_t last = p[y].find_last_not_of('.');
        ASSERT_NE(first, std::string::npos) << "row " << y << " is empty";
        // Between the first and last painted pixel no white may remain. A gap would mean that the
        // pen's outline and the brush's inside do not meet in that row.
        EXPECT_EQ(p[y].substr(first, last - first + 1).find('.'), std::string::npos) << "row " << y;
      }
    }
  }
}

TEST_F(ShapeTest, NullPenFiguresLeaveOutTheirLastColumnAndRow) {
  GdiId dc = surface(14, 14);
  use_brush(dc, kPshapeRed);
  no_pen(dc);
  ASSERT_TRUE(pshape_ellipse(dc, 1, 1, 12, 12));
  PshapePicture filled = picture();
  dc = surface(14, 14);
  use_brush(dc, kPshapeRed);
  use_pen(dc, 1, kPshapeRed);
  // The pen has the brush's colour, so outline and inside cannot be told apart. The box is one
  // smaller each way, and the pictures must then be equal.
  ASSERT_TRUE(pshape_ellipse(dc, 1, 1, 11, 11));
  EXPECT_EQ(picture(), filled);
}

TEST_F(ShapeTest, LinesLeaveOutTheirEndPoint) {
  GdiId dc = surface(7, 4);
  PPoint previous{};
  ASSERT_TRUE(pshape_move_to(dc, 0, 0, &previous));
  // The row is two fifths of the column, rounded: columns 0 and 1 fall in row 0, 2 and 3 in row 1,
  // and 4 in row 2. The end point (5, 2) stays white until the next line starts there.
  ASSERT_TRUE(pshape_line_to(dc, 5, 2));
  EXPECT_EQ(picture(), (PshapePicture{"##.....",
                                "..##...",
                                "....#..",
                                "......."}));
  // The end point is the next start: a closed path draws every corner.
  ASSERT_TRUE(pshape_line_to(dc, 5, 3));
  ASSERT_TRUE(pshape_line_to(dc, 0, 3));
  EXPECT_EQ(picture(), (PshapePicture{"##.....",
                                "..##...",
                                "....##.",
                                ".#####."}));
  pshape_move_to(dc, 1, 1, &previous);
  // A move answers the position it replaces, which is where the last line ended, even though that
  // pixel was not painted.
  EXPECT_EQ(previous.x, 0);
  EXPECT_EQ(previous.y, 3);
}

TEST_F(ShapeTest, PolylinesLeaveOutTheLastPointAndPolygonsCloseWithAllCorners) {
  const PPoint points[3] = {{0, 0}, {4, 0}, {4, 3}};
  GdiId dc = surface(6, 5);
  // The pixel at (4, 3) is missing because nothing starts from the last point. The polygon below
  // draws one more side, from there back to (0, 0), and so paints it.
  ASSERT_TRUE(pshape_polyline(dc, points, 3));
  EXPECT_EQ(picture(), (PshapePicture{"#####.",
                                "....#.",
                                "....#.",
                                "......",
                                "......"}));
  dc = surface(6, 5);
  no_brush(dc);
  ASSERT_TRUE(pshape_polygon(dc, points, 3));
  EXPECT_EQ(picture(), (PshapePicture{"#####.",
                                ".##.#.",
                                "...##.",
                                "....#.",
                                "......"}));
  // A single point or a null array is refused with false instead of being drawn as nothing.
  EXPECT_FALSE(pshape_polygon(dc, points, 1));
  EXPECT_FALSE(pshape_polyline(dc, nullptr, 3));
}

TEST_F(ShapeTest, PolygonFillFollowsTheTopLeftRuleAndTheFillMode) {
  const PPoint square[4] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
  GdiId dc = surface(7, 7);
  use_brush(dc, kPshapeRed);
  no_pen(dc);
  ASSERT_TRUE(pshape_polygon(dc, square, 4));
  EXPECT_EQ(painted_box().left, 1);
  // Pixels on the left and top edges belong to the figure, those on the right and bottom edges do
  // not. The corner at 5 thus gives columns 1 to 4 and an exclusive right of 5.
  EXPECT_EQ(painted_box().right, 5);
  EXPECT_EQ(painted_box().bottom, 5);

  // A five-pointed star drawn in one stroke: its centre is inside only by
  // the winding rule.
  const PPoint star[5] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  for (int32_t mode : {PDC_ALTERNATE, PDC_WINDING}) {
    SCOPED_TRACE(mode);
    dc = surface(21, 21);
    use_brush(dc, kPshapeRed);
    no_pen(dc);
    // The fill mode belongs to the dc, so each new dc starts with the alternate mode again, and
    // the call answers that in both rounds.
    EXPECT_EQ(pdc_set_poly_fill_mode(dc, mode), PDC_ALTERNATE);
    ASSERT_TRUE(pshape_polygon(dc, star, 5));
    PshapePicture p = picture();
    // The outline winds twice round the centre. An even number of crossings leaves it outside in
    // the alternate mode, while any winding other than zero counts as inside.
    EXPECT_EQ(p[11][10], mode == PDC_WINDING ? 'r' : '.');
    EXPECT_EQ(p[4][10], 'r');   // a point of the star
    EXPECT_EQ(p[10][2], '.');   // outside
  }
}

TEST_F(ShapeTest, ExclusiveOrMixesEachPixelOnce) {
  // A wide pen overlaps itself at every corner and the brush meets it
  // along every edge; still each pixel is inverted once.
  const PPoint zigzag[5] = {{2, 2}, {20, 10}, {3, 18}, {18, 3}, {10, 20}};
  GdiId dc = surface(24, 24);
  use_pen(dc, 5, kPshapeWhite);
  use_brush(dc, kPshapeWhite);
  pdc_set_mix(dc, PDC_R2_XORPEN);
  ASSERT_TRUE(pshape_polygon(dc, zigzag, 5));
  ASSERT_TRUE(pshape_ellipse(dc, 0, 0, 24, 12));
  ASSERT_TRUE(pshape_round_rect(dc, 4, 4, 20, 22, 9, 7));
  PshapePicture once = picture();
  // Exclusive or undoes itself, so drawing the same figures once more must bring every pixel back
  // to white. The order does not matter.
  ASSERT_TRUE(pshape_round_rect(dc, 4, 4, 20, 22, 9, 7));
  ASSERT_TRUE(pshape_ellipse(dc, 0, 0, 24, 12));
  ASSERT_TRUE(pshape_polygon(dc, zigzag, 5));
  for (const std::string& row : picture()) EXPECT_EQ(row, std::string(24, '.'));

  dc = surface(10, 10);
  use_pen(dc, 4, kPshapeWhite);
  pdc_set_mix(dc, PDC_R2_XORPEN);
  // The pen covers columns 0 to 2 and 6 to 9, clipped to the surface, and the dc's initial brush
  // is left with 3 to 5. A pixel mixed twice within the figure would turn white again, and the
  // search for a dot would find it.
  ASSERT_TRUE(pshape_rectangle(dc, 1, 1, 9, 9));
  for (const std::string& row : picture()) EXPECT_EQ(row.find('.'), std::string::npos) << row;
}

TEST_F(ShapeTest, ArcsAndPiesRunCounterclockwise) {
  // From the ray to the right round to the ray upward: the top-right quarter.
  GdiId dc = surface(22, 22);
  use_brush(dc, kPshapeRed);
  // The last two pairs are points that give directions from the centre, here right and up. They
  // need not lie on the ellipse. The limits of 10 and 12 leave room for the pen along the two
  // straight sides.
  ASSERT_TRUE(pshape_pie(dc, 1, 1, 21, 21, 30, 11, 11, -5));
  PRect box = painted_box();
  EXPECT_GE(box.left, 10);
  EXPECT_EQ(box.right, 21);
  EXPECT_EQ(box.top, 1);
  EXPECT_LE(box.bottom, 12);
  PshapePicture p = picture();
  EXPECT_EQ(p[5][15], 'r');
  EXPECT_EQ(p[1][11], '#');

  // The arc of the same angles is part of the whole ellipse's outline, and
  // the other way round it covers the rest.
  dc = surface(22, 22);
  ASSERT_TRUE(pshape_ellipse(dc, 1, 1, 21, 21));
  PshapePicture whole = picture();
  dc = surface(22, 22);
  ASSERT_TRUE(pshape_arc(dc, 1, 1, 21, 21, 30, 11, 11, -5));
  PshapePicture quarter = picture();
  // Drawn on the same surface with the rays exchanged, so the two arcs together must give the full
  // outline with neither a gap nor a stray pixel.
  ASSERT_TRUE(pshape_arc(dc, 1, 1, 21, 21, 11, -5, 30, 11));
  EXPECT_EQ(picture(), whole);
  for (int32_t y = 0; y < 22; ++y) {
    for (int32_t x = 0; x < 22; ++x) {
      if (quarter[y][x] == '#') {
        EXPECT_TRUE(whole[y][x] == '#' && x >= 10 && y <= 11) << x << "," << y;
      }
    }
  }
  // Equal directions give the whole ellipse.
  dc = surface(22, 22);
  // The directions are equal when seen from (10.5, 10.5), the middle of pixels 1 to 20: (58.5,
  // 1.5) is exactly three times (19.5, 0.5).
  ASSERT_TRUE(pshape_arc(dc, 1, 1, 21, 21, 30, 11, 69, 12));
  EXPECT_EQ(picture(), whole);
}

TEST_F(ShapeTest, RoundedRectanglesLieBetweenRectangleAndEllipse) {
  GdiId dc = surface(12, 10);
  ASSERT_TRUE(pshape_round_rect(dc, 1, 1, 11, 9, 0, 0));
  PshapePicture square = picture();
  dc = surface(12, 10);
  ASSERT_TRUE(pshape_rectangle(dc, 1, 1, 11, 9));
  EXPECT_EQ(picture(), square);
  dc = surface(12, 10);
  // The corners are larger than the box of 10 by 8, so they are limited to it. The four quarter
  // curves then meet and form the ellipse.
  ASSERT_TRUE(pshape_round_rect(dc, 1, 1, 11, 9, 50, 50));
  PshapePicture round = picture();
  dc = surface(12, 10);
  ASSERT_TRUE(pshape_ellipse(dc, 1, 1, 11, 9));
  EXPECT_EQ(picture(), round);
  dc = surface(12, 10);
  ASSERT_TRUE(pshape_round_rect(dc, 1, 1, 11, 9, 4, 4));
  EXPECT_EQ(picture(), (PshapePicture{"............",
                                "..########..",
                                ".#........#.",
                                ".#........#.",
                                ".#........#.",
                                ".#........#.",
                                ".#........#.",
                                ".#........#.",
                                "..########..",
                                "............"}));
}

TEST_F(ShapeTest, PatternBrushesUseTheDcColoursAndBrushOrigin) {
  const uint8_t stripes[8] = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
  GdiId dc = surface(10, 2);
  pdc_select_brush(dc, keep(pbrush_create_pattern_bytes(stripes)));
  no_pen(dc);
  pdc_set_text_color(dc, kPshapeRed);
  pdc_set_bk_color(dc, kPshapeBlack);
  pdc_set_brush_org(dc, 2, 0);
  // The origin puts the pattern's first column at x = 2. The highest bit is the leftmost, and
  // clear bits take the text colour, so columns 2 to 5 are red and 6 to 9 black. Columns 0 and 1
  // are the end of the previous repeat. Without a pen, 11 by 3 fills exactly the 10 by 2 surface.
  ASSERT_TRUE(pshape_rectangle(dc, 0, 0, 11, 3));
  EXPECT_EQ(picture(), (PshapePicture{"##rrrr####", "##rrrr####"}));
}

TEST_F(ShapeTest, ClippingAndMappingLimitTheWork) {
  GdiId dc = surface(40, 30);
  use_brush(dc, kPshapeRed);
  ASSERT_EQ(pdc_intersect_clip_rect(dc, 10, 5, 20, 15), PRGN_SIMPLE);
  // An ellipse far larger than the surface is drawn only where visible, in
  // the time the visible area takes.
  ASSERT_TRUE(pshape_ellipse(dc, -500000000, -500000000, 500000000, 500000000));
  PRect box = painted_box();
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 5);
  EXPECT_EQ(box.right, 20);
  EXPECT_EQ(box.bottom, 15);
  EXPECT_EQ(picture()[10][15], 'r');
  use_pen(dc, 300, kPshapeBlack);
  // The centre is near (15, 15) and the outline about 2015 away. The pen reaches only 150 inwards
  // from it, so the visible area belongs to the brush alone.
  ASSERT_TRUE(pshape_ellipse(dc, -2000, -2000, 2030, 2030));
  EXPECT_EQ(picture()[10][15], 'r');  // inside the pen's inner edge
  // A pen of any width costs no more than the rows it spans.
  use_pen(dc, 30000, kPshapeBlack);
  // The top edge at row 0 spreads from -15000 to 14999 and covers the whole clip, so the pen hides
  // the brush there.
  ASSERT_TRUE(pshape_rectangle(dc, -20000, 0, 16000, 10));
  EXPECT_EQ(picture()[10][15], '#');
  // Figures beyond the arithmetic's range are refused.
  EXPECT_FALSE(pshape_rectangle(dc, -2000000000, 0, 2000000000, 10));

  dc = surface(20, 20);
  // The window origin is subtracted from each coordinate, so 0 becomes 5 and the exclusive right
  // of 3 becomes 8. A fresh surface is used because the clip above belongs to the other dc.
  pdc_set_window_org(dc, -5, -5);
  ASSERT_TRUE(pshape_rectangle(dc, 0, 0, 3, 3));
  box = painted_box();
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.right, 8);
}

TEST_F(ShapeTest, DrawsOnPaletteAndFixedColourSurfaces) {
  for (int32_t bits : {8, 4, 1}) {
    SCOPED_TRACE(bits);
    GdiId dc = surface(12, 12, bits);
    // Only black and white are used, since a surface of one bit per pixel has just two colours to
    // offer.
    use_brush(dc, kPshapeBlack);
    ASSERT_TRUE(pshape_ellipse(dc, 1, 1, 11, 11));
    EXPECT_EQ(pbmp_get_color(bitmap_, 5, 5), kPshapeBlack);
    // This corner lies outside the ellipse's box, so it shows that the white background survived
    // at every depth.
    EXPECT_EQ(pbmp_get_color(bitmap_, 0, 0), kPshapeWhite);
  }
}

}  // namespace
