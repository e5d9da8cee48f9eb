// Opening and tracking menus: the bar entered by Alt, F10, Alt with a
// mnemonic and a press; the keys and the mouse inside the pop-ups; the
// messages the owner hears, in order; pop-ups opened at a point; the look.
#include "platform/pmenutrk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/pgdi.h"
#include "platform/pinput.h"
#include "platform/pkeytr.h"
#include "platform/pmenu.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "tests/platform/pwintest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

using pwintest::seen;
using pwintest::Seen;

// A message the owner handles while the menu is open (posted before the
// menu opens, dispatched by the tracking loop): wparam names what to do.
constexpr uint32_t kPmenutrkTestAct = MSG_USER + 1;
enum PmenutrkTestAct : uint32_t {
  kClickItem,     // lparam: menu index << 8 | position: press and release on that item
  kClickOutside,  // press and release at the screen's bottom-right corner
  kLookFront,     // keeps the front window's rectangle and whether it is a menu
  kSavePicture,   // writes what the owner shows to /tmp/w56b_popup.png
  kLookPixels,    // lparam: menu index: keeps the colour in each item's check column
  kMoveToItem,    // lparam as kClickItem: the pointer moves over that item
  kLookBar,       // keeps the colour at the top-left of each item of the owner's bar
};

struct PmenutrkTestStep {
  PmenutrkTestAct what;
  int32_t lparam;
};

struct PmenutrkTestLog {
  std::vector<MenuId> menus;  // by index, for kClickItem
  std::vector<PmenutrkTestStep> steps;  // acted one at a time, each posting the next after its input
  size_t next = 0;
  // kLookPixels: each look, the colour in the check column of each item.
  std::vector<std::vector<ColorRef>> looks;
  WindowId front = 0;
  PRect front_rect{};
  bool menu_open = false;
  WindowId owner = 0;
};
PmenutrkTestLog g_log;

void pmenutrk_test_click(PPoint at) {
  pinput_mouse_button(VK_LBUTTON, true, at);
  pinput_mouse_button(VK_LBUTTON, false, at);
}

PPoint pmenutrk_test_centre(const PRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

int32_t pmenutrk_test_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message != kPmenutrkTestAct) return pwintest::recording_proc(window, message, wparam, lparam);
  switch (wparam) {
    case kClickItem:
    case kMoveToItem: {
      PRect r{};
      const MenuId menu = g_log.menus.at(static_cast<size_t>(lparam >> 8));
      if (!pmenutrk_item_rect(menu, lparam & 0xFF, &r)) break;
      if (wparam == kClickItem) {
        pmenutrk_test_click(pmenutrk_test_centre(r));
      } else {
        pinput_mouse_move(pmenutrk_test_centre(r));
      }
      break;
    }
    case kLookPixels: {
      const MenuId menu = g_log.menus.at(static_cast<size_t>(lparam));
      std::vector<ColorRef>& look = g_log.looks.emplace_back();
      PRect r{};
      for (int32_t i = 0; pmenutrk_item_rect(menu, i, &r); ++i) {
        look.push_back(pbmp_get_color(pgdi_screen_bitmap(), r.left + 3, r.top + 2));
      }
      break;
    }
    case kClickOutside: {
      const PPoint size = pwin_screen_size();
      pmenutrk_test_click({size.x - 2, size.y - 2});
      break;
    }
    case kLookFront:
      g_log.front = pwin_top_level_z_order().front();
      pwin_get_screen_rect(g_log.front, &g_log.front_rect);
      g_log.menu_open = pmenutrk_tracking();
      break;
    case kLookBar: {
      std::vector<ColorRef>& look = g_log.looks.emplace_back();
      PRect r{};
      for (int32_t i = 0; pmenu_bar_item_rect(window, i, &r); ++i) {
        look.push_back(pbmp_get_color(pgdi_screen_bitmap(), r.left + 1, r.top + 1));
      }
      break;
    }
    case kSavePicture: {
      const GdiId picture = shellwin::capture(window);
      EXPECT_TRUE(pbmp_save_png(picture, "/tmp/w56b_popup.png"));
      pgdi_delete_object(picture);
      break;
    }
    default:
      break;
  }
  if (g_log.next < g_log.steps.size()) {
    const PmenutrkTestStep step = g_log.steps[g_log.next++];
    pwin_post(window, kPmenutrkTestAct, step.what, step.lparam);
  }
  return 0;
}

constexpr const char* kPmenutrkTestClass = "PmenutrkTestFrame";

