// The presentation's screen updates as the engine shows them: changes made
// by executors collect in the screen's update lists and become visible
// together at the next update.
//
// Transitions of updates are not built yet: an update shows the collected
// changes at once (transition 0).
#pragma once

#include <cstdint>

// Shows all collected changes, then clears them.
void exwind_update_screen();
// Adds the whole presentation area to the update lists.
void exwind_invalidate_all();
// True when changes wait to be shown.
bool exwind_updates_pending();
