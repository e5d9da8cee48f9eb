// The toolbox's kind table and the rectangle family; see objrect.h.
#include "flowline/objrect.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include "interchange/oleobj.h"
#include "flowline/objline.h"
#include "flowline/tbattrib.h"
#include "flowline/tbbits.h"
#include "flowline/tbtext.h"
#include "flowline/tbtools.h"
#include "graphics/dispupd.h"
#include "graphics/groupobj.h"
#include "graphics/hittest.h"

// Ties the toolbox's object types to their message procedures and implements those of the
// rectangle, rounded rectangle, oval, arc and polygon. Such a procedure first takes the messages
// its shape treats specially, then hands the rest to objrect_shape_message, which offers them to
// tbattrib_shape_message, answers what the shapes share and leaves the remainder to
// dispobj_plain_proc. Polygon vertices are stored relative to a reference frame and reach the
// screen through objrect_polygon_points, which maps them onto the current bounds. The entry with
// the null procedure must stay last, since the table searches stop there.
const ToolboxObjectTypeEntry objrect_type_table[TBOBJ_TYPE_COUNT + 1] = {
    {tbtext_text_object_proc, TBOBJ_TEXT},   {objrect_rect_proc, TBOBJ_RECT},
    {objrect_round_rect_proc, TBOBJ_ROUND_RECT}, {objrect_oval_proc, TBOBJ_OVAL},
    {objrect_arc_proc, TBOBJ_ARC},           {objline_object_proc, TBOBJ_LINE},
    {objline_ortho_proc, TBOBJ_ORTHO_LINE},  {tbbits_object_proc, TBOBJ_BITMAP},
    {objrect_polygon_proc, TBOBJ_POLYGON},   {groupobj_object_proc, TBOBJ_GROUP},
    {oleobj_object_proc, TBOBJ_OLE},         {nullptr, TBOBJ_NONE},
};

// An object's type is not looked up in its record but found from its procedure's address, so a
// procedure missing from the table gives TBOBJ_NONE, as null does.
int32_t objrect_find_type(DisplayObjectProc proc) {
  if (!proc) return TBOBJ_NONE;
  for (const ToolboxObjectTypeEntry* e = objrect_type_table; e->proc; ++e) {
    if (e->proc == proc) return e->type;
  }
  return TBOBJ_NONE;
}

// The stored proc value is not compared directly; dispobj_proc_of turns it into a procedure first.
int32_t objrect_object_type(const DisplayObject* object) {
  return object ? objrect_find_type(dispobj_proc_of(object->proc)) : TBOBJ_NONE;
}

// Asking for TBOBJ_NONE gives null, because the loop ends before it compares the closing entry.
DisplayObjectProc objrect_type_proc(int32_t type) {
  for (const ToolboxObjectTypeEntry* e = objrect_type_table; e->proc; ++e) {
    if (e->type == type) return e->proc;
  }
  return nullptr;
}

namespace {

// Draws a box or an oval record over its bounds in its style; false when
// the message is not a drawing one or the record holds no style.
bool objrect_draw_box(DisplayObject* object, uint32_t message, DisplayMessageBlock* block, bool oval) {
  // A false answer tells the caller to pass the message on to objrect_shape_message, so a draw
  // without a device context or a style still gets an answer there.
  if (message != DM_DRAW || !block || !block->dc ||
      object->size < static_cast<int16_t>(sizeof(ToolboxGraphicObject)))
    return false;
  const GraphicStyle style = objrect_style(object);
  const Rect b = object->bounds;
  if (oval) {
    gfxutil_draw_ellipse(block->dc, style, b.left, b.top, b.right, b.bottom, dispobj_get_background());
  } else {
    gfxutil_draw_rect(block->dc, style, b.left, b.top, b.right, b.bottom, dispobj_get_background());
  }
  return true;
}

// The click's tolerance square, 3 pixels each way: a click at (100, 50) gives 97, 47, 103, 53.
Rect objrect_hit_square(const DisplayMessageBlock* block) {
  return {block->x - 3, block->y - 3, block->x + 3, block->y + 3};
}

double objrect_angle(double x, double y, double cx, double cy) { return objrect_arc_angle(x - cx, y - cy); }

}  // namespace

