// The program clock in milliseconds, which transitions and timed work pace
// with; tests freeze it (pclock_freeze) so nothing waits on real time.
#pragma once

#include <cstdint>

uint32_t clk_get_milliseconds();
// Waits that many milliseconds on the program clock.
void clk_sleep(uint32_t ms);
