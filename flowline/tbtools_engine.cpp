// The tool engine: events to the current tool, drag tracking, constraint,
// pen rectangles and the keys no tool takes; see tbtools.h.
#include <cmath>

#include "flowline/tbdo.h"
#include "flowline/tbgrid.h"
#include "flowline/tbtools.h"
#include "flowline/tbwind.h"
#include "graphics/dispobj.h"
#include "graphics/sym.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"

namespace {

// Must stay equal to the arrow value tbtools_default_tool sets, because tbeng_press compares the
// cursor with it.
constexpr int32_t kTbengArrowCursor = 0x7F00;
constexpr int32_t kTbengToolboxSymbol = 42;
constexpr uint32_t kTbengButtonColor = 0xB7B7B7;
constexpr uint32_t kTbengMapButtonColor = 0xFFFFFF;
constexpr int32_t kTbengCapsLock = 0x100000;
constexpr int32_t kTbengDelete = 0x1002E;
constexpr int32_t kTbengLeft = 0x10025;
constexpr int32_t kTbengDown = 0x10028;
constexpr uint16_t kTbengSelectedShown = DISPOBJ_SELECTED | DISPOBJ_SHOWN;

// The geometry of the drag in progress, kept between events. The anchor and start rectangles are
// set at the press; the current ones are replaced at each tracked move, after being saved as the
// previous ones. Aspect is vertical over horizontal pixel density.
struct TbengState {
  Point anchor;
  Rect start_drag;
  Rect drag;
  Rect previous_drag;
  Rect start_pen;
  Rect pen;
  Rect previous_pen;
  Point last;
  double aspect = 1.0;
  int32_t pen_width = 1;
};
TbengState g_tbeng{};

Rect tbeng_empty_at(int32_t x, int32_t y) { return Rect{x, y, x, y}; }

bool tbeng_same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

int32_t tbeng_send(ToolEvent* event, int32_t tool, int32_t message) {
  // The tool gets a copy, so whatever it writes into the event is lost. That suits questions such
  // as TOOL_PEN_SIZED; tbeng_dispatch passes the caller's event itself, so that keep_capture or a
  // cleared dc gets back to the caller.
  ToolEvent copy = *event;
  copy.tool = static_cast<int16_t>(tool);
  return tbtools_send_tool_message(&copy, message);
}

int32_t tbeng_dispatch(ToolEvent* event, int32_t message) {
  event->tool = tbtools_drag_state() == 2 ? TBTOOLS_POINTER : tbtools_current_tool();
  const int32_t answer = tbtools_send_tool_message(event, message);
  g_tbeng.last = Point{event->x, event->y};
  return answer;
}

void tbeng_paint(ToolEvent* event) {
  sym_draw_bitmap(event->dc, kTbengToolboxSymbol, 0, 0, PBLT_SRCCOPY);
  for (int32_t tool = 0; tool < TBTOOLS_COUNT; ++tool) {
    const ToolEntry* row = tbtools_entry(tool);
    if (GdiId brush = pbrush_create_solid(tool == TBTOOLS_MAP ? kTbengMapButtonColor : kTbengButtonColor)) {
      pblt_fill_rect(event->dc, PRect{row->left, row->top, row->right, row->bottom}, brush);
      pgdi_delete_object(brush);
    }
    tbeng_send(event, tool, TOOL_PAINT);
  }
}

int32_t tbeng_click(ToolEvent* event, int32_t message) {
  for (int32_t tool = 0; tool < TBTOOLS_COUNT; ++tool) {
    const ToolEntry* row = tbtools_entry(tool);
    // Right and bottom are exclusive, so a click at x 63 misses the button from 40 to 63.
    if (event->x < row->left || event->x >= row->right || event->y < row->top || event->y >= row->bottom) continue;
    // The map tool's button shows the icon: it never becomes current.
    if (tool != TBTOOLS_MAP && !tbtools_select_tool(tool)) return 0;
    tbeng_send(event, tool, message);
    if (DisplayList* list = tbwind_object_list()) dispobj_broadcast(list, kTbengSelectedShown, DM_ADD_ERASE, nullptr);
    return 0;
  }
  return 0;
}

void tbeng_snap(ToolEvent* event) {
  Point p{event->x, event->y};
  tbgrid_snap_point(&p);
  event->x = p.x;
  event->y = p.y;
}

void tbeng_press(ToolEvent* event) {
  // Snapping comes first, so that the anchor and the pen rectangle start from the same grid point.
  tbeng_snap(event);
  if (tbeng_send(event, tbtools_current_tool(), TOOL_PEN_SIZED)) {
    tbtools_begin_pen_rect(event->x, event->y, g_tbeng.pen_width);
  }
  g_tbeng.anchor = Point{event->x, event->y};
  g_tbeng.start_drag = g_tbeng.drag = g_tbeng.previous_drag = tbeng_empty_at(event->x, event->y);
  // An arrow cursor under a drawing tool means the press belongs to the pointer tool. The state
  // must be 2 before tbeng_dispatch runs, as that is where the receiver is chosen.
  if (tbtools_current_tool() != TBTOOLS_POINTER && tbwind_get_cursor() == kTbengArrowCursor) {
    tbtools_set_drag_state(2);
  }
}

void tbeng_track(ToolEvent* event) {
  // The rectangle last shown is saved before it is replaced, so the tool can erase its old
  // feedback. On the first move this is the empty rectangle at the anchor.
  g_tbeng.previous_drag = tbeng_same(g_tbeng.drag, g_tbeng.start_drag) ? tbeng_empty_at(g_tbeng.anchor.x, g_tbeng.anchor.y)
                                                                        : g_tbeng.drag;
  const int32_t tool = tbtools_current_tool();
  // The constrained point is written back into the event, so the tool receives the same point the
  // rectangle was built from.
  if (event->shift || tbeng_send(event, tool, TOOL_CONSTRAIN)) {
    const int32_t kind = tbeng_send(event, tool, TOOL_CONSTRAINT_KIND);
    const Point p = tbtools_constrain_point(nullptr, g_tbeng.anchor.x, g_tbeng.anchor.y, event->x, event->y, kind);
    event->x = p.x;
    event->y = p.y;
  }
  // A pen-sized rectangle needs movement on both axes. Otherwise the plain one is kept: from 10,
  // 10 to 30, 10 gives 10, 10, 30, 10, with no pen thickness.
  if (event->x != g_tbeng.anchor.x && event->y != g_tbeng.anchor.y && tbeng_send(event, tool, TOOL_PEN_SIZED)) {
    tbtools_pen_drag_rect(&g_tbeng.drag, event->x, event->y, g_tbeng.pen_width, 0);
  } else {
    g_tbeng.drag = Rect{g_tbeng.anchor.x, g_tbeng.anchor.y, event->x, event->y};
  }
}

// Drops the fraction towards zero, then keeps the low 16 bits as a signed value: -2.7 gives -2 and
// 40000 gives -25536.
int32_t tbeng_truncate16(double v) { return static_cast<int16_t>(static_cast<int32_t>(v)); }

int32_t tbeng_abs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

int32_t tbtools_handle_event(ToolEvent* event, int32_t message) {
  if (!event) return 0;
  switch (message) {
    case TOOL_PAINT:
      tbeng_paint(event);
      return 0;
    case TOOL_CLICK:
    case TOOL_DOUBLE_CLICK:
      return tbeng_click(event, message);
    case TOOL_PRESS:
      tbeng_press(event);
      // The anchor and drag state are prepared before the tool hears of the press, so its handler
      // can already read them.
      return tbeng_dispatch(event, message);
    case TOOL_MOVE:
    case TOOL_RELEASE:
      tbeng_snap(event);
      // The release that ends a pointer override goes to the pointer tool, and the state returns
      // to idle so later events reach the current tool again.
      if (message == TOOL_RELEASE && tbtools_drag_state() == 2) {
        tbeng_send(event, TBTOOLS_POINTER, TOOL_RELEASE);
        tbtools_set_drag_state(0);
        return 1;
      }
      // Only state 1 tracks, so a tool must set it to have the rubber band follow the mouse; plain
      // moves and overrides keep the old rectangles.
      if (tbtools_drag_state() == 1) tbeng_track(event);
      return tbeng_dispatch(event, message);
    case TOOL_KEY: {
      const int32_t tool = tbtools_drag_state() == 2 ? TBTOOLS_POINTER : tbtools_current_tool();
      // The tool has first say. The idle test keeps Delete, Tab and the arrows from changing
      // objects in the middle of a drag.
      if (tbeng_send(event, tool, message) == 0 && tbtools_drag_state() == 0) return tbtools_handle_key(event->argument);
      return 0;
    }
    case TOOL_WINDOW_ACTIVATED:
      if (event->keep_capture == 0 && tbwind_is_toolbox_active()) return 0;
      return tbeng_dispatch(event, message);
    default:
      return tbeng_dispatch(event, message);
  }
}

Point tbtools_constrain_point(const Rect* reference, int32_t ax, int32_t ay, int32_t x, int32_t y, int32_t kind) {
  const int32_t dx = x - ax;
  const int32_t dy = y - ay;
  const double a = g_tbeng.aspect;
  // The vertical distance in horizontal pixel units, so that equal means equal on the screen and
  // not in pixel counts.
  const auto l = static_cast<int32_t>(dy / a);
  if (kind == 1) {
    int32_t rw = reference ? tbeng_abs(reference->right - reference->left) : 1;
    int32_t rh = reference ? tbeng_abs(reference->bottom - reference->top) : 1;
    // A flat reference would otherwise lead to a division by zero below.
    if (rw == 0) rw = 1;
    if (rh == 0) rh = 1;
    // Kind 1 lengthens the shorter side to match the longer and keeps the quadrant, with zero
    // counted as positive. At aspect 1 from 0, 0, the point 30, 10 has u 30 and l 10, so y grows
    // by 20 to 30; 30, -10 becomes 30, -30. With a 200 by 100 reference, u is 15 and 30, 10
    // becomes 30, 15.
    const bool same_sign = (dx < 0) == (dy < 0);
    const int64_t across = static_cast<int64_t>(tbeng_abs(dy)) * rw;
    const int64_t along = static_cast<int64_t>(tbeng_abs(dx)) * rh;
    if (across < along) {
      const int32_t u = dx * rh / rw;
      y += same_sign ? tbeng_truncate16((u - l) * a) : -tbeng_truncate16((l + u) * a);
    } else if (across > along) {
      const int32_t u = rw * l / rh;
      x += same_sign ? static_cast<int16_t>(u - dx) : -static_cast<int16_t>(dx + u);
    }
    return Point{x, y};
  }
  if (kind == 2) {
    int32_t h = tbeng_abs(dx);
    int32_t v = tbeng_abs(dy);
    // The smaller extent snaps to the larger when it is at least half of it, and to 0 otherwise.
    // At aspect 1, 30, 10 becomes the horizontal 30, 0, while 30, 16 becomes the diagonal 30, 30.
    if (v > h) {
      h = 2 * h >= v ? v : 0;
    } else {
      v = 2 * v >= h ? h : 0;
    }
    int32_t distance = static_cast<int32_t>(v * a + 0.5);
    // Signs are put back after rounding, so both directions round alike.
    if (l < 0) distance = -distance;
    if (dx < 0) h = -h;
    return Point{static_cast<int16_t>(ax + h), static_cast<int16_t>(ay + distance)};
  }
  return Point{x, y};
}

Rect tbtools_pen_rect(int32_t width, int32_t x, int32_t y) {
  if (width < 2) return Rect{x, y, x + 1, y + 1};
  // The odd pixel falls to the right and bottom: width 5 at x 10 covers 8 to 13, still 5 wide.
  const int32_t h = width / 2;
  return Rect{x - h, y - h, x + (width - h), y + (width - h)};
}

void tbtools_begin_pen_rect(int32_t x, int32_t y, int32_t width) {
  // Both start equal, so a union taken before any movement is just the one pen square.
  g_tbeng.start_pen = g_tbeng.pen = tbtools_pen_rect(width, x, y);
}

void tbtools_pen_drag_rect(Rect* out, int32_t x, int32_t y, int32_t width, int32_t handle) {
  g_tbeng.previous_pen = g_tbeng.pen;
  g_tbeng.pen = tbtools_pen_rect(width, x, y);
  Rect r = g_tbeng.start_pen;
  rect_union(&r, g_tbeng.pen);
  // Removes the half pen that sticks out beyond the dragged edges. With width 4 from 10, 10 to 30,
  // 20 the union is 8, 8, 32, 22, and handle 5 trims it to 8, 8, 30, 20. Width 1 is set apart
  // because half of it would be 0.
  const int32_t f = width == 1 ? 1 : width / 2;
  // A side handle moves one edge; for pens up to 1 wide the other direction loses its extra pixel
  // too.
  const int32_t extra = width <= 1 ? 1 : 0;
  switch (handle) {
    case 1: r.top += f; r.left += f; break;
    case 2: r.top += f; r.right -= extra; break;
    case 3: r.top += f; r.right -= f; break;
    case 4: r.right -= f; r.bottom -= extra; break;
    case 5: r.bottom -= f; r.right -= f; break;
    case 6: r.bottom -= f; r.right -= extra; break;
    case 7: r.bottom -= f; r.left += f; break;
    case 8: r.left += f; r.bottom -= extra; break;
    default: break;
  }
  *out = r;
}

double tbtools_aspect_ratio_of(int32_t logpixelsx, int32_t logpixelsy) {
  if (logpixelsx <= 0 || logpixelsy <= 0) return 1.0;
  return static_cast<double>(logpixelsy) / logpixelsx;
}

void tbtools_init_aspect_ratio() {
  // The screen's dots per inch are the same both ways on this platform.
  constexpr int32_t kTbengScreenDpi = 96;
  g_tbeng.aspect = tbtools_aspect_ratio_of(kTbengScreenDpi, kTbengScreenDpi);
}

// The ratio is a divisor in tbtools_constrain_point, so zero, negative and NaN values fall back to
// 1.0.
void tbtools_set_aspect_ratio(double ratio) { g_tbeng.aspect = ratio > 0 ? ratio : 1.0; }

int32_t tbtools_handle_key(int32_t code) {
  // The bit is removed only when another code remains: 0x110025 becomes 0x10025, while the bare
  // bit stays as it is.
  if ((code & kTbengCapsLock) && (code & ~kTbengCapsLock) != 0) code &= ~kTbengCapsLock;
  const bool may_edit = tbwind_is_toolbox_active() && !tbwind_is_locked();
  if (code == 8 || code == kTbengDelete) {
    if (!may_edit) return 0;
    tbdo_delete_selected(tbwind_object_list());
    tbdo_end_step(1);
    return 1;
  }
  if (code == 9) {
    if (!may_edit) return 0;
    tbtools_select_next_object(tbwind_object_list());
    return 1;
  }
  if (code >= kTbengLeft && code <= kTbengDown) {
    static constexpr int32_t kTbengSteps[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    // The four arrow codes are consecutive, in the order left, up, right, down, and index the
    // table directly; 0x10026 picks 0, -1.
    const int32_t* step = kTbengSteps[code - kTbengLeft];
    return tbtools_nudge_selection(step[0], step[1]);
  }
  return 0;
}

void tbtools_select_next_object(DisplayList* list) {
  if (!list || !dmlist_lock(list)) return;
  int32_t lowest = 0;
  // Going from the top down, everything selected is deselected and the last id kept is the lowest.
  // With A, B, C, D from the bottom and B and D selected, A is selected next; with A the lowest, D
  // is. With nothing selected, nothing changes.
  for (uint8_t* m = dmlist_last(list); m; m = dmlist_prev(m)) {
    if ((dispobj_of(m)->flags & kTbengSelectedShown) != kTbengSelectedShown) continue;
    tbdo_select_object(m, 0);
    lowest = dispobj_of(m)->id;
  }
  if (lowest) {
    uint8_t* m = dmlist_find_top_level(list, lowest);
    uint8_t* below = m ? dmlist_prev(m) : nullptr;
    tbdo_select_object(below ? below : dmlist_last(list), 1);
  }
  dmlist_unlock(list);
}

int32_t tbtools_nudge_selection(int32_t dx, int32_t dy) {
  int32_t moved = 0;
  DisplayList* lists[] = {dispobj_presentation_list(), tbwind_object_list()};
  for (DisplayList* list : lists) {
    if (!list || !dmlist_lock(list)) continue;
    for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
      DisplayObject* o = dispobj_of(m);
      // The editing layer is passed over because its members are moved themselves through the
      // second list.
      if ((o->flags & kTbengSelectedShown) != kTbengSelectedShown || tbtools_is_edit_layer(o)) continue;
      DisplayMessageBlock block{};
      block.recorder = tbdo_record;
      // The order matters: the old state is recorded and the old area marked before the bounds
      // change, then the new area is marked after the move. Marking only once would leave one of
      // the two places stale.
      dispobj_send(o, DM_STORE_EXTENDED, &block);
      dispobj_send(o, DM_ADD_ERASE, nullptr);
      dispobj_send(o, DM_GET_FULL_BOUNDS, &block);
      block.rect.left += dx;
      block.rect.right += dx;
      block.rect.top += dy;
      block.rect.bottom += dy;
      dispobj_send(o, DM_SET_BOUNDS, &block);
      dispobj_send(o, DM_MOVED, &block);
      dispobj_send(o, DM_ADD_ERASE, nullptr);
      moved = 1;
    }
    dmlist_unlock(list);
  }
  // The step is closed once, after both lists, so one key press is undone as a whole.
  if (tbwind_is_toolbox_active()) tbdo_end_step(1);
  return moved;
}

void tbtools_get_anchor(int32_t* x, int32_t* y) {
  *x = g_tbeng.anchor.x;
  *y = g_tbeng.anchor.y;
}

Rect tbtools_drag_rect() { return g_tbeng.drag; }

Rect tbtools_previous_drag_rect() { return g_tbeng.previous_drag; }

void tbtools_set_pen_width(int32_t width) { g_tbeng.pen_width = width; }
