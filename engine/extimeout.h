// The inactivity target: the icon the run jumps to when the user has been
// inactive for TimeOutLimit seconds (TimeOutGoTo sets it).
//
// Only the target is kept so far; the timer task that watches the
// keyboard and mouse and makes the jump comes with the engine's tasks.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// A new target while one is set replaces it; 0 clears it.
void extimeout_set_target(NodeId icon);
NodeId extimeout_target();
