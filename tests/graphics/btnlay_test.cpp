// Button layout, the state settings drawing uses, and tracking a button
// with the mouse through the window system's input.
#include "graphics/btnlay.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "../platform/pwintest_util.h"
#include "graphics/btndraw.h"
#include "graphics/btnhit.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pinput.h"

namespace {

// Pins down where a button's graphic lands, which state supplies what is drawn, and how mouse
// messages move a button between states. The layout tests are mostly tables fed straight to the
// layout functions, with rectangles compared edge by edge. The tracking tests go through a real
// window instead: simulated input is pumped to tracking_proc, which calls button_track and logs
// into the global g_tracked. The fixture resets that log for each test, and input must be pumped
// before the log is read.
bool btnlay_same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string btnlay_text_of(const Rect& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// The standard buttons have fixed sizes, 32 x 20 for Windows and 40 x 28 for Macintosh, while an
// image strip takes the frame size passed in. Centring 32 in a width of 100 leaves (100 - 32) / 2
// = 34 on each side, so the graphic spans 34 to 66.
TEST(ButtonLayout, SizedButtonsWithoutLabelAreCentredInTheDestination) {
  const struct {
    const char* name;
    uint8_t flags;
    bool mac;
    uint8_t options;
    int32_t frame_width, frame_height;
    Rect graphic;
  } cases[] = {
      {"Windows push button", BUTTON_STANDARD | BUTTON_LABEL_SHIFT, false, BUTTON_OPT_SIZE, 0, 0, {34, 40, 66, 60}},
      {"Macintosh push button", BUTTON_STANDARD, true, BUTTON_OPT_SIZE, 0, 0, {30, 36, 70, 64}},
      {"stored placement sizes too", BUTTON_STANDARD, false, BUTTON_OPT_STORED, 0, 0, {34, 40, 66, 60}},
      {"image strip: its frame size", BUTTON_GRAPHIC, false, BUTTON_OPT_SIZE, 40, 30, {30, 35, 70, 65}},
      {"not sized: the destination", BUTTON_STANDARD, false, 0, 0, 0, {0, 0, 100, 100}},
  };
  for (const auto& c : cases) {
    ButtonLayout out{};
    button_layout(0, c.flags, c.options, c.mac, Rect{0, 0, 100, 100}, c.frame_width, c.frame_height, false, true, 0,
                  0, "", Point{0, 0}, Point{0, 0}, BUTTON_ALIGN_CENTRE, Rect{}, &out);
    EXPECT_TRUE(btnlay_same(out.graphic, c.graphic)) << c.name << ": " << btnlay_text_of(out.graphic);
  }
}

// Coordinates are combined in 64 bits: a destination reaching the ends of
// the 32-bit range places the button where the arithmetic puts it, held
// within the range.
TEST(ButtonLayout, DestinationsAtTheEndsOfThe32BitRangeAreHeldWithinIt) {
  // The two ends of the range add up to -1, so a width of 32 starts at (-1 - 32) / 2 = -16.5,
  // rounded down to -17. At the bottom end the left edge would be kMin + 5 - 16; it is held at
  // kMin before the width is added, which gives kMin + 32. At the top end the right edge, kMax -
  // 21 + 32, is held at kMax and the graphic comes out narrower.
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const struct {
    const char* name;
    uint8_t flags;
    bool mac;
    int32_t frame_width, frame_height;
    Rect destination;
    Rect graphic;
  } cases[] = {
      {"centred in the whole range", BUTTON_STANDARD, false, 0, 0, {kMin, kMin, kMax, kMax}, {-17, -11, 15, 9}},
      {"Macintosh, in the whole range", BUTTON_STANDARD, true, 0, 0, {kMin, kMin, kMax, kMax}, {-21, -15, 19, 13}},
      {"image strip, in the whole range", BUTTON_GRAPHIC, false, 40, 30, {kMin, kMin, kMax, kMax}, {-21, -16, 19, 14}},
      {"at the top end", BUTTON_STANDARD, false, 0, 0, {kMax - 10, kMax - 10, kMax, kMax},
       {kMax - 21, kMax - 15, kMax, kMax}},
      {"Macintosh, at the top end", BUTTON_STANDARD, true, 0, 0, {kMax - 10, kMax - 10, kMax, kMax},
       {kMax - 25, kMax - 19, kMax, kMax}},
      {"at the bottom end", BUTTON_STANDARD, false, 0, 0, {kMin, kMin, kMin + 10, kMin + 10},
       {kMin, kMin, kMin + 32, kMin + 20}},
  };
  for (const auto& c : cases) {
    ButtonLayout out{};
    button_layout(0, c.flags, BUTTON_OPT_SIZE, c.mac, c.destination, c.frame_width, c.frame_height, false, true, 0, 0,
                  "", Point{0, 0}, Point{0, 0}, BUTTON_ALIGN_CENTRE, Rect{}, &out);
    EXPECT_TRUE(btnlay_same(out.graphic, c.graphic)) << c.name << ": " << btnlay_text_of(out.graphic);
  }
}

TEST(ButtonLayout, StripGraphicsMoveByTheirOffsetAndTheNormalisation) {
  ButtonStyle style{};
  style.flags = BUTTON_GRAPHIC;
  style.width = 20;
  style.height = 10;
  style.states[0].flags = BUTTON_GRAPHIC_OWN | BUTTON_LABEL_OWN;
  style.states[0].offset[0] = 5;
  style.states[0].offset[1] = 4;
  style.states[0].label_rect[0] = -3;
  style.states[0].label_rect[1] = 6;
  style.states[0].label_rect[2] = 30;
  style.states[0].label_rect[3] = 20;
  style.states[2].flags = BUTTON_GRAPHIC_OWN;
  style.states[2].offset[0] = 8;
  style.states[2].offset[1] = -2;
  // The normalisation lifts the smallest coordinate to zero: x has 5, 8 and the label's -3, which
  // gives 3; y has 4, 6 and -2, which gives 2.
  const Point norm = button_normalisation(&style);
  EXPECT_EQ(norm.x, 3);
  EXPECT_EQ(norm.y, 2);
  ButtonLayout out{};
  // Not sized, so offset and normalisation are added to the destination's corner: x is 100 + 8 + 3
  // = 111 and y is 100 - 2 + 2 = 100.
  button_layout(0, style.flags, 0, false, Rect{100, 100, 200, 200}, 20, 10, false, true, 0, 0, "", Point{8, -2},
                norm, 0, Rect{}, &out);
  EXPECT_TRUE(btnlay_same(out.graphic, Rect{111, 100, 131, 110})) << btnlay_text_of(out.graphic);
  // With a stored placement the frame is centred and the normalisation is left out: x is 100 + 40
  // + 8 = 148 and y is 100 + 45 - 2 = 143.
  button_layout(0, style.flags, BUTTON_OPT_STORED, false, Rect{100, 100, 200, 200}, 20, 10, false, true, 0, 0, "",
                Point{8, -2}, norm, 0, Rect{}, &out);
  EXPECT_TRUE(btnlay_same(out.graphic, Rect{148, 143, 168, 153})) << btnlay_text_of(out.graphic);
}

TEST(ButtonLayout, StripFramesAreStackedWithOneRowBetween) {
  ButtonStyle style{};
  style.width = 30;
  style.height = 12;
  // The extra row lies between frames 0 and 1 alone. A later frame k starts at k * 12 + 1, so
  // frame 2 starts at 25, just where frame 1 ends.
  const Rect expected[] = {{0, 0, 30, 12}, {0, 13, 30, 25}, {0, 25, 30, 37}, {0, 37, 30, 49}};
  for (int32_t k = 0; k < 4; ++k) {
    Rect r{};
    button_frame_rect(&style, k, &r);
    EXPECT_TRUE(btnlay_same(r, expected[k])) << "frame " << k << ": " << btnlay_text_of(r);
  }
}

// Style with own graphics in Up (frame 0), Down (frame 1) and Up & Checked
// (frame 3), an own label in Up only, and every other state same-as.
ButtonStyle resolving_style() {
  ButtonStyle style{};
  style.flags = BUTTON_GRAPHIC;
  style.width = 10;
  style.height = 10;
  // Making the later states same-as first leaves the exceptions to the lines below: state 2 is
  // Down and state 4 is Up & Checked.
  for (int32_t s = 1; s < BUTTON_STATE_COUNT; ++s) {
    style.states[s].flags = BUTTON_GRAPHIC_SAME | BUTTON_LABEL_SAME | BUTTON_SOUND_SAME;
  }
  style.states[0].flags = BUTTON_GRAPHIC_OWN | BUTTON_LABEL_OWN;
  style.states[0].label_style = 1;
  style.states[2].flags = BUTTON_GRAPHIC_OWN | BUTTON_LABEL_SAME;
  style.states[2].frame = 1;
  style.states[4].flags = BUTTON_GRAPHIC_OWN | BUTTON_LABEL_SAME;
  style.states[4].frame = 3;
  return style;
}

// At run time a checked state without its own graphic tries its unchecked counterpart before Up &
// Checked. Over & Checked passes Over, which is same-as, and gets frame 3; Down & Checked stops at
// Down and gets frame 1. Without the run-time option nothing is inherited.
TEST(ButtonLayout, RunTimeStatesTakeTheirGraphicAndLabelFromTheirSources) {
  const ButtonStyle style = resolving_style();
  const struct {
    int32_t state;
    uint8_t options;
    bool graphic;
    int32_t frame;
    bool label;
  } cases[] = {
      {BUTTON_UP, BUTTON_OPT_RUNTIME, true, 0, true},
      {BUTTON_OVER, BUTTON_OPT_RUNTIME, true, 0, true},
      {BUTTON_DOWN, BUTTON_OPT_RUNTIME, true, 1, true},
      {BUTTON_DISABLED, BUTTON_OPT_RUNTIME, true, 0, true},
      {BUTTON_OVER_CHECKED, BUTTON_OPT_RUNTIME, true, 3, true},   // 1 is same-as: 4
      {BUTTON_DOWN_CHECKED, BUTTON_OPT_RUNTIME, true, 1, true},   // 2 has its own
      {BUTTON_DISABLED_CHECKED, BUTTON_OPT_RUNTIME, true, 3, true},
      {BUTTON_DOWN_CHECKED, 0, false, 0, false},  // editing view: its own settings only
      {BUTTON_DOWN, 0, true, 1, false},
  };
  for (const auto& c : cases) {
    const ButtonStateView v = button_state_view(&style, c.state, c.options);
    // The int{} makes the uint8_t options print as a number rather than a character.
    EXPECT_EQ(v.has_graphic, c.graphic) << "state " << c.state << " options " << int{c.options};
    if (c.graphic) {
      EXPECT_EQ(v.frame, c.frame) << "state " << c.state;
    }
    EXPECT_EQ(v.has_label, c.label) << "state " << c.state << " options " << int{c.options};
  }
}

TEST(ButtonLayout, AStateWithNeitherLabelNorGraphicDrawsNothing) {
  const ButtonStyle style = resolving_style();
  GdiId bitmap = pbmp_create(40, 40, 32);
  GdiId dc = pdc_create_memory(0);
  pdc_select_bitmap(dc, bitmap);
  pblt_patblt(dc, 0, 0, 40, 40, PBLT_WHITENESS);
  ButtonDrawResult out{};
  // Both flags start true, so the checks below prove that the call clears them.
  out.has_label = out.has_graphic = true;
  // The options are 0, so Down & Checked, which is wholly same-as, has nothing of its own to draw.
  button_draw_state(dc, 0, &style, 0, "Go", BUTTON_DOWN_CHECKED, Rect{0, 0, 40, 40}, &out);
  EXPECT_FALSE(out.has_label);
  EXPECT_FALSE(out.has_graphic);
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(pbmp_get_color(bitmap, x, y), 0xFFFFFFu) << x << "," << y;
  }
  // The dc goes first, so that the bitmap is no longer selected when it is deleted.
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
}

// Tracking through the window system: a window that follows its button
// with button_track on every mouse message, as a button control does.
struct Tracked {
  int32_t state = BUTTON_UP_CHECKED;
  uint8_t flags = 0;
  // Gets an entry when button_track reports a change, whereas inside gets one for each mouse
  // message handled.
  std::vector<int32_t> states;
  std::vector<bool> inside;
};
Tracked g_tracked;
constexpr Rect kButton{20, 20, 120, 60};

int32_t tracking_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message < MSG_MOUSEMOVE || message > MSG_LBUTTONUP) return pwin_default_proc(window, message, wparam, lparam);
  // The casts to int16_t keep the sign: while the mouse is captured, a point left of or above the
  // client area has negative coordinates.
  const Point at{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
  // Inside is the one flag carried over from the previous message; the others are rebuilt from the
  // present one.
  uint8_t flags = BUTTON_TRACK_CHECKED | (g_tracked.flags & BUTTON_TRACK_INSIDE);
  if (message == MSG_LBUTTONDOWN) {
    // Capture keeps the moves coming while the button is held, even when the pointer leaves the
    // window.
    pwin_set_capture(window);
    flags |= BUTTON_TRACK_DOWN;
  } else if (message == MSG_MOUSEMOVE) {
    flags |= (wparam & MK_LBUTTON) ? BUTTON_TRACK_DOWN : BUTTON_TRACK_MOVED;
  } else {
    pwin_release_capture();
  }
  g_tracked.flags = flags;
  if (button_track(0, &g_tracked.state, &g_tracked.flags, at, kButton)) g_tracked.states.push_back(g_tracked.state);
  g_tracked.inside.push_back((g_tracked.flags & BUTTON_TRACK_INSIDE) != 0);
  return 0;
}

class ButtonTrackTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The class outlives a test, so later tests find it already registered.
    if (!pwin_class_exists("ButtonTracker")) pwin_register_class({"ButtonTracker", tracking_proc, 0, 0, 0, 0});
    g_tracked = Tracked{};
    // The window's corner is at screen (100, 100), which at() adds to client points. kButton
    // covers part of the client area, so (150, 90) is outside the button yet inside the window.
    window_ = make("ButtonTracker", PRect{100, 100, 300, 200}, 0, PWIN_STYLE_POPUP);
  }
  // Screen point of a point of the window's client area.
  static PPoint at(int32_t x, int32_t y) { return PPoint{100 + x, 100 + y}; }
  WindowId window_ = 0;
};

TEST_F(ButtonTrackTest, ACheckedButtonPressedDraggedOutAndBackAndReleased) {
  ASSERT_NE(window_, 0u);
  pinput_mouse_move(at(50, 40));
  pwin_pump();
  pinput_mouse_button(VK_LBUTTON, true, at(50, 40));
  pwin_pump();
  pinput_mouse_move(at(150, 90));  // out, still pressed
  pwin_pump();
  pinput_mouse_move(at(60, 30));  // back in
  pwin_pump();
  pinput_mouse_button(VK_LBUTTON, false, at(60, 30));
  pwin_pump();
  // One entry for each input: over on the move, down on the press, up when dragged out, down on
  // the return and up on the release. All are checked states, since tracking does not toggle the
  // check.
  EXPECT_EQ(g_tracked.states, (std::vector<int32_t>{BUTTON_OVER_CHECKED, BUTTON_DOWN_CHECKED, BUTTON_UP_CHECKED,
                                                    BUTTON_DOWN_CHECKED, BUTTON_UP_CHECKED}));
  ASSERT_FALSE(g_tracked.inside.empty());
  EXPECT_TRUE(g_tracked.inside.back());
}

TEST_F(ButtonTrackTest, ReleasedOutsideLeavesItCheckedUpAndOutside) {
  ASSERT_NE(window_, 0u);
  pinput_mouse_button(VK_LBUTTON, true, at(50, 40));
  pwin_pump();
  pinput_mouse_move(at(150, 90));
  pwin_pump();
  pinput_mouse_button(VK_LBUTTON, false, at(150, 90));
  pwin_pump();
  // The release adds no entry, because dragging out had already brought the button up.
  EXPECT_EQ(g_tracked.states, (std::vector<int32_t>{BUTTON_DOWN_CHECKED, BUTTON_UP_CHECKED}));
  EXPECT_EQ(g_tracked.state, BUTTON_UP_CHECKED);
  ASSERT_FALSE(g_tracked.inside.empty());
  EXPECT_FALSE(g_tracked.inside.back());
}

}  // namespace
