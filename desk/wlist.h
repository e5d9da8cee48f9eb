// List windows ("KVP_WLIST"): a child window showing a vertical list of
// fixed-height rows over a DynArray of 8-byte items, with a vertical scroll
// bar, single and extended selection, marquee selection and owner drawing.
//
// The list draws nothing itself: the owner callback given at creation
// draws each visible row and is offered every message first, as an event
// record; the list's own handling of it runs only when there is no owner
// or the owner answers nonzero. When the owner answers 0 the window
// procedure answers what the owner put in *result (0 unless it set it).
//
// Invariants: the top item is 1-based, 1 for an empty list, and lies in
// the scroll range 1 .. max(1, count - visible + 1); the item height is at
// least 1; visible rows = client height / item height. Item numbers
// outside 1 .. count are refused with 0. One mouse-tracking state (0 idle,
// 1 pressed, 2 item pressed, 3 marquee) is shared by all list windows, as
// only one can track the mouse at a time.
#pragma once

#include <cstdint>

#include "core/utils.h"
#include "core/wbs.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"

// Item (8 bytes): two values of the owner's, then flags whose bit 0 means
// selected. Appending or inserting an item clears its flags.
struct WlistItem {
  uint32_t value;
  uint16_t value16;
  int16_t flags;
};
static_assert(sizeof(WlistItem) == 8, "a list item is 8 bytes");
constexpr int16_t WLIST_SELECTED = 0x0001;

// Event kinds.
constexpr int32_t WLIST_EVENT_MESSAGE = 0;  // any other message
constexpr int32_t WLIST_EVENT_DOWN = 1;
constexpr int32_t WLIST_EVENT_MOVE = 2;
constexpr int32_t WLIST_EVENT_UP = 3;
constexpr int32_t WLIST_EVENT_MARQUEE = 4;
constexpr int32_t WLIST_EVENT_DRAW = 5;
constexpr int32_t WLIST_EVENT_SCROLL = 6;
constexpr int32_t WLIST_EVENT_SELECTION = 7;
constexpr int32_t WLIST_EVENT_PRESS = 8;

// The record passed to the owner callback.
struct WlistEvent {
  WindowId window;
  int32_t kind;
  int32_t item;    // 1-based, 0 when none; for a scroll event the thumb position
  int32_t second;  // the last item of a marquee, or the scroll request code
  WlistItem copy;  // the item
  int32_t zero;    // always 0
  int32_t row_top; // top of the item's row, client coordinates
  PRect rect;      // a row's paint area, or the marquee rectangle
  MouseEventRecord mouse;
  GdiId dc;        // while painting or notifying a selection
  uint32_t message;
  uint32_t wparam;  // its low 16 bits
  int32_t lparam;
};

// Nonzero lets the list carry out its default handling.
using WlistOwner = int32_t (*)(WlistEvent* event, int32_t* result);

constexpr const char* WLIST_CLASS = "KVP_WLIST";
// The mouse-tracking states.
constexpr int32_t WLIST_TRACK_IDLE = 0;
constexpr int32_t WLIST_TRACK_PRESSED = 1;
constexpr int32_t WLIST_TRACK_ITEM = 2;
constexpr int32_t WLIST_TRACK_MARQUEE = 3;

// 1 when the class exists or was registered.
int32_t wlist_register_class();
// A list window in the parent (rectangle with inclusive right and bottom),
// with the item height, owner callback and compare function; null when it
// cannot be made.
WindowId wlist_create(WindowId parent, int32_t id, const PRect& rect, int32_t item_height, WlistOwner owner,
                      WbsCompare compare);
// Removes every item; top item 1; scroll range 1 to 1 without redraw.
int32_t wlist_clear(WindowId window);
// The new item's number (0 on failure).
int32_t wlist_append(WindowId window, const WlistItem& item, int32_t redraw);
// The number where the item was placed in sorted order; an equal item is
// replaced by the new one. 0 on failure.
int32_t wlist_insert_sorted(WindowId window, const WlistItem& item, uint32_t key_spec, int32_t redraw);
// The item number, 0 when it did not exist.
int32_t wlist_delete(WindowId window, int32_t item, int32_t redraw);
// 1 when copied (0 for numbers outside 1 .. count).
int32_t wlist_get_item(WindowId window, int32_t item, WlistItem* out);
// The first matching item's number, copied into *key; 0 when none.
int32_t wlist_find(WindowId window, WlistItem* key, uint32_t key_spec);
// wlist_find, then the found row is redrawn.
int32_t wlist_find_and_redraw(WindowId window, WlistItem* key, uint32_t key_spec);
// Invalidates (with erase) the item's row when it is visible.
int32_t wlist_redraw_item(WindowId window, int32_t item);
int32_t wlist_count(WindowId window);
int32_t wlist_visible_count(WindowId window);
int32_t wlist_top_item(WindowId window);
// 1 and the row's top when the item is visible.
int32_t wlist_row_top(WindowId window, int32_t item, int32_t* top);
// 1 and the item under the point (the point's y becomes the offset inside
// the row) when it is a visible item.
int32_t wlist_hit_test(WindowId window, PPoint* point, int32_t* item);
// Makes the item the top one (only when the list does not fit).
int32_t wlist_scroll_to(WindowId window, int32_t item);
// The new height (at least 1); the scroll range is recomputed and the
// window invalidated.
int32_t wlist_set_item_height(WindowId window, int32_t height);
// Sorts the items by a Shell sort with the compare function.
int32_t wlist_sort(WindowId window, uint32_t argument, int32_t redraw);
int32_t wlist_select_all(WindowId window, int32_t flag);
int32_t wlist_select_item(WindowId window, int32_t item, int32_t flag);
int32_t wlist_invalidate(WindowId window);

// The scroll range (tests and owners).
void wlist_get_range(WindowId window, int32_t* low, int32_t* high);
// The shared mouse-tracking state.
int32_t wlist_tracking_state();
// The window procedure.
int32_t wlist_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
