// The millisecond tick clock. Tests freeze it and move it by hand, so that
// nothing waits on real time.
#pragma once

#include <cstdint>

uint32_t pclock_tick_ms();  // wraps every 49.7 days, as tick counts do
void pclock_freeze(uint32_t tick);
void pclock_advance(uint32_t ms);  // only while frozen
void pclock_unfreeze();
bool pclock_is_frozen();
// Waits ms milliseconds; while the clock is frozen it moves the clock on
// instead and returns at once.
void pclock_sleep(uint32_t ms);

// While frozen, moves the clock on by ms after every reading of the tick
// clock (0: off; freezing turns it off), so that a test can let work that
// watches the clock see time pass as it goes.
void pclock_set_auto_advance(uint32_t ms);
