// The "scrollbar" control: an arrow button at each end, the page areas
// between them and a thumb that shows the position and how much of the
// range one page is.
//
// The bar tells its parent what the person asks for (MSG_HSCROLL or
// MSG_VSCROLL with a PCTL_SB_* code) and leaves the position to the parent,
// which sets it back (PCTL_SBM_SETPOS or PCTL_SBM_SETSCROLLINFO); only while
// the thumb is dragged does the bar move it itself, as the track position,
// and the thumb is drawn there until the drag ends.
//
// Invariant: min <= pos <= the last position, max - page + 1 (max when the
// page is 0), and the page is at most the range; every setter clamps.
#include "platform/pscrollbar.h"

#include <algorithm>
#include <map>

#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptimer.h"
#include "platform/pwin.h"

namespace {

// The repeat of a held arrow or page area: a first wait long enough that a
// single click sends one code, then a steady rate (those of a held key).
constexpr uint32_t kPscrollbarTimer = 1;
constexpr uint32_t kPscrollbarFirstDelay = 400;
constexpr uint32_t kPscrollbarRepeat = 100;
// The shortest thumb, so that a long range still leaves one to grab.
constexpr int32_t kPscrollbarMinThumb = 8;

enum class PscrollbarPart : uint8_t { kNone, kLineUp, kPageUp, kThumb, kPageDown, kLineDown };

struct PscrollbarState {
  int32_t min = 0;  // an empty range until one is set
  int32_t max = 0;
  uint32_t page = 0;
  int32_t pos = 0;
  int32_t track_pos = 0;  // the thumb's position while it is dragged
  PscrollbarPart pressed = PscrollbarPart::kNone;  // the part the left button went down on
  bool over = false;      // the pointer is over the pressed part
  int32_t point = 0;      // the pointer's last client point, packed
  int32_t grip = 0;       // where in the thumb the drag took hold
};

std::map<WindowId, PscrollbarState> g_pscrollbar_states;

PscrollbarState& pscrollbar_state(WindowId window) { return g_pscrollbar_states[window]; }

bool pscrollbar_vertical(WindowId window) { return (pwin_get_style(window) & PCTL_SBS_VERT) != 0; }

// The last position the thumb can take: the page that starts there shows
// the end of the range.
int32_t pscrollbar_last(const PscrollbarState& s) {
  int64_t last = static_cast<int64_t>(s.max) - std::max<int64_t>(s.page, 1) + 1;
  return static_cast<int32_t>(std::max<int64_t>(last, s.min));
}

int32_t pscrollbar_clamp(const PscrollbarState& s, int32_t pos) { return std::clamp(pos, s.min, pscrollbar_last(s)); }

void pscrollbar_set_range(PscrollbarState& s, int32_t min, int32_t max) {
  s.min = min;
  s.max = std::max(min, max);
  uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(s.max) - s.min + 1);
  s.page = static_cast<uint32_t>(std::min<uint64_t>(s.page, range));
  s.pos = pscrollbar_clamp(s, s.pos);
}

// The bar's parts along its length: the arrows are squares of the bar's
// thickness (halved when the bar is too short for two), the thumb lies in
// the track between them (length 0: none is drawn).
struct PscrollbarLayout {
  bool vertical;
  int32_t length;
  int32_t thickness;
  int32_t arrow;
  int32_t thumb_start;
  int32_t thumb_length;
};

PscrollbarLayout pscrollbar_layout(WindowId window, const PscrollbarState& s) {
  PRect r{};
  pwin_get_client_rect(window, &r);
  PscrollbarLayout g{};
  g.vertical = pscrollbar_vertical(window);
  g.length = g.vertical ? r.bottom : r.right;
  g.thickness = g.vertical ? r.right : r.bottom;
  g.arrow = std::min(g.thickness, g.length / 2);
  g.thumb_start = g.arrow;
  const int32_t track = g.length - 2 * g.arrow;
  const int32_t last = pscrollbar_last(s);
  if (!pwin_is_enabled(window) || last <= s.min) return g;
  int32_t thumb = g.thickness;
  if (s.page > 0) {
    int64_t range = static_cast<int64_t>(s.max) - s.min + 1;
    thumb = static_cast<int32_t>(static_cast<int64_t>(track) * s.page / range);
  }
  thumb = std::max(thumb, kPscrollbarMinThumb);
  if (thumb > track) return g;  // no room for a thumb
  const int32_t pos = s.pressed == PscrollbarPart::kThumb ? s.track_pos : s.pos;
  const int64_t span = track - thumb;
  const int64_t steps = static_cast<int64_t>(last) - s.min;
  g.thumb_start = g.arrow + static_cast<int32_t>((span * (static_cast<int64_t>(pos) - s.min) + steps / 2) / steps);
  g.thumb_length = thumb;
  return g;
}

