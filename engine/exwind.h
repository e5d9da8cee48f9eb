// The presentation's screen updates as the engine shows them: changes made
// by executors collect in the screen's update lists and become visible
// together at the next update.
//
// Transitions of updates are not built yet: an update shows the collected
// changes at once (transition 0).
#pragma once

#include <cstdint>

#include "platform/pmsg.h"

// Pending transition codes: -1 not set since the run began, 0 none, 1 and 2
// the zoom modes, 3 ... 254 built-in transitions, 255 + n plug-in ones.
constexpr int32_t EXWIND_NO_TRANSITION = 0;
constexpr int32_t EXWIND_ZOOM_FROM_POINT = 1;
constexpr int32_t EXWIND_ZOOM_FROM_LINE = 2;

// The pending transition: the code, the icon it belongs to and the
// property tag of its parameters. Until transitions are played, setting one
// only keeps it for the next update, which reports it to the trace and
// clears it.
int32_t exwind_set_transition(int32_t code, uint32_t icon, uint16_t tag);
void exwind_reset_transition();
int32_t exwind_get_transition();
uint32_t exwind_get_transition_icon();
// Erases every engine display object; reported to the trace ("erase all").
void exwind_erase_all();
// Shows all collected changes, then clears them.
void exwind_update_screen();
// Adds the whole presentation area to the update lists.
void exwind_invalidate_all();
// True when changes wait to be shown.
bool exwind_updates_pending();
// A mouse message (512 to 521) of the presentation window at a presentation
// point: the click handling and the mouse trigger events (exwmouse.cpp).
void exwind_mouse_message(WindowId window, uint32_t message, int32_t x, int32_t y);
