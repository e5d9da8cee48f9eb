// The path-editing object's procedure. Positions are kept in the record
// while a point is dragged; the point itself moves only when the mouse is
// released, so the path's geometry changes once per drag.
#include "flowline/curveobj.h"

#include <vector>

#include "flowline/image.h"
#include "graphics/rlist.h"
#include "platform/pdc.h"
#include "platform/ppen.h"

namespace {

// Message 10 draws as message 0 does.
constexpr uint32_t kDrawAgain = 10;

// An id is the index plus 1. Entries are added and not removed, so an id stored in an object's
// record goes on naming the same callback.
std::vector<CurveobjChangeCallback> g_callbacks;

// A callback seen before gets its old id back, so installing it on many objects adds one entry.
// Null gives 0.
uint32_t callback_id(CurveobjChangeCallback callback) {
  if (!callback) return 0;
  for (size_t i = 0; i < g_callbacks.size(); ++i) {
    if (g_callbacks[i] == callback) return static_cast<uint32_t>(i + 1);
  }
  g_callbacks.push_back(callback);
  return static_cast<uint32_t>(g_callbacks.size());
}

// 0 and ids beyond the table give null, which the caller takes as no callback.
CurveobjChangeCallback callback_of(uint32_t id) {
  return id == 0 || id > g_callbacks.size() ? nullptr : g_callbacks[id - 1];
}

Rect handle_box(Point at) {
  return {at.x - CURVE_HANDLE_HALF, at.y - CURVE_HANDLE_HALF, at.x + CURVE_HANDLE_HALF, at.y + CURVE_HANDLE_HALF};
}

// Where the dragged point is shown: moved by the distance dragged.
Point moved_point(CurveObjectData* data) {
  // The path still holds the point's old place during a drag. A point at x 50, pressed at 52 and
  // dragged to 60, shows at 50 + 60 - 52 = 58, so the offset between mouse and point is kept.
  const Point at = curve_get_point(&data->path, data->path.current);
  return {at.x + data->drag_x - data->press_x, at.y + data->drag_y - data->press_y};
}

// While a point is dragged it draws just that point's two symbols, at the old and the moved place;
// otherwise the whole path, with the points over the segments.
int32_t curveobj_draw(DisplayObject* object, DisplayMessageBlock* block) {
  if (!block || !block->dc) return 0;
  CurveObjectData* data = curveobj_data(object);
  const GdiId dc = block->dc;
  const Rect bounds = object->bounds;
  const GdiId old_clip = pdc_get_clip_region(dc);
  if (rlist_select_clip_region(object->redraw_list, &bounds, dc)) {
    MotionPath* path = &data->path;
    // Points are numbered from 1; a current of 0 means no point is chosen.
    if (data->dragging && path->current) {
      const Point at = curve_get_point(path, path->current);
      const Point moved = moved_point(data);
      const int32_t kind = curve_get_kind(path, path->current);
      curve_draw_symbol(dc, curve_symbol(kind, CURVE_SYMBOL_DRAGGED), at.x, at.y);
      curve_draw_symbol(dc, curve_symbol(kind, CURVE_SYMBOL_CURRENT), moved.x, moved.y);
    } else {
      const GdiId pen = ppen_create(PPEN_SOLID, 1, 0x000000);
      const GdiId old_pen = pdc_select_pen(dc, pen);
      const int32_t old_mix = pdc_set_mix(dc, PDC_R2_COPYPEN);
      curve_draw_segments(dc, path);
      pdc_set_mix(dc, old_mix);
      // The old pen goes back before the new one is deleted, since a pen must not be deleted while
      // it is selected in a device context.
      pdc_select_pen(dc, old_pen);
      if (pen) pgdi_delete_object(pen);
      curve_draw_points(dc, path);
    }
  }
  pdc_select_clip_region(dc, old_clip);
  // The region fetched above is this function's to delete, once the clip has been put back.
  if (old_clip) pgdi_delete_object(old_clip);
  return 0;
}

// A hit on a segment inserts a point, a hit on a point with the modifier switches its kind, and a
// plain hit on a point starts a drag. Just the last sets dragging, so after the others mouse_moved
// and mouse_up do nothing.
int32_t curveobj_mouse_down(DisplayObject* object, DisplayMessageBlock* block) {
  if (!block) return 0;
  CurveObjectData* data = curveobj_data(object);
  MotionPath* path = &data->path;
  int32_t index = 0;
  Point at{};
  const int32_t hit = curve_hit(path, block->x, block->y, &index, &at);
  if (hit == CURVE_HIT_NONE) return 0;
  image_mark_modified();
  if (hit == CURVE_HIT_SEGMENT) {
    // The segment runs from point index to index + 1. The new point is a corner only when both
    // ends are corners.
    const bool smooth = curve_get_kind(path, index) != CURVE_CORNER || curve_get_kind(path, index + 1) != CURVE_CORNER;
    if (curve_insert_point(path, index + 1, at.x, at.y, smooth ? CURVE_SMOOTH : CURVE_CORNER)) {
      path->current = static_cast<uint16_t>(index + 1);
      dispobj_add_redraw_rect(object, handle_box(at));
    }
    return 1;
  }
  if (block->value) {
    curve_set_kind(path, index, curve_get_kind(path, index) == CURVE_CORNER ? CURVE_SMOOTH : CURVE_CORNER);
    path->current = static_cast<uint16_t>(index);
    dispobj_add_redraw_rect(object, handle_box(at));
    return 1;
  }
  // The point that was current changes its symbol too, so its handle is redrawn before current is
  // overwritten.
  if (path->current) dispobj_add_redraw_rect(object, handle_box(curve_get_point(path, path->current)));
  path->current = static_cast<uint16_t>(index);
  dispobj_add_redraw_rect(object, handle_box(at));
  data->dragging = 1;
  // Press and drag start equal, so moved_point gives the point's own place until the mouse moves.
  data->press_x = data->drag_x = block->x;
  data->press_y = data->drag_y = block->y;
  return 1;
}

int32_t mouse_moved(DisplayObject* object, DisplayMessageBlock* block) {
  CurveObjectData* data = curveobj_data(object);
  if (!block || !data->dragging) return 0;
  image_mark_modified();
  // moved_point reads drag_x and drag_y, so the old handle must be erased before they change and
  // the new one drawn after.
  dispobj_add_erase_rect(object, handle_box(moved_point(data)));
  data->drag_x = block->x;
  data->drag_y = block->y;
  dispobj_add_redraw_rect(object, handle_box(moved_point(data)));
  return 1;
}

int32_t mouse_up(DisplayObject* object) {
  CurveObjectData* data = curveobj_data(object);
  if (!data->dragging) return 0;
  image_mark_modified();
  data->dragging = 0;
  MotionPath* path = &data->path;
  // Taken before curve_set_point: afterwards the path would hold the moved place and the distance
  // would be added twice.
  const Point moved = moved_point(data);
  dispobj_add_erase_rect(object, handle_box(moved));
  curve_set_point(path, path->current, moved.x, moved.y);
  return 1;
}

// Acts in the update pass alone, and only when curve_update_lengths reports a change. Both the old
// and the new bounds are redrawn, so nothing stays behind when the path shrinks.
void bring_up_to_date(DisplayObject* object, DisplayMessageBlock* block) {
  CurveObjectData* data = curveobj_data(object);
  if (!block || !(block->code & CURVEOBJ_UPDATE_PASS)) return;
  if (!curve_update_lengths(&data->path)) return;
  const Rect old_bounds = object->bounds;
  Rect bounds{};
  curve_get_bounds(&data->path, &bounds);
  dispobj_add_redraw_rect(object, old_bounds);
  dispobj_add_redraw_rect(object, bounds);
  object->bounds = bounds;
  CurveobjChangeCallback callback = callback_of(data->callback);
  // Runs after the bounds are set, so the callback sees the object's new geometry.
  if (callback && (object->flags & DISPOBJ_SHOWN)) callback(object, data->callback_data);
}

}  // namespace

