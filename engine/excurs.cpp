// Cursor areas; see excurs.h.
#include "engine/excurs.h"

int32_t excurs_uses_cursor_in_area(NodeId) { return 0; }

void excurs_arm_leave_return() {}

void excurs_update(const Point*, int32_t, int32_t) {}
