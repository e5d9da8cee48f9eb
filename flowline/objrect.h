// The graphic objects of the toolbox: the kind table that ties each object
// procedure to its kind, and the procedures of the rectangle family
// (rectangle, rounded rectangle, oval, arc, polygon). Their records and
// kinds are plain data of the graphics floor (graphics/tbobj.h).
//
// Besides drawing and the release of what they own (12), the shape
// procedures answer the toolbox's editing messages: the body hit (1: the
// square 3 pixels around the point against the shape with its pen and fill,
// answering -1 with the object in the block's pointer), white rectangle
// handles (5), the pen width (41) and the resize questions 42 to 45 of their
// family (rectangles, rounded rectangles, ovals and arcs resize as a
// pen-sized rectangle; polygons keep their handles off the pen and are
// constrained as lines). An arc's points follow its bounds when they are
// set (11). A polygon's area (7, 8) is its pen rectangle (the bounds, one
// more pixel right and down for an odd pen, grown by half the pen), 3
// pixels more while selected; its true bounds (25) are its vertices' with
// the pen while its reference frame is its bounds, else that rectangle.
// The rest is the common procedure's.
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

// How a shape is hit: the rectangle of its bounds, the oval, the arc (the
// oval within the sweep from start to end, wrapping past the right), the
// pie of the second arc procedure (the sweep never wraps), the polygon.
constexpr int32_t OBJRECT_HIT_RECT = 0;
constexpr int32_t OBJRECT_HIT_OVAL = 1;
constexpr int32_t OBJRECT_HIT_ARC = 2;
constexpr int32_t OBJRECT_HIT_PIE = 3;
constexpr int32_t OBJRECT_HIT_POLYGON = 4;
// The style's shape flag of a closed polygon.
constexpr uint8_t OBJRECT_CLOSED_POLYGON = 0x08;

// The style of a shape record (zeroes for a record too short to hold one).
GraphicStyle objrect_style(DisplayObject* object);
// Adds an object's area to its erase (erase) or redraw list, 3 pixels more
// on each side while it is selected, so that its handles are repainted.
void objrect_add_area(DisplayObject* object, Rect area, bool erase);
// -1 with the object put into the block when hit, else 0.
int32_t objrect_hit_answer(DisplayObject* object, DisplayMessageBlock* block, bool hit);
// The editing messages common to the shape kinds, hit as hit_kind; every
// other message goes to the common procedure.
int32_t objrect_shape_message(DisplayObject* object, uint32_t message, DisplayMessageBlock* block, int32_t hit_kind);

int32_t objrect_rect_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
int32_t objrect_oval_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
// Registers the rectangle and oval procedures as those kinds of saved
// groups (graphics/groupobj); called once at start-up.
void objrect_register_kinds();
int32_t objrect_round_rect_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
int32_t objrect_arc_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);
int32_t objrect_polygon_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block);

// The angle of an arc's point at (dx, dy) from the centre, in radians from
// the downward vertical: a point level with the centre is at pi / 2.
double objrect_arc_angle(double dx, double dy);

// The vertices of a polygon object mapped from its reference rectangle
// onto its bounds; false when its point block does not hold its count.
bool objrect_polygon_points(DisplayObject* object, std::vector<Point>* out);
