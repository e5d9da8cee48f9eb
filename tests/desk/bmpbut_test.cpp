// Bitmap buttons: commands from presses and releases, group buttons, the
// state messages, symbols and their place, and how the buttons draw.
#include "desk/bmpbut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/pinput.h"
#include "platform/ppal.h"
#include "tests/platform/pwintest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

// Symbol 207 is drawn from bitmap 1007, which a screen of 8 bits or more
// takes from its colour variant 2007: 14 x 76 pixels.
constexpr uint32_t kBmpbutTestSymbol = 207;
// These two sizes are the yardstick for the place and size checks below, which are all worked out
// from 14 and 76.
constexpr int32_t kBmpbutTestSymbolWidth = 14;
constexpr int32_t kBmpbutTestSymbolHeight = 76;
constexpr ColorRef kBmpbutTestBlack = 0x000000;
constexpr ColorRef kBmpbutTestWhite = 0xFFFFFF;

// Each test creates its buttons inside a fresh, activated parent window. The parent records
// messages in the list shared through pwintest::seen(), and commands() reads that list and empties
// it. Two calls in a row therefore split the commands into those before and those after a step.
class BmpbutTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(bmpbut_register_class());
    parent_ = make(pwintest::kClass, {100, 100, 500, 400});
    pwin_activate(parent_);
    // The list of watched messages is replaced as a whole, not added to. commands() still checks
    // the message and the window itself, so it does not depend on this list being short.
    pwintest::watched() = {MSG_COMMAND};
  }
  // The style carries the symbol number in its low bits, with the BMPBUT flags or-ed on top. A
  // parent of 0 stands for parent_. The default rectangle makes a button of 50 x 30 pixels, so
  // client point (5, 5) is on it and (80, 5) is off its right edge.
  WindowId button(int32_t id, uint32_t style, PRect rect = {10, 10, 60, 40}, const char* text = "",
                  WindowId parent = 0) {
    return pwin_create({BMPBUT_CLASS, text, rect, parent ? parent : parent_, id, style, true});
  }
  // The tests think in the button's client coordinates, while the simulated mouse takes screen
  // points. A point outside the client area converts just as well, which the released-outside test
  // relies on.
  static PPoint at(WindowId w, int32_t x, int32_t y) { return pwin_client_to_screen(w, {x, y}); }
  // The pump runs before this returns, so an assertion right after a press or a release sees what
  // the button did with it.
  static void press(PPoint p) {
    pinput_mouse_button(VK_LBUTTON, true, p);
    pwin_pump();
  }
  static void release(PPoint p) {
    pinput_mouse_button(VK_LBUTTON, false, p);
    pwin_pump();
  }
  // Both halves happen at client point (5, 5), so the button has to be larger than that and must
  // not be covered there by a sibling.
  static void click(WindowId w) {
    press(at(w, 5, 5));
    release(at(w, 5, 5));
  }
  // The ids of the commands the parent got since the last call.
  std::vector<uint32_t> commands() {
    std::vector<uint32_t> ids;
    // A command sent to some other window is passed over; for a command the id is what arrives in
    // wparam.
    for (const pwintest::Seen& s : pwintest::seen()) {
      if (s.message == MSG_COMMAND && s.window == parent_) ids.push_back(s.wparam);
    }
    // Emptying the list here is what makes the next call count from this point on.
    pwintest::seen().clear();
    return ids;
  }
  static bool checked(WindowId w) { return pwin_send(w, PCTL_BM_GETCHECK, 0, 0) != 0; }

  WindowId parent_ = 0;
};

TEST_F(BmpbutTest, APressReleasedInsideCommandsOnceAndOneReleasedOutsideNever) {
  const WindowId b = button(31, 0);
  press(at(b, 5, 5));
  EXPECT_EQ(pwin_get_capture(), b);
  EXPECT_TRUE(checked(b)) << "pressed while the mouse is down on it";
  EXPECT_TRUE(commands().empty()) << "nothing before the release";
  release(at(b, 5, 5));
  EXPECT_EQ(commands(), (std::vector<uint32_t>{31}));
  EXPECT_FALSE(checked(b));
  EXPECT_EQ(pwin_get_capture(), 0u);

  press(at(b, 5, 5));
  // 80 is beyond the width of 50. The button still hears of this move because it has held the
  // capture since the press.
  pinput_mouse_move(at(b, 80, 5));
  pwin_pump();
  EXPECT_FALSE(checked(b)) << "the pressed look follows the mouse";
  pinput_mouse_move(at(b, 6, 6));
  pwin_pump();
  EXPECT_TRUE(checked(b));
  // The pointer leaves a second time, so that the release comes while the button looks unpressed.
  // Coming back to (6, 6) in between shows that leaving once does not end the tracking.
  pinput_mouse_move(at(b, 80, 5));
  pwin_pump();
  release(at(b, 80, 5));
  EXPECT_TRUE(commands().empty()) << "released outside: no command";
  EXPECT_FALSE(checked(b));
  EXPECT_EQ(pwin_get_capture(), 0u);
}

