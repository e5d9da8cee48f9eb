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
// press activates the window's top-level window. Two presses of one button
// on one window of a class with PWIN_CLASS_DBLCLKS, within
// PINPUT_DOUBLE_CLICK_MS on the tick clock and PINPUT_DOUBLE_CLICK_SLOP
// pixels, make the second a double click.
//
// Keys go to the focus window, else to the active window, else to the
// program (window 0); with Alt down (or for Alt or F10 itself) as system
// keys. Key state (pinput_key_down) follows every event.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

constexpr uint32_t PINPUT_DOUBLE_CLICK_MS = 500;
constexpr int32_t PINPUT_DOUBLE_CLICK_SLOP = 4;

void pinput_mouse_move(PPoint screen);
// button: VK_LBUTTON, VK_RBUTTON or VK_MBUTTON.
void pinput_mouse_button(int button, bool down, PPoint screen);
void pinput_key(int vk, bool down);
void pinput_char(uint8_t character);