// The position whose thumb starts at the given point of the track.
int32_t pscrollbar_pos_at(const PscrollbarState& s, const PscrollbarLayout& g, int32_t thumb_start) {
  const int64_t span = g.length - 2 * g.arrow - g.thumb_length;
  if (span <= 0) return s.min;
  const int64_t along = std::clamp<int64_t>(thumb_start - g.arrow, 0, span);
  const int64_t steps = static_cast<int64_t>(pscrollbar_last(s)) - s.min;
  return static_cast<int32_t>(s.min + (along * steps + span / 2) / span);
}

PscrollbarPart pscrollbar_part_at(WindowId window, const PscrollbarLayout& g, int32_t point) {
  if (!pctl_inside(window, point)) return PscrollbarPart::kNone;
  const int32_t along = g.vertical ? pmsg_point_y(point) : pmsg_point_x(point);
  if (along < g.arrow) return PscrollbarPart::kLineUp;
  if (along >= g.length - g.arrow) return PscrollbarPart::kLineDown;
  if (g.thumb_length == 0) return PscrollbarPart::kNone;  // nothing to page through
  if (along < g.thumb_start) return PscrollbarPart::kPageUp;
  if (along < g.thumb_start + g.thumb_length) return PscrollbarPart::kThumb;
  return PscrollbarPart::kPageDown;
}

// The rectangle of the stretch [from, to) along the bar.
PRect pscrollbar_stretch(const PscrollbarLayout& g, int32_t from, int32_t to) {
  return g.vertical ? PRect{0, from, g.thickness, to} : PRect{from, 0, to, g.thickness};
}

ColorRef pscrollbar_darker(ColorRef c) { return (c >> 1) & 0x7F7F7F; }

// A raised box (an arrow button or the thumb), or a sunken one when pressed.
void pscrollbar_draw_box(GdiId dc, const PRect& r, bool pressed) {
  const ColorRef face = ppal_get_sys_color(PCTL_COLOR_FACE);
  const ColorRef black = ppal_get_sys_color(PCTL_COLOR_WINDOW_FRAME);
  const ColorRef shadow = ppal_get_sys_color(PCTL_COLOR_SHADOW);
  pctl_fill(dc, r, face);
  if (pressed) {
    pctl_frame(dc, r, shadow, shadow);
    return;
  }
  pctl_frame(dc, r, ppal_get_sys_color(PCTL_COLOR_BUTTON_HIGHLIGHT), black);
  pctl_frame(dc, pctl_inset(r, 1), face, shadow);
}

// An arrow button with its triangle pointing away from the bar's middle
// (toward_start: up or left), drawn row by row so it stays crisp.
void pscrollbar_draw_arrow(GdiId dc, const PscrollbarLayout& g, const PRect& r, bool toward_start, bool pressed,
                           bool enabled) {
  pscrollbar_draw_box(dc, r, pressed);
  const int32_t w = r.right - r.left;
  const int32_t h = r.bottom - r.top;
  const int32_t rows = std::max(1, std::min(w, h) / 4);  // the triangle's height; its base is 2 * rows - 1
  const int32_t shift = pressed ? 1 : 0;
  const ColorRef color = ppal_get_sys_color(enabled ? PCTL_COLOR_BUTTON_TEXT : PCTL_COLOR_GRAY_TEXT);
  const int32_t across_mid = (g.vertical ? r.left + w / 2 : r.top + h / 2) + shift;
  const int32_t along_top = (g.vertical ? r.top + (h - rows) / 2 : r.left + (w - rows) / 2) + shift;
  for (int32_t i = 0; i < rows; ++i) {
    const int32_t along = along_top + (toward_start ? i : rows - 1 - i);
    const int32_t from = across_mid - i;
    const int32_t to = across_mid + i + 1;
    pctl_fill(dc, g.vertical ? PRect{from, along, to, along + 1} : PRect{along, from, along + 1, to}, color);
  }
}

