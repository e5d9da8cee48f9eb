// The system menu's copy and the states of its items by the main window.
#include "engine/mnsys.h"

#include <gtest/gtest.h>

#include <string>

#include "core/curpiece.h"
#include "engine/hooks.h"
#include "graphics/mainwin.h"
#include "platform/pmenu.h"
#include "platform/pwin.h"
#include "tests/platform/pwintest_util.h"

namespace {

// The lambdas installed in SetUp capture nothing, so what they answer has to live outside the
// fixture. SetUp sets both variables again for each test.
WindowId g_mnsys_test_main = 0;
int32_t g_mnsys_test_piece_open = 0;

class MnsysTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The hooks and both services are shared by the whole program, so they are saved before
    // anything is replaced and put back in TearDown.
    saved_ = engine_hooks;
    main_ = make(pwintest::kClass, {0, 0, 400, 300}, 0,
                 PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_THICKFRAME | PWIN_STYLE_MINIMIZEBOX |
                     PWIN_STYLE_MAXIMIZEBOX);
    g_mnsys_test_main = main_;
    g_mnsys_test_piece_open = 0;
    saved_main_ = mainwin_service();
    saved_piece_ = curpiece_service();
    mainwin_install(MainWindowService{[] { return g_mnsys_test_main; }});
    // A copy of the installed service in which only is_open is replaced; its other functions stay
    // as they were.
    OpenPieceService piece = saved_piece_;
    piece.is_open = [] { return static_cast<int>(g_mnsys_test_piece_open); };
    curpiece_install(piece);
    // Comes last because it works on the main window, which it can find only once the service
    // above is installed: the first test sees the new item in the window's menu without any
    // further call.
    ASSERT_EQ(mnsys_init(), 1);
  }
  void TearDown() override {
    // Detached and freed while the test's own services are still installed; the saved ones come
    // back afterwards.
    mnsys_attach_to_menu_bar(0);
    mnsys_free();
    engine_hooks = saved_;
    mainwin_install(saved_main_);
    curpiece_install(saved_piece_);
    WindowTest::TearDown();
  }
  // The copy's item with the id: its text and whether it is grey.
  static std::string text(uint32_t id) { return pmenu_text(mnsys_system_popup(), id, PMENU_BYCOMMAND); }
  static bool grey(uint32_t id) {
    return (pmenu_get_state(mnsys_system_popup(), id, PMENU_BYCOMMAND) & PMENU_GRAYED) != 0;
  }

  EngineHooks saved_{};
  MainWindowService saved_main_{};
  OpenPieceService saved_piece_{};
  WindowId main_ = 0;
};

TEST_F(MnsysTest, TheSystemMenuGainsAuthorMenusAfterASeparatorAndTheCopyFollowsIt) {
  const std::vector<PWinMenuItem> items = pwin_system_menu(main_);
  // At least two items are needed, since the checks below index the last one and the one before
  // it.
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items.back().id, MNSYS_AUTHOR_MENUS);
  EXPECT_EQ(items[items.size() - 2].id, 0u) << "a separator before it";
  EXPECT_EQ(pmenu_count(mnsys_system_popup()), static_cast<int32_t>(items.size()));
  // mnsys_init has already added the item, so this is a second call and must leave the menu's size
  // unchanged.
  mnsys_add_author_menus_item(main_);
  EXPECT_EQ(pwin_system_menu(main_).size(), items.size()) << "added once";
  EXPECT_NE(mnsys_bitmap(), 0u);
  EXPECT_EQ(mnsys_bitmap_width(), MNSYS_GLYPH_SIZE);
}

TEST_F(MnsysTest, ItemStatesFollowTheMainWindow) {
  struct Case {
    const char* what;
    bool maximized;
    uint32_t id;
    bool greyed;
  };
  const Case cases[] = {
      {"Author Menus without a piece", false, MNSYS_AUTHOR_MENUS, true},
      {"Restore of a normal window", false, PWIN_SC_RESTORE, true},
      {"Move of a normal window", false, PWIN_SC_MOVE, false},
      {"Size of a normal window", false, PWIN_SC_SIZE, false},
      {"Maximize of a normal window", false, PWIN_SC_MAXIMIZE, false},
      {"Close", false, PWIN_SC_CLOSE, false},
      {"Move of a maximized window", true, PWIN_SC_MOVE, true},
      {"Restore of a maximized window", true, PWIN_SC_RESTORE, false},
      {"Size of a maximized window", true, PWIN_SC_SIZE, true},
      {"Maximize of a maximized window", true, PWIN_SC_MAXIMIZE, true},
  };
  // Each case puts the window into its own state first, so the cases don't depend on their order.
  for (const Case& c : cases) {
    if (c.maximized) {
      pwin_maximize(main_);
    } else {
      pwin_restore(main_);
    }
    mnsys_update_items(mnsys_system_popup());
    EXPECT_EQ(grey(c.id), c.greyed) << c.what;
    // The window's own menu is updated by a separate call from the copy, so each case is checked
    // in both.
    mnsys_update_system_menu(main_);
    for (const PWinMenuItem& item : pwin_system_menu(main_)) {
      if (item.id == c.id) {
        EXPECT_EQ(!item.enabled, c.greyed) << c.what << " (the window's own menu)";
      }
    }
  }
}

TEST_F(MnsysTest, WithNoPieceOpenAuthorMenusReadsOff) {
  mnsys_update_items(mnsys_system_popup());
  EXPECT_EQ(text(MNSYS_AUTHOR_MENUS), "&Author Menus Off\tCtrl+Space");
  EXPECT_TRUE(grey(MNSYS_AUTHOR_MENUS));
  // Only the answer about an open piece changes, which turns the text from Off to On but leaves
  // the item grey.
  g_mnsys_test_piece_open = 1;
  mnsys_update_items(mnsys_system_popup());
  EXPECT_EQ(text(MNSYS_AUTHOR_MENUS), "&Author Menus On\tCtrl+Space");
  EXPECT_TRUE(grey(MNSYS_AUTHOR_MENUS)) << "no presentation reaches into the caption";
}

TEST_F(MnsysTest, AttachingPutsTheCopyFirstInTheMainMenuBarOnce) {
  const MenuId bar = pmenu_create();
  ASSERT_TRUE(pmenu_append(bar, 0, 100, "&File"));
  ASSERT_TRUE(pwin_set_menu(main_, bar));
  // Each state is asked for twice in a row: a second attach must keep the count at 2, and a second
  // detach must leave "&File" in place.
  for (int32_t on : {1, 1, 0, 0, 1}) {
    mnsys_attach_to_menu_bar(on);
    EXPECT_EQ(mnsys_is_attached(), on);
    EXPECT_EQ(pmenu_count(bar), on ? 2 : 1);
    // When detached, position 0 holds "&File", which has no submenu, so the comparison must then
    // be false.
    EXPECT_EQ(pmenu_get_submenu(bar, 0) == mnsys_system_popup(), on == 1);
    EXPECT_EQ(mnsys_attached_width(), on ? MNSYS_GLYPH_SIZE : 0);
  }
  // The loop ends with the copy attached. It is taken out, and the bar is removed from the window,
  // before the bar is destroyed.
  mnsys_attach_to_menu_bar(0);
  pwin_set_menu(main_, 0);
  pmenu_destroy(bar);
}

}  // namespace
