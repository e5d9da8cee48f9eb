// The pointer tool; see tbpoint.h.
#include "flowline/tbpoint.h"

#include <algorithm>
#include <map>

#include "engine/marq.h"
#include "engine/task.h"
#include "flowline/tbclp.h"
#include "flowline/tbdo.h"
#include "flowline/tbgrid.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "graphics/gfxutil.h"
#include "graphics/screen.h"
#include "graphics/sim.h"

namespace {

// A press on an object that ends up selected goes from idle to pressed, and the first move after
// it to dragging. A press that finds nothing usable starts a marquee while the toolbox is active.
// The release returns to idle from any of them.
enum TbpointState : int32_t { kTbpointIdle = 0, kTbpointPressed = 1, kTbpointDragging = 2, kTbpointMarquee = 3 };
// In an outline drag the first step only draws, an update replaces the old outline, and the final
// step removes it and sets the new bounds.
enum TbpointStep : int32_t { kTbpointUpdate = 0, kTbpointFirst = 1, kTbpointFinal = 2 };

constexpr uint16_t kTbpointShown = DISPOBJ_SHOWN;
constexpr uint16_t kTbpointSelectedShown = DISPOBJ_SELECTED | DISPOBJ_SHOWN;
constexpr int32_t kTbpointArrowCursor = 0x7F00;
constexpr int32_t kTbpointScrollBarHandle = 13;
constexpr uint32_t kTbpointCapability = 60;
constexpr uint32_t kTbpointOpenRequest = 47;

// What a drag keeps of one object, under its full id.
struct TbpointTrack {
  // The full bounds when the drag first met the object. Each step computes from these rather than
  // from the last result, so rounding does not add up.
  Rect start;
  // The rectangle and, below, the pointer position of the last step, needed to repeat the last
  // outline exactly.
  Rect feedback;
  Point point;
  bool started;
};
using TbpointTracks = std::map<int32_t, TbpointTrack>;

struct TbpointContext {
  int32_t state;
  Point press;
  Point last;
  int32_t hit;
  bool outline;
  bool first_next;  // the next step begins a new feedback
  // Set when the latest step already applied the bounds, so that the release does not apply them
  // again.
  bool last_final;
  bool shift;
  int32_t task;     // the pending timer's task id (0: none)
  int32_t task_runs;
  Marquee marquee;
  // The marquee's fixed corner in raw coordinates, unlike press and last, which hold the event's x
  // and y.
  Point anchor;
  TbpointTracks tracks[2];  // the presentation list's objects, the edited list's
};
TbpointContext g_tbpoint{};

DisplayList* tbpoint_list(int32_t which) { return which == 0 ? dispobj_presentation_list() : tbwind_object_list(); }

// ---- the timer ------------------------------------------------------------

int32_t tbpoint_timer_run(TimedTask* task);

void tbpoint_stop_timer() {
  if (g_tbpoint.task) task_remove_task(g_tbpoint.task);
  // The zero id also makes tbpoint_timer_run end a late run of the old task.
  g_tbpoint.task = 0;
}

// Replaces any pending timer: its first run arms it, its second delivers
// the timer message to the tool.
void tbpoint_start_timer(uint32_t interval) {
  tbpoint_stop_timer();
  TimedTask record{};
  record.size = sizeof record;
  g_tbpoint.task_runs = 0;
  g_tbpoint.task = task_add(0, &record, sizeof record, tbpoint_timer_run, interval, TASK_TOOLBOX);
}

int32_t tbpoint_timer_run(TimedTask* task) {
  // A task that has been replaced or stopped no longer matches the current id and finishes without
  // effect.
  if (task->id != g_tbpoint.task) return TASK_FINISHED;
  if (++g_tbpoint.task_runs < 2) return 0;
  // Cleared before the message is delivered: tbpoint_begin_drag takes a nonzero id to mean that
  // the hold time has not yet run out.
  g_tbpoint.task = 0;
  ToolEvent event{};
  event.tool = TBTOOLS_POINTER;
  const WindowId window = sim_get_window();
  event.window = window;
  event.dc = window ? screen_get_dc(window) : 0;
  tbpoint_tool(&event, TBPOINT_TIMER);
  if (event.dc) screen_release_dc(window, event.dc);
  return TASK_FINISHED;
}

// ---- selection --------------------------------------------------------------

uint8_t* tbpoint_member(DisplayList* list, int32_t id) { return id ? dmlist_find_top_level(list, id) : nullptr; }

bool tbpoint_is_selected(DisplayList* list, int32_t id) {
  if (!list || !dmlist_lock(list)) return false;
  uint8_t* m = tbpoint_member(list, id);
  const bool selected = m && (dispobj_of(m)->flags & DISPOBJ_SELECTED);
  dmlist_unlock(list);
  return selected;
}

void tbpoint_select(DisplayList* list, int32_t id, int32_t select) {
  if (!list || !dmlist_lock(list)) return;
  if (uint8_t* m = tbpoint_member(list, id)) tbdo_select_object(m, select);
  dmlist_unlock(list);
}

// Shift toggles on a body hit and leaves a handle hit alone; a plain click
// on an unselected object makes it the only selected one.
void tbpoint_click_rule(DisplayList* list, int32_t id, int32_t hit, bool shift) {
  const bool selected = tbpoint_is_selected(list, id);
  if (shift) {
    if (hit == -1) tbpoint_select(list, id, selected ? 0 : 1);
    return;
  }
  if (selected) return;
  tbdo_deselect_all();
  tbpoint_select(list, id, 1);
}

int32_t tbpoint_find(DisplayList* list, int32_t x, int32_t y, uint16_t mask, int32_t* id) {
  // The flags an object must have travel in the block's code. The answer is 0 for nothing, -1 for
  // an object's body and otherwise a handle number; the id is 0 on a miss.
  DisplayMessageBlock block{};
  block.x = x;
  block.y = y;
  block.code = static_cast<int16_t>(mask);
  const int32_t answer = list ? dispobj_find_at_point(list, &block) : 0;
  *id = answer ? block.object_id : 0;
  return answer;
}

void tbpoint_begin_press(DisplayList* list, const ToolEvent* event) {
  g_tbpoint.press = g_tbpoint.last = Point{event->x, event->y};
  int32_t id = 0;
  // Searched again among selected objects only, so the handle or body that governs the drag
  // belongs to a selected one, even if an unselected object lies there too.
  g_tbpoint.hit = tbpoint_find(list, event->raw_x, event->raw_y, kTbpointSelectedShown, &id);
  if (!g_tbpoint.hit) return;
  g_tbpoint.state = kTbpointPressed;
  g_tbpoint.outline = false;
  // This timer chooses the kind of drag: moving before it delivers gives an outline drag, holding
  // still until then gives a live one.
  tbpoint_start_timer(TBPOINT_HOLD_MS);
}

void tbpoint_press(ToolEvent* event) {
  g_tbpoint.shift = event->shift != 0;
  DisplayList* presentation = dispobj_presentation_list();
  int32_t id = 0;
  const int32_t hit = tbpoint_find(presentation, event->raw_x, event->raw_y, kTbpointShown, &id);
  // The display being edited appears in the presentation as the container object, so a hit on it
  // is searched again among the edited objects.
  if (hit && id == tbdo_container_id()) {
    DisplayList* edited = tbwind_object_list();
    int32_t inner = 0;
    const int32_t inner_hit = tbpoint_find(edited, event->raw_x, event->raw_y, kTbpointShown, &inner);
    // A press on an empty part of the container or on a scroll bar ends here and keeps the
    // selection.
    if (!inner_hit || inner_hit == kTbpointScrollBarHandle) return;
    tbpoint_click_rule(edited, inner, inner_hit, event->shift != 0);
    // Asked again after the click rule, because a shift click may just have deselected the object,
    // which must then not be dragged.
    if (tbpoint_is_selected(edited, inner)) tbpoint_begin_press(edited, event);
    return;
  }
  if (hit) {
    // With the toolbox active, a presentation object can be picked only with Ctrl, when already
    // selected, or when it answers the capability message with nonzero. Otherwise the press counts
    // as one on empty space.
    bool usable = !tbwind_is_toolbox_active() || event->ctrl || tbpoint_is_selected(presentation, id);
    if (!usable && dmlist_lock(presentation)) {
      if (uint8_t* m = tbpoint_member(presentation, id)) usable = dispobj_send(dispobj_of(m), kTbpointCapability, nullptr) != 0;
      dmlist_unlock(presentation);
    }
    if (usable) {
      tbpoint_click_rule(presentation, id, hit, event->shift != 0);
      if (tbpoint_is_selected(presentation, id)) tbpoint_begin_press(presentation, event);
      return;
    }
  }
  // Shift keeps the present selection, so that a marquee adds to it.
  if (!event->shift) tbdo_deselect_all();
  if (tbwind_is_toolbox_active()) {
    g_tbpoint.anchor = Point{event->raw_x, event->raw_y};
    g_tbpoint.marquee = marq_begin(event->window, event->raw_x, event->raw_y, event->raw_x, event->raw_y);
    g_tbpoint.state = kTbpointMarquee;
  }
}

// ---- drag steps ---------------------------------------------------------------

// Edge by edge from the frame onto the target (a zero extent counts as 1).
Rect tbpoint_map_rect(const Rect& r, const Rect& from, const Rect& to) {
  const int32_t w = std::max(from.right - from.left, 1);
  const int32_t h = std::max(from.bottom - from.top, 1);
  const int32_t tw = to.right - to.left;
  const int32_t th = to.bottom - to.top;
  // Multiplying before dividing keeps the precision of the integers: in a frame from 10 to 110
  // mapped onto 10 to 210, an edge at 20 becomes 10 + 10 * 200 / 100 = 30.
  return Rect{to.left + (r.left - from.left) * tw / w, to.top + (r.top - from.top) * th / h,
              to.left + (r.right - from.left) * tw / w, to.top + (r.bottom - from.top) * th / h};
}

Rect tbpoint_normalised(Rect r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// The handle's position on a rectangle: corners for 1, 3, 5, 7 (clockwise
// from the top left), the side's coordinate for 2, 4, 6, 8.
Point tbpoint_handle_at(const Rect& r, int32_t h) {
  const int32_t cx = r.left + (r.right - r.left) / 2;
  const int32_t cy = r.top + (r.bottom - r.top) / 2;
  switch (h) {
    case 1: return Point{r.left, r.top};
    case 2: return Point{cx, r.top};
    case 3: return Point{r.right, r.top};
    case 4: return Point{r.right, cy};
    case 5: return Point{r.right, r.bottom};
    case 6: return Point{cx, r.bottom};
    case 7: return Point{r.left, r.bottom};
    default: return Point{r.left, cy};
  }
}

bool tbpoint_in(int32_t h, std::initializer_list<int32_t> set) { return std::find(set.begin(), set.end(), h) != set.end(); }

// The new rectangle of a handle drag of an object whose bounds were O.
Rect tbpoint_resize(DisplayObject* o, const Rect& O, Point e, Point p, int32_t h) {
  DisplayMessageBlock block{};
  block.code = static_cast<int16_t>(h);
  block.x = p.x;
  block.y = p.y;
  if (h >= 1 && h <= 8) {
    // With snapping on, the pointer is shifted by as much as the handle's start is from the grid:
    // a right edge at 100 snaps to 96, so p.x drops by 4. With snapping off nothing moves.
    Point at = tbpoint_handle_at(O, h);
    Point snapped = at;
    tbgrid_snap_point(&snapped);
    p.x += snapped.x - at.x;
    p.y += snapped.y - at.y;
    e = snapped;
  }
  const int32_t w = dispobj_send(o, DM_LINE_WIDTH, &block);
  const bool thin = w == 1 || dispobj_send(o, DM_RESIZE_QUERY_43, &block) != 0;
  const int32_t t = thin ? 1 : 0;
  // Half the line width leads from the outer edge to the middle of the line: width 5 gives 2. A
  // thin line has no such offset and uses t to reach the last pixel inside an exclusive edge.
  const int32_t off = thin ? 0 : w / 2;
  Point a{};
  block.x = p.x;
  block.y = p.y;
  // The point a is the corner that stays fixed, opposite the handle: for handles 1, 7 and 8 it
  // lies on the right, for 1, 2 and 3 at the bottom. On a zero answer it is taken from the block's
  // point instead.
  if (dispobj_send(o, DM_MAY_RESIZE, &block)) {
    a.x = tbpoint_in(h, {1, 7, 8}) ? O.right - t - off : O.left + off;
    a.y = tbpoint_in(h, {1, 2, 3}) ? O.bottom - t - off : O.top + off;
  } else {
    a = Point{block.x, block.y};
  }
  int32_t c = p.x;
  int32_t d = p.y;
  // A side handle moves one coordinate only; the other keeps the old right or bottom edge.
  if (h == 2 || h == 6) {
    c = O.right - off;
  } else if (h == 4 || h == 8) {
    d = O.bottom - off;
  } else if (g_tbpoint.shift || dispobj_send(o, DM_RESIZE_QUERY_44, &block)) {
    const int32_t kind = dispobj_send(o, DM_RESIZE_QUERY_45, &block);
    // The moving corner is constrained relative to the fixed one, then moved outwards by the line
    // offset.
    const Point q = tbtools_constrain_point(&O, a.x, a.y, p.x, p.y, kind);
    c = tbpoint_in(h, {1, 7}) ? q.x - off : q.x + off;
    d = tbpoint_in(h, {1, 3}) ? q.y - off : q.y + off;
  }
  // The moving edges go one pixel outwards. Dragging handle 5 of a thin object from a fixed corner
  // 10, 10 to 50, 40 gives 51, 41, which as exclusive edges still include the pointer's pixel.
  if (tbpoint_in(h, {1, 7, 8})) --c;
  if (tbpoint_in(h, {3, 4, 5})) ++c;
  if (tbpoint_in(h, {1, 2, 3})) --d;
  if (tbpoint_in(h, {5, 6, 7})) ++d;
  (void)e;
  if (dispobj_send(o, DM_RESIZE_QUERY_42, &block)) {
    Rect n{};
    tbtools_begin_pen_rect(a.x, a.y, w);
    tbtools_pen_drag_rect(&n, c, d, w, h);
    return n;
  }
  // A handle dragged past the fixed corner leaves the edges reversed, hence the sorting.
  return tbpoint_normalised(Rect{a.x, a.y, c, d});
}

void tbpoint_feedback(DisplayObject* o, GdiId dc, const Rect& frame, const Rect& at, const Point& point) {
  if (!dc) return;
  DisplayMessageBlock block{};
  dispobj_send(o, DM_GET_EXTENDED, &block);
  // The extended rectangle is scaled just as the frame is onto its new place, so that both change
  // in proportion.
  const Rect mapped = tbpoint_map_rect(block.rect, frame, at);
  GraphicStyle style{};
  style.mode = 2;
  style.line_on = 1;
  style.pen_width = style.pen_height = 1;
  style.line_color = 0xFFFFFF;
  // Reset so that nothing from the extended-bounds answer is carried into the drawing message.
  block = DisplayMessageBlock{};
  block.dc = dc;
  block.rect = at;
  block.additional[0] = mapped.left;
  block.additional[1] = mapped.top;
  block.additional[2] = mapped.right;
  block.code = static_cast<int16_t>(g_tbpoint.hit);
  block.x = point.x;
  block.y = point.y;
  block.pointer = &style;
  dispobj_send(o, DM_DRAW_STYLED_RECT, &block);
}

void tbpoint_object_step(DisplayObject* o, TbpointTracks* tracks, GdiId dc, Point p, int32_t step) {
  // An object is entered at its first step in this drag; later steps find its starting rectangle
  // here by id.
  auto found = tracks->find(o->id);
  TbpointTrack track{};
  if (found != tracks->end()) {
    track = found->second;
  } else {
    DisplayMessageBlock block{};
    dispobj_send(o, DM_GET_FULL_BOUNDS, &block);
    track.start = track.feedback = block.rect;
    track.point = p;
  }
  const Rect O = track.start;
  const Point e = g_tbpoint.press;
  Rect n{};
  if (g_tbpoint.hit == -1) {
    // Shift holds a move to a direction from the press point.
    if (g_tbpoint.shift) p = tbtools_constrain_point(nullptr, e.x, e.y, p.x, p.y, 2);
    // The distance from the press is added to all four edges, so the size stays: pressed at x 100
    // and now at 112, a left edge of 40 becomes 52.
    n = Rect{O.left + p.x - e.x, O.top + p.y - e.y, O.right + p.x - e.x, O.bottom + p.y - e.y};
  } else {
    n = tbpoint_resize(o, O, e, p, g_tbpoint.hit);
  }
  if (g_tbpoint.outline) {
    // The old outline is repeated with its kept rectangle and point before the new one is drawn. A
    // first step has none to repeat, and a final one leaves none behind.
    if (step != kTbpointFirst) tbpoint_feedback(o, dc, O, track.feedback, track.point);
    if (step != kTbpointFinal) tbpoint_feedback(o, dc, O, n, p);
  }
  if (!g_tbpoint.outline || step == kTbpointFinal) {
    DisplayMessageBlock block{};
    block.code = static_cast<int16_t>(g_tbpoint.hit);
    block.x = p.x;
    block.y = p.y;
    // The area is sent for erasing before and again after the bounds change, so that both the old
    // place and the new one are repainted.
    dispobj_send(o, DM_ADD_ERASE, &block);
    block.rect = n;
    dispobj_send(o, DM_SET_BOUNDS, &block);
    dispobj_send(o, DM_ADD_ERASE, &block);
  }
  track.feedback = n;
  track.point = p;
  track.started = true;
  (*tracks)[o->id] = track;
}

void tbpoint_drag_step(GdiId dc, Point p, int32_t step) {
  // Only updates are skipped for an unmoved pointer; the first and final steps must run even in
  // place. The early return also leaves a pending settle timer running.
  if (step == kTbpointUpdate && p.x == g_tbpoint.last.x && p.y == g_tbpoint.last.y) return;
  for (int32_t which = 0; which < 2; ++which) {
    DisplayList* list = tbpoint_list(which);
    if (!list || !dmlist_lock(list)) continue;
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      DisplayObject* o = dispobj_of(m);
      if ((o->flags & kTbpointSelectedShown) != kTbpointSelectedShown || tbtools_is_edit_layer(o)) continue;
      tbpoint_object_step(o, &g_tbpoint.tracks[which], dc, p, step);
    }
    dmlist_unlock(list);
  }
  g_tbpoint.last = p;
  g_tbpoint.last_final = step == kTbpointFinal;
  // Each outline step restarts the timer, so it delivers only once the pointer has rested;
  // tbpoint_timer then applies the bounds.
  if (step != kTbpointFinal && g_tbpoint.outline) tbpoint_start_timer(TBPOINT_SETTLE_MS);
}

void tbpoint_begin_drag(ToolEvent* event) {
  // A hold timer still pending means that the pointer moved early, which selects the outline drag;
  // otherwise the objects follow live.
  if (g_tbpoint.task) {
    g_tbpoint.outline = true;
    tbpoint_stop_timer();
  }
  for (TbpointTracks& t : g_tbpoint.tracks) t.clear();
  DisplayMessageBlock block{};
  // The objects get the undo recorder here, before the first step can change any bounds.
  block.recorder = tbdo_record;
  block.code = static_cast<int16_t>(g_tbpoint.hit);
  block.x = g_tbpoint.last.x;
  block.y = g_tbpoint.last.y;
  if (DisplayList* list = dispobj_presentation_list()) dispobj_broadcast(list, kTbpointSelectedShown, DM_STORE_EXTENDED, &block);
  g_tbpoint.state = kTbpointDragging;
  tbpoint_drag_step(event->dc, Point{event->x, event->y}, kTbpointFirst);
}

// ---- release ------------------------------------------------------------------

void tbpoint_select_inside(DisplayList* list, const Rect& r, int32_t from_id) {
  if (!list || !dmlist_lock(list)) return;
  // With a nonzero id, objects before that one in the list are passed over; 0 counts from the
  // first.
  bool counting = from_id == 0;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    DisplayObject* o = dispobj_of(m);
    if (o->id == from_id) counting = true;
    if (!counting || !(o->flags & DISPOBJ_SHOWN) || tbtools_is_edit_layer(o)) continue;
    const Rect b = o->bounds;
    // Only objects wholly inside are taken, shared edges included. Nothing is deselected here.
    if (b.left >= r.left && b.top >= r.top && b.right <= r.right && b.bottom <= r.bottom) tbdo_select_object(m, 1);
  }
  dmlist_unlock(list);
}

