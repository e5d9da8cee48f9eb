// Scrolling text fields and editor field access. Geometry is computed in 64
// bits and narrowed back to the 32-bit rectangles with clamping, so that a
// field near the ends of the coordinate range never wraps.
#include "text/edfield.h"

#include <algorithm>
#include <cstring>

#include "graphics/ssb.h"
#include "text/ed.h"
#include "text/edformat.h"
#include "text/edlayout.h"
#include "graphics/dispobj.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "platform/pwin.h"

namespace {

// The layout rectangle's bottom that means "no bottom".
constexpr int32_t kUnbounded = 32000;

int32_t edfield_narrow(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The scroll bar's callbacks carry the editor as a handle in a void pointer, not as a record
// pointer, so each callback locks the record anew.
void* as_data(MemHandle editor) { return reinterpret_cast<void*>(static_cast<uintptr_t>(editor)); }
MemHandle from_data(void* data) { return static_cast<MemHandle>(reinterpret_cast<uintptr_t>(data)); }

// Added to the display bottom this gives the visible bottom: a display bottom of 500 with a bottom
// space of -300 leaves the field ending at 200.
int32_t bottom_space_of(const EditRecord* r) { return r->scroll ? r->scroll->bottom_space : 0; }

// Bottom of the part of the field the user sees.
int64_t visible_bottom(const EditRecord* r) { return int64_t{r->display.bottom} + bottom_space_of(r); }

// Distance the lines stand above their unscrolled place.
int64_t scrolled_by(const EditRecord* r) { return int64_t{r->display.top} - r->layout.top; }

// Callers that hold the record look at r->scroll again afterwards and do not rely on the scroll
// state they saw before the layout.
void lay_out_if_needed(MemHandle editor, const EditRecord* r) {
  if (r->layout_from != ED_LAYOUT_DONE || r->index_stale) ed_relayout(editor, 0, nullptr, 0, 0, 0);
}

int32_t line_top(const EditRecord* r, int32_t line) { return r->lines[line].top; }
// Reads the entry after the line, so the table needs an entry at line_count that holds the bottom
// of the last line. Code that shifts the lines has to shift that entry too.
int32_t line_bottom(const EditRecord* r, int32_t line) { return r->lines[line + 1].top; }

// A line cut by the display top is passed over. When no line starts at or below the top the last
// line is answered, and 0 when there are no lines. The caller holds the tables locked.
int32_t first_visible(const EditRecord* r) {
  for (int32_t i = 0; i < r->line_count; ++i) {
    if (line_top(r, i) >= r->display.top) return i;
  }
  return std::max(r->line_count - 1, 0);
}

// The line before the first one that does not end inside the visible field.
int32_t last_visible(const EditRecord* r) {
  // A positive bottom space is ignored here, so the limit is never below the display bottom.
  const int64_t bottom = int64_t{r->display.bottom} + std::min(bottom_space_of(r), 0);
  for (int32_t i = 0; i + 1 < r->line_count; ++i) {
    if (line_bottom(r, i + 1) > bottom) return i;
  }
  return std::max(r->line_count - 1, 0);
}

// Moves the lines to scroll position p: the layout rectangle follows, every
// line moves up by the change, and the field and its bar are repainted.
void scroll_to(MemHandle editor, int32_t p) {
  EdLock r(editor);
  // An unchanged position ends here, without a repaint.
  if (!r || !r->scroll || p == r->scroll->scroll_position) return;
  // Without a host window nothing moves, and the stored position keeps matching the line table.
  // move_to counts on this when it reads the position back.
  if (!pwin_is_window(r->host_window)) return;
  const int32_t old = r->scroll->scroll_position;
  r->layout.top = edfield_narrow(int64_t{r->display.top} - p);
  // The "no bottom" value is a mark, not a coordinate. Shifting it would make later comparisons
  // with kUnbounded fail.
  if (r->layout.bottom != kUnbounded) r->layout.bottom = edfield_narrow(int64_t{r->display.bottom} - p);
  {
    EdTablesLock tables(r.get());
    // The lines move by the change, not by the whole position: going from 30 to 50 raises them by
    // 20.
    const int64_t dy = int64_t{p} - old;
    // Runs up to and including line_count, because the entry after the last line holds that line's
    // bottom.
    for (int32_t i = 0; i <= r->line_count; ++i) {
      r->lines[i].top = edfield_narrow(r->lines[i].top - dy);
      r->lines[i].baseline = edfield_narrow(r->lines[i].baseline - dy);
    }
  }
  r->scroll->scroll_position = p;
  // The area takes in the scroll bar's width right of the display rectangle and ends at the
  // visible bottom, not at the bottom of the whole text.
  const Rect area{r->display.left, r->display.top, edfield_narrow(int64_t{r->display.right} + EDFIELD_SCROLLBAR_WIDTH),
                  edfield_narrow(visible_bottom(r.get()))};
  // An editor with a redraw hook repaints through it alone; the screen is then not invalidated
  // here.
  if (r->redraw_hook) {
    r->redraw_hook(editor, r->redraw_data, &area);
    return;
  }
  screen_invalidate_rect(area, DISPOBJ_BACK_LAYER);
  // During a press the window is updated at once, so that the text follows the bar while the
  // button is held.
  if (ssb_button_still_down()) screen_update_window();
}

// The field's scroll position is its own; the bar shows it. While the
// field sets the bar's range or thumb, the bar's reports are its own echo
// and are ignored; the bar's reports during a press move the text.
int g_setting_bar = 0;
// A counter rather than a flag lets guards nest: reports stay ignored until the outermost guard is
// gone. Copying is forbidden because a copy would count down without having counted up.
struct SettingBar {
  SettingBar() { ++g_setting_bar; }
  ~SettingBar() { --g_setting_bar; }
  SettingBar(const SettingBar&) = delete;
  SettingBar& operator=(const SettingBar&) = delete;
};

// Runs while edutil_scrollbar_click waits in ssb_click, which is why that function compares the
// scroll position before and after the call.
void on_scroll(void* data, int32_t position, int32_t) {
  if (!g_setting_bar) scroll_to(from_data(data), position);
}

void show_position(MemHandle bar, int32_t position, int32_t redraw) {
  SettingBar setting;
  ssb_scroll_to_item(bar, position, redraw);
}

// The largest scroll position: the height of the text that does not fit.
int32_t max_position(const EditRecord* r) { return r->scroll ? std::max(-r->scroll->bottom_space, 0) : 0; }

// Scrolls to p (clamped to the range) and moves the bar's thumb there;
// redraw moves the thumb on the screen at once.
void move_to(MemHandle editor, int64_t p, int32_t redraw) {
  MemHandle bar = 0;
  int32_t to = 0;
  {
    EdLock r(editor);
    if (!r || !r->scroll) return;
    to = edfield_narrow(std::clamp<int64_t>(p, 0, max_position(r.get())));
    bar = r->scroll->scroll_bar;
  }
  scroll_to(editor, to);
  // Reads the position again instead of using the target, since scroll_to leaves it unchanged when
  // the host window is gone. The thumb then shows where the text really stands.
  show_position(bar, edutil_get_scroll_position(editor), redraw);
}

// The bar's range: one item per pixel the text is taller than the visible
// part. A text that fits gets one item, so that its position returns to 0.
void set_range(MemHandle editor, EditRecord* r, int32_t visible) {
  // Positions start at 0, hence the extra item: a bottom space of -300 gives 301 items for the
  // positions 0 to 300.
  const int64_t items = int64_t{max_position(r)} + 1;
  {
    SettingBar setting;
    ssb_set_range(r->scroll->scroll_bar, edfield_narrow(items), 1, visible, EDFIELD_ARROW_STEP, EDFIELD_PAGE_STEP);
  }
  // Text that became shorter or a field that became taller can leave the position past the new
  // end; the lines are then pulled back to the last valid position.
  if (r->scroll && r->scroll->scroll_position > max_position(r)) scroll_to(editor, max_position(r));
}

// The shortest bar that still has room for its arrows and thumb: the
// standard look's two 15-pixel arrows, a 16-pixel thumb and the frame;
// the old-style look's 19-pixel arrow box, a 7-pixel thumb and the frame.
constexpr int32_t kMinStandardBar = 47;
constexpr int32_t kMinOldStyleBar = 29;

// A bar that cannot be locked counts as one of the standard look.
int32_t min_bar_height(MemHandle bar) {
  SsbLock b(bar);
  return b && b->style == SSB_STYLE_OLD ? kMinOldStyleBar : kMinStandardBar;
}

// The bar draws with the device context of the editor's running call, else
// with its host window's.
GdiId source_dc(void* source) {
  EdLock r(from_data(source));
  if (!r) return 0;
  return r->dc ? r->dc : ssb_get_owner_dc(r->host_window);
}

// Gives back only a device context that source_dc took from the host window. The running call's
// own context is recognised by comparing with r->dc, so r->dc must not change between taking and
// releasing.
void release_source_dc(void* source, GdiId dc) {
  EdLock r(from_data(source));
  if (r && dc && dc != r->dc) ssb_release_owner_dc(r->host_window, dc);
}

int32_t visible_height(const EditRecord* r) {
  return edfield_narrow(int64_t{r->display.bottom} - r->display.top + bottom_space_of(r));
}

void place_bar(EditRecord* r) {
  if (!r->scroll) return;
  // The two extra pixels are the one above and the one below the field: a visible part from 100 to
  // 200 gets a bar from 99 to 201. A very low field still gets a bar of the minimum height, which
  // then reaches further down.
  const int64_t height = std::max<int64_t>(int64_t{visible_height(r)} + 2, min_bar_height(r->scroll->scroll_bar));
  ssb_set_bounds(r->scroll->scroll_bar, r->display.right, edfield_narrow(int64_t{r->display.top} - 1),
                 EDFIELD_SCROLLBAR_WIDTH, edfield_narrow(height));
}

bool needed(EditRecord* r) {
  if (!r->scrolling || !r->scroll || r->scroll->bottom_space >= 0) return false;
  EdTablesLock tables(r);
  // A difference of two line tops, so the scroll position cancels out.
  const int64_t height = int64_t{line_top(r, r->line_count)} - line_top(r, 0);
  // Compares the unscrolled text bottom with the visible bottom. With the display top at 100, 300
  // pixels of text and a visible bottom of 250, 400 is past 250 and the bar is needed.
  return height + r->display.top >= visible_bottom(r);
}

// Fits a visible height to line boundaries, in unscrolled coordinates.
int64_t snapped_height(EditRecord* r, int64_t h, bool up) {
  EdTablesLock tables(r);
  const int64_t t = r->display.top;
  // Line tops in the table stand where scrolling left them. Adding this brings them back to their
  // unscrolled places, so the result does not depend on the scroll position.
  const int64_t shift = scrolled_by(r);
  auto bottom = [&](int32_t i) { return int64_t{line_bottom(r, i)} + shift; };
  const int32_t n = r->line_count;
  if (n < 1) return h;
  // A height beyond the whole text is filled up with further rows as high as the last line. With
  // top 0, a text and display bottom of 100, 20-pixel lines and h 130, the steps are (130 - 100 +
  // 19) / 20 = 2 and the result is 140.
  if (t + h > r->display.bottom) {
    // At least 1, because the step count divides by it.
    const int64_t last = std::max<int64_t>(bottom(n - 1) - (int64_t{line_top(r, n - 1)} + shift), 1);
    const int64_t text_bottom = bottom(n - 1);
    const int64_t steps = std::max<int64_t>((t + h - text_bottom + last - 1) / last, 0);
    return text_bottom + steps * last - t;
  }
  // With 20-pixel lines and h 50, snapping up takes the first line that ends at or past 50 and
  // gives 60. Snapping down takes the last that ends before it and gives 40.
  if (up) {
    for (int32_t i = 0; i < n; ++i) {
      if (bottom(i) >= t + h) return bottom(i) - t;
    }
    return bottom(n - 1) - t;
  }
  // Snapping down starts from the first line's bottom, so at least one line stays visible.
  int64_t best = bottom(0);
  for (int32_t i = 1; i < n; ++i) {
    if (bottom(i) < t + h) best = bottom(i);
  }
  return best - t;
}

void apply_visible_height(MemHandle editor, int32_t height, bool snap_up, bool snap) {
  EdLock r(editor);
  if (!r || !r->scroll) return;
  MemHandle bar = r->scroll->scroll_bar;
  // The bar's minimum is applied before the snap, so it is the enlarged height that gets fitted to
  // the lines.
  int64_t h = std::max<int64_t>(height, min_bar_height(bar));
  if (snap) h = snapped_height(r.get(), h, snap_up);
  const int32_t visible = edfield_narrow(h);
  // Has to be set first: the range, the bar's place and the test for showing it all read the
  // bottom space. With the display from 100 to 500 and a height of 150 it becomes 100 + 150 - 500
  // = -250, so the text scrolls by up to 250.
  r->scroll->bottom_space = edfield_narrow(int64_t{r->display.top} + visible - r->display.bottom);
  set_range(editor, r.get(), visible);
  place_bar(r.get());
  // The position is read after set_range, which may have scrolled the text back.
  show_position(bar, r->scroll->scroll_position, 0);
  ssb_set_shown(bar, needed(r.get()) ? 1 : 0);
}

// Builds the bar and its state, then sizes them through apply_visible_height. stored holds the
// bottom space, flag and position of a packed field, or is null for a new one, which starts at
// position 0 from the zeroed block. An editor that already has a state is left as it is and
// answers 1.
int32_t create_state(MemHandle editor, const int32_t* stored, int32_t height) {
  {
    EdLock r(editor);
    if (!r) return 0;
    if (r->scroll) return 1;
    MemHandle block = pmem_alloc(sizeof(ScrollFieldState), PMEM_MOVABLE | PMEM_ZEROINIT);
    if (!block) return 0;
    auto* state = static_cast<ScrollFieldState*>(pmem_lock(block));
    const int32_t style = ssb_get_old_style_default() ? SSB_STYLE_OLD : SSB_STYLE_STANDARD;
    const SsbDrawingSource source{source_dc, release_source_dc, as_data(editor)};
    state->scroll_bar = ssb_create(r->host_window, r->display.right, edfield_narrow(int64_t{r->display.top} - 1),
                                   EDFIELD_SCROLLBAR_WIDTH, std::max(height, 1), on_scroll, as_data(editor), &source,
                                   style);
    // The record does not point to the block yet, so freeing it here leaves the editor as it was,
    // without a scroll state.
    if (!state->scroll_bar) {
      pmem_unlock(block);
      pmem_free(block);
      return 0;
    }
    if (stored) {
      state->bottom_space = stored[0];
      state->scrollbar_flag = stored[1];
      state->scroll_position = stored[2];
      // Chosen so that apply_visible_height arrives at the stored bottom space again: a display
      // from 100 to 500 with -250 gives a height of 150. Only a height under the bar's minimum
      // comes out larger.
      height = edfield_narrow(int64_t{r->display.bottom} - r->display.top + stored[0]);
    }
    // The block stays locked from here on; turning the scroll bar off unlocks and frees it.
    r->scroll_block = block;
    r->scroll = state;
  }
  apply_visible_height(editor, height, false, false);
  return 1;
}

}  // namespace

// Changes only the mode and asks for a complete layout. The bar is made and freed by
// edutil_enable_scrollbar, so the flag can be set while there is no bar.
void edutil_set_scrolling(MemHandle editor, int32_t flag) {
  EdLock r(editor);
  if (!r) return;
  r->scrolling = flag ? 1 : 0;
  r->layout_from = ED_LAYOUT_ALL;
}

int32_t edutil_get_scrolling(MemHandle editor) {
  EdLock r(editor);
  return r ? r->scrolling : 0;
}

int32_t edutil_is_scrolling_field(MemHandle editor) {
  EdLock r(editor);
  return r && r->scrolling && r->scroll ? 1 : 0;
}

int32_t edutil_enable_scrollbar(MemHandle editor, int32_t visible_height, int32_t on) {
  if (on) {
    const bool existed = edutil_get_scrollbar(editor) != 0;
    if (!create_state(editor, nullptr, visible_height)) return 0;
    // create_state applies the height itself when it makes the bar, so only a bar that was there
    // before needs it here.
    if (existed) apply_visible_height(editor, visible_height, false, false);
    return 1;
  }
  EdLock r(editor);
  if (!r || !r->scroll) return 0;
  // The bar's handle lives in the state block, so the bar goes first and the block after it.
  ssb_free(r->scroll->scroll_bar);
  pmem_unlock(r->scroll_block);
  pmem_free(r->scroll_block);
  r->scroll_block = 0;
  r->scroll = nullptr;
  // The lines stand where the scroll left them: moving the layout
  // rectangle back to the display top moves them back with it.
  Rect back = r->layout;
  back.top = r->display.top;
  back.bottom = r->display.bottom;
  edutil_set_layout_rect(editor, back);
  return 0;
}

int32_t edutil_restore_scrollbar(MemHandle editor, int32_t bottom_space, int32_t flag, int32_t position) {
  const int32_t stored[3] = {bottom_space, flag, position};
  return create_state(editor, stored, 0);
}

void edutil_set_visible_height(MemHandle editor, int32_t height, int32_t snap_up, int32_t snap) {
  apply_visible_height(editor, height, snap_up != 0, snap != 0);
}

int32_t edutil_scrollbar_needed(MemHandle editor) {
  EdLock r(editor);
  return r && needed(r.get()) ? 1 : 0;
}

int32_t edutil_scrollbar_click(MemHandle editor, GdiId dc, int32_t x, int32_t y) {
  MemHandle bar = 0;
  int32_t before = 0;
  {
    EdLock r(editor);
    if (!r || !needed(r.get())) return 0;
    bar = r->scroll->scroll_bar;
    before = r->scroll->scroll_position;
    // source_dc hands this context to the bar while it handles the press.
    r->dc = dc;
  }
  const int32_t took = ssb_click(bar, x, y);
  int64_t p = 0;
  {
    EdLock r(editor);
    // The context belongs to this call only and is not kept in the record.
    r->dc = 0;
    if (!r->scroll || r->scroll->scroll_position == before) return took;
    p = r->scroll->scroll_position;
    EdTablesLock tables(r.get());
    if (p < before) {
      // Up: the line cut by the display top starts there.
      const int32_t line = edutil_line_at_y(r.get(), edfield_narrow(int64_t{r->display.top} + 1));
      if (line >= 0) p += int64_t{line_top(r.get(), line)} - r->display.top;
    } else {
      // Down: the line cut by the visible bottom ends there.
      const int64_t bottom = visible_bottom(r.get());
      const int32_t line = edutil_line_at_y(r.get(), edfield_narrow(bottom - 1));
      // The mirror case: with the visible bottom at 300 and the cut line ending at 308, p grows by
      // 8. Line numbers outside the table are skipped, as the line's bottom is read from the entry
      // after it.
      if (line >= 0 && line < r->line_count) p += line_bottom(r.get(), line) - bottom;
    }
  }
  // move_to clamps the position, so the snap cannot scroll past either end of the text.
  move_to(editor, p, 1);
  return took;
}

int32_t edutil_get_scroll_position(MemHandle editor) {
  EdLock r(editor);
  return r && r->scroll ? r->scroll->scroll_position : 0;
}

void edutil_set_scroll_position(MemHandle editor, int32_t position, int32_t notify) {
  move_to(editor, position, notify);
}

void edutil_draw_scrollbar(MemHandle editor, GdiId dc) {
  MemHandle bar = 0;
  {
    EdLock r(editor);
    if (!r || !r->scroll) return;
    bar = r->scroll->scroll_bar;
    // Only turns the bar on. Hiding one that is no longer needed happens in apply_visible_height.
    if (needed(r.get())) ssb_set_shown(bar, 1);
  }
  ssb_draw(bar, dc);
}

void edutil_place_scrollbar(MemHandle editor) {
  EdLock r(editor);
  if (r) place_bar(r.get());
}

void edutil_get_scrollbar_rect(MemHandle editor, Rect* out) {
  if (!out) return;
  MemHandle bar = edutil_get_scrollbar(editor);
  *out = bar ? ssb_get_rect(bar) : Rect{0, 0, 0, 0};
}

MemHandle edutil_get_scrollbar(MemHandle editor) {
  EdLock r(editor);
  return r && r->scroll ? r->scroll->scroll_bar : 0;
}

// The mark waits for the next edutil_finish_layout of an active field and is cleared by
// edutil_scroll_caret_into_view.
void edutil_mark_for_update(MemHandle editor) {
  EdLock r(editor);
  if (r && r->scroll) r->scroll->needs_update = 1;
}

// Stores the value alone. The bar's range, place and visibility stay as they are until a call that
// computes them again.
void edutil_set_bottom_space(MemHandle editor, int32_t value) {
  EdLock r(editor);
  if (r && r->scroll) r->scroll->bottom_space = value;
}

int32_t edutil_get_bottom_space(MemHandle editor) {
  EdLock r(editor);
  return r ? bottom_space_of(r.get()) : 0;
}

void edutil_finish_layout(MemHandle editor, int32_t result, int32_t keep_scroll) {
  bool caret = false;
  {
    EdLock r(editor);
    if (!r || !r->scrolling || !r->scroll) return;
    ScrollFieldState* state = r->scroll;
    const int64_t old_height = int64_t{r->display.bottom} - r->display.top;
    // Taking the bottom space out of the result leaves the unscrolled text bottom. For 300 pixels
    // of text below a display top of 100, scrolled by 30 with a bottom space of -250, the result
    // is 370 + 30 - 250 = 150, and the display bottom becomes 400. This needs the old bottom
    // space, so it comes before the change below.
    r->display.bottom = edfield_narrow(int64_t{result} - state->bottom_space);
    if (keep_scroll) {
      const int64_t new_height = int64_t{r->display.bottom} - r->display.top;
      // The bottom space takes up the change in text height. Text growing from 300 to 340 pixels
      // turns -200 into -240, and the visible height stays 100. Without keep_scroll the visible
      // bottom moves along with the text.
      state->bottom_space = edfield_narrow(state->bottom_space + old_height - new_height);
      set_range(editor, r.get(), edfield_narrow(new_height + state->bottom_space));
    }
    place_bar(r.get());
    caret = r->active && state->needs_update;
  }
  if (caret) edutil_scroll_caret_into_view(editor);
}

int32_t edutil_first_visible_line(MemHandle editor) {
  EdLock r(editor);
  if (!r) return 0;
  EdTablesLock tables(r.get());
  return first_visible(r.get());
}

int32_t edutil_last_visible_line(MemHandle editor) {
  EdLock r(editor);
  if (!r) return 0;
  EdTablesLock tables(r.get());
  return last_visible(r.get());
}

// Scrolls by the least amount: a line above the field is brought to where the first visible line
// starts, one below it to where the last visible line ends. Numbers outside the text are clamped
// to its lines.
void edutil_show_line(MemHandle editor, int32_t line) {
  int64_t p = 0;
  {
    EdLock r(editor);
    if (!r || !r->scroll) return;
    EdTablesLock tables(r.get());
    if (r->line_count < 1) return;
    line = std::clamp(line, 0, r->line_count - 1);
    const int32_t first = first_visible(r.get());
    const int32_t last = last_visible(r.get());
    p = r->scroll->scroll_position;
    if (line < first) {
      p -= int64_t{line_top(r.get(), first)} - line_top(r.get(), line);
    } else if (line > last) {
      p += int64_t{line_bottom(r.get(), line)} - line_bottom(r.get(), last);
    } else {
      return;
    }
  }
  move_to(editor, p, 1);
}

int32_t edutil_scroll_caret_into_view(MemHandle editor) {
  int32_t line = -1;
  {
    EdLock r(editor);
    if (!r || !r->scroll) return 0;
    r->scroll->needs_update = 0;
    lay_out_if_needed(editor, r.get());
    if (!r->scroll) return 0;
    // The free end is the one away from the anchor. With the anchor at 10, a selection 4..10
    // follows its start, 4, and a selection 10..15 its end, 15. An empty selection has both ends
    // in one place.
    const int16_t free_end = (r->selection_start == r->selection_end || r->selection_start != r->anchor_start)
                                 ? r->selection_start
                                 : r->selection_end;
    EdTablesLock tables(r.get());
    Rect caret{};
    edcalc_position_rect(r.get(), free_end, &caret, 0);
    const int64_t bottom = visible_bottom(r.get());
    // y is the part of the caret that decides: its top when it stands above the field, its bottom
    // when it reaches below, otherwise its middle, which lies inside and needs no scrolling.
    int64_t y = caret.top;
    if (caret.bottom > bottom) {
      y = caret.bottom;
    } else if (caret.top >= r->display.top) {
      y = (int64_t{caret.top} + caret.bottom) / 2;
    }
    if (y >= r->display.top && y <= bottom) return 0;
    // A caret below the field shows its own line, which ends at its bottom.
    line = edutil_line_at_y(r.get(), edfield_narrow(y > bottom ? y - 1 : y));
  }
  if (line >= 0) edutil_show_line(editor, line);
  ed_update_caret(editor, 0);
  return 1;
}

int32_t edutil_page(MemHandle editor, int32_t down) {
  int64_t p = 0;
  {
    EdLock r(editor);
    if (!r || !r->scroll) return -1;
    // The line table is read after the scroll, so it has to be current before the move.
    lay_out_if_needed(editor, r.get());
    if (!r->scroll) return -1;
    const int64_t page = visible_height(r.get());
    p = int64_t{r->scroll->scroll_position} + (down ? page : -page);
  }
  move_to(editor, p, 1);
  EdLock r(editor);
  EdTablesLock tables(r.get());
  // Looked up after move_to, which may have scrolled less than a page near the ends of the text.
  return r->lines[first_visible(r.get())].first;
}

// A window that still exists is kept as it is. When the presentation has no window either, the
// record's host window becomes 0.
WindowId edutil_check_host_window(MemHandle editor) {
  EdLock r(editor);
  if (!r) return 0;
  if (pwin_is_window(r->host_window)) return r->host_window;
  r->host_window = sim_get_window();
  if (r->host_window && r->scrolling && r->scroll) ssb_set_owner(r->scroll->scroll_bar, r->host_window);
  return r->host_window;
}

int32_t edutil_get_text_length(MemHandle editor) {
  EdLock r(editor);
  return r ? r->length : 0;
}

namespace {
// Clamps a range to the text: 0 <= start <= end <= length.
void clamp_range(const EditRecord* r, int32_t* start, int32_t* end) {
  *start = std::clamp<int32_t>(*start, 0, r->length);
  *end = std::clamp<int32_t>(*end, *start, r->length);
}
}  // namespace

MemHandle edutil_copy_text_range(MemHandle editor, int32_t start, int32_t end) {
  EdLock r(editor);
  if (!r) return 0;
  clamp_range(r.get(), &start, &end);
  // The extra byte of the zeroed block is the closing NUL, so an empty range gives an empty string
  // and not 0. The caller owns the block.
  MemHandle block = pmem_alloc(static_cast<size_t>(end - start) + 1, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) return 0;
  EdTablesLock tables(r.get());
  PmemLock out(block);
  if (end > start) std::memcpy(out.data(), r->text_address + start, static_cast<size_t>(end - start));
  return block;
}

int32_t edutil_get_text_range(MemHandle editor, int32_t start, int32_t end, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  // Terminated before the editor is looked at, so a handle without an editor leaves an empty
  // string.
  buffer[0] = 0;
  EdLock r(editor);
  if (!r) return 0;
  clamp_range(r.get(), &start, &end);
  // One byte is kept for the NUL: a range of 10 characters and a size of 5 copy 4.
  const int32_t count = std::min(end - start, size - 1);
  EdTablesLock tables(r.get());
  if (count > 0) std::memcpy(buffer, r->text_address + start, static_cast<size_t>(count));
  buffer[std::max(count, 0)] = 0;
  return std::max(count, 0);
}

void edutil_get_layout_rect(MemHandle editor, Rect* out) {
  EdLock r(editor);
  if (out) *out = r ? r->layout : Rect{};
}

void edutil_set_layout_rect(MemHandle editor, const Rect& rect) {
  EdLock r(editor);
  if (!r) return;
  const Rect old = r->layout;
  const bool same_width = int64_t{rect.right} - rect.left == int64_t{old.right} - old.left;
  const bool same_height = int64_t{rect.bottom} - rect.top == int64_t{old.bottom} - old.top;
  const bool only_moved = same_width && (same_height || rect.bottom == kUnbounded);
  // Finished lines need only a shift, which is noted here and left to the next layout.
  if (only_moved && r->layout_from == ED_LAYOUT_DONE) {
    r->move_dx = edfield_narrow(int64_t{rect.left} - old.left);
    r->move_dy = edfield_narrow(int64_t{rect.top} - old.top);
    r->layout_from = ED_LAYOUT_MOVED;
  } else if (only_moved && r->layout_from == ED_LAYOUT_MOVED) {
    r->move_dx = edfield_narrow(int64_t{r->move_dx} + rect.left - old.left);
    r->move_dy = edfield_narrow(int64_t{r->move_dy} + rect.top - old.top);
  } else {
    // Also taken for a pure move while other layout work is pending, since the lines are then not
    // finished and a shift would not be enough.
    r->layout_from = ED_LAYOUT_ALL;
  }
  r->layout = rect;
}

void edutil_get_display_rect(MemHandle editor, Rect* out) {
  EdLock r(editor);
  if (out) *out = r ? r->display : Rect{};
}

// Stores the rectangle only; the lines are not marked for layout and the bar does not follow until
// it is placed again.
void edutil_set_display_rect(MemHandle editor, const Rect& rect) {
  EdLock r(editor);
  if (r) r->display = rect;
}

void edutil_get_outer_rect(MemHandle editor, Rect* out) {
  if (!out) return;
  EdLock r(editor);
  if (!r) {
    *out = Rect{};
    return;
  }
  *out = r->display;
  if (r->scroll) out->right = edfield_narrow(int64_t{out->right} + EDFIELD_SCROLLBAR_WIDTH);
  out->bottom = edfield_narrow(visible_bottom(r.get()));
}

// Undoes edutil_get_outer_rect for the current bar and bottom space: an outer right of 216 with a
// bar gives 200, and an outer bottom of 300 with a bottom space of -250 gives a display bottom of
// 550.
void edutil_set_outer_rect(MemHandle editor, const Rect& rect) {
  EdLock r(editor);
  if (!r) return;
  r->display = rect;
  if (r->scroll) r->display.right = edfield_narrow(int64_t{rect.right} - EDFIELD_SCROLLBAR_WIDTH);
  r->display.bottom = edfield_narrow(int64_t{rect.bottom} - bottom_space_of(r.get()));
}

int32_t edutil_get_frame_kind(MemHandle editor) {
  EdLock r(editor);
  return r ? r->frame_kind : 0;
}

void edutil_set_frame_kind(MemHandle editor, int32_t kind) {
  EdLock r(editor);
  // The record keeps 16 bits, so larger kinds are held at the limits instead of wrapping into
  // another kind.
  if (r) r->frame_kind = static_cast<int16_t>(std::clamp<int32_t>(kind, INT16_MIN, INT16_MAX));
}

void edutil_get_frame_rect(MemHandle editor, Rect* out) {
  if (!out) return;
  EdLock r(editor);
  if (!r) {
    *out = Rect{};
    return;
  }
  // 64 bits wide, so that the sums below are formed without overflow before they are narrowed.
  const int64_t grow = r->frame_kind > ED_FRAME_PLAIN ? 1 : 0;
  const bool bar = r->scrolling && (r->scroll || ed_is_text_tool_editor(editor));
  out->left = edfield_narrow(r->display.left - grow);
  out->top = edfield_narrow(r->display.top - grow);
  out->right = edfield_narrow(r->display.right + grow + (bar ? EDFIELD_SCROLLBAR_WIDTH : 0));
  out->bottom = edfield_narrow(visible_bottom(r.get()) + grow);
}

int32_t edutil_has_selection(MemHandle editor) {
  EdLock r(editor);
  return r && r->active && r->selection_start != r->selection_end ? 1 : 0;
}

namespace {
ParaFormat selection_paragraph(MemHandle editor) {
  ParaFormat format{};
  ed_get_selection_format(editor, nullptr, &format, nullptr);
  // The format comes with a block of tab stops that belongs to the caller. The readers below need
  // only plain numbers, so it is freed here, and the handle is cleared so that the returned copy
  // does not carry a freed one.
  if (format.tabs) pmem_free(format.tabs);
  format.tabs = 0;
  return format;
}
}  // namespace

int32_t edutil_get_alignment(MemHandle editor) { return selection_paragraph(editor).alignment; }
int32_t edutil_get_first_indent(MemHandle editor) { return selection_paragraph(editor).first_indent; }
int32_t edutil_get_left_edge(MemHandle editor) { return selection_paragraph(editor).left_edge; }
int32_t edutil_get_right_edge(MemHandle editor) { return selection_paragraph(editor).right_edge; }

int32_t edutil_is_active(MemHandle editor) {
  EdLock r(editor);
  return r ? r->active : 0;
}

GdiId edutil_get_dc(MemHandle editor) {
  EdLock r(editor);
  return r ? r->dc : 0;
}

// Lays nothing out itself; the work is done by the next layout, for instance through
// lay_out_if_needed.
void edutil_invalidate_layout(MemHandle editor) {
  EdLock r(editor);
  if (r) r->layout_from = ED_LAYOUT_ALL;
}

// Answers 1 without looking at the handle, even for one that is not an editor.
int32_t edutil_is_editable(MemHandle) { return 1; }