// The assignment copies the path record, not its points: the object takes over the caller's point
// block, and the caller must not free it as well. curveobj_copy_path is the way to get separate
// points.
void curveobj_init(DisplayObject* object, const MotionPath* path) {
  object->size = CURVEOBJ_RECORD_SIZE;
  CurveObjectData* data = curveobj_data(object);
  *data = CurveObjectData{};
  if (path) data->path = *path;
  else curve_init(&data->path);
  Rect bounds{};
  curve_get_bounds(&data->path, &bounds);
  object->bounds = bounds;
}

void curveobj_copy_path(DisplayObject* object, MotionPath* out) {
  *out = curveobj_data(object)->path;
  curve_duplicate_points(out);
}

void curveobj_set_change_callback(DisplayObject* object, CurveobjChangeCallback callback, int32_t data) {
  CurveObjectData* d = curveobj_data(object);
  d->callback = callback_id(callback);
  d->callback_data = callback ? data : 0;
}

int32_t curveobj_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  switch (message) {
    case DM_DRAW:
    case kDrawAgain:
      return curveobj_draw(object, block);
    case DM_HIT: {
      int32_t index = 0;
      Point at{};
      if (!block) return 0;
      const int32_t hit = curve_hit(&curveobj_data(object)->path, block->x, block->y, &index, &at);
      return hit == CURVE_HIT_POINT || hit == CURVE_HIT_SEGMENT ? 1 : 0;
    }
    case DM_MOUSE_DOWN:
      return curveobj_mouse_down(object, block);
    case DM_MOUSE_MOVED:
      return mouse_moved(object, block);
    case DM_MOUSE_UP:
      return mouse_up(object);
    // The geometry comes first, so that the rectangles it adds are there when the plain procedure
    // handles this message.
    case DM_GIVE_ERASE_LIST:
      bring_up_to_date(object, block);
      return dispobj_plain_proc(object, message, block);
    case DM_DESTROY:
      // Frees the point block while the record is still there to name it.
      curve_free(&curveobj_data(object)->path);
      return dispobj_plain_proc(object, message, block);
    default:
      return dispobj_plain_proc(object, message, block);
  }
}