// Command ids of the test bar.
constexpr uint32_t kNew = 101, kOpen = 102, kSave = 103, kExit = 104;
constexpr uint32_t kUndo = 201, kCut = 202, kCopy = 203, kPaste = 204;
constexpr uint32_t kAlpha = 301, kBeta = 302;
constexpr uint32_t kGrid = 401;

class MenuTrackTest : public pwintest::WindowTest {
 public:  // the case tables of the tests name its members
  void SetUp() override {
    WindowTest::SetUp();
    pkeytr_reset();
    g_log = {};
    if (!pwin_class_exists(kPmenutrkTestClass)) {
      pwin_register_class({kPmenutrkTestClass, pmenutrk_test_proc, 0, 0,
                           pbrush_create_solid(ppal_get_sys_color(PCTL_COLOR_WINDOW)), 0});
    }
    pwintest::watched() = {MSG_INITMENU, MSG_INITMENUPOPUP, MSG_COMMAND};
    // File: New, Open, a separator, Save (grey), Exit.
    file_ = pmenu_create_popup();
    pmenu_append(file_, 0, kNew, "&New");
    pmenu_append(file_, 0, kOpen, "&Open...\tCtrl+O");
    pmenu_append(file_, PMENU_SEPARATOR, 0, nullptr);
    pmenu_append(file_, PMENU_GRAYED, kSave, "&Save");
    pmenu_append(file_, 0, kExit, "E&xit");
    // Edit: Undo, a separator, Cut, Copy (grey), Paste, a separator, More.
    more_ = pmenu_create_popup();
    pmenu_append(more_, 0, kAlpha, "&Alpha");
    pmenu_append(more_, 0, kBeta, "&Beta");
    edit_ = pmenu_create_popup();
    pmenu_append(edit_, 0, kUndo, "&Undo\tCtrl+Z");
    pmenu_append(edit_, PMENU_SEPARATOR, 0, nullptr);
    pmenu_append(edit_, 0, kCut, "Cu&t\tCtrl+X");
    pmenu_append(edit_, PMENU_GRAYED, kCopy, "C&opy\tCtrl+C");
    pmenu_append(edit_, 0, kPaste, "&Paste\tCtrl+V");
    pmenu_append(edit_, PMENU_SEPARATOR, 0, nullptr);
    pmenu_append(edit_, PMENU_POPUP, more_, "&More");
    view_ = pmenu_create_popup();
    pmenu_append(view_, PMENU_CHECKED, kGrid, "&Grid");
    bar_ = pmenu_create();
    pmenu_append(bar_, PMENU_POPUP, file_, "&File");
    pmenu_append(bar_, PMENU_POPUP, edit_, "&Edit");
    pmenu_append(bar_, PMENU_POPUP, view_, "&View");
    g_log.menus = {file_, edit_, more_, view_};
    frame_ = make(kPmenutrkTestClass, {100, 100, 600, 500}, 0,
                  PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_THICKFRAME);
    g_log.owner = frame_;
    pwin_set_menu(frame_, bar_);
    pwin_activate(frame_);
    pwin_set_focus(frame_);
    pump();
    seen().clear();
    windows_ = pwin_top_level_windows();
  }
  void TearDown() override {
    WindowTest::TearDown();  // the frame goes, and with it its bar
    pkeytr_reset();
  }

  // The program's loop: keys translated, every message dispatched.
  static void pump() {
    PMessage message{};
    while (pwin_peek(&message, 0, 0, 0, true)) {
      pkeytr_translate(message);
      pwin_dispatch(message);
    }
  }
  static void key(int vk) {
    pinput_key(vk, true);
    pinput_key(vk, false);
  }
  static void alt_with(int vk) {
    pinput_key(VK_MENU, true);
    key(vk);
    pinput_key(VK_MENU, false);
  }
  // Posts the steps: each is acted by the owner while the menu is open, after
  // the input of the one before.
  void act(std::vector<PmenutrkTestStep> steps) {
    g_log.steps = std::move(steps);
    g_log.next = 1;
    pwin_post(frame_, kPmenutrkTestAct, g_log.steps[0].what, g_log.steps[0].lparam);
  }
  void act(PmenutrkTestAct what, int32_t lparam = 0) { act({{what, lparam}}); }
  void click_bar(int32_t position) {
    PRect r{};
    ASSERT_TRUE(pmenu_bar_item_rect(frame_, position, &r));
    pmenutrk_test_click(pmenutrk_test_centre(r));
  }
  // What the owner heard, as (message, wparam, lparam).
  static std::vector<std::vector<int64_t>> heard() {
    std::vector<std::vector<int64_t>> out;
    for (const Seen& s : seen()) out.push_back({s.message, s.wparam, s.lparam});
    return out;
  }
  std::vector<int64_t> init_menu() const { return {MSG_INITMENU, bar_, 0}; }
  static std::vector<int64_t> init_popup(MenuId menu, int32_t position) {
    return {MSG_INITMENUPOPUP, menu, position};
  }
  static std::vector<int64_t> command(uint32_t id) { return {MSG_COMMAND, id, 0}; }

