// The self-drawn scrolling list: fixed-height rows drawn by a callback
// inside a frame, with an old-style self-drawn scroll bar (ssb) in its
// rightmost 16 pixels when not every row fits. Like the bar it is not a
// window: the owner calls it from its paint and mouse handlers. The map
// windows show the titles below a branching icon with it.
//
// Invariants: the height is always visible rows x row height + 2 x border
// (rows never show cut); the position is the bar's, in pixels; the bar's
// range is count - visible + 1 items of one row (one item, maximum 0, when
// every row fits or there are none).
#pragma once

#include <cstdint>

#include "graphics/ssb.h"
#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

// The list's bar stands in its rightmost pixels.
constexpr int32_t SLB_BAR_WIDTH = 16;

// Draws rows first_row .. first_row + row_count - 1; first_rect is the
// first row's rectangle (one row high, as wide as the content), the text
// colour is the window-text colour. print is 1 when printing; list is the
// list's handle.
using SlbRowProc = void (*)(void* data, int32_t first_row, int32_t row_count, const Rect& first_rect, GdiId dc,
                            int32_t print, MemHandle list);

// The list's block (fields in their order).
struct SlbRecord {
  int32_t left;
  int32_t top;
  int32_t width;   // at least SLB_BAR_WIDTH
  int32_t height;
  int32_t row_height;  // at least 1
  int32_t row_count;
  int32_t visible_rows;
  int32_t position;      // pixels, the bar's
  int32_t total_height;  // rows x row height
  WindowId owner;
  SlbRowProc row_proc;
  void* row_data;
  MemHandle own;
  MemHandle bar;
  int32_t border;  // 1 after creation
};

// A new list with an old-style bar; 0 when out of memory.
MemHandle slb_create(WindowId owner, int32_t left, int32_t top, int32_t width, int32_t height, SlbRowProc row_proc,
                     void* row_data);
void slb_free(MemHandle list);
// visible rows = (height - 2 x border) / row height; the height fits them.
void slb_set_rows(MemHandle list, int32_t count, int32_t row_height);
void slb_set_bounds(MemHandle list, int32_t left, int32_t top, int32_t width, int32_t height, int32_t border);
// Frame, the rows inside the clip box, the bar when shown.
void slb_draw(MemHandle list, GdiId dc);
// The rows (printing), a black frame and the bar's printed look.
void slb_print(MemHandle list, GdiId dc);
// Passes a button-down to the bar when it is shown; answers the top row.
int32_t slb_click(MemHandle list, int32_t x, int32_t y);
// 0 outside the list; else 1 with where = 1 on the bar, 2 on a row (and
// its row and, when asked, rectangle), 0 elsewhere.
int32_t slb_hit_test(MemHandle list, int32_t x, int32_t y, int32_t* where, int32_t* row, Rect* row_rect);
// Scrolls the row to the top (drawn only when the bar is shown).
void slb_scroll_to_row(MemHandle list, int32_t row, int32_t redraw);
int32_t slb_get_top_row(MemHandle list);
Rect slb_get_rect(MemHandle list);
// The row's rectangle cut to the content; all zero when none of it shows.
Rect slb_get_row_rect(MemHandle list, int32_t row);
using SlbLock = PmemRecordLock<SlbRecord>;
