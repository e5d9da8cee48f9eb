#include "graphics/dispupd.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/graphics/disptest_util.h"

namespace {

using disptest::g_draws;
using disptest::member;
using disptest::paint_record;
using disptest::DisplaySurface;

constexpr ColorRef kBelow = 0x00FFFF;  // the layer below
constexpr ColorRef kDispupdRed = 0x0000FF;
constexpr ColorRef kDispupdGreen = 0x00FF00;
constexpr ColorRef kDispupdBlue = 0xFF0000;
constexpr ColorRef kStale = 0x808080;  // what the target held before the pass

class DispupdTest : public testing::Test {
 protected:
  void SetUp() override {
    dispobj_set_presentation_area({0, 0, 200, 200});
    g_draws = 0;
  }
  void TearDown() override {
    dispobj_broadcast(&list_, 0, DM_DESTROY, nullptr);
    dmlist_free(&list_);
    dispobj_set_erase_painter(nullptr);
    rlist_free_pool();
    dispobj_forget_pool_lists();
  }
  int32_t add(const Rect& bounds, ColorRef color, uint16_t flags = DISPOBJ_SHOWN | DISPOBJ_FRONT_LAYER) {
    std::vector<uint8_t> r = paint_record(bounds, color, flags);
    return dmlist_append(&list_, r.data());
  }
  void send(int32_t id, uint32_t message, DisplayMessageBlock* block = nullptr) {
    dmlist_lock(&list_);
    dispobj_send(member(&list_, id), message, block);
    dmlist_unlock(&list_);
  }
  // Runs the front pass over everything, as the first repaint does.
  void paint_all(DisplaySurface& below, DisplaySurface& target) {
    RectList all = rlist_add_rect(0, {0, 0, 200, 200});
    dispobj_update_list(&list_, DISPOBJ_FRONT_LAYER, all, below.dc, target.dc);
    rlist_free_pool();
  }
  DisplayList list_{};
};

TEST_F(DispupdTest, APassWithNoChangeCopiesAndDrawsNothing) {
  add({10, 10, 60, 60}, kDispupdRed);
  add({40, 40, 90, 90}, kDispupdGreen);
  DisplaySurface below(200, 200, kBelow);
  DisplaySurface target(200, 200, kStale);
  EXPECT_EQ(dispobj_update_list(&list_, DISPOBJ_FRONT_LAYER, 0, below.dc, target.dc), 0);
  EXPECT_EQ(g_draws, 0);
  for (int y = 0; y < 200; y += 7) {
    for (int x = 0; x < 200; x += 7) ASSERT_EQ(target.at(x, y), kStale) << x << "," << y;
  }
}

TEST_F(DispupdTest, AMoveRepaintsTheOldPlaceFromBelowTheObjectsAboveAndTheNewPlace) {
  int32_t under = add({0, 0, 30, 200}, kDispupdRed);     // beneath the moved object, partly under its old place
  int32_t moved = add({20, 20, 60, 60}, kDispupdGreen);  // moves to (120, 120)
  int32_t above = add({50, 10, 70, 100}, kDispupdBlue);  // over the old place's right edge
  DisplaySurface below(200, 200, kBelow);
  DisplaySurface target(200, 200, kStale);
  paint_all(below, target);
  ASSERT_EQ(target.at(40, 40), kDispupdGreen);
  ASSERT_EQ(target.at(55, 50), kDispupdBlue);
  ASSERT_EQ(target.at(25, 40), kDispupdGreen);  // the moved object covers the red one there
  g_draws = 0;
  // What the pass does not repaint keeps this colour.
  GdiId stale = pbrush_create_solid(kStale);
  pblt_fill_rect(target.dc, {0, 0, 200, 200}, stale);
  pgdi_delete_object(stale);

  send(moved, DM_ADD_ERASE);
  DisplayMessageBlock bounds{};
  bounds.rect = {120, 120, 160, 160};
  send(moved, DM_SET_BOUNDS, &bounds);
  send(moved, DM_ADD_REDRAW);
  RectList left = dispobj_update_list(&list_, DISPOBJ_FRONT_LAYER, 0, below.dc, target.dc);
  EXPECT_NE(left, 0);

  EXPECT_EQ(target.at(40, 40), kBelow);   // the old place comes from the layer below
  EXPECT_EQ(target.at(25, 40), kDispupdRed);     // the object beneath shows again
  EXPECT_EQ(target.at(55, 50), kDispupdBlue);    // the object above redraws over the old place
  EXPECT_EQ(target.at(55, 90), kStale);   // but only there
  EXPECT_EQ(target.at(140, 140), kDispupdGreen); // the new place
  EXPECT_EQ(target.at(65, 150), kStale);  // outside every update nothing is touched
  EXPECT_EQ(target.at(10, 150), kStale);
  EXPECT_EQ(g_draws, 3);
  (void)under;
  (void)above;
}

TEST_F(DispupdTest, TheBackPassFillsErasedAreasWithTheBackground) {
  int32_t id = add({10, 10, 50, 50}, kDispupdRed, DISPOBJ_SHOWN | DISPOBJ_BACK_LAYER);
  DisplaySurface target(200, 200, kStale);
  dispobj_set_background(kDispupdBlue);
  send(id, DM_ERASE);
  dispobj_update_list(&list_, DISPOBJ_BACK_LAYER, 0, 0, target.dc);
  EXPECT_EQ(target.at(30, 30), kDispupdBlue);
  EXPECT_EQ(target.at(70, 70), kStale);
  EXPECT_EQ(g_draws, 0);
  dispobj_free_background_brush();
}

TEST_F(DispupdTest, AnErasedMemberStillGivesUpItsEraseList) {
  int32_t id = add({10, 10, 50, 50}, kDispupdRed);
  send(id, DM_ERASE);
  RectList collected = dispobj_collect_erase_lists(&list_, DISPOBJ_FRONT_LAYER, 0, 0);
  Rect b;
  ASSERT_EQ(rlist_get_bounds(collected, &b), 1);
  EXPECT_EQ(b.left, 10);
  EXPECT_EQ(b.bottom, 50);
  dmlist_lock(&list_);
  EXPECT_EQ(member(&list_, id)->erase_list, 0);
  dmlist_unlock(&list_);
  // A member outside the mask keeps its list.
  int32_t back = add({0, 0, 5, 5}, kDispupdRed, DISPOBJ_SHOWN | DISPOBJ_BACK_LAYER);
  send(back, DM_ADD_ERASE);
  EXPECT_EQ(dispobj_collect_erase_lists(&list_, DISPOBJ_FRONT_LAYER, 0, 0), 0);
}

TEST_F(DispupdTest, AFrontPassWithAPendingTransitionPaintsTheErasedAreaByTheHookAndHandlesAfter) {
  static int g_painted = 0;
  struct Hook {
    static void paint(RectList list, GdiId, GdiId target, const Rect& area) {
      ++g_painted;
      EXPECT_EQ(area.right, 200);
      rlist_fill_color(list, target, kDispupdRed);
    }
  };
  g_painted = 0;
  int32_t id = add({10, 10, 50, 50}, kDispupdGreen, DISPOBJ_SHOWN | DISPOBJ_FRONT_LAYER | DISPOBJ_SELECTED);
  DisplaySurface below(200, 200, kBelow);
  DisplaySurface target(200, 200, kStale);
  send(id, DM_ADD_ERASE);
  dmlist_lock(&list_);
  member(&list_, id)->bounds = Rect{100, 100, 140, 140};
  dmlist_unlock(&list_);
  dispobj_set_erase_painter(Hook::paint);
  // The hook serves only the front pass alone; a middle pass copies.
  dispobj_update_list(&list_, DISPOBJ_FRONT_LAYER | DISPOBJ_MIDDLE_LAYER, 0, below.dc, target.dc);
  EXPECT_EQ(g_painted, 0);
  EXPECT_EQ(target.at(30, 30), kBelow);
  send(id, DM_ADD_ERASE);
  dispobj_update_list(&list_, DISPOBJ_FRONT_LAYER, 0, below.dc, target.dc);
  EXPECT_EQ(g_painted, 1);
  // The handle at the new top-left corner is drawn over the hook's paint.
  EXPECT_EQ(target.at(97, 97), 0x000000);
  EXPECT_EQ(target.at(100, 100), 0xC0C0C0);
}

TEST_F(DispupdTest, SelectionHandlesAreRepaintedInTheFrontPass) {
  int32_t id = add({40, 40, 80, 80}, kDispupdGreen);
  DisplaySurface below(200, 200, kBelow);
  DisplaySurface target(200, 200, kStale);
  DisplayMessageBlock block{};
  send(id, DM_SELECT, &block);
  dispobj_update_list(&list_, DISPOBJ_FRONT_LAYER, 0, below.dc, target.dc);
  EXPECT_EQ(target.at(37, 37), 0x000000);  // handle frame
  EXPECT_EQ(target.at(60, 60), kDispupdGreen);    // the object redrew inside the handle area
  EXPECT_EQ(target.at(50, 38), kBelow);    // the handle list area came from below
  send(id, DM_DESELECT, &block);
  dispobj_update_list(&list_, DISPOBJ_FRONT_LAYER, 0, below.dc, target.dc);
  EXPECT_EQ(target.at(37, 37), kBelow);
}

TEST_F(DispupdTest, AGroupDrawsItsMembersInsideItsUpdateArea) {
  DisplayList members{};
  std::vector<uint8_t> a = paint_record({0, 0, 20, 20}, kDispupdRed, DISPOBJ_SHOWN | DISPOBJ_BACK_LAYER);
  std::vector<uint8_t> b = paint_record({30, 0, 50, 20}, kDispupdBlue, DISPOBJ_SHOWN | DISPOBJ_MIDDLE_LAYER);
  dmlist_append(&members, a.data());
  dmlist_append(&members, b.data());
  std::vector<uint8_t> g = disptest::group_record(members, DISPOBJ_SHOWN | DISPOBJ_FRONT_LAYER);
  int32_t group = dmlist_append(&list_, g.data());
  dmlist_lock(&list_);
  groupobj_update_bounds(member(&list_, group));
  dmlist_unlock(&list_);
  DisplaySurface below(200, 200, kBelow);
  DisplaySurface target(200, 200, kStale);
  send(group, DM_ADD_REDRAW);
  dispobj_update_list(&list_, DISPOBJ_FRONT_LAYER, 0, below.dc, target.dc);
  EXPECT_EQ(target.at(10, 10), kDispupdRed);
  EXPECT_EQ(target.at(40, 10), kDispupdBlue);
  EXPECT_EQ(g_draws, 2);
  // Erasing the group uncovers both places.
  send(group, DM_ERASE);
  dispobj_update_list(&list_, DISPOBJ_FRONT_LAYER, 0, below.dc, target.dc);
  EXPECT_EQ(target.at(10, 10), kBelow);
  EXPECT_EQ(target.at(40, 10), kBelow);
}

}  // namespace
