// Input from the person as messages: the back end (or a test) reports mouse
// and key events here, and they are posted to the window they belong to.
//
// Mouse: the cursor moves to the screen point; the message goes to the
// capture window, else to the deepest shown window at the point (none over
// the desktop); a disabled window, or one inside a disabled window, gets
// nothing. The window is asked its hit test (MSG_NCHITTEST) and told to set
// the cursor (MSG_SETCURSOR); over the client area the message is a client
// one with client coordinates (the capture window always gets those), over
// the frame the non-client one with the hit code and screen coordinates. A
// press that is not captured asks the window first (MSG_MOUSEACTIVATE,
// PWIN_MA_*): unless it answers not to, the press activates its top-level
// window and brings it to the front with its owned windows, and brings
// each captioned child window it lies in to the front of its siblings
// (MSG_CHILDACTIVATE tells it); an answer that eats the press drops its
// message. Two presses of one button
// on one window of a class with PWIN_CLASS_DBLCLKS, within
// PINPUT_DOUBLE_CLICK_MS on the tick clock and PINPUT_DOUBLE_CLICK_SLOP
// pixels, make the second a double click.
//
// Keys go to the focus window, else to the active window, else to the
// program (window 0); with Alt down (or for Alt or F10 itself) as system
// keys. Key state (pinput_key_down) follows every event, and a fresh press
// flips the key's toggle (pinput_key_toggled: Caps Lock on).
//
// Loops that follow the mouse while a button is held (dragging a scroll
// bar's thumb) read the button state (pinput_key_down) and the pointer
// (pinput_cursor_pos) themselves, look at the queue for a new press, and
// wait between turns through pinput_wait_turn, which goes through the tick
// clock: with the clock frozen a turn moves it on and feeds the loop the
// input a test scripted for that time, so nothing waits on real time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pmsg.h"

constexpr uint32_t PINPUT_DOUBLE_CLICK_MS = 500;
constexpr int32_t PINPUT_DOUBLE_CLICK_SLOP = 4;

void pinput_mouse_move(PPoint screen);
// button: VK_LBUTTON, VK_RBUTTON or VK_MBUTTON.
void pinput_mouse_button(int button, bool down, PPoint screen);
void pinput_key(int vk, bool down);
void pinput_char(uint8_t character);
// The screen point where the left button was last pressed, so that a loop
// begun by a press measures from there even when the pointer has moved
// (or the button is up again) by the time the press is handled.
PPoint pinput_press_point();
// The character the keyboard layout gives for the virtual key with the
// Shift state alone (no Ctrl, Alt or Caps Lock), 0 when it gives none. The
// layout is the US one: letters, digits, space and the punctuation keys.
uint8_t pinput_key_character(int vk, bool shift);

// Hides the pointer while the person types: one hide of the cursor
// (pwin_show_cursor) that the next move of the pointer takes back. Asking
// again while it is hidden so changes nothing.
void pinput_hide_pointer_while_typing();
bool pinput_pointer_hidden_for_typing();

// A turn of a mouse loop lasts this long on the tick clock.
constexpr uint32_t PINPUT_TURN_MS = 10;

// Whether a press of any button (client or non-client, single or double
// click) is waiting in the queue; nothing is taken out.
bool pinput_press_waiting();
// One turn of a mouse loop: waits PINPUT_TURN_MS (pclock_sleep), gives the
// scripted input whose time has come, and asks the back end for host input.
// With the clock frozen and nothing left in the script, the person has let
// go: every mouse button still down is released where the pointer is, so a
// loop under test always ends.
void pinput_wait_turn();

// The test script of mouse input, kept in the order it was scripted: the
// first turn at or after an event's tick gives it (as pinput_mouse_move and
// pinput_mouse_button do), once the events before it are given.
void pinput_script_move(uint32_t tick, PPoint screen);
void pinput_script_button(uint32_t tick, int button, bool down, PPoint screen);
void pinput_script_clear();
size_t pinput_script_pending();