// Measures the angle counter-clockwise on the screen from straight down, with y growing downwards.
// The offsets (5, 5), (5, -5), (-5, -5) and (-5, 5) give one, three, five and seven quarters of
// pi. Straight down itself comes out as 2 pi, not 0, as dx must be above 0 for the first branch.
double objrect_arc_angle(double dx, double dy) {
  constexpr double kPi = std::numbers::pi;
  if (dy == 0) return kPi / 2;
  if (dy > 0) return dx > 0 ? std::atan(dx / dy) : 2 * kPi - std::atan(-dx / dy);
  return dx <= 0 ? kPi + std::atan(dx / dy) : kPi - std::atan(dx / -dy);
}

namespace {

// Whether the clicked point lies within the arc's sweep, from the start
// point counter-clockwise to the end point. The wrapping sweep (end below
// start) is the arc kind's alone.
bool objrect_in_sweep(DisplayObject* object, const DisplayMessageBlock* block, bool wraps) {
  ToolboxArcObject arc;  // copied: the record lies on 2-byte boundaries
  std::memcpy(&arc, object, sizeof arc);
  const Rect b = object->bounds;
  // The width is taken in double, so distant edges cannot overflow and an odd width keeps its
  // half: sides 0 and 5 give a centre of 2.5.
  const double cx = b.left + (static_cast<double>(b.right) - b.left) / 2;
  const double cy = b.top + (static_cast<double>(b.bottom) - b.top) / 2;
  const double start = objrect_angle(arc.x1, arc.y1, cx, cy);
  const double end = objrect_angle(arc.x2, arc.y2, cx, cy);
  const double at = objrect_angle(block->x, block->y, cx, cy);
  if (end >= start || !wraps) return start <= at && at <= end;
  // A sweep through straight down has its end below its start. With a start of 7/4 pi and an end
  // of 1/4 pi, a click at 15/8 pi passes the first test, one at 1/8 pi the second, and one at pi
  // neither.
  return at >= start || at <= end;
}

// Each shape is tested with its own geometry in the pen's size. Boxes and ovals pass on whether
// they are filled, polygons whether they are closed. The caller has already checked that the
// record holds a style.
bool objrect_body_hit(DisplayObject* object, const DisplayMessageBlock* block, int32_t hit_kind) {
  const GraphicStyle style = objrect_style(object);
  const Rect hit = objrect_hit_square(block);
  const Rect bounds = object->bounds;
  const bool filled = style.fill_on != 0;
  switch (hit_kind) {
    case OBJRECT_HIT_RECT:
      return hittest_rect(hit, bounds, style.pen_width, style.pen_height, filled);
    case OBJRECT_HIT_OVAL:
      return hittest_oval(hit, bounds, style.pen_width, style.pen_height, filled);
    case OBJRECT_HIT_ARC:
    case OBJRECT_HIT_PIE:
      // objrect_in_sweep copies a whole arc record, so a shorter one must be turned away before it
      // is called.
      if (object->size < static_cast<int16_t>(sizeof(ToolboxArcObject))) return false;
      // An arc is hit where its full oval is hit and the click's angle also lies within the sweep.
      return hittest_oval(hit, bounds, style.pen_width, style.pen_height, filled) &&
             objrect_in_sweep(object, block, hit_kind == OBJRECT_HIT_ARC);
    case OBJRECT_HIT_POLYGON: {
      std::vector<Point> points;
      // A polygon without vertices cannot be hit, and neither can one whose vertices cannot be
      // read.
      if (!objrect_polygon_points(object, &points) || points.empty()) return false;
      return hittest_polygon(hit, static_cast<int32_t>(points.size()), points.data(), bounds, style.pen_width,
                             style.pen_height, (style.shape_flags & OBJRECT_CLOSED_POLYGON) != 0, nullptr);
    }
    default:
      return false;
  }
}

// An arc's two points follow its bounds: mapped from the old bounds onto
// the new ones, per axis.
void objrect_arc_set_bounds(DisplayObject* object, const DisplayMessageBlock* block) {
  ToolboxArcObject arc;
  std::memcpy(&arc, object, sizeof arc);
  // The old bounds must be read before the new ones are stored, as both points are mapped from the
  // one to the other. A point halfway across stays halfway across.
  const Rect from = object->bounds;
  const Rect to = block->rect;
  Point start{};
  Point end{};
  rect_map_point({arc.x1, arc.y1}, from, to, 0, &start);
  rect_map_point({arc.x2, arc.y2}, from, to, 0, &end);
  arc.x1 = start.x;
  arc.y1 = start.y;
  arc.x2 = end.x;
  arc.y2 = end.y;
  arc.shape.header.bounds = to;
  std::memcpy(object, &arc, sizeof arc);
}

// A polygon's pen rectangle: the bounds, one pixel more to the right and
// bottom for an odd pen, grown by half the pen on every side.
Rect objrect_pen_rect(DisplayObject* object) {
  // With bounds 10, 10, 50, 50 a pen of 3 gives 9, 9, 52, 52: one pixel all round and the odd one
  // to the right and bottom. A pen of 4 gives 8, 8, 52, 52. The sums are made in 64 bits and
  // clamped, so bounds near the integer limits do not wrap round.
  const int32_t pen = objrect_style(object).pen_width;
  const Rect b = object->bounds;
  const int64_t grow = pen / 2;
  const int64_t odd = pen % 2 != 0 ? 1 : 0;
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {clamp(b.left - grow), clamp(b.top - grow), clamp(b.right + grow + odd), clamp(b.bottom + grow + odd)};
}

// While its reference frame is its bounds a polygon's true bounds are
// those of its vertices with the pen; after a resize its pen rectangle.
Rect objrect_polygon_true_bounds(DisplayObject* object) {
  // Reads the reference frame straight from the record, so the caller must have checked that it is
  // a full polygon record.
  auto* polygon = reinterpret_cast<ToolboxPolygonObject*>(object);
  const Rect reference = polygon->reference;
  const Rect bounds = object->bounds;
  std::vector<Point> points;
  const bool exact = reference.left == bounds.left && reference.top == bounds.top &&
                     reference.right == bounds.right && reference.bottom == bounds.bottom;
  // The pen rectangle also serves when the vertices are missing or cannot be read, so there is an
  // answer in every case.
  if (!exact || !objrect_polygon_points(object, &points) || points.empty()) return objrect_pen_rect(object);
  Rect out{};
  gfxutil_points_bounds(&out, points.data(), static_cast<int32_t>(points.size()), objrect_style(object).pen_width);
  return out;
}

}  // namespace

