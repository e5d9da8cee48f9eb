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
// Registers the line procedure as the line kind of saved groups
// (graphics/groupobj); called once at start-up.
void objline_register_kinds();