void tbpoint_release(ToolEvent* event) {
  tbpoint_stop_timer();
  const int32_t state = g_tbpoint.state;
  g_tbpoint.state = kTbpointIdle;
  if (state == kTbpointPressed) {
    // A press released without a drag narrows a multiple selection to the selected edited object
    // under the pointer; with Shift the selection stays as the press left it.
    if (!event->shift) {
      DisplayList* edited = tbwind_object_list();
      int32_t id = 0;
      if (tbpoint_find(edited, event->x, event->y, kTbpointSelectedShown, &id) && id) {
        tbdo_deselect_all();
        tbpoint_select(edited, id, 1);
      }
    }
  } else if (state == kTbpointDragging) {
    // Put back for the final step, so that tbpoint_state still reports a drag while the objects
    // are being changed.
    g_tbpoint.state = kTbpointDragging;
    // When the pointer had rested, the timer has already applied the last position and no second
    // final step is needed.
    if (!g_tbpoint.last_final) tbpoint_drag_step(event->dc, Point{event->x, event->y}, kTbpointFinal);
    g_tbpoint.state = kTbpointIdle;
    if (DisplayList* list = dispobj_presentation_list()) dispobj_broadcast(list, kTbpointSelectedShown, DM_MOVED, nullptr);
  } else if (state == kTbpointMarquee) {
    if (g_tbpoint.marquee) marq_end(g_tbpoint.marquee);
    g_tbpoint.marquee = 0;
    const Rect r = tbpoint_normalised(Rect{g_tbpoint.anchor.x, g_tbpoint.anchor.y, event->raw_x, event->raw_y});
    tbpoint_select_inside(tbwind_object_list(), r, 0);
    // Without Ctrl the marquee reaches only the presentation objects from the container onwards in
    // the list; with Ctrl, or with no container, it covers the whole list.
    tbpoint_select_inside(dispobj_presentation_list(), r, event->ctrl ? 0 : tbdo_container_id());
  } else {
    // A release that belongs to no press handled here must not close an undo step or mark the
    // display changed.
    return;
  }
  tbdo_end_step(1);
}