// A record too short to hold a style gives an all-zero one, which means pen width 0 and no fill.
// Callers that must tell this from a real style check the size themselves.
GraphicStyle objrect_style(DisplayObject* object) {
  GraphicStyle style{};
  if (object->size >= static_cast<int16_t>(sizeof(ToolboxGraphicObject))) {
    std::memcpy(&style, &objrect_shape(object)->style, sizeof style);
  }
  return style;
}

void objrect_add_area(DisplayObject* object, Rect area, bool erase) {
  // The area is a copy, so the margin for a selected object does not change the caller's
  // rectangle.
  if (object->flags & DISPOBJ_SELECTED) area = {area.left - 3, area.top - 3, area.right + 3, area.bottom + 3};
  if (erase) {
    dispobj_add_erase_rect(object, area);
  } else {
    dispobj_add_redraw_rect(object, area);
  }
}

// On a hit the object is left in the block's pointer and -1 returned; on a miss the block stays
// untouched. The block may be null only for a miss.
int32_t objrect_hit_answer(DisplayObject* object, DisplayMessageBlock* block, bool hit) {
  if (!hit) return 0;
  block->pointer = object;
  return -1;
}

// The shared second stage of the shape procedures in this module. The hit kind selects the
// geometry for a body hit and also sets polygons apart in the resize queries. A case that breaks
// off instead of returning ends in dispobj_plain_proc.
int32_t objrect_shape_message(DisplayObject* object, uint32_t message, DisplayMessageBlock* block, int32_t hit_kind) {
  const bool polygon = hit_kind == OBJRECT_HIT_POLYGON;
  // Attribute messages come before everything else, so a message handled there does not reach the
  // cases below.
  if (tbattrib_shape_message(object, message, block, false)) return 0;
  switch (message) {
    case DM_HIT:
      if (!block || object->size < static_cast<int16_t>(sizeof(ToolboxGraphicObject))) return 0;
      return objrect_hit_answer(object, block, objrect_body_hit(object, block, hit_kind));
    case DM_DRAW_HANDLES:
      // Toolbox objects show white handles.
      if (block && (object->flags & DISPOBJ_SELECTED)) dispobj_draw_rect_handles(block->dc, object->bounds, 1);
      return 0;
    case DM_LINE_WIDTH:
      if (object->size < static_cast<int16_t>(sizeof(ToolboxGraphicObject))) break;
      return objrect_style(object).pen_width;
    case DM_RESIZE_QUERY_42:
      return polygon ? 0 : 1;
    case DM_RESIZE_QUERY_43:
      return polygon ? 1 : 0;
    case DM_RESIZE_QUERY_44:
      // Only polygons answer this query and the next one themselves; the other shapes leave both
      // to the plain procedure.
      if (polygon) return 0;
      break;
    case DM_RESIZE_QUERY_45:
      if (polygon) return 2;
      break;
    default:
      break;
  }
  return dispobj_plain_proc(object, message, block);
}

