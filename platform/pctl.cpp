// The standard controls: "STATIC" (text or a system icon), push "BUTTON"s
// and single-line "EDIT" fields, each a window procedure over a small record
// per window kept here (font, press state, selection, limit, scroll).
//
// Invariants: an edit field's text is its window text (pwin_get_text), so
// code that reads or sets the window text directly stays right; the
// selection (anchor and caret, character offsets) is held within the text
// each time it is used, since the text may have been set behind the field's
// back. The caret (pcaret) is the field's while it has the focus. A control
// tells its parent by sending MSG_COMMAND once its own state is complete,
// and finds its record again afterwards, since the parent may have changed
// or destroyed it meanwhile.
#include "platform/pctl.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pcaret.h"
#include "platform/pclip.h"
#include "platform/pdc.h"
#include "platform/pinput.h"
#include "platform/pmem.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ppen.h"
#include "platform/pshape.h"
#include "platform/ptext.h"
#include "platform/pwin.h"

namespace {

// System colour elements the controls draw in.
constexpr int32_t kPctlColorWindow = 5;
constexpr int32_t kPctlColorWindowFrame = 6;
constexpr int32_t kPctlColorWindowText = 8;
constexpr int32_t kPctlColorHighlight = 13;
constexpr int32_t kPctlColorHighlightText = 14;
constexpr int32_t kPctlColorFace = 15;
constexpr int32_t kPctlColorShadow = 16;
constexpr int32_t kPctlColorGrayText = 17;
constexpr int32_t kPctlColorButtonText = 18;
constexpr int32_t kPctlColorButtonHighlight = 20;

// Pixels between an edit field's sides and its text, so that the caret at
// either end of a full field stays inside it.
constexpr int32_t kPctlEditMargin = 1;
// The focus rectangle's inset from a push button's sides (one more inside
// the default button's extra frame).
constexpr int32_t kPctlFocusInset = 3;
// The side of a system icon.
constexpr int32_t kPctlIconSize = 32;
// Texts passed by number: the last few stay readable, enough for a message
// sent while another is being handled.
constexpr size_t kPctlTextSlots = 16;

struct PctlState {
  GdiId font = 0;  // 0: the dialog font
  // Push buttons.
  bool pressed = false;   // drawn pressed
  bool tracking = false;  // the left button went down on it: it holds the capture
  bool space = false;     // Space went down on it
  // Edit fields; offsets in characters.
  int32_t anchor = 0;  // the selection's fixed end
  int32_t caret = 0;   // its moving end, where the caret is
  int32_t limit = PCTL_EDIT_MAX;
  int32_t scroll = 0;  // pixels of text scrolled off the left side
  bool modified = false;
  bool selecting = false;  // a drag of the left button is selecting
};

std::map<WindowId, PctlState> g_pctl_states;

struct PctlTextSlot {
  int32_t number = 0;
  std::string text;
};
std::array<PctlTextSlot, kPctlTextSlots> g_pctl_texts;
int32_t g_pctl_next_text = 1;

PctlState* pctl_find(WindowId window) {
  auto it = g_pctl_states.find(window);
  return it == g_pctl_states.end() ? nullptr : &it->second;
}

// The record of a live control; made when missing (a procedure put on a
// window after its creation).
PctlState& pctl_state(WindowId window) { return g_pctl_states[window]; }

GdiId pctl_font(WindowId window) {
  const PctlState* s = pctl_find(window);
  return s && s->font != 0 ? s->font : ptext_stock_font(PTextStock::kDialog);
}

bool pctl_has_focus(WindowId window) { return pwin_get_focus() == window; }

void pctl_notify(WindowId control, uint32_t notice) {
  WindowId parent = pwin_get_parent(control);
  if (parent == 0) return;
  uint32_t id = static_cast<uint32_t>(pwin_get_id(control)) & 0xFFFF;
  pwin_send(parent, MSG_COMMAND, id | notice << 16, static_cast<int32_t>(control));
}

// Repaints the whole control now.
void pctl_repaint(WindowId window) {
  ppaint_invalidate_rect(window, nullptr, true);
  ppaint_update_window(window);
}

// A memory device context with a font selected, for measuring text.
class PctlMeasure {
 public:
  explicit PctlMeasure(GdiId font) : dc_(pdc_create_memory(0)) { ptext_select_font(dc_, font); }
  ~PctlMeasure() { pdc_delete(dc_); }
  PctlMeasure(const PctlMeasure&) = delete;
  PctlMeasure& operator=(const PctlMeasure&) = delete;

  int32_t width(const std::string& text, size_t start, size_t count) const {
    if (count == 0 || start >= text.size()) return 0;
    count = std::min(count, text.size() - start);
    int32_t w = 0;
    int32_t h = 0;
    ptext_get_extent(dc_, text.data() + start, static_cast<int32_t>(count), &w, &h);
    return w;
  }
  int32_t height() const {
    PTextMetrics tm{};
    ptext_get_metrics(dc_, &tm);
    return tm.height;
  }

