// Mouse clicks and drags on the presentation: the tracking of a press from
// the mouse down to the mouse up, the click record and the click system
// variables.
//
// Tracking states: 0 idle; 1 a display object tracks the mouse (it took
// the mouse down); 2 pressed in a click area or click object with auto
// highlight, its area inverted, waiting for the mouse up; 3 the learner
// drags a movable object; 4 a press on a display the author may reposition
// (run-state bit 11), waiting for a move of 5 pixels; 5 the author drags
// it; 6 another module drags an object (end routine with a stored
// argument); 7 another module has the mouse (end routine with the point);
// 8 a press on nothing, waiting for the mouse up. Every state but 0 holds
// the presentation window's mouse capture until the mouse up, which always
// leaves state 0.
//
// A press on nothing posts its click to the kernel's waiting icon
// (message 7) only when the mouse comes up without having moved more than
// 5 pixels (squared distance 25) from it.
//
// The click record of message 7 (14 bytes, little-endian): 0 i32 x, 4 i32 y,
// 8 u32 tick count of the press, 12 i16 double-click.
//
// Click variables: ClickX, ClickY, DoubleClick and ClickSeconds (from the
// press's tick count) are read from the click record at the moment of the
// call, so Initialize leaves them as they are. Set here through the
// variables' write path, which announces each change (trigger event 1 with
// the variable's id): ObjectClicked, WordClicked, LineClicked (emptied at
// each press, then ObjectClicked and LastObjectClicked name the icon of the
// object pressed); ObjectMoved (a learner's drag that moved the object).
// ObjectMatched (a click object matched, or a moved object that matched)
// goes straight into the store and its trigger fires at once.
//
// Every mouse message is also reported to the engine's trace, one line
// each: "click down X Y double D", "click move X Y", "click up X Y",
// "click other M X Y" (M the window message).
#pragma once

#include <cstdint>

using NodeId = uint32_t;
struct Point;

constexpr int32_t EXCLICK_RECORD_SIZE = 14;

// 1 when no press is being followed (tracking state 0).
int32_t exclick_is_idle();
// A new run starts with no press tracked, no capture and no click record
// (a button held down when the last run ended counts for nothing).
void exclick_reset();
// Forgets the click record only (the run's modules start or are restored:
// that run has had no click yet); a press being followed goes on.
void exclick_forget_click();

// The left button went down (double_click: 1 for the second press of a
// double click), the mouse moved, the left button came up (client points
// of the presentation window).
void exclick_mouse_down(int32_t x, int32_t y, int32_t double_click);
void exclick_mouse_move(int32_t x, int32_t y);
void exclick_mouse_up(int32_t x, int32_t y);
// A right or middle button's press, release or double click (the window
// message): the object under the point gets object message 51 (right
// down), 52 (right up), 55 (right double), 53 (middle down), 54 (middle
// up) or 56 (middle double).
void exclick_other_button(uint32_t message, int32_t x, int32_t y);

// Another module takes the mouse until the next mouse up (state 7): each
// move calls routine with the point, the mouse up calls end with it.
using ExclickPointRoutine = void (*)(int32_t x, int32_t y);
void exclick_capture(ExclickPointRoutine routine, ExclickPointRoutine end);
// Another module drags an object it started dragging with
// exmotion_begin_drag (state 6): the point becomes the press point, moves
// drag the object, the mouse up calls end with the argument.
using ExclickEndRoutine = void (*)(int32_t argument);
void exclick_capture_point(int32_t x, int32_t y, ExclickEndRoutine end, int32_t argument);
// A routine called once with the two values when the tracking of a display
// object (state 1) ends with the mouse up; a new press forgets it.
using ExclickAfterRoutine = void (*)(int32_t first, int32_t second);
void exclick_after_tracking(ExclickAfterRoutine routine, int32_t first, int32_t second);

// ObjectMatched names the icon of the object that matched; its trigger
// fires.
void exclick_set_object_matched(NodeId icon);

// 1 while the left button that went down in the presentation is held.
int32_t exclick_button_down();

// The click record: the point and the tick count of the last press (either
// may be null); answers its double-click flag.
int32_t exclick_get_click(Point* point, uint32_t* ticks);

// Registers this module's value provider of system variables
// (script/sysvar.h); start-up calls it before any expression runs.
void exclick_register_variables();
