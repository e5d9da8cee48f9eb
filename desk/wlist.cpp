// List windows; see wlist.h.
#include "desk/wlist.h"

#include <algorithm>
#include <cstring>

#include "engine/marq.h"
#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/pcursor.h"
#include "platform/pdc.h"
#include "platform/pmem.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pwin.h"

namespace {

// Runs list windows whose state is a record in a movable memory block, with the block's handle
// stored in the window's extra data at offset 0. The public functions and the window procedure
// reach the record through WlistLock, which unlocks it on return. The window procedure turns a
// message into a WlistEvent, offers it to the owner callback and, if the owner agrees, passes the
// same event to wlist_default for painting, scrolling or mouse tracking. Adding or deleting an
// item ends in wlist_after_change, which refreshes the scroll range. Mouse tracking lives in
// g_wlist_tracking, outside the records, and runs from press to release.
constexpr int32_t kWlistRecordOffset = 0;
constexpr int32_t kWlistBarId = 1;
constexpr int32_t kWlistBarWidth = 16;
// A press becomes a marquee once the mouse has moved this far (squared).
constexpr int64_t kWlistMarqueeDistance = 10;

// The list record, kept in a movable block named by the window data.
struct WlistRecord {
  WlistOwner owner;
  DynArray items;
  // A row is placed at (item - top) * height: with top 3 and height 16, item 5 starts at y 32.
  int32_t top;
  // Row positions and counts are divided by this, so wlist_create and wlist_set_item_height raise
  // it to at least 1.
  int32_t height;
  int32_t low;   // the scroll range
  int32_t high;
  WindowId bar;  // the vertical scroll bar
};

// The state goes from idle to pressed or item pressed on a left press, from pressed to marquee
// once the mouse has moved far enough, and back to idle on release. The press point is in client
// coordinates, and the marquee handle is meaningful only in the marquee state.
struct WlistTracking {
  int32_t state = WLIST_TRACK_IDLE;
  PPoint press{};
  Marquee marquee = 0;
};
WlistTracking g_wlist_tracking;

// The record of a window, locked while a WlistLock lives.
class WlistLock {
 public:
  // The record stays null, and the lock tests false, for a window that is gone or has no valid
  // handle stored. That includes a list still being created, because wlist_create stores the
  // handle late.
  explicit WlistLock(WindowId window) : window_(window) {
    if (!pwin_is_window(window) || !pwin_class_exists(WLIST_CLASS)) return;
    handle_ = static_cast<MemHandle>(pwin_get_window_long(window, kWlistRecordOffset));
    if (handle_ && pmem_is_valid(handle_)) record_ = static_cast<WlistRecord*>(pmem_lock(handle_));
  }
  // Locks on one record nest: the window procedure holds one while wlist_hit_test takes another.
  // Each lock must therefore be paired with exactly one unlock.
  ~WlistLock() {
    if (record_) pmem_unlock(handle_);
  }
  // A copy would unlock the same block a second time.
  WlistLock(const WlistLock&) = delete;
  WlistLock& operator=(const WlistLock&) = delete;
  WlistRecord* operator->() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }
  WindowId window() const { return window_; }

 private:
  WindowId window_;
  MemHandle handle_ = 0;
  WlistRecord* record_ = nullptr;
};

int32_t wlist_count_of(const WlistRecord* r) { return static_cast<int32_t>(wbs_count(&r->items)); }

int32_t wlist_client_height(WindowId window) {
  PRect client{};
  pwin_get_client_rect(window, &client);
  return client.bottom - client.top;
}

// Counts whole rows only: a client height of 100 with rows of 16 gives 6, and the 4 pixels left
// show part of a seventh row, which wlist_is_visible adds back.
int32_t wlist_visible_of(WindowId window, const WlistRecord* r) { return wlist_client_height(window) / r->height; }

// Rows are as wide as the client area less the scroll bar.
int32_t wlist_row_width(WindowId window) {
  PRect client{};
  pwin_get_client_rect(window, &client);
  // A window narrower than the scroll bar gets rows of width 0, not a negative one.
  return std::max(client.right - kWlistBarWidth, 0);
}

void wlist_place_bar(WindowId window, const WlistRecord* r) {
  if (!r->bar) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  pwin_set_pos(r->bar, client.right - kWlistBarWidth, 0, kWlistBarWidth, client.bottom);
}