  MenuId bar_ = 0, file_ = 0, edit_ = 0, more_ = 0, view_ = 0;
  WindowId frame_ = 0;
  std::vector<WindowId> windows_;  // the top-level windows with no menu open
};

// ---- the ways into the bar ----

TEST_F(MenuTrackTest, EachWayIntoTheBarSendsInitMenuThenInitMenuPopupThenTheCommand) {
  struct Case {
    const char* name;
    void (*input)(MenuTrackTest&);
    MenuId MenuTrackTest::*popup;
    int32_t position;
    uint32_t id;
  };
  const Case cases[] = {
      {"Alt+F, Down, Enter",
       [](MenuTrackTest&) {
         alt_with('F');
         key(VK_DOWN);
         key(VK_RETURN);
       },
       &MenuTrackTest::file_, 0, kOpen},
      {"Alt alone, Down, Enter",
       [](MenuTrackTest&) {
         key(VK_MENU);
         key(VK_DOWN);
         key(VK_RETURN);
       },
       &MenuTrackTest::file_, 0, kNew},
      {"F10, Right, Down, Down, Enter",
       [](MenuTrackTest&) {
         key(VK_F10);
         key(VK_RIGHT);
         key(VK_DOWN);
         key(VK_DOWN);
         key(VK_RETURN);
       },
       &MenuTrackTest::edit_, 1, kCut},
      {"F10, E, Enter",
       [](MenuTrackTest&) {
         key(VK_F10);
         key('E');
         key(VK_RETURN);
       },
       &MenuTrackTest::edit_, 1, kUndo},
      {"click on Edit, click on Paste",
       [](MenuTrackTest& t) {
         t.click_bar(1);
         t.act(kClickItem, 1 << 8 | 4);
       },
       &MenuTrackTest::edit_, 1, kPaste},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen().clear();
    c.input(*this);
    pump();
    EXPECT_EQ(heard(), (std::vector<std::vector<int64_t>>{init_menu(), init_popup(this->*c.popup, c.position),
                                                         command(c.id)}));
    EXPECT_FALSE(pmenutrk_tracking());
  }
}

// ---- keys inside the pop-ups ----

