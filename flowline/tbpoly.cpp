// The polygon tool; see tbpoly.h.
#include "flowline/tbpoly.h"

#include <cstring>
#include <vector>

#include "flowline/objrect.h"
#include "flowline/tbattrib.h"
#include "flowline/tbdo.h"
#include "flowline/tbwind.h"
#include "graphics/dispupd.h"
#include "graphics/dmlist.h"
#include "graphics/gfxutil.h"
#include "graphics/hittest.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "graphics/tbobj.h"
#include "platform/pmem.h"

namespace {

// Builds a polygon from clicks and keeps it in one shared state between messages. A press adds a
// vertex, a move redraws the band from the last vertex, and a closing press, a double press or a
// press in another window only sets finished; the release after it makes the object, while an
// earlier release asks to keep the mouse capture. The band is drawn in inverse mode, so it must be
// erased before the vertices or its end change. A Ctrl-click with no polygon under way tries to
// edit a selected polygon instead.
constexpr int32_t kTbpolyCloseDistance = 9;  // squared: closer than 3 pixels
constexpr int32_t kTbpolyMinExtent = 4;
constexpr int32_t kTbpolyBlockVertices = 16;
constexpr int32_t kTbpolyBlockBytes = 128;

struct TbpolyState {
  std::vector<Point> vertices;
  Point end;
  bool building;
  bool finished;
  bool band;  // a rubber band is drawn from the last vertex to end
};
TbpolyState g_tbpoly{};

void tbpoly_band(GdiId dc) {
  if (!dc || !g_tbpoly.band || g_tbpoly.vertices.empty()) return;
  GraphicStyle style{};
  style.mode = 2;
  style.line_on = 1;
  style.pen_width = style.pen_height = 1;
  style.line_color = 0xFFFFFF;
  const Point last = g_tbpoly.vertices.back();
  gfxutil_draw_line(dc, style, last.x, last.y, g_tbpoly.end.x, g_tbpoly.end.y, dispobj_get_background());
}

void tbpoly_erase_band(GdiId dc) {
  tbpoly_band(dc);
  g_tbpoly.band = false;
}

// Ctrl-click on an edge of a selected polygon: the vertex goes in after the
// first vertex of that edge; false when no polygon edge is there.
bool tbpoly_insert_vertex(const Point& p) {
  DisplayList* list = tbwind_object_list();
  if (!list) return false;
  DisplayMessageBlock block{};
  block.x = p.x;
  block.y = p.y;
  block.code = static_cast<int16_t>(DISPOBJ_SELECTED | DISPOBJ_SHOWN);
  // An answer of -1 means a hit, with the object's id left in the block. The lock comes last in
  // the test, so returning here leaves nothing to unlock.
  if (dispobj_find_at_point(list, &block) != -1 || !dmlist_lock(list)) return false;
  bool inserted = false;
  uint8_t* m = dmlist_find_top_level(list, block.object_id);
  DisplayObject* o = m ? dispobj_of(m) : nullptr;
  std::vector<Point> points;
  if (o && objrect_object_type(o) == TBOBJ_POLYGON && objrect_polygon_points(o, &points) && !points.empty() &&
      static_cast<int32_t>(points.size()) < TBPOLY_MAX_VERTICES) {
    auto* polygon = reinterpret_cast<ToolboxPolygonObject*>(o);
    const Rect hit{p.x - 3, p.y - 3, p.x + 3, p.y + 3};
    int32_t edge = -1;
    const bool closed = (polygon->shape.style.shape_flags & OBJRECT_CLOSED_POLYGON) != 0;
    if (hittest_polygon(hit, static_cast<int32_t>(points.size()), points.data(), o->bounds, 1, 1, closed, &edge) &&
        edge >= 0 && edge < static_cast<int32_t>(points.size())) {
      // An edge goes by the index of its first vertex: with 5 vertices, edge 2 puts p at index 3,
      // and the closing edge 4 appends it.
      points.insert(points.begin() + edge + 1, p);
      // One block more than the full ones: 15 vertices take 1 block or 128 bytes, 16 take 2 or
      // 256. The sizes rest on 8 bytes to a Point.
      const size_t bytes = (points.size() / kTbpolyBlockVertices + 1) * kTbpolyBlockBytes;
      if (MemHandle block_points = pmem_alloc(bytes, 0)) {
        if (PmemLock lock(block_points); lock) {
          std::memcpy(lock.data(), points.data(), points.size() * sizeof(Point));
        }
        // The old points are freed only once the new block exists, so a failed allocation leaves
        // the polygon as it was.
        if (polygon->points) pmem_free(polygon->points);
        polygon->points = block_points;
        polygon->count = static_cast<int16_t>(points.size());
        // The points were read back in the display's present coordinates, so they now belong to
        // the present bounds with no flip left to apply.
        polygon->reference = o->bounds;
        polygon->flips = 0;
        dispobj_send(o, DM_ADD_REDRAW, nullptr);
        inserted = true;
      }
    }
  }
  dmlist_unlock(list);
  return inserted;
}

void tbpoly_click(ToolEvent* event) {
  Point p{event->x, event->y};
  // A Ctrl-click that finds no edge goes on as a plain click and can start a polygon.
  if (event->ctrl && !g_tbpoly.building && tbpoly_insert_vertex(p)) return;
  if (event->shift && !g_tbpoly.vertices.empty()) {
    const Point last = g_tbpoly.vertices.back();
    p = tbtools_constrain_point(nullptr, last.x, last.y, p.x, p.y, 2);
  }
  if (event->window && event->window != sim_get_window()) {
    tbpoly_erase_band(event->dc);
    g_tbpoly.finished = g_tbpoly.building;
    return;
  }
  if (g_tbpoly.building) {
    // building is set only together with a first vertex, so front and back are there to read.
    const Point first = g_tbpoly.vertices.front();
    const Point last = g_tbpoly.vertices.back();
    const int32_t dx = p.x - first.x;
    const int32_t dy = p.y - first.y;
    tbpoly_erase_band(event->dc);
    // An offset of 2 by 2 gives 8 and closes; 3 by 0 gives 9 and does not. A second click on a
    // lone first vertex closes too, and tbpoly_finish then drops the result as too small.
    if (dx * dx + dy * dy < kTbpolyCloseDistance) {
      if (static_cast<int32_t>(g_tbpoly.vertices.size()) < TBPOLY_MAX_VERTICES) g_tbpoly.vertices.push_back(first);
      g_tbpoly.finished = true;
    } else if ((p.x != last.x || p.y != last.y) && static_cast<int32_t>(g_tbpoly.vertices.size()) < TBPOLY_MAX_VERTICES) {
      g_tbpoly.vertices.push_back(p);
    }
  } else {
    g_tbpoly.vertices.assign(1, p);
    g_tbpoly.building = true;
    g_tbpoly.finished = false;
  }
  g_tbpoly.end = p;
  tbdo_deselect_all();
}

void tbpoly_finish() {
  // Copied and reset first, so each way out below leaves the tool idle.
  const std::vector<Point> vertices = g_tbpoly.vertices;
  tbpoly_reset();
  if (vertices.empty()) return;
  Rect bounds{};
  gfxutil_points_bounds(&bounds, vertices.data(), static_cast<int32_t>(vertices.size()), 1);
  // Too small in one direction is enough: 200 by 3 makes no object, only a repaint of its area.
  if (bounds.right - bounds.left < kTbpolyMinExtent || bounds.bottom - bounds.top < kTbpolyMinExtent) {
    screen_invalidate_rect(bounds, 4);
    return;
  }
  const size_t bytes = (vertices.size() / kTbpolyBlockVertices + 1) * kTbpolyBlockBytes;
  const MemHandle points = pmem_alloc(bytes, 0);
  if (!points) return;
  if (PmemLock lock(points); lock) std::memcpy(lock.data(), vertices.data(), vertices.size() * sizeof(Point));
  ToolboxPolygonObject object{};
  dispobj_init_record(reinterpret_cast<uint8_t*>(&object), sizeof object, objrect_type_proc(TBOBJ_POLYGON), 0, bounds);
  tbattrib_get_defaults(&object.shape.style, nullptr);
  object.count = static_cast<int16_t>(vertices.size());
  object.points = points;
  object.reference = bounds;
  if (tbdo_add_object(reinterpret_cast<uint8_t*>(&object))) {
    tbdo_end_step(1);
  } else {
    // The block goes with the object once that is added; when adding fails it is still this
    // function's to free.
    pmem_free(points);
  }
}

}  // namespace