int32_t objrect_rect_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  // A draw that was carried out must end here, or the same message would also reach the shared
  // handling.
  if (objrect_draw_box(object, message, block, false)) return 0;
  return objrect_shape_message(object, message, block, OBJRECT_HIT_RECT);
}

int32_t objrect_oval_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (objrect_draw_box(object, message, block, true)) return 0;
  return objrect_shape_message(object, message, block, OBJRECT_HIT_OVAL);
}

namespace {

// The rounding handle of a rounded rectangle: it lies at the centre of the
// top-left corner's curve and shows while the object is selected and the
// rounded-rectangle tool is current.
constexpr int32_t kObjrectCornerHandle = 19;

// Fills the record copy and the handle's point only when it returns true. A corner width of 20
// with a left side of 100 puts the handle at x 110, since the stored size is that of the whole
// corner ellipse and its centre lies at half.
bool objrect_corner_handle(DisplayObject* object, ToolboxRoundRectObject* out, Point* at) {
  if (!(object->flags & DISPOBJ_SELECTED) || object->size < static_cast<int16_t>(sizeof(ToolboxRoundRectObject)) ||
      tbtools_current_tool() != TBTOOLS_ROUNDED) {
    return false;
  }
  std::memcpy(out, object, sizeof *out);  // copied: the record lies on 2-byte boundaries
  const Rect b = object->bounds;
  *at = {b.left + (out->corner_width >> 1), b.top + (out->corner_height >> 1)};
  return true;
}

// Dragging the rounding handle changes only the corners: the point is kept
// within the top-left quarter of the bounds.
void objrect_set_corners(DisplayObject* object, ToolboxRoundRectObject* rounded, const DisplayMessageBlock* block) {
  const Rect b = object->bounds;
  const int64_t cx = (static_cast<int64_t>(b.left) + b.right) / 2;
  const int64_t cy = (static_cast<int64_t>(b.top) + b.bottom) / 2;
  // The upper limit is raised to at least the left side because std::clamp is undefined when its
  // limits are reversed, as inverted bounds would make them.
  const int64_t x = std::clamp<int64_t>(block->x, b.left, std::max<int64_t>(cx, b.left));
  const int64_t y = std::clamp<int64_t>(block->y, b.top, std::max<int64_t>(cy, b.top));
  rounded->corner_width = static_cast<int32_t>(std::min<int64_t>(2 * (x - b.left), INT32_MAX));
  rounded->corner_height = static_cast<int32_t>(std::min<int64_t>(2 * (y - b.top), INT32_MAX));
  std::memcpy(object, rounded, sizeof *rounded);
}

}  // namespace