// The highest top is the one that puts the last item in the last whole row: 20 items with 6
// visible give 20 - 6 + 1 = 15, showing items 15 to 20. When everything fits, the range collapses
// to 1..1 and the top returns to 1. This must run after a change of the item count, the row height
// or the window height.
void wlist_recompute_range(WindowId window, WlistRecord* r, bool redraw) {
  const int32_t last = wlist_count_of(r) - wlist_visible_of(window, r) + 1;
  if (last > 1) {
    r->low = 1;
    r->high = last;
  } else {
    r->low = r->high = 1;
    r->top = 1;
  }
  // A deletion or a taller window can leave the top past the new end: top 15 with 19 items and 6
  // visible rows becomes 14.
  if (r->top > r->high) r->top = r->high;
  if (r->bar) {
    // The range is sent before the position, so that the position is set against the new limits.
    pwin_send(r->bar, redraw ? PCTL_SBM_SETRANGEREDRAW : PCTL_SBM_SETRANGE, static_cast<uint32_t>(r->low), r->high);
    pwin_send(r->bar, PCTL_SBM_SETPOS, static_cast<uint32_t>(r->top), redraw ? 1 : 0);
  }
}

// The extra 1 takes in the row cut off at the bottom edge: with top 3 and 6 whole rows, items 3 to
// 9 count as visible. If the rows fit the client area exactly, that last one lies just below it.
bool wlist_is_visible(WindowId window, const WlistRecord* r, int32_t item) {
  return item >= r->top && item < r->top + wlist_visible_of(window, r) + 1 && item <= wlist_count_of(r);
}

// After an item at that number changed: the rows from it down are redrawn
// when it is at or below the top and not below the visible rows.
void wlist_after_change(WindowId window, WlistRecord* r, int32_t item, int32_t redraw) {
  // Recomputed even without redraw, and before the test below, because it may lower the top that
  // the test uses.
  wlist_recompute_range(window, r, redraw != 0);
  if (redraw && item >= r->top && item <= r->top + wlist_visible_of(window, r)) {
    // The whole client area is invalidated, since inserting or deleting shifts the rows after the
    // item as well.
    ppaint_invalidate_rect(window, nullptr, true);
  }
}

// A list without an owner behaves as if the owner had answered 1, so the default handling runs.
int32_t wlist_call_owner(const WlistRecord* r, WlistEvent* event, int32_t* result) {
  if (!r->owner) return 1;
  return r->owner(event, result);
}

// Starts from a zeroed event, so an item of 0 means none until a caller fills it in. Only the low
// half of wparam is kept, which is why the window procedure puts a scroll position from the high
// half into the item field.
WlistEvent wlist_event(WindowId window, int32_t kind, uint32_t message, uint32_t wparam, int32_t lparam) {
  WlistEvent e{};
  e.window = window;
  e.kind = kind;
  e.message = message;
  e.wparam = wparam & 0xFFFF;
  e.lparam = lparam;
  return e;
}

// Selects or deselects one item; a visible row whose state changed is
// told to its owner (kind 7).
void wlist_set_selected(WindowId window, WlistRecord* r, int32_t item, bool on) {
  // This pointer leads into the item storage, so callers hold wbs_lock on the items around this
  // function.
  auto* stored = static_cast<WlistItem*>(wbs_element_ptr(&r->items, static_cast<uint32_t>(item)));
  if (!stored) return;
  const bool was = (stored->flags & WLIST_SELECTED) != 0;
  // An item already in the wanted state causes no event, so selecting everything twice notifies
  // the owner only once.
  if (was == on) return;
  stored->flags = static_cast<int16_t>(on ? stored->flags | WLIST_SELECTED : stored->flags & ~WLIST_SELECTED);
  // A row out of view only has its flag changed; the draw event carries the flag when the row is
  // painted later.
  if (!wlist_is_visible(window, r, item)) return;
  WlistEvent e = wlist_event(window, WLIST_EVENT_SELECTION, 0, 0, 0);
  e.item = item;
  e.copy = *stored;
  e.row_top = (item - r->top) * r->height;
  // Here the rectangle is in client coordinates, unlike a draw event, whose top and bottom are
  // offsets inside the row.
  e.rect = PRect{0, e.row_top, wlist_row_width(window), e.row_top + r->height};
  e.dc = ppaint_get_dc(window);
  int32_t result = 0;
  // The answer is ignored, as the flag has already changed.
  wlist_call_owner(r, &e, &result);
  ppaint_release_dc(window, e.dc);
}

