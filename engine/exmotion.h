// Dragging a display object with the mouse, as the motion module will do
// it: for now the least, the object's centre follows the point at the
// offset it had when the drag began. Constraints to an area or a path and
// the motion state of the object come with the motion module.
//
// One drag at a time: starting another forgets the first.
#pragma once

#include <cstdint>

using NodeId = uint32_t;

// Starts dragging the object of that icon and role from the point; track is
// 1 when the drag follows a constraint (kept for the motion module, which
// will apply it).
void exmotion_start_drag(NodeId icon, int16_t role, int32_t x, int32_t y, int32_t track);
// Moves the dragged object so that its centre keeps its offset from the
// point. Nothing when no drag is going on.
void exmotion_drag_to(int32_t x, int32_t y);
// Ends the drag (nothing when none).
void exmotion_end_drag();
// 1 while a drag is going on, with the dragged object.
int32_t exmotion_dragging(NodeId* icon, int16_t* role);