// The rounding handle is looked at before the eight rectangle handles, so it wins where they
// overlap. When it does not apply, or a handle test misses it, the message goes the way of a plain
// rectangle.
int32_t objrect_round_rect_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  ToolboxRoundRectObject rounded{};
  Point handle{};
  if (block && objrect_corner_handle(object, &rounded, &handle)) {
    if (message == DM_HANDLE_HIT &&
        dispobj_draw_handle(block->dc, handle.x, handle.y, DISPOBJ_HANDLE_TEST, dispobj_pack_point(block->x, block->y), 0)) {
      return kObjrectCornerHandle;
    }
    if (message == DM_DRAW_HANDLES) {
      // The rectangle handles are drawn first, which leaves the rounding handle on top.
      objrect_shape_message(object, message, block, OBJRECT_HIT_RECT);
      dispobj_draw_handle(block->dc, handle.x, handle.y, DISPOBJ_HANDLE_DRAW, 0, 1);
      return 0;
    }
    if (message == DM_SET_BOUNDS && block->code == kObjrectCornerHandle) {
      objrect_set_corners(object, &rounded, block);
      return 0;
    }
  }
  // An object marked erased, or a record without corner sizes, is not drawn here; its message goes
  // on to the shared handling.
  if (message == DM_DRAW && block && block->dc && !(object->flags & DISPOBJ_ERASED) &&
      object->size >= static_cast<int16_t>(sizeof(ToolboxRoundRectObject))) {
    // The copy is needed even after the test above, as objrect_corner_handle fills the record only
    // while its handle shows.
    std::memcpy(&rounded, object, sizeof rounded);  // copied: the record lies on 2-byte boundaries
    const Rect b = object->bounds;
    gfxutil_draw_round_rect(block->dc, rounded.shape.style, b.left, b.top, b.right, b.bottom, rounded.corner_width,
                            rounded.corner_height, dispobj_get_background());
    return 0;
  }
  return objrect_shape_message(object, message, block, OBJRECT_HIT_RECT);
}

int32_t objrect_arc_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  // Only a full arc record has points to map; a shorter one has its new bounds handled like the
  // other shapes.
  if (message == DM_SET_BOUNDS && block && object->size >= static_cast<int16_t>(sizeof(ToolboxArcObject))) {
    objrect_arc_set_bounds(object, block);
    return 0;
  }
  return objrect_shape_message(object, message, block, OBJRECT_HIT_ARC);
}

namespace {

// The flips a resize by the block's handle (1 to 8) to its point makes of
// a shape whose bounds were old_bounds: horizontal when the point crossed
// the opposite side, vertical likewise.
int32_t objrect_drag_flips(const Rect& old_bounds, const DisplayMessageBlock* block) {
  const int32_t opposite = rect_opposite_handle(block->code);
  Point f{};
  rect_handle_anchor(old_bounds, opposite, &f);
  const bool left_side = opposite == 1 || opposite == 7 || opposite == 8;
  const bool right_side = opposite >= 3 && opposite <= 5;
  const bool top_side = opposite >= 1 && opposite <= 3;
  const bool bottom_side = opposite >= 5 && opposite <= 7;
  int32_t flips = 0;
  if ((block->x < f.x && left_side) || (block->x >= f.x && right_side)) flips |= RECT_FLIP_HORIZONTAL;
  if ((f.y < block->y && bottom_side) || (f.y >= block->y && top_side)) flips |= RECT_FLIP_VERTICAL;
  return flips;
}

}  // namespace

