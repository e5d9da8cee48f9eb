/*
 * Drives the presentation window through its whole life above a real main window: it is created
 * and centred, paints the display list, limits its size, answers its system menu, and is closed,
 * saved and restored. The tests mostly call sim_show_window, fetch the handle with sim_get_window
 * and then question it through the platform's window calls. The window, the display list and the
 * presentation area are program-wide state, so the fixture opens a fresh main window before each
 * test and afterwards destroys both windows and frees the list.
 */
#include "engine/exsim.h"
#include "graphics/sim.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/screen.h"
#include "platform/ppaint.h"
#include "platform/pres.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "tests/graphics/disptest_util.h"
#include "tests/graphics/simtest_util.h"

namespace {

class SimTest : public testing::Test {
 protected:
  void SetUp() override {
    main_ = simtest::open_main_window("SimTestMain");
  }
  void TearDown() override { simtest::close_main_window(main_); }
  WindowId main_ = 0;
};

TEST_F(SimTest, ShowingCreatesTheWindowCentredInTheWorkArea) {
  EXPECT_EQ(sim_get_window(), 0u);
  sim_show_window(0);
  WindowId w = sim_get_window();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(pwin_get_text(w), "Presentation Window");
  EXPECT_EQ(pwin_get_class(w), "KVP_PRS_CLASS");
  EXPECT_EQ(pwin_get_parent(w), main_);
  EXPECT_EQ(pwin_get_id(w), SIM_CONTROL_ID);
  EXPECT_EQ(wnd_get_kind(w), WND_KIND_PRESENTATION);
  EXPECT_EQ(wnd_find_kind(WND_KIND_PRESENTATION), w);
  EXPECT_EQ(pwin_get_icon(w), 3);
  for (uint16_t icon : {3, 4, 5}) {
    size_t size = 0;
    EXPECT_NE(pres_find_resource(RES_TYPE_ICON, icon, &size), nullptr) << icon;
    // A 16 x 16 icon of 16 colours: a 40-byte header, 16 palette entries of 4 bytes, 16 rows of 8
    // bytes at 4 bits a pixel, and 16 mask rows padded to 4 bytes, 296 bytes in all.
    EXPECT_EQ(size, 40u + 16 * 4 + 16 * 8 + 16 * 4) << icon;
  }
  EXPECT_TRUE(pwin_is_visible(w));
  EXPECT_TRUE(pwin_get_class_style(w) & PWIN_CLASS_DBLCLKS);
  PRect client;
  ASSERT_TRUE(pwin_get_client_rect(w, &client));
  EXPECT_EQ(client.right - client.left, WNDPT_DEFAULT_WIDTH);
  EXPECT_EQ(client.bottom - client.top, WNDPT_DEFAULT_HEIGHT);
  // The fixture set this area to all zeros, so the default size found here was put there by
  // showing the window.
  Rect area = dispobj_get_presentation_area();
  EXPECT_EQ(area.right, WNDPT_DEFAULT_WIDTH);
  EXPECT_EQ(area.bottom, WNDPT_DEFAULT_HEIGHT);
  // Centred in the main window's client area.
  PRect outer, work;
  pwin_get_rect(w, &outer);
  wnd_get_work_area(&work);
  // The sum of two edges is twice the centre, which avoids halving. A difference of 1 is allowed
  // for an odd remainder: a width of 645 centred in 0..1000 may lie at 177..822, whose sum is 999.
  EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 1);
  // Showing again keeps the window.
  sim_show_window(0);
  EXPECT_EQ(sim_get_window(), w);
}

TEST_F(SimTest, ThePaintCycleRepaintsThePresentation) {
  std::vector<uint8_t> r = disptest::paint_record({10, 10, 60, 60}, 0x0000FF, DISPOBJ_SHOWN | DISPOBJ_BACK_LAYER);
  dmlist_append(dispobj_presentation_list(), r.data());
  sim_show_window(0);
  pwin_pump();
  WindowId w = sim_get_window();
  GdiId dc = ppaint_get_dc(w);
  EXPECT_EQ(pblt_get_pixel(dc, 20, 20), 0x0000FFu);
  EXPECT_EQ(pblt_get_pixel(dc, 100, 100), 0xFFFFFFu);
  ppaint_release_dc(w, dc);
  PRect pending;
  // Painting must also clear the update region, or the window would go on asking to be painted.
  EXPECT_FALSE(ppaint_get_update_rect(w, &pending));
}

TEST_F(SimTest, TrackingIsLimitedTo4096AndCloseDestroys) {
  sim_show_window(0);
  WindowId w = sim_get_window();
  PWinMinMax limits{};
  ASSERT_TRUE(pwin_get_track_limits(w, &limits));
  EXPECT_EQ(limits.max_track.x, SIM_MAX_TRACK);
  EXPECT_EQ(limits.max_track.y, SIM_MAX_TRACK);
  pwin_send(w, MSG_CLOSE, 0, 0);
  EXPECT_FALSE(pwin_is_window(w));
  EXPECT_EQ(sim_get_window(), 0u);
  EXPECT_EQ(wnd_find_kind(WND_KIND_PRESENTATION), 0u);
}

TEST_F(SimTest, TheSystemMenuCarriesTheAuthorMenusItem) {
  sim_show_window(0);
  WindowId w = sim_get_window();
  ASSERT_TRUE(pwin_open_system_menu(w));
  bool found = false;
  for (const PWinMenuItem& item : pwin_system_menu(w)) {
    if (item.id != SIM_AUTHOR_MENUS_COMMAND) continue;
    found = true;
    EXPECT_EQ(item.text, "&Author Menus On\tCtrl+Space");
    EXPECT_FALSE(item.enabled);  // the main window is not maximised
  }
  // Without this check a menu lacking the item would pass, since the loop would then compare
  // nothing.
  EXPECT_TRUE(found);
  // The caption is hidden only above the screen, from a maximised window.
  pwin_maximize(main_);
  wndpt_set_main_caption_hidden(true);
  ASSERT_TRUE(pwin_open_system_menu(w));
  for (const PWinMenuItem& item : pwin_system_menu(w)) {
    if (item.id == SIM_AUTHOR_MENUS_COMMAND) {
      EXPECT_EQ(item.text, "&Author Menus Off\tCtrl+Space");
    }
  }
  wndpt_set_main_caption_hidden(false);
}

TEST_F(SimTest, RestoringTheStateRecreatesOrDestroysTheWindow) {
  PresentationState none;
  exsim_save_state(&none);
  EXPECT_EQ(none.exists, 0);
  sim_show_window(0);
  PresentationState shown;
  exsim_save_state(&shown);
  EXPECT_EQ(shown.exists, 1);
  // A saved state with exists 0 takes an open window away, and one with exists 1 makes a window
  // where there is none. The new handle may differ from the old, so only its presence is checked.
  exsim_restore_state(none);
  EXPECT_EQ(sim_get_window(), 0u);
  exsim_restore_state(shown);
  EXPECT_NE(sim_get_window(), 0u);
}

TEST_F(SimTest, CoveringTheScreen) {
  PPoint small{640, 480};
  pwin_set_screen_size(&small);
  EXPECT_EQ(sim_covers_screen(1, 0), 1);
  EXPECT_EQ(sim_covers_screen(1, 1), 1);
  // Passing nullptr drops the 640 x 480 override, which would otherwise outlast this test. The
  // arguments 1, 0 that covered the small screen no longer cover the usual one.
  pwin_set_screen_size(nullptr);
  EXPECT_EQ(sim_covers_screen(1, 0), 0);
  EXPECT_EQ(sim_covers_screen(0, 1), 0);
}

}  // namespace
