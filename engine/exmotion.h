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
void exmotion_begin_drag(NodeId icon, int16_t role, int32_t x, int32_t y, const DragTrack* track);
// Moves every dragged object for the point, then steps moving objects once.
void exmotion_drag_to(int32_t x, int32_t y);
// Starts a Wait icon's time limit afresh from its stored settings (the
// seconds of property 1007, the clock shown by its Show Time Remaining);
// the old clock goes. 1 when the wait has a time limit, else 0.
int32_t exmotion_restart_wait_limit(NodeId icon);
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

// The system variables of an icon's display object (its role-0 object: a
// Display's or Interaction's graphics, or a movie), read when asked:
// - PathPosition (8280): the position along its path or line on the scale
//   of its base and end; PositionX and PositionY (8281, 8282): its
//   centre's place in the area of the icon that placed it (else its own
//   area, property 16) on the horizontal and vertical scales; reals, 0
//   without an object or an area (exmotion_get_object_motion's settings);
// - DisplayX, DisplayY (8278, 8279): the centre of its bounds; DisplayLeft,
//   DisplayTop, DisplayWidth, DisplayHeight (8371, 8370, 8372, 8373): its
//   bounds; 0 without an object;
// - Animating (8284): a motion moves it; Dragging (8285): the learner
//   drags it; Moving (8283): either; 0 without an object;
// - Layer (8347): its layer, -1 without an object;
// - Movable (8290): the icon's run-state bit that lets the learner drag
//   it (assigning sets or clears it).
// 1 with the value for those variables, else 0 and the value untouched.
constexpr int16_t EXMOTION_VAR_DISPLAY_X = 8278;
constexpr int16_t EXMOTION_VAR_DISPLAY_Y = 8279;
constexpr int16_t EXMOTION_VAR_PATH_POSITION = 8280;
constexpr int16_t EXMOTION_VAR_POSITION_X = 8281;
constexpr int16_t EXMOTION_VAR_POSITION_Y = 8282;
constexpr int16_t EXMOTION_VAR_MOVING = 8283;
constexpr int16_t EXMOTION_VAR_ANIMATING = 8284;
constexpr int16_t EXMOTION_VAR_DRAGGING = 8285;
constexpr int16_t EXMOTION_VAR_MOVABLE = 8290;
constexpr int16_t EXMOTION_VAR_LAYER = 8347;
constexpr int16_t EXMOTION_VAR_DISPLAY_TOP = 8370;
constexpr int16_t EXMOTION_VAR_DISPLAY_LEFT = 8371;
constexpr int16_t EXMOTION_VAR_DISPLAY_WIDTH = 8372;
constexpr int16_t EXMOTION_VAR_DISPLAY_HEIGHT = 8373;
int32_t exmotion_get_variable(int16_t variable, NodeId icon, ScriptValue* value);
// Assigning Movable (8290) of an icon: a non-zero value sets the icon's
// movable run-state bit, 0 clears it; 1 when taken. Other variables: 0.
int32_t exmotion_set_variable(int16_t variable, NodeId icon, const ScriptValue* value);

// Registers this module's value provider of system variables
// (script/sysvar.h); start-up calls it before any expression runs.
void exmotion_register_variables();