TEST_F(BmpbutTest, ANoTrackingButtonCommandsAtThePress) {
  // With this style the command goes out on the way down and no capture is taken, so the later
  // release has nothing left to do.
  const WindowId b = button(32, BMPBUT_NO_TRACKING);
  press(at(b, 5, 5));
  EXPECT_EQ(commands(), (std::vector<uint32_t>{32}));
  EXPECT_EQ(pwin_get_capture(), 0u);
  release(at(b, 5, 5));
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(checked(b)) << "it stays down until it is unchecked";
  // The button is still checked from the first press. Without the group style that does not hold
  // back a second command.
  click(b);
  EXPECT_EQ(commands(), (std::vector<uint32_t>{32})) << "a checked one commands and stays as it is";
  EXPECT_TRUE(checked(b));
}

TEST_F(BmpbutTest, AGroupButtonUnchecksItsGroupAndACheckedOneSendsNoSecondCommand) {
  // Button a carries the start flag and opens a group that b and c continue; other carries its own
  // start flag and so opens a second group. The gaps of 10 pixels keep the rectangles apart, so
  // each click lands on one button.
  const WindowId a = button(41, BMPBUT_GROUP | BMPBUT_GROUP_START, {10, 10, 40, 40});
  const WindowId b = button(42, BMPBUT_GROUP, {50, 10, 80, 40});
  const WindowId c = button(43, BMPBUT_GROUP, {90, 10, 120, 40});
  const WindowId other = button(44, BMPBUT_GROUP | BMPBUT_GROUP_START, {130, 10, 160, 40});
  // One button in each group is checked beforehand: a has a check to lose, and other has one that
  // must survive the click on b.
  pwin_send(a, PCTL_BM_SETCHECK, 1, 0);
  pwin_send(other, PCTL_BM_SETCHECK, 1, 0);

  click(b);
  EXPECT_EQ(commands(), (std::vector<uint32_t>{42}));
  EXPECT_FALSE(checked(a)) << "the group's other buttons are unchecked";
  EXPECT_TRUE(checked(other)) << "another group keeps its check";
  // The parent checks the chosen button.
  pwin_send(b, BMPBUT_SET_CHECK, 1, 0);

  // Button b now holds the check its parent gave it. A group button in that state ignores the
  // press altogether: no command, no capture, no change of look.
  click(b);
  EXPECT_TRUE(commands().empty()) << "pressed again while checked: no second command";
  EXPECT_TRUE(checked(b)) << "and it stays checked";
  EXPECT_EQ(pwin_get_capture(), 0u);

  // The check that c takes away from b was set by a message, not by a click, so unchecking goes by
  // the state and not by how it came about.
  click(c);
  EXPECT_EQ(commands(), (std::vector<uint32_t>{43}));
  EXPECT_FALSE(checked(b));
}

TEST_F(BmpbutTest, APictureTakesNoClicks) {
  // The same click that gives a plain button its command must leave a picture without a command
  // and without a check.
  const WindowId p = button(51, BMPBUT_PICTURE);
  click(p);
  EXPECT_TRUE(commands().empty());
  EXPECT_FALSE(checked(p));
}

TEST_F(BmpbutTest, StateAndSymbolMessages) {
  // 0x20 in the low bits of the style is the symbol number. Until a message changes them, the
  // normal and the pressed symbol both start from it, and the bevel flag must not leak into either
  // word.
  const WindowId b = button(61, 0x20 | BMPBUT_THIN_BEVEL);
  EXPECT_EQ(pwin_get_window_word(b, BMPBUT_NORMAL_SYMBOL), 0x20);
  EXPECT_EQ(pwin_get_window_word(b, BMPBUT_PRESSED_SYMBOL), 0x20);
  EXPECT_EQ(pwin_get_window_word(b, BMPBUT_STATE), 0);
  // Either set message must work with either get message, which gives four pairs. The state word
  // holds 0x8000 for a checked button, yet the get messages answer a plain 1.
  for (uint32_t set : {PCTL_BM_SETCHECK, BMPBUT_SET_CHECK}) {
    for (uint32_t get : {PCTL_BM_GETCHECK, BMPBUT_GET_CHECK}) {
      pwin_send(b, set, 1, 0);
      EXPECT_EQ(pwin_send(b, get, 0, 0), 1);
      EXPECT_EQ(pwin_get_window_word(b, BMPBUT_STATE), 0x8000);
      pwin_send(b, set, 0, 0);
      EXPECT_EQ(pwin_send(b, get, 0, 0), 0);
    }
  }
  // normal and pressed are the two symbol words expected after the message, including the one that
  // the message should leave alone.
  struct Case {
    uint32_t symbol;
    int32_t which;
    uint16_t normal, pressed;
  };
  const Case cases[] = {
      {9, 0x10000, 9, 9}, {5, 1, 9, 5}, {6, 0, 6, 5}, {7, 0x20000, 7, 7}, {8, -1, 8, 8}, {3, 0xFFFF, 8, 3},
  };
  // The cases build on each other, as they all go to one button. A which of 0 sets the normal
  // symbol, 1 to 0xFFFF the pressed one, and a value outside 16 bits both: after 9/9, symbol 5
  // with which 1 gives 9/5, then symbol 6 with which 0 gives 6/5. At the end 0xFFFF sets only the
  // pressed one (8/3), while -1 set both (8/8).
  for (const Case& c : cases) {
    pwin_send(b, BMPBUT_SET_SYMBOLS, c.symbol, c.which);
    EXPECT_EQ(pwin_get_window_word(b, BMPBUT_NORMAL_SYMBOL), c.normal) << c.which;
    EXPECT_EQ(pwin_get_window_word(b, BMPBUT_PRESSED_SYMBOL), c.pressed) << c.which;
  }
  pwin_send(b, MSG_CLOSE, 0, 0);
  EXPECT_FALSE(pwin_is_window(b));
}