TEST_F(MenuTrackTest, KeysInAPopupMoveChooseOpenAndCloseAsTheTableSays) {
  // Edit holds: 0 Undo, 1 separator, 2 Cut, 3 Copy (grey), 4 Paste,
  // 5 separator, 6 More (Alpha, Beta).
  struct Case {
    const char* name;
    std::vector<int> keys;          // after Alt+E
    std::vector<std::pair<MenuId MenuTrackTest::*, int32_t>> more_popups;  // after Edit's
    uint32_t chosen;                // 0: none
  };
  const Case cases[] = {
      {"Down skips the separator", {VK_DOWN, VK_RETURN}, {}, kCut},
      {"Up wraps round the top and skips the separator", {VK_UP, VK_UP, VK_RETURN}, {}, kPaste},
      {"a grey item is highlighted but Enter does not choose it", {VK_DOWN, VK_DOWN, VK_RETURN}, {}, 0},
      {"the menu stays open after a refusal", {VK_DOWN, VK_DOWN, VK_RETURN, VK_DOWN, VK_RETURN}, {}, kPaste},
      {"a grey item's mnemonic does not choose it", {'O'}, {}, 0},
      {"a letter chooses by mnemonic", {'T'}, {}, kCut},
      {"Right opens the sub-menu", {VK_UP, VK_RIGHT, VK_RETURN}, {{&MenuTrackTest::more_, 6}}, kAlpha},
      {"a mnemonic opens the sub-menu", {'M', 'B'}, {{&MenuTrackTest::more_, 6}}, kBeta},
      {"Escape closes the sub-menu only", {VK_UP, VK_RIGHT, VK_ESCAPE, VK_UP, VK_RETURN},
       {{&MenuTrackTest::more_, 6}}, kPaste},
      {"Left closes the sub-menu", {VK_UP, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN},
       {{&MenuTrackTest::more_, 6}}, kPaste},
      {"Escape leaves the bar highlighted, Down opens again", {VK_ESCAPE, VK_DOWN, VK_RETURN},
       {{&MenuTrackTest::edit_, 1}}, kUndo},
      {"a second Escape closes all", {VK_ESCAPE, VK_ESCAPE, VK_DOWN, VK_RETURN}, {}, 0},
      {"Right goes to the next pop-up of the bar", {VK_RIGHT, VK_RETURN}, {{&MenuTrackTest::view_, 2}},
       kGrid},
      {"Left goes to the previous one, round the end", {VK_LEFT, VK_LEFT, VK_RETURN},
       {{&MenuTrackTest::file_, 0}, {&MenuTrackTest::view_, 2}}, kGrid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen().clear();
    alt_with('E');
    for (int vk : c.keys) key(vk);
    pump();
    std::vector<std::vector<int64_t>> expected{init_menu(), init_popup(edit_, 1)};
    for (const auto& [popup, position] : c.more_popups) expected.push_back(init_popup(this->*popup, position));
    if (c.chosen != 0) expected.push_back(command(c.chosen));
    EXPECT_EQ(heard(), expected);
    EXPECT_EQ(pwin_top_level_windows(), windows_);  // every pop-up has gone
  }
}

// ---- the mouse ----

TEST_F(MenuTrackTest, TheMouseChoosesOpensSubMenusAndAClickOutsideChoosesNothing) {
  struct Case {
    const char* name;
    std::vector<PmenutrkTestStep> steps;  // after a click on Edit
    bool more_opens;
    uint32_t chosen;
  };
  const Case cases[] = {
      {"a click outside", {{kClickOutside, 0}}, false, 0},
      {"a click on a grey item, then outside", {{kClickItem, 1 << 8 | 3}, {kClickOutside, 0}}, false, 0},
      {"a click on a separator, then on Cut", {{kClickItem, 1 << 8 | 1}, {kClickItem, 1 << 8 | 2}}, false, kCut},
      {"over More, then a click on Beta", {{kMoveToItem, 1 << 8 | 6}, {kClickItem, 2 << 8 | 1}}, true, kBeta},
      {"a click on More, then on Alpha", {{kClickItem, 1 << 8 | 6}, {kClickItem, 2 << 8 | 0}}, true, kAlpha},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen().clear();
    click_bar(1);
    act(c.steps);
    pump();
    std::vector<std::vector<int64_t>> expected{init_menu(), init_popup(edit_, 1)};
    if (c.more_opens) expected.push_back(init_popup(more_, 6));
    if (c.chosen != 0) expected.push_back(command(c.chosen));
    EXPECT_EQ(heard(), expected);
    EXPECT_FALSE(pmenutrk_tracking());
  }
}

TEST_F(MenuTrackTest, TheHighlightFollowsTheKeysAndTheMouseInTheHighlightColour) {
  alt_with('E');
  key(VK_DOWN);  // Cut
  act({{kLookPixels, 1}, {kMoveToItem, 1 << 8 | 4}, {kLookPixels, 1}});
  pump();
  std::vector<ColorRef> after_keys(7, ppal_get_sys_color(4));  // the menu colour
  std::vector<ColorRef> after_mouse = after_keys;
  after_keys[2] = ppal_get_sys_color(13);  // the highlight
  after_mouse[4] = ppal_get_sys_color(13);
  EXPECT_EQ(g_log.looks, (std::vector<std::vector<ColorRef>>{after_keys, after_mouse}));
}

TEST_F(MenuTrackTest, AltAloneHighlightsTheBarsFirstItemUntilTheMenuCloses) {
  key(VK_MENU);
  act(kLookBar);
  pump();  // the input runs out: the menu closes
  pwin_send(frame_, kPmenutrkTestAct, kLookBar, 0);
  const ColorRef menu = ppal_get_sys_color(4), lit = ppal_get_sys_color(13);
  EXPECT_EQ(g_log.looks, (std::vector<std::vector<ColorRef>>{{lit, menu, menu}, {menu, menu, menu}}));
  EXPECT_EQ(heard(), (std::vector<std::vector<int64_t>>{init_menu()}));
}

// ---- pop-ups opened at a point ----

TEST_F(MenuTrackTest, APopupAtAPointStaysOnTheScreenAndStandsInFront) {
  const PPoint screen = pwin_screen_size();
  struct Case {
    const char* name;
    PPoint at;
    bool right_edge, bottom_edge;  // pushed back to that edge of the screen
  };
  const Case cases[] = {
      {"inside", {200, 150}, false, false},
      {"near the bottom-right corner", {screen.x - 4, screen.y - 4}, true, true},
      {"near the right edge", {screen.x - 10, 150}, true, false},
      {"off the top-left", {-50, -40}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen().clear();
    act(kLookFront);
    EXPECT_FALSE(pmenu_track_popup(edit_, c.at.x, c.at.y, frame_));
    EXPECT_TRUE(g_log.menu_open);
    EXPECT_NE(g_log.front, frame_);
    const PRect& r = g_log.front_rect;
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.right, screen.x);
    EXPECT_LE(r.bottom, screen.y);
    EXPECT_EQ(r.left, c.right_edge ? screen.x - (r.right - r.left) : std::max(0, c.at.x));
    EXPECT_EQ(r.top, c.bottom_edge ? screen.y - (r.bottom - r.top) : std::max(0, c.at.y));
    EXPECT_EQ(heard(), (std::vector<std::vector<int64_t>>{init_popup(edit_, 0)}));  // no MSG_INITMENU
    EXPECT_EQ(pwin_top_level_windows(), windows_);
  }
}

TEST_F(MenuTrackTest, AChoiceInAPopupAtAPointIsPostedAfterTheMenuHasClosed) {
  key(VK_UP);  // More
  key(VK_UP);  // Paste
  key(VK_RETURN);
  EXPECT_TRUE(pmenu_track_popup(edit_, 150, 150, frame_));
  EXPECT_EQ(heard(), (std::vector<std::vector<int64_t>>{init_popup(edit_, 0)}));
  EXPECT_FALSE(pmenutrk_tracking());
  pump();
  EXPECT_EQ(heard(), (std::vector<std::vector<int64_t>>{init_popup(edit_, 0), command(kPaste)}));
}

TEST_F(MenuTrackTest, APopupAtAPointClosesOnEscapeOrAClickOutside) {
  key(VK_ESCAPE);
  key(VK_RETURN);  // left for the window once the menu has gone
  EXPECT_FALSE(pmenu_track_popup(edit_, 150, 150, frame_));
  pump();
  act(kClickOutside);
  EXPECT_FALSE(pmenu_track_popup(edit_, 150, 150, frame_));
  pump();
  EXPECT_EQ(heard(), (std::vector<std::vector<int64_t>>{init_popup(edit_, 0), init_popup(edit_, 0)}));
  EXPECT_FALSE(pmenu_track_popup(edit_, 150, 150, 0));  // no owner
  EXPECT_FALSE(pmenu_track_popup(0, 150, 150, frame_));  // no menu
}

// ---- the look ----

TEST_F(MenuTrackTest, APopupOverItsWindowAsAPicture) {
  // Every kind of item: checked with the standard mark and with a bitmap,
  // grey, a hint, a sub-menu, a separator, and a column with a bar before it.
  const MenuId look = pmenu_create_popup();
  const GdiId bitmap = pbmp_create(10, 10, 32);
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 10; ++x) pbmp_set_raw(bitmap, x, y, (x + y) % 3 == 0 ? 0x00C00000 : 0x00FFFFFF);
  }
  pmenu_append(look, PMENU_CHECKED, 1, "&Checked\tCtrl+K");
  pmenu_append(look, 0, 2, "With a &bitmap");
  pmenu_set_item_bitmaps(look, 1, PMENU_BYPOSITION, 0, bitmap);
  pmenu_check(look, 1, PMENU_BYPOSITION | PMENU_CHECKED);
  pmenu_append(look, PMENU_GRAYED, 3, "&Grey\tF5");
  pmenu_append(look, PMENU_SEPARATOR, 0, nullptr);
  pmenu_append(look, PMENU_POPUP, more_, "&More");
  pmenu_append(look, PMENU_MENUBARBREAK, 4, "&Second column");
  pmenu_append(look, 0, 5, "&Plain");
  key(VK_DOWN);  // the first item highlighted
  act(kSavePicture);
  EXPECT_FALSE(pmenu_track_popup(look, 160, 180, frame_));
  pmenu_remove(look, 4, PMENU_BYPOSITION);  // More stays with Edit
  pmenu_destroy(look);
  pgdi_delete_object(bitmap);
}

}  // namespace
