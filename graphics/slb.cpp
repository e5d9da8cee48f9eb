// The self-drawn scrolling list.
#include "graphics/slb.h"

#include <algorithm>
#include <cstdint>

#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/prgn.h"

namespace {

// Keeps a list's geometry, its scroll position and its bar in step, and paints the rows through a
// callback. Changes of rows or bounds go through fit, which trims the height to whole rows and
// hands the bar its place and range. The bar owns scrolling: it reports each position to
// on_scroll, which stores it in the record, where drawing and hit testing read it. Public calls
// take the list's handle and lock its block for their duration, and the bar's callback locks the
// same block again inside them.
constexpr int32_t kSysWindow = 5;
constexpr int32_t kSlbSysWindowFrame = 6;
constexpr int32_t kSysWindowText = 8;

// Sums are made in 64 bits and held to the int32 range here, so extreme coordinates stop at the
// limit instead of wrapping round.
int32_t slb_clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The bar's callback data is the list's handle.
void* as_data(MemHandle list) { return reinterpret_cast<void*>(static_cast<uintptr_t>(list)); }
// The callback carries the handle, not a record pointer, because the block is movable; on_scroll
// locks it afresh.
MemHandle from_data(void* data) { return static_cast<MemHandle>(reinterpret_cast<uintptr_t>(data)); }

bool bar_needed(const SlbRecord& l) {
  return l.visible_rows < l.row_count && l.height >= 1 && l.width > SLB_BAR_WIDTH - 1;
}

// Inside the border, left of the bar when it shows.
PRect content_of(const SlbRecord& l) {
  // The bar takes the place of the right border: with left 0, width 100 and border 1 the content
  // ends at 84 with the bar, at 99 without.
  int64_t right_cut = bar_needed(l) ? SLB_BAR_WIDTH : l.border;
  return {slb_clamp32(int64_t{l.left} + l.border), slb_clamp32(int64_t{l.top} + l.border),
          slb_clamp32(int64_t{l.left} + l.width - right_cut), slb_clamp32(int64_t{l.top} + l.height - l.border)};
}

PRect outer_of(const SlbRecord& l) {
  return {l.left, l.top, slb_clamp32(int64_t{l.left} + l.width), slb_clamp32(int64_t{l.top} + l.height)};
}

// The rectangle of the row where the position puts it (not cut).
PRect row_rect_of(const SlbRecord& l, int64_t row) {
  PRect content = content_of(l);
  int64_t top = int64_t{l.top} + l.border + row * l.row_height - l.position;
  return {content.left, slb_clamp32(top), content.right, slb_clamp32(top + l.row_height)};
}

// Division rounding down, where C++ rounds towards zero: -1 by 10 gives -1, not 0. b must not be
// 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// The visible rows and the height that fits them, the total height, and
// the bar's place, range and showing.
void fit(SlbRecord* l) {
  l->row_height = std::max(l->row_height, 1);
  l->row_count = std::max(l->row_count, 0);
  // Height 103, border 1 and row height 10 give 10 rows and a height of 102. The trimmed height
  // replaces the old one, so a later, smaller row height does not bring the lost pixels back.
  int64_t rows = std::max<int64_t>((int64_t{l->height} - 2 * int64_t{l->border}) / l->row_height, 0);
  l->visible_rows = slb_clamp32(rows);
  l->height = slb_clamp32(rows * l->row_height + 2 * int64_t{l->border});
  l->total_height = slb_clamp32(int64_t{l->row_count} * l->row_height);
  ssb_set_bounds(l->bar, slb_clamp32(int64_t{l->left} + l->width - SLB_BAR_WIDTH), l->top, SLB_BAR_WIDTH, l->height);
  // With 25 rows and 10 visible the bar gets 16 items, so row 15 is the last that can be on top.
  // This call also holds the old position to the new range and reports it through on_scroll with
  // flag 0, which updates the record without drawing.
  ssb_set_range(l->bar, slb_clamp32(int64_t{l->row_count} - l->visible_rows + 1), l->row_height, l->visible_rows - 1, 1,
                l->row_height);
  ssb_set_shown(l->bar, bar_needed(*l) ? 1 : 0);
}

void slb_fill(GdiId dc, const PRect& r, ColorRef color) {
  GdiId brush = pbrush_create_solid(color);
  pblt_fill_rect(dc, r, brush);
  pgdi_delete_object(brush);
}

void outline(GdiId dc, const PRect& r, ColorRef color) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  slb_fill(dc, {r.left, r.top, r.right, r.top + 1}, color);
  slb_fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, color);
  slb_fill(dc, {r.left, r.top, r.left + 1, r.bottom}, color);
  slb_fill(dc, {r.right - 1, r.top, r.right, r.bottom}, color);
}

