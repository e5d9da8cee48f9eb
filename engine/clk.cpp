// The program clock: the platform's tick clock.
#include "engine/clk.h"

#include "platform/pclock.h"

uint32_t clk_get_milliseconds() { return pclock_tick_ms(); }

void clk_sleep(uint32_t ms) { pclock_sleep(ms); }
