// The "edit" control: a single-line text field.
#include "platform/pedit.h"

#include <algorithm>
#include <climits>
#include <map>
#include <string>

#include "platform/pcaret.h"
#include "platform/pclip.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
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

struct PeditState {
  // Offsets in characters.
  int32_t anchor = 0;  // the selection's fixed end
  int32_t caret = 0;   // its moving end, where the caret is
  int32_t limit = PCTL_EDIT_MAX;
  int32_t scroll = 0;  // pixels of text scrolled off the left side
  bool modified = false;
  bool selecting = false;  // a drag of the left button is selecting
};

std::map<WindowId, PeditState> g_pedit_states;

PeditState& pedit_state(WindowId window) { return g_pedit_states[window]; }

bool pedit_readonly(WindowId window) { return pwin_get_style(window) & PCTL_ES_READONLY; }

struct PeditSelection {
  std::string text;
  int32_t start;
  int32_t end;
};

// The text and the selection held within it.
PeditSelection pedit_selection(WindowId window) {
  PeditState& s = pedit_state(window);
  PeditSelection out{pwin_get_text(window), 0, 0};
  int32_t length = static_cast<int32_t>(out.text.size());
  s.anchor = std::clamp(s.anchor, 0, length);
  s.caret = std::clamp(s.caret, 0, length);
  out.start = std::min(s.anchor, s.caret);
  out.end = std::max(s.anchor, s.caret);
  return out;
}

int32_t pedit_text_top(WindowId window, const PctlMeasure& m) {
  PRect client{};
  pwin_get_client_rect(window, &client);
  return std::max(0, (client.bottom - m.height()) / 2);
}

// The room for text: the client width less the margins.
int32_t pedit_room(WindowId window) {
  PRect client{};
  pwin_get_client_rect(window, &client);
  return std::max(0, client.right - 2 * kPeditMargin);
}

// Scrolls (with ES_AUTOHSCROLL) so that the caret shows, by a quarter of
// the field more than it must so that typing does not scroll at each key,
// and puts the caret (when the field has it) where it belongs.
void pedit_place_caret(WindowId window) {
  PeditSelection sel = pedit_selection(window);
  PeditState& s = pedit_state(window);
  PctlMeasure m(pctl_font(window));
  int32_t x = m.width(sel.text, 0, static_cast<size_t>(s.caret));
  int32_t room = pedit_room(window);
  if (!(pwin_get_style(window) & PCTL_ES_AUTOHSCROLL)) {
    s.scroll = 0;
  } else if (x < s.scroll) {
    s.scroll = std::max(0, x - room / 4);
  } else if (x > s.scroll + room) {
    s.scroll = x - room + room / 4;
  }
  if (pcaret_state().window == window) pcaret_set_pos(kPeditMargin + x - s.scroll, pedit_text_top(window, m));
}

// The selection, the text or the scroll changed: the caret follows and the
// field is drawn again.
void pedit_changed_view(WindowId window) {
  pedit_place_caret(window);
  pctl_repaint(window);
}

