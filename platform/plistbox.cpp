// The "listbox" control. The entries live in a pool and the list's order is
// a vector of pool slots, so that an insert in a long sorted list moves
// 4-byte slot numbers rather than entries; each entry keeps its text folded
// to lower case as its sorting key.
#include "platform/plistbox.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/pcollate.h"
#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"

namespace {

constexpr int32_t kPlistboxTextInset = 2;  // the text's left margin in a row

// Entries stay in their pool slot for life, and a slot is reused after a delete. The list's index
// of an entry is its place in PlistboxState::order, not its slot.
struct PlistboxEntry {
  std::string text;
  // plistbox_sorted_place compares these keys, while plistbox_find compares the text itself
  // without regard to case. The key must be made anew whenever the text changes, or sorted inserts
  // land in the wrong place.
  std::string key;  // the text folded to lower case: sorting and finding
  int32_t data = 0;
  bool selected = false;  // multiple and extended selection
};

// The state of one list window. A pool slot is either in order or in free_slots. A
// single-selection list uses cur and leaves the entries' selected marks alone; the other kinds use
// the marks, with selected as their running count. Caret, anchor, cur and top are list indexes,
// not slots, so inserts and deletes have to shift them. Caret and anchor are 0 in an empty list,
// where they name no entry and need plistbox_valid before use.
struct PlistboxState {
  std::vector<PlistboxEntry> pool;
  // Slots given up by plistbox_delete; plistbox_insert_at takes the last one freed before it lets
  // the pool grow.
  std::vector<uint32_t> free_slots;
  std::vector<uint32_t> order;  // pool slots in the list's order
  int32_t cur = -1;             // single selection
  int32_t selected = 0;         // multiple and extended: how many are selected
  int32_t caret = 0;
  int32_t anchor = 0;
  // The first row shown. plistbox_set_top holds it between 0 and plistbox_max_top, so whatever
  // changes the count, the row height or the window's size has to clamp it again.
  int32_t top = 0;
  int32_t font_height = 0;
  int32_t item_height = 0;  // 0: the font's height
  bool redraw = true;
  bool tracking = false;    // a press is being followed (the capture is held)
  bool press_changed = false;  // the press changed the selection
  WindowId bar = 0;
  // Taken into account by plistbox_rows_width, so it must change together with the bar's real
  // visibility; plistbox_update_bar does both.
  bool bar_shown = false;
};

std::map<WindowId, PlistboxState> g_plistbox_states;

// The first lookup for a window makes a default state. A reference stays good while other lists
// come and go, as map nodes do not move, but it dies when MSG_NCDESTROY erases this window's
// state.
PlistboxState& plistbox_state(WindowId window) { return g_plistbox_states[window]; }

// With neither style the list is a single-selection one. With both set it counts as extended,
// because plistbox_extended tests that bit alone and the callers ask it before they treat a list
// as multiple.
uint32_t plistbox_kind(WindowId window) {
  return pwin_get_style(window) & (PCTL_LBS_MULTIPLESEL | PCTL_LBS_EXTENDEDSEL);
}
bool plistbox_single(WindowId window) { return plistbox_kind(window) == 0; }
bool plistbox_extended(WindowId window) { return (plistbox_kind(window) & PCTL_LBS_EXTENDEDSEL) != 0; }
bool plistbox_owner_drawn(WindowId window) { return (pwin_get_style(window) & PCTL_LBS_OWNERDRAWFIXED) != 0; }
// An owner-drawn list without PCTL_LBS_HASSTRINGS keeps just a 32-bit value for an entry: adding
// and finding then read the lparam as that value, and sorting and letter keys do nothing.
bool plistbox_has_strings(WindowId window) {
  return !plistbox_owner_drawn(window) || (pwin_get_style(window) & PCTL_LBS_HASSTRINGS) != 0;
}

int32_t plistbox_count(const PlistboxState& s) { return static_cast<int32_t>(s.order.size()); }
bool plistbox_valid(const PlistboxState& s, int32_t i) { return i >= 0 && i < plistbox_count(s); }
PlistboxEntry& plistbox_entry(PlistboxState& s, int32_t i) { return s.pool[s.order[static_cast<size_t>(i)]]; }

// At least 1, since the page, the painting and the hit test divide by it, and both heights are 0
// until the font has been measured.
int32_t plistbox_item_height(const PlistboxState& s) {
  return std::max(1, s.item_height > 0 ? s.item_height : s.font_height);
}

PRect plistbox_client(WindowId window) {
  PRect r{};
  pwin_get_client_rect(window, &r);
  return r;
}

// The width the rows take: the client area less the scroll bar.
int32_t plistbox_rows_width(WindowId window, const PlistboxState& s) {
  return std::max(0, plistbox_client(window).right - (s.bar_shown ? PLISTBOX_BAR_WIDTH : 0));
}

// Rows wholly shown (at least one): the page for the keys and the bar.
int32_t plistbox_page(WindowId window, const PlistboxState& s) {
  return std::max(1, plistbox_client(window).bottom / plistbox_item_height(s));
}

// The largest top that still fills the page: 20 entries with a page of 6 give 14, and a list
// shorter than its page gives 0.
int32_t plistbox_max_top(WindowId window, const PlistboxState& s) {
  return std::max(0, plistbox_count(s) - plistbox_page(window, s));
}

PRect plistbox_row_rect(WindowId window, const PlistboxState& s, int32_t i) {
  const int32_t h = plistbox_item_height(s);
  const int32_t y = (i - s.top) * h;
  return {0, y, plistbox_rows_width(window, s), y + h};
}

// Rows scrolled out above or below are left out. An index of -1, the selection when there is none,
// also ends here because top is not negative, so callers need not test for it.
void plistbox_invalidate_row(WindowId window, const PlistboxState& s, int32_t i) {
  if (!s.redraw || i < s.top) return;
  PRect r = plistbox_row_rect(window, s, i);
  if (r.top >= plistbox_client(window).bottom) return;
  ppaint_invalidate_rect(window, &r, false);
}

// Rows from i down to the bottom of the window (an insert or delete moved them).
void plistbox_invalidate_from(WindowId window, const PlistboxState& s, int32_t i) {
  if (!s.redraw) return;
  PRect r = plistbox_client(window);
  r.top = std::max(0, (i - s.top) * plistbox_item_height(s));
  r.right = plistbox_rows_width(window, s);
  if (r.top < r.bottom) ppaint_invalidate_rect(window, &r, false);
}

// Shows the scroll bar while rows are hidden (always with
// PCTL_LBS_DISABLENOSCROLL, disabled while none is) and gives it the range,
// page and position.
void plistbox_update_bar(WindowId window, PlistboxState& s) {
  // While redraw is off the bar is left as it is; turning it on again through MSG_SETREDRAW calls
  // this function to catch up.
  if (!s.redraw || !pwin_is_window(s.bar)) return;
  const int32_t count = plistbox_count(s);
  const int32_t page = plistbox_page(window, s);
  // The page depends on the client's height and not on the bar's width, so showing the bar cannot
  // change the answer and one pass is enough.
  const bool needed = count > page;
  const bool shown = needed || (pwin_get_style(window) & PCTL_LBS_DISABLENOSCROLL) != 0;
  const PRect client = plistbox_client(window);
  // The bar is placed just when it comes into view. A change of size while it stays shown is
  // handled in MSG_SIZE.
  if (shown != s.bar_shown) {
    s.bar_shown = shown;
    if (shown) {
      pwin_set_pos(s.bar, client.right - PLISTBOX_BAR_WIDTH, 0, PLISTBOX_BAR_WIDTH, client.bottom);
    }
    pwin_show(s.bar, shown);
    ppaint_invalidate_rect(window, nullptr, false);  // the rows changed width
  }
  if (!shown) return;
  // The range runs over the entry indexes and the page is in rows. With 20 entries and a page of 6
  // the range is 0 to 19, and the furthest position that fills the page is 14, the same as
  // plistbox_max_top.
  PCtlScrollInfo info{PCTL_SIF_ALL, 0, std::max(0, count - 1), static_cast<uint32_t>(page), s.top, s.top};
  const int32_t param = pctl_scroll_info_param(&info);
  pwin_send(s.bar, PCTL_SBM_SETSCROLLINFO, 0, param);
  pctl_release_param(param);
  pwin_enable(s.bar, needed);
  ppaint_invalidate_rect(s.bar, nullptr, true);
}

// All scrolling goes through here, and callers may pass a top out of range. Passing s.top itself
// clamps it again after the count or the page changed. When the top does not move the bar is not
// updated, so callers that changed the count or the page call plistbox_update_bar themselves.
void plistbox_set_top(WindowId window, PlistboxState& s, int32_t top) {
  top = std::clamp(top, 0, plistbox_max_top(window, s));
  if (top == s.top) return;
  s.top = top;
  // Every row shown moves: they are painted again, which costs less, and
  // more evenly, than moving their pixels through ppaint_scroll.
  if (s.redraw) {
    PRect rows = plistbox_client(window);
    rows.right = plistbox_rows_width(window, s);
    ppaint_invalidate_rect(window, &rows, false);
  }
  plistbox_update_bar(window, s);
}

// Scrolls by the least that brings the row wholly into view. With top 0 and a page of 6, row 11
// gives top 6, which shows rows 6 to 11; a row already in view moves nothing.
void plistbox_show_row(WindowId window, PlistboxState& s, int32_t i) {
  if (!plistbox_valid(s, i)) return;
  const int32_t page = plistbox_page(window, s);
  if (i < s.top) {
    plistbox_set_top(window, s, i);
  } else if (i >= s.top + page) {
    plistbox_set_top(window, s, i - page + 1);
  }
}

// Both the old and the new row are painted again, as the focus rectangle leaves one and enters the
// other.
void plistbox_set_caret(WindowId window, PlistboxState& s, int32_t i) {
  if (i == s.caret) return;
  plistbox_invalidate_row(window, s, s.caret);
  s.caret = i;
  plistbox_invalidate_row(window, s, s.caret);
}

bool plistbox_is_selected(WindowId window, PlistboxState& s, int32_t i) {
  if (!plistbox_valid(s, i)) return false;
  return plistbox_single(window) ? s.cur == i : plistbox_entry(s, i).selected;
}

// Multiple and extended: one entry's mark; true when it changed.
bool plistbox_mark(WindowId window, PlistboxState& s, int32_t i, bool on) {
  PlistboxEntry& e = plistbox_entry(s, i);
  if (e.selected == on) return false;
  e.selected = on;
  // The count moves only on a real change of the mark, which keeps it equal to the number of
  // marked entries without going over the list.
  s.selected += on ? 1 : -1;
  plistbox_invalidate_row(window, s, i);
  return true;
}

// The ends may come in either order and may lie outside the list: 5 and 2 mark 2 to 5, and a last
// index past the end stops at the last entry.
bool plistbox_mark_range(WindowId window, PlistboxState& s, int32_t first, int32_t last, bool on) {
  bool changed = false;
  for (int32_t i = std::max(0, std::min(first, last)); i <= std::max(first, last) && i < plistbox_count(s); ++i) {
    changed |= plistbox_mark(window, s, i, on);
  }
  return changed;
}

// Single: the selection (-1: none); true when it changed.
bool plistbox_set_cur(WindowId window, PlistboxState& s, int32_t i) {
  if (i == s.cur) return false;
  plistbox_invalidate_row(window, s, s.cur);
  s.cur = i;
  plistbox_invalidate_row(window, s, s.cur);
  return true;
}

// Extended: the entries from the anchor to i become the selection (added to
// it when keep).
bool plistbox_select_from_anchor(WindowId window, PlistboxState& s, int32_t i, bool keep) {
  // Marks outside the range are cleared and those inside are set, so no entry is switched twice,
  // and the result is true just when the selection differs. With the anchor at 2 and 2 to 5
  // selected, moving to 3 clears 4 and 5 and leaves 2 and 3 untouched.
  bool changed = false;
  if (!keep) {
    const int32_t lo = std::min(s.anchor, i);
    const int32_t hi = std::max(s.anchor, i);
    // With nothing selected there is no mark to clear, and the walk over a long list is spared.
    if (s.selected > 0) {
      for (int32_t k = 0; k < plistbox_count(s); ++k) {
        if (k < lo || k > hi) changed |= plistbox_mark(window, s, k, false);
      }
    }
  }
  changed |= plistbox_mark_range(window, s, s.anchor, i, true);
  return changed;
}

void plistbox_selchange(WindowId window) {
  if (pwin_get_style(window) & PCTL_LBS_NOTIFY) pctl_notify(window, PCTL_LBN_SELCHANGE);
}

// The parent's owner-draw messages.
void plistbox_tell_deleted(WindowId window, PlistboxState& s, int32_t i) {
  if (!plistbox_owner_drawn(window)) return;
  WindowId parent = pwin_get_parent(window);
  if (parent == 0) return;
  PCtlDeleteItem block{PCTL_ODT_LISTBOX, pwin_get_id(window), i, window, plistbox_entry(s, i).data};
  const int32_t param = pctl_delete_item_param(&block);
  pwin_send(parent, MSG_DELETEITEM, static_cast<uint32_t>(pwin_get_id(window)), param);
  pctl_release_param(param);
}

// Asks the parent once, at creation, for one height that serves for all rows. Only a positive
// answer is kept; otherwise item_height stays 0 and rows take the font's height.
void plistbox_measure(WindowId window, PlistboxState& s) {
  WindowId parent = pwin_get_parent(window);
  if (parent == 0) return;
  PCtlMeasureItem block{PCTL_ODT_LISTBOX, pwin_get_id(window), 0, plistbox_client(window).right, s.font_height, 0};
  const int32_t param = pctl_measure_item_param(&block);
  pwin_send(parent, MSG_MEASUREITEM, static_cast<uint32_t>(pwin_get_id(window)), param);
  pctl_release_param(param);
  if (block.item_height > 0) s.item_height = block.item_height;
}

void plistbox_measure_font(WindowId window, PlistboxState& s) {
  PctlMeasure m(pctl_font(window));
  s.font_height = m.height();
}

// ---- changing the entries ----

int32_t plistbox_insert_at(WindowId window, PlistboxState& s, int32_t at, const char* text, int32_t data) {
  // The caller must have checked that at lies between 0 and the count; at equal to the count
  // appends.
  uint32_t slot;
  if (!s.free_slots.empty()) {
    slot = s.free_slots.back();
    s.free_slots.pop_back();
  } else {
    slot = static_cast<uint32_t>(s.pool.size());
    s.pool.emplace_back();
  }
  // The reference is taken after the pool may have grown, because growing can move the entries.
  PlistboxEntry& e = s.pool[slot];
  e.text = text;
  e.key = text;
  for (char& c : e.key) c = static_cast<char>(pcp1252_lower(static_cast<unsigned char>(c)));
  e.data = data;
  e.selected = false;
  s.order.insert(s.order.begin() + at, slot);
  // The selection, caret and anchor stay on the entries they were on: with cur 3, an insert at 3
  // or before makes it 4. An absent selection, -1, is below any place and stays. The count test
  // keeps caret and anchor at 0 when the first entry goes into an empty list.
  if (s.cur >= at) ++s.cur;
  if (s.caret >= at && plistbox_count(s) > 1) ++s.caret;
  if (s.anchor >= at && plistbox_count(s) > 1) ++s.anchor;
  plistbox_invalidate_from(window, s, at);
  plistbox_update_bar(window, s);
  return at;
}

// Where a sorted list puts the text: after the entries that sort before it
// or equal to it, found by halving.
int32_t plistbox_sorted_place(PlistboxState& s, const char* text) {
  std::string key = text;
  for (char& c : key) c = static_cast<char>(pcp1252_lower(static_cast<unsigned char>(c)));
  auto at = std::upper_bound(s.order.begin(), s.order.end(), key, [&s](const std::string& k, uint32_t slot) {
    return pcollate_compare(k.c_str(), s.pool[slot].key.c_str()) < 0;
  });
  return static_cast<int32_t>(at - s.order.begin());
}

// The text an LB_ADDSTRING or LB_INSERTSTRING lparam names, and the item
// data: without strings the lparam is the entry's data.
bool plistbox_new_entry(WindowId window, int32_t lparam, const char** text, int32_t* data) {
  if (!plistbox_has_strings(window)) {
    *text = "";
    *data = lparam;
    return true;
  }
  *text = pctl_text_from_param(lparam);
  *data = 0;
  return *text != nullptr;
}

// Adds an entry for both messages. PCTL_LB_ERR as the place means that the list chooses it, sorted
// or at the end; an explicit place is followed even in a sorted list.
int32_t plistbox_add(WindowId window, PlistboxState& s, int32_t lparam, int32_t at) {
  const char* text = nullptr;
  int32_t data = 0;
  if (!plistbox_new_entry(window, lparam, &text, &data)) return PCTL_LB_ERR;
  if (at == PCTL_LB_ERR) {
    const bool sorted = (pwin_get_style(window) & PCTL_LBS_SORT) != 0 && plistbox_has_strings(window);
    at = sorted ? plistbox_sorted_place(s, text) : plistbox_count(s);
  }
  if (at < 0 || at > plistbox_count(s)) return PCTL_LB_ERR;
  return plistbox_insert_at(window, s, at, text, data);
}

// Gives the count that is left. The parent is told first, while the entry can still be read, and
// then the entry leaves the order and its slot becomes free.
int32_t plistbox_delete(WindowId window, PlistboxState& s, int32_t i) {
  if (!plistbox_valid(s, i)) return PCTL_LB_ERR;
  plistbox_tell_deleted(window, s, i);
  if (!plistbox_valid(s, i)) return PCTL_LB_ERR;  // the parent changed the list meanwhile
  PlistboxEntry& e = plistbox_entry(s, i);
  // The count has to drop before the entry is cleared, as clearing also wipes its mark.
  if (e.selected) --s.selected;
  e = {};
  s.free_slots.push_back(s.order[static_cast<size_t>(i)]);
  s.order.erase(s.order.begin() + i);
  const int32_t count = plistbox_count(s);
  // Deleting the selected entry leaves nothing selected rather than passing the selection to a
  // neighbour; a selection further down moves up with its entry.
  if (s.cur == i) {
    s.cur = -1;
  } else if (s.cur > i) {
    --s.cur;
  }
  // A caret on the deleted entry stays at its index, now the following entry, unless that was the
  // last one. With 3 entries and the caret at 2, deleting 2 leaves a count of 2 and moves the
  // caret to 1. The anchor follows the same rule.
  if (s.caret > i || s.caret >= count) s.caret = std::max(0, s.caret - 1);
  if (s.anchor > i || s.anchor >= count) s.anchor = std::max(0, s.anchor - 1);
  plistbox_invalidate_from(window, s, i);
  // Deleting near the end can leave top past the last full page, so it is clamped again. The bar
  // is updated separately below, since the count changed even when top did not.
  if (s.top > plistbox_max_top(window, s)) plistbox_set_top(window, s, s.top);
  plistbox_update_bar(window, s);
  return count;
}

void plistbox_reset(WindowId window, PlistboxState& s) {
  // The parent hears of the entries while all of them are still in place, so the indexes it gets
  // are the ones it knows.
  for (int32_t i = 0; i < plistbox_count(s); ++i) plistbox_tell_deleted(window, s, i);
  s.pool.clear();
  s.free_slots.clear();
  s.order.clear();
  s.cur = -1;
  s.selected = 0;
  s.caret = 0;
  s.anchor = 0;
  s.top = 0;
  if (s.redraw) ppaint_invalidate_rect(window, nullptr, false);
  plistbox_update_bar(window, s);
}

// The first entry after start (-1: from the top), going round the end,
// whose text begins with the prefix (exact: equals it), case ignored;
// without strings the entry whose item data equals lparam.
int32_t plistbox_find(WindowId window, PlistboxState& s, int32_t start, int32_t lparam, bool exact) {
  const int32_t count = plistbox_count(s);
  if (count == 0) return PCTL_LB_ERR;
  const bool strings = plistbox_has_strings(window);
  const char* text = strings ? pctl_text_from_param(lparam) : nullptr;
  if (strings && !text) return PCTL_LB_ERR;
  const size_t length = text ? std::char_traits<char>::length(text) : 0;
  // A start outside the list counts as -1, a search from the top.
  if (start < -1 || start >= count) start = -1;
  // The start entry itself is tried last. With 5 entries and start 3 the order is 4, 0, 1, 2, 3,
  // so repeating a search from its last result steps through the matches and then comes round.
  for (int32_t n = 1; n <= count; ++n) {
    const int32_t i = (start + n) % count;
    PlistboxEntry& e = plistbox_entry(s, i);
    if (!strings) {
      if (e.data == lparam) return i;
    } else if (exact ? pcp1252_compare_nocase(e.text.c_str(), text) == 0
                     : pcp1252_compare_nocase_n(e.text.c_str(), text, length) == 0) {
      return i;
    }
  }
  return PCTL_LB_ERR;
}

// ---- painting ----

void plistbox_draw_row(WindowId window, PlistboxState& s, GdiId dc, int32_t i, const PRect& r, bool focus) {
  const bool enabled = pwin_is_enabled(window);
  const bool selected = plistbox_is_selected(window, s, i);
  if (plistbox_owner_drawn(window)) {
    WindowId parent = pwin_get_parent(window);
    if (parent == 0) return;
    uint32_t state = (selected ? PCTL_ODS_SELECTED : 0) | (focus ? PCTL_ODS_FOCUS : 0) |
                     (enabled ? 0 : PCTL_ODS_DISABLED);
    // For the empty list's focus row the parent gets index -1, data 0 and the focus action instead
    // of a request to draw an entry.
    const bool entry = plistbox_valid(s, i);
    PCtlDrawItem block{PCTL_ODT_LISTBOX, pwin_get_id(window), entry ? i : -1,
                       entry ? PCTL_ODA_DRAWENTIRE : PCTL_ODA_FOCUS, state, window, dc, r,
                       entry ? plistbox_entry(s, i).data : 0};
    const int32_t param = pctl_draw_item_param(&block);
    pwin_send(parent, MSG_DRAWITEM, static_cast<uint32_t>(pwin_get_id(window)), param);
    pctl_release_param(param);
    return;
  }
  pctl_fill(dc, r, ppal_get_sys_color(selected ? PCTL_COLOR_HIGHLIGHT : PCTL_COLOR_WINDOW));
  if (plistbox_valid(s, i)) {
    const std::string& text = plistbox_entry(s, i).text;
    // Disabled goes before selected for the text, while the background above still shows the
    // highlight, so a disabled list keeps its selection visible.
    const int32_t color = !enabled ? PCTL_COLOR_GRAY_TEXT : selected ? PCTL_COLOR_HIGHLIGHT_TEXT : PCTL_COLOR_WINDOW_TEXT;
    pdc_set_text_color(dc, ppal_get_sys_color(color));
    ptext_out(dc, r.left + kPlistboxTextInset, r.top, text.data(), static_cast<int32_t>(text.size()));
  }
  if (focus) pctl_focus_rect(dc, r);
}

void plistbox_paint(WindowId window) {
  PPaint paint{};
  GdiId dc = ppaint_begin(window, &paint);
  if (dc == 0) return;
  PlistboxState& s = plistbox_state(window);
  ptext_select_font(dc, pctl_font(window));
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  const int32_t h = plistbox_item_height(s);
  const int32_t width = plistbox_rows_width(window, s);
  const bool focused = pctl_has_focus(window);
  const int32_t count = plistbox_count(s);
  // Starts at the first row that the paint rectangle touches. With top 10, rows 16 high and a
  // paint top of 40, first is 12 and its y is 32. The loop then ends at the bottom of the
  // rectangle or of the list.
  const int32_t first = s.top + std::max(0, paint.paint.top) / h;
  int32_t y = (first - s.top) * h;
  for (int32_t i = first; i < count && y < paint.paint.bottom; ++i, y += h) {
    plistbox_draw_row(window, s, dc, i, {0, y, width, y + h}, focused && i == s.caret);
  }
  const PRect client = plistbox_client(window);
  pctl_fill(dc, {0, std::max(y, paint.paint.top), width, client.bottom}, ppal_get_sys_color(PCTL_COLOR_WINDOW));
  // An empty list has no caret row to carry the focus rectangle, so one is drawn where the first
  // row would be.
  if (count == 0 && focused) plistbox_draw_row(window, s, dc, -1, {0, 0, width, h}, true);
  ppaint_end(window, paint);
}

// ---- the person's input ----

// The entry under a client point, held to the rows shown; -1 when the list
// is empty.
int32_t plistbox_row_at(WindowId window, PlistboxState& s, int32_t lparam) {
  const int32_t count = plistbox_count(s);
  if (count == 0) return -1;
  const int32_t y = pmsg_point_y(lparam);
  // A point above the client gives the row before top. Plain division would round a small negative
  // y to 0 and stay on the top row.
  int32_t i = s.top + (y < 0 ? -1 : y / plistbox_item_height(s));
  const int32_t last_shown = s.top + plistbox_page(window, s) - 1;
  // One row beyond either end of the page is let through, so a drag outside the window scrolls by
  // one row at each mouse move. With top 5, a page of 6 and 20 entries, the result lies between 4
  // and 11.
  return std::clamp(i, std::max(0, s.top - 1), std::min(count - 1, last_shown + 1));
}

// The press or the drag reaches entry i.
void plistbox_track_to(WindowId window, PlistboxState& s, int32_t i, bool press, uint32_t keys) {
  if (i < 0) return;
  plistbox_show_row(window, s, i);
  bool changed = false;
  if (plistbox_single(window)) {
    changed = plistbox_set_cur(window, s, i);
  } else if (!plistbox_extended(window)) {
    // In a multiple-selection list just the press toggles an entry; dragging on moves the caret
    // without marking the rows it passes.
    if (press) changed = plistbox_mark(window, s, i, !plistbox_entry(s, i).selected);
    // Extended lists: Ctrl toggles the entry and sets the anchor there, a plain press sets the
    // anchor and selects that entry alone, and Shift selects from the old anchor. A drag keeps the
    // anchor and stretches the range; with Ctrl held, the entries outside the range keep their
    // marks.
    s.anchor = i;
  } else if (press && (keys & MK_CONTROL) && !(keys & MK_SHIFT)) {
    changed = plistbox_mark(window, s, i, !plistbox_entry(s, i).selected);
    s.anchor = i;
  } else {
    if (press && !(keys & MK_SHIFT)) s.anchor = i;
    changed = plistbox_select_from_anchor(window, s, i, (keys & MK_CONTROL) != 0);
  }
  plistbox_set_caret(window, s, i);
  s.press_changed |= changed;
}

void plistbox_press(WindowId window, PlistboxState& s, uint32_t message, uint32_t keys, int32_t lparam) {
  if (!pctl_has_focus(window)) pwin_set_focus(window);
  // Changing the focus sends messages whose handlers may destroy this window, and its state with
  // it; s must not be touched after that.
  if (!pwin_is_window(window)) return;
  const int32_t i = plistbox_row_at(window, s, lparam);
  // plistbox_row_at holds a point below the last entry to that entry, so the blank area has to be
  // ruled out here. With 3 rows of 16 in view, y from 48 on is no entry and the press does
  // nothing.
  const bool on_entry = pctl_inside(window, lparam) && i >= 0 &&
                        pmsg_point_y(lparam) < (plistbox_count(s) - s.top) * plistbox_item_height(s);
  if (!on_entry) return;
  s.tracking = true;
  s.press_changed = false;
  pwin_set_capture(window);
  plistbox_track_to(window, s, i, true, keys);
  if (message == MSG_LBUTTONDBLCLK && (pwin_get_style(window) & PCTL_LBS_NOTIFY)) {
    s.press_changed = false;  // the first click told it
    pctl_notify(window, PCTL_LBN_DBLCLK);
  }
}

// Ends the press on a button up, a cancel or a loss of focus. Tracking is cleared before the
// capture is given up, so a second call that comes in meanwhile returns at once. The capture is
// released only while this window still holds it.
void plistbox_release(WindowId window, PlistboxState& s) {
  if (!s.tracking) return;
  s.tracking = false;
  if (pwin_get_capture() == window) pwin_release_capture();
  if (s.press_changed) {
    s.press_changed = false;
    // Told last, when the state is settled, because the parent may query or change the list in
    // answer.
    plistbox_selchange(window);
  }
}

// The caret goes to entry i by a key: the selection follows it (but in a
// multiple-selection list), and Shift extends an extended one.
void plistbox_key_to(WindowId window, PlistboxState& s, int32_t i) {
  const int32_t count = plistbox_count(s);
  if (count == 0) return;
  i = std::clamp(i, 0, count - 1);
  plistbox_show_row(window, s, i);
  bool changed = false;
  if (plistbox_single(window)) {
    changed = plistbox_set_cur(window, s, i);
  } else if (plistbox_extended(window)) {
    // Without Shift the anchor moves along and the range is the one entry; with Shift it stays and
    // the range grows or shrinks towards i.
    if (!pinput_key_down(VK_SHIFT)) s.anchor = i;
    changed = plistbox_select_from_anchor(window, s, i, false);
  }
  plistbox_set_caret(window, s, i);
  if (changed) plistbox_selchange(window);
}

void plistbox_key(WindowId window, PlistboxState& s, uint32_t vk) {
  const int32_t page = plistbox_page(window, s);
  // In a single-selection list the keys move from the selection; with none
  // the first key selects the caret's entry.
  const bool from_none = plistbox_single(window) && s.cur < 0;
  const int32_t at = plistbox_single(window) && s.cur >= 0 ? s.cur : s.caret;
  switch (vk) {
    case VK_UP: plistbox_key_to(window, s, from_none ? at : at - 1); break;
    case VK_DOWN: plistbox_key_to(window, s, from_none ? at : at + 1); break;
    // Paging moves one row less than the page, so a row of the old view stays in sight, but at
    // least one row: a page of 6 moves 5, and a page of 1 or 2 moves 1.
    case VK_PRIOR: plistbox_key_to(window, s, at - (page - 1 > 0 ? page - 1 : 1)); break;
    case VK_NEXT: plistbox_key_to(window, s, at + (page - 1 > 0 ? page - 1 : 1)); break;
    case VK_HOME: plistbox_key_to(window, s, 0); break;
    case VK_END: plistbox_key_to(window, s, plistbox_count(s) - 1); break;
    case VK_SPACE:
      // Toggles the caret's entry in multiple and extended lists. The caret has to be checked,
      // because in an empty list it is 0 without an entry there.
      if (!plistbox_single(window) && plistbox_valid(s, s.caret)) {
        s.anchor = s.caret;
        plistbox_mark(window, s, s.caret, !plistbox_entry(s, s.caret).selected);
        plistbox_selchange(window);
      }
      break;
    default: break;
  }
}

// A letter: the next entry after the caret that begins with it.
void plistbox_letter(WindowId window, PlistboxState& s, uint8_t c) {
  // Control characters such as Backspace and Enter also arrive as MSG_CHAR and start no search.
  // The space is left out too, since its key-down already toggles the caret's entry.
  if (c <= ' ' || !plistbox_has_strings(window)) return;
  const char prefix[2] = {static_cast<char>(c), 0};
  const int32_t param = pctl_text_param(prefix);
  // The search begins after the current entry, so typing the same letter again goes on to the next
  // match and round the end.
  const int32_t start = plistbox_single(window) && s.cur >= 0 ? s.cur : s.caret;
  const int32_t i = plistbox_find(window, s, start, param, false);
  if (i == PCTL_LB_ERR) return;
  // The anchor moves first because Shift may be down for a capital letter; plistbox_key_to would
  // otherwise select everything from the old anchor to the match.
  if (plistbox_extended(window)) s.anchor = i;
  plistbox_key_to(window, s, i);
}

void plistbox_scroll(WindowId window, PlistboxState& s, uint32_t wparam) {
  const int32_t page = plistbox_page(window, s);
  // The thumb's position is the signed high word of wparam. It needs no check here, as
  // plistbox_set_top clamps it, which is also why the bottom case can pass the whole count.
  const int32_t position = static_cast<int16_t>(wparam >> 16);
  switch (wparam & 0xFFFF) {
    case PCTL_SB_LINEUP: plistbox_set_top(window, s, s.top - 1); break;
    case PCTL_SB_LINEDOWN: plistbox_set_top(window, s, s.top + 1); break;
    case PCTL_SB_PAGEUP: plistbox_set_top(window, s, s.top - page); break;
    case PCTL_SB_PAGEDOWN: plistbox_set_top(window, s, s.top + page); break;
    case PCTL_SB_THUMBTRACK:
    case PCTL_SB_THUMBPOSITION: plistbox_set_top(window, s, position); break;
    case PCTL_SB_TOP: plistbox_set_top(window, s, 0); break;
    case PCTL_SB_BOTTOM: plistbox_set_top(window, s, plistbox_count(s)); break;
    default: break;
  }
}

void plistbox_create(WindowId window) {
  PlistboxState& s = plistbox_state(window);
  s.redraw = (pwin_get_style(window) & PCTL_LBS_NOREDRAW) == 0;
  // The font is measured first, since the measure message to the parent carries the font's height.
  plistbox_measure_font(window, s);
  if (plistbox_owner_drawn(window)) plistbox_measure(window, s);
  const PRect client = plistbox_client(window);
  s.bar = pwin_create({"SCROLLBAR", "", {client.right - PLISTBOX_BAR_WIDTH, 0, client.right, client.bottom}, window,
                       0, PWIN_STYLE_CHILD | PCTL_SBS_VERT, false});
  // Settles whether the bar shows, as a list with PCTL_LBS_DISABLENOSCROLL has it even while
  // empty.
  plistbox_update_bar(window, s);
}

// The list's own messages (PCTL_LB_*); true when taken.
bool plistbox_message(WindowId window, PlistboxState& s, uint32_t message, uint32_t wparam, int32_t lparam,
                      int32_t* answer) {
  // Most list messages carry the entry's index in wparam; the signed reading lets -1 through,
  // which some of them take as the end, the top or none. The answer stays 0 unless a case sets it.
  const int32_t index = static_cast<int32_t>(wparam);
  const bool single = plistbox_single(window);
  switch (message) {
    case PCTL_LB_ADDSTRING:
      *answer = plistbox_add(window, s, lparam, PCTL_LB_ERR);
      return true;
    case PCTL_LB_INSERTSTRING:
      *answer = plistbox_add(window, s, lparam, index == -1 ? plistbox_count(s) : index);
      return true;
    case PCTL_LB_DELETESTRING:
      *answer = plistbox_delete(window, s, index);
      return true;
    case PCTL_LB_RESETCONTENT:
      plistbox_reset(window, s);
      return true;
    case PCTL_LB_GETCOUNT:
      *answer = plistbox_count(s);
      return true;
    case PCTL_LB_GETTEXT: {
      std::string* out = pctl_text_out_block(lparam);
      // Here and below, the comma form stores the error as the answer and then returns true: the
      // message was taken, though it failed.
      if (!plistbox_valid(s, index) || !out) return *answer = PCTL_LB_ERR, true;
      *out = plistbox_entry(s, index).text;
      *answer = static_cast<int32_t>(out->size());
      return true;
    }
    case PCTL_LB_GETTEXTLEN:
      *answer = plistbox_valid(s, index) ? static_cast<int32_t>(plistbox_entry(s, index).text.size()) : PCTL_LB_ERR;
      return true;
    case PCTL_LB_GETITEMDATA:
      *answer = plistbox_valid(s, index) ? plistbox_entry(s, index).data : PCTL_LB_ERR;
      return true;
    case PCTL_LB_SETITEMDATA:
      if (!plistbox_valid(s, index)) return *answer = PCTL_LB_ERR, true;
      plistbox_entry(s, index).data = lparam;
      plistbox_invalidate_row(window, s, index);
      return true;
    case PCTL_LB_FINDSTRING:
    case PCTL_LB_FINDSTRINGEXACT:
      *answer = plistbox_find(window, s, index, lparam, message == PCTL_LB_FINDSTRINGEXACT);
      return true;
    case PCTL_LB_SELECTSTRING: {
      // The search starts after index and takes a prefix match. Selecting from here, as from the
      // other messages of the program, sends no PCTL_LBN_SELCHANGE; that comes from mouse and
      // keyboard input.
      const int32_t i = plistbox_find(window, s, index, lparam, false);
      *answer = i;
      if (i == PCTL_LB_ERR) return true;
      if (single) {
        plistbox_set_cur(window, s, i);
      } else {
        plistbox_mark(window, s, i, true);
      }
      plistbox_set_caret(window, s, i);
      plistbox_show_row(window, s, i);
      return true;
    }
    case PCTL_LB_SETCURSEL:
      // An index of -1 is allowed and clears the selection; the caret and the scroll position then
      // stay where they were.
      if (!single || index < -1 || index >= plistbox_count(s)) return *answer = PCTL_LB_ERR, true;
      plistbox_set_cur(window, s, index);
      if (index >= 0) {
        plistbox_set_caret(window, s, index);
        plistbox_show_row(window, s, index);
      }
      *answer = index;
      return true;
    case PCTL_LB_GETCURSEL:
      *answer = single ? s.cur : (plistbox_count(s) > 0 ? s.caret : PCTL_LB_ERR);
      return true;
    case PCTL_LB_GETSEL:
      *answer = plistbox_valid(s, index) ? (plistbox_is_selected(window, s, index) ? 1 : 0) : PCTL_LB_ERR;
      return true;
    case PCTL_LB_SETSEL:
      // Here wparam is the on or off state and lparam the entry, with -1 for all of them. Marking
      // all leaves the caret alone; marking one moves it there.
      if (single || lparam < -1 || lparam >= plistbox_count(s)) return *answer = PCTL_LB_ERR, true;
      if (lparam == -1) {
        plistbox_mark_range(window, s, 0, plistbox_count(s) - 1, wparam != 0);
      } else {
        plistbox_mark(window, s, lparam, wparam != 0);
        plistbox_set_caret(window, s, lparam);
      }
      return true;
    case PCTL_LB_SELITEMRANGE: {
      if (single) return *answer = PCTL_LB_ERR, true;
      // Both ends are packed in lparam, the first in the low word and the last in the high word:
      // 0x00050002 covers entries 2 to 5. plistbox_mark_range sorts the ends and stops at the last
      // entry.
      const int32_t first = lparam & 0xFFFF;
      const int32_t last = (lparam >> 16) & 0xFFFF;
      plistbox_mark_range(window, s, first, last, wparam != 0);
      return true;
    }
    case PCTL_LB_GETSELCOUNT:
      *answer = single ? PCTL_LB_ERR : s.selected;
      return true;
    case PCTL_LB_GETSELITEMS: {
      std::vector<int32_t>* out = pctl_index_block(lparam);
      if (single || !out) return *answer = PCTL_LB_ERR, true;
      out->clear();
      // wparam is the most indexes the caller wants, so the list may hold more selected entries
      // than are given back. They come in the list's order.
      for (int32_t i = 0; i < plistbox_count(s) && out->size() < wparam; ++i) {
        if (plistbox_entry(s, i).selected) out->push_back(i);
      }
      *answer = static_cast<int32_t>(out->size());
      return true;
    }
    case PCTL_LB_SETANCHORINDEX:
      if (!plistbox_valid(s, index)) return *answer = PCTL_LB_ERR, true;
      s.anchor = index;
      return true;
    case PCTL_LB_GETANCHORINDEX:
      *answer = s.anchor;
      return true;
    case PCTL_LB_SETCARETINDEX:
      if (!plistbox_valid(s, index)) return *answer = PCTL_LB_ERR, true;
      plistbox_set_caret(window, s, index);
      plistbox_show_row(window, s, index);
      return true;
    case PCTL_LB_GETCARETINDEX:
      *answer = s.caret;
      return true;
    case PCTL_LB_GETTOPINDEX:
      *answer = s.top;
      return true;
    case PCTL_LB_SETTOPINDEX:
      // Index 0 is accepted for an empty list as well, so a caller can scroll to the top without
      // asking for the count. The top reached may be smaller than the index, as plistbox_set_top
      // clamps it.
      if (!plistbox_valid(s, index) && !(index == 0 && plistbox_count(s) == 0)) return *answer = PCTL_LB_ERR, true;
      plistbox_set_top(window, s, index);
      return true;
    case PCTL_LB_GETITEMRECT: {
      PRect* out = pctl_rect_block(lparam);
      if (!out || !(plistbox_valid(s, index) || (index == 0 && plistbox_count(s) == 0))) {
        return *answer = PCTL_LB_ERR, true;
      }
      *out = plistbox_row_rect(window, s, index);
      *answer = 1;
      return true;
    }
    case PCTL_LB_GETITEMHEIGHT:
      *answer = plistbox_item_height(s);
      return true;
    case PCTL_LB_SETITEMHEIGHT:
      // Heights from 1 to 255 are taken. A new height changes the page, so top is clamped again
      // and the bar gets its new page even when top stayed the same.
      if (lparam <= 0 || lparam > 255) return *answer = PCTL_LB_ERR, true;
      s.item_height = lparam;
      plistbox_set_top(window, s, s.top);
      if (s.redraw) ppaint_invalidate_rect(window, nullptr, false);
      plistbox_update_bar(window, s);
      return true;
    default:
      return false;
  }
}

}  // namespace