void tbpoint_timer(ToolEvent* event) {
  if (g_tbpoint.state == kTbpointPressed) {
    // The hold time ran out before any move: the cursor shows that the coming drag will be live.
    g_tbpoint.outline = false;
    tbwind_set_cursor(TBPOINT_LIVE_CURSOR);
    tbwind_update_cursor();
  } else if (g_tbpoint.state == kTbpointDragging) {
    // The pointer rested during an outline drag, so the objects are set to the last position. The
    // tracks remain, and further steps still measure from the original bounds.
    tbpoint_drag_step(event->dc, g_tbpoint.last, kTbpointFinal);
    // The final step left no outline on the screen, so the next move must draw one without first
    // repeating an old one.
    g_tbpoint.first_next = true;
    if (sim_get_window()) screen_invalidate_rect(dispobj_get_presentation_area(), 4);
  }
}

void tbpoint_open(ToolEvent* event) {
  if (g_tbpoint.state != kTbpointIdle) return;
  int32_t id = 0;
  if (!tbpoint_find(dispobj_presentation_list(), event->raw_x, event->raw_y, kTbpointShown, &id)) return;
  if (id != tbdo_container_id()) {
    sim_edit_object_icon(id);  // another icon's object: its own editor
    return;
  }
  DisplayList* edited = tbwind_object_list();
  int32_t inner = 0;
  // The lock is tried last, so that a miss can return without unlocking.
  if (!tbpoint_find(edited, event->raw_x, event->raw_y, kTbpointShown, &inner) || !dmlist_lock(edited)) return;
  if (uint8_t* m = tbpoint_member(edited, inner)) {
    DisplayMessageBlock block{};
    block.x = event->raw_x;
    block.y = event->raw_y;
    // The object gets the mouse-down with the raw position before the open request, and both use
    // the same block.
    dispobj_send(dispobj_of(m), DM_MOUSE_DOWN, &block);
    dispobj_send(dispobj_of(m), kTbpointOpenRequest, &block);
  }
  dmlist_unlock(edited);
}

}  // namespace

