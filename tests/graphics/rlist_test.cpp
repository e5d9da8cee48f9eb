/*
 * Exercises lists of rectangles whose nodes live in one shared pool, with 0 standing for both an
 * empty list and a failed allocation. Adding a rect either widens a node that is near enough or
 * appends a new one, so a list covers at least what was added but may cover more. Coalescing then
 * joins nodes that grew close to one another. Further tests draw and clip through such lists, take
 * coordinates to the ends of the i32 range and fill the pool to its limit. The pool is shared
 * state, so it is freed after each test.
 */
#include "graphics/rlist.h"

#include <gtest/gtest.h>

#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pmem.h"

namespace {

class RlistTest : public testing::Test {
 protected:
  // Gives the next test an empty pool. The growth test relies on this when it expects its first
  // node at offset 2.
  void TearDown() override { rlist_free_pool(); }
  // Walks a list in node order: each step hands out one rect and returns the next handle, with 0
  // at the end. An empty list gives an empty vector.
  static std::vector<Rect> rects(RectList list) {
    std::vector<Rect> out;
    Rect r;
    while (list) {
      list = rlist_next_rect(list, &r);
      out.push_back(r);
    }
    return out;
  }
};

bool rlist_same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(RlistTest, AddingMergesWithinTwentyPixels) {
  RectList list = rlist_add_rect(0, {0, 0, 10, 10});
  // The gap from 10 to 25 is 15, so the node is widened across it. In the other list below, the
  // gap from 10 to 31 is 21 and a second node is made.
  list = rlist_add_rect(list, {25, 0, 30, 10});
  ASSERT_EQ(rlist_count(list), 1);
  EXPECT_TRUE(rlist_same(rects(list)[0], {0, 0, 30, 10}));
  RectList other = rlist_add_rect(0, {0, 0, 10, 10});
  other = rlist_add_rect(other, {31, 0, 40, 10});
  EXPECT_EQ(rlist_count(other), 2);
  // The all-zero rectangle adds nothing and allocates nothing.
  int32_t used = rlist_pool_used();
  EXPECT_EQ(rlist_add_rect(0, {0, 0, 0, 0}), 0);
  EXPECT_EQ(rlist_pool_used(), used);
  // New nodes go behind the last one.
  other = rlist_add_rect(other, {100, 100, 110, 110});
  std::vector<Rect> all = rects(other);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].left, 100);
}

TEST_F(RlistTest, JoinCopyCoalesceAndBounds) {
  RectList a = rlist_add_rect(rlist_add_rect(0, {0, 0, 5, 5}), {100, 0, 105, 5});
  RectList b = rlist_add_rect(0, {0, 100, 5, 105});
  b = rlist_add_rect(b, {100, 100, 105, 105});
  b = rlist_add_rect(b, {200, 200, 205, 205});
  RectList joined = rlist_join(a, b);
  // The result is b's own handle, with a's nodes hung behind b's, so the order is b then a.
  EXPECT_EQ(joined, b);
  std::vector<Rect> all = rects(joined);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].top, 100);  // b's first
  EXPECT_EQ(all[3].left, 0);   // then a's
  RectList copy = rlist_copy(joined);
  EXPECT_NE(copy, joined);
  EXPECT_EQ(rlist_count(copy), 5);
  Rect bounds;
  ASSERT_EQ(rlist_get_bounds(copy, &bounds), 1);
  EXPECT_TRUE(rlist_same(bounds, {0, 0, 205, 205}));
  // The bounds are taken over the clipped parts. The clip meets just the two rects at x 0 to 5, so
  // the result ends at 105, not at the clip's 200.
  ASSERT_EQ(rlist_intersect_bounds(copy, {0, 0, 50, 200}, &bounds), 1);
  EXPECT_TRUE(rlist_same(bounds, {0, 0, 5, 105}));
  EXPECT_EQ(rlist_intersect_bounds(copy, {300, 300, 400, 400}, &bounds), 0);
  EXPECT_EQ(rlist_get_bounds(0, &bounds), 0);
  // Coalescing repeats passes: the first node swallows C (a later node) and
  // only then, in the next pass, is near enough to B.
  RectList chain = rlist_add_rect(0, {0, 0, 10, 10});       // A
  chain = rlist_add_rect(chain, {0, 100, 10, 110});         // B, 90 below A
  chain = rlist_add_rect(chain, {100, 80, 110, 90});        // C
  // Lies 5 from A and widens it to (0, 0)-(90, 70). C is now 10 away in both directions, but B is
  // still 30 below. Adding does not join existing nodes, so three remain.
  chain = rlist_add_rect(chain, {15, 0, 90, 70});           // grows A
  EXPECT_EQ(rlist_count(chain), 3);
  // The first node takes C and reaches down to 90, which leaves B just 10 away for the next pass.
  chain = rlist_coalesce(chain);
  ASSERT_EQ(rlist_count(chain), 1);
  EXPECT_TRUE(rlist_same(rects(chain)[0], {0, 0, 110, 110}));
}