namespace {

// While a polygon is selected and its tool is current, every vertex is a
// handle: 19 for the first, one more for each next.
constexpr int32_t kObjrectFirstVertexHandle = 19;

// Also fills the vertices in screen position for the caller. False, as when the vertices cannot be
// read, leaves the polygon with its ordinary handles.
bool objrect_vertex_handles(DisplayObject* object, std::vector<Point>* points) {
  return (object->flags & DISPOBJ_SELECTED) && tbtools_current_tool() == TBTOOLS_POLYGON &&
         objrect_polygon_points(object, points);
}

// Vertex i goes to the block's point: the vertices are first taken onto
// the bounds, which then become their bounding rectangle for the pen and
// the polygon's reference frame, unmirrored.
void objrect_move_vertex(DisplayObject* object, const DisplayMessageBlock* block) {
  auto* polygon = reinterpret_cast<ToolboxPolygonObject*>(object);
  std::vector<Point> points;
  // Code 19 is index 0 and code 21 index 2. The caller makes sure the code is at least 19; here
  // only the upper end is checked.
  const int32_t index = block->code - kObjrectFirstVertexHandle;
  if (!objrect_polygon_points(object, &points) || index >= static_cast<int32_t>(points.size())) return;
  points[static_cast<size_t>(index)] = {block->x, block->y};
  // Nothing has been changed yet, so a failed lock leaves the polygon as it was.
  PmemLock lock(polygon->points);
  if (!lock) return;
  // All vertices are written, not just the moved one, because the others too have been mapped out
  // of the old frame. Each takes 8 bytes, x then y; objrect_polygon_points has already checked
  // that the block is large enough.
  for (size_t i = 0; i < points.size(); ++i) {
    std::memcpy(lock.data() + 8 * i, &points[i].x, 4);
    std::memcpy(lock.data() + 8 * i + 4, &points[i].y, 4);
  }
  Rect bounds{};
  gfxutil_points_bounds(&bounds, points.data(), static_cast<int32_t>(points.size()), objrect_style(object).pen_width);
  object->bounds = bounds;
  // The stored vertices are now in screen position with their mirroring worked in. Frame and
  // bounds must therefore be equal and the flips zero, or the next reading would stretch or mirror
  // them a second time.
  polygon->reference = bounds;
  polygon->flips = 0;
}

}  // namespace

