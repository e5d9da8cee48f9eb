// The motion task and the learner's dragging of display objects.
//
// Every running motion is stepped by one engine task (kind 2, icon 0,
// parameter 0, every millisecond), which ends itself when nothing moves or
// ticks any more. A drag moves every object in the dragged state: its
// centre follows the point at the track's offsets, held to the track's path
// or area; one drag is begun at a time.
#pragma once

#include <cstdint>

#include "engine/exanim.h"

using NodeId = uint32_t;
struct DisplayObject;

// The Movable option (NODE_ATTR_MOVABLE) of Display, Interaction and Movie
// icons: 2 keeps a drag on the icon's path or in its area.
constexpr int32_t EXMOTION_MOVABLE_CONSTRAINED = 2;

// Adds or removes the motion task (freeze and unfreeze use them too).
void exmotion_start_task();
void exmotion_stop_task();
// The task's work: steps every moving object, ticks objects that asked for
// ticks, then lets the kernel go on after the Motion icons whose motions
// ended. 1 while anything moved or ticked, 0 to end the task.
int32_t exmotion_task(NodeId icon, int32_t parameter);
// Installs the task's routine and trigger action 6 (the engine's start).
void exmotion_install();

// Starts dragging the object of that icon and role from the point. With a
// track its kind, bounds, path (taken over) and callback hold; the offsets
// are set so that the centre keeps its distance from the point. Without
// one the icon's own constraint holds: movable 2 with a path (property 15)
// or an area (property 16) of its positioning, else none.
void exmotion_start_drag(NodeId icon, int16_t role, int32_t x, int32_t y, const DragTrack* track);
// Moves every dragged object for the point, then steps moving objects once.
void exmotion_drag_to(int32_t x, int32_t y);
// Ends every drag: an object held to a path stores its position on it.
void exmotion_end_drag();
// 1 while a drag is going on, with the object it began with.
int32_t exmotion_dragging(NodeId* icon, int16_t* role);

// Places the object's rectangle at (left, top): its old and new places go
// to the redraw lists, then trigger event 5 is raised for its icon.
void exmotion_move_object(DisplayObject* object, int32_t left, int32_t top);
// The object's settings with the position value up to date: for a moving
// object its motion's current position, for one dragged along a path the
// position of its centre there.
void exmotion_get_object_motion(DisplayObject* object, MotionSettings* out);

// The position variables of an icon's display object, from its settings
// (exmotion_get_object_motion): PathPosition (8280) is the position along
// its path or line on the scale of its base and end; PositionX and
// PositionY (8281, 8282) are its centre's place in the area of the icon
// that placed it (else its own area, property 16) on the horizontal and
// vertical scales. 1 with the real value for those three variables (0
// without an object or an area), else 0 and the value untouched.
constexpr int16_t EXMOTION_VAR_PATH_POSITION = 8280;
constexpr int16_t EXMOTION_VAR_POSITION_X = 8281;
constexpr int16_t EXMOTION_VAR_POSITION_Y = 8282;
int32_t exmotion_get_variable(int16_t variable, NodeId icon, ScriptValue* value);

// Registers this module's value provider of system variables
// (script/sysvar.h); start-up calls it before any expression runs.
void exmotion_register_variables();
