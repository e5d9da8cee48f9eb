// Cursor areas of the running piece: responses that match while the
// pointer is inside their area, and the rule that the pointer leaving such
// an area ends a pending erase after a return.
//
// No cursor area exists yet: no response uses one, and the calls that arm
// and update them find nothing to do.
#pragma once

#include <cstdint>

using NodeId = uint32_t;
struct Point;

// 1 when the response matches by the pointer inside its area.
int32_t excurs_uses_cursor_in_area(NodeId response);
// Arms the rule that the pointer leaving the area ends the pending erase.
void excurs_arm_leave_return();
// Updates the cursor and the cursor-area matches at the point (null: the
// mouse position).
void excurs_update(const Point* point, int32_t allow, int32_t perform);