int32_t tbpoly_tool(ToolEvent* event, int32_t message) {
  switch (message) {
    case TOOL_PRESS:
      tbpoly_click(event);
      return 1;
    case TOOL_DOUBLE_PRESS:
      if (g_tbpoly.building) {
        tbpoly_erase_band(event->dc);
        g_tbpoly.finished = true;
      }
      return 1;
    case TOOL_MOVE:
      if (!g_tbpoly.building || g_tbpoly.finished) return tbtools_default_tool(event, message);
      tbpoly_erase_band(event->dc);
      g_tbpoly.end = Point{event->x, event->y};
      if (event->shift) {
        const Point last = g_tbpoly.vertices.back();
        g_tbpoly.end = tbtools_constrain_point(nullptr, last.x, last.y, event->x, event->y, 2);
      }
      g_tbpoly.band = true;
      tbpoly_band(event->dc);
      return 0;
    case TOOL_RELEASE:
      if (g_tbpoly.finished) {
        tbpoly_finish();
      } else if (g_tbpoly.building) {
        event->keep_capture = 1;
      }
      return 0;
    case TOOL_PEN_SIZED:
    case TOOL_CONSTRAIN:
      return 0;
    case TOOL_CONSTRAINT_KIND:
      return 2;
    default:
      return tbtools_default_tool(event, message);
  }
}

int32_t tbpoly_vertex_count() { return static_cast<int32_t>(g_tbpoly.vertices.size()); }

void tbpoly_reset() { g_tbpoly = TbpolyState{}; }