TEST_F(RlistTest, SplitAndDrawing) {
  RectList list = rlist_add_rect(0, {0, 0, 2, 2});
  list = rlist_add_rect(list, {50, 50, 60, 60});
  RectList inside = 0, outside = 0;
  rlist_split(list, {0, 0, 10, 10}, &inside, &outside);
  EXPECT_EQ(rlist_count(inside), 1);
  EXPECT_EQ(rlist_count(outside), 1);
  GdiId bmp = pbmp_create(8, 8, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bmp);
  RectList small = rlist_add_rect(0, {1, 1, 3, 3});
  small = rlist_add_rect(small, {40, 40, 41, 41});
  rlist_fill_color(small, dc, PGDI_PALETTE_RGB_FLAG | 0x0000FF);
  EXPECT_EQ(pbmp_get_color(bmp, 1, 1), 0x0000FFu);
  // Right and bottom edges are exclusive, so the fill of 1 to 3 stops before pixel 3. The second
  // rect lies wholly off the 8 x 8 bitmap and has no effect.
  EXPECT_EQ(pbmp_get_color(bmp, 3, 3), 0u);
  // The clip region is the union moved by minus the window origin.
  pdc_set_window_org(dc, 1, 1);
  ASSERT_EQ(rlist_select_clip_region(small, nullptr, dc), 1);
  PRect box;
  pdc_get_clip_box(dc, &box);
  // The region holds device pixels 0 to 2, and the clip box reads back in logical units, so the
  // window origin of 1 is added again.
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.right, 3);
  Rect far{100, 100, 200, 200};
  // A limit that meets none of the rects leaves nothing to select, which is reported as 0.
  EXPECT_EQ(rlist_select_clip_region(small, &far, dc), 0);
  // The context goes first because the bitmap is still selected into it.
  pdc_delete(dc);
  pgdi_delete_object(bmp);
}

// Stored bounds may reach the ends of the i32 range: merging, coalescing,
// clipping and drawing take them without wrapping round.
TEST_F(RlistTest, RectanglesAtTheLimitsOfTheRange) {
  constexpr int32_t kMin = INT32_MIN;
  constexpr int32_t kMax = INT32_MAX;
  // In the first case, adding the merge distance to kMax with wraparound would land near kMin and
  // join two rects at opposite ends. The next two have gaps of 15 and 14 and must merge even right
  // at a limit.
  struct Case {
    const char* name;
    std::vector<Rect> added;
    std::vector<Rect> expected;
  } cases[] = {
      {"ends at the largest", {{kMax - 10, 0, kMax, 10}, {kMin, 0, kMin + 5, 10}},
       {{kMax - 10, 0, kMax, 10}, {kMin, 0, kMin + 5, 10}}},
      {"merges near the largest", {{kMax - 10, kMax - 10, kMax, kMax}, {kMax - 40, kMax - 10, kMax - 25, kMax}},
       {{kMax - 40, kMax - 10, kMax, kMax}}},
      {"merges near the least", {{kMin, kMin, kMin + 1, kMin + 1}, {kMin + 15, kMin, kMin + 16, kMin + 1}},
       {{kMin, kMin, kMin + 16, kMin + 1}}},
      {"the whole range", {{kMin, kMin, kMax, kMax}, {0, 0, 1, 1}}, {{kMin, kMin, kMax, kMax}}},
  };
  for (const Case& c : cases) {
    RectList list = 0;
    for (const Rect& r : c.added) list = rlist_add_rect(list, r);
    std::vector<Rect> got = rects(list);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(rlist_same(got[i], c.expected[i])) << c.name << " " << i;
    // Coalescing the same list changes nothing more.
    list = rlist_coalesce(list);
    EXPECT_EQ(rlist_count(list), static_cast<int32_t>(c.expected.size())) << c.name;
  }
  // Two far nodes brought together by coalescing at the top of the range.
  RectList list = rlist_add_rect(0, {kMax - 100, 0, kMax - 90, 1});
  list = rlist_add_rect(list, {kMax - 10, 0, kMax, 1});
  list = rlist_add_rect(list, {kMax - 89, 0, kMax - 60, 1});
  // Lies 10 from the first node and 19 from the second. Whichever takes it, the two nodes end up
  // within 20 of each other, yet they stay separate until the list is coalesced.
  list = rlist_add_rect(list, {kMax - 50, 0, kMax - 29, 1});
  EXPECT_EQ(rlist_count(list), 2);
  list = rlist_coalesce(list);
  ASSERT_EQ(rlist_count(list), 1);
  Rect bounds;
  ASSERT_EQ(rlist_get_bounds(list, &bounds), 1);
  EXPECT_TRUE(rlist_same(bounds, {kMax - 100, 0, kMax, 1}));

  // Clipping to, filling and copying the whole range reach every pixel.
  GdiId bmp = pbmp_create(8, 8, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bmp);
  GdiId source_bmp = pbmp_create(8, 8, 32);
  GdiId source = pdc_create_memory(0);
  pdc_select_bitmap(source, source_bmp);
  RectList everything = rlist_add_rect(0, {kMin, kMin, kMax, kMax});
  rlist_fill_color(everything, source, PGDI_PALETTE_RGB_FLAG | 0x00FF00);
  EXPECT_EQ(pbmp_get_color(source_bmp, 7, 7), 0x00FF00u);
  rlist_blt(everything, source, dc);
  EXPECT_EQ(pbmp_get_color(bmp, 0, 0), 0x00FF00u);
  EXPECT_EQ(pbmp_get_color(bmp, 7, 7), 0x00FF00u);
  // Moving an edge at kMax by minus kMin leaves the i32 range, so the region has to be limited
  // before it is cut to the 8 pixels from -5 to 3.
  pdc_set_window_org(dc, -5, kMin);
  ASSERT_EQ(rlist_select_clip_region(everything, nullptr, dc), 1);
  PRect box;
  pdc_get_clip_box(dc, &box);
  EXPECT_EQ(box.left, -5);
  EXPECT_EQ(box.right, 3);
  pdc_delete(source);
  pgdi_delete_object(source_bmp);
  pdc_delete(dc);
  pgdi_delete_object(bmp);
}