void wlist_select_all_in(WindowId window, WlistRecord* r, bool on) {
  wbs_lock(&r->items);
  for (int32_t i = 1; i <= wlist_count_of(r); ++i) wlist_set_selected(window, r, i, on);
  wbs_unlock(&r->items);
}

// Paging keeps one row of overlap: from top 10 with 6 visible rows, page down goes to 15, the last
// whole row before, and page up goes to 5. The request is then clamped to the scroll range, so
// callers may pass any position.
void wlist_scroll_by_request(WindowId window, WlistRecord* r, uint32_t code, int32_t position) {
  const int32_t visible = wlist_visible_of(window, r);
  int32_t top = r->top;
  switch (code) {
    case PCTL_SB_LINEUP: top = r->top - 1; break;
    case PCTL_SB_LINEDOWN: top = r->top + 1; break;
    case PCTL_SB_PAGEUP: top = r->top + 1 - visible; break;
    case PCTL_SB_PAGEDOWN: top = r->top + visible - 1; break;
    case PCTL_SB_THUMBPOSITION:
    case PCTL_SB_THUMBTRACK: top = position; break;
    default: return;
  }
  top = std::clamp(top, std::max(r->low, 1), std::max(r->high, 1));
  if (top == r->top) return;
  if (r->bar) pwin_send(r->bar, PCTL_SBM_SETPOS, static_cast<uint32_t>(top), 1);
  // Pending painting has to finish while the old top is still in force, because the scroll below
  // moves the pixels already on the screen.
  ppaint_update_window(window);
  PRect rows{0, 0, wlist_row_width(window), wlist_client_height(window)};
  // Going from top 3 to top 5 with rows of 16 moves the picture by (3 - 5) * 16 = -32, that is,
  // up.
  ppaint_scroll(window, 0, (r->top - top) * r->height, &rows, &rows);
  // Set before the second update, so that the uncovered strip is painted with the new item
  // numbers.
  r->top = top;
  ppaint_update_window(window);
}

void wlist_paint(WindowId window, WlistRecord* r) {
  PPaint paint{};
  const GdiId dc = ppaint_begin(window, &paint);
  if (!dc) return;
  pdc_set_text_color(dc, ppal_get_sys_color(PCTL_COLOR_WINDOW_TEXT));
  pdc_set_bk_color(dc, ppal_get_sys_color(PCTL_COLOR_WINDOW));
  const int32_t count = wlist_count_of(r);
  wbs_lock(&r->items);
  // Painting starts at the row holding the top of the paint area: with paint top 40, height 16 and
  // top 3 it is 40 / 16 + 3 = item 5, whose row starts at 32.
  for (int32_t item = paint.paint.top / r->height + r->top; item <= count; ++item) {
    const int32_t row_top = (item - r->top) * r->height;
    if (row_top >= paint.paint.bottom) break;
    WlistEvent e = wlist_event(window, WLIST_EVENT_DRAW, MSG_PAINT, 0, 0);
    e.item = item;
    wbs_get(&r->items, static_cast<uint32_t>(item), &e.copy);
    e.row_top = row_top;
    // The part of the paint area inside the row, as offsets in the row.
    e.rect = PRect{paint.paint.left, std::max(paint.paint.top - row_top, 0), paint.paint.right,
                   std::min(paint.paint.bottom - row_top, r->height)};
    e.dc = dc;
    int32_t result = 0;
    // An answer of 0 to a draw event stops the painting of the remaining rows, so an owner must
    // answer nonzero to be given the next one.
    if (!r->owner || r->owner(&e, &result) == 0) break;
  }
  wbs_unlock(&r->items);
  ppaint_end(window, paint);
}

