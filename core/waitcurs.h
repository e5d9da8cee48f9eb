// The delayed busy cursor of long operations: nothing shows during the
// first 1500 ms of the outermost wait; then, at each spin that finds its
// time due, the next of the program's cursors 101 to 104, every 500 ms.
// Waits nest; the standard arrow comes back when the outermost one ends.
#pragma once

#include <cstdint>

void waitcurs_start();
void waitcurs_spin();
void waitcurs_stop();
// The nesting count and the frame last shown (100 before the first).
int32_t waitcurs_depth();
int32_t waitcurs_frame();
