// The frame's behaviour under the mouse, driven through pinput as the back
// end drives it: a caption drags its window, a sizing border sizes it
// within its limits, the close box closes it, a press activates and raises
// the window it lands in, and what a window uncovers is repainted.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/pbmp.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/prgn.h"
#include "tests/platform/pwintest_util.h"

namespace {

using pwintest::kClass;
using pwintest::seen_windows;
using pwintest::watched;

constexpr uint32_t kFramed = PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU | PWIN_STYLE_THICKFRAME;
constexpr uint32_t kChildFramed = PWIN_STYLE_CHILD | PWIN_STYLE_CLIPSIBLINGS | kFramed;

// A window that answers its limits from its properties, gives up the drag
// when it moves (prop "cancel": MSG_CANCELMODE to itself) and answers
// MSG_MOUSEACTIVATE from prop "mouse" when there is one.
int32_t pwinnc_test_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  int32_t value = 0;
  if (message == MSG_GETMINMAXINFO) {
    if (PWinMinMax* limits = pwin_minmax_block(lparam)) {
      limits->min_track = {100, 80};
      limits->max_track = {300, 250};
    }
    return 0;
  }
  if (message == MSG_MOVE && pwin_get_prop(window, "cancel", &value)) pwin_send(window, MSG_CANCELMODE, 0, 0);
  if (message == MSG_MOUSEACTIVATE && pwin_get_prop(window, "mouse", &value)) return value;
  return pwintest::recording_proc(window, message, wparam, lparam);
}

constexpr const char* kPwinncClass = "TestFramed";

class PwinncTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (!pwin_class_exists(kPwinncClass)) pwin_register_class({kPwinncClass, pwinnc_test_proc, 0, 0, 0, 0});
  }
  // The person presses at from, moves to to in two steps and lets go
  // there (keys given with the press, before the drag's first turn).
  static void drag(PPoint from, PPoint to, int key = 0, bool quick = false) {
    if (quick) {  // pressed, moved and let go before the press is handled
      pinput_mouse_button(VK_LBUTTON, true, from);
      pinput_mouse_move(to);
      pinput_mouse_button(VK_LBUTTON, false, to);
      pwin_pump();
      return;
    }
    const uint32_t now = pclock_tick_ms();
    pinput_script_move(now + 5, {(from.x + to.x) / 2, (from.y + to.y) / 2});
    pinput_script_move(now + 25, to);
    pinput_script_button(now + 45, VK_LBUTTON, false, to);
    pinput_mouse_button(VK_LBUTTON, true, from);
    if (key != 0) pinput_key(key, true);
    pwin_pump();
    if (key != 0) pinput_key(key, false);
    // A drag ended early leaves the rest of the script and the button.
    pinput_script_clear();
    if (pinput_key_down(VK_LBUTTON)) pinput_mouse_button(VK_LBUTTON, false, to);
    pwin_pump();
  }
  static PRect rect_of(WindowId w) {
    PRect r{};
    pwin_get_rect(w, &r);
    return r;
  }
  static PPoint caption_point(WindowId w) {
    PRect screen{};
    pwin_get_screen_rect(w, &screen);
    return {screen.left + 40, screen.top + 10};
  }
};