void pscrollbar_paint(WindowId window) {
  PPaint paint{};
  GdiId dc = ppaint_begin(window, &paint);
  if (dc == 0) return;
  const PscrollbarState& s = pscrollbar_state(window);
  const PscrollbarLayout g = pscrollbar_layout(window, s);
  const bool enabled = pwin_is_enabled(window);
  auto held = [&s](PscrollbarPart part) { return s.pressed == part && s.over; };
  pscrollbar_draw_arrow(dc, g, pscrollbar_stretch(g, 0, g.arrow), true, held(PscrollbarPart::kLineUp), enabled);
  pscrollbar_draw_arrow(dc, g, pscrollbar_stretch(g, g.length - g.arrow, g.length), false,
                        held(PscrollbarPart::kLineDown), enabled);
  const ColorRef track = ppal_get_sys_color(PCTL_COLOR_SCROLLBAR);
  const int32_t thumb_end = g.thumb_start + g.thumb_length;
  pctl_fill(dc, pscrollbar_stretch(g, g.arrow, g.thumb_start),
            held(PscrollbarPart::kPageUp) ? pscrollbar_darker(track) : track);
  pctl_fill(dc, pscrollbar_stretch(g, thumb_end, g.length - g.arrow),
            held(PscrollbarPart::kPageDown) ? pscrollbar_darker(track) : track);
  if (g.thumb_length > 0) {
    PRect thumb = pscrollbar_stretch(g, g.thumb_start, thumb_end);
    pscrollbar_draw_box(dc, thumb, false);
    if (pctl_has_focus(window)) pctl_focus_rect(dc, pctl_inset(thumb, 2));
  }
  ppaint_end(window, paint);
}

// After the range, page or position changed: the arrows look the same
// whatever those are, so only the track is drawn again, and only when the
// thumb moved or changed its length. A bar told many times over (a growing
// log) then costs nothing while its thumb stays put.
void pscrollbar_repaint_track(WindowId window, const PscrollbarLayout& before, const PscrollbarLayout& after) {
  if (before.thumb_start == after.thumb_start && before.thumb_length == after.thumb_length) return;
  const PRect track = pscrollbar_stretch(after, after.arrow, after.length - after.arrow);
  ppaint_invalidate_rect(window, &track, true);
  ppaint_update_window(window);
}

// Tells the parent: MSG_VSCROLL or MSG_HSCROLL with the code and a
// position in the high half.
void pscrollbar_tell(WindowId window, uint32_t code, int32_t pos) {
  WindowId parent = pwin_get_parent(window);
  if (parent == 0) return;
  const uint32_t message = pscrollbar_vertical(window) ? MSG_VSCROLL : MSG_HSCROLL;
  pwin_send(parent, message, code | (static_cast<uint32_t>(pos) & 0xFFFF) << 16, static_cast<int32_t>(window));
}

uint32_t pscrollbar_code(PscrollbarPart part) {
  switch (part) {
    case PscrollbarPart::kLineUp:
      return PCTL_SB_LINEUP;
    case PscrollbarPart::kLineDown:
      return PCTL_SB_LINEDOWN;
    case PscrollbarPart::kPageUp:
      return PCTL_SB_PAGEUP;
    default:
      return PCTL_SB_PAGEDOWN;
  }
}

// After a code went to the parent, which may have moved the thumb: whether
// the pointer is still over the pressed part, and the bar drawn anew.
void pscrollbar_after_code(WindowId window, PscrollbarPart pressed) {
  if (!pwin_is_window(window)) return;
  PscrollbarState& s = pscrollbar_state(window);
  s.over = s.pressed == pressed && pscrollbar_part_at(window, pscrollbar_layout(window, s), s.point) == pressed;
  pctl_repaint(window);
}

