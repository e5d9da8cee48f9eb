#include "graphics/hittest.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/gfxutil.h"

namespace {

// The hit square around a mouse point.
Rect square(int32_t x, int32_t y) { return {x - 3, y - 3, x + 3, y + 3}; }

struct Click {
  int32_t x;
  int32_t y;
  bool hit;
};

TEST(HitTest, RectanglesTouch) {
  struct Case {
    Rect a, b;
    bool touch;
  } cases[] = {
      {{0, 0, 10, 10}, {10, 10, 20, 20}, true},   // corners meet
      {{0, 0, 10, 10}, {11, 0, 20, 10}, false},
      {{0, 0, 10, 10}, {3, 3, 4, 4}, true},       // inside
      {{3, 3, 4, 4}, {0, 0, 10, 10}, true},
      {{0, 0, 10, 10}, {-5, 12, 30, 14}, false},
      {{20, 20, 30, 30}, {0, 0, 0, 0}, true},     // the all-zero second rectangle touches everything
      {{0, 0, 0, 0}, {20, 20, 30, 30}, false},    // as the first it is compared
      {{20, 20, 30, 30}, {5, -3, 9, 3}, false},   // top = -bottom, but not all zero: compared
      {{4, -1, 8, 2}, {5, -3, 9, 3}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hittest_rects_touch(c.a, c.b), c.touch)
        << "(" << c.a.left << "," << c.a.top << "," << c.a.right << "," << c.a.bottom << ") and (" << c.b.left << ","
        << c.b.top << "," << c.b.right << "," << c.b.bottom << ")";
  }
}

TEST(HitTest, RectangleOutlineOrInside) {
  const Rect r{20, 20, 80, 60};
  // Unfilled, pen 1: hits reach 3 pixels out (the square touches the
  // rectangle) and 3 + 1 in (the square does not touch the rectangle moved
  // in by 6 + 1).
  const Click clicks[] = {
      {20, 40, true}, {50, 20, true}, {80, 40, true}, {50, 60, true},  // on the outline
      {17, 40, true}, {16, 40, false},                                  // outside
      {23, 40, true}, {24, 40, false},                                  // inside
      {50, 40, false},                                                  // the centre
      {77, 57, true}, {76, 56, false},
  };
  for (const Click& c : clicks) {
    EXPECT_EQ(hittest_rect(square(c.x, c.y), r, 1, 1, false), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(hittest_rect(square(c.x, c.y), r, 1, 1, true), c.x >= 17 && c.x <= 83 && c.y >= 17 && c.y <= 63)
        << "filled " << c.x << "," << c.y;
  }
  // A wider pen widens the band inward.
  EXPECT_TRUE(hittest_rect(square(27, 40), r, 5, 5, false));
  EXPECT_FALSE(hittest_rect(square(28, 40), r, 5, 5, false));
  // A rectangle smaller than the band misses only near its middle.
  EXPECT_FALSE(hittest_rect(square(5, 5), {0, 0, 10, 10}, 1, 1, false));
  EXPECT_TRUE(hittest_rect(square(3, 5), {0, 0, 10, 10}, 1, 1, false));
  EXPECT_TRUE(hittest_rect(square(5, 5), {0, 0, 3, 40}, 1, 1, false));
  // A rectangle whose inner rectangle comes out all zero counts as touching
  // it everywhere: unfilled, it is never hit.
  EXPECT_FALSE(hittest_rect(square(-7, 0), {-7, -7, 7, 7}, 1, 1, false));
  EXPECT_TRUE(hittest_rect(square(-7, 0), {-7, -7, 7, 7}, 1, 1, true));
}

TEST(HitTest, EllipseOutlineOrInside) {
  const Rect r{0, 0, 100, 60};  // centre (50, 30), radii 50 and 30
  const Click clicks[] = {
      {100, 30, true}, {50, 0, true}, {0, 30, true}, {50, 60, true},
      {106, 30, true}, {107, 30, false},  // grown by the square's 6
      {94, 30, true},  {92, 30, false},   // shrunk by 6 + 1
      {50, 30, false}, {96, 50, true}, {96, 56, false},
  };
  for (const Click& c : clicks) {
    EXPECT_EQ(hittest_ellipse(square(c.x, c.y), r, 1, 1, false), c.hit) << c.x << "," << c.y;
  }
  EXPECT_TRUE(hittest_ellipse(square(50, 30), r, 1, 1, true));
  EXPECT_FALSE(hittest_ellipse(square(96, 54), r, 1, 1, true));
  // An oval thinner than the band has no inside to miss.
  EXPECT_TRUE(hittest_ellipse(square(50, 5), {0, 0, 100, 10}, 1, 1, false));
}

TEST(HitTest, LargeEllipsesAreTestedExactly) {
  const Rect r{-20000, -15000, 20000, 15000};
  const Click clicks[] = {
      {20000, 0, true},   {20006, 0, true},   {20007, 0, false}, {19994, 0, true},
      {19992, 0, false},  {0, -15006, true},  {0, -15007, false}, {0, 14994, true},
      {0, 14992, false},  {16000, 9000, true}, {15990, 8990, false}, {16008, 9008, false},
      {-16000, 9000, true}, {0, 0, false},
  };
  for (const Click& c : clicks) {
    EXPECT_EQ(hittest_ellipse(square(c.x, c.y), r, 1, 1, false), c.hit) << c.x << "," << c.y;
  }
}

TEST(HitTest, Segments) {
  struct Case {
    Point p1, p2;
    int32_t pen;
    Click click;
  } cases[] = {
      {{10, 10}, {110, 60}, 1, {50, 30, true}},
      {{10, 10}, {110, 60}, 1, {50, 36, true}},  // 6 below the line
      {{10, 10}, {110, 60}, 1, {50, 37, false}},
      {{10, 10}, {110, 60}, 1, {50, 24, true}},
      {{10, 10}, {110, 60}, 1, {50, 23, false}},
      {{110, 60}, {10, 10}, 1, {50, 36, true}},  // either direction
      {{10, 10}, {110, 60}, 5, {50, 38, true}},  // 6 + 5 / 2
      {{10, 10}, {110, 60}, 5, {50, 39, false}},
      {{10, 10}, {110, 60}, 1, {119, 64, true}},  // past the end, within the box grown by 6
      {{10, 10}, {110, 60}, 1, {120, 64, false}},
      {{10, 10}, {20, 110}, 1, {21, 60, true}},  // steep: measured across
      {{10, 10}, {20, 110}, 1, {22, 60, false}},
      {{10, 10}, {20, 110}, 1, {9, 60, true}},
      {{10, 10}, {20, 110}, 1, {8, 60, false}},
      {{30, 30}, {30, 30}, 1, {39, 30, true}},  // a single point: its box
      {{30, 30}, {30, 30}, 1, {40, 30, false}},
      {{-2000000000, 5}, {2000000000, 5}, 1, {0, 11, true}},
      {{-2000000000, 5}, {2000000000, 5}, 1, {0, 12, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hittest_segment(square(c.click.x, c.click.y), c.p1, c.p2, c.pen), c.click.hit)
        << "(" << c.p1.x << "," << c.p1.y << ")-(" << c.p2.x << "," << c.p2.y << ") pen " << c.pen << " at "
        << c.click.x << "," << c.click.y;
  }
}

TEST(HitTest, ClosedPolygonsAreHitInsideOpenOnesOnlyOnTheirEdges) {
  const Point triangle[3] = {{20, 20}, {120, 20}, {70, 100}};
  Rect bounds;
  gfxutil_points_bounds(&bounds, triangle, 3, 1);
  int32_t edge = 99;
  EXPECT_TRUE(hittest_polygon(square(70, 45), 3, triangle, bounds, 1, 1, true, &edge));
  EXPECT_EQ(edge, -1);
  EXPECT_FALSE(hittest_polygon(square(70, 45), 3, triangle, bounds, 1, 1, false, &edge));
  EXPECT_EQ(edge, -1);
  EXPECT_TRUE(hittest_polygon(square(70, 21), 3, triangle, bounds, 1, 1, false, &edge));
  EXPECT_EQ(edge, 0);
  EXPECT_TRUE(hittest_polygon(square(96, 60), 3, triangle, bounds, 1, 1, false, &edge));
  EXPECT_EQ(edge, 1);
  // The closing edge belongs to the closed polygon only.
  EXPECT_TRUE(hittest_polygon(square(45, 60), 3, triangle, bounds, 1, 1, true, &edge));
  EXPECT_EQ(edge, 2);
  EXPECT_FALSE(hittest_polygon(square(45, 60), 3, triangle, bounds, 1, 1, false, &edge));
  EXPECT_FALSE(hittest_polygon(square(200, 45), 3, triangle, bounds, 1, 1, true, &edge));
  EXPECT_FALSE(hittest_polygon(square(70, 45), 0, triangle, bounds, 1, 1, true, &edge));
  EXPECT_FALSE(hittest_polygon(square(70, 45), 3, nullptr, bounds, 1, 1, true, nullptr));
  // Bounds that the square does not touch answer no at once.
  EXPECT_FALSE(hittest_polygon(square(70, 45), 3, triangle, {0, 0, 10, 10}, 1, 1, true, &edge));
  // Repeated points make no edge.
  const Point doubled[5] = {{20, 20}, {20, 20}, {120, 20}, {70, 100}, {20, 20}};
  EXPECT_TRUE(hittest_polygon(square(70, 21), 5, doubled, bounds, 1, 1, true, &edge));
  EXPECT_EQ(edge, 1);
}

TEST(HitTest, PolygonInsideWhereTheRayMeetsAVertex) {
  // A click level with a vertex: the ray passes through the tip of this
  // triangle, and only touches the top of the notch of the second shape.
  const Point arrow[3] = {{10, 10}, {110, 50}, {10, 90}};
  Rect bounds;
  gfxutil_points_bounds(&bounds, arrow, 3, 1);
  EXPECT_TRUE(hittest_polygon(square(60, 50), 3, arrow, bounds, 1, 1, true, nullptr));
  EXPECT_FALSE(hittest_polygon(square(60, 50), 3, arrow, bounds, 1, 1, false, nullptr));

  const Point notched[6] = {{10, 10}, {110, 10}, {110, 90}, {80, 50}, {50, 90}, {10, 90}};
  gfxutil_points_bounds(&bounds, notched, 6, 1);
  EXPECT_TRUE(hittest_polygon(square(30, 50), 6, notched, bounds, 1, 1, true, nullptr));
  EXPECT_TRUE(hittest_polygon(square(95, 40), 6, notched, bounds, 1, 1, true, nullptr));
  EXPECT_FALSE(hittest_polygon(square(80, 75), 6, notched, bounds, 1, 1, true, nullptr));  // in the notch
  // Along an edge that lies on the ray.
  const Point flat[4] = {{10, 10}, {60, 50}, {100, 50}, {10, 90}};
  gfxutil_points_bounds(&bounds, flat, 4, 1);
  EXPECT_TRUE(hittest_polygon(square(30, 50), 4, flat, bounds, 1, 1, true, nullptr));
}

}  // namespace
