// Mouse and key input as messages: targets, capture, hit codes, double
// clicks on the test clock, key targets and system keys.
#include "platform/pinput.h"

#include <gtest/gtest.h>

#include "tests/platform/pwintest_util.h"

namespace {

using pwintest::kClass;
using pwintest::kRedClass;
using pwintest::seen;
using pwintest::seen_messages;
using pwintest::watched;

// Input calls only queue messages; the windows get them when the queue is pumped. The tests
// therefore give input, pump, and then compare what the window procedures recorded.
class PinputTest : public pwintest::WindowTest {
 protected:
  // A press and release at one screen point, delivered at once, so that the messages of one click
  // are handled before the next click or clock change.
  void click(PPoint at) {
    pinput_mouse_button(VK_LBUTTON, true, at);
    pinput_mouse_button(VK_LBUTTON, false, at);
    pwin_pump();
  }
};

TEST_F(PinputTest, APressOverTheClientAreaGoesThereInClientCoordinates) {
  // Only the messages named here are recorded, so those that come with making and activating a
  // window do not disturb the counts.
  watched() = {MSG_LBUTTONDOWN, MSG_LBUTTONUP, MSG_NCLBUTTONDOWN, MSG_NCLBUTTONUP};
  WindowId w = make(kClass, {100, 100, 300, 300}, 0, PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU);
  // The caption puts the client area away from the window's corner at (100, 100), so the screen
  // point is computed from the client point (10, 20) that the message has to carry.
  PPoint inside = pwin_client_to_screen(w, {10, 20});
  pinput_mouse_button(VK_LBUTTON, true, inside);
  pwin_pump();
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].message, MSG_LBUTTONDOWN);
  EXPECT_EQ(pmsg_point_x(seen()[0].lparam), 10);
  EXPECT_EQ(pmsg_point_y(seen()[0].lparam), 20);
  EXPECT_EQ(seen()[0].wparam & MK_LBUTTON, MK_LBUTTON);
  EXPECT_EQ(pwin_get_active(), w) << "a press activates";
  // No window has the capture, so the release goes by what lies under its own point, not by where
  // the press was. Over the caption it becomes a non-client message, with the hit code in wparam
  // and screen coordinates in lparam: x stays 150, not 50.
  pinput_mouse_button(VK_LBUTTON, false, {150, 110});  // on the caption
  pwin_pump();
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[1].message, MSG_NCLBUTTONUP);
  EXPECT_EQ(static_cast<int32_t>(seen()[1].wparam), PWIN_HIT_CAPTION);
  EXPECT_EQ(pmsg_point_x(seen()[1].lparam), 150);
}

TEST_F(PinputTest, TheCaptureWindowGetsTheMouseEverywhere) {
  watched() = {MSG_MOUSEMOVE};
  WindowId a = make(kClass, {0, 0, 100, 100}, 0, PWIN_STYLE_POPUP);
  WindowId b = make(kClass, {200, 0, 300, 100}, 0, PWIN_STYLE_POPUP);
  pwin_set_capture(a);
  // The point lies over b, but a holds the capture and gets it in its own client coordinates. As a
  // starts at 0, x is 250.
  pinput_mouse_move({250, 50});
  pwin_pump();
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].window, a);
  EXPECT_EQ(pmsg_point_x(seen()[0].lparam), 250);
  pwin_release_capture();
  // The same point without capture goes to b, which starts at 200, so x is now 50. The cursor
  // position itself stays in screen coordinates.
  pinput_mouse_move({250, 50});
  pwin_pump();
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[1].window, b);
  EXPECT_EQ(pmsg_point_x(seen()[1].lparam), 50);
  EXPECT_EQ(pinput_cursor_pos().x, 250);
}

TEST_F(PinputTest, ADisabledWindowGetsNoInput) {
  watched() = {MSG_LBUTTONDOWN, MSG_KEYDOWN};
  WindowId top = make(kClass, {0, 0, 100, 100}, 0, PWIN_STYLE_POPUP);
  WindowId child = make(kClass, {0, 0, 50, 50}, top, PWIN_STYLE_CHILD);
  // The child has the focus before its parent is disabled, so the key has a target. The child
  // itself is never disabled: its parent's state alone must keep both the click and the key from
  // it.
  pwin_set_focus(child);
  pwin_enable(top, false);
  click(pwin_client_to_screen(child, {5, 5}));
  pinput_key('A', true);
  pwin_pump();
  EXPECT_TRUE(seen().empty());
}