// The character offset nearest the client x.
int32_t pedit_offset_at(WindowId window, int32_t x) {
  PeditSelection sel = pedit_selection(window);
  PctlMeasure m(pctl_font(window));
  int64_t target = int64_t{x} - kPeditMargin + pedit_state(window).scroll;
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

void pedit_set_selection(WindowId window, int32_t anchor, int32_t caret) {
  PeditState& s = pedit_state(window);
  s.anchor = anchor;
  s.caret = caret;
  pedit_changed_view(window);
}

// Puts text in place of the selection, cut at its first line break, to the
// text limit and (without ES_AUTOHSCROLL) to what fits the field: what does
// not fit is dropped and the parent hears EN_MAXTEXT. The field is then
// modified and the parent hears EN_CHANGE. False when nothing changed.
bool pedit_replace_selection(WindowId window, std::string insert) {
  size_t line_break = insert.find_first_of("\r\n");
  if (line_break != std::string::npos) insert.resize(line_break);
  PeditSelection sel = pedit_selection(window);
  const PeditState& s = pedit_state(window);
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
    const int32_t width = pedit_room(window);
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
  PeditState& after = pedit_state(window);
  after.anchor = after.caret = sel.start + static_cast<int32_t>(insert.size());
  after.modified = true;
  pedit_changed_view(window);
  pctl_notify(window, PCTL_EN_CHANGE);
  return true;
}

void pedit_delete_range(WindowId window, int32_t start, int32_t end) {
  PeditState& s = pedit_state(window);
  s.anchor = start;
  s.caret = end;
  pedit_replace_selection(window, "");
}

bool pedit_copy(WindowId window) {
  PeditSelection sel = pedit_selection(window);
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

// The word (a run of characters other than spaces, or a run of spaces)
// around the offset.
void pedit_select_word(WindowId window, int32_t at) {
  PeditSelection sel = pedit_selection(window);
  int32_t length = static_cast<int32_t>(sel.text.size());
  if (length == 0) return;
  int32_t probe = std::min(at, length - 1);
  bool space = sel.text[static_cast<size_t>(probe)] == ' ';
  int32_t start = probe;
  int32_t end = probe;
  while (start > 0 && (sel.text[static_cast<size_t>(start - 1)] == ' ') == space) --start;
  while (end < length && (sel.text[static_cast<size_t>(end)] == ' ') == space) ++end;
  pedit_set_selection(window, start, end);
}

void pedit_paint(WindowId window) {
  PPaint paint{};
  GdiId dc = ppaint_begin(window, &paint);
  if (dc == 0) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  pctl_fill(dc, client, ppal_get_sys_color(PCTL_COLOR_WINDOW));
  PeditSelection sel = pedit_selection(window);
  const PeditState& s = pedit_state(window);
  GdiId font = pctl_font(window);
  PctlMeasure m(font);
  ptext_select_font(dc, font);
  const int32_t x0 = kPeditMargin - s.scroll;
  const int32_t y = pedit_text_top(window, m);
  const bool show_selection = sel.start < sel.end &&
                              (pctl_has_focus(window) || (pwin_get_style(window) & PCTL_ES_NOHIDESEL));
  const ColorRef color = ppal_get_sys_color(pwin_is_enabled(window) ? PCTL_COLOR_WINDOW_TEXT : PCTL_COLOR_GRAY_TEXT);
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
    pctl_fill(dc, {x_start, y, x_end, y + m.height()}, ppal_get_sys_color(PCTL_COLOR_HIGHLIGHT));
    pdc_set_text_color(dc, ppal_get_sys_color(PCTL_COLOR_HIGHLIGHT_TEXT));
    ptext_out(dc, x_start, y, t.data() + start, static_cast<int32_t>(end - start));
  }
  ppaint_end(window, paint);
}

void pedit_key(WindowId window, int vk) {
  const bool shift = pinput_key_down(VK_SHIFT);
  PeditSelection sel = pedit_selection(window);
  const PeditState& s = pedit_state(window);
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
      if (shift || pedit_readonly(window)) return;
      if (sel.start < sel.end) {
        pedit_replace_selection(window, "");
      } else if (sel.start < length) {
        pedit_delete_range(window, sel.start, sel.start + 1);
      }
      return;
    default:
      return;
  }
  pedit_set_selection(window, shift ? s.anchor : to, to);
}

void pedit_char(WindowId window, uint32_t character) {
  if (pedit_readonly(window)) return;
  if (character == VK_BACK) {
    PeditSelection sel = pedit_selection(window);
    if (sel.start < sel.end) {
      pedit_replace_selection(window, "");
    } else if (sel.start > 0) {
      pedit_delete_range(window, sel.start - 1, sel.start);
    }
    return;
  }
  if (character < 0x20 || character == 0x7F || character > 0xFF) return;
  pedit_replace_selection(window, std::string(1, static_cast<char>(character)));
}

}  // namespace