// While the vertex handles show they replace the eight rectangle handles, both for hits and for
// drawing. Otherwise the polygon takes its own bounds, flip and clean-up messages, and what is
// left goes to objrect_shape_message.
int32_t objrect_polygon_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  std::vector<Point> vertices;
  if (block && (message == DM_HANDLE_HIT || message == DM_DRAW_HANDLES || message == DM_SET_BOUNDS) &&
      objrect_vertex_handles(object, &vertices)) {
    if (message == DM_HANDLE_HIT) {
      // The lowest index wins where vertices lie on top of each other, and a miss returns 0
      // without trying the rectangle handles.
      for (size_t i = 0; i < vertices.size(); ++i) {
        if (dispobj_draw_handle(block->dc, vertices[i].x, vertices[i].y, DISPOBJ_HANDLE_TEST,
                                dispobj_pack_point(block->x, block->y), 0)) {
          return kObjrectFirstVertexHandle + static_cast<int32_t>(i);
        }
      }
      return 0;
    }
    if (message == DM_DRAW_HANDLES) {
      for (const Point& v : vertices) dispobj_draw_handle(block->dc, v.x, v.y, DISPOBJ_HANDLE_DRAW, 0, 1);
      return 0;
    }
    // Lower codes are ordinary moves or resizes and carry on to the flip handling below.
    if (block->code >= kObjrectFirstVertexHandle) {
      objrect_move_vertex(object, block);
      return 0;
    }
  }
  // The polygon owns its vertex block. Clearing the handle and count leaves an empty polygon, so
  // the block cannot be freed twice. There is no return, as the shared handling still has to see
  // the message.
  if (message == DM_DESTROY && object->size >= static_cast<int16_t>(sizeof(ToolboxPolygonObject))) {
    auto* polygon = reinterpret_cast<ToolboxPolygonObject*>(object);
    if (polygon->points) pmem_free(polygon->points);
    polygon->points = 0;
    polygon->count = 0;
  }
  if (object->size >= static_cast<int16_t>(sizeof(ToolboxPolygonObject))) {
    auto* polygon = reinterpret_cast<ToolboxPolygonObject*>(object);
    switch (message) {
      case DM_STORE_EXTENDED:
        // A drag's flips combine with those the polygon had when it began.
        polygon->saved_flips = polygon->flips;
        break;
      case DM_SET_BOUNDS:
        // The flips are worked out before the message goes on, while the object still has its old
        // bounds. Combining by exclusive or means that a polygon saved with a horizontal flip and
        // dragged across its fixed side again ends unmirrored. This relies on DM_STORE_EXTENDED
        // having saved the flips at the start of the drag. Other codes leave the flips alone.
        if (block && block->code >= 1 && block->code <= 8) {
          polygon->flips = static_cast<uint8_t>(polygon->saved_flips ^ objrect_drag_flips(object->bounds, block));
        }
        break;
      case DM_GET_BOUNDS:
        if (block) block->rect = objrect_polygon_true_bounds(object);
        return 0;
      case DM_ADD_REDRAW:
      case DM_ADD_ERASE:
        // Repainting uses the pen rectangle even when exact bounds could be had from the vertices.
        objrect_add_area(object, objrect_pen_rect(object), message == DM_ADD_ERASE);
        return 0;
      default:
        break;
    }
  }
  return objrect_shape_message(object, message, block, OBJRECT_HIT_POLYGON);
}

// Gives the vertices in screen position: each stored point is mapped from the reference frame onto
// the current bounds with the flips applied. A resize can thus leave the stored points as they
// are. On failure the output is empty.
bool objrect_polygon_points(DisplayObject* object, std::vector<Point>* out) {
  out->clear();
  if (object->size < static_cast<int16_t>(sizeof(ToolboxPolygonObject))) return false;
  auto* polygon = reinterpret_cast<ToolboxPolygonObject*>(object);
  const int32_t count = polygon->count;
  // A count of zero is a valid empty polygon and succeeds; a negative count fails. Callers that
  // need a vertex must test for an empty list as well.
  if (count <= 0) return count == 0;
  const MemHandle points = polygon->points;
  // The block must hold 8 bytes for each vertex, so 5 vertices need 40; otherwise the loop below
  // would read past its end.
  if (!points || pmem_size(points) < static_cast<size_t>(count) * 8) return false;
  PmemLock lock(points);
  if (!lock) return false;
  const Rect reference = polygon->reference;
  const Rect bounds = object->bounds;
  const int32_t flips = polygon->flips;
  out->resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* p = lock.data() + 8 * i;
    Point point{};
    std::memcpy(&point.x, p, 4);
    std::memcpy(&point.y, p + 4, 4);
    rect_map_point(point, reference, bounds, flips, &(*out)[static_cast<size_t>(i)]);
  }
  return true;
}

// Links two group member kinds to the procedures used for single toolbox objects. Members with
// records too short for a style are the reason the procedures check sizes before reading one.
void objrect_register_kinds() {
  groupobj_register_kind(GROUPOBJ_KIND_RECT, objrect_rect_proc);
  groupobj_register_kind(GROUPOBJ_KIND_OVAL, objrect_oval_proc);
}
