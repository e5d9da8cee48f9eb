// Reading a graphics display list into toolbox graphic objects: each
// object element becomes a new object of its kind with the walk's drawing
// state, appended (selected and shown) to a target display list; group
// markers nest the objects in group objects, at most 20 deep. The records
// are graphics/tbobj.h's; the objects' procedures are the toolbox's
// (objrect, objline, tbkvp, tbbits, tbtext) and the OLE object's.
//
// Lists come from files: an element whose length does not match what its
// counts say stops the conversion with PIG_NOT_A_LIST, and every failure
// removes again every object the call appended, so the target list is as
// it was.
#pragma once

#include <cstdint>

#include "graphics/dmlist.h"
#include "graphics/rect.h"
#include "platform/pmem.h"
#include "platform/pwin.h"

// Groups nested deeper than this are counted but make no group object;
// their objects land in the innermost group made.
constexpr int32_t PIG2OBJ_MAX_DEPTH = 20;
// The conversion stops with PIG2OBJ_TOO_MANY_BLOCKS when it has made more
// memory blocks than this (polygon points, pictures, masks, colour tables).
constexpr int32_t PIG2OBJ_MAX_BLOCKS = 2000;
constexpr int32_t PIG2OBJ_TOO_MANY_BLOCKS = 21;

// Appends the objects of the list (of the file: its stored bitmaps' records
// and its text styles; file 0 the current piece) to the target. With a
// placement point every object is moved by (point - the list's frame rect's
// top-left). The progress window is handed to the text editor. PIG_OK or
// the first failure (PIG_NO_MEMORY, PIG_NOT_A_LIST, PIG_RECORD_FAILED,
// PIG2OBJ_TOO_MANY_BLOCKS, or the walk's code).
int32_t pig2obj_convert(MemHandle list, int32_t file, DisplayList* target, const Point* placement, WindowId progress);