TEST_F(PinputTest, TwoQuickPressesAreADoubleClickOnlyForAClassThatWantsThem) {
  watched() = {MSG_LBUTTONDOWN, MSG_LBUTTONDBLCLK};
  WindowId wants = make(kClass, {0, 0, 100, 100}, 0, PWIN_STYLE_POPUP);
  WindowId plain = make(kRedClass, {200, 0, 300, 100}, 0, PWIN_STYLE_POPUP);
  click({10, 10});
  // One millisecond inside the limit and two pixels away, the second press still makes a double
  // click. The third follows at once but starts a new pair, so it is a plain press.
  pclock_advance(PINPUT_DOUBLE_CLICK_MS - 1);
  click({12, 12});
  click({12, 12});
  // A gap of exactly the limit is already too long, so this press is a plain one.
  pclock_advance(PINPUT_DOUBLE_CLICK_MS);
  click({12, 12});
  // These two are as quick as a double click can be, with the clock standing still, but the class
  // of this window does not ask for double clicks and gets two plain presses.
  click({250, 50});
  click({250, 50});
  EXPECT_EQ(seen_messages(), (std::vector<uint32_t>{MSG_LBUTTONDOWN, MSG_LBUTTONDBLCLK, MSG_LBUTTONDOWN,
                                                    MSG_LBUTTONDOWN, MSG_LBUTTONDOWN, MSG_LBUTTONDOWN}));
  EXPECT_EQ(seen().back().window, plain);
  (void)wants;
}

TEST_F(PinputTest, KeysGoToTheFocusAndWithAltAsSystemKeys) {
  watched() = {MSG_KEYDOWN, MSG_KEYUP, MSG_SYSKEYDOWN, MSG_CHAR};
  WindowId top = make(kClass, {0, 0, 100, 100}, 0, PWIN_STYLE_POPUP);
  WindowId edit = make(kClass, {0, 0, 50, 50}, top, PWIN_STYLE_CHILD);
  pwin_set_focus(edit);
  pinput_key(VK_RETURN, true);
  pinput_key(VK_RETURN, false);
  pinput_char('x');
  // The Alt key's own press already counts as a system key, and F4 (0x73) pressed while it is held
  // is the second one. The Return key above gives no character message; the one recorded comes
  // from pinput_char.
  pinput_key(VK_MENU, true);
  pinput_key(VK_F1 + 3, true);  // Alt+F4
  pwin_pump();
  EXPECT_EQ(seen_messages(),
            (std::vector<uint32_t>{MSG_KEYDOWN, MSG_KEYUP, MSG_CHAR, MSG_SYSKEYDOWN, MSG_SYSKEYDOWN}));
  EXPECT_EQ(seen()[0].window, edit);
  EXPECT_EQ(seen()[0].wparam, static_cast<uint32_t>(VK_RETURN));
  EXPECT_EQ(seen()[4].wparam, 0x73u);
  // Alt was never released, so it still counts as down.
  EXPECT_TRUE(pinput_key_down(VK_MENU));
  // The transition bit is the top bit of lparam, which makes the signed value negative.
  EXPECT_LT(seen()[1].lparam, 0) << "a key coming up has the transition bit";
}

TEST_F(PinputTest, EachFreshPressFlipsTheKeysToggle) {
  // Keys held or toggled by earlier input would turn the first press into a repeat or flip the
  // toggle the wrong way.
  pinput_release_all();
  pinput_key(VK_CAPITAL, true);
  EXPECT_TRUE(pinput_key_toggled(VK_CAPITAL));
  pinput_key(VK_CAPITAL, true);  // held: a repeat
  pinput_key(VK_CAPITAL, false);
  EXPECT_TRUE(pinput_key_toggled(VK_CAPITAL)) << "a repeat and the release change nothing";
  pinput_key(VK_CAPITAL, true);
  pinput_key(VK_CAPITAL, false);
  EXPECT_FALSE(pinput_key_toggled(VK_CAPITAL));
  // Set directly, without a press, so that the release of everything has a toggle to clear.
  pinput_set_key_toggled(VK_CAPITAL, true);
  pinput_release_all();
  EXPECT_FALSE(pinput_key_toggled(VK_CAPITAL));
  // This test never pumps; the key messages it caused are dropped here so that they do not linger
  // in the queue.
  pmsg_clear();
}

