// The presentation window: the one window in which a piece runs. Only the
// question of which window it is lives here so far; the window itself is
// made by the window system when that exists.
//
// Invariant: sim_get_window answers 0 while no presentation window exists;
// code that notes the window (evaluations do) compares handles, never
// reads through them.
#pragma once

#include "platform/pmsg.h"

// The presentation window, or 0 when there is none.
WindowId sim_get_window();

// Test hook: while set, sim_get_window answers what the hook returns, so
// that code reacting to a change of presentation window can be driven
// without a window system (a hook may change its answer from one call to
// the next). Null removes it.
using SimWindowHook = WindowId (*)();
void sim_set_window_hook(SimWindowHook hook);
