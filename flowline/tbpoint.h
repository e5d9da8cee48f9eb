// The toolbox's pointer tool (tool 0): selection by click, Shift-click and
// marquee, moving selected objects by their bodies and resizing them by
// their handles, in the edited display and, within limits, among the
// objects of other icons in the presentation list.
//
// A drag shows XOR outlines, or moves the objects live once the button was
// held still for the hold timer (1,000 ms); while outlines are dragged a
// pause of the settle timer (1,500 ms) moves the objects to them. Each
// object's starting bounds, last feedback and last point are kept per list
// under its full object id.
#pragma once

#include <cstdint>

#include "flowline/tbtools.h"

// The pointer tool's own message: its timer ran out.
constexpr int32_t TBPOINT_TIMER = 14;
constexpr uint32_t TBPOINT_HOLD_MS = 1000;
constexpr uint32_t TBPOINT_SETTLE_MS = 1500;
// The cursor shown once a held press makes the drag live.
constexpr int32_t TBPOINT_LIVE_CURSOR = 6;

int32_t tbpoint_tool(ToolEvent* event, int32_t message);
// 0 idle, 1 pressed, 2 dragging, 3 marquee.
int32_t tbpoint_state();
// Outlines are dragged (not the objects themselves).
bool tbpoint_outline_mode();
// Back to idle with no timer and no marquee.
void tbpoint_reset();