TEST(PinputLayout, KeysGiveTheirCharacterWithTheShiftStateAlone) {
  struct Case {
    int vk;
    bool shift;
    uint8_t character;
  } cases[] = {{'A', false, 'a'},   {'Z', true, 'Z'},   {'0', false, '0'},  {'2', true, '@'},  {'9', true, '('},
               {VK_SPACE, true, ' '}, {0xBA, true, ':'}, {0xC0, false, '`'}, {0xDE, true, '"'}, {0xDC, false, '\\'},
               {VK_F1, false, 0},   {VK_NUMPAD0, false, 0}, {VK_LEFT, true, 0}, {0xE5, false, 0}};
  // The shift state is an argument, so no key has to be pressed and no window is needed. Keys that
  // type nothing, such as arrows, function keys and those of the numeric pad, give 0.
  for (const Case& c : cases) EXPECT_EQ(pinput_key_character(c.vk, c.shift), c.character) << c.vk << " " << c.shift;
}

TEST_F(PinputTest, TheClassCursorIsShownOverTheClientArea) {
  WindowId w = make(kRedClass, {0, 0, 100, 100}, 0, PWIN_STYLE_CAPTION);
  // Starting from another cursor proves that the cross comes from the move over the client area.
  pwin_set_cursor(PWIN_CURSOR_WAIT);
  pinput_mouse_move(pwin_client_to_screen(w, {5, 5}));
  EXPECT_EQ(pwin_get_cursor(), PWIN_CURSOR_CROSS);
  // This point is on the caption, where the class cursor gives way to the arrow.
  pinput_mouse_move({50, 5});
  EXPECT_EQ(pwin_get_cursor(), PWIN_CURSOR_ARROW);
  EXPECT_TRUE(pwin_cursor_shown());
  // Showing is a count, and each call returns its new value: the cursor is visible at 0 and hidden
  // at -1. The last call brings it back to 0.
  EXPECT_EQ(pwin_show_cursor(false), -1);
  EXPECT_FALSE(pwin_cursor_shown());
  EXPECT_EQ(pwin_show_cursor(true), 0);
}

TEST_F(PinputTest, ThePointerHiddenForTypingShowsAgainWhenItMoves) {
  // Puts the pointer at a known point, since the clicks below are judged by whether they are
  // somewhere else.
  pinput_mouse_move({10, 10});
  ASSERT_TRUE(pwin_cursor_shown());
  pinput_hide_pointer_while_typing();
  pinput_hide_pointer_while_typing();  // typing on: still one hide
  EXPECT_FALSE(pwin_cursor_shown());
  EXPECT_TRUE(pinput_pointer_hidden_for_typing());
  pinput_mouse_button(VK_LBUTTON, true, {10, 10});
  pinput_mouse_button(VK_LBUTTON, false, {10, 10});
  EXPECT_FALSE(pwin_cursor_shown()) << "a click where it stands does not move it";
  pinput_mouse_button(VK_LBUTTON, true, {12, 10});
  EXPECT_TRUE(pwin_cursor_shown()) << "a press somewhere else moved it";
  // The count was back at 0, so one hide gives -1. Had the two typing calls counted twice and only
  // one been taken back, it would be -2.
  EXPECT_EQ(pwin_show_cursor(false), -1) << "exactly the one hide was taken back";
  pwin_show_cursor(true);
  pinput_hide_pointer_while_typing();
  // The press above took the pointer to (12, 10), so this move changes no coordinate and still has
  // to show it.
  pinput_mouse_move({12, 10});
  EXPECT_TRUE(pwin_cursor_shown()) << "a move event shows it, even to where it stands";
  EXPECT_FALSE(pinput_pointer_hidden_for_typing());
}