// The mouse data of a mouse event: the point clamped into the client area
// and, on a visible item, its number, copy and the offset inside the row.
void wlist_fill_mouse(WindowId window, WlistRecord* r, WlistEvent* e, uint32_t message, uint32_t wparam,
                      int32_t lparam) {
  utils_make_mouse_event(window, message, wparam, static_cast<uint32_t>(lparam), &e->mouse);
  PRect client{};
  pwin_get_client_rect(window, &client);
  // With the mouse captured, points outside the window arrive too; they are pulled to the nearest
  // client pixel. The inner max keeps the upper bound from falling below the lower one when the
  // client area is empty, which std::clamp does not allow.
  e->mouse.x = std::clamp(e->mouse.x, client.left, std::max(client.right - 1, client.left));
  e->mouse.y = std::clamp(e->mouse.y, client.top, std::max(client.bottom - 1, client.top));
  PPoint point{e->mouse.x, e->mouse.y};
  int32_t item = 0;
  // The hit test turns point.y into the offset inside the row, so the difference is the row's top:
  // y 40 with rows of 16 and top 3 gives item 5, offset 8 and row top 32. Below the last item the
  // event keeps item 0.
  if (wlist_hit_test(window, &point, &item)) {
    e->item = item;
    wbs_get(&r->items, static_cast<uint32_t>(item), &e->copy);
    e->row_top = e->mouse.y - point.y;
  }
}

// Only a left press while idle starts tracking; for other presses the owner has just the down
// event. On an item the owner is asked again with a press event, and its consent changes the
// selection and makes this an item press. Otherwise the state stays pressed, from which wlist_move
// can start a marquee.
void wlist_press(WindowId window, WlistRecord* r, const WlistEvent& down, uint32_t message) {
  if (g_wlist_tracking.state != WLIST_TRACK_IDLE || message == MSG_RBUTTONDOWN || message == MSG_RBUTTONDBLCLK) {
    return;
  }
  g_wlist_tracking.state = WLIST_TRACK_PRESSED;
  g_wlist_tracking.press = PPoint{down.mouse.x, down.mouse.y};
  if (down.item) {
    WlistEvent e = down;
    e.kind = WLIST_EVENT_PRESS;
    int32_t result = 0;
    // An owner that refuses the press leaves it a press on the list, which
    // may become a marquee.
    if (wlist_call_owner(r, &e, &result)) {
      wbs_lock(&r->items);
      // With shift the item is toggled and the others keep their state; without it, the item
      // becomes the only one selected.
      if (down.mouse.shift) {
        const auto* stored = static_cast<WlistItem*>(wbs_element_ptr(&r->items, static_cast<uint32_t>(down.item)));
        wlist_set_selected(window, r, down.item, stored && (stored->flags & WLIST_SELECTED) == 0);
      } else {
        for (int32_t i = 1; i <= wlist_count_of(r); ++i) wlist_set_selected(window, r, i, i == down.item);
      }
      wbs_unlock(&r->items);
      g_wlist_tracking.state = WLIST_TRACK_ITEM;
    }
  }
  // Capture keeps the moves and the release coming when the mouse leaves the window; wlist_release
  // gives it up.
  pwin_set_capture(window);
}

// The distance is measured from the point less 1 in both directions. After a press at (50, 50), a
// move to (53, 50) gives 2 and -1, squared sum 5, and nothing starts; (54, 50) gives 3 and -1, sum
// 10, and the marquee begins. An item press is left alone here, so dragging items is up to the
// owner's move events.
void wlist_move(WindowId window, const WlistEvent& move) {
  const int32_t x = move.mouse.x - 1;
  const int32_t y = move.mouse.y - 1;
  if (g_wlist_tracking.state == WLIST_TRACK_PRESSED) {
    const int64_t dx = x - g_wlist_tracking.press.x;
    const int64_t dy = y - g_wlist_tracking.press.y;
    if (dx * dx + dy * dy >= kWlistMarqueeDistance) {
      // Waiting paint is carried out first, so that it does not fall on the marquee once that is
      // drawn.
      ppaint_update_window(window);
      g_wlist_tracking.marquee =
          marq_begin(window, g_wlist_tracking.press.x, g_wlist_tracking.press.y, x, y);
      g_wlist_tracking.state = WLIST_TRACK_MARQUEE;
    }
  } else if (g_wlist_tracking.state == WLIST_TRACK_MARQUEE) {
    marq_track(g_wlist_tracking.marquee, x, y);
  }
}

