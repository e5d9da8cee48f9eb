// The toolbox's kind table and the rectangle family; see objrect.h.
#include "flowline/objrect.h"

#include <cstring>

#include "interchange/oleobj.h"
#include "flowline/objline.h"
#include "flowline/tbbits.h"
#include "flowline/tbtext.h"
#include "graphics/dispupd.h"
#include "graphics/groupobj.h"

const ToolboxObjectTypeEntry objrect_type_table[TBOBJ_TYPE_COUNT + 1] = {
    {tbtext_text_object_proc, TBOBJ_TEXT},   {objrect_rect_proc, TBOBJ_RECT},
    {objrect_round_rect_proc, TBOBJ_ROUND_RECT}, {objrect_oval_proc, TBOBJ_OVAL},
    {objrect_arc_proc, TBOBJ_ARC},           {objline_object_proc, TBOBJ_LINE},
    {objline_ortho_proc, TBOBJ_ORTHO_LINE},  {tbbits_object_proc, TBOBJ_BITMAP},
    {objrect_polygon_proc, TBOBJ_POLYGON},   {groupobj_object_proc, TBOBJ_GROUP},
    {oleobj_object_proc, TBOBJ_OLE},         {nullptr, TBOBJ_NONE},
};

int32_t objrect_find_type(DisplayObjectProc proc) {
  if (!proc) return TBOBJ_NONE;
  for (const ToolboxObjectTypeEntry* e = objrect_type_table; e->proc; ++e) {
    if (e->proc == proc) return e->type;
  }
  return TBOBJ_NONE;
}

int32_t objrect_object_type(const DisplayObject* object) {
  return object ? objrect_find_type(dispobj_proc_of(object->proc)) : TBOBJ_NONE;
}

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
  if (message != DM_DRAW || !block || !block->dc ||
      object->size < static_cast<int16_t>(sizeof(ToolboxGraphicObject)))
    return false;
  GraphicStyle style;  // copied: the record lies on 2-byte boundaries
  std::memcpy(&style, &objrect_shape(object)->style, sizeof style);
  const Rect b = object->bounds;
  if (oval) {
    gfxutil_draw_ellipse(block->dc, style, b.left, b.top, b.right, b.bottom, dispobj_get_background());
  } else {
    gfxutil_draw_rect(block->dc, style, b.left, b.top, b.right, b.bottom, dispobj_get_background());
  }
  return true;
}

}  // namespace

int32_t objrect_rect_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (objrect_draw_box(object, message, block, false)) return 0;
  return dispobj_plain_proc(object, message, block);
}

int32_t objrect_oval_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (objrect_draw_box(object, message, block, true)) return 0;
  return dispobj_plain_proc(object, message, block);
}

int32_t objrect_round_rect_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return dispobj_plain_proc(object, message, block);
}

int32_t objrect_arc_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return dispobj_plain_proc(object, message, block);
}

int32_t objrect_polygon_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  if (message == DM_DESTROY && object->size >= static_cast<int16_t>(sizeof(ToolboxPolygonObject))) {
    auto* polygon = reinterpret_cast<ToolboxPolygonObject*>(object);
    if (polygon->points) pmem_free(polygon->points);
    polygon->points = 0;
    polygon->count = 0;
  }
  return dispobj_plain_proc(object, message, block);
}

bool objrect_polygon_points(DisplayObject* object, std::vector<Point>* out) {
  out->clear();
  if (object->size < static_cast<int16_t>(sizeof(ToolboxPolygonObject))) return false;
  auto* polygon = reinterpret_cast<ToolboxPolygonObject*>(object);
  const int32_t count = polygon->count;
  if (count <= 0) return count == 0;
  const MemHandle points = polygon->points;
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

void objrect_register_kinds() {
  groupobj_register_kind(GROUPOBJ_KIND_RECT, objrect_rect_proc);
  groupobj_register_kind(GROUPOBJ_KIND_OVAL, objrect_oval_proc);
}
