// The Trace window (framework dialog 192, window kind 192): the debugger's
// buttons (step over, step into, pause or proceed, trace on or off, reset),
// the current-icon field and the log (engine/dlgtrace.h). The window
// attaches itself to the log and to the debugger's refresh while it
// exists. The log's control catches up with the log when the window
// refreshes (after the idle loop): what was cut since goes from its start
// and the lines added since go in at its end in one piece, so that adding
// a line never lays the whole log out again.
//
// Layout: control 4 at the left edge, controls 5, 10, 6 and 7 after it in
// one row, each moved right by control 4's width less one pixel so that
// neighbours share a border column; the frame (3) below the row with the
// current-icon field (9, owner-drawn: the icon's picture as the maps draw
// it and its title, or the end symbol once the piece has ended) inside it; the log (8) below, filling the rest of
// the window. The window is at least DLGTRWIN_MIN_WIDTH pixels wide.
#pragma once

#include <cstdint>

#include "dialogs/dlg.h"
#include "resources/menucmd.h"

constexpr int32_t DLGTRWIN_ID = 192;
constexpr int32_t DLGTRWIN_MIN_WIDTH = 150;
// A click on control 6 gives CMD_PROCEED_OR_PAUSE (resources/menucmd.h).

// Installs the handler of dialog 192.
void dlgtrwin_register();
int32_t dlgtrwin_proc(int32_t message, DialogMessage* block);
// The open Trace window, 0 when none.
WindowId dlgtrwin_window();
// The picture a button of the open window shows (DLGTRACE_IMAGE_*), 0 for
// another control or without a window.
int32_t dlgtrwin_button_image(int32_t control);
// The current icon's text as the field shows it: the icon's title, or
// "End" when the piece has ended.
const char* dlgtrwin_current_text();