// Ends tracking for either button's release. A marquee is closed first and then reported to the
// owner as a range of items, with the rectangle's top relative to the first row and its bottom
// relative to the last. For rows of 16, top 1 and 10 items, a drag from y 20 to y 50 reports items
// 2 to 4, top 4 and bottom 2.
void wlist_release(WlistRecord* r, const WlistEvent& up) {
  if (g_wlist_tracking.state != WLIST_TRACK_IDLE) pwin_release_capture();
  if (g_wlist_tracking.state == WLIST_TRACK_MARQUEE) {
    marq_end(g_wlist_tracking.marquee);
    g_wlist_tracking.marquee = 0;
    const int32_t count = wlist_count_of(r);
    if (r->height > 0 && r->owner && count > 0) {
      WlistEvent e = up;
      e.kind = WLIST_EVENT_MARQUEE;
      const PPoint a = g_wlist_tracking.press;
      const PPoint b{up.mouse.x, up.mouse.y};
      PRect rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
      // A marquee begun below the last item is counted from that item, so the range is never
      // empty.
      const int32_t first = std::min(rect.top / r->height + r->top, count);
      int32_t last = rect.bottom / r->height + r->top;
      e.item = first;
      rect.top -= (first - r->top) * r->height;
      // A bottom edge on a row boundary, or below the last item, reports
      // the row above it at full height.
      const int32_t bottom_offset = rect.bottom - (last - r->top) * r->height;
      // In the same list, a bottom at y 48 gives row 4 with offset 0 and is reported as row 3 with
      // bottom 16. If the top is at 48 too, the max below keeps the last item from coming before
      // the first, and both are 4.
      if (bottom_offset == 0 || last > count) {
        last = std::min(bottom_offset == 0 ? last - 1 : last, count);
        last = std::max(last, first);
        rect.bottom = r->height;
      } else {
        rect.bottom = bottom_offset;
      }
      e.second = last;
      e.rect = rect;
      int32_t result = 0;
      r->owner(&e, &result);
    }
  }
  // Reset only after the owner's call, so during a marquee event wlist_tracking_state still
  // answers marquee.
  g_wlist_tracking.state = WLIST_TRACK_IDLE;
}

