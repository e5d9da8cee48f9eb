// The line graphic objects of the toolbox: the diagonal line and the line
// of the second kind (orthogonal), both with a ToolboxLineObject record.
//
// They answer the toolbox's editing messages: the body hit (1) near the
// segment with the pen; the end handles (2 and 5: 9 at the first end, 10 at
// the second, no rectangle handles); their area (7, 8 and 25: the ends'
// rectangle with the pen and arrowheads, 3 pixels more on each side for 7
// and 8 while selected); set bounds (11: handle 9 or 10 moves that end,
// any other maps the ends onto the new bounds by the corner code, which is
// then recomputed); the pen width (41); always constrained for the
// orthogonal kind only (44); constraint kind 2 (45); and the fixed point
// of a handle drag, the other end (46). Records too short to hold the ends
// (members of saved groups) answer as plain objects.
#pragma once

#include "graphics/dispobj.h"

// The end handles.
constexpr int32_t OBJLINE_FIRST_END = 9;
constexpr int32_t OBJLINE_SECOND_END = 10;

int32_t objline_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
int32_t objline_ortho_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// Registers the line procedure as the line kind of saved groups
// (graphics/groupobj); called once at start-up.
void objline_register_kinds();
