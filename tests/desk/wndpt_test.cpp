// Window placement: presentation sizes and rectangles for the piece's
// settings, the maximised main window's caption states and the author
// menus over a full-screen presentation, stored window places, and the
// classic non-client metrics of a piece.
#include "desk/wndpt.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "../core/ndtest_util.h"
#include "core/fgroup.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/record.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/exmenu.h"
#include "engine/mnsys.h"
#include "flowline/tbar.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/posver.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"
#include "desk/wnd.h"
#include "tests/graphics/simtest_util.h"

namespace {

// The default metrics: caption C, sizing frame F, menu bar M.
constexpr int32_t kC = PWIN_CAPTION_HEIGHT;
// The client size of 992 x 713 asserted further down fixes these values: 1000 less two frames is
// 992, so kF is 4, and 740 less two frames less the caption is 713, so kC is 19.
constexpr int32_t kF = PWIN_FRAME_SIZING;
// One more than the caption, 20 with the default metrics. The expected rectangles below use it
// wherever a menu bar takes room.
constexpr int32_t kM = PWIN_CAPTION_HEIGHT + 1;
// The main window's frame: a caption and a sizing frame.
constexpr uint32_t kMainStyle = PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_THICKFRAME;

// Answers four zeros when the property is missing or is not exactly 8 bytes long, so a comparison
// with non-zero values fails instead of reading past the data.
std::array<int16_t, 4> stored_i16(NodeId icon, uint16_t property) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(icon, property, &length);
  std::array<int16_t, 4> out{};
  if (value && length == 8) std::memcpy(out.data(), value, 8);
  return out;
}

// A failed ASSERT leaves only this helper, not the test that called it, so the test runs on with
// whatever the property held before.
void store_i16(NodeId icon, uint16_t property, std::array<int16_t, 4> values) {
  ASSERT_EQ(ndgroup_set_prop(icon, property, values.data(), 8), 0);
}

// Each test starts with an empty piece in file 1 and a visible main window of 1000 x 740 at the
// screen's origin. The piece's settings and its stored presentation rectangle both go on the root
// node.
class WndptTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "placed.kvp"), 0);
    open_main({0, 0, 1000, 740});
  }
  // The main window closes first because the caption state's reset would otherwise move it. The
  // metrics and the system version are overrides that outlive a window, so both are cleared before
  // the world itself goes down.
  void TearDown() override {
    simtest::close_main_window(main_);
    // Without a main window only the state goes back: nothing moves.
    wndpt_reset_caption_state();
    if (tbar_current()) tbar_delete_toolbar(tbar_current());
    pwin_set_nc_metrics(nullptr);
    posver_set(nullptr);
    WorldTest::TearDown();
  }
  // Can be called again within a test to get another size. The old window is destroyed and taken
  // out of its registration before the new one is made, so the code under test never works with a
  // dead window.
  void open_main(const PRect& rect) {
    if (main_) {
      pwin_destroy(main_);
      main_set_window(0);
    }
    PWinCreate create{};
    create.class_name = "WndptTestMain";
    create.text = "main";
    create.rect = rect;
    create.style = kMainStyle;
    create.visible = true;
    main_ = pwin_create(create);
    main_set_window(main_);
  }
  // A tool bar of the height, shown or not.
  void toolbar(int32_t height, bool shown) {
    // Reuses the current bar if there is one, so a test can call this for each of its cases and
    // change only the height and the visibility.
    TbarId bar = tbar_current();
    if (!bar) {
      ASSERT_EQ(tbar_create_toolbar(main_, &bar), 1);
    }
    tbar_set_height(bar, height);
    tbar_show_toolbar(bar, shown ? 1 : 0);
  }
  void set(AttrId attr, int16_t value) { node_set_attr(root_, attr, value); }

  NodeId root_ = ndworld_node(1, NODE_ROOT);
  WindowId main_ = 0;
};

// Rectangles are compared as text, so a failure prints all four edges of both sides at once.
std::string describe(const PRect& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + "}";
}

