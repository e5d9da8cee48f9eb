// The presentation window's handle; see sim.h.
#include "graphics/sim.h"

namespace {

// No presentation window exists before the window system does.
WindowId g_window = 0;
SimWindowHook g_hook = nullptr;

}  // namespace

WindowId sim_get_window() { return g_hook ? g_hook() : g_window; }

void sim_set_window_hook(SimWindowHook hook) { g_hook = hook; }