 private:
  GdiId dc_;
};

void pctl_fill(GdiId dc, const PRect& r, ColorRef color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  GdiId brush = pbrush_create_solid(color);
  pblt_fill_rect(dc, r, brush);
  pgdi_delete_object(brush);
}

// A one-pixel frame just inside r: top and left in one colour, bottom and
// right in the other.
void pctl_frame(GdiId dc, const PRect& r, ColorRef top_left, ColorRef bottom_right) {
  pctl_fill(dc, {r.left, r.top, r.right - 1, r.top + 1}, top_left);
  pctl_fill(dc, {r.left, r.top, r.left + 1, r.bottom - 1}, top_left);
  pctl_fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
  pctl_fill(dc, {r.right - 1, r.top, r.right, r.bottom}, bottom_right);
}

PRect pctl_inset(const PRect& r, int32_t by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// The dotted focus rectangle, drawn by inverting every other pixel of its
// outline.
void pctl_focus_rect(GdiId dc, const PRect& r) {
  if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
  static constexpr uint8_t kPctlDots[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  GdiId brush = pbrush_create_pattern_bytes(kPctlDots);
  GdiId old_brush = pdc_select_brush(dc, brush);
  ColorRef old_text = pdc_set_text_color(dc, 0x000000);  // 0 bits: black, left alone
  ColorRef old_back = pdc_set_bk_color(dc, 0xFFFFFF);    // 1 bits: white, inverting
  int32_t w = r.right - r.left;
  int32_t h = r.bottom - r.top;
  pblt_patblt(dc, r.left, r.top, w, 1, PBLT_PATINVERT);
  pblt_patblt(dc, r.left, r.bottom - 1, w, 1, PBLT_PATINVERT);
  pblt_patblt(dc, r.left, r.top + 1, 1, h - 2, PBLT_PATINVERT);
  pblt_patblt(dc, r.right - 1, r.top + 1, 1, h - 2, PBLT_PATINVERT);
  pdc_set_text_color(dc, old_text);
  pdc_set_bk_color(dc, old_back);
  pdc_select_brush(dc, old_brush);
  pgdi_delete_object(brush);
}

// A label as drawn: '&' marks the next character as the mnemonic (drawn
// underlined) and is not drawn itself; "&&" draws one '&'.
struct PctlLabel {
  std::string text;
  int32_t mnemonic = -1;  // offset in text of the underlined character
};

PctlLabel pctl_label(const std::string& raw) {
  PctlLabel out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '&') {
      if (i + 1 >= raw.size()) break;
      ++i;
      if (raw[i] != '&' && out.mnemonic < 0) out.mnemonic = static_cast<int32_t>(out.text.size());
    }
    out.text += raw[i];
  }
  return out;
}

// Draws count characters of the label from start at (x, y), underlining
// the mnemonic when it lies among them.
void pctl_draw_label_part(GdiId dc, const PctlMeasure& m, const PctlLabel& label, size_t start, size_t count,
                          int32_t x, int32_t y, ColorRef color) {
  if (count == 0) return;
  pdc_set_text_color(dc, color);
  ptext_out(dc, x, y, label.text.data() + start, static_cast<int32_t>(count));
  if (label.mnemonic < 0) return;
  size_t at = static_cast<size_t>(label.mnemonic);
  if (at < start || at >= start + count) return;
  PTextMetrics tm{};
  ptext_get_metrics(dc, &tm);
  int32_t left = x + m.width(label.text, start, at - start);
  int32_t right = left + m.width(label.text, at, 1);
  pctl_fill(dc, {left, y + tm.ascent + 1, right, y + tm.ascent + 2}, color);
}

struct PctlLine {
  size_t start;
  size_t count;
};

// Breaks the text into lines at most width pixels wide, at spaces and at
// line breaks ("\n" or "\r\n"); a word wider than a line stands alone on
// its line (and is cut where the control ends).
std::vector<PctlLine> pctl_wrap(const PctlMeasure& m, const std::string& text, int32_t width) {
  std::vector<PctlLine> lines;
  size_t pos = 0;
  for (;;) {
    size_t paragraph_end = text.find('\n', pos);
    if (paragraph_end == std::string::npos) paragraph_end = text.size();
    size_t end = paragraph_end;
    if (end > pos && text[end - 1] == '\r') --end;
    size_t start = pos;
    for (;;) {
      size_t fit = start;   // the end of what goes on this line
      size_t next = start;  // where the next line starts
      size_t i = start;
      while (i < end) {
        size_t word_end = i;
        while (word_end < end && text[word_end] != ' ') ++word_end;
        if (fit > start && m.width(text, start, word_end - start) > width) break;
        fit = word_end;
        i = word_end;
        while (i < end && text[i] == ' ') ++i;
        next = i;
      }
      lines.push_back({start, fit - start});
      if (next >= end) break;
      start = next;
    }
    if (paragraph_end >= text.size()) break;
    pos = paragraph_end + 1;
  }
  return lines;
}

// ---- STATIC ----

// The system icons, drawn in a 32-pixel square: a white cross on a red disc
// (stop), a question mark or an "i" on a white disc (question,
// information), an exclamation mark on a yellow triangle.
void pctl_draw_icon(GdiId dc, int32_t icon) {
  const char* mark = nullptr;
  ColorRef mark_color = pgdi_rgb(0, 0, 0);
  GdiId pen = ppen_create(PPEN_SOLID, 1, pgdi_rgb(0, 0, 0));
  GdiId old_pen = pdc_select_pen(dc, pen);
  GdiId brush = 0;
  switch (icon) {
    case PWIN_ICON_HAND:
      brush = pbrush_create_solid(pgdi_rgb(0xFF, 0, 0));
      break;
    case PWIN_ICON_QUESTION:
      brush = pbrush_create_solid(pgdi_rgb(0xFF, 0xFF, 0xFF));
      mark = "?";
      mark_color = pgdi_rgb(0, 0, 0xFF);
      break;
    case PWIN_ICON_EXCLAMATION:
      brush = pbrush_create_solid(pgdi_rgb(0xFF, 0xFF, 0));
      mark = "!";
      break;
    case PWIN_ICON_ASTERISK:
      brush = pbrush_create_solid(pgdi_rgb(0xFF, 0xFF, 0xFF));
      mark = "i";
      mark_color = pgdi_rgb(0, 0, 0xFF);
      break;
    default:
      break;
  }
  if (brush != 0) {
    GdiId old_brush = pdc_select_brush(dc, brush);
    if (icon == PWIN_ICON_EXCLAMATION) {
      const PPoint triangle[] = {{16, 1}, {30, 29}, {2, 29}};
      pshape_polygon(dc, triangle, 3);
    } else {
      pshape_ellipse(dc, 1, 1, kPctlIconSize - 1, kPctlIconSize - 1);
    }
    pdc_select_brush(dc, old_brush);
    pgdi_delete_object(brush);
  }
  if (icon == PWIN_ICON_HAND) {
    GdiId white = ppen_create(PPEN_SOLID, 3, pgdi_rgb(0xFF, 0xFF, 0xFF));
    pdc_select_pen(dc, white);
    pshape_move_to(dc, 10, 10, nullptr);
    pshape_line_to(dc, 22, 22);
    pshape_move_to(dc, 22, 10, nullptr);
    pshape_line_to(dc, 10, 22);
    pdc_select_pen(dc, pen);
    pgdi_delete_object(white);
  }
  pdc_select_pen(dc, old_pen);
  pgdi_delete_object(pen);
  if (!mark) return;
  PgdiFont description{};
  description.height = -20;
  description.weight = 700;
  std::strncpy(description.face, "Arial", sizeof description.face - 1);
  GdiId font = ptext_create_font(description);
  GdiId old_font = ptext_select_font(dc, font);
  int32_t w = 0;
  int32_t h = 0;
  ptext_get_extent(dc, mark, 1, &w, &h);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  pdc_set_text_color(dc, mark_color);
  int32_t y = icon == PWIN_ICON_EXCLAMATION ? 28 - h : (kPctlIconSize - h) / 2;
  ptext_out(dc, (kPctlIconSize - w) / 2, y, mark, 1);
  ptext_select_font(dc, old_font);
  pgdi_delete_object(font);
}

void pctl_paint_static(WindowId window) {
  PPaint paint{};
  GdiId dc = ppaint_begin(window, &paint);
  if (dc == 0) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  pctl_fill(dc, client, ppal_get_sys_color(kPctlColorFace));
  uint32_t align = pwin_get_style(window) & 0x0F;
  if (align == PCTL_SS_ICON) {
    pctl_draw_icon(dc, pwin_get_icon(window));
  } else {
    GdiId font = pctl_font(window);
    PctlMeasure m(font);
    ptext_select_font(dc, font);
    pdc_set_bk_mode(dc, PDC_TRANSPARENT);
    ColorRef color = ppal_get_sys_color(pwin_is_enabled(window) ? kPctlColorWindowText : kPctlColorGrayText);
    PctlLabel label = pctl_label(pwin_get_text(window));
    int32_t y = 0;
    for (const PctlLine& line : pctl_wrap(m, label.text, client.right)) {
      int32_t w = m.width(label.text, line.start, line.count);
      int32_t x = 0;
      if (align == PCTL_SS_CENTER) x = (client.right - w) / 2;
      if (align == PCTL_SS_RIGHT) x = client.right - w;
      pctl_draw_label_part(dc, m, label, line.start, line.count, x, y, color);
      y += m.height();
      if (y >= client.bottom) break;
    }
  }
  ppaint_end(window, paint);
}

// ---- BUTTON ----

bool pctl_is_default(WindowId window) { return (pwin_get_style(window) & 0x0F) == PCTL_BS_DEFPUSHBUTTON; }

void pctl_paint_button(WindowId window) {
  PPaint paint{};
  GdiId dc = ppaint_begin(window, &paint);
  if (dc == 0) return;
  const PctlState& s = pctl_state(window);
  PRect r{};
  pwin_get_client_rect(window, &r);
  const ColorRef face = ppal_get_sys_color(kPctlColorFace);
  const ColorRef black = ppal_get_sys_color(kPctlColorWindowFrame);
  const ColorRef shadow = ppal_get_sys_color(kPctlColorShadow);
  pctl_fill(dc, r, face);
  const bool is_default = pctl_is_default(window);
  PRect edge = r;
  if (is_default || s.pressed) {
    pctl_frame(dc, edge, black, black);
    edge = pctl_inset(edge, 1);
  }
  if (s.pressed) {
    pctl_frame(dc, edge, shadow, shadow);
  } else {
    pctl_frame(dc, edge, ppal_get_sys_color(kPctlColorButtonHighlight), black);
    pctl_frame(dc, pctl_inset(edge, 1), face, shadow);
  }

  GdiId font = pctl_font(window);
  PctlMeasure m(font);
  ptext_select_font(dc, font);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  PctlLabel label = pctl_label(pwin_get_text(window));
  int32_t w = m.width(label.text, 0, label.text.size());
  int32_t x = (r.right - w) / 2 + (s.pressed ? 1 : 0);
  int32_t y = (r.bottom - m.height()) / 2 + (s.pressed ? 1 : 0);
  ColorRef color = ppal_get_sys_color(pwin_is_enabled(window) ? kPctlColorButtonText : kPctlColorGrayText);
  pctl_draw_label_part(dc, m, label, 0, label.text.size(), x, y, color);
  if (pctl_has_focus(window)) pctl_focus_rect(dc, pctl_inset(r, kPctlFocusInset + (is_default ? 1 : 0)));
  ppaint_end(window, paint);
}

void pctl_set_pressed(WindowId window, bool pressed) {
  PctlState& s = pctl_state(window);
  if (s.pressed == pressed) return;
  s.pressed = pressed;
  pctl_repaint(window);
}

bool pctl_inside(WindowId window, int32_t lparam) {
  PRect r{};
  pwin_get_client_rect(window, &r);
  int32_t x = pmsg_point_x(lparam);
  int32_t y = pmsg_point_y(lparam);
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The press ends: the button comes up and, when the press counts, tells its
// parent it was clicked.
void pctl_release_button(WindowId window, bool click) {
  PctlState& s = pctl_state(window);
  s.tracking = false;
  s.space = false;
  if (pwin_get_capture() == window) pwin_release_capture();
  pctl_set_pressed(window, false);
  if (click) pctl_notify(window, PCTL_BN_CLICKED);
}

int32_t pctl_button_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);

// ---- EDIT ----

bool pctl_edit_readonly(WindowId window) { return pwin_get_style(window) & PCTL_ES_READONLY; }

struct PctlSelection {
  std::string text;
  int32_t start;
  int32_t end;
};

// The text and the selection held within it.
PctlSelection pctl_selection(WindowId window) {
  PctlState& s = pctl_state(window);
  PctlSelection out{pwin_get_text(window), 0, 0};
  int32_t length = static_cast<int32_t>(out.text.size());
  s.anchor = std::clamp(s.anchor, 0, length);
  s.caret = std::clamp(s.caret, 0, length);
  out.start = std::min(s.anchor, s.caret);
  out.end = std::max(s.anchor, s.caret);
  return out;
}

int32_t pctl_text_top(WindowId window, const PctlMeasure& m) {
  PRect client{};
  pwin_get_client_rect(window, &client);
  return std::max(0, (client.bottom - m.height()) / 2);
}

// The room for text: the client width less the margins.
int32_t pctl_edit_room(WindowId window) {
  PRect client{};
  pwin_get_client_rect(window, &client);
  return std::max(0, client.right - 2 * kPctlEditMargin);
}

// Scrolls (with ES_AUTOHSCROLL) so that the caret shows, by a quarter of
// the field more than it must so that typing does not scroll at each key,
// and puts the caret (when the field has it) where it belongs.
void pctl_place_caret(WindowId window) {
  PctlSelection sel = pctl_selection(window);
  PctlState& s = pctl_state(window);
  PctlMeasure m(pctl_font(window));
  int32_t x = m.width(sel.text, 0, static_cast<size_t>(s.caret));
  int32_t room = pctl_edit_room(window);
  if (!(pwin_get_style(window) & PCTL_ES_AUTOHSCROLL)) {
    s.scroll = 0;
  } else if (x < s.scroll) {
    s.scroll = std::max(0, x - room / 4);
  } else if (x > s.scroll + room) {
    s.scroll = x - room + room / 4;
  }
  if (pcaret_state().window == window) pcaret_set_pos(kPctlEditMargin + x - s.scroll, pctl_text_top(window, m));
}

// The selection, the text or the scroll changed: the caret follows and the
// field is drawn again.
void pctl_edit_changed_view(WindowId window) {
  pctl_place_caret(window);
  pctl_repaint(window);
}

// The character offset nearest the client x.
int32_t pctl_offset_at(WindowId window, int32_t x) {
  PctlSelection sel = pctl_selection(window);
  PctlMeasure m(pctl_font(window));
  int64_t target = int64_t{x} - kPctlEditMargin + pctl_state(window).scroll;
  int32_t low = 0;  // the last offset at or left of the target
  int32_t high = static_cast<int32_t>(sel.text.size());
  if (target <= 0) return 0;
  if (m.width(sel.text, 0, sel.text.size()) <= target) return high;
  while (low < high) {
    int32_t mid = low + (high - low + 1) / 2;
    if (m.width(sel.text, 0, static_cast<size_t>(mid)) <= target) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  int32_t left = m.width(sel.text, 0, static_cast<size_t>(low));
  int32_t right = m.width(sel.text, 0, static_cast<size_t>(low) + 1);
  return target - left > right - target ? low + 1 : low;
}

void pctl_set_selection(WindowId window, int32_t anchor, int32_t caret) {
  PctlState& s = pctl_state(window);
  s.anchor = anchor;
  s.caret = caret;
  pctl_edit_changed_view(window);
}

// Puts text in place of the selection, cut at its first line break, to the
// text limit and (without ES_AUTOHSCROLL) to what fits the field: what does
// not fit is dropped and the parent hears EN_MAXTEXT. The field is then
// modified and the parent hears EN_CHANGE. False when nothing changed.
bool pctl_replace_selection(WindowId window, std::string insert) {
  size_t line_break = insert.find_first_of("\r\n");
  if (line_break != std::string::npos) insert.resize(line_break);
  PctlSelection sel = pctl_selection(window);
  const PctlState& s = pctl_state(window);
  int64_t kept = static_cast<int64_t>(sel.text.size()) - (sel.end - sel.start);
  int64_t room = std::max<int64_t>(0, int64_t{s.limit} - kept);
  bool maxed = false;
  if (static_cast<int64_t>(insert.size()) > room) {
    insert.resize(static_cast<size_t>(room));
    maxed = true;
  }
  std::string head = sel.text.substr(0, static_cast<size_t>(sel.start));
  std::string tail = sel.text.substr(static_cast<size_t>(sel.end));
  if (!(pwin_get_style(window) & PCTL_ES_AUTOHSCROLL)) {
    PctlMeasure m(pctl_font(window));
    const int32_t width = pctl_edit_room(window);
    auto fits = [&](size_t count) {
      return m.width(head + insert.substr(0, count) + tail, 0, std::string::npos) <= width;
    };
    if (!insert.empty() && !fits(insert.size())) {
      size_t low = 0;  // the most characters known to fit
      size_t high = insert.size() - 1;
      while (low < high) {
        size_t mid = low + (high - low + 1) / 2;
        if (fits(mid)) {
          low = mid;
        } else {
          high = mid - 1;
        }
      }
      insert.resize(low);
      maxed = true;
    }
  }
  if (maxed) {
    pctl_notify(window, PCTL_EN_MAXTEXT);
    if (!pwin_is_window(window)) return false;
  }
  if (insert.empty() && sel.start == sel.end) return false;
  std::string text = head + insert + tail;
  pwin_set_text(window, text.c_str());
  PctlState& after = pctl_state(window);
  after.anchor = after.caret = sel.start + static_cast<int32_t>(insert.size());
  after.modified = true;
  pctl_edit_changed_view(window);
  pctl_notify(window, PCTL_EN_CHANGE);
  return true;
}

void pctl_delete_range(WindowId window, int32_t start, int32_t end) {
  PctlState& s = pctl_state(window);
  s.anchor = start;
  s.caret = end;
  pctl_replace_selection(window, "");
}

bool pctl_copy(WindowId window) {
  PctlSelection sel = pctl_selection(window);
  if (sel.start == sel.end || !pclip_open(window)) return false;
  bool done = false;
  if (pclip_empty()) {
    size_t count = static_cast<size_t>(sel.end - sel.start);
    MemHandle block = pmem_alloc(count + 1, PMEM_MOVABLE | PMEM_ZEROINIT);
    if (block != 0) {
      std::memcpy(pmem_lock(block), sel.text.data() + sel.start, count);
      pmem_unlock(block);
      done = pclip_set_data(PCLIP_TEXT, block);
      if (!done) pmem_free(block);
    }
  }
  pclip_close();
  return done;
}

// The text on the clipboard, up to its terminating zero; false when there
// is none or the clipboard cannot be opened.
bool pctl_clipboard_text(WindowId window, std::string* out) {
  if (!pclip_open(window)) return false;
  MemHandle block = pclip_get_data(PCLIP_TEXT);
  bool found = block != 0 && pmem_is_valid(block);
  if (found) {
    const char* bytes = static_cast<const char*>(pmem_lock(block));
    size_t size = pmem_size(block);
    *out = bytes ? std::string(bytes, strnlen(bytes, size)) : std::string();
    pmem_unlock(block);
  }
  pclip_close();
  return found;
}

// The word (a run of characters other than spaces, or a run of spaces)
// around the offset.
void pctl_select_word(WindowId window, int32_t at) {
  PctlSelection sel = pctl_selection(window);
  int32_t length = static_cast<int32_t>(sel.text.size());
  if (length == 0) return;
  int32_t probe = std::min(at, length - 1);
  bool space = sel.text[static_cast<size_t>(probe)] == ' ';
  int32_t start = probe;
  int32_t end = probe;
  while (start > 0 && (sel.text[static_cast<size_t>(start - 1)] == ' ') == space) --start;
  while (end < length && (sel.text[static_cast<size_t>(end)] == ' ') == space) ++end;
  pctl_set_selection(window, start, end);
}

void pctl_paint_edit(WindowId window) {
  PPaint paint{};
  GdiId dc = ppaint_begin(window, &paint);
  if (dc == 0) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  pctl_fill(dc, client, ppal_get_sys_color(kPctlColorWindow));
  PctlSelection sel = pctl_selection(window);
  const PctlState& s = pctl_state(window);
  GdiId font = pctl_font(window);
  PctlMeasure m(font);
  ptext_select_font(dc, font);
  const int32_t x0 = kPctlEditMargin - s.scroll;
  const int32_t y = pctl_text_top(window, m);
  const bool show_selection = sel.start < sel.end &&
                              (pctl_has_focus(window) || (pwin_get_style(window) & PCTL_ES_NOHIDESEL));
  const ColorRef color = ppal_get_sys_color(pwin_is_enabled(window) ? kPctlColorWindowText : kPctlColorGrayText);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  pdc_set_text_color(dc, color);
  const std::string& t = sel.text;
  if (!show_selection) {
    ptext_out(dc, x0, y, t.data(), static_cast<int32_t>(t.size()));
  } else {
    const size_t start = static_cast<size_t>(sel.start);
    const size_t end = static_cast<size_t>(sel.end);
    const int32_t x_start = x0 + m.width(t, 0, start);
    const int32_t x_end = x0 + m.width(t, 0, end);
    ptext_out(dc, x0, y, t.data(), static_cast<int32_t>(start));
    ptext_out(dc, x_end, y, t.data() + end, static_cast<int32_t>(t.size() - end));
    pctl_fill(dc, {x_start, y, x_end, y + m.height()}, ppal_get_sys_color(kPctlColorHighlight));
    pdc_set_text_color(dc, ppal_get_sys_color(kPctlColorHighlightText));
    ptext_out(dc, x_start, y, t.data() + start, static_cast<int32_t>(end - start));
  }
  ppaint_end(window, paint);
}

void pctl_edit_key(WindowId window, int vk) {
  const bool shift = pinput_key_down(VK_SHIFT);
  PctlSelection sel = pctl_selection(window);
  const PctlState& s = pctl_state(window);
  const int32_t length = static_cast<int32_t>(sel.text.size());
  int32_t to = s.caret;
  switch (vk) {
    case VK_LEFT:
      to = std::max(0, s.caret - 1);
      break;
    case VK_RIGHT:
      to = std::min(length, s.caret + 1);
      break;
    case VK_HOME:
      to = 0;
      break;
    case VK_END:
      to = length;
      break;
    case VK_DELETE:
      // Shift+Delete is the program's Cut, not a deletion.
      if (shift || pctl_edit_readonly(window)) return;
      if (sel.start < sel.end) {
        pctl_replace_selection(window, "");
      } else if (sel.start < length) {
        pctl_delete_range(window, sel.start, sel.start + 1);
      }
      return;
    default:
      return;
  }
  pctl_set_selection(window, shift ? s.anchor : to, to);
}

void pctl_edit_char(WindowId window, uint32_t character) {
  if (pctl_edit_readonly(window)) return;
  if (character == VK_BACK) {
    PctlSelection sel = pctl_selection(window);
    if (sel.start < sel.end) {
      pctl_replace_selection(window, "");
    } else if (sel.start > 0) {
      pctl_delete_range(window, sel.start - 1, sel.start);
    }
    return;
  }
  if (character < 0x20 || character == 0x7F || character > 0xFF) return;
  pctl_replace_selection(window, std::string(1, static_cast<char>(character)));
}

// ---- common ----

// What every control does alike; true when the message was taken (answer
// in *answer).
bool pctl_common(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam, int32_t* answer) {
  *answer = 0;
  switch (message) {
    case MSG_CREATE:
      pctl_state(window);
      return true;
    case MSG_NCDESTROY:
      g_pctl_states.erase(window);
      *answer = pwin_default_proc(window, message, wparam, lparam);
      return true;
    case MSG_ERASEBKGND:  // the paint fills the whole client area
      *answer = 1;
      return true;
    case MSG_SETFONT:
      pctl_state(window).font = static_cast<GdiId>(wparam);
      if (lparam != 0) pctl_repaint(window);
      return true;
    case MSG_GETFONT:
      *answer = static_cast<int32_t>(pctl_font(window));
      return true;
    case MSG_ENABLE:
      pctl_repaint(window);
      return true;
    case MSG_GETTEXTLENGTH:
      *answer = static_cast<int32_t>(pwin_get_text(window).size());
      return true;
    case MSG_SETTEXT: {
      const char* text = lparam == 0 ? "" : pctl_text_from_param(lparam);
      if (!text) return true;  // names no text: nothing to set
      pwin_set_text(window, text);
      pctl_repaint(window);
      *answer = 1;
      return true;
    }
    default:
      return false;
  }
}

int32_t pctl_static_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  int32_t answer = 0;
  if (pctl_common(window, message, wparam, lparam, &answer)) return answer;
  switch (message) {
    case MSG_PAINT:
      pctl_paint_static(window);
      return 0;
    case MSG_GETDLGCODE:
      return static_cast<int32_t>(PCTL_DLGC_STATIC);
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

int32_t pctl_button_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  int32_t answer = 0;
  if (pctl_common(window, message, wparam, lparam, &answer)) return answer;
  switch (message) {
    case MSG_PAINT:
      pctl_paint_button(window);
      return 0;
    case MSG_GETDLGCODE:
      return static_cast<int32_t>(PCTL_DLGC_BUTTON |
                                  (pctl_is_default(window) ? PCTL_DLGC_DEFPUSHBUTTON : PCTL_DLGC_UNDEFPUSHBUTTON));
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
      if (!pctl_has_focus(window)) pwin_set_focus(window);
      if (!pwin_is_window(window)) return 0;
      pwin_set_capture(window);
      pctl_state(window).tracking = true;
      pctl_set_pressed(window, true);
      return 0;
    case MSG_MOUSEMOVE:
      if (pctl_state(window).tracking) pctl_set_pressed(window, pctl_inside(window, lparam));
      return 0;
    case MSG_LBUTTONUP:
      if (pctl_state(window).tracking) pctl_release_button(window, pctl_inside(window, lparam));
      return 0;
    case MSG_KEYDOWN:
      if (wparam == VK_SPACE && !pctl_state(window).tracking) {
        pctl_state(window).space = true;
        pctl_set_pressed(window, true);
      }
      return 0;
    case MSG_KEYUP:
      if (wparam == VK_SPACE && pctl_state(window).space) pctl_release_button(window, true);
      return 0;
    case MSG_SETFOCUS:
      pctl_repaint(window);
      return 0;
    case MSG_KILLFOCUS: {
      // A press in progress is given up.
      const PctlState& s = pctl_state(window);
      if (s.tracking || s.space) {
        pctl_release_button(window, false);
      } else {
        pctl_repaint(window);
      }
      return 0;
    }
    case PCTL_BM_CLICK:
      if (pwin_is_enabled(window)) pctl_notify(window, PCTL_BN_CLICKED);
      return 0;
    case PCTL_BM_GETSTATE:
      return static_cast<int32_t>((pctl_state(window).pressed ? PCTL_BST_PUSHED : 0) |
                                  (pctl_has_focus(window) ? PCTL_BST_FOCUS : 0));
    case PCTL_BM_SETSTATE:
      pctl_set_pressed(window, wparam != 0);
      return 0;
    case PCTL_BM_GETCHECK:
    case PCTL_BM_SETCHECK:  // a push button is never checked
      return 0;
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

int32_t pctl_edit_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_SETTEXT) {
    const char* text = lparam == 0 ? "" : pctl_text_from_param(lparam);
    if (!text) return 0;
    pwin_set_text(window, text);
    PctlState& s = pctl_state(window);
    s.anchor = s.caret = s.scroll = 0;
    s.modified = false;
    pctl_edit_changed_view(window);
    pctl_notify(window, PCTL_EN_CHANGE);
    return 1;
  }
  int32_t answer = 0;
  if (pctl_common(window, message, wparam, lparam, &answer)) {
    if (message == MSG_SETFONT && pcaret_state().window == window) {
      // A caret of the new font's height.
      pcaret_create(window, 1, PctlMeasure(pctl_font(window)).height());
      pctl_place_caret(window);
      pcaret_show();
    }
    return answer;
  }
  switch (message) {
    case MSG_PAINT:
      pctl_paint_edit(window);
      return 0;
    case MSG_GETDLGCODE:
      return static_cast<int32_t>(PCTL_DLGC_WANTCHARS | PCTL_DLGC_HASSETSEL | PCTL_DLGC_WANTARROWS);
    case MSG_SETFOCUS:
      pcaret_create(window, 1, PctlMeasure(pctl_font(window)).height());
      pctl_place_caret(window);
      pcaret_show();
      pctl_repaint(window);
      pctl_notify(window, PCTL_EN_SETFOCUS);
      return 0;
    case MSG_KILLFOCUS:
      if (pcaret_state().window == window) pcaret_destroy();
      if (pctl_state(window).selecting && pwin_get_capture() == window) pwin_release_capture();
      pctl_state(window).selecting = false;
      pctl_repaint(window);
      pctl_notify(window, PCTL_EN_KILLFOCUS);
      return 0;
    case MSG_SIZE:
      pctl_edit_changed_view(window);
      return 0;
    case MSG_CHAR:
      pctl_edit_char(window, wparam);
      return 0;
    case MSG_KEYDOWN:
      pctl_edit_key(window, static_cast<int>(wparam));
      return 0;
    case MSG_LBUTTONDOWN: {
      if (!pctl_has_focus(window)) pwin_set_focus(window);
      if (!pwin_is_window(window)) return 0;
      int32_t at = pctl_offset_at(window, pmsg_point_x(lparam));
      PctlState& s = pctl_state(window);
      s.selecting = true;
      pwin_set_capture(window);
      pctl_set_selection(window, (wparam & MK_SHIFT) ? s.anchor : at, at);
      return 0;
    }
    case MSG_MOUSEMOVE:
      if (pctl_state(window).selecting && pwin_get_capture() == window) {
        pctl_set_selection(window, pctl_state(window).anchor, pctl_offset_at(window, pmsg_point_x(lparam)));
      }
      return 0;
    case MSG_LBUTTONUP:
      if (pctl_state(window).selecting) {
        pctl_state(window).selecting = false;
        if (pwin_get_capture() == window) pwin_release_capture();
      }
      return 0;
    case MSG_LBUTTONDBLCLK:
      if (!pctl_has_focus(window)) pwin_set_focus(window);
      if (pwin_is_window(window)) pctl_select_word(window, pctl_offset_at(window, pmsg_point_x(lparam)));
      return 0;
    case MSG_CUT:
      if (!pctl_edit_readonly(window) && pctl_copy(window)) pctl_replace_selection(window, "");
      return 0;
    case MSG_COPY:
      pctl_copy(window);
      return 0;
    case MSG_PASTE: {
      std::string text;
      if (!pctl_edit_readonly(window) && pctl_clipboard_text(window, &text)) pctl_replace_selection(window, text);
      return 0;
    }
    case MSG_CLEAR:
      if (!pctl_edit_readonly(window)) pctl_replace_selection(window, "");
      return 0;
    case PCTL_EM_GETSEL: {
      PctlSelection sel = pctl_selection(window);
      return static_cast<int32_t>(static_cast<uint32_t>(sel.start) | static_cast<uint32_t>(sel.end) << 16);
    }
    case PCTL_EM_SETSEL: {
      PctlSelection sel = pctl_selection(window);
      const int32_t length = static_cast<int32_t>(sel.text.size());
      const int32_t start = static_cast<int32_t>(wparam);
      if (start < 0) {  // no selection: the caret stays
        pctl_set_selection(window, pctl_state(window).caret, pctl_state(window).caret);
      } else {
        pctl_set_selection(window, std::min(start, length), lparam < 0 ? length : std::min(lparam, length));
      }
      return 1;
    }
    case PCTL_EM_REPLACESEL: {
      const char* text = lparam == 0 ? "" : pctl_text_from_param(lparam);
      if (text) pctl_replace_selection(window, text);
      return 0;
    }
    case PCTL_EM_SCROLLCARET:
      pctl_edit_changed_view(window);
      return 1;
    case PCTL_EM_LIMITTEXT:
      pctl_state(window).limit =
          wparam == 0 ? PCTL_EDIT_MAX : static_cast<int32_t>(std::min<uint32_t>(wparam, INT32_MAX));
      return 0;
    case PCTL_EM_GETMODIFY:
      return pctl_state(window).modified ? 1 : 0;
    case PCTL_EM_SETMODIFY:
      pctl_state(window).modified = wparam != 0;
      return 0;
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

}  // namespace

void pctl_register_classes() {
  // Registering an existing name fails and changes nothing, so a second
  // call leaves the classes as they are.
  pwin_register_class({"STATIC", pctl_static_proc, 0, PWIN_CURSOR_ARROW, 0, 0, 0, 0, 0});
  pwin_register_class({"BUTTON", pctl_button_proc, PWIN_CLASS_DBLCLKS, PWIN_CURSOR_ARROW, 0, 0, 0, 0, 0});
  pwin_register_class({"EDIT", pctl_edit_proc, PWIN_CLASS_DBLCLKS, PWIN_CURSOR_IBEAM, 0, 0, 0, 0, 0});
}

int32_t pctl_text_param(const char* text) {
  if (!text) return 0;
  int32_t number = g_pctl_next_text;
  g_pctl_next_text = number == INT32_MAX ? 1 : number + 1;
  PctlTextSlot& slot = g_pctl_texts[static_cast<size_t>(number) % kPctlTextSlots];
  slot.number = number;
  slot.text = text;
  return number;
}

const char* pctl_text_from_param(int32_t lparam) {
  if (lparam <= 0) return nullptr;
  const PctlTextSlot& slot = g_pctl_texts[static_cast<size_t>(lparam) % kPctlTextSlots];
  return slot.number == lparam ? slot.text.c_str() : nullptr;
}

void pctl_set_text(WindowId control, const char* text) {
  if (!text) text = "";
  // A window whose procedure does not take the text (answers 0) gets it as
  // its window text, as the default procedure would give it.
  if (pwin_send(control, MSG_SETTEXT, 0, pctl_text_param(text)) == 0 && pwin_is_window(control)) {
    pwin_set_text(control, text);
  }
}

std::string pctl_get_text(WindowId control) { return pwin_get_text(control); }