TEST_F(PinputTest, OnlyButtonPressesCountAsAPressWaiting) {
  struct Case {
    uint32_t message;
    bool press;
  };
  const Case cases[] = {
      {MSG_LBUTTONDOWN, true},    {MSG_LBUTTONDBLCLK, true},   {MSG_RBUTTONDOWN, true},
      {MSG_RBUTTONDBLCLK, true},  {MSG_MBUTTONDOWN, true},     {MSG_MBUTTONDBLCLK, true},
      {MSG_NCLBUTTONDOWN, true},  {MSG_NCLBUTTONDBLCLK, true}, {MSG_NCRBUTTONDOWN, true},
      {MSG_NCRBUTTONDBLCLK, true}, {MSG_NCMBUTTONDOWN, true},  {MSG_NCMBUTTONDBLCLK, true},
      {MSG_LBUTTONUP, false},     {MSG_NCLBUTTONUP, false},    {MSG_MOUSEMOVE, false},
      {MSG_KEYDOWN, false},       {MSG_NCMBUTTONUP, false},
  };
  for (const Case& c : cases) {
    pmsg_clear();
    // Another message goes in front, so the press has to be found further back in the queue than
    // its head.
    pmsg_post({0, MSG_NULL, 0, 0});
    pmsg_post({0, c.message, 0, 0});
    EXPECT_EQ(pinput_press_waiting(), c.press) << "message 0x" << std::hex << c.message;
    PMessage m{};
    // The filter matches just the posted message, and false leaves it there.
    EXPECT_TRUE(pmsg_peek(&m, 0, c.message, c.message, false)) << "looking takes nothing out";
  }
}

TEST_F(PinputTest, ALoopTurnMovesTheFrozenClockAndGivesTheScriptedInputInOrder) {
  watched() = {MSG_LBUTTONDOWN, MSG_MOUSEMOVE, MSG_LBUTTONUP};
  WindowId w = make(kClass, {0, 0, 200, 200}, 0, PWIN_STYLE_POPUP);
  // The clock starts at 1000, and the checks below hold for a turn of 10 to 13 ms: one turn falls
  // short of 1015 and two reach it, three fall short of 1040 and four reach it.
  pinput_script_button(1015, VK_LBUTTON, true, {10, 10});
  // Its time, 1005, is already past after the first turn, yet events are given in the order they
  // were scripted, so it comes only once the press has.
  pinput_script_move(1005, {20, 20});  // waits for the press before it
  pinput_script_button(1040, VK_LBUTTON, false, {30, 30});
  pinput_wait_turn();
  EXPECT_EQ(pclock_tick_ms(), 1000u + PINPUT_TURN_MS);
  EXPECT_FALSE(pinput_key_down(VK_LBUTTON)) << "the press is for 1015";
  pinput_wait_turn();
  EXPECT_TRUE(pinput_key_down(VK_LBUTTON));
  EXPECT_EQ(pinput_cursor_pos().x, 20) << "the move came right after the press";
  // Only the release at 1040 is left.
  EXPECT_EQ(pinput_script_pending(), 1u);
  pinput_wait_turn();
  EXPECT_TRUE(pinput_key_down(VK_LBUTTON)) << "held until 1040";
  pinput_wait_turn();
  EXPECT_FALSE(pinput_key_down(VK_LBUTTON));
  EXPECT_EQ(pinput_script_pending(), 0u);
  // Key state and cursor position changed during the turns, before any message was delivered; the
  // messages arrive only now, in script order.
  pwin_pump();
  EXPECT_EQ(seen_messages(), (std::vector<uint32_t>{MSG_LBUTTONDOWN, MSG_MOUSEMOVE, MSG_LBUTTONUP}));
  EXPECT_EQ(seen()[0].window, w);
  EXPECT_EQ(pmsg_point_x(seen()[2].lparam), 30);
}

TEST_F(PinputTest, WithTheScriptSpentTheHeldButtonsAreLetGo) {
  watched() = {MSG_RBUTTONUP};
  make(kClass, {0, 0, 200, 200}, 0, PWIN_STYLE_POPUP);
  pinput_mouse_button(VK_RBUTTON, true, {50, 60});
  pinput_script_move(2000, {70, 80});
  pinput_wait_turn();
  EXPECT_TRUE(pinput_key_down(VK_RBUTTON)) << "a scripted event is still to come";
  // With the event at 2000 dropped, nothing scripted could release the button any more, so the
  // next turn does. The release is at x 50, where the press left the pointer, not at the 70 of the
  // dropped move.
  pinput_script_clear();
  pinput_wait_turn();
  EXPECT_FALSE(pinput_key_down(VK_RBUTTON));
  pwin_pump();
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(pmsg_point_x(seen()[0].lparam), 50) << "let go where the pointer is";
}

}  // namespace
