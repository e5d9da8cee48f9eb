// The graphic objects of the toolbox: the kind table that ties each object
// procedure to its kind, and the procedures of the rectangle family
// (rectangle, rounded rectangle, oval, arc, polygon). Their records and
// kinds are plain data of the graphics floor (graphics/tbobj.h).
//
// The procedures answer what reading and writing display lists needs of
// them: their true bounds (25) and the release of what they own (12);
// every other message goes to the common procedure until the toolbox's
// editing is built.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/dispobj.h"
#include "graphics/tbobj.h"

// One row of the kind table; the table ends with a null procedure.
struct ToolboxObjectTypeEntry {
  DisplayObjectProc proc;
  int32_t type;
};
extern const ToolboxObjectTypeEntry objrect_type_table[TBOBJ_TYPE_COUNT + 1];

// The kind of a procedure; TBOBJ_NONE for one the table does not list.
int32_t objrect_find_type(DisplayObjectProc proc);
int32_t objrect_object_type(const DisplayObject* object);
// The procedure of a kind; null outside the table.
DisplayObjectProc objrect_type_proc(int32_t type);

int32_t objrect_rect_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
int32_t objrect_oval_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// Registers the rectangle and oval procedures as those kinds of saved
// groups (graphics/groupobj); called once at start-up.
void objrect_register_kinds();
int32_t objrect_round_rect_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
int32_t objrect_arc_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
int32_t objrect_polygon_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

// The vertices of a polygon object mapped from its reference rectangle
// onto its bounds; false when its point block does not hold its count.
bool objrect_polygon_points(DisplayObject* object, std::vector<Point>* out);
