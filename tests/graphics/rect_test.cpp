/*
 * Pins down the integer arithmetic on rectangles, resize handles and distances with worked values.
 * Rectangles are mapped between frames, moved or cut to fit bounds, and then pushed to the ends of
 * the i32 range, where an edge stops at the limit even if the size shrinks. The handle checks
 * share one numbering, clockwise from 1 at the top-left corner to 8, which links the dragged
 * direction, the anchor point and the flip flags. The functions keep no state between calls, and
 * most write their result through a pointer.
 */
#include "graphics/rect.h"

#include <gtest/gtest.h>

#include "graphics/dist.h"

namespace {

bool rect_same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string show(const Rect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// Flag 1 mirrors left to right and flag 2 top to bottom, inside the target frame. The first case
// halves 10-20 to 5-10 and mirrors x to 50 - 10 = 40 and 50 - 5 = 45. The edges change places in a
// flip, so left stays below right.
TEST(RectTest, MappingBetweenFrames) {
  struct Case {
    Rect rect, from, to;
    int32_t flips;
    Rect expected;
  } cases[] = {
      {{10, 10, 20, 20}, {0, 0, 100, 100}, {0, 0, 50, 50}, 1, {40, 5, 45, 10}},
      {{10, 10, 20, 20}, {0, 0, 100, 100}, {0, 0, 50, 50}, 0, {5, 5, 10, 10}},
      {{10, 10, 20, 20}, {0, 0, 100, 100}, {0, 0, 50, 50}, 2, {5, 40, 10, 45}},
      {{10, 10, 20, 20}, {0, 0, 100, 100}, {100, 100, 300, 200}, 3, {260, 180, 280, 190}},
      // A frame without width maps through a width of 1.
      {{5, 0, 5, 10}, {5, 0, 5, 10}, {7, 0, 7, 20}, 0, {7, 0, 7, 20}},
  };
  for (const Case& c : cases) {
    Rect out;
    rect_map(c.rect, c.from, c.to, c.flips, &out);
    EXPECT_TRUE(rect_same(out, c.expected)) << show(out) << " flips " << c.flips;
  }
  Point p;
  rect_map_point({10, 20}, {0, 0, 100, 100}, {0, 0, 50, 50}, 0, &p);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 10);
}

TEST(RectTest, MovingAndClamping) {
  Rect r{90, 0, 130, 10};
  // Moves without resizing: the right edge is 30 too far, so both edges shift by 30.
  rect_offset_into(&r, {0, 0, 100, 100});
  EXPECT_TRUE(rect_same(r, {60, 0, 100, 10})) << show(r);
  r = {-10, 0, 200, 10};
  // Too wide to fit, so the left edge is aligned with the bounds and the full width of 210 sticks
  // out on the right.
  rect_offset_into(&r, {0, 0, 100, 100});
  EXPECT_TRUE(rect_same(r, {0, 0, 210, 10})) << show(r);
  r = {0, 95, 10, 120};
  rect_offset_into(&r, {0, 0, 100, 100});
  EXPECT_TRUE(rect_same(r, {0, 75, 10, 100})) << show(r);
  r = {-5, -5, 200, 50};
  // Unlike the moves above, clamping cuts the rect and changes its size.
  rect_clamp_into({0, 0, 100, 100}, &r);
  EXPECT_TRUE(rect_same(r, {0, 0, 100, 50})) << show(r);
  r = {0, 0, 10, 20};
  rect_center_on_point({50, 50}, &r);
  EXPECT_TRUE(rect_same(r, {45, 40, 55, 60})) << show(r);
  rect_move_to(1, 2, &r);
  EXPECT_TRUE(rect_same(r, {1, 2, 11, 22})) << show(r);
  rect_from_points(10, 20, 5, 1, &r);
  EXPECT_TRUE(rect_same(r, {5, 1, 10, 20})) << show(r);
  EXPECT_EQ(rect_is_empty({5, 5, 5, 9}), 1);
  // A rect counts as inside itself, and below, a shared corner counts as touching while a gap of 1
  // does not.
  EXPECT_EQ(rect_is_inside({1, 1, 10, 10}, {1, 1, 10, 10}), 1);
  EXPECT_EQ(rect_overlaps_or_touches({0, 0, 10, 10}, {10, 10, 20, 20}), 1);
  EXPECT_EQ(rect_overlaps_or_touches({0, 0, 10, 10}, {11, 0, 20, 20}), 0);
}

// Rectangles come from stored bounds and may reach the ends of the i32
// range; moving them holds an edge at its limit instead of wrapping round.
TEST(RectTest, MovingAtTheLimitsOfTheRange) {
  constexpr int32_t kMin = INT32_MIN;
  constexpr int32_t kMax = INT32_MAX;
  // Centring the whole range on (kMax, kMin) shows the rule. Its middle counts as 0, so x moves by
  // kMax: left becomes kMin + kMax = -1 and right stays at kMax. In y it moves by kMin: top stays
  // at kMin and bottom becomes -1.
  struct Case {
    const char* name;
    void (*move)(Rect*);
    Rect rect;
    Rect expected;
  } cases[] = {
      {"centre on the largest point", [](Rect* r) { rect_center_on_point({kMax, kMax}, r); }, {0, 0, 10, 10},
       {kMax - 5, kMax - 5, kMax, kMax}},
      {"centre on the least point", [](Rect* r) { rect_center_on_point({kMin, 0}, r); }, {-10, 0, 10, 4},
       {kMin, -2, kMin + 10, 2}},
      {"centre the whole range", [](Rect* r) { rect_center_on_point({0, 0}, r); }, {kMin, kMin, kMax, kMax},
       {kMin, kMin, kMax, kMax}},
      {"centre the whole range far off", [](Rect* r) { rect_center_on_point({kMax, kMin}, r); },
       {kMin, kMin, kMax, kMax}, {-1, kMin, kMax, -1}},
      {"move next to the largest point", [](Rect* r) { rect_move_to(kMax - 5, kMin, r); }, {0, 0, 10, 10},
       {kMax - 5, kMin, kMax, kMin + 10}},
      {"move the whole range", [](Rect* r) { rect_move_to(0, 0, r); }, {kMin, kMin, kMax, kMax},
       {0, 0, kMax, kMax}},
      {"offset the whole range into bounds", [](Rect* r) { rect_offset_into(r, {0, 0, 100, 100}); },
       {kMin, 0, kMax, 10}, {0, 0, kMax, 10}},
      {"offset into bounds below zero", [](Rect* r) { rect_offset_into(r, {kMin, kMin, -1, -1}); },
       {kMax - 10, kMax - 10, kMax, kMax}, {-11, -11, -1, -1}},
  };
  for (const Case& c : cases) {
    // The table is const and the moves work in place, so each one gets a copy.
    Rect r = c.rect;
    c.move(&r);
    EXPECT_TRUE(rect_same(r, c.expected)) << c.name << ": " << show(r);
  }
}

TEST(RectTest, ResizeHandles) {
  // The first point stays fixed and the second is dragged. Dragging left and down makes the fixed
  // point the top-right corner, code 3.
  EXPECT_EQ(rect_handle_from_drag(10, 10, 5, 20), 3);
  EXPECT_EQ(rect_handle_from_drag(10, 10, 15, 20), 1);
  EXPECT_EQ(rect_handle_from_drag(10, 10, 5, 5), 5);
  EXPECT_EQ(rect_handle_from_drag(10, 10, 15, 5), 7);
  for (int32_t k = 1; k <= 8; ++k) EXPECT_EQ(rect_opposite_handle(rect_opposite_handle(k)), k);
  EXPECT_EQ(rect_opposite_handle(2), 6);
  EXPECT_EQ(rect_opposite_handle(9), 0);
  Rect r{10, 20, 30, 40};
  Point a;
  // Code 4 is the middle of the right side, which fixes x alone, so the free y is given as 0.
  rect_handle_anchor(r, 4, &a);
  EXPECT_EQ(a.x, 30);
  EXPECT_EQ(a.y, 0);
  rect_handle_anchor(r, 7, &a);
  EXPECT_EQ(a.x, 10);
  EXPECT_EQ(a.y, 40);
  // Anchor at the top-left corner (code 1): dragging left and up flips both.
  EXPECT_EQ(rect_flip_flags(10, 20, 1, 5, 15), 3);
  EXPECT_EQ(rect_flip_flags(10, 20, 1, 15, 25), 0);
  // Anchor at the bottom middle (code 6, x free): only the vertical flip.
  EXPECT_EQ(rect_flip_flags(0, 40, 6, 100, 50), 2);
  // With the bottom side as anchor, a point above 40 is on the normal side; the flip starts when
  // the drag goes below it.
  EXPECT_EQ(rect_flip_flags(0, 40, 6, 100, 30), 0);
}

TEST(DistTest, DistancesAndFoot) {
  EXPECT_EQ(dist_distance(0, 0, 3, 4), 5);
  // The root of 2 is cut to 1, not rounded up.
  EXPECT_EQ(dist_distance(0, 0, 1, 1), 1);
  EXPECT_EQ(dist_distance(7, 7, 7, 7), 0);
  EXPECT_EQ(dist_distance_squared(0, 0, 3, 4), 25);
  // Far-apart points neither overflow nor wrap.
  EXPECT_EQ(dist_distance(INT32_MIN, 0, INT32_MAX, 0), INT32_MAX);
  // The true square, 200000 times 200000, is far past the i32 range, so the result is held at its
  // largest value.
  EXPECT_EQ(dist_distance_squared(-100000, 0, 100000, 0), INT32_MAX);
  Point f;
  dist_foot_on_line(0, 5, 10, 5, 3, 9, &f);
  EXPECT_EQ(f.x, 3);
  EXPECT_EQ(f.y, 5);
  dist_foot_on_line(2, 0, 2, 10, 7, 4, &f);
  EXPECT_EQ(f.x, 2);
  EXPECT_EQ(f.y, 4);
  // On a slanted line the foot is the perpendicular one: (10, 0) falls on the diagonal at (5, 5).
  dist_foot_on_line(0, 0, 10, 10, 10, 0, &f);
  EXPECT_EQ(f.x, 5);
  EXPECT_EQ(f.y, 5);
}

}  // namespace
