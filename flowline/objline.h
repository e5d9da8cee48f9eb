// The line graphic objects of the toolbox: the diagonal line and the line
// of the second kind (orthogonal), both with a ToolboxLineObject record.
//
// They answer their true bounds (25: the area of the line with its pen and
// arrowheads) and their pen width (41); every other message goes to the
// common procedure until the toolbox's editing is built, so that lines
// loaded from a saved group are shown, hit and saved as plain objects.
#pragma once

#include "graphics/dispobj.h"

int32_t objline_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
int32_t objline_ortho_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// The corner code of a line from its first to its second end: the bounds'
// corner handle at which the first end lies (1, 3, 5 or 7).
int16_t objline_corner_code(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
