// Windoids: small floating windows with a thin caption (the toolbox
// palettes, the trace window, the video controller). A window is a windoid
// while its "Windoid" property is 1; "Active" is whether its caption is
// drawn active; "Hidden" marks one that the program hid on purpose and that
// stays hidden when the program is activated again; "Height" is the
// caption height it was last laid out for.
//
// On the new shell the window system draws the thin caption; on the old
// shell (before 4.0) the windoid draws its own frame: a caption with a
// close box at its left, and a one-pixel border or a sizing frame.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// The procedure windoids pass their messages to.
int32_t windoid_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
// The non-client handling: nonzero when it handled the message, with the
// answer in *result.
int32_t windoid_nc_handler(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* result);

bool windoid_is_windoid(WindowId window);
// Flag 0 sets "Hidden" and hides the windoid; flag 1 removes "Hidden" and
// shows it without activating it (on the new shell, resized first when the
// caption height changed since it was laid out).
void windoid_show(WindowId window, int flag);
// Hides (flag 0) or shows without activation (flag 1) every windoid of the
// program, leaving their "Hidden" marks alone; alerts hide them all.
void windoid_show_all(int flag);
// For the main window's MSG_NCACTIVATE: when it is being deactivated
// (wparam 0) in favour of a windoid (lparam), it keeps its active caption:
// nonzero, with 1 in *result.
int32_t windoid_keep_main_active(WindowId window, uint32_t wparam, int32_t lparam, int32_t* result);

// The height of a windoid's thin caption: the window layer's small-caption
// height on the new shell, else the small stock font's height plus 1.
// Measured the first time it is asked for, and again by
// windoid_refresh_caption_height (at start-up and when the system's
// settings change); a windoid laid out for another height is resized by
// the difference when it is shown again (windoid_show).
int32_t windoid_get_caption_height();
void windoid_refresh_caption_height();
// The frame at the sides and at the bottom of a windoid without a sizing
// frame.
int32_t windoid_get_side_border();
int32_t windoid_get_bottom_border();
