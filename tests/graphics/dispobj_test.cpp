/*
 * Tests the display objects and their lists: hit testing, redraw and erase rectangles, selection,
 * restacking, grouping and lifting a member for editing. Most tests append records to the
 * fixture's list, keep the returned ids, then lock the list and send messages to the members they
 * look up by id. Erasing only marks a member; purging takes it out later and needs the list
 * unlocked. Redraw and erase areas are handles into one shared rectangle pool, where 0 is the
 * empty list, so results also depend on the presentation area that the fixture sets.
 */
#include "graphics/dispobj.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/debugger.h"
#include "flowline/objline.h"
#include "graphics/groupobj.h"
#include "tests/graphics/disptest_util.h"

namespace {

using disptest::member;
using disptest::plain_record;

// By value: member fields lie on 2-byte boundaries.
bool dispobj_same(Rect a, Rect b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Collects the rectangles in list order, since some tests check only the first one. The handle is
// passed by value, so the walk leaves the object's own field as it was; a handle of 0 gives an
// empty vector.
std::vector<Rect> rects(RectList list) {
  std::vector<Rect> out;
  Rect r;
  while (list) {
    list = rlist_next_rect(list, &r);
    out.push_back(r);
  }
  return out;
}

// The area of 400 by 300 set here bounds what redraw lists may hold, so rectangles in the tests
// are chosen inside or outside it on purpose. The rectangle pool is released last, after the lists
// whose members may still hold handles into it, so the pool counts tested below start from
// nothing.
class DispobjTest : public testing::Test {
 protected:
  void SetUp() override { dispobj_set_presentation_area({0, 0, 400, 300}); }
  void TearDown() override {
    dmlist_free(&list_);
    dispobj_reset_presentation();
    rlist_free_pool();
  }
  // Returns the id and not a pointer: the record built here dies with the call, and the member has
  // to be looked up again under a lock.
  int32_t add(const Rect& bounds, uint16_t flags = DISPOBJ_ENGINE_FLAGS) {
    std::vector<uint8_t> r = plain_record(bounds, flags);
    return dmlist_append(&list_, r.data());
  }
  DisplayList list_{};
};

TEST_F(DispobjTest, HandlesOfSmallAndLargeObjectsAndTheirOrder) {
  struct Case {
    Rect rect;
    int32_t x, y;
    int32_t code;
  };
  // Codes run clockwise from the top left corner, odd for corners and even for side middles. A
  // handle reaches from 3 below its centre to 2 above it: around 10 it covers 7 to 12, so 7 hits
  // while 6 and 13 miss. In the flat rectangle 10..14, x 12 is still in handle 1, but x 13 falls
  // only to the handles centred on 14, and 3 comes before 5.
  const Case cases[] = {
      // 4 x 4: only the corners.
      {{10, 10, 14, 14}, 10, 10, 1},
      {{10, 10, 14, 14}, 14, 10, 3},
      {{10, 10, 14, 14}, 14, 14, 5},
      {{10, 10, 14, 14}, 10, 14, 7},
      // 12 x 12: all eight.
      {{10, 10, 22, 22}, 16, 10, 2},
      {{10, 10, 22, 22}, 22, 16, 4},
      {{10, 10, 22, 22}, 16, 22, 6},
      {{10, 10, 22, 22}, 10, 16, 8},
      // 12 wide, 4 high: the middles of the long sides only.
      {{10, 10, 22, 14}, 16, 10, 2},
      {{10, 10, 22, 14}, 10, 13, 7},  // no left middle handle
      // Where handles overlap, the order 1, 7, 3, 5 decides.
      {{10, 10, 12, 12}, 11, 11, 1},
      {{10, 10, 10, 14}, 10, 13, 7},
      {{10, 10, 14, 10}, 12, 10, 1},
      {{10, 10, 14, 10}, 13, 10, 3},
      // A handle is 6 x 6, right and bottom exclusive.
      {{10, 10, 22, 22}, 7, 7, 1},
      {{10, 10, 22, 22}, 6, 10, 0},
      {{10, 10, 22, 22}, 13, 13, 0},
      {{10, 10, 22, 22}, 16, 16, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dispobj_rect_handles(0, c.rect, DISPOBJ_HANDLE_TEST, dispobj_pack_point(c.x, c.y)), c.code)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom << " at " << c.x << ","
        << c.y;
  }
  // A selected object answers its handles through messages 2 and a list hit test.
  int32_t id = add({100, 100, 104, 104}, DISPOBJ_ENGINE_FLAGS | DISPOBJ_SELECTED);
  DisplayMessageBlock block{};
  block.x = 100;
  block.y = 104;
  block.code = DISPOBJ_SHOWN;
  // Handle 7 is centred on (100, 104) and covers y 101 to 106, while handle 1 ends at y 102, so
  // only the bottom left corner can answer here.
  EXPECT_EQ(dispobj_hit_test_list(&list_, &block), 7);
  EXPECT_EQ(block.object_id, id);
  block.x = 102;
  block.y = 107;  // below every handle, and the plain kind is never hit
  EXPECT_EQ(dispobj_hit_test_list(&list_, &block), 0);
  EXPECT_EQ(block.object_id, 0);
}

TEST_F(DispobjTest, HandlesOfRectanglesAtTheEndsOfTheRange) {
  // Widths beyond the i32 range and mid-points kept to 16 bits.
  Rect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  // The width is 2^32 - 1, too large for 32 bits. Left plus right is -1, which puts the middle
  // column near 0, but the top edge lies at INT32_MIN, far from the tested y, so no handle
  // answers.
  EXPECT_EQ(dispobj_rect_handles(0, huge, DISPOBJ_HANDLE_TEST, dispobj_pack_point(0, INT16_MIN)), 0);
  Rect wide{-40000, 0, 40002, 20};
  // (left + right) / 2 = 1, top 0: handle 2.
  EXPECT_EQ(dispobj_rect_handles(0, wide, DISPOBJ_HANDLE_TEST, dispobj_pack_point(1, 0)), 2);
  // A selected object near the end of the range inflates without wrapping.
  int32_t id = add({INT32_MAX - 2, INT32_MAX - 2, INT32_MAX, INT32_MAX}, DISPOBJ_ENGINE_FLAGS | DISPOBJ_SELECTED);
  // The fixture's area would cut this object away altogether, so the area is opened to the full
  // range first.
  dispobj_set_presentation_area({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  dmlist_lock(&list_);
  dispobj_send(member(&list_, id), DM_ADD_REDRAW, nullptr);
  std::vector<Rect> got = rects(member(&list_, id)->redraw_list);
  dmlist_unlock(&list_);
  ASSERT_EQ(got.size(), 1u);
  // Selected bounds grow by 3 on each side: INT32_MAX - 2 becomes INT32_MAX - 5, while the right
  // and bottom edges stop at INT32_MAX.
  EXPECT_TRUE(dispobj_same(got[0], {INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX}));
}

TEST_F(DispobjTest, ClickOnTheRightOrBottomEdgeMisses) {
  int32_t id = add({10, 20, 30, 40});
  struct Case {
    int32_t x, y;
    int16_t code;
    bool hit;
  };
  // Left and top belong to the object, right and bottom do not: (29, 39) is the last point inside
  // 10,20..30,40. The final case lies well inside but carries code 1, which makes the click miss.
  const Case cases[] = {{10, 20, 0, true},  {29, 39, 0, true},  {30, 25, 0, false}, {15, 40, 0, false},
                        {9, 25, 0, false},  {15, 19, 0, false}, {15, 25, 1, false}};
  dmlist_lock(&list_);
  for (const Case& c : cases) {
    DisplayMessageBlock block{};
    block.x = c.x;
    block.y = c.y;
    block.code = c.code;
    EXPECT_EQ(dispobj_send(member(&list_, id), DM_CLICK_TEST, &block), c.hit ? 1 : 0) << c.x << "," << c.y;
    EXPECT_EQ(block.object_id, c.hit ? -1 : 0) << c.x << "," << c.y;
  }
  // The point used next is inside the bounds, so the miss comes from the erased state alone.
  dispobj_erase(member(&list_, id));
  DisplayMessageBlock block{};
  block.x = 15;
  block.y = 25;
  EXPECT_EQ(dispobj_send(member(&list_, id), DM_CLICK_TEST, &block), 0);
  dmlist_unlock(&list_);
}

TEST_F(DispobjTest, RedrawOutsideTheAreaAddsNothingButMarksPending) {
  int32_t id = add({500, 500, 600, 600});
  // Cleared after the append, so that only the redraw message can have set the flag checked at the
  // end.
  dispobj_clear_update_pending();
  dmlist_lock(&list_);
  dispobj_send(member(&list_, id), DM_ADD_REDRAW, nullptr);
  EXPECT_EQ(member(&list_, id)->redraw_list, 0);
  dmlist_unlock(&list_);
  EXPECT_TRUE(dispobj_update_pending());
  EXPECT_EQ(rlist_pool_used(), 0);
}

TEST_F(DispobjTest, EraseAddsTheBoundsAndRetiresTheObject) {
  int32_t id = add({10, 10, 50, 50});
  dmlist_lock(&list_);
  DisplayObject* o = member(&list_, id);
  dispobj_erase(o);
  // Erasing clears the shown flag as it sets the erased one; the member itself stays in the list,
  // with its bounds in the erase list, until a purge.
  EXPECT_EQ(o->flags & (DISPOBJ_SHOWN | DISPOBJ_ERASED), DISPOBJ_ERASED);
  std::vector<Rect> erased = rects(o->erase_list);
  ASSERT_EQ(erased.size(), 1u);
  EXPECT_TRUE(dispobj_same(erased[0], {10, 10, 50, 50}));
  // Purging refuses a locked list.
  EXPECT_EQ(dispobj_purge_erased(&list_, 1), 0);
  dmlist_unlock(&list_);
  EXPECT_EQ(dispobj_purge_erased(&list_, 1), 1);
  // An emptied list still counts 4 as used, not 0.
  EXPECT_EQ(list_.used, 4u);
}

TEST_F(DispobjTest, PurgeRemovesErasedMembersInEitherDirection) {
  for (int bottom_first = 0; bottom_first < 2; ++bottom_first) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(add({i, i, i + 10, i + 10}));
    dmlist_lock(&list_);
    // Two neighbours at the bottom and the single member at the top: the walk has to go on
    // correctly after removing adjacent members and either end.
    for (int i : {0, 1, 4}) dispobj_erase(member(&list_, ids[i]));
    dmlist_unlock(&list_);
    EXPECT_EQ(dispobj_purge_erased(&list_, bottom_first), 1);
    dmlist_lock(&list_);
    std::vector<int32_t> left;
    for (uint8_t* m = dmlist_first(&list_); m; m = dmlist_next(m)) left.push_back(dmlist_member_id(m));
    dmlist_unlock(&list_);
    EXPECT_EQ(left, (std::vector<int32_t>{ids[2], ids[3]})) << bottom_first;
    // A purge that finds nothing to remove answers 0.
    EXPECT_EQ(dispobj_purge_erased(&list_, bottom_first), 0);
    dmlist_free(&list_);
  }
}

TEST_F(DispobjTest, SendToIdReachesMembersOfGroups) {
  DisplayList* pres = dispobj_presentation_list();
  DisplayList inner{};
  std::vector<uint8_t> r = plain_record({1, 2, 3, 4}, DISPOBJ_ENGINE_FLAGS);
  int32_t inside = dmlist_append(&inner, r.data());
  // The group record takes over the member list, which is why the inner list is not freed here.
  std::vector<uint8_t> g = disptest::group_record(inner, DISPOBJ_ENGINE_FLAGS);
  dmlist_append(pres, r.data());
  dmlist_append(pres, g.data());
  DisplayMessageBlock forwarded{};
  // An unknown id answers 0 as well, so it is the filled rectangle that shows the message arrived.
  EXPECT_EQ(dispobj_send_to_id(inside, DM_GET_BOUNDS, &forwarded), 0);  // the answer of message 25 is 0
  EXPECT_TRUE(dispobj_same(forwarded.rect, {1, 2, 3, 4}));
  EXPECT_EQ(dispobj_send_to_id(inside, DM_CAPABILITY, nullptr), 1);
  EXPECT_EQ(dispobj_send_to_id(77777777, DM_CAPABILITY, nullptr), 0);
}

TEST_F(DispobjTest, SelectingAGroupSelectsEveryMember) {
  DisplayList inner{};
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> r = plain_record({i * 20, 0, i * 20 + 10, 10}, DISPOBJ_ENGINE_FLAGS);
    ids.push_back(dmlist_append(&inner, r.data()));
  }
  std::vector<uint8_t> g = disptest::group_record(inner, DISPOBJ_ENGINE_FLAGS);
  int32_t group = dmlist_append(&list_, g.data());
  // Drains earlier requests, so that the count below comes from the selection alone: one for the
  // group and three for its members.
  debugger_take_refresh_requests();
  dmlist_lock(&list_);
  // The group record starts with empty bounds; they become the union of 0..10, 20..30 and 40..50.
  groupobj_update_bounds(member(&list_, group));
  EXPECT_TRUE(dispobj_same(member(&list_, group)->bounds, {0, 0, 50, 10}));
  DisplayMessageBlock block{};
  dispobj_send(member(&list_, group), DM_SELECT, &block);
  EXPECT_TRUE(member(&list_, group)->flags & DISPOBJ_SELECTED);
  for (int32_t id : ids) EXPECT_TRUE(member(&list_, id)->flags & DISPOBJ_SELECTED) << id;
  dmlist_unlock(&list_);
  EXPECT_EQ(debugger_take_refresh_requests(), 4);
  // The selection-handle list holds the inflated bounds.
  Rect b;
  // Growing 0,0..50,10 by 3 gives -3,-3..53,13, which the presentation area cuts at 0. Taking the
  // list also empties it, so a second take gives 0.
  ASSERT_EQ(rlist_get_bounds(dispobj_take_selection_list(), &b), 1);
  EXPECT_TRUE(dispobj_same(b, {0, 0, 53, 13}));
  EXPECT_EQ(dispobj_take_selection_list(), 0);
}

TEST_F(DispobjTest, ResizingAGroupPastItsRightEdgeMirrorsTheMembers) {
  DisplayList inner{};
  std::vector<uint8_t> a = plain_record({0, 0, 10, 10}, DISPOBJ_ENGINE_FLAGS);
  std::vector<uint8_t> b = plain_record({60, 0, 100, 20}, DISPOBJ_ENGINE_FLAGS);
  int32_t ida = dmlist_append(&inner, a.data());
  int32_t idb = dmlist_append(&inner, b.data());
  std::vector<uint8_t> g = disptest::group_record(inner, DISPOBJ_ENGINE_FLAGS);
  int32_t group = dmlist_append(&list_, g.data());
  dmlist_lock(&list_);
  DisplayObject* go = member(&list_, group);
  groupobj_update_bounds(go);
  // The resize is worked out from these stored bounds, so they must be stored before the bounds
  // change.
  dispobj_send(go, DM_STORE_EXTENDED, nullptr);  // members and group store their extended bounds
  EXPECT_TRUE(dispobj_same(go->extended_bounds, {0, 0, 100, 20}));
  // Left-middle handle (8) dragged from x 0 to x 150: the new rect is 100..150.
  DisplayMessageBlock block{};
  block.code = 8;
  block.x = 150;
  block.y = 10;
  block.rect = {100, 0, 150, 20};
  // The width halves from 100 to 50 and the sides swap, so x maps to 150 - x / 2. The member at
  // 0..10 lands on 145..150 and the one at 60..100 on 100..120.
  dispobj_send(go, DM_SET_BOUNDS, &block);
  EXPECT_TRUE(dispobj_same(member(&list_, ida)->bounds, {145, 0, 150, 10}));
  EXPECT_TRUE(dispobj_same(member(&list_, idb)->bounds, {100, 0, 120, 20}));
  EXPECT_TRUE(dispobj_same(go->bounds, {100, 0, 150, 20}));
  // An erased group does not resize.
  dispobj_erase(go);
  block.rect = {0, 0, 10, 10};
  dispobj_send(go, DM_SET_BOUNDS, &block);
  EXPECT_TRUE(dispobj_same(go->bounds, {100, 0, 150, 20}));
  dmlist_unlock(&list_);
}

TEST_F(DispobjTest, RestackWithoutOverlapRepaintsNothing) {
  int32_t a = add({0, 0, 10, 10});
  add({50, 50, 60, 60});
  int32_t c = add({100, 100, 110, 110});
  // With 0 as the last argument the member goes to the top as a copy under a new id. The old id
  // stays behind as an erased plain member, so later calls must use the returned id.
  int32_t moved = dispobj_restack(&list_, a, 0);
  ASSERT_NE(moved, 0);
  EXPECT_NE(moved, a);
  dmlist_lock(&list_);
  EXPECT_EQ(dmlist_member_id(dmlist_last(&list_)), moved);
  DisplayObject* old = member(&list_, a);
  EXPECT_TRUE(old->flags & DISPOBJ_ERASED);
  EXPECT_TRUE(dispobj_has_proc(old, dispobj_plain_proc));
  EXPECT_EQ(old->erase_list, 0);
  EXPECT_EQ(member(&list_, moved)->redraw_list, 0);
  dmlist_unlock(&list_);
  EXPECT_EQ(rlist_pool_used(), 0);
  // Beneath a member that overlaps it: the old place is erased and the copy redrawn.
  int32_t again = dispobj_restack(&list_, c, moved);
  add({0, 0, 0, 0});
  int32_t over = dispobj_restack(&list_, again, 0);
  (void)over;
  std::vector<uint8_t> cover = plain_record({0, 0, 200, 200}, DISPOBJ_ENGINE_FLAGS);
  int32_t big = dmlist_append(&list_, cover.data());
  // Passing the big member, which covers the object, changes what is visible, so this time both
  // the erase list and the redraw list are filled.
  int32_t under = dispobj_restack(&list_, over, 0);  // jumps over the big member
  dmlist_lock(&list_);
  EXPECT_NE(member(&list_, over)->erase_list, 0);
  EXPECT_NE(member(&list_, under)->redraw_list, 0);
  EXPECT_EQ(dmlist_member_id(dmlist_prev(dmlist_last(&list_))), big);
  dmlist_unlock(&list_);
  EXPECT_EQ(dispobj_restack(&list_, 31415926, 0), 0);
}

TEST_F(DispobjTest, LiftingForEditKeepsAPlaceholderAndPutsBack) {
  int32_t a = add({0, 0, 10, 10});
  add({20, 20, 30, 30});
  // A successful lift returns with the list locked, so that the pointer stays usable; the caller
  // unlocks it. A null result leaves no lock to release.
  DisplayObject* lifted = dispobj_lift_for_edit(&list_, a, 0);
  ASSERT_NE(lifted, nullptr);
  int32_t copy = lifted->id;
  EXPECT_NE(copy, a);
  EXPECT_EQ(dispobj_lifted_id(), a);
  EXPECT_EQ(dispobj_send(member(&list_, a), DM_PLACEHOLDER_QUERY, nullptr), 3);
  EXPECT_FALSE(member(&list_, a)->flags & DISPOBJ_SHOWN);
  dmlist_unlock(&list_);
  // A second lift returns nothing and changes nothing.
  uint32_t used = list_.used;
  EXPECT_EQ(dispobj_lift_for_edit(&list_, copy, 0), nullptr);
  EXPECT_EQ(list_.used, used);
  EXPECT_EQ(dispobj_lifted_id(), a);
  // Putting back copies the edited object over the placeholder.
  dmlist_lock(&list_);
  member(&list_, copy)->bounds = Rect{5, 5, 15, 15};
  dmlist_unlock(&list_);
  // With 1 as the last argument the edit ends: the placeholder gets the edited contents under its
  // old id, and the working copy is marked erased.
  DisplayObject* back = dispobj_lift_for_edit(&list_, copy, 1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->id, a);
  EXPECT_TRUE(dispobj_same(back->bounds, {5, 5, 15, 15}));
  EXPECT_TRUE(back->flags & DISPOBJ_SELECTED);
  EXPECT_TRUE(member(&list_, copy)->flags & DISPOBJ_ERASED);
  dmlist_unlock(&list_);
  EXPECT_EQ(dispobj_lifted_id(), 0);
}

TEST_F(DispobjTest, HitTestTriesHandlesThenObjectsFromTheTop) {
  struct Hits {
    // The plain kind never answers a hit, so this one reports its body as -1, distinct from the
    // handle codes 1 to 8.
    static int32_t hit(DisplayObject* o, uint32_t m, DisplayMessageBlock* b) {
      if (m != DM_HIT) return dispobj_plain_proc(o, m, b);
      Rect r = o->bounds;
      return b->x >= r.left && b->x < r.right && b->y >= r.top && b->y < r.bottom ? -1 : 0;
    }
  };
  std::vector<uint8_t> low = plain_record({0, 0, 100, 100}, DISPOBJ_ENGINE_FLAGS | DISPOBJ_SELECTED, Hits::hit);
  std::vector<uint8_t> high = plain_record({50, 50, 150, 150}, DISPOBJ_ENGINE_FLAGS, Hits::hit);
  std::vector<uint8_t> hidden = plain_record({0, 0, 200, 200}, DISPOBJ_BACK_LAYER, Hits::hit);
  int32_t l = dmlist_append(&list_, low.data());
  int32_t h = dmlist_append(&list_, high.data());
  dmlist_append(&list_, hidden.data());
  struct Case {
    int32_t x, y;
    int32_t answer;
    int32_t id;
  };
  // At (60, 60) both bodies match and the upper one wins. At (100, 100) the lower object's handle
  // 5 wins although the upper body covers the point, because handles are tried first. Only the
  // member without the shown flag covers (170, 170).
  const Case cases[] = {{60, 60, -1, h}, {10, 10, -1, l}, {100, 100, 5, l}, {170, 170, 0, 0}};
  for (const Case& c : cases) {
    DisplayMessageBlock block{};
    block.x = c.x;
    block.y = c.y;
    block.code = DISPOBJ_SHOWN;
    EXPECT_EQ(dispobj_hit_test_list(&list_, &block), c.answer) << c.x;
    EXPECT_EQ(block.object_id, c.id) << c.x;
  }
}

TEST_F(DispobjTest, FindByCallbackAndFlagsFromTheTop) {
  int32_t a = add({0, 0, 10, 10});
  int32_t b = add({0, 0, 20, 20});
  int32_t c = add({0, 0, 30, 30});
  struct Wide {
    static int32_t over15(DisplayObject* o, void* user) {
      ++*static_cast<int*>(user);
      return o->bounds.right > 15 ? 1 : 0;
    }
  };
  int calls = 0;
  // The callback search starts at the bottom: the first member's right edge of 10 fails, the
  // second's 20 passes and ends the search after two calls.
  EXPECT_EQ(dispobj_find_by_callback(&list_, Wide::over15, &calls), b);
  EXPECT_EQ(calls, 2);
  // The flag is set from the top down and stops before the given id, so that member itself stays
  // unselected.
  EXPECT_EQ(dispobj_set_flags_from_top(&list_, DISPOBJ_SELECTED, a), 1);
  dmlist_lock(&list_);
  EXPECT_FALSE(member(&list_, a)->flags & DISPOBJ_SELECTED);
  EXPECT_TRUE(member(&list_, b)->flags & DISPOBJ_SELECTED);
  EXPECT_TRUE(member(&list_, c)->flags & DISPOBJ_SELECTED);
  dmlist_unlock(&list_);
  DisplayList empty{};
  EXPECT_EQ(dispobj_set_flags_from_top(&empty, DISPOBJ_SELECTED, 0), 0);
}

TEST_F(DispobjTest, StoringAndRestoringBoundsGoesThroughTheRecorder) {
  int32_t id = add({1, 2, 3, 4});
  // Static because the recorder is a plain function pointer and its local struct cannot reach
  // automatic variables; it is cleared before use since it outlives the test.
  static std::vector<uint8_t> recorded;
  struct Rec {
    static void record(int32_t kind, const uint8_t* bytes, int32_t size) {
      EXPECT_EQ(kind, 2);
      recorded.assign(bytes, bytes + size);
    }
  };
  recorded.clear();
  dmlist_lock(&list_);
  DisplayObject* o = member(&list_, id);
  DisplayMessageBlock block{};
  block.recorder = Rec::record;
  dispobj_send(o, DM_STORE_EXTENDED, &block);
  ASSERT_EQ(recorded.size(), 20u);
  // Written directly, without a message, so the erase rectangles checked below come from the
  // restore, beginning with the place the object leaves.
  o->bounds = Rect{50, 50, 60, 60};
  DisplayMessageBlock restore{};
  restore.pointer = recorded.data();
  dispobj_send(o, DM_RESTORE_BOUNDS, &restore);
  EXPECT_TRUE(dispobj_same(o->bounds, {1, 2, 3, 4}));
  std::vector<Rect> erased = rects(o->erase_list);
  ASSERT_EQ(erased.size(), 2u);
  EXPECT_TRUE(dispobj_same(erased[0], {50, 50, 60, 60}));
  dmlist_unlock(&list_);
}

}  // namespace