// Draws the rows that the clip box (cut to the content) touches.
void draw_rows(const SlbRecord& l, GdiId dc, const PRect& clip_box, int32_t print) {
  PRect clip{};
  if (!l.row_proc || !prgn_intersect(clip_box, content_of(l), &clip)) return;
  // Adding base turns a y on the device into a pixel offset from the top of row 0. With top 0,
  // border 1, position 30 and row height 10, base is 29; a clip from 1 to 21 gives rows 3 to 4,
  // the -1 below being there because bottom is exclusive.
  int64_t base = int64_t{l.position} - l.border - l.top;
  int64_t first = std::max<int64_t>(floor_div(clip.top + base, l.row_height), 0);
  int64_t last = std::min<int64_t>(floor_div(clip.bottom + base - 1, l.row_height), int64_t{l.row_count} - 1);
  if (last < first) return;
  PRect r = row_rect_of(l, first);
  ColorRef text = pdc_set_text_color(dc, ppal_get_sys_color(kSysWindowText));
  l.row_proc(l.row_data, static_cast<int32_t>(first), static_cast<int32_t>(last - first + 1),
             {r.left, r.top, r.right, r.bottom}, dc, print, l.own);
  pdc_set_text_color(dc, text);
}

// The bar moved: with drawing, the content's pixels move by the difference
// and only the rows uncovered are drawn again.
void on_scroll(void* data, int32_t position, int32_t flag) {
  MemHandle list = from_data(data);
  SlbLock l(list);
  if (!l) return;
  int32_t old_position = l->position;
  // Stored before any return below and before drawing, since row rectangles are worked out from
  // it. The bar also reports an unchanged position when a click ends, and that draws nothing.
  l->position = position;
  if (!flag || old_position == position) return;
  PRect c = content_of(*l.get());
  if (c.left >= c.right || c.top >= c.bottom) return;
  GdiId dc = ssb_get_owner_dc(l->owner);
  if (!dc) return;
  int64_t dy = int64_t{old_position} - position;
  int32_t width = slb_clamp32(int64_t{c.right} - c.left);
  int64_t height = int64_t{c.bottom} - c.top;
  PRect uncovered = c;
  // A move of a full content height or more leaves no pixels to reuse, so everything is redrawn.
  // Otherwise, going from 10 to 30 gives dy -20: the pixels move up 20 and the bottom 20 are
  // uncovered.
  if (dy > -height && dy < height) {
    if (dy < 0) {
      pblt_bitblt(dc, c.left, c.top, width, slb_clamp32(height + dy), dc, c.left, slb_clamp32(c.top - dy),
                  PBLT_SRCCOPY);
      uncovered.top = slb_clamp32(c.bottom + dy);
    } else {
      pblt_bitblt(dc, c.left, slb_clamp32(c.top + dy), width, slb_clamp32(height - dy), dc, c.left, c.top,
                  PBLT_SRCCOPY);
      uncovered.bottom = slb_clamp32(c.top + dy);
    }
  }
  // The callback is given whole rows, so the clip keeps it from painting over the pixels just
  // copied.
  pdc_intersect_clip_rect(dc, uncovered.left, uncovered.top, uncovered.right, uncovered.bottom);
  slb_fill(dc, uncovered, ppal_get_sys_color(kSysWindow));
  draw_rows(*l.get(), dc, uncovered, 0);
  ssb_release_owner_dc(l->owner, dc);
}

PRect clip_box_of(GdiId dc) {
  // Starts as the widest box, so if the call below writes nothing, no row is left out.
  PRect box{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  pdc_get_clip_box(dc, &box);
  return box;
}

}  // namespace

MemHandle slb_create(WindowId owner, int32_t left, int32_t top, int32_t width, int32_t height, SlbRowProc row_proc,
                     void* row_data) {
  MemHandle list = pmem_alloc(sizeof(SlbRecord), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!list) return 0;
  // The list's block comes first because its handle is the bar's callback data; if the bar fails,
  // the block is freed again.
  MemHandle bar = ssb_create(owner, slb_clamp32(int64_t{left} + std::max(width, SLB_BAR_WIDTH) - SLB_BAR_WIDTH), top,
                             SLB_BAR_WIDTH, height, on_scroll, as_data(list), nullptr, SSB_STYLE_OLD);
  if (!bar) {
    pmem_free(list);
    return 0;
  }
  SlbLock l(list);
  l->left = left;
  l->top = top;
  l->width = std::max(width, SLB_BAR_WIDTH);
  l->height = height;
  l->row_height = 1;
  l->owner = owner;
  l->row_proc = row_proc;
  l->row_data = row_data;
  l->own = list;
  l->bar = bar;
  l->border = 1;
  fit(l.get());
  return list;
}