int32_t pedit_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_SETTEXT) {
    const char* text = lparam == 0 ? "" : pctl_text_from_param(lparam);
    if (!text) return 0;
    pwin_set_text(window, text);
    PeditState& s = pedit_state(window);
    s.anchor = s.caret = s.scroll = 0;
    s.modified = false;
    pedit_changed_view(window);
    pctl_notify(window, PCTL_EN_CHANGE);
    return 1;
  }
  if (message == MSG_NCDESTROY) g_pedit_states.erase(window);
  int32_t answer = 0;
  if (pctl_common(window, message, wparam, lparam, &answer)) {
    if (message == MSG_SETFONT && pcaret_state().window == window) {
      // A caret of the new font's height.
      pcaret_create(window, 1, PctlMeasure(pctl_font(window)).height());
      pedit_place_caret(window);
      pcaret_show();
    }
    return answer;
  }
  switch (message) {
    case MSG_PAINT:
      pedit_paint(window);
      return 0;
    case MSG_GETDLGCODE:
      return static_cast<int32_t>(PCTL_DLGC_WANTCHARS | PCTL_DLGC_HASSETSEL | PCTL_DLGC_WANTARROWS);
    case MSG_SETFOCUS:
      pcaret_create(window, 1, PctlMeasure(pctl_font(window)).height());
      pedit_place_caret(window);
      pcaret_show();
      pctl_repaint(window);
      pctl_notify(window, PCTL_EN_SETFOCUS);
      return 0;
    case MSG_KILLFOCUS:
      if (pcaret_state().window == window) pcaret_destroy();
      if (pedit_state(window).selecting && pwin_get_capture() == window) pwin_release_capture();
      pedit_state(window).selecting = false;
      pctl_repaint(window);
      pctl_notify(window, PCTL_EN_KILLFOCUS);
      return 0;
    case MSG_SIZE:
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
      int32_t at = pedit_offset_at(window, pmsg_point_x(lparam));
      PeditState& s = pedit_state(window);
      s.selecting = true;
      pwin_set_capture(window);
      pedit_set_selection(window, (wparam & MK_SHIFT) ? s.anchor : at, at);
      return 0;
    }
    case MSG_MOUSEMOVE:
      if (pedit_state(window).selecting && pwin_get_capture() == window) {
        pedit_set_selection(window, pedit_state(window).anchor, pedit_offset_at(window, pmsg_point_x(lparam)));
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
      if (pwin_is_window(window)) pedit_select_word(window, pedit_offset_at(window, pmsg_point_x(lparam)));
      return 0;
    case MSG_CUT:
      if (!pedit_readonly(window) && pedit_copy(window)) pedit_replace_selection(window, "");
      return 0;
    case MSG_COPY:
      pedit_copy(window);
      return 0;
    case MSG_PASTE: {
      std::string text;
      if (!pedit_readonly(window) && pedit_clipboard_text(window, &text)) pedit_replace_selection(window, text);
      return 0;
    }
    case MSG_CLEAR:
      if (!pedit_readonly(window)) pedit_replace_selection(window, "");
      return 0;
    case PCTL_EM_GETSEL: {
      PeditSelection sel = pedit_selection(window);
      return static_cast<int32_t>(static_cast<uint32_t>(sel.start) | static_cast<uint32_t>(sel.end) << 16);
    }
    case PCTL_EM_SETSEL: {
      PeditSelection sel = pedit_selection(window);
      const int32_t length = static_cast<int32_t>(sel.text.size());
      const int32_t start = static_cast<int32_t>(wparam);
      if (start < 0) {  // no selection: the caret stays
        pedit_set_selection(window, pedit_state(window).caret, pedit_state(window).caret);
      } else {
        pedit_set_selection(window, std::min(start, length), lparam < 0 ? length : std::min(lparam, length));
      }
      return 1;
    }
    case PCTL_EM_REPLACESEL: {
      const char* text = lparam == 0 ? "" : pctl_text_from_param(lparam);
      if (text) pedit_replace_selection(window, text);
      return 0;
    }
    case PCTL_EM_SCROLLCARET:
      pedit_changed_view(window);
      return 1;
    case PCTL_EM_LIMITTEXT:
      pedit_state(window).limit =
          wparam == 0 ? PCTL_EDIT_MAX : static_cast<int32_t>(std::min<uint32_t>(wparam, INT32_MAX));
      return 0;
    case PCTL_EM_GETMODIFY:
      return pedit_state(window).modified ? 1 : 0;
    case PCTL_EM_SETMODIFY:
      pedit_state(window).modified = wparam != 0;
      return 0;
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

