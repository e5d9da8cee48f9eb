// The toolbox window: open exactly while a display is open for editing.
#pragma once

#include <cstdint>

// Whether the toolbox window exists (a display is open for editing).
bool tbwind_is_toolbox_open();
// Whether it is open and active.
bool tbwind_is_toolbox_active();
// Asks the display editing to end before another window takes the
// presentation window or the author's attention: true when it may go on.
// Until the toolbox exists, true exactly when no display is being edited.
bool tbwind_request_end();
// Redraws the toolbox's button of the edited icon (nothing to redraw until
// the toolbox exists).
void tbwind_invalidate_icon_button();
// Turns the tool palettes off (0) or on (1); remembered until the palettes
// exist.
void tbwind_enable_tools(int32_t flag);
int32_t tbwind_tools_enabled();
// Forgets the Align Objects palette's state (the objects last aligned and
// how), as a new run does. Until the palette exists there is no state:
// only the resets are counted, for tests.
void tbwind_reset_alignment();
int32_t tbwind_alignment_resets();
// Asks the toolbox to bring its palettes up to date with the selection
// (once, however often it is asked before the update).
void tbwind_request_palette_update();
// The requests made so far, for tests.
int32_t tbwind_palette_update_requests();
