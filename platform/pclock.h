// The millisecond tick clock. Tests freeze it and move it by hand, so that
// nothing waits on real time.
#pragma once

#include <cstdint>

uint32_t pclock_tick_ms();  // wraps every 49.7 days, as tick counts do
void pclock_freeze(uint32_t tick);
void pclock_advance(uint32_t ms);  // only while frozen
void pclock_unfreeze();