TEST_F(BmpbutTest, ASymbolIsCentredOrSizesTheButton) {
  // The button is 40 x 100 and the symbol 14 x 76, so the symbol starts at x (40 - 14) / 2 = 13
  // and y (100 - 76) / 2 = 12.
  const WindowId centred = button(71, kBmpbutTestSymbol, {10, 10, 50, 110});
  const uint32_t place = static_cast<uint32_t>(pwin_get_window_long(centred, BMPBUT_PLACE));
  // The place packs x into the low word and y into the high word. Each half has to be read as
  // signed, because a symbol larger than its button starts at a negative offset.
  EXPECT_EQ(static_cast<int16_t>(place & 0xFFFF), (40 - kBmpbutTestSymbolWidth) / 2);
  EXPECT_EQ(static_cast<int16_t>(place >> 16), (100 - kBmpbutTestSymbolHeight) / 2);
  const WindowId wide = button(72, kBmpbutTestSymbol, {10, 10, 20, 20});  // smaller than its symbol
  const uint32_t wide_place = static_cast<uint32_t>(pwin_get_window_long(wide, BMPBUT_PLACE));
  // Here the offsets are (10 - 14) / 2 = -2 and (10 - 76) / 2 = -33, so the symbol stays centred
  // and is cut off on all sides.
  EXPECT_EQ(static_cast<int16_t>(wide_place & 0xFFFF), (10 - kBmpbutTestSymbolWidth) / 2);
  EXPECT_EQ(static_cast<int16_t>(wide_place >> 16), (10 - kBmpbutTestSymbolHeight) / 2);

  struct Case {
    uint32_t style;
    int32_t width, height;
  };
  // A face adds 2 pixels each way for its bevel (16 x 78), a thin bevel adds 1 (15 x 77) and a
  // picture adds none (14 x 76). A border lies outside the client area, so it leaves the client
  // size as it is.
  const Case cases[] = {
      {BMPBUT_FACE, kBmpbutTestSymbolWidth + 2, kBmpbutTestSymbolHeight + 2},
      {BMPBUT_FACE | BMPBUT_THIN_BEVEL, kBmpbutTestSymbolWidth + 1, kBmpbutTestSymbolHeight + 1},
      {BMPBUT_PICTURE, kBmpbutTestSymbolWidth, kBmpbutTestSymbolHeight},
      {BMPBUT_FACE | PWIN_STYLE_BORDER, kBmpbutTestSymbolWidth + 2, kBmpbutTestSymbolHeight + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // The rectangle asks for 100 x 290, far from any expected size, so a match can only come from
    // the symbol.
    const WindowId b = button(73, kBmpbutTestSymbol | c.style, {200, 10, 300, 300});
    PRect client{};
    pwin_get_client_rect(b, &client);
    EXPECT_EQ(client.right, c.width);
    EXPECT_EQ(client.bottom, c.height);
    PRect r{};
    pwin_get_rect(b, &r);
    EXPECT_EQ(r.left, 200) << "it keeps its place";
    // Each case puts its button at the same place with the same id, so the one before has to go
    // first.
    pwin_destroy(b);
  }
  // No bitmap for the symbol: nothing to size by.
  const WindowId none = button(74, 0x01 | BMPBUT_PICTURE, {10, 10, 60, 40});
  PRect client{};
  pwin_get_client_rect(none, &client);
  EXPECT_EQ(client.right, 50);
}

TEST_F(BmpbutTest, ButtonsDrawTheirFrameBevelAndDimming) {
  const ColorRef face = ppal_get_sys_color(15);
  const ColorRef shadow = ppal_get_sys_color(16);
  // The button is 60 x 30. The frame takes its outermost pixels, so (58, 28) is the outer bevel
  // pixel at the bottom right corner.
  const WindowId b = button(81, 0, {10, 10, 70, 40}, "Go");
  pwin_pump();
  EXPECT_EQ(shellwin::pixel(b, 0, 0), kBmpbutTestBlack) << "the frame";
  EXPECT_EQ(shellwin::pixel(b, 1, 1), kBmpbutTestWhite) << "the raised bevel";
  EXPECT_EQ(shellwin::pixel(b, 2, 2), kBmpbutTestWhite) << "2 pixels wide";
  EXPECT_EQ(shellwin::pixel(b, 58, 28), shadow);
  EXPECT_EQ(shellwin::pixel(b, 3, 3), face);
  pwin_send(b, BMPBUT_SET_CHECK, 1, 0);
  pwin_pump();
  EXPECT_EQ(shellwin::pixel(b, 1, 1), shadow) << "pressed: shadow top and left";
  EXPECT_EQ(shellwin::pixel(b, 2, 2), face) << "1 pixel wide";
  pwin_send(b, BMPBUT_SET_CHECK, 0, 0);
  pwin_enable(b, false);
  pwin_pump();
  // Two neighbours on one row must differ in a checker. Which of them is white depends on where
  // the pattern starts, so both phases are accepted.
  const ColorRef p1 = shellwin::pixel(b, 5, 5);
  const ColorRef p2 = shellwin::pixel(b, 6, 5);
  EXPECT_NE(p1, p2) << "dimmed by a checker";
  EXPECT_TRUE((p1 == kBmpbutTestWhite && p2 == face) || (p1 == face && p2 == kBmpbutTestWhite));
}

TEST_F(BmpbutTest, APressedFaceShowsTheParentsBackgroundWhereItMovedFrom) {
  const WindowId red_parent = make(pwintest::kRedClass, {600, 100, 800, 300});
  // The face button shrinks from the 90 x 90 asked for to 16 x 78, so its last pixel is read from
  // the client rectangle and not worked out from the request.
  const WindowId b = button(91, kBmpbutTestSymbol | BMPBUT_FACE, {10, 10, 100, 100}, "", red_parent);
  pwin_pump();
  PRect client{};
  pwin_get_client_rect(b, &client);
  EXPECT_EQ(shellwin::pixel(b, client.right - 1, client.bottom - 1), ColorRef{0x808080}) << "the gray band";
  pwin_send(b, BMPBUT_SET_CHECK, 1, 0);
  pwin_pump();
  // The pressed face moves away from the top left corner. The red parent makes the uncovered pixel
  // easy to tell from any grey of the button itself.
  EXPECT_EQ(shellwin::pixel(b, 0, 0), pwintest::kRed);
}

TEST_F(BmpbutTest, PictureOfSomeButtons) {
  // A class outlives the test that registered it, so a repeated run in the same process finds it
  // already there.
  if (!pwin_class_exists("BmpbutTestDialog")) {
    pwin_register_class({"BmpbutTestDialog", pwintest::recording_proc, 0, 0, pbrush_create_solid(ppal_get_sys_color(15)), 0});
  }
  const WindowId dialog = make("BmpbutTestDialog", {100, 300, 420, 480});
  button(1, 0, {10, 10, 80, 40}, "Plain", dialog);
  const WindowId pressed = button(2, 0, {90, 10, 160, 40}, "Pressed", dialog);
  pwin_send(pressed, BMPBUT_SET_CHECK, 1, 0);
  const WindowId off = button(3, BMPBUT_THIN_BEVEL, {170, 10, 240, 40}, "Off", dialog);
  pwin_enable(off, false);
  button(4, kBmpbutTestSymbol, {250, 10, 300, 120}, "Sym", dialog);
  button(5, kBmpbutTestSymbol | BMPBUT_FACE, {10, 50, 80, 100}, "", dialog);
  // The rectangles of buttons 5, 6 and 7 overlap as written, but each button sizes itself to its
  // symbol. They end up at x 10-26, 40-56 and 70-84.
  const WindowId face_down = button(6, kBmpbutTestSymbol | BMPBUT_FACE, {40, 50, 80, 100}, "", dialog);
  pwin_send(face_down, BMPBUT_SET_CHECK, 1, 0);
  button(7, kBmpbutTestSymbol | BMPBUT_PICTURE, {70, 50, 80, 100}, "", dialog);
  pwin_pump();
  // Nothing is asserted here; the test draws one button of each sort and leaves an image to be
  // looked at.
  shellwin::save_png(dialog, "korvana_bmpbut_buttons.png");
}

}  // namespace
