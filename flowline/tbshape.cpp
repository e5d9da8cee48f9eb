// The shape tools; see tbshape.h.
#include "flowline/tbshape.h"

#include <algorithm>
#include <cstring>

#include "flowline/objrect.h"
#include "flowline/tbattrib.h"
#include "flowline/tbdo.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/dispupd.h"
#include "graphics/gfxutil.h"
#include "graphics/tbobj.h"

namespace {

// Draws a line or box shape by dragging and adds it as an object on release. A press clears the
// selection and sets drag state 1, and moves and releases act only in that state. The feedback is
// inverse, so each move first draws the old shape again to take it off and then draws the new one;
// the release takes off the last. Boxes use the toolbox's previous and present drag rectangles,
// while lines run from the toolbox's anchor to an end kept here.
constexpr uint8_t kTbshapeInverse = 2;
// The last line feedback's end, and whether one is drawn.
Point g_tbshape_end{};
bool g_tbshape_drawn = false;

bool tbshape_is_line(int32_t tool) { return tool == TBTOOLS_CONSTRAINED_LINE || tool == TBTOOLS_LINE; }

// The feedback style: inverse, no fill, the default pen (1 when 0), a
// checkerboard line for a wider pen.
GraphicStyle tbshape_feedback_style() {
  GraphicStyle defaults{};
  tbattrib_get_defaults(&defaults, nullptr);
  GraphicStyle style{};
  style.mode = kTbshapeInverse;
  style.line_on = 1;
  style.arrows = defaults.arrows;
  const int16_t pen = defaults.pen_width > 0 ? defaults.pen_width : 1;
  style.pen_width = style.pen_height = pen;
  style.line_color = 0xFFFFFF;
  if (pen > 1) {
    for (int32_t i = 0; i < 8; ++i) style.line_pattern[i] = (i & 1) ? 0x55 : 0xAA;
  }
  return style;
}

Rect tbshape_normalised(Rect r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

void tbshape_outline(GdiId dc, int32_t tool, const Rect& drag) {
  if (!dc) return;
  const GraphicStyle style = tbshape_feedback_style();
  const Rect r = tbshape_normalised(drag);
  // Boxes have no drawn flag. A rectangle of a single point is skipped when drawing and when
  // erasing alike, so the two passes stay paired.
  if (r.left == r.right && r.top == r.bottom) return;
  const ColorRef background = dispobj_get_background();
  if (tool == TBTOOLS_OVAL) {
    gfxutil_draw_ellipse(dc, style, r.left, r.top, r.right, r.bottom, background);
  } else if (tool == TBTOOLS_ROUNDED) {
    gfxutil_draw_round_rect(dc, style, r.left, r.top, r.right, r.bottom, TBSHAPE_CORNER, TBSHAPE_CORNER, background);
  } else {
    gfxutil_draw_rect(dc, style, r.left, r.top, r.right, r.bottom, background);
  }
}

void tbshape_line_feedback(GdiId dc, const Point& end) {
  int32_t ax = 0;
  int32_t ay = 0;
  // The anchor is read again on each call, so it must stay put between drawing a line and erasing
  // it.
  tbtools_get_anchor(&ax, &ay);
  if (dc) gfxutil_draw_line(dc, tbshape_feedback_style(), ax, ay, end.x, end.y, dispobj_get_background());
}

void tbshape_add(uint8_t* record) {
  // The undo step is ended only for an object that was added; a refused one leaves no step.
  if (tbdo_add_object(record)) tbdo_end_step(1);
}

void tbshape_make_box(int32_t tool, const Rect& drag) {
  const Rect r = tbshape_normalised(drag);
  // A click without a drag, or a drag straight along one axis, makes no box.
  if (r.left >= r.right || r.top >= r.bottom) return;
  GraphicStyle style{};
  tbattrib_get_defaults(&style, nullptr);
  if (tool == TBTOOLS_ROUNDED) {
    // The rounded rectangle has a record of its own for its corner sizes; ovals and rectangles
    // share one record and differ only in their type procedure.
    ToolboxRoundRectObject object{};
    dispobj_init_record(reinterpret_cast<uint8_t*>(&object), sizeof object, objrect_type_proc(TBOBJ_ROUND_RECT), 0, r);
    object.shape.style = style;
    object.corner_width = object.corner_height = TBSHAPE_CORNER;
    tbshape_add(reinterpret_cast<uint8_t*>(&object));
    return;
  }
  ToolboxGraphicObject object{};
  const int32_t kind = tool == TBTOOLS_OVAL ? TBOBJ_OVAL : TBOBJ_RECT;
  dispobj_init_record(reinterpret_cast<uint8_t*>(&object), sizeof object, objrect_type_proc(kind), 0, r);
  object.style = style;
  tbshape_add(reinterpret_cast<uint8_t*>(&object));
}

void tbshape_make_line(int32_t tool, const Point& end) {
  int32_t ax = 0;
  int32_t ay = 0;
  tbtools_get_anchor(&ax, &ay);
  ToolboxLineObject object{};
  // The bounds lose the direction of the drag, so the ends are stored beside them: from (100, 20)
  // to (40, 80) the bounds are 40, 20, 100, 80 while x1 and y1 stay 100 and 20.
  const Rect bounds = tbshape_normalised(Rect{ax, ay, end.x, end.y});
  const int32_t kind = tool == TBTOOLS_CONSTRAINED_LINE ? TBOBJ_ORTHO_LINE : TBOBJ_LINE;
  dispobj_init_record(reinterpret_cast<uint8_t*>(&object), sizeof object, objrect_type_proc(kind), 0, bounds);
  tbattrib_get_defaults(&object.shape.style, nullptr);
  object.x1 = ax;
  object.y1 = ay;
  object.x2 = end.x;
  object.y2 = end.y;
  object.corner = tbobj_line_corner_code(ax, ay, end.x, end.y);
  tbshape_add(reinterpret_cast<uint8_t*>(&object));
}

}  // namespace

int32_t tbshape_tool(ToolEvent* event, int32_t message) {
  const int32_t tool = event->tool;
  const bool line = tbshape_is_line(tool);
  switch (message) {
    case TOOL_PRESS:
      tbdo_deselect_all();
      tbtools_set_drag_state(1);
      g_tbshape_end = Point{event->x, event->y};
      g_tbshape_drawn = false;
      return 1;
    case TOOL_MOVE:
      if (tbtools_drag_state() != 1) return tbtools_default_tool(event, message);
      if (line) {
        if (g_tbshape_drawn) tbshape_line_feedback(event->dc, g_tbshape_end);
        g_tbshape_end = Point{event->x, event->y};
        tbshape_line_feedback(event->dc, g_tbshape_end);
        g_tbshape_drawn = true;
      } else {
        tbshape_outline(event->dc, tool, tbtools_previous_drag_rect());
        tbshape_outline(event->dc, tool, tbtools_drag_rect());
      }
      return 0;
    case TOOL_RELEASE:
      if (tbtools_drag_state() != 1) return 0;
      tbtools_set_drag_state(0);
      if (line) {
        // Erased at the last feedback's end, since the release may come at another point than the
        // last move.
        if (g_tbshape_drawn) tbshape_line_feedback(event->dc, g_tbshape_end);
        tbshape_make_line(tool, Point{event->x, event->y});
      } else {
        tbshape_outline(event->dc, tool, tbtools_previous_drag_rect());
        tbshape_make_box(tool, tbtools_drag_rect());
      }
      return 0;
    case TOOL_PEN_SIZED:
      return line ? 0 : 1;
    case TOOL_CONSTRAIN:
      return tool == TBTOOLS_CONSTRAINED_LINE ? 1 : 0;
    case TOOL_CONSTRAINT_KIND:
      return line ? 2 : 1;
    default:
      return tbtools_default_tool(event, message);
  }
}