// The list's own handling of a message, once the owner let it go on.
int32_t wlist_default(WindowId window, WlistRecord* r, const WlistEvent& e, uint32_t message, uint32_t wparam,
                      int32_t lparam) {
  switch (message) {
    case MSG_SIZE:
      // The bar is moved to the new right edge before its range is set with a redraw.
      wlist_place_bar(window, r);
      wlist_recompute_range(window, r, true);
      return 0;
    case MSG_PAINT:
      wlist_paint(window, r);
      return 0;
    case MSG_VSCROLL:
      wlist_scroll_by_request(window, r, wparam & 0xFFFF, static_cast<int16_t>(wparam >> 16));
      return 0;
    case MSG_MOUSEMOVE:
      wlist_move(window, e);
      return 0;
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
    case MSG_RBUTTONDOWN:
    case MSG_RBUTTONDBLCLK:
      wlist_press(window, r, e, message);
      return 0;
    case MSG_LBUTTONUP:
    case MSG_RBUTTONUP:
      wlist_release(r, e);
      return 0;
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

// Double clicks count as down events; an owner can tell them apart by the event's message field.
int32_t wlist_kind_of(uint32_t message) {
  switch (message) {
    case MSG_VSCROLL: return WLIST_EVENT_SCROLL;
    case MSG_MOUSEMOVE: return WLIST_EVENT_MOVE;
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
    case MSG_RBUTTONDOWN:
    case MSG_RBUTTONDBLCLK: return WLIST_EVENT_DOWN;
    case MSG_LBUTTONUP:
    case MSG_RBUTTONUP: return WLIST_EVENT_UP;
    default: return WLIST_EVENT_MESSAGE;
  }
}

// Shell sort with the gaps 1, 4, 13, 40, ...: an item moves down while it
// compares below the one a gap before it.
void wlist_shell_sort(DynArray* items, uint32_t argument) {
  const int32_t count = static_cast<int32_t>(wbs_count(items));
  // The gap grows until it reaches a ninth of the count: for 100 items, 100 / 9 is 11, so it stops
  // at 13. Dividing by 3 then walks back through 13, 4 and 1, and ends at 0.
  int32_t gap = 1;
  while (gap < count / 9) gap = 3 * gap + 1;
  wbs_lock(items);
  for (; gap > 0; gap /= 3) {
    for (int32_t i = gap + 1; i <= count; ++i) {
      // Held in a copy because its slot is overwritten as larger items shift up by one gap.
      WlistItem moving{};
      wbs_get(items, static_cast<uint32_t>(i), &moving);
      int32_t j = i;
      // Item numbers start at 1, so j must exceed the gap for j - gap to name an item.
      while (j > gap) {
        auto* earlier = static_cast<WlistItem*>(wbs_element_ptr(items, static_cast<uint32_t>(j - gap)));
        if (items->compare(&moving, earlier, argument) >= 0) break;
        std::memcpy(wbs_element_ptr(items, static_cast<uint32_t>(j)), earlier, sizeof(WlistItem));
        j -= gap;
      }
      std::memcpy(wbs_element_ptr(items, static_cast<uint32_t>(j)), &moving, sizeof(WlistItem));
    }
  }
  wbs_unlock(items);
}

}  // namespace

int32_t wlist_register_class() {
  if (pwin_class_exists(WLIST_CLASS)) return 1;
  PWinClass c{};
  c.name = WLIST_CLASS;
  c.proc = wlist_window_proc;
  c.style = PWIN_CLASS_DBLCLKS;
  c.cursor = PWIN_CURSOR_ARROW;
  // The class keeps its brush for the program's life.
  static const GdiId background = pbrush_create_solid(ppal_get_sys_color(PCTL_COLOR_WINDOW));
  c.background = background;
  // These 4 bytes hold the record's handle.
  c.window_extra = 4;
  return pwin_register_class(c) ? 1 : 0;
}

WindowId wlist_create(WindowId parent, int32_t id, const PRect& rect, int32_t item_height, WlistOwner owner,
                      WbsCompare compare) {
  if (!wlist_register_class()) return 0;
  // The given right and bottom are inclusive, while the window layer takes exclusive ones: 10 to
  // 109 becomes 10 to 110, which is 100 pixels wide.
  const PRect place{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
  const WindowId window = pwin_create({WLIST_CLASS, "", place, parent, id, PWIN_STYLE_CHILD, true});
  if (!window) return 0;
  const MemHandle handle = pmem_alloc(sizeof(WlistRecord), PMEM_MOVABLE | PMEM_ZEROINIT);
  auto* r = handle ? static_cast<WlistRecord*>(pmem_lock(handle)) : nullptr;
  // On failure the steps are undone in order: unlock, free, destroy. The handle has not been
  // stored yet, so the window procedure finds no record while the window goes.
  if (!r || !wbs_create(&r->items, sizeof(WlistItem), compare)) {
    if (r) pmem_unlock(handle);
    if (handle) pmem_free(handle);
    pwin_destroy(window);
    return 0;
  }
  r->owner = owner;
  r->top = 1;
  r->height = std::max(item_height, 1);
  r->low = r->high = 1;
  r->bar = pwin_create({"scrollbar", "", PRect{0, 0, kWlistBarWidth, 1}, window, kWlistBarId,
                        PWIN_STYLE_CHILD | PCTL_SBS_VERT, true});
  pmem_unlock(handle);
  // Stored only once the record is filled in; until then messages, including those caused by
  // creating the bar, go to the default procedure and the owner sees none of them.
  pwin_set_window_long(window, kWlistRecordOffset, static_cast<int32_t>(handle));
  WlistLock lock(window);
  wlist_place_bar(window, lock.operator->());
  wlist_recompute_range(window, lock.operator->(), false);
  return window;
}

int32_t wlist_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_CREATE) return 0;
  // Handled before the owner is asked, so the record is freed whatever the owner does. The handle
  // is read directly, not through WlistLock, because the block must be unlocked before it is
  // freed, and it is zeroed afterwards so that later messages find no record.
  if (message == MSG_NCDESTROY) {
    const auto handle = static_cast<MemHandle>(pwin_get_window_long(window, kWlistRecordOffset));
    if (handle && pmem_is_valid(handle)) {
      // The items go with the record when the owner kept MSG_DESTROY.
      if (auto* r = static_cast<WlistRecord*>(pmem_lock(handle))) {
        if (r->items.block) wbs_free(&r->items);
        pmem_unlock(handle);
      }
      pmem_free(handle);
    }
    pwin_set_window_long(window, kWlistRecordOffset, 0);
    return pwin_default_proc(window, message, wparam, lparam);
  }
  WlistLock lock(window);
  if (!lock) return pwin_default_proc(window, message, wparam, lparam);
  WlistRecord* r = lock.operator->();
  WlistEvent e = wlist_event(window, wlist_kind_of(message), message, wparam, lparam);
  if (e.kind == WLIST_EVENT_SCROLL) {
    e.second = static_cast<int32_t>(wparam & 0xFFFF);
    e.item = static_cast<int16_t>(wparam >> 16);
  } else if (e.kind != WLIST_EVENT_MESSAGE) {
    wlist_fill_mouse(window, r, &e, message, wparam, lparam);
  }
  int32_t result = 0;
  // The owner gets the event itself, and wlist_default receives the same record, so changes the
  // owner makes to the mouse point or item carry into the press, move and release handling.
  // Answering 0 to a release also skips wlist_release, which is what ends tracking and gives up
  // the capture.
  if (!wlist_call_owner(r, &e, &result)) return result;
  // The items are freed only after the owner has seen the message, so it can still read them while
  // handling it. The record itself lives on until MSG_NCDESTROY.
  if (message == MSG_DESTROY) {
    wbs_free(&r->items);
    return 0;
  }
  return wlist_default(window, r, e, message, wparam, lparam);
}

