// Moving the engine's display objects.
//
// Animated moves come with the motion module; until then every move is
// made at once, whatever time it is given.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// Moves the object of that icon and role so that the centre of its bounds is
// at (x, y): its old and new places are added to its erase list for the
// next repaint. Nothing when there is no such object.
void exanim_move_object_to(NodeId icon, int16_t role, int32_t x, int32_t y, int32_t time);
// Performs a Motion icon: 1 when the kernel is to wait for the motion
// (Wait Until Done), else 0. Motion comes with the motion module; until
// then the call is reported to the trace ("motion icon I") and the kernel
// does not wait.
int32_t exanim_motion_icon_execute(NodeId icon);

// What every engine object's motion needs from the motion module; until it
// is built no object is ever moved by a motion (its motion state stays 2),
// so these have nothing to do.
struct DisplayObject;
struct DisplayMessageBlock;
// Starts the motion task (an object's timing flag was set).
void exanim_start_task();
// The object is destroyed: its motion state goes.
void exanim_release_motion(DisplayObject* object);
// Freeze (non-zero) or unfreeze of a moving object: its stopwatch pauses.
void exanim_pause_stopwatch(DisplayObject* object, int32_t freeze);
// Saves (105) or loads (106) the motion state of a moved object.
void exanim_transfer_motion(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