TEST_F(RlistTest, PoolGrowthAndItsLimit) {
  // Nodes take 18 bytes and the first starts at 2, which keeps 0 free to mean no node.
  uint16_t first = rlist_alloc_nodes(1);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(rlist_pool_capacity(), 256);
  uint16_t more = rlist_alloc_nodes(20);  // 2 + 18 + 360 = 380 bytes
  EXPECT_EQ(more, 20);
  // The pool grows in steps of 256. The shortfall of 380 - 256 = 124 rounds down to 0 and one more
  // step is added, giving 512.
  EXPECT_EQ(rlist_pool_capacity(), 256 + ((380 - 256) & ~255) + 256);
  // 4000 nodes need 72000 bytes, so the request fails as a whole and leaves the existing nodes
  // usable.
  EXPECT_EQ(rlist_alloc_nodes(4000), 0);  // past 0x10000
  // Frees everything from offset 20 upwards, which is the block of 20 nodes, and keeps the first
  // node.
  rlist_release_from(20);
  EXPECT_EQ(rlist_pool_used(), 20);
  rlist_free_pool();
  EXPECT_EQ(rlist_pool_capacity(), 0);
}

TEST_F(RlistTest, AFullPoolWidensTheLastNodeInsteadOfLosingTheList) {
  // Fill the pool nearly to its limit with far-apart rectangles.
  RectList list = 0;
  int32_t n = 0;
  // Stops when another 18-byte node would no longer fit. The rects lie 99 apart, too far to merge,
  // so each one uses up a node.
  for (int32_t i = 0; rlist_pool_used() + 18 < 0x10000; ++i, ++n) {
    list = rlist_add_rect(list, {i * 100, 0, i * 100 + 1, 1});
    ASSERT_NE(list, 0);
  }
  int32_t count = rlist_count(list);
  // No node can be made, so the last one is stretched over the new rect. The list then covers too
  // much instead of missing an area.
  RectList after = rlist_add_rect(list, {-500, -500, -499, -499});
  EXPECT_EQ(after, list);
  EXPECT_EQ(rlist_count(after), count);
  Rect bounds;
  rlist_get_bounds(after, &bounds);
  EXPECT_EQ(bounds.left, -500);
  // With the pool full an empty list can take nothing.
  EXPECT_EQ(rlist_add_rect(0, {1, 1, 2, 2}), 0);
}

}  // namespace
