// The authoring tool bar along the top of the main window.
//
// The tool bar's buttons and drawing come with the menus and commands.
// Until then the program's one tool bar is kept as state only: made,
// switched on or off, held back or not allowed; it has no window, so it
// covers only the height it is given (0 unless a test sets one) and a
// press reaches no button.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

using TbarId = uint32_t;  // 0: no tool bar

// Makes the program's tool bar along the top of the main window; 1 with
// its id in *out, 0 when one exists already or there is no main window.
int32_t tbar_create_toolbar(WindowId main, TbarId* out);
void tbar_delete_toolbar(TbarId toolbar);
// The program's tool bar, 0 when none.
TbarId tbar_current();
// Installs the tool bar as the shell services' (wnd_set_tool_bar); called
// once at start-up.
void tbar_install();
// Switches it on (1) or off (0).
void tbar_show_toolbar(TbarId toolbar, int32_t flag);
// Whether it may show now; it shows only while also switched on.
void tbar_allow_show(TbarId toolbar, int32_t allowed);
// Holds it back from showing (1); 0 ends the hold and it shows again.
void tbar_hold_toolbar(TbarId toolbar, int32_t hold);
// 1 while shown (0 for no tool bar).
int32_t tbar_is_shown(TbarId toolbar);
// Its window (0: none) and the height it covers at the top of the main
// window's client area (0 while hidden or without a window).
WindowId tbar_get_window(TbarId toolbar);
int32_t tbar_get_height(TbarId toolbar);
// The height the tool bar covers while shown. Until its buttons are drawn
// nothing gives it one but a test that lays windows out around it.
void tbar_set_height(TbarId toolbar, int32_t height);
// A mouse press anywhere in the main window or its children, in the main
// window's client coordinates.
void tbar_mouse_pressed(TbarId toolbar, int32_t x, int32_t y);
// Brings the buttons' states up to date (after a window or key changed
// what the commands can do).
void tbar_refresh_buttons(TbarId toolbar);