void slb_free(MemHandle list) {
  {
    SlbLock l(list);
    if (!l) return;
    // The bar's handle is in the record, so the bar goes first; the inner scope then ends the lock
    // before the block itself is freed.
    ssb_free(l->bar);
  }
  pmem_free(list);
}

void slb_set_rows(MemHandle list, int32_t count, int32_t row_height) {
  SlbLock l(list);
  if (!l) return;
  l->row_count = count;
  l->row_height = row_height;
  fit(l.get());
}

void slb_set_bounds(MemHandle list, int32_t left, int32_t top, int32_t width, int32_t height, int32_t border) {
  SlbLock l(list);
  if (!l) return;
  l->left = left;
  l->top = top;
  l->width = std::max(width, SLB_BAR_WIDTH);
  l->height = height;
  l->border = std::max(border, 0);
  fit(l.get());
}

void slb_draw(MemHandle list, GdiId dc) {
  SlbLock l(list);
  if (!l) return;
  PRect outer = outer_of(*l.get());
  slb_fill(dc, outer, ppal_get_sys_color(kSysWindow));
  outline(dc, outer, l->border > 0 ? ppal_get_sys_color(kSlbSysWindowFrame) : 0xFFFFFF);
  draw_rows(*l.get(), dc, clip_box_of(dc), 0);
  if (bar_needed(*l.get())) ssb_draw(l->bar, dc);
}

void slb_print(MemHandle list, GdiId dc) {
  SlbLock l(list);
  if (!l) return;
  draw_rows(*l.get(), dc, clip_box_of(dc), 1);
  outline(dc, outer_of(*l.get()), 0x000000);
  if (bar_needed(*l.get())) ssb_print(l->bar, dc);
}

int32_t slb_click(MemHandle list, int32_t x, int32_t y) {
  SlbLock l(list);
  if (!l) return 0;
  // Returns only when the bar has finished following the mouse; on_scroll has updated the position
  // meanwhile, so the row answered is the one after scrolling.
  if (bar_needed(*l.get())) ssb_click(l->bar, x, y);
  return l->position / l->row_height;
}

int32_t slb_hit_test(MemHandle list, int32_t x, int32_t y, int32_t* where, int32_t* row, Rect* row_rect) {
  if (where) *where = 0;
  SlbLock l(list);
  if (!l) return 0;
  PRect outer = outer_of(*l.get());
  if (x < outer.left || x >= outer.right || y < outer.top || y >= outer.bottom) return 0;
  Rect bar = ssb_get_rect(l->bar);
  if (bar_needed(*l.get()) && x >= bar.left && x < bar.right && y >= bar.top && y < bar.bottom) {
    if (where) *where = 1;
    return 1;
  }
  PRect c = content_of(*l.get());
  if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) return 1;
  // Counts down from the top row: position 30, row height 10 and y 15 below the content's top give
  // 3 + 1 = row 4. This matches the drawn rows while the position is a whole number of rows.
  int64_t hit = int64_t{l->position / l->row_height} + (int64_t{y} - c.top) / l->row_height;
  if (hit >= l->row_count) return 1;
  if (where) *where = 2;
  if (row) *row = static_cast<int32_t>(hit);
  if (row_rect) *row_rect = slb_get_row_rect(list, static_cast<int32_t>(hit));
  return 1;
}

void slb_scroll_to_row(MemHandle list, int32_t row, int32_t redraw) {
  SlbLock l(list);
  if (!l) return;
  // The bar holds the row in range: of 25 rows with 10 visible, asking for row 20 puts row 15 on
  // top. The position changes even without redraw.
  ssb_scroll_to_item(l->bar, row, redraw && bar_needed(*l.get()) ? 1 : 0);
}

int32_t slb_get_top_row(MemHandle list) {
  SlbLock l(list);
  return l ? l->position / l->row_height : 0;
}

Rect slb_get_rect(MemHandle list) {
  SlbLock l(list);
  if (!l) return {0, 0, 0, 0};
  PRect r = outer_of(*l.get());
  return {r.left, r.top, r.right, r.bottom};
}

Rect slb_get_row_rect(MemHandle list, int32_t row) {
  SlbLock l(list);
  PRect cut{};
  if (!l || !prgn_intersect(row_rect_of(*l.get(), row), content_of(*l.get()), &cut)) return {0, 0, 0, 0};
  return {cut.left, cut.top, cut.right, cut.bottom};
}
