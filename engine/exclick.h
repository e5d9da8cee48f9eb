// Mouse clicks and drags on the presentation: the tracking state of a
// press that is being followed (an object dragged by the learner or the
// author, a button held down).
//
// Presses are not followed yet, so no drag is ever in progress. The mouse
// messages of the presentation window come here at presentation points and
// are reported to the engine's trace, one line each, until the learner's
// mouse input handles them:
//   "click down X Y double D", "click move X Y", "click up X Y",
//   "click other M X Y" (M the window message).
#pragma once

#include <cstdint>

// 1 when no press is being followed (tracking state 0).
int32_t exclick_is_idle();

// The left button went down (double_click: 1 for the second press of a
// double click), the mouse moved, the left button came up.
void exclick_mouse_down(int32_t x, int32_t y, int32_t double_click);
void exclick_mouse_move(int32_t x, int32_t y);
void exclick_mouse_up(int32_t x, int32_t y);
// A right or middle button's press, release or double click (the window
// message).
void exclick_other_button(uint32_t message, int32_t x, int32_t y);
