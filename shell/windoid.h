// Windoids: small floating windows with a thin caption (the toolbox
// palettes, the trace window). A window is a windoid while its "Windoid"
// property is 1; "Hidden" marks one that the program hid on purpose and
// that stays hidden when the program is activated again.
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

bool windoid_is_windoid(WindowId window);
// Flag 0 sets "Hidden" and hides the windoid; flag 1 removes "Hidden" and
// shows it without activating it.
void windoid_show(WindowId window, int flag);
// Hides (flag 0) or shows without activation (flag 1) every windoid of the
// program, leaving their "Hidden" marks alone; alerts hide them all.
void windoid_show_all(int flag);

// The height of a windoid's thin caption: the small stock font's height
// plus 1 (the platform keeps no small-caption metric of its own). Measured
// the first time it is asked for, and again by
// windoid_refresh_caption_height (at start-up and when the system's
// settings change), which keeps the difference from the previous measure
// for the windoids laid out for it.
int32_t windoid_get_caption_height();
void windoid_refresh_caption_height();