// Each row sets a size code, a title bar setting and perhaps a stored rectangle, then checks three
// queries against it: the size alone, the stored rectangle, and the default rectangle that a
// presentation opens at.
TEST_F(WndptTest, SizeCodesGiveTheirSizesStoredRectanglesAndDefaults) {
  // The main window's client area is 992 x 713; the work area is the same
  // without a tool bar. The screen is 1024 x 768: a presentation 744 high
  // (768 less the caption less 5) is full screen.
  PRect client;
  ASSERT_TRUE(pwin_get_client_rect(main_, &client));
  // The table's numbers rest on this client area, so a change of the default metrics stops the
  // test here rather than in every row.
  ASSERT_EQ(client.right, 1000 - 2 * kF);
  ASSERT_EQ(client.bottom, 740 - kF - kC - kF);
  // Code 2, and codes without a size of their own, fill the client area less a sizing frame on
  // each side: 992 - 8 = 984 by 713 - 8 = 705.
  const int32_t other_w = client.right - 2 * kF, other_h = client.bottom - 2 * kF;
  // With a client height of 713 this is 712, the last row of the client area. A 512 x 342
  // presentation without a kept place therefore spans rows 712 to 1054, at x = -1.
  const int32_t low = client.bottom - 1;  // where a presentation without a kept place goes
  struct Case {
    const char* name;
    int16_t code;
    bool stored;
    // Width and height count only for code 2, and there by magnitude: -300 gives 300. The other
    // codes keep their own size and take just the corner, so {10, 20, 99, 99} with code 0 becomes
    // {10, 20, 522, 362}.
    std::array<int16_t, 4> property;  // x, y, width, height
    // In the default rectangle a title bar takes kC - 1 = 18 rows off the bottom, so code 3 at y =
    // 20 ends at 482 instead of 500. The row for code 2 with a stored size shows no such cut.
    int16_t title_bar;
    PPoint size;         // wndpt_size_for_code
    PRect stored_rect;   // wndpt_get_stored_rect
    PRect default_rect;  // wndpt_get_default_rect
    // True when the default rectangle uses the stored corner. It is false for a corner outside the
    // work area, such as x = 2000 in a width of 992, and for a full-screen height: code 13 is 870
    // high, above 744, so it goes to (-1, -1) despite its stored place.
    bool kept;
  } cases[] = {
      {"0 without a stored rectangle", 0, false, {}, 0, {512, 342}, {0, 0, 512, 342}, {-1, low, 511, low + 342}, false},
      {"0 stored", 0, true, {10, 20, 99, 99}, 0, {512, 342}, {10, 20, 522, 362}, {10, 20, 522, 362}, true},
      {"0 stored outside the work area", 0, true, {2000, 20, 5, 5}, 0, {512, 342}, {2000, 20, 2512, 362},
       {-1, low, 511, low + 342}, false},
      {"1: the screen", 1, false, {}, 0, {1024, 768}, {0, 0, 1024, 768}, {-1, -1, 1023, 767}, false},
      {"2 without a stored rectangle", 2, false, {}, 0, {other_w, other_h}, {0, 0, other_w, other_h},
       {-1, low, other_w - 1, low + other_h}, false},
      {"2 stored, sizes made positive", 2, true, {10, 20, -300, 200}, 1, {other_w, other_h}, {10, 20, 310, 220},
       {10, 20, 310, 220}, true},
      {"3 stored with a title bar", 3, true, {10, 20, 1, 1}, 1, {640, 480}, {10, 20, 650, 500},
       {10, 20, 650, 500 - (kC - 1)}, true},
      {"7", 7, false, {}, 0, {512, 384}, {0, 0, 512, 384}, {-1, low, 511, low + 384}, false},
      {"13: full screen by height", 13, true, {10, 20, 1, 1}, 0, {640, 870}, {10, 20, 650, 890}, {-1, -1, 639, 869},
       false},
      {"15", 15, false, {}, 1, {1152, 870}, {0, 0, 1152, 870}, {-1, -1, 1151, 869 - (kC - 1)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set(NODE_ATTR_SCREEN_SIZE, c.code);
    set(NODE_ATTR_TITLE_BAR, c.title_bar);
    // Removes what the previous row stored; otherwise a row without a rectangle would still find
    // one.
    ndgroup_delete_prop(root_, NODE_PROP_PRESENTATION_RECT);
    if (c.stored) store_i16(root_, NODE_PROP_PRESENTATION_RECT, c.property);
    const PPoint size = wndpt_size_for_code(c.code);
    EXPECT_EQ(size.x, c.size.x);
    EXPECT_EQ(size.y, c.size.y);
    PRect stored{};
    // The answer tells whether a property was found, but the rectangle is filled either way:
    // without one it is the code's size at (0, 0).
    EXPECT_EQ(wndpt_get_stored_rect(c.code, &stored), c.stored ? 1 : 0);
    EXPECT_EQ(describe(stored), describe(c.stored_rect));
    PRect usual{};
    EXPECT_EQ(wndpt_get_default_rect(&usual), c.kept);
    EXPECT_EQ(describe(usual), describe(c.default_rect));
  }
  // The setting holds 4 bits; other codes reach only the size query.
  for (int32_t unknown : {16, 99, -1}) {
    // These fall back to the same size as code 2.
    const PPoint size = wndpt_size_for_code(unknown);
    EXPECT_EQ(size.x, other_w) << unknown;
    EXPECT_EQ(size.y, other_h) << unknown;
  }
}

TEST_F(WndptTest, ACodeOfThreeWithoutAPieceIsAnsweredWhileNoneIsOpen) {
  // With the file closed there are no settings to read, yet the query must still fill in a usable
  // size. Only the size is checked, not the place or the answer.
  ASSERT_EQ(ndworld_close_file(1), 0);
  PRect rect{};
  wndpt_get_default_rect(&rect);
  EXPECT_EQ(rect.right - rect.left, WNDPT_DEFAULT_WIDTH);
  EXPECT_EQ(rect.bottom - rect.top, WNDPT_DEFAULT_HEIGHT);
}

// Walks the three caption states on a maximised window. With the default metrics the top edge is
// -4 + 1 - 19 - 20 = -42 with the menus off, -4 + 1 - 19 = -22 with them on, and -4 in the normal
// state. The other three edges stay a frame's width beyond the screen.
TEST_F(WndptTest, TheMaximisedMainWindowFollowsTheCaptionState) {
  pwin_maximize(main_);
  struct Case {
    int16_t state;
    PRect rect;
    // Set only for the state with the menus on. With the menus off the caption lies above the
    // screen too, but the query still answers false.
    bool caption_hidden;
  } cases[] = {
      {WNDPT_CAPTION_MENUS_OFF, {-kF, -kF + 1 - kC - kM, 1024 + kF, 768 + kF}, false},
      {WNDPT_CAPTION_MENUS_ON, {-kF, -kF + 1 - kC, 1024 + kF, 768 + kF}, true},
      {WNDPT_CAPTION_NORMAL, {-kF, -kF, 1024 + kF, 768 + kF}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    wndpt_set_caption_state(c.state);
    PRect rect{};
    pwin_get_rect(main_, &rect);
    EXPECT_EQ(describe(rect), describe(c.rect));
    EXPECT_EQ(wndpt_is_main_caption_hidden(), c.caption_hidden);
    PWinMinMax info{};
    // The limits handed to the window layer must describe the rectangle the window really got, or
    // the next maximise would put it elsewhere. For the menus-off state that is position (-4, -42)
    // and size 1032 x 814.
    wndpt_get_min_max_info(&info);
    EXPECT_EQ(info.max_position.x, c.rect.left);
    EXPECT_EQ(info.max_position.y, c.rect.top);
    EXPECT_EQ(info.max_size.x, c.rect.right - c.rect.left);
    EXPECT_EQ(info.max_size.y, c.rect.bottom - c.rect.top);
    EXPECT_EQ(info.min_track.x, 200);
    EXPECT_EQ(info.min_track.y, 50);
    wndpt_update_system_menu_bar();
    // The system menu belongs in the menu bar in both states that push the caption off the screen,
    // since its usual place is then out of reach.
    EXPECT_EQ(mnsys_is_attached(), c.state != WNDPT_CAPTION_NORMAL ? 1 : 0);
  }
  // A main window that is not maximised is left where it is.
  pwin_restore(main_);
  PRect before{};
  pwin_get_rect(main_, &before);
  wndpt_set_caption_state(WNDPT_CAPTION_MENUS_OFF);
  PRect after{};
  pwin_get_rect(main_, &after);
  EXPECT_EQ(describe(after), describe(before));
  EXPECT_FALSE(wndpt_is_main_caption_hidden());
}

TEST_F(WndptTest, AFullScreenPieceRunsOverTheMainCaptionAndAuthorMenusKeepItInPlace) {
  set(NODE_ATTR_SCREEN_SIZE, WNDPT_SIZE_SCREEN);
  // A height of 0 lets the bar count as shown without taking any rows, so the bar's visibility can
  // be followed below without shifting the rectangles.
  toolbar(0, true);
  pwin_maximize(main_);
  // The frozen state decides the outcome: a running full-screen piece gets the menus off, while
  // the paused one in the next test gets them on.
  exkernel_set_frozen(0);  // running
  sim_show_window(0);
  const WindowId presentation = sim_get_window();
  ASSERT_NE(presentation, 0u);
  wndpt_place_presentation(presentation);
  PRect rect{};
  pwin_get_rect(presentation, &rect);
  // The window starts one pixel outside on the left and at the top, while its client area still
  // measures the full 1024 x 768.
  EXPECT_EQ(rect.left, -1);
  EXPECT_EQ(rect.top, -1);
  PPoint client{};
  wnd_get_client_size(presentation, &client);
  EXPECT_EQ(client.x, 1024);
  EXPECT_EQ(client.y, 768);
  EXPECT_EQ(wndpt_get_caption_state(), WNDPT_CAPTION_MENUS_OFF);
  PRect main_rect{};
  pwin_get_rect(main_, &main_rect);
  EXPECT_EQ(main_rect.top, -kF - (kC + kM - 1)) << "moved up by the caption and menu bar less 1";
  EXPECT_TRUE(wndpt_presentation_hides_menu());
  EXPECT_FALSE(wndpt_is_main_caption_hidden());

  // Compared in screen coordinates because the main window itself moves: its top goes from -42 to
  // -22 when the menus come back, so the presentation's place within it has to change by the same
  // amount the other way.
  PRect on_screen{};
  pwin_get_screen_rect(presentation, &on_screen);
  wndpt_set_main_caption_hidden(true);  // the author menus come back
  EXPECT_EQ(wndpt_get_caption_state(), WNDPT_CAPTION_MENUS_ON);
  EXPECT_TRUE(wndpt_is_main_caption_hidden());
  EXPECT_EQ(tbar_is_shown(tbar_current()), 1);
  PRect now{};
  pwin_get_screen_rect(presentation, &now);
  EXPECT_EQ(describe(now), describe(on_screen)) << "the presentation stays where it is on the screen";
  for (WindowId w : pwin_top_level_windows()) EXPECT_NE(pwin_get_class(w), "KVP_COVER") << "the cover is gone";

  wndpt_set_main_caption_hidden(false);
  // Hiding the caption state again leads back to the menus-off state, not to the normal one,
  // because the full-screen presentation is still there.
  EXPECT_EQ(wndpt_get_caption_state(), WNDPT_CAPTION_MENUS_OFF);
  EXPECT_EQ(tbar_is_shown(tbar_current()), 0) << "the tool bar goes with the author menus";
  pwin_get_screen_rect(presentation, &now);
  EXPECT_EQ(describe(now), describe(on_screen));

  // Restoring the main window puts the presentation at its client area's
  // top-left, less the border.
  wndpt_on_main_restore();
  pwin_get_rect(presentation, &rect);
  EXPECT_EQ(rect.left, -PWIN_FRAME_BORDER);
  EXPECT_EQ(rect.top, 1 - PWIN_FRAME_BORDER - kC);

  // The presentation goes first, then the reset. The main window is still maximised here, so
  // unlike in TearDown the reset moves it, back to a top of -4.
  sim_destroy_window(0, 0);
  wndpt_reset_caption_state();
  pwin_get_rect(main_, &main_rect);
  EXPECT_EQ(main_rect.top, -kF);
}

TEST_F(WndptTest, APausedFullScreenPieceShowsTheAuthorMenus) {
  set(NODE_ATTR_SCREEN_SIZE, WNDPT_SIZE_SCREEN);
  set(NODE_ATTR_TITLE_BAR, 1);
  pwin_maximize(main_);
  exkernel_set_frozen(1);
  sim_show_window(0);
  const WindowId presentation = sim_get_window();
  wndpt_place_presentation(presentation);
  EXPECT_EQ(wndpt_get_caption_state(), WNDPT_CAPTION_MENUS_ON);
  EXPECT_EQ(mnsys_is_attached(), 1) << "the presentation's system menu is in the main menu bar";
  PRect rect{};
  pwin_get_rect(presentation, &rect);
  // With a title bar the window has a caption above its client area, so the insets are added to
  // find where the client area starts: x = -1, y = 0.
  PRect insets{};
  wnd_get_frame_insets(presentation, &insets);
  EXPECT_EQ(rect.left + insets.left, -1) << "the client area is offset, not the window";
  EXPECT_EQ(rect.top + insets.top, 0);
  // The fixture's own TearDown does not undo the frozen state, so the test puts it back itself.
  exkernel_set_frozen(0);
}

TEST_F(WndptTest, AWindowedPresentationLeavesRoomForItsMenuBar) {
  struct Case {
    int16_t menu_bar;
    int16_t overlay;
    bool win95;
    // With kM = 20 the rows expect 480, 460, 459, 461 and 459. The Windows 95 version gives one
    // row more for a plain menu bar, but makes no difference once the menu lies over the display.
    int32_t client_height;  // of a 640 x 480 presentation
  } cases[] = {
      {0, 0, false, 480},
      {1, 0, false, 480 - kM},
      {1, 1, false, 480 - kM - 1},
      {1, 0, true, 480 - kM + 1},
      {1, 1, true, 480 - kM - 1},
  };
  set(NODE_ATTR_SCREEN_SIZE, WNDPT_SIZE_640_480);
  // Only the corner (30, 40) matters here; the size 1 x 1 is ignored because this code has its own
  // 640 x 480.
  store_i16(root_, NODE_PROP_PRESENTATION_RECT, {30, 40, 1, 1});
  const PosVersion win95{true, POSVER_WINDOWS, 4, 0, 0x80000004u};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.menu_bar << c.overlay << c.win95);
    posver_set(c.win95 ? &win95 : nullptr);
    set(NODE_ATTR_MENU_BAR, c.menu_bar);
    set(NODE_ATTR_OVERLAY_MENU, c.overlay);
    sim_show_window(0);
    const WindowId presentation = sim_get_window();
    wndpt_place_presentation(presentation);
    PRect rect{};
    pwin_get_rect(presentation, &rect);
    EXPECT_EQ(rect.left, 30);
    EXPECT_EQ(rect.top, 40);
    PRect insets{};
    wnd_get_frame_insets(presentation, &insets);
    // The window layer has no menu bars: the menu's height shows as client.
    const int32_t menu = c.menu_bar ? kC : 0;
    // Takes the frame and the menu's 19 rows off the window's height. In the second row 479 rows
    // remain inside the frame, and 479 - 19 = 460.
    EXPECT_EQ(rect.bottom - rect.top - insets.top - insets.bottom - menu, c.client_height);
    EXPECT_EQ(wndpt_get_caption_state(), WNDPT_CAPTION_NORMAL);
    // The run-time menu bar is told whether it lies over the display.
    EXPECT_EQ(exmenu_menu_bar_setting_shown(), c.menu_bar);
    // Without a menu bar the overlay flag is told as 1 whatever the setting holds. It is 0 only
    // for a menu bar that does not overlay.
    EXPECT_EQ(exmenu_menu_bar_setting_overlay(), c.overlay || !c.menu_bar ? 1 : 0);
    // The next row changes the settings, so it needs a fresh window made from them.
    sim_destroy_window(0, 0);
  }
}

TEST_F(WndptTest, APaletteStoredAtTheOriginOpensAtItsDefault) {
  const RecordKey record = ndworld_key(1, record_find_free_number(ndworld_key(1, 1)));
  // A stored (0, 0) counts as no place at all, so the tool box gets its default, x = 992 - 151 =
  // 841. The negative x of the next field is a real place and comes back unchanged.
  ASSERT_EQ(fg_put_point16(record, WNDPT_FIELD_TOOLBOX, 0, 0), 0);
  ASSERT_EQ(fg_put_point16(record, WNDPT_FIELD_FILLS, -5, 7), 0);
  PRect client{};
  pwin_get_client_rect(main_, &client);
  struct Case {
    uint16_t field;
    PPoint expected;
  } cases[] = {
      {WNDPT_FIELD_TOOLBOX, {client.right - 151, 5}},
      {WNDPT_FIELD_FILLS, {-5, 7}},  // stored
      {WNDPT_FIELD_LINES, {client.right - 153, 69}},
      {WNDPT_FIELD_MODES, {client.right - 222, 69}},
      {WNDPT_FIELD_TEXT_STYLES, {200, 200}},
      {WNDPT_FIELD_ALIGNMENT, {client.right - 309, 69}},
  };
  for (const Case& c : cases) {
    const PPoint p = wndpt_get_palette_position(record, c.field);
    EXPECT_EQ(p.x, c.expected.x) << c.field;
    EXPECT_EQ(p.y, c.expected.y) << c.field;
  }
  // The colour palette by the client area's bottom, on both sides of 600.
  for (int32_t bottom : {600, 601}) {
    SCOPED_TRACE(bottom);
    // The height adds back two frames and the caption, so the client area ends exactly at the
    // wanted row: 627 for 600. Its width is 900 - 8 = 892, which puts the palette at (390, 69) for
    // 600 and at (608, 317) for 601.
    open_main({0, 0, 900, bottom + kF + kC + kF});
    pwin_get_client_rect(main_, &client);
    ASSERT_EQ(client.bottom, bottom);
    const PPoint p = wndpt_get_palette_position(record, WNDPT_FIELD_COLOURS);
    EXPECT_EQ(p.x, bottom <= 600 ? client.right - 502 : client.right - 284);
    EXPECT_EQ(p.y, bottom <= 600 ? 69 : 317);
  }
}

TEST_F(WndptTest, IconWindowRectanglesAreStoredInWorkAreaCoordinates) {
  // Moves the client area's origin to (54, 83), so that x and y offsets differ and a mix-up of the
  // two shows.
  pwin_move(main_, 50, 60);
  const PPoint origin = pwin_client_to_screen(main_, {0, 0});
  const NodeId icon = root_;
  constexpr uint16_t kProperty = 50;
  struct Case {
    bool toolbar_shown;
    int32_t flag;
    int32_t both;
  } cases[] = {{false, 0, 0}, {false, 0, 1}, {false, 1, 1}, {true, 0, 1}, {true, 1, 0}, {true, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.toolbar_shown << c.flag << c.both);
    toolbar(30, c.toolbar_shown);
    // The flag brings in the client origin, while a shown tool bar counts in y with or without it.
    // With the bar, the flag and both set, the offsets are 54 and 113, and {300, 200, 500, 400} is
    // stored as {246, 87, 446, 287}.
    const int32_t dx = c.flag ? origin.x : 0;
    const int32_t dy = (c.toolbar_shown ? 30 : 0) + (c.flag ? origin.y : 0);
    const PRect given{300, 200, 500, 400};
    ASSERT_EQ(wndpt_set_icon_window_rect(icon, kProperty, given, c.flag, c.both), 0);
    const std::array<int16_t, 4> stored = stored_i16(icon, kProperty);
    EXPECT_EQ(stored[0], 300 - dx);
    EXPECT_EQ(stored[1], 200 - dy);
    // The last argument decides whether the right and bottom edges are converted too. Reading must
    // be given the same flags as storing, or the rectangle does not come back as it was.
    EXPECT_EQ(stored[2], c.both ? 500 - dx : 500);
    EXPECT_EQ(stored[3], c.both ? 400 - dy : 400);
    PRect back{};
    ASSERT_EQ(wndpt_get_icon_window_rect(icon, kProperty, &back, c.flag, c.both), 1);
    EXPECT_EQ(describe(back), describe(given));
    const PPoint p = wndpt_work_area_to_screen({7, 8}, c.flag);
    EXPECT_EQ(p.x, 7 + dx);
    EXPECT_EQ(p.y, 8 + dy);
    const PPoint q = wndpt_screen_to_work_area(p, c.flag);
    EXPECT_EQ(q.x, 7);
    EXPECT_EQ(q.y, 8);
  }
  PRect untouched{1, 2, 3, 4};
  // Nothing is stored under 51, so the answer is 0 and the caller's rectangle must keep its
  // values.
  EXPECT_EQ(wndpt_get_icon_window_rect(icon, 51, &untouched, 1, 1), 0);
  EXPECT_EQ(describe(untouched), describe({1, 2, 3, 4}));
}

TEST_F(WndptTest, IconWindowRectanglesAtTheLimitsOfSixteenBits) {
  pwin_move(main_, 50, 60);
  toolbar(30, true);
  const PPoint origin = pwin_client_to_screen(main_, {0, 0});
  store_i16(root_, 50, {INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX});
  PRect rect{};
  ASSERT_EQ(wndpt_get_icon_window_rect(root_, 50, &rect, 1, 1), 1);
  // The sums are made in 32 bits and may leave the 16-bit range: the right edge becomes 32767 + 54
  // = 32821 and the bottom 32767 + 83 + 30 = 32880.
  EXPECT_EQ(describe(rect), describe({INT16_MIN + origin.x, INT16_MIN + origin.y + 30, INT16_MAX + origin.x,
                                      INT16_MAX + origin.y + 30}));
  // Storing holds each value at the 16-bit limits.
  ASSERT_EQ(wndpt_set_icon_window_rect(root_, 50, {INT32_MIN, -40000, 40000, INT32_MAX}, 1, 1), 0);
  // The offsets come off before the limit applies: 40000 - 54 = 39946 is still too large and
  // becomes 32767, while INT32_MIN less 54 must not wrap round to a positive value.
  const std::array<int16_t, 4> stored = stored_i16(root_, 50);
  EXPECT_EQ(stored[0], INT16_MIN);
  EXPECT_EQ(stored[1], INT16_MIN);
  EXPECT_EQ(stored[2], INT16_MAX);
  EXPECT_EQ(stored[3], INT16_MAX);
  // Conversions of points at the 32-bit limits are held there.
  EXPECT_EQ(wndpt_work_area_to_screen({INT32_MAX, INT32_MAX}, 1).y, INT32_MAX);
  EXPECT_EQ(wndpt_screen_to_work_area({INT32_MIN, INT32_MIN}, 1).x, INT32_MIN);
  // A short property is not a rectangle.
  const uint8_t short_value[4] = {1, 2, 3, 4};
  ASSERT_EQ(ndgroup_set_prop(root_, 50, short_value, sizeof short_value), 0);
  EXPECT_EQ(wndpt_get_icon_window_rect(root_, 50, &rect, 0, 0), 0);
}

TEST_F(WndptTest, ThePresentationRectangleIsStoredWhenItDiffersFromTheDefault) {
  set(NODE_ATTR_SCREEN_SIZE, WNDPT_SIZE_640_480);
  sim_show_window(0);
  const WindowId presentation = sim_get_window();
  // The move makes the place differ from the default. What is stored is the window's corner with
  // the code's 640 x 480, not the outer size including the frame.
  pwin_move(presentation, 33, 44);
  wndpt_store_presentation_rect(presentation);
  std::array<int16_t, 4> stored = stored_i16(root_, NODE_PROP_PRESENTATION_RECT);
  EXPECT_EQ(stored[0], 33);
  EXPECT_EQ(stored[1], 44);
  EXPECT_EQ(stored[2], 640);
  EXPECT_EQ(stored[3], 480);
  PRect usual{};
  EXPECT_TRUE(wndpt_get_default_rect(&usual));
  EXPECT_EQ(usual.left, 33);
  EXPECT_EQ(usual.top, 44);
  // Placed again from its stored place, the window stays where it was:
  // the place is the window's corner, not its client area's.
  PRect before{}, after{};
  pwin_get_rect(presentation, &before);
  // Placed three times, so that an offset of a border or caption added at each placing would build
  // up and show.
  for (int i = 0; i < 3; ++i) sim_place_window(0);
  pwin_get_rect(presentation, &after);
  EXPECT_EQ(describe(after), describe(before));
  sim_destroy_window(0, 0);
}

// Each row sets the user's metrics, saves them, applies the classic ones and restores. A value
// goes back only if it is still the classic one: after the menu height becomes 15, closing gives
// 22 and 2 back for caption and border but leaves the 15.
TEST_F(WndptTest, ClassicMetricsComeBackAtCloseExceptOnesChangedMeanwhile) {
  const PWinNcMetrics user{22, 21, 2, 16};
  struct Case {
    const char* name;
    bool old_shell;
    int16_t setting;
    bool changed_meanwhile;  // the menu height is changed while the piece is open
    PWinNcMetrics while_open;
    PWinNcMetrics after_close;
  } cases[] = {
      {"on", false, 1, false, {20, 17, 1, 16}, user},
      {"on, menu changed", false, 1, true, {20, 17, 1, 16}, {22, 15, 2, 16}},
      {"off", false, 0, false, user, user},
      {"old shell", true, 1, false, user, user},
  };
  const PosVersion nt351{true, POSVER_NT, 3, 51, 0x00003303u};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The version is set before anything else because it decides whether the classic metrics
    // apply: under NT 3.51 they stay off even with the setting on.
    posver_set(c.old_shell ? &nt351 : nullptr);
    pwin_set_nc_metrics(&user);
    // Has to come before the classic metrics are set, or the restore would have only those to go
    // back to.
    wndpt_save_metrics();
    set(NODE_ATTR_CLASSIC_METRICS, c.setting);
    wndpt_set_classic_metrics();
    PWinNcMetrics m = pwin_get_nc_metrics();
    EXPECT_EQ(m.caption_height, c.while_open.caption_height);
    EXPECT_EQ(m.menu_height, c.while_open.menu_height);
    EXPECT_EQ(m.border_width, c.while_open.border_width);
    if (c.changed_meanwhile) {
      // 15 is neither the user's 21 nor the classic 17, so the final check can tell which of the
      // three survived.
      m.menu_height = 15;
      pwin_set_nc_metrics(&m);
    }
    wndpt_restore_metrics();
    m = pwin_get_nc_metrics();
    EXPECT_EQ(m.caption_height, c.after_close.caption_height);
    EXPECT_EQ(m.menu_height, c.after_close.menu_height);
    EXPECT_EQ(m.border_width, c.after_close.border_width);
  }
}

TEST_F(WndptTest, ClassicMetricsChangeTheFramesTheWindowLayerMeasures) {
  set(NODE_ATTR_CLASSIC_METRICS, 1);
  wndpt_save_metrics();
  wndpt_set_classic_metrics();
  // The menu bar's height is the metric plus 1, the same relation that kM has to the default
  // caption height.
  EXPECT_EQ(wnd_get_menu_bar_height(), WNDPT_CLASSIC_MENU + 1);
  const PRect insets = pwin_frame_insets(kMainStyle, true);
  EXPECT_EQ(insets.top, kF + WNDPT_CLASSIC_CAPTION);
  wndpt_restore_metrics();
  EXPECT_EQ(pwin_frame_insets(kMainStyle, true).top, kF + kC);
  EXPECT_EQ(wnd_get_menu_bar_height(), kM);
}

}  // namespace