// The pressed arrow or page area sends its code again while the pointer is
// over it; a page area stops once the thumb has come to the pointer.
void pscrollbar_repeat(WindowId window) {
  PscrollbarState& s = pscrollbar_state(window);
  const PscrollbarPart pressed = s.pressed;
  if (pressed == PscrollbarPart::kNone || pressed == PscrollbarPart::kThumb) return;
  const bool over = pscrollbar_part_at(window, pscrollbar_layout(window, s), s.point) == pressed;
  if (over) pscrollbar_tell(window, pscrollbar_code(pressed), s.pos);
  pscrollbar_after_code(window, pressed);
}

void pscrollbar_press(WindowId window, int32_t point) {
  if ((pwin_get_style(window) & PCTL_WS_TABSTOP) != 0 && !pctl_has_focus(window)) pwin_set_focus(window);
  if (!pwin_is_window(window)) return;
  PscrollbarState& s = pscrollbar_state(window);
  const PscrollbarLayout g = pscrollbar_layout(window, s);
  const PscrollbarPart part = pscrollbar_part_at(window, g, point);
  if (part == PscrollbarPart::kNone) return;
  pwin_set_capture(window);
  s.pressed = part;
  s.over = true;
  s.point = point;
  if (part == PscrollbarPart::kThumb) {
    s.track_pos = s.pos;
    s.grip = (g.vertical ? pmsg_point_y(point) : pmsg_point_x(point)) - g.thumb_start;
    pctl_repaint(window);
    return;
  }
  ptimer_set(window, kPscrollbarTimer, kPscrollbarFirstDelay, nullptr);
  pscrollbar_tell(window, pscrollbar_code(part), s.pos);
  pscrollbar_after_code(window, part);
}

void pscrollbar_drag(WindowId window, int32_t point) {
  PscrollbarState& s = pscrollbar_state(window);
  if (s.pressed == PscrollbarPart::kNone) return;
  s.point = point;
  const PscrollbarLayout g = pscrollbar_layout(window, s);
  if (s.pressed != PscrollbarPart::kThumb) {
    const bool over = pscrollbar_part_at(window, g, point) == s.pressed;
    if (over != s.over) {
      s.over = over;
      pctl_repaint(window);
    }
    return;
  }
  const int32_t along = g.vertical ? pmsg_point_y(point) : pmsg_point_x(point);
  const int32_t pos = pscrollbar_pos_at(s, g, along - s.grip);
  if (pos == s.track_pos) return;
  s.track_pos = pos;
  pctl_repaint(window);
  pscrollbar_tell(window, PCTL_SB_THUMBTRACK, pos);
}

// The press ends: a dragged thumb reports where it was left, and every
// press closes with SB_ENDSCROLL.
void pscrollbar_end_press(WindowId window) {
  PscrollbarState& s = pscrollbar_state(window);
  const PscrollbarPart pressed = s.pressed;
  if (pressed == PscrollbarPart::kNone) return;
  const int32_t track_pos = s.track_pos;
  s.pressed = PscrollbarPart::kNone;
  s.over = false;
  ptimer_kill(window, kPscrollbarTimer);
  if (pwin_get_capture() == window) pwin_release_capture();
  pctl_repaint(window);
  if (pressed == PscrollbarPart::kThumb) {
    pscrollbar_tell(window, PCTL_SB_THUMBPOSITION, track_pos);
    if (!pwin_is_window(window)) return;
  }
  pscrollbar_tell(window, PCTL_SB_ENDSCROLL, pscrollbar_state(window).pos);
}

// The code a key sends, or -1 when the bar leaves the key alone.
int32_t pscrollbar_key_code(uint32_t vk) {
  switch (vk) {
    case VK_UP:
    case VK_LEFT:
      return PCTL_SB_LINEUP;
    case VK_DOWN:
    case VK_RIGHT:
      return PCTL_SB_LINEDOWN;
    case VK_PRIOR:
      return PCTL_SB_PAGEUP;
    case VK_NEXT:
      return PCTL_SB_PAGEDOWN;
    case VK_HOME:
      return PCTL_SB_TOP;
    case VK_END:
      return PCTL_SB_BOTTOM;
    default:
      return -1;
  }
}

}  // namespace

