// The "edit" control: single-line and multi-line text fields.
//
// The text is the window's text (pwin_get_text); the control keeps beside
// it only the selection, the view, the one undo step and the text limit,
// and holds the selection within the text each time it reads it, so a text
// set from outside never leaves it pointing past the end. A multi-line
// field keeps its line breaks as "\r\n" (a typed Enter inserts them) and,
// unless it scrolls sideways (ES_AUTOHSCROLL), wraps its lines at spaces to
// its width; made with PCTL_WS_VSCROLL it holds a vertical scroll bar (a
// "SCROLLBAR" child along its right side) that follows and drives its view.
// The parent may destroy the field while it hears a notice: after each
// pctl_notify the field checks that it is still there before going on.
#include "platform/pedit.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/pcaret.h"
#include "platform/pclip.h"
#include "platform/pcp1252.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/peditln.h"
#include "platform/pinput.h"
#include "platform/pmem.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"

namespace {

// Pixels between an edit field's sides and its text, so that the caret at
// either end of a full field stays inside it.
constexpr int32_t kPeditMargin = 1;
// The width of a multi-line field's vertical scroll bar: the usual width of
// the system's scroll bars.
constexpr int32_t kPeditBarWidth = 16;

// The text and selection as they were before the last change, for undo.
struct PeditUndo {
  std::string text;
  int32_t anchor = 0;
  int32_t caret = 0;
};

struct PeditState {
  // Offsets in characters.
  int32_t anchor = 0;  // the selection's fixed end
  int32_t caret = 0;   // its moving end, where the caret is
  int32_t limit = PCTL_EDIT_MAX;
  int32_t scroll = 0;   // pixels of text scrolled off the left side
  int32_t top = 0;      // the first line shown (multi-line)
  int32_t goal_x = -1;  // the x in the text that Up and Down keep; -1: none yet
  bool modified = false;
  bool selecting = false;  // a drag of the left button is selecting
  bool typing = false;     // the last change was a typed character: the next joins its undo step
  bool can_undo = false;
  bool redraw = true;  // false while MSG_SETREDRAW holds the drawing
  PeditUndo undo;
  WindowId bar = 0;  // the vertical scroll bar, 0 without one
  // What the bar was last told (count, visible, top), so it is told changes only.
  int32_t bar_told[3] = {-1, -1, -1};
  // The lines as last laid out, and what they were laid out for.
  std::vector<PeditLine> lines;
  std::string laid_text;
  int32_t laid_width = -1;
  GdiId laid_font = 0;
  bool laid_wrap = false;
  // What the rows on the screen show (or will once the pending paint is
  // done): a key per row of the text area, and the look they share. A
  // change then draws only the rows whose key changed, after moving the
  // pixels of rows that only moved up or down (a log growing at its end
  // draws only its new lines). Empty: nothing known, draw it all.
  std::vector<std::string> shown_rows;
  std::vector<int32_t> shown_look;
};

std::map<WindowId, PeditState> g_pedit_states;

PeditState& pedit_state(WindowId window) { return g_pedit_states[window]; }


bool pedit_has_style(WindowId window, uint32_t bits) { return (pwin_get_style(window) & bits) != 0; }
bool pedit_readonly(WindowId window) { return pedit_has_style(window, PCTL_ES_READONLY); }
bool pedit_multiline(WindowId window) { return pedit_has_style(window, PCTL_ES_MULTILINE); }
bool pedit_password(WindowId window) {
  return pedit_has_style(window, PCTL_ES_PASSWORD) && !pedit_multiline(window);
}
// Whether the view follows the caret sideways; otherwise a multi-line field
// wraps its lines and a single-line one takes only what fits.
bool pedit_sideways(WindowId window) { return pedit_has_style(window, PCTL_ES_AUTOHSCROLL); }

bool pedit_line_break_at(const std::string& text, int32_t at) {
  return at >= 0 && static_cast<size_t>(at) + 1 < text.size() && text[static_cast<size_t>(at)] == '\r' &&
         text[static_cast<size_t>(at) + 1] == '\n';
}

// Where the lines go, in client coordinates: the client area less the
// margins and the scroll bar; a single line is centred in the height.
struct PeditBox {
  PRect text;
  int32_t line_height;
  int32_t visible;  // whole lines that show, at least one
};

// The field as it stands: its text, the selection held within it, its
// lines and where they go.
struct PeditView {
  std::string text;
  std::string shown;  // as drawn and measured (a password field's stars)
  int32_t start;
  int32_t end;
  std::vector<PeditLine> lines;
  PeditBox box;