// Nothing is invalidated here; a caller that wants the old rows gone from the screen follows with
// wlist_invalidate.
int32_t wlist_clear(WindowId window) {
  WlistLock r(window);
  if (!r) return 0;
  wbs_clear(&r->items);
  r->top = 1;
  r->low = r->high = 1;
  if (r->bar) {
    pwin_send(r->bar, PCTL_SBM_SETRANGE, 1, 1);
    pwin_send(r->bar, PCTL_SBM_SETPOS, 1, 0);
  }
  return 1;
}

int32_t wlist_append(WindowId window, const WlistItem& item, int32_t redraw) {
  WlistLock r(window);
  if (!r) return 0;
  WlistItem fresh = item;
  fresh.flags = 0;
  const int32_t n = static_cast<int32_t>(wbs_append(&r->items, &fresh));
  if (n == 0) return 0;
  wlist_after_change(window, r.operator->(), n, redraw);
  return n;
}

int32_t wlist_insert_sorted(WindowId window, const WlistItem& item, uint32_t key_spec, int32_t redraw) {
  WlistLock r(window);
  if (!r) return 0;
  WlistItem fresh = item;
  fresh.flags = 0;
  const int32_t n = static_cast<int32_t>(wbs_insert_sorted(&r->items, &fresh, nullptr, key_spec));
  if (n == 0) return 0;
  wlist_after_change(window, r.operator->(), n, redraw);
  return n;
}

int32_t wlist_delete(WindowId window, int32_t item, int32_t redraw) {
  WlistLock r(window);
  if (!r || item < 1 || item > wlist_count_of(r.operator->())) return 0;
  if (!wbs_delete(&r->items, static_cast<uint32_t>(item))) return 0;
  // The deleted number now belongs to the item that followed it, so the redraw test covers the
  // rows that moved up.
  wlist_after_change(window, r.operator->(), item, redraw);
  return item;
}

int32_t wlist_get_item(WindowId window, int32_t item, WlistItem* out) {
  WlistLock r(window);
  if (!r || item < 1 || item > wlist_count_of(r.operator->())) return 0;
  return wbs_get(&r->items, static_cast<uint32_t>(item), out) ? 1 : 0;
}

int32_t wlist_find(WindowId window, WlistItem* key, uint32_t key_spec) {
  WlistLock r(window);
  if (!r || !key) return 0;
  // The key is passed twice, as what to look for and as the place for the item found, so its old
  // contents are lost on a match.
  return static_cast<int32_t>(wbs_find(&r->items, key, key, key_spec));
}

int32_t wlist_find_and_redraw(WindowId window, WlistItem* key, uint32_t key_spec) {
  const int32_t item = wlist_find(window, key, key_spec);
  if (item) wlist_redraw_item(window, item);
  return item;
}

