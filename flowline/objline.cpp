// The toolbox's line objects; see objline.h.
#include "flowline/objline.h"

#include <cstring>

#include "flowline/objrect.h"
#include "flowline/tbattrib.h"
#include "graphics/dispupd.h"
#include "graphics/groupobj.h"
#include "graphics/hittest.h"

// Answers display messages for the toolbox's two line kinds from one shared handler,
// objline_message, which an orthogonal flag steers in two places: fitting new bounds and the
// answer to query 44. Each message copies the record out, works on the copy, and writes it back
// only when the ends change. The two ends are the line's real geometry; its bounds and corner code
// are derived from them and must be renewed together with them. Whatever the handler does not
// answer goes on to dispobj_plain_proc.
void objline_register_kinds() { groupobj_register_kind(GROUPOBJ_KIND_LINE, objline_object_proc); }

namespace {

// A copy of the record: it lies on 2-byte boundaries.
ToolboxLineObject objline_read(const DisplayObject* object) {
  ToolboxLineObject line;
  std::memcpy(&line, object, sizeof line);
  return line;
}

// The whole record goes back, header included, so a change made to the object since objline_read
// would be overwritten.
void objline_write(DisplayObject* object, const ToolboxLineObject& line) { std::memcpy(object, &line, sizeof line); }

// The header's bounds span just the two ends, so painting and true bounds need this larger area
// with pen and arrowheads.
Rect objline_area(const ToolboxLineObject& line) {
  Rect area{};
  gfxutil_line_bounds(&area, line.x1, line.y1, line.x2, line.y2, line.shape.style.pen_width, line.shape.style.arrows);
  return area;
}

// The end handle (9 first, 10 second) under the point, or 0.
int32_t objline_end_handle(const ToolboxLineObject& line, const DisplayMessageBlock* block) {
  const int32_t at = dispobj_pack_point(block->x, block->y);
  // The first end is tested first, so where both handles overlap the first one is taken.
  if (dispobj_draw_handle(block->dc, line.x1, line.y1, DISPOBJ_HANDLE_TEST, at, 1)) return OBJLINE_FIRST_END;
  if (dispobj_draw_handle(block->dc, line.x2, line.y2, DISPOBJ_HANDLE_TEST, at, 1)) return OBJLINE_SECOND_END;
  return 0;
}

// An end drag sets one end from the block's point and ignores its rectangle; any other code places
// both ends from the rectangle. Either way the corner code and bounds are then derived afresh from
// the ends.
void objline_set_bounds(DisplayObject* object, const DisplayMessageBlock* block, bool orthogonal) {
  ToolboxLineObject line = objline_read(object);
  Rect target = block->rect;
  if (orthogonal) {
    // A vertical or horizontal line keeps no one-pixel breadth.
    const Rect ext = object->extended_bounds;
    // For example, a vertical line with extended bounds from 40 to 40 and a target from 40 to 41
    // gets its right side back to 40; otherwise its ends would land on different x values and the
    // line would slant.
    if (ext.left == ext.right && static_cast<int64_t>(target.right) - target.left == 1) target.right = target.left;
    if (ext.top == ext.bottom && static_cast<int64_t>(target.bottom) - target.top == 1) target.bottom = target.top;
  }
  if (block->code == OBJLINE_FIRST_END) {
    line.x1 = block->x;
    line.y1 = block->y;
  } else if (block->code == OBJLINE_SECOND_END) {
    line.x2 = block->x;
    line.y2 = block->y;
  } else {
    // The corner code names the corner where the first end sits, and the second end takes the
    // opposite one, so the line keeps its slope direction in the new bounds. A code other than 3,
    // 5 or 7 counts as 1.
    const int32_t corner = line.corner == 3 || line.corner == 5 || line.corner == 7 ? line.corner : 1;
    Point first{};
    Point second{};
    rect_handle_anchor(target, corner, &first);
    rect_handle_anchor(target, rect_opposite_handle(corner), &second);
    line.x1 = first.x;
    line.y1 = first.y;
    line.x2 = second.x;
    line.y2 = second.y;
  }
  line.corner = tbobj_line_corner_code(line.x1, line.y1, line.x2, line.y2);
  Rect spanned{};
  rect_from_points(line.x1, line.y1, line.x2, line.y2, &spanned);
  line.shape.header.bounds = spanned;
  objline_write(object, line);
}

int32_t objline_message(DisplayObject* object, uint32_t message, DisplayMessageBlock* block, bool orthogonal) {
  // Records of saved groups hold the style only; the ends are read from
  // toolbox records alone.
  const bool whole = object->size >= static_cast<int16_t>(sizeof(ToolboxLineObject));
  const bool selected = (object->flags & DISPOBJ_SELECTED) != 0;
  // Attribute messages are offered first, and a true answer ends the work here. Short records skip
  // this step.
  if (whole && tbattrib_shape_message(object, message, block, true)) return 0;
  switch (message) {
    case DM_GET_BOUNDS:
      if (!whole || !block) break;
      block->rect = objline_area(objline_read(object));
      return 0;
    case DM_DRAW:
      if (!whole || !block || !block->dc) break;
      {
        const ToolboxLineObject line = objline_read(object);
        const GraphicStyle style = line.shape.style;
        gfxutil_draw_line(block->dc, style, line.x1, line.y1, line.x2, line.y2, dispobj_get_background());
      }
      return 0;
    case DM_HIT:
      if (!whole || !block) return 0;
      {
        const ToolboxLineObject line = objline_read(object);
        // The pointer gets a tolerance of 3 pixels each way: a click at (100, 50) tests the square
        // from (97, 47) to (103, 53).
        const Rect hit{block->x - 3, block->y - 3, block->x + 3, block->y + 3};
        return objrect_hit_answer(
            object, block, hittest_line(hit, {line.x1, line.y1}, {line.x2, line.y2}, line.shape.style.pen_width));
      }
    case DM_HANDLE_HIT:
      if (!whole || !block || !selected) return 0;
      return objline_end_handle(objline_read(object), block);
    case DM_DRAW_HANDLES:
      if (!whole || !block || !selected) return 0;
      {
        const ToolboxLineObject line = objline_read(object);
        dispobj_draw_handle(block->dc, line.x1, line.y1, DISPOBJ_HANDLE_DRAW, 0, 1);
        dispobj_draw_handle(block->dc, line.x2, line.y2, DISPOBJ_HANDLE_DRAW, 0, 1);
      }
      return 0;
    case DM_ADD_REDRAW:
    case DM_ADD_ERASE:
      if (!whole) break;
      objrect_add_area(object, objline_area(objline_read(object)), message == DM_ADD_ERASE);
      return 0;
    case DM_SET_BOUNDS:
      if (!whole || !block) break;
      objline_set_bounds(object, block, orthogonal);
      return 0;
    // Needs only the style, so the size test is the smaller one and a short record that still
    // holds a style can answer.
    case DM_LINE_WIDTH:
      if (object->size < static_cast<int16_t>(sizeof(ToolboxGraphicObject))) break;
      return objrect_style(object).pen_width;
    case DM_RESIZE_QUERY_44:
      return orthogonal ? 1 : 0;
    case DM_RESIZE_QUERY_45:
      return 2;
    case DM_MAY_RESIZE:
      if (whole && block) {
        // The fixed point of an end drag is the other end.
        const ToolboxLineObject line = objline_read(object);
        // Any code but the first end's reports the first end as the fixed point.
        const bool first = block->code == OBJLINE_FIRST_END;
        block->x = first ? line.x2 : line.x1;
        block->y = first ? line.y2 : line.y1;
      }
      return 0;
    default:
      break;
  }
  return dispobj_plain_proc(object, message, block);
}

}  // namespace

int32_t objline_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return objline_message(object, message, block, false);
}

// Has to stay a function of its own: objrect_find_type tells the two line kinds apart by procedure
// address.
int32_t objline_ortho_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return objline_message(object, message, block, true);
}
