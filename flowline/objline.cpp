// The toolbox's line objects; see objline.h.
#include "flowline/objline.h"

#include <cstring>

#include "flowline/objrect.h"
#include "graphics/dispupd.h"
#include "graphics/groupobj.h"

void objline_register_kinds() { groupobj_register_kind(GROUPOBJ_KIND_LINE, objline_object_proc); }

int32_t objline_object_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  // Records of saved groups hold the style only; the ends are read from
  // toolbox records alone.
  const bool whole = object->size >= static_cast<int16_t>(sizeof(ToolboxLineObject));
  switch (message) {
    case DM_GET_BOUNDS:
      if (!whole || !block) break;
      {
        auto* line = reinterpret_cast<ToolboxLineObject*>(object);
        Rect area{};
        gfxutil_line_bounds(&area, line->x1, line->y1, line->x2, line->y2, line->shape.style.pen_width,
                            line->shape.style.arrows);
        block->rect = area;
      }
      return 0;
    case DM_DRAW:
      if (!whole || !block || !block->dc) break;
      {
        ToolboxLineObject line;  // copied: the record lies on 2-byte boundaries
        std::memcpy(&line, object, sizeof line);
        const GraphicStyle style = line.shape.style;
        gfxutil_draw_line(block->dc, style, line.x1, line.y1, line.x2, line.y2, dispobj_get_background());
      }
      return 0;
    case DM_LINE_WIDTH:
      if (object->size < static_cast<int16_t>(sizeof(ToolboxGraphicObject))) break;
      return objrect_shape(object)->style.pen_width;
    default:
      break;
  }
  return dispobj_plain_proc(object, message, block);
}

int32_t objline_ortho_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return objline_object_proc(object, message, block);
}
