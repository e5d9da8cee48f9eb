// The desktop back end: one SDL window shows the memory screen, and the
// person's mouse, keys, text and clipboard come in through it.
//
// The window's client area is the virtual screen, pixel for pixel: (0, 0)
// of the window is (0, 0) of the screen surface. A present uploads the
// damaged rectangle into a streaming texture (the 8- and 4-bit screens
// through the system palette and the fixed colours); what was uploaded is
// put on the window the next time the back end is asked for input (poll or
// wait) or by pwinback_sdl_flush. Resizing the window resizes the virtual
// screen and tells every top-level window (MSG_DISPLAYCHANGE).
//
// Input: buttons and moves become pinput mouse calls at the same point; keys
// become pinput_key with Windows virtual-key values; the host's text input
// becomes MSG_CHAR in Windows-1252 (pinput_char; characters without a
// Windows-1252 form are dropped), so the key translation runs in its host
// form (pkeytr: only control and system characters come from key-downs);
// the window gaining or losing the keyboard is MSG_ACTIVATEAPP to every
// top-level window; the close button is MSG_CLOSE to the main window
// (pwinback_set_main_window). The main window's caption is the SDL window's
// title.
#pragma once

#include <string>

// Opens the desktop window at the virtual screen's size (made smaller when
// the display's usable area is), makes that the virtual screen's size and
// puts the back end in place. video_driver names SDL's video driver ("x11",
// "offscreen", ...); null lets SDL choose. False, with the reason in *error,
// when no display can be reached.
bool pwinback_sdl_open(const char* video_driver, std::string* error);
// Closes the window and goes back to the headless back end.
void pwinback_sdl_close();
bool pwinback_sdl_is_open();

// Puts on the window what presents have uploaded since the last flush.
void pwinback_sdl_flush();