// The order of handling matters: creation and destruction first, then what pctl_common does for
// controls in general, then the PCTL_LB_* messages, then window messages and input, and the
// default procedure for the rest.
int32_t plistbox_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_CREATE:
      plistbox_create(window);
      return 0;
    case MSG_DESTROY:
      // The parent of an owner-drawn list is told of the remaining entries now, before the state
      // is erased at MSG_NCDESTROY, so it can let go of what it keeps for them.
      if (plistbox_owner_drawn(window)) plistbox_reset(window, plistbox_state(window));
      return pwin_default_proc(window, message, wparam, lparam);
    case MSG_NCDESTROY:
      g_plistbox_states.erase(window);
      break;
    default:
      break;
  }
  int32_t answer = 0;
  if (pctl_common(window, message, wparam, lparam, &answer)) {
    // The common code has taken the font, but the row height follows from it here. A height set by
    // the parent or by PCTL_LB_SETITEMHEIGHT still goes before the font's.
    if (message == MSG_SETFONT) {
      PlistboxState& s = plistbox_state(window);
      plistbox_measure_font(window, s);
      plistbox_set_top(window, s, s.top);
      plistbox_update_bar(window, s);
    }
    return answer;
  }
  PlistboxState& s = plistbox_state(window);
  if (plistbox_message(window, s, message, wparam, lparam, &answer)) return answer;
  switch (message) {
    case MSG_PAINT:
      plistbox_paint(window);
      return 0;
    case MSG_SIZE:
      if (pwin_is_window(s.bar)) {
        const PRect client = plistbox_client(window);
        // The bar is moved here because plistbox_update_bar places it only when it appears; a bar
        // that stays shown would otherwise keep its old place and height.
        pwin_set_pos(s.bar, client.right - PLISTBOX_BAR_WIDTH, 0, PLISTBOX_BAR_WIDTH, client.bottom);
      }
      // A taller window has a larger page, which can leave top too far down. With 20 entries, a
      // page growing from 6 to 10 brings a top of 14 back to 10.
      plistbox_set_top(window, s, s.top);
      plistbox_update_bar(window, s);
      return 0;
    case MSG_SETREDRAW:
      s.redraw = wparam != 0;
      // While redraw was off, entries and top went on changing without any painting or bar
      // updates, so turning it on brings the bar up to date and repaints the whole list.
      if (s.redraw) {
        plistbox_set_top(window, s, s.top);
        plistbox_update_bar(window, s);
        pctl_repaint(window);
      }
      return 0;
    case MSG_GETDLGCODE:
      // Tells a dialog that the list wants the arrow keys and characters for itself, which
      // plistbox_key and plistbox_letter need.
      return static_cast<int32_t>(PCTL_DLGC_WANTARROWS | PCTL_DLGC_WANTCHARS);
    case MSG_VSCROLL:
      plistbox_scroll(window, s, wparam);
      return 0;
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
      if (pwin_is_enabled(window)) plistbox_press(window, s, message, wparam, lparam);
      return 0;
    case MSG_MOUSEMOVE:
      // Moves count only after a press on an entry. wparam holds the keys held down, so Ctrl is
      // read afresh at each move.
      if (s.tracking) plistbox_track_to(window, s, plistbox_row_at(window, s, lparam), false, wparam);
      return 0;
    case MSG_LBUTTONUP:
      plistbox_release(window, s);
      return 0;
    case MSG_CANCELMODE:
      plistbox_release(window, s);
      return 0;
    case MSG_KEYDOWN:
      if (pwin_is_enabled(window)) plistbox_key(window, s, wparam);
      return 0;
    case MSG_CHAR:
      if (pwin_is_enabled(window)) plistbox_letter(window, s, static_cast<uint8_t>(wparam));
      return 0;
    case MSG_SETFOCUS:
      plistbox_invalidate_row(window, s, s.caret);
      // An empty list has no caret entry; its focus rectangle is drawn by a special case in
      // plistbox_paint, so the whole window is painted again.
      if (plistbox_count(s) == 0) ppaint_invalidate_rect(window, nullptr, false);
      pctl_notify(window, PCTL_LBN_SETFOCUS);
      return 0;
    case MSG_KILLFOCUS:
      // Ends a drag that is under way, so its selection change is told before the parent hears
      // that the focus has gone.
      plistbox_release(window, s);
      plistbox_invalidate_row(window, s, s.caret);
      if (plistbox_count(s) == 0) ppaint_invalidate_rect(window, nullptr, false);
      pctl_notify(window, PCTL_LBN_KILLFOCUS);
      return 0;
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}
