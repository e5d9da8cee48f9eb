// The "button" control: push buttons and default push buttons.
#include "platform/pbutton.h"

#include <map>
#include <string>

#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/pinput.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/ptext.h"
#include "platform/pwin.h"

namespace {

// The focus rectangle's inset from a push button's sides (one more inside
// the default button's extra frame).
constexpr int32_t kPbuttonFocusInset = 3;

struct PbuttonState {
  bool pressed = false;   // drawn pressed
  bool tracking = false;  // the left button went down on it: it holds the capture
  bool space = false;     // Space went down on it
};

std::map<WindowId, PbuttonState> g_pbutton_states;

PbuttonState& pbutton_state(WindowId window) { return g_pbutton_states[window]; }

bool pbutton_is_default(WindowId window) { return (pwin_get_style(window) & 0x0F) == PCTL_BS_DEFPUSHBUTTON; }

void pbutton_paint(WindowId window) {
  PPaint paint{};
  GdiId dc = ppaint_begin(window, &paint);
  if (dc == 0) return;
  const PbuttonState& s = pbutton_state(window);
  PRect r{};
  pwin_get_client_rect(window, &r);
  const ColorRef face = ppal_get_sys_color(PCTL_COLOR_FACE);
  const ColorRef black = ppal_get_sys_color(PCTL_COLOR_WINDOW_FRAME);
  const ColorRef shadow = ppal_get_sys_color(PCTL_COLOR_SHADOW);
  pctl_fill(dc, r, face);
  const bool is_default = pbutton_is_default(window);
  PRect edge = r;
  if (is_default || s.pressed) {
    pctl_frame(dc, edge, black, black);
    edge = pctl_inset(edge, 1);
  }
  if (s.pressed) {
    pctl_frame(dc, edge, shadow, shadow);
  } else {
    pctl_frame(dc, edge, ppal_get_sys_color(PCTL_COLOR_BUTTON_HIGHLIGHT), black);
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
  ColorRef color = ppal_get_sys_color(pwin_is_enabled(window) ? PCTL_COLOR_BUTTON_TEXT : PCTL_COLOR_GRAY_TEXT);
  pctl_draw_label_part(dc, m, label, 0, label.text.size(), x, y, color);
  if (pctl_has_focus(window)) pctl_focus_rect(dc, pctl_inset(r, kPbuttonFocusInset + (is_default ? 1 : 0)));
  ppaint_end(window, paint);
}

void pbutton_set_pressed(WindowId window, bool pressed) {
  PbuttonState& s = pbutton_state(window);
  if (s.pressed == pressed) return;
  s.pressed = pressed;
  pctl_repaint(window);
}

// The press ends: the button comes up and, when the press counts, tells its
// parent it was clicked.
void pbutton_release(WindowId window, bool click) {
  PbuttonState& s = pbutton_state(window);
  s.tracking = false;
  s.space = false;
  if (pwin_get_capture() == window) pwin_release_capture();
  pbutton_set_pressed(window, false);
  if (click) pctl_notify(window, PCTL_BN_CLICKED);
}

}  // namespace

int32_t pbutton_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_NCDESTROY) g_pbutton_states.erase(window);
  int32_t answer = 0;
  if (pctl_common(window, message, wparam, lparam, &answer)) return answer;
  switch (message) {
    case MSG_PAINT:
      pbutton_paint(window);
      return 0;
    case MSG_GETDLGCODE:
      return static_cast<int32_t>(PCTL_DLGC_BUTTON |
                                  (pbutton_is_default(window) ? PCTL_DLGC_DEFPUSHBUTTON : PCTL_DLGC_UNDEFPUSHBUTTON));
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
      if (!pctl_has_focus(window)) pwin_set_focus(window);
      if (!pwin_is_window(window)) return 0;
      pwin_set_capture(window);
      pbutton_state(window).tracking = true;
      pbutton_set_pressed(window, true);
      return 0;
    case MSG_MOUSEMOVE:
      if (pbutton_state(window).tracking) pbutton_set_pressed(window, pctl_inside(window, lparam));
      return 0;
    case MSG_LBUTTONUP:
      if (pbutton_state(window).tracking) pbutton_release(window, pctl_inside(window, lparam));
      return 0;
    case MSG_KEYDOWN:
      if (wparam == VK_SPACE && !pbutton_state(window).tracking) {
        pbutton_state(window).space = true;
        pbutton_set_pressed(window, true);
      }
      return 0;
    case MSG_KEYUP:
      if (wparam == VK_SPACE && pbutton_state(window).space) pbutton_release(window, true);
      return 0;
    case MSG_SETFOCUS:
      pctl_repaint(window);
      return 0;
    case MSG_KILLFOCUS: {
      // A press in progress is given up.
      const PbuttonState& s = pbutton_state(window);
      if (s.tracking || s.space) {
        pbutton_release(window, false);
      } else {
        pctl_repaint(window);
      }
      return 0;
    }
    case PCTL_BM_CLICK:
      if (pwin_is_enabled(window)) pctl_notify(window, PCTL_BN_CLICKED);
      return 0;
    case PCTL_BM_GETSTATE:
      return static_cast<int32_t>((pbutton_state(window).pressed ? PCTL_BST_PUSHED : 0) |
                                  (pctl_has_focus(window) ? PCTL_BST_FOCUS : 0));
    case PCTL_BM_SETSTATE:
      pbutton_set_pressed(window, wparam != 0);
      return 0;
    case PCTL_BM_GETCHECK:
    case PCTL_BM_SETCHECK:  // a push button is never checked
      return 0;
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

