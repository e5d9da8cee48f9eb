// Mouse clicks and drags on the presentation: the tracking state of a
// press that is being followed.
//
// Of the tracking states only the author's repositioning is followed so
// far: a press on a display whose icon lets the author reposition it
// (run-state bit 11) waits for a move of 5 pixels (state 4), then drags
// the object with the mouse (state 5); the release remembers the move for
// the author's undo, marks the icon changed and tells the object it was
// moved (message 26), which stores its new place in the icon. A press on
// nothing waits for the release (state 8). Every mouse message is reported
// to the engine's trace, one line each, until the learner's mouse input
// handles them:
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