int32_t wlist_redraw_item(WindowId window, int32_t item) {
  WlistLock r(window);
  if (!r || item < 1 || item > wlist_count_of(r.operator->())) return 0;
  if (!wlist_is_visible(window, r.operator->(), item)) return 0;
  const int32_t top = (item - r->top) * r->height;
  const PRect row{0, top, wlist_row_width(window), top + r->height};
  ppaint_invalidate_rect(window, &row, true);
  return 1;
}

int32_t wlist_count(WindowId window) {
  WlistLock r(window);
  return r ? wlist_count_of(r.operator->()) : 0;
}

int32_t wlist_visible_count(WindowId window) {
  WlistLock r(window);
  return r ? wlist_visible_of(window, r.operator->()) : 0;
}

int32_t wlist_top_item(WindowId window) {
  WlistLock r(window);
  return r ? r->top : 0;
}

int32_t wlist_row_top(WindowId window, int32_t item, int32_t* top) {
  WlistLock r(window);
  if (!r || item < 1 || !wlist_is_visible(window, r.operator->(), item)) return 0;
  *top = (item - r->top) * r->height;
  return 1;
}

int32_t wlist_hit_test(WindowId window, PPoint* point, int32_t* item) {
  WlistLock r(window);
  // The negative test has to come before the division, which rounds toward zero: -5 / 16 is 0 and
  // would name the top item. The point's x plays no part.
  if (!r || point->y < 0 || point->y >= wlist_client_height(window)) return 0;
  const int32_t n = point->y / r->height + r->top;
  if (n < 1 || n > wlist_count_of(r.operator->())) return 0;
  point->y -= (n - r->top) * r->height;
  *item = n;
  return 1;
}

// Goes through the thumb position path and so shares its clamping: with 20 items and 6 visible
// rows, asking for item 18 makes 15 the top. The answer is 1 even if the top did not change.
int32_t wlist_scroll_to(WindowId window, int32_t item) {
  WlistLock r(window);
  if (!r) return 0;
  if (wlist_count_of(r.operator->()) <= wlist_visible_of(window, r.operator->())) return 0;
  wlist_scroll_by_request(window, r.operator->(), PCTL_SB_THUMBPOSITION, item);
  return 1;
}

int32_t wlist_set_item_height(WindowId window, int32_t height) {
  WlistLock r(window);
  if (!r) return 0;
  r->height = std::max(height, 1);
  wlist_recompute_range(window, r.operator->(), true);
  ppaint_invalidate_rect(window, nullptr, true);
  return r->height;
}

// Whole items are moved, flags included, so the selection follows its items to their new places. A
// list created without a compare function is refused.
int32_t wlist_sort(WindowId window, uint32_t argument, int32_t redraw) {
  WlistLock r(window);
  if (!r || !r->items.compare) return 0;
  const int32_t cursor = pwin_set_cursor(pcursor_load_system(PWIN_CURSOR_WAIT));
  wlist_shell_sort(&r->items, argument);
  pwin_set_cursor(cursor);
  if (redraw) ppaint_invalidate_rect(window, nullptr, true);
  return 1;
}

int32_t wlist_select_all(WindowId window, int32_t flag) {
  WlistLock r(window);
  if (!r) return 0;
  wlist_select_all_in(window, r.operator->(), flag != 0);
  return 1;
}

// There is no invalidation here: a visible row whose state changes is shown anew by the owner when
// it gets the selection event.
int32_t wlist_select_item(WindowId window, int32_t item, int32_t flag) {
  WlistLock r(window);
  if (!r || item < 1 || item > wlist_count_of(r.operator->())) return 0;
  wbs_lock(&r->items);
  wlist_set_selected(window, r.operator->(), item, flag != 0);
  wbs_unlock(&r->items);
  return 1;
}

int32_t wlist_invalidate(WindowId window) {
  WlistLock r(window);
  if (!r) return 0;
  ppaint_invalidate_rect(window, nullptr, true);
  return 1;
}

void wlist_get_range(WindowId window, int32_t* low, int32_t* high) {
  WlistLock r(window);
  *low = r ? r->low : 0;
  *high = r ? r->high : 0;
}

int32_t wlist_tracking_state() { return g_wlist_tracking.state; }