int32_t tbpoint_tool(ToolEvent* event, int32_t message) {
  switch (message) {
    case TOOL_PAINT:
      return tbtools_default_tool(event, message);
    case TOOL_CLICK:
      return 1;
    case TOOL_PRESS:
      tbclp_set_paste_position(event->x, event->y);
      tbpoint_press(event);
      return 1;
    case TOOL_DOUBLE_PRESS:
      tbpoint_open(event);
      return 1;
    case TOOL_MOVE:
      // Read again at each move, so pressing or releasing Shift during a drag takes effect at the
      // next step.
      g_tbpoint.shift = event->shift != 0;
      if (g_tbpoint.state == kTbpointIdle) {
        if (tbwind_is_toolbox_active()) tbwind_set_cursor(kTbpointArrowCursor);
      } else if (g_tbpoint.state == kTbpointPressed) {
        tbpoint_begin_drag(event);
      } else if (g_tbpoint.state == kTbpointDragging) {
        const bool first = g_tbpoint.first_next;
        g_tbpoint.first_next = false;
        // After a settled outline the step counts as a first one, and the flag is used up by this
        // move.
        tbpoint_drag_step(event->dc, Point{event->x, event->y}, first ? kTbpointFirst : kTbpointUpdate);
      } else if (g_tbpoint.marquee) {
        marq_track(g_tbpoint.marquee, event->raw_x, event->raw_y);
      }
      return 0;
    case TOOL_RELEASE:
      tbpoint_release(event);
      return 0;
    case TBPOINT_TIMER:
      tbpoint_timer(event);
      return 0;
    default:
      return tbtools_default_tool(event, message);
  }
}

int32_t tbpoint_state() { return g_tbpoint.state; }

bool tbpoint_outline_mode() { return g_tbpoint.outline; }

// Abandons whatever is in progress without a final step: a pending outline is not applied, while
// bounds already set stay, and no undo step is closed.
void tbpoint_reset() {
  tbpoint_stop_timer();
  if (g_tbpoint.marquee) marq_end(g_tbpoint.marquee);
  g_tbpoint.marquee = 0;
  for (TbpointTracks& t : g_tbpoint.tracks) t.clear();
  g_tbpoint.state = kTbpointIdle;
  g_tbpoint.outline = false;
}