  int32_t length() const { return static_cast<int32_t>(text.size()); }
  int32_t count() const { return static_cast<int32_t>(lines.size()); }
  int32_t line_of(int32_t offset) const { return peditln_line_of(lines, offset); }
};

PeditBox pedit_box(WindowId window, const PctlMeasure& m) {
  PRect client{};
  pwin_get_client_rect(window, &client);
  const int32_t right = client.right - (pedit_state(window).bar != 0 ? kPeditBarWidth : 0);
  PeditBox box{};
  box.line_height = std::max(1, m.height());
  if (pedit_multiline(window)) {
    box.text = {kPeditMargin, kPeditMargin, std::max(kPeditMargin, right - kPeditMargin),
                std::max(kPeditMargin, client.bottom - kPeditMargin)};
    box.visible = std::max(1, (box.text.bottom - box.text.top) / box.line_height);
  } else {
    const int32_t top = std::max(0, (client.bottom - box.line_height) / 2);
    box.text = {kPeditMargin, top, std::max(kPeditMargin, right - kPeditMargin), top + box.line_height};
    box.visible = 1;
  }
  return box;
}

// The lines of a new text laid out again only where they can differ from
// the last layout: a text that adds to the end of the last one keeps every
// line before the last one's last (a line depends only on where it
// starts); a text that is the last one less a start ending in a line break
// keeps the lines after it, moved back. Any other change lays it all out.
void pedit_relayout(const PctlMeasure& m, const std::string& text, int32_t width, bool wrap, PeditState* s) {
  const std::string& old = s->laid_text;
  std::vector<PeditLine>& lines = s->lines;
  const bool split_break = !old.empty() && old.back() == '\r';  // a "\r\n" may be completed
  if (!split_break && text.size() >= old.size() && text.compare(0, old.size(), old) == 0) {
    const int32_t from = lines.back().start;
    lines.pop_back();
    for (PeditLine line : peditln_layout(m, text.substr(static_cast<size_t>(from)), width, wrap)) {
      lines.push_back({line.start + from, line.end + from, line.next + from});
    }
  } else if (text.size() < old.size() && old.compare(old.size() - text.size(), text.size(), text) == 0) {
    const auto cut = static_cast<int32_t>(old.size() - text.size());
    const auto at = std::find_if(lines.begin(), lines.end(), [cut](const PeditLine& l) { return l.start == cut; });
    const bool after_break = at != lines.begin() && at != lines.end() && std::prev(at)->end < std::prev(at)->next &&
                             old[static_cast<size_t>(cut) - 1] == '\n';
    if (after_break) {
      lines.erase(lines.begin(), at);
      for (PeditLine& line : lines) line = {line.start - cut, line.end - cut, line.next - cut};
    } else {
      lines = peditln_layout(m, text, width, wrap);
    }
  } else {
    lines = peditln_layout(m, text, width, wrap);
  }
  s->laid_text = text;
}

PeditView pedit_view(WindowId window, const PctlMeasure& m) {
  PeditState& s = pedit_state(window);
  PeditView v{pwin_get_text(window), "", 0, 0, {}, pedit_box(window, m)};
  v.shown = pedit_password(window) ? std::string(v.text.size(), '*') : v.text;
  const int32_t length = v.length();
  s.anchor = std::clamp(s.anchor, 0, length);
  s.caret = std::clamp(s.caret, 0, length);
  v.start = std::min(s.anchor, s.caret);
  v.end = std::max(s.anchor, s.caret);
  if (!pedit_multiline(window)) {
    v.lines = {{0, length, length}};
    return v;
  }
  const int32_t width = v.box.text.right - v.box.text.left;
  const bool wrap = !pedit_sideways(window);
  const GdiId font = pctl_font(window);
  if (s.laid_width != width || s.laid_font != font || s.laid_wrap != wrap || s.lines.empty()) {
    s.lines = peditln_layout(m, v.shown, width, wrap);
    s.laid_text = v.shown;
    s.laid_width = width;
    s.laid_font = font;
    s.laid_wrap = wrap;
  } else if (s.laid_text != v.shown) {
    pedit_relayout(m, v.shown, width, wrap, &s);
  }
  v.lines = s.lines;
  return v;
}

// Whether the field shows the selection now.
bool pedit_shows_selection(WindowId window, const PeditView& v) {
  return v.start < v.end && (pctl_has_focus(window) || pedit_has_style(window, PCTL_ES_NOHIDESEL));
}

// What the rows draw with, beside their text: the area, the sideways
// scroll, the font and the colours. Rows drawn with another look are all
// drawn again.
std::vector<int32_t> pedit_look(WindowId window, const PeditView& v) {
  PRect client{};
  pwin_get_client_rect(window, &client);
  const PeditState& s = pedit_state(window);
  return {client.right,     client.bottom,      v.box.text.left,
          v.box.text.top,   v.box.text.right,   v.box.line_height,
          s.scroll,         s.bar != 0 ? 1 : 0, static_cast<int32_t>(pctl_font(window)),
          pwin_is_enabled(window) ? 1 : 0,      pedit_readonly(window) ? 1 : 0};
}

// The key of each row of the text area from the first line shown down to
// the client's bottom: the row's text, and where the selection cuts it
// when it shows. Rows past the text have the empty key.
std::vector<std::string> pedit_row_keys(WindowId window, const PeditView& v) {
  PRect client{};
  pwin_get_client_rect(window, &client);
  const PeditState& s = pedit_state(window);
  const int32_t h = v.box.line_height;
  const int32_t room = std::max(0, client.bottom - v.box.text.top);
  const int32_t rows = (room + h - 1) / h;
  const bool selection = pedit_shows_selection(window, v);
  std::vector<std::string> keys(static_cast<size_t>(rows));
  for (int32_t row = 0; row < rows && s.top + row < v.count(); ++row) {
    const PeditLine& line = v.lines[static_cast<size_t>(s.top + row)];
    std::string& key = keys[static_cast<size_t>(row)];
    key.assign(v.shown, static_cast<size_t>(line.start), static_cast<size_t>(line.end - line.start));
    key += '\n';  // no shown text holds one: the cuts below never read as text
    if (selection && v.end > line.start && v.start <= line.end) {
      key += std::to_string(std::clamp(v.start, line.start, line.end) - line.start) + ',' +
             std::to_string(std::clamp(v.end, line.start, line.end) - line.start);
    }
  }
  return keys;
}

// The move (in rows, up when positive) that keeps the most rows of the old
// keys in the new, counting only rows with text; 0 when none would stay.
int32_t pedit_best_shift(const std::vector<std::string>& old_rows, const std::vector<std::string>& new_rows) {
  const auto count = static_cast<int32_t>(new_rows.size());
  auto kept = [&](int32_t shift) {
    int32_t same = 0;
    for (int32_t row = std::max(0, -shift); row < count && row + shift < count; ++row) {
      const std::string& key = new_rows[static_cast<size_t>(row)];
      if (!key.empty() && key == old_rows[static_cast<size_t>(row + shift)]) ++same;
    }
    return same;
  };
  int32_t best = 0;
  int32_t best_kept = kept(0);
  // Only moves that put some old row's text where a new row's is can keep
  // anything: those where the first row of either lines up with the other.
  for (int32_t at = 1; at < count; ++at) {
    for (const int32_t shift : {at, -at}) {
      const std::string& a = shift > 0 ? old_rows[static_cast<size_t>(at)] : new_rows[static_cast<size_t>(at)];
      const std::string& b = shift > 0 ? new_rows[0] : old_rows[0];
      if (a.empty() || a != b) continue;
      const int32_t n = kept(shift);
      if (n > best_kept) {
        best = shift;
        best_kept = n;
      }
    }
  }
  return best_kept > 0 ? best : 0;
}

// Draws the field again now, unless its drawing is held: lifting the hold
// draws it once. Only what changed is drawn (see shown_rows).
void pedit_repaint(WindowId window) {
  PeditState& s = pedit_state(window);
  if (!s.redraw) return;
  if (!pedit_multiline(window)) {
    pctl_repaint(window);
    return;
  }
  PctlMeasure m(pctl_font(window));
  const PeditView v = pedit_view(window, m);
  std::vector<int32_t> look = pedit_look(window, v);
  std::vector<std::string> rows = pedit_row_keys(window, v);
  PeditState& after = pedit_state(window);
  if (look != after.shown_look || rows.size() != after.shown_rows.size()) {
    after.shown_look = std::move(look);
    after.shown_rows = std::move(rows);
    pctl_repaint(window);
    return;
  }
  PRect client{};
  pwin_get_client_rect(window, &client);
  const int32_t right = client.right - (after.bar != 0 ? kPeditBarWidth : 0);
  const int32_t h = v.box.line_height;
  const int32_t top = v.box.text.top;
  const auto count = static_cast<int32_t>(rows.size());
  const int32_t shift = pedit_best_shift(after.shown_rows, rows);
  if (shift != 0) {
    const PRect area{client.left, top, right, client.bottom};
    ppaint_scroll(window, 0, -shift * h, &area, &area);
  }
  for (int32_t row = 0; row < count; ++row) {
    const int32_t from = row + shift;  // the old row whose pixels are here now
    const bool kept = from >= 0 && from < count && rows[static_cast<size_t>(row)] == after.shown_rows[static_cast<size_t>(from)];
    // A row cut by the client's bottom came up only in part.
    const bool whole = top + (from + 1) * h <= client.bottom;
    if (kept && (whole || shift == 0)) continue;
    const PRect rect{client.left, top + row * h, right, std::min(client.bottom, top + (row + 1) * h)};
    ppaint_invalidate_rect(window, &rect, true);
  }
  after.shown_rows = std::move(rows);
  ppaint_update_window(window);
}

// Pixels from the start of its line to the offset.
int32_t pedit_x_of(const PctlMeasure& m, const PeditView& v, int32_t offset) {
  const PeditLine& line = v.lines[static_cast<size_t>(v.line_of(offset))];
  int32_t count = std::min(offset, line.end) - line.start;
  return count <= 0 ? 0 : m.width(v.shown, static_cast<size_t>(line.start), static_cast<size_t>(count));
}

// The last offset the caret takes on a line: its end, but before the
// space a wrapped line was broken after (its end is the next line's start).
int32_t pedit_line_last(const PeditView& v, int32_t index) {
  const PeditLine& line = v.lines[static_cast<size_t>(index)];
  const bool wrapped = line.next == line.end && index + 1 < v.count();
  if (wrapped && line.end > line.start && v.text[static_cast<size_t>(line.end) - 1] == ' ') return line.end - 1;
  return line.end;
}

// The offset on the line nearest the x (pixels from the line's start).
int32_t pedit_offset_in_line(const PctlMeasure& m, const PeditView& v, int32_t index, int64_t target) {
  const int32_t first = v.lines[static_cast<size_t>(index)].start;
  const int32_t last = pedit_line_last(v, index);
  auto x_at = [&](int32_t offset) {
    return m.width(v.shown, static_cast<size_t>(first), static_cast<size_t>(offset - first));
  };
  if (target <= 0) return first;
  if (x_at(last) <= target) return last;
  int32_t low = first;  // the last offset at or left of the target
  int32_t high = last;
  while (low < high) {
    int32_t mid = low + (high - low + 1) / 2;
    if (x_at(mid) <= target) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return target - x_at(low) > x_at(low + 1) - target ? low + 1 : low;
}

// The line at the client y (lines above or below the view included).
int32_t pedit_line_at(WindowId window, const PeditView& v, int32_t y) {
  if (!pedit_multiline(window)) return 0;
  const int32_t h = v.box.line_height;
  const int32_t dy = y - v.box.text.top;
  const int32_t rows = dy < 0 ? (dy - h + 1) / h : dy / h;
  return std::clamp(pedit_state(window).top + rows, 0, v.count() - 1);
}

// The character offset nearest the client point.
int32_t pedit_offset_at(WindowId window, int32_t x, int32_t y) {
  PctlMeasure m(pctl_font(window));
  PeditView v = pedit_view(window, m);
  int64_t target = int64_t{x} - v.box.text.left + pedit_state(window).scroll;
  return pedit_offset_in_line(m, v, pedit_line_at(window, v, y), target);
}

int32_t pedit_most_top(const PeditView& v) { return std::max(0, v.count() - v.box.visible); }

// Tells the scroll bar the lines, the page and the first line shown.
void pedit_tell_bar(WindowId window, const PeditView& v) {
  PeditState& s = pedit_state(window);
  if (s.bar == 0 || !s.redraw || !pwin_is_window(s.bar)) return;
  const int32_t told[3] = {v.count(), v.box.visible, s.top};
  if (std::equal(told, told + 3, s.bar_told)) return;
  std::copy(told, told + 3, s.bar_told);
  PCtlScrollInfo info{PCTL_SIF_RANGE | PCTL_SIF_PAGE | PCTL_SIF_POS, 0, v.count() - 1,
                      static_cast<uint32_t>(v.box.visible), s.top, 0};
  int32_t param = pctl_scroll_info_param(&info);
  pwin_send(s.bar, PCTL_SBM_SETSCROLLINFO, 1, param);
  pctl_release_param(param);
}

// Puts the caret (when the field has it) at the caret's line and x, and
// brings the scroll bar up to date.
void pedit_place_caret(WindowId window, const PctlMeasure& m, const PeditView& v) {
  const PeditState& s = pedit_state(window);
  if (pcaret_state().window == window) {
    const int32_t line = v.line_of(s.caret);
    pcaret_set_pos(v.box.text.left + pedit_x_of(m, v, s.caret) - s.scroll,
                   v.box.text.top + (line - s.top) * v.box.line_height);
  }
  pedit_tell_bar(window, v);
}

// Scrolls so that the caret shows: sideways (with ES_AUTOHSCROLL) by a
// quarter of the field more than it must, so that typing does not scroll at
// each key; up or down by as few lines as it must.
void pedit_scroll_to_caret(WindowId window, const PctlMeasure& m, const PeditView& v) {
  PeditState& s = pedit_state(window);
  const int32_t x = pedit_x_of(m, v, s.caret);
  const int32_t room = v.box.text.right - v.box.text.left;
  if (!pedit_sideways(window)) {
    s.scroll = 0;
  } else if (x < s.scroll) {
    s.scroll = std::max(0, x - room / 4);
  } else if (x > s.scroll + room) {
    s.scroll = x - room + room / 4;
  }
  const int32_t line = v.line_of(s.caret);
  if (line < s.top) s.top = line;
  if (line >= s.top + v.box.visible) s.top = line - v.box.visible + 1;
  s.top = std::clamp(s.top, 0, pedit_most_top(v));
}

// The selection, the text or the size changed: the view follows the caret
// and the field is drawn again.
void pedit_changed_view(WindowId window) {
  PctlMeasure m(pctl_font(window));
  PeditView v = pedit_view(window, m);
  pedit_scroll_to_caret(window, m, v);
  pedit_place_caret(window, m, v);
  pedit_repaint(window);
}

// Shows the lines from top on (held within the text), leaving the caret
// where it is, in view or not. True when the view moved.
bool pedit_scroll_view(WindowId window, int32_t top, int32_t scroll) {
  PctlMeasure m(pctl_font(window));
  PeditView v = pedit_view(window, m);
  PeditState& s = pedit_state(window);
  top = std::clamp(top, 0, pedit_most_top(v));
  scroll = pedit_sideways(window) ? std::max(0, scroll) : 0;
  if (top == s.top && scroll == s.scroll) return false;
  s.top = top;
  s.scroll = scroll;
  pedit_place_caret(window, m, v);
  pedit_repaint(window);
  return true;
}

void pedit_set_selection(WindowId window, int32_t anchor, int32_t caret) {
  PeditState& s = pedit_state(window);
  s.anchor = anchor;
  s.caret = caret;
  s.goal_x = -1;
  s.typing = false;
  pedit_changed_view(window);
}

// What a change does to the undo step: kRecord makes the text before it
// the one undo brings back; kJoin keeps the step as it is (the next
// character of a typed run); kForget leaves nothing to undo.
enum class PeditUndoStep : uint8_t { kRecord, kJoin, kForget };

// The text with ES_UPPERCASE or ES_LOWERCASE applied.
std::string pedit_cased(WindowId window, std::string text) {
  const bool upper = pedit_has_style(window, PCTL_ES_UPPERCASE);
  const bool lower = pedit_has_style(window, PCTL_ES_LOWERCASE);
  if (!upper && !lower) return text;
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    c = static_cast<char>(upper ? pcp1252_upper(byte) : pcp1252_lower(byte));
  }
  return text;
}

// Puts text in place of the selection, to the text limit: a single-line
// field cuts it at its first line break and (without ES_AUTOHSCROLL) to
// what fits the field. When something is cut the parent hears EN_MAXTEXT.
// The field is then modified and the parent hears EN_CHANGE. False when
// nothing changed.
bool pedit_replace_selection(WindowId window, std::string insert, PeditUndoStep undo) {
  const bool multiline = pedit_multiline(window);
  if (!multiline) {
    size_t line_break = insert.find_first_of("\r\n");
    if (line_break != std::string::npos) insert.resize(line_break);
  }
  insert = pedit_cased(window, std::move(insert));
  PctlMeasure m(pctl_font(window));
  PeditView v = pedit_view(window, m);
  const PeditState& s = pedit_state(window);
  int64_t kept = int64_t{v.length()} - (v.end - v.start);
  int64_t room = std::max<int64_t>(0, int64_t{s.limit} - kept);
  bool maxed = false;
  if (static_cast<int64_t>(insert.size()) > room) {
    insert.resize(static_cast<size_t>(room));
    // A line break is never cut in half.
    if (!insert.empty() && insert.back() == '\r') insert.pop_back();
    maxed = true;
  }
  std::string head = v.text.substr(0, static_cast<size_t>(v.start));
  std::string tail = v.text.substr(static_cast<size_t>(v.end));
  if (!multiline && !pedit_sideways(window)) {
    const int32_t width = v.box.text.right - v.box.text.left;
    const bool password = pedit_password(window);
    auto fits = [&](size_t count) {
      std::string line = head + insert.substr(0, count) + tail;
      if (password) line.assign(line.size(), '*');
      return m.width(line, 0, std::string::npos) <= width;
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
  if (insert.empty() && v.start == v.end) return false;
  PeditState& after = pedit_state(window);
  if (undo == PeditUndoStep::kRecord || (undo == PeditUndoStep::kJoin && !after.can_undo)) {
    after.undo = {v.text, after.anchor, after.caret};
    after.can_undo = true;
  } else if (undo == PeditUndoStep::kForget) {
    after.can_undo = false;
    after.undo = {};
  }
  std::string text = head + insert + tail;
  pwin_set_text(window, text.c_str());
  after.anchor = after.caret = v.start + static_cast<int32_t>(insert.size());
  after.modified = true;
  after.typing = false;
  after.goal_x = -1;
  pedit_changed_view(window);
  pctl_notify(window, PCTL_EN_CHANGE);
  return true;
}

void pedit_delete_range(WindowId window, int32_t start, int32_t end) {
  PeditState& s = pedit_state(window);
  s.anchor = start;
  s.caret = end;
  pedit_replace_selection(window, "", PeditUndoStep::kRecord);
}

// Puts back the text and selection from before the last change; what they
// replace becomes the undo step, so a second undo redoes.
bool pedit_undo(WindowId window) {
  PeditState& s = pedit_state(window);
  if (!s.can_undo || pedit_readonly(window)) return false;
  PeditUndo now{pwin_get_text(window), s.anchor, s.caret};
  pwin_set_text(window, s.undo.text.c_str());
  s.anchor = s.undo.anchor;
  s.caret = s.undo.caret;
  s.undo = std::move(now);
  s.modified = true;
  s.typing = false;
  s.goal_x = -1;
  pedit_changed_view(window);
  pctl_notify(window, PCTL_EN_CHANGE);
  return true;
}

bool pedit_copy(WindowId window) {
  PctlMeasure m(pctl_font(window));
  PeditView v = pedit_view(window, m);
  // A password field never gives its text away.
  if (v.start == v.end || pedit_password(window) || !pclip_open(window)) return false;
  bool done = false;
  if (pclip_empty()) {
    size_t count = static_cast<size_t>(v.end - v.start);
    MemHandle block = pmem_alloc(count + 1, PMEM_MOVABLE | PMEM_ZEROINIT);
    if (block != 0) {
      std::memcpy(pmem_lock(block), v.text.data() + v.start, count);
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
bool pedit_clipboard_text(WindowId window, std::string* out) {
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

void pedit_cut(WindowId window) {
  if (!pedit_readonly(window) && pedit_copy(window)) pedit_replace_selection(window, "", PeditUndoStep::kRecord);
}

void pedit_paste(WindowId window) {
  std::string text;
  if (!pedit_readonly(window) && pedit_clipboard_text(window, &text)) {
    pedit_replace_selection(window, text, PeditUndoStep::kRecord);
  }
}

// What a character is for word selection and word moves: a word's, a
// space, or a line break's.
int pedit_char_kind(char c) {
  if (c == '\r' || c == '\n') return 2;
  return c == ' ' || c == '\t' ? 1 : 0;
}

// The word (a run of word characters, or a run of spaces) around the
// offset; past the end of a line, the line's last word.
void pedit_select_word(WindowId window, int32_t at) {
  PctlMeasure m(pctl_font(window));
  PeditView v = pedit_view(window, m);
  const std::string& t = v.text;
  const int32_t length = v.length();
  if (length == 0) return;
  int32_t probe = std::min(at, length - 1);
  if (pedit_char_kind(t[static_cast<size_t>(probe)]) == 2 && probe > 0 &&
      pedit_char_kind(t[static_cast<size_t>(probe) - 1]) != 2) {
    --probe;
  }
  const int kind = pedit_char_kind(t[static_cast<size_t>(probe)]);
  int32_t start = probe;
  int32_t end = probe + 1;
  while (start > 0 && pedit_char_kind(t[static_cast<size_t>(start) - 1]) == kind) --start;
  while (end < length && pedit_char_kind(t[static_cast<size_t>(end)]) == kind) ++end;
  pedit_set_selection(window, start, end);
}

// The start of the next word after the offset (Ctrl+Right), or of the
// word before it (Ctrl+Left); line breaks count as spaces.
int32_t pedit_word_move(const std::string& t, int32_t at, bool forward) {
  const int32_t length = static_cast<int32_t>(t.size());
  auto space = [&](int32_t i) { return pedit_char_kind(t[static_cast<size_t>(i)]) != 0; };
  if (forward) {
    while (at < length && !space(at)) ++at;
    while (at < length && space(at)) ++at;
  } else {
    while (at > 0 && space(at - 1)) --at;
    while (at > 0 && !space(at - 1)) --at;
  }
  return at;
}

void pedit_paint(WindowId window) {
  PPaint paint{};
  GdiId dc = ppaint_begin(window, &paint);
  if (dc == 0) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  PeditState& s = pedit_state(window);
  if (s.bar != 0) client.right -= kPeditBarWidth;
  // Only what is to be repainted is drawn: often a few rows of many.
  PRect area{std::max(client.left, paint.paint.left), std::max(client.top, paint.paint.top),
             std::min(client.right, paint.paint.right), std::min(client.bottom, paint.paint.bottom)};
  if (area.left >= area.right || area.top >= area.bottom) {
    ppaint_end(window, paint);
    return;
  }
  pdc_intersect_clip_rect(dc, area.left, area.top, area.right, area.bottom);
  // A field the person cannot change shows on the face colour.
  const bool enabled = pwin_is_enabled(window);
  pctl_fill(dc, area, ppal_get_sys_color(enabled && !pedit_readonly(window) ? PCTL_COLOR_WINDOW : PCTL_COLOR_FACE));
  GdiId font = pctl_font(window);
  PctlMeasure m(font);
  PeditView v = pedit_view(window, m);
  // Drawn from a state the rows were not told of (a change while drawing
  // was held): what the screen shows is no longer known row by row.
  if (pedit_multiline(window) && !s.shown_rows.empty() && pedit_row_keys(window, v) != s.shown_rows) {
    s.shown_rows.clear();
  }
  ptext_select_font(dc, font);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  const bool show_selection = pedit_shows_selection(window, v);
  const ColorRef color = ppal_get_sys_color(enabled ? PCTL_COLOR_WINDOW_TEXT : PCTL_COLOR_GRAY_TEXT);
  const std::string& t = v.shown;
  const int32_t h = v.box.line_height;
  for (int32_t i = s.top; i < v.count(); ++i) {
    const int32_t y = v.box.text.top + (i - s.top) * h;
    if (y >= area.bottom) break;
    if (y + h <= area.top) continue;
    const PeditLine& line = v.lines[static_cast<size_t>(i)];
    const int32_t x0 = v.box.text.left - s.scroll;
    // The line in up to three runs: before, inside and after the selection.
    const int32_t cut_a = show_selection ? std::clamp(v.start, line.start, line.end) : line.end;
    const int32_t cut_b = show_selection ? std::clamp(v.end, line.start, line.end) : line.end;
    const int32_t cuts[4] = {line.start, cut_a, cut_b, line.end};
    for (int run = 0; run < 3; ++run) {
      const int32_t a = cuts[run];
      const int32_t b = cuts[run + 1];
      if (a >= b) continue;
      const int32_t xa = x0 + m.width(t, static_cast<size_t>(line.start), static_cast<size_t>(a - line.start));
      if (run == 1) {
        const int32_t xb = x0 + m.width(t, static_cast<size_t>(line.start), static_cast<size_t>(b - line.start));
        pctl_fill(dc, {xa, y, xb, y + h}, ppal_get_sys_color(PCTL_COLOR_HIGHLIGHT));
      }
      pdc_set_text_color(dc, run == 1 ? ppal_get_sys_color(PCTL_COLOR_HIGHLIGHT_TEXT) : color);
      ptext_out(dc, xa, y, t.data() + a, b - a);
    }
  }
  ppaint_end(window, paint);
}

// Up and Down (by = 1) and Page Up and Page Down (by = the page): to the
// line that many away, at the x the caret had when such moves began.
void pedit_move_lines(WindowId window, int32_t by, bool page, bool shift) {
  PctlMeasure m(pctl_font(window));
  PeditView v = pedit_view(window, m);
  PeditState& s = pedit_state(window);
  const int32_t line = v.line_of(s.caret);
  if (page) by *= v.box.visible;
  const int32_t target = std::clamp(line + by, 0, v.count() - 1);
  if (target == line && !page) return;
  const int32_t goal = s.goal_x >= 0 ? s.goal_x : pedit_x_of(m, v, s.caret);
  const int32_t to = pedit_offset_in_line(m, v, target, goal);
  if (page) s.top = std::clamp(s.top + by, 0, pedit_most_top(v));
  pedit_set_selection(window, shift ? s.anchor : to, to);
  if (pwin_is_window(window)) pedit_state(window).goal_x = goal;
}

void pedit_key(WindowId window, int vk) {
  const bool shift = pinput_key_down(VK_SHIFT);
  const bool ctrl = pinput_key_down(VK_CONTROL);
  const bool multiline = pedit_multiline(window);
  PctlMeasure m(pctl_font(window));
  PeditView v = pedit_view(window, m);
  const PeditState& s = pedit_state(window);
  const int32_t length = v.length();
  int32_t to = s.caret;
  switch (vk) {
    case VK_LEFT:
      if (ctrl) {
        to = pedit_word_move(v.text, s.caret, false);
      } else {
        to = std::max(0, s.caret - 1);
        if (pedit_line_break_at(v.text, to - 1)) --to;
      }
      break;
    case VK_RIGHT:
      if (ctrl) {
        to = pedit_word_move(v.text, s.caret, true);
      } else {
        to = std::min(length, s.caret + (pedit_line_break_at(v.text, s.caret) ? 2 : 1));
      }
      break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
      if (multiline) {
        pedit_move_lines(window, vk == VK_UP || vk == VK_PRIOR ? -1 : 1, vk == VK_PRIOR || vk == VK_NEXT, shift);
      }
      return;
    case VK_HOME:
      to = ctrl || !multiline ? 0 : v.lines[static_cast<size_t>(v.line_of(s.caret))].start;
      break;
    case VK_END:
      to = ctrl || !multiline ? length : pedit_line_last(v, v.line_of(s.caret));
      break;
    case VK_DELETE:
      // Shift+Delete is the program's Cut (its accelerator), not a deletion.
      if (shift || pedit_readonly(window)) return;
      if (v.start < v.end) {
        pedit_replace_selection(window, "", PeditUndoStep::kRecord);
      } else if (v.start < length) {
        pedit_delete_range(window, v.start, v.start + (pedit_line_break_at(v.text, v.start) ? 2 : 1));
      }
      return;
    case VK_INSERT:
      if (ctrl) pedit_copy(window);
      if (shift && !ctrl) pedit_paste(window);
      return;
    case 'X':
    case 'C':
    case 'V':
    case 'Z':
      if (!ctrl || shift) return;
      if (vk == 'X') pedit_cut(window);
      if (vk == 'C') pedit_copy(window);
      if (vk == 'V') pedit_paste(window);
      if (vk == 'Z') pedit_undo(window);
      return;
    default:
      return;
  }
  pedit_set_selection(window, shift ? s.anchor : to, to);
}

void pedit_char(WindowId window, uint32_t character) {
  if (pedit_readonly(window)) return;
  if (character == VK_BACK) {
    PctlMeasure m(pctl_font(window));
    PeditView v = pedit_view(window, m);
    if (v.start < v.end) {
      pedit_replace_selection(window, "", PeditUndoStep::kRecord);
    } else if (v.start > 0) {
      pedit_delete_range(window, v.start - (pedit_line_break_at(v.text, v.start - 2) ? 2 : 1), v.start);
    }
    return;
  }
  std::string insert;
  if (character == '\r' && pedit_multiline(window)) {
    insert = "\r\n";
  } else if (character < 0x20 || character == 0x7F || character > 0xFF) {
    return;
  } else {
    insert.assign(1, static_cast<char>(character));
  }
  // A typed run is one undo step: the next character joins it while
  // nothing else happened in between.
  const PeditState& s = pedit_state(window);
  const bool join = s.typing && s.anchor == s.caret;
  pedit_replace_selection(window, insert, join ? PeditUndoStep::kJoin : PeditUndoStep::kRecord);
  if (pwin_is_window(window)) pedit_state(window).typing = true;
}

// The scroll bar's codes move the view; the parent hears EN_VSCROLL.
void pedit_vscroll(WindowId window, uint32_t wparam) {
  PctlMeasure m(pctl_font(window));
  PeditView v = pedit_view(window, m);
  const PeditState& s = pedit_state(window);
  int32_t top = s.top;
  switch (wparam & 0xFFFF) {
    case PCTL_SB_LINEUP:
      top -= 1;
      break;
    case PCTL_SB_LINEDOWN:
      top += 1;
      break;
    case PCTL_SB_PAGEUP:
      top -= v.box.visible;
      break;
    case PCTL_SB_PAGEDOWN:
      top += v.box.visible;
      break;
    case PCTL_SB_THUMBPOSITION:
    case PCTL_SB_THUMBTRACK:
      top = static_cast<int32_t>(wparam >> 16);
      break;
    case PCTL_SB_TOP:
      top = 0;
      break;
    case PCTL_SB_BOTTOM:
      top = v.count();
      break;
    default:
      return;
  }
  if (pedit_scroll_view(window, top, s.scroll)) pctl_notify(window, PCTL_EN_VSCROLL);
}

// The field's line queries: the line of a character, the caret's (-1).
int32_t pedit_line_query(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  PctlMeasure m(pctl_font(window));
  PeditView v = pedit_view(window, m);
  const PeditState& s = pedit_state(window);
  const auto index = static_cast<int32_t>(wparam);
  switch (message) {
    case PCTL_EM_GETLINECOUNT:
      return v.count();
    case PCTL_EM_LINEINDEX: {
      const int32_t line = index < 0 ? v.line_of(s.caret) : index;
      return line < v.count() ? v.lines[static_cast<size_t>(line)].start : -1;
    }
    case PCTL_EM_LINEFROMCHAR:
      return index < 0 ? v.line_of(s.caret) : v.line_of(std::min(index, v.length()));
    case PCTL_EM_LINELENGTH: {
      if (index >= 0) {
        const PeditLine& line = v.lines[static_cast<size_t>(v.line_of(std::min(index, v.length())))];
        return line.end - line.start;
      }
      // -1: what is not selected on the lines the selection touches.
      const PeditLine& first = v.lines[static_cast<size_t>(v.line_of(v.start))];
      const PeditLine& last = v.lines[static_cast<size_t>(v.line_of(v.end))];
      return std::max(0, v.start - first.start) + std::max(0, last.end - v.end);
    }
    case PCTL_EM_GETLINE: {
      std::string* out = pctl_text_out_block(lparam);
      if (!out) return 0;
      out->clear();
      if (index < 0 || index >= v.count()) return 0;
      const PeditLine& line = v.lines[static_cast<size_t>(index)];
      *out = v.text.substr(static_cast<size_t>(line.start), static_cast<size_t>(line.end - line.start));
      return static_cast<int32_t>(out->size());
    }
    case PCTL_EM_GETFIRSTVISIBLELINE:
      if (pedit_multiline(window)) return s.top;
      return pedit_offset_in_line(m, v, 0, s.scroll);  // a single line: the first character shown
    case PCTL_EM_GETRECT:
      if (PRect* rect = pctl_rect_block(lparam)) *rect = v.box.text;
      return 0;
    default:
      return 0;
  }
}

// The vertical scroll bar of a field made with PCTL_WS_VSCROLL, along its
// right side.
void pedit_place_bar(WindowId window) {
  const WindowId bar = pedit_state(window).bar;
  if (bar == 0 || !pwin_is_window(bar)) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  pwin_set_pos(bar, std::max(0, client.right - kPeditBarWidth), 0, std::min(kPeditBarWidth, client.right),
               client.bottom);
}

void pedit_create(WindowId window) {
  if (!pedit_multiline(window) || !pedit_has_style(window, PCTL_WS_VSCROLL)) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  PRect r{std::max(0, client.right - kPeditBarWidth), 0, client.right, client.bottom};
  WindowId bar = pwin_create({"SCROLLBAR", "", r, window, 0, PCTL_SBS_VERT, true});
  if (bar == 0 || !pwin_is_window(window)) return;
  pedit_state(window).bar = bar;
  PctlMeasure m(pctl_font(window));
  pedit_tell_bar(window, pedit_view(window, m));
}

}  // namespace

int32_t pedit_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_SETTEXT) {
    const char* text = lparam == 0 ? "" : pctl_text_from_param(lparam);
    if (!text) return 0;
    pwin_set_text(window, text);
    PeditState& s = pedit_state(window);
    s.anchor = s.caret = s.scroll = s.top = 0;
    s.modified = s.typing = s.can_undo = false;
    s.undo = {};
    s.goal_x = -1;
    pedit_changed_view(window);
    pctl_notify(window, PCTL_EN_CHANGE);
    return 1;
  }
  if (message == MSG_NCDESTROY) g_pedit_states.erase(window);
  if (message == MSG_CREATE) pedit_create(window);
  int32_t answer = 0;
  if (pctl_common(window, message, wparam, lparam, &answer)) {
    if (message == MSG_SETFONT && pwin_is_window(window)) {
      // A caret of the new font's height.
      if (pcaret_state().window == window) {
        pcaret_create(window, 1, PctlMeasure(pctl_font(window)).height());
        pcaret_show();
      }
      PctlMeasure m(pctl_font(window));
      PeditView v = pedit_view(window, m);
      pedit_scroll_to_caret(window, m, v);
      pedit_place_caret(window, m, v);
    }
    return answer;
  }
  switch (message) {
    case MSG_PAINT:
      pedit_paint(window);
      return 0;
    case MSG_GETDLGCODE: {
      uint32_t code = PCTL_DLGC_WANTCHARS | PCTL_DLGC_HASSETSEL | PCTL_DLGC_WANTARROWS;
      // A multi-line field keeps Enter for its line breaks.
      const PMessage* asked = pctl_message_block(lparam);
      if (asked && pedit_multiline(window) && asked->wparam == VK_RETURN &&
          (asked->message == MSG_KEYDOWN || asked->message == MSG_CHAR)) {
        code |= PCTL_DLGC_WANTALLKEYS;
      }
      return static_cast<int32_t>(code);
    }
    case MSG_SETFOCUS:
      pcaret_create(window, 1, PctlMeasure(pctl_font(window)).height());
      pedit_changed_view(window);
      pcaret_show();
      pctl_notify(window, PCTL_EN_SETFOCUS);
      return 0;
    case MSG_KILLFOCUS:
      if (pcaret_state().window == window) pcaret_destroy();
      if (pedit_state(window).selecting && pwin_get_capture() == window) pwin_release_capture();
      pedit_state(window).selecting = false;
      pedit_repaint(window);
      pctl_notify(window, PCTL_EN_KILLFOCUS);
      return 0;
    case MSG_SIZE:
      pedit_place_bar(window);
      pedit_changed_view(window);
      return 0;
    case MSG_CHAR:
      pedit_char(window, wparam);
      return 0;
    case MSG_KEYDOWN:
      pedit_key(window, static_cast<int>(wparam));
      return 0;
    case MSG_LBUTTONDOWN: {
      if (!pctl_has_focus(window)) pwin_set_focus(window);
      if (!pwin_is_window(window)) return 0;
      int32_t at = pedit_offset_at(window, pmsg_point_x(lparam), pmsg_point_y(lparam));
      PeditState& s = pedit_state(window);
      s.selecting = true;
      pwin_set_capture(window);
      pedit_set_selection(window, (wparam & MK_SHIFT) ? s.anchor : at, at);
      return 0;
    }
    case MSG_MOUSEMOVE:
      if (pedit_state(window).selecting && pwin_get_capture() == window) {
        pedit_set_selection(window, pedit_state(window).anchor,
                            pedit_offset_at(window, pmsg_point_x(lparam), pmsg_point_y(lparam)));
      }
      return 0;
    case MSG_LBUTTONUP:
      if (pedit_state(window).selecting) {
        pedit_state(window).selecting = false;
        if (pwin_get_capture() == window) pwin_release_capture();
      }
      return 0;
    case MSG_LBUTTONDBLCLK:
      if (!pctl_has_focus(window)) pwin_set_focus(window);
      if (pwin_is_window(window)) {
        pedit_select_word(window, pedit_offset_at(window, pmsg_point_x(lparam), pmsg_point_y(lparam)));
      }
      return 0;
    case MSG_VSCROLL:
      if (pedit_multiline(window)) pedit_vscroll(window, wparam);
      return 0;
    case MSG_CUT:
      pedit_cut(window);
      return 0;
    case MSG_COPY:
      pedit_copy(window);
      return 0;
    case MSG_PASTE:
      pedit_paste(window);
      return 0;
    case MSG_CLEAR:
      if (!pedit_readonly(window)) pedit_replace_selection(window, "", PeditUndoStep::kRecord);
      return 0;
    case MSG_UNDO:
    case PCTL_EM_UNDO:
      return pedit_undo(window) ? 1 : 0;
    case PCTL_EM_CANUNDO:
      return pedit_state(window).can_undo ? 1 : 0;
    case PCTL_EM_EMPTYUNDOBUFFER:
      pedit_state(window).can_undo = false;
      pedit_state(window).undo = {};
      return 0;
    case PCTL_EM_GETSEL: {
      PctlMeasure m(pctl_font(window));
      PeditView v = pedit_view(window, m);
      return static_cast<int32_t>(static_cast<uint32_t>(v.start) | static_cast<uint32_t>(v.end) << 16);
    }
    case PCTL_EM_SETSEL: {
      const int32_t length = static_cast<int32_t>(pwin_get_text(window).size());
      const int32_t start = static_cast<int32_t>(wparam);
      const PeditState& s = pedit_state(window);
      if (start < 0) {  // no selection: the caret stays
        pedit_set_selection(window, s.caret, s.caret);
      } else {
        pedit_set_selection(window, std::min(start, length), lparam < 0 ? length : std::min(lparam, length));
      }
      return 1;
    }
    case PCTL_EM_REPLACESEL: {
      // wparam: whether the replacement can be undone.
      const char* text = lparam == 0 ? "" : pctl_text_from_param(lparam);
      if (text) pedit_replace_selection(window, text, wparam != 0 ? PeditUndoStep::kRecord : PeditUndoStep::kForget);
      return 0;
    }
    case PCTL_EM_SCROLLCARET:
      pedit_changed_view(window);
      return 1;
    case PCTL_EM_LINESCROLL: {
      // lparam lines down, wparam characters (of the width of an "x") to the right.
      if (!pedit_multiline(window)) return 0;
      const PeditState& s = pedit_state(window);
      const int32_t column = PctlMeasure(pctl_font(window)).width("x", 0, 1);
      pedit_scroll_view(window, s.top + lparam, s.scroll + static_cast<int32_t>(wparam) * column);
      return 1;
    }
    case PCTL_EM_GETLINECOUNT:
    case PCTL_EM_LINEINDEX:
    case PCTL_EM_LINEFROMCHAR:
    case PCTL_EM_LINELENGTH:
    case PCTL_EM_GETLINE:
    case PCTL_EM_GETFIRSTVISIBLELINE:
    case PCTL_EM_GETRECT:
      return pedit_line_query(window, message, wparam, lparam);
    case PCTL_EM_LIMITTEXT:
      pedit_state(window).limit =
          wparam == 0 ? PCTL_EDIT_MAX : static_cast<int32_t>(std::min<uint32_t>(wparam, INT32_MAX));
      return 0;
    case PCTL_EM_GETMODIFY:
      return pedit_state(window).modified ? 1 : 0;
    case PCTL_EM_SETMODIFY:
      pedit_state(window).modified = wparam != 0;
      return 0;
    case MSG_SETREDRAW:
      // Held, the field neither draws itself nor tells its scroll bar;
      // lifting the hold does both once.
      pedit_state(window).redraw = wparam != 0;
      if (wparam != 0) {
        PctlMeasure m(pctl_font(window));
        pedit_tell_bar(window, pedit_view(window, m));
        pedit_repaint(window);
      }
      return 0;
    case PCTL_EM_SETREADONLY: {
      const uint32_t style = pwin_get_style(window);
      pwin_set_style(window, wparam != 0 ? style | PCTL_ES_READONLY : style & ~PCTL_ES_READONLY);
      pedit_repaint(window);
      return 1;
    }
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}