int32_t pscrollbar_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_NCDESTROY) g_pscrollbar_states.erase(window);
  int32_t answer = 0;
  if (pctl_common(window, message, wparam, lparam, &answer)) return answer;
  switch (message) {
    case MSG_PAINT:
      pscrollbar_paint(window);
      return 0;
    case MSG_GETDLGCODE:
      return static_cast<int32_t>(PCTL_DLGC_WANTARROWS);
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
      if (pwin_is_enabled(window) && pscrollbar_state(window).pressed == PscrollbarPart::kNone) {
        pscrollbar_press(window, lparam);
      }
      return 0;
    case MSG_MOUSEMOVE:
      pscrollbar_drag(window, lparam);
      return 0;
    case MSG_LBUTTONUP:
    case MSG_CANCELMODE:
      pscrollbar_end_press(window);
      return 0;
    case MSG_TIMER:
      if (wparam != kPscrollbarTimer) return 0;
      ptimer_set(window, kPscrollbarTimer, kPscrollbarRepeat, nullptr);
      pscrollbar_repeat(window);
      return 0;
    case MSG_KEYDOWN: {
      const int32_t code = pscrollbar_key_code(wparam);
      if (code >= 0 && pwin_is_enabled(window)) {
        pscrollbar_tell(window, static_cast<uint32_t>(code), pscrollbar_state(window).pos);
      }
      return 0;
    }
    case MSG_KEYUP:
      if (pscrollbar_key_code(wparam) >= 0 && pwin_is_enabled(window)) {
        pscrollbar_tell(window, PCTL_SB_ENDSCROLL, pscrollbar_state(window).pos);
      }
      return 0;
    case MSG_SETFOCUS:
    case MSG_KILLFOCUS:
      pctl_repaint(window);
      return 0;
    case PCTL_SBM_SETPOS: {
      PscrollbarState& s = pscrollbar_state(window);
      const int32_t old = s.pos;
      const PscrollbarLayout before = pscrollbar_layout(window, s);
      s.pos = pscrollbar_clamp(s, static_cast<int32_t>(wparam));
      if (lparam != 0) pscrollbar_repaint_track(window, before, pscrollbar_layout(window, s));
      return old;
    }
    case PCTL_SBM_GETPOS:
      return pscrollbar_state(window).pos;
    case PCTL_SBM_SETRANGE:
    case PCTL_SBM_SETRANGEREDRAW: {
      PscrollbarState& s = pscrollbar_state(window);
      const int32_t old = s.pos;
      pscrollbar_set_range(s, static_cast<int32_t>(wparam), lparam);
      if (message == PCTL_SBM_SETRANGEREDRAW) pctl_repaint(window);
      return old;
    }
    case PCTL_SBM_GETRANGE: {
      const PscrollbarState& s = pscrollbar_state(window);
      return static_cast<int32_t>((static_cast<uint32_t>(s.min) & 0xFFFF) | static_cast<uint32_t>(s.max) << 16);
    }
    case PCTL_SBM_SETSCROLLINFO: {
      const PCtlScrollInfo* info = pctl_scroll_info_block(lparam);
      PscrollbarState& s = pscrollbar_state(window);
      if (!info) return s.pos;
      const PscrollbarLayout before = pscrollbar_layout(window, s);
      if (info->mask & PCTL_SIF_PAGE) s.page = info->page;
      if (info->mask & PCTL_SIF_POS) s.pos = info->pos;
      if (info->mask & PCTL_SIF_RANGE) {
        pscrollbar_set_range(s, info->min, info->max);
      } else {
        pscrollbar_set_range(s, s.min, s.max);
      }
      if (wparam != 0) pscrollbar_repaint_track(window, before, pscrollbar_layout(window, s));
      return s.pos;
    }
    case PCTL_SBM_GETSCROLLINFO: {
      PCtlScrollInfo* info = pctl_scroll_info_block(lparam);
      if (!info) return 0;
      const PscrollbarState& s = pscrollbar_state(window);
      if (info->mask & PCTL_SIF_RANGE) {
        info->min = s.min;
        info->max = s.max;
      }
      if (info->mask & PCTL_SIF_PAGE) info->page = s.page;
      if (info->mask & PCTL_SIF_POS) info->pos = s.pos;
      if (info->mask & PCTL_SIF_TRACKPOS) info->track_pos = s.pressed == PscrollbarPart::kThumb ? s.track_pos : s.pos;
      return 1;
    }
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}
