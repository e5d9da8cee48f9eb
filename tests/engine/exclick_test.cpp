// The author's repositioning of a display in the running piece: a press
// that moves less than 5 pixels moves nothing, a drag moves the object with
// the mouse, stores its new place in the icon and is remembered for the
// author's undo, which puts the object back where the drag began.
#include "engine/exclick.h"

#include <gtest/gtest.h>

#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exobj.h"
#include "graphics/sim.h"
#include "tests/engine/harness.h"

namespace {

class ExclickTest : public harness::EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    icon_ = piecebld_add(root_, NODE_DISPLAY, "Dragged");
    PiecebldGraphics g{};
    ASSERT_TRUE(piecebld_graphics_begin(&g, icon_));
    ASSERT_TRUE(piecebld_rect(&g, Rect{100, 100, 200, 150}));
    ASSERT_TRUE(piecebld_graphics_end(&g));
    play();
    start();
    run_until_idle();
    ASSERT_TRUE(exobj_has_object(icon_, EXOBJ_ROLE_DISPLAY));
  }
  void press_move_release(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    headless_mouse(&run_, MSG_LBUTTONDOWN, x, y);
    headless_mouse(&run_, MSG_MOUSEMOVE, x + dx / 2, y + dy / 2);
    headless_mouse(&run_, MSG_MOUSEMOVE, x + dx, y + dy);
    headless_mouse(&run_, MSG_LBUTTONUP, x + dx, y + dy);
  }
  Rect bounds() {
    Rect r{};
    EXPECT_EQ(exobj_get_object_rect(icon_, EXOBJ_ROLE_DISPLAY, &r), 1);
    return r;
  }
  NodeId icon_ = 0;
};

}  // namespace

TEST_F(ExclickTest, ASmallPressMovesNothing) {
  press_move_release(150, 120, 3, 3);  // 18 squared pixels: below the drag's 25
  EXPECT_EQ(bounds().left, 100);
  Point stored{};
  EXPECT_FALSE(exdisp_get_stored_position(icon_, &stored));
  EXPECT_EQ(exclick_is_idle(), 1);
}

TEST_F(ExclickTest, TheAuthorsDragMovesTheDisplayStoresItAndCanBeUndone) {
  press_move_release(150, 120, 30, 40);
  EXPECT_EQ(bounds().left, 130);
  EXPECT_EQ(bounds().top, 140);
  Point stored{};
  ASSERT_TRUE(exdisp_get_stored_position(icon_, &stored));
  EXPECT_EQ(stored.x, 130);
  EXPECT_EQ(stored.y, 140);
  EXPECT_EQ(sim_moved_object_unchanged(), 1);
  sim_undo_move();
  EXPECT_EQ(bounds().left, 100) << "back where the drag began, not at its last step";
  EXPECT_EQ(bounds().top, 100);
}

TEST_F(ExclickTest, ADisplayTheAuthorMayNotRepositionStays) {
  exdata_clear_bits(icon_, EXDATA_REPOSITION);
  press_move_release(150, 120, 30, 40);
  EXPECT_EQ(bounds().left, 100);
}