TEST_F(PwinncTest, DraggingTheCaptionMovesTheWindowAndEscapeOrCancelPutsItBack) {
  struct Case {
    const char* label;
    bool child;
    int key;
    bool cancel_on_move;
    bool quick;
    bool moves;
  };
  const Case cases[] = {
      {"a top-level window", false, 0, false, false, true},
      {"a child window in its parent", true, 0, false, false, true},
      {"a quick drag, let go before it is handled", true, 0, false, true, true},
      {"Enter ends the drag where it is", false, VK_RETURN, false, false, true},
      {"Escape puts it back", false, VK_ESCAPE, false, false, false},
      {"a cancelled drag puts it back", true, 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const WindowId parent = make(kClass, {0, 0, 800, 600}, 0, PWIN_STYLE_POPUP);
    const WindowId w = c.child ? pwin_create({kPwinncClass, "", {50, 60, 250, 210}, parent, 0, kChildFramed, true})
                               : make(kPwinncClass, {50, 60, 250, 210}, 0, kFramed);
    if (c.cancel_on_move) pwin_set_prop(w, "cancel", 1);
    const PRect before = rect_of(w);
    const PPoint from = caption_point(w);
    ASSERT_EQ(pwin_frame_hit_test(w, from), PWIN_HIT_CAPTION);
    drag(from, {from.x + 70, from.y + 40}, c.key, c.quick);
    const PRect after = rect_of(w);
    const int32_t dx = c.moves ? 70 : 0;
    const int32_t dy = c.moves ? 40 : 0;
    if (c.key == VK_RETURN) {  // ended at the first turn, halfway
      EXPECT_EQ(after.left, before.left + 35);
      EXPECT_EQ(after.top, before.top + 20);
    } else {
      EXPECT_EQ(after.left, before.left + dx);
      EXPECT_EQ(after.top, before.top + dy);
    }
    EXPECT_EQ(after.right - after.left, before.right - before.left) << "a move keeps the size";
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_EQ(pwin_get_capture(), 0u) << "the drag lets the mouse go";
    // Carries on: a second drag moves it again from where it is.
    pwin_remove_prop(w, "cancel");
    const PPoint again = caption_point(w);
    drag(again, {again.x - 10, again.y + 5});
    EXPECT_EQ(rect_of(w).left, after.left - 10);
    EXPECT_EQ(rect_of(w).top, after.top + 5);
    pwin_destroy(parent);
    if (!c.child) pwin_destroy(w);
  }
}

TEST_F(PwinncTest, DraggingASizingBorderSizesTheWindowWithinItsLimits) {
  // The window's limits: 100 x 80 to 300 x 250.
  struct Case {
    const char* label;
    PPoint press;  // window coordinates of the 200 x 150 window
    PPoint travel;
    PRect expected;  // in screen coordinates, the window at (100, 100)
  };
  const Case cases[] = {
      {"the right border wider", {198, 75}, {50, 0}, {100, 100, 350, 250}},
      {"the right border narrower than the least", {198, 75}, {-150, 0}, {100, 100, 200, 250}},
      {"the bottom right corner past the most", {198, 148}, {500, 500}, {100, 100, 400, 350}},
      {"the left border out, the right edge stays", {1, 75}, {-30, 0}, {70, 100, 300, 250}},
      {"the top border down past the least", {100, 1}, {0, 120}, {100, 170, 300, 250}},
      {"the bottom left corner", {1, 148}, {20, 30}, {120, 100, 300, 280}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const WindowId w = make(kPwinncClass, {100, 100, 300, 250}, 0, kFramed);
    const PPoint from{100 + c.press.x, 100 + c.press.y};
    const int32_t hit = pwin_frame_hit_test(w, from);
    ASSERT_GE(hit, PWIN_HIT_LEFT);
    ASSERT_LE(hit, PWIN_HIT_BOTTOMRIGHT);
    drag(from, {from.x + c.travel.x, from.y + c.travel.y});
    const PRect r = rect_of(w);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    pwin_destroy(w);
  }
}

TEST_F(PwinncTest, TheCloseBoxIsDrawnAndAClickOnItSendsTheCloseCommand) {
  watched() = {MSG_SYSCOMMAND, MSG_CLOSE};
  struct Case {
    const char* label;
    uint32_t style;
    bool disabled;
    bool release_on_box;
    bool quick;  // let go before the press is dispatched
    bool closes;
  };
  const Case cases[] = {
      {"a click on the box", kFramed, false, true, false, true},
      {"a quick click on the box", kFramed, false, true, true, true},
      {"let go off the box", kFramed, false, false, false, false},
      {"let go off the box quickly", kFramed, false, false, true, false},
      {"the Close command disabled", kFramed, true, true, false, false},
      {"no system menu, no box", PWIN_STYLE_CAPTION | PWIN_STYLE_THICKFRAME, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pwintest::seen().clear();
    const WindowId w = make(kPwinncClass, {100, 100, 300, 250}, 0, c.style);
    if (c.disabled) pwin_system_menu_enable(w, PWIN_SC_CLOSE, false);
    pwin_pump();
    const bool has_box = c.style & PWIN_STYLE_SYSMENU;
    PRect box{};
    EXPECT_EQ(pwin_close_box_rect(w, &box), has_box);
    // Where a box has its middle on a window of this size.
    const PPoint middle = has_box ? PPoint{100 + (box.left + box.right) / 2, 100 + (box.top + box.bottom) / 2}
                                  : PPoint{100 + 200 - 14, 100 + 13};
    EXPECT_EQ(pwin_frame_hit_test(w, middle), has_box ? PWIN_HIT_CLOSE : PWIN_HIT_CAPTION);
    const ColorRef face = ppal_get_sys_color(15);
    EXPECT_EQ(pbmp_get_color(pgdi_screen_bitmap(), 100 + box.left + 1, 100 + box.top + 1) == face, has_box)
        << "the box is drawn on the caption";
    const PPoint release = c.release_on_box ? middle : PPoint{middle.x - 80, middle.y};
    if (!c.quick) pinput_script_button(pclock_tick_ms() + 15, VK_LBUTTON, false, release);
    pinput_mouse_button(VK_LBUTTON, true, middle);
    if (c.quick) pinput_mouse_button(VK_LBUTTON, false, release);
    pwin_pump();
    EXPECT_EQ(pwin_is_window(w), !c.closes);
    // The close command, then the close message (a press on a caption
    // without a box asks for a move instead).
    std::vector<uint32_t> closing;
    for (const pwintest::Seen& s : pwintest::seen()) {
      if (s.message == MSG_CLOSE || (s.message == MSG_SYSCOMMAND && (s.wparam & 0xFFF0) == PWIN_SC_CLOSE)) {
        closing.push_back(s.message);
      }
    }
    const std::vector<uint32_t> expected =
        c.closes ? std::vector<uint32_t>{MSG_SYSCOMMAND, MSG_CLOSE} : std::vector<uint32_t>{};
    EXPECT_EQ(closing, expected);
    EXPECT_EQ(pwin_get_capture(), 0u);
    if (pwin_is_window(w)) pwin_destroy(w);
  }
}

TEST_F(PwinncTest, APressActivatesAndRaisesItsWindowWithItsOwnedWindows) {
  watched() = {MSG_CHILDACTIVATE, MSG_LBUTTONDOWN, MSG_NCLBUTTONDOWN};
  const WindowId back = make(kPwinncClass, {100, 100, 400, 400}, 0, kFramed);
  const WindowId owned = make(kPwinncClass, {350, 350, 450, 450}, 0, kFramed, true, back);
  const WindowId front = make(kPwinncClass, {200, 200, 600, 500}, 0, kFramed);
  pwin_activate(front);
  ASSERT_EQ(pwin_top_level_z_order().front(), front);
  // A click in the client area of the window behind.
  pinput_mouse_button(VK_LBUTTON, true, pwin_client_to_screen(back, {10, 10}));
  pinput_mouse_button(VK_LBUTTON, false, pwin_client_to_screen(back, {10, 10}));
  pwin_pump();
  EXPECT_EQ(pwin_get_active(), back);
  const std::vector<WindowId> order = pwin_top_level_z_order();
  const auto at = [&](WindowId w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  EXPECT_LT(at(owned), at(back)) << "the owned window stays in front";
  EXPECT_LT(at(back), at(front));
  EXPECT_TRUE(pwin_caption_active(back));
  EXPECT_FALSE(pwin_caption_active(front));

  // Captioned children: a press on the caption of the one behind raises
  // and activates it (and so does one in the client area).
  const WindowId a = pwin_create({kPwinncClass, "", {10, 10, 210, 160}, back, 0, kChildFramed, true});
  const WindowId b = pwin_create({kPwinncClass, "", {60, 60, 260, 210}, back, 0, kChildFramed, true});
  pwin_bring_to_front(b);
  EXPECT_TRUE(pwin_caption_active(b));
  EXPECT_FALSE(pwin_caption_active(a));
  pwintest::seen().clear();
  const PPoint on_a = caption_point(a);
  pinput_mouse_button(VK_LBUTTON, true, on_a);
  pwin_pump();
  EXPECT_EQ(pwin_window_before(a), 0u) << "raised among its siblings";
  EXPECT_EQ(seen_windows(MSG_CHILDACTIVATE), std::vector<WindowId>{a});
  EXPECT_TRUE(pwin_caption_active(a));
  EXPECT_FALSE(pwin_caption_active(b));
  EXPECT_EQ(seen_windows(MSG_NCLBUTTONDOWN), std::vector<WindowId>{a});
  pinput_mouse_button(VK_LBUTTON, true, pwin_client_to_screen(b, {150, 120}));
  pinput_mouse_button(VK_LBUTTON, false, pwin_client_to_screen(b, {150, 120}));
  pwin_pump();
  EXPECT_EQ(pwin_window_before(b), 0u);
  EXPECT_TRUE(pwin_caption_active(b));

  // A window that answers not to be activated, and to eat the press.
  pwin_set_prop(front, "mouse", PWIN_MA_NOACTIVATEANDEAT);
  pwintest::seen().clear();
  pinput_mouse_button(VK_LBUTTON, true, pwin_client_to_screen(front, {300, 250}));
  pinput_mouse_button(VK_LBUTTON, false, pwin_client_to_screen(front, {300, 250}));
  pwin_pump();
  EXPECT_EQ(pwin_get_active(), back);
  EXPECT_TRUE(seen_windows(MSG_LBUTTONDOWN).empty()) << "the press is eaten";
}

// Hiding, destroying or moving a window in front repaints exactly what it
// uncovers of the window behind, and nothing else of it.
TEST_F(PwinncTest, WhatAWindowUncoversIsInvalidatedAndNothingElse) {
  struct Case {
    const char* label;
    int kind;  // 0 hide, 1 destroy, 2 move
  };
  const Case cases[] = {{"hidden", 0}, {"destroyed", 1}, {"moved", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A main window, a red child filling it (a map in the main window),
    // and a box owned by the main window over the child.
    const WindowId main = make(kPwinncClass, {0, 0, 600, 500}, 0, PWIN_STYLE_POPUP);
    const WindowId below = pwin_create({pwintest::kRedClass, "", {0, 0, 600, 500}, main, 0, PWIN_STYLE_CHILD, true});
    const WindowId box = make(kPwinncClass, {100, 100, 300, 200}, 0, PWIN_STYLE_POPUP, true, main);
    pwin_enable(main, false);
    pwin_pump();
    ASSERT_TRUE(ppaint_update_rects(below).empty());
    pwin_enable(main, true);
    std::vector<PRect> expected = {{100, 100, 300, 200}};
    if (c.kind == 0) pwin_show(box, false);
    if (c.kind == 1) pwin_destroy(box);
    if (c.kind == 2) {
      pwin_move(box, 150, 150);
      expected = prgn_subtract_lists(expected, {{150, 150, 350, 250}});
    }
    const std::vector<PRect> got = ppaint_update_rects(below);
    int64_t got_area = 0;
    int64_t expected_area = 0;
    for (const PRect& r : got) got_area += int64_t{r.right - r.left} * (r.bottom - r.top);
    for (const PRect& r : expected) expected_area += int64_t{r.right - r.left} * (r.bottom - r.top);
    EXPECT_EQ(got_area, expected_area);
    EXPECT_TRUE(prgn_subtract_lists(got, expected).empty()) << "nothing beyond the uncovered part";
    EXPECT_TRUE(prgn_subtract_lists(expected, got).empty()) << "all of the uncovered part";
    pwin_pump();
    EXPECT_TRUE(ppaint_update_rects(below).empty()) << "painted";
    for (const PRect& r : expected) {
      EXPECT_EQ(pbmp_get_color(pgdi_screen_bitmap(), r.left, r.top), pwintest::kRed);
      EXPECT_EQ(pbmp_get_color(pgdi_screen_bitmap(), r.right - 1, r.bottom - 1), pwintest::kRed);
    }
    pwin_destroy(main);
  }
}

}  // namespace
