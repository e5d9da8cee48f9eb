// The "button" control: push buttons and default push buttons, check boxes
// of two and three states, radio buttons, group boxes and owner-drawn
// buttons.
//
// Every kind but the group box is pressed alike: the left button down on it
// (drawn pressed while the pointer stays on it, clicked when released on
// it), Space down and up while it has the focus, or PCTL_BM_CLICK. A click
// moves an automatic box or radio button on (unchecked -> checked ->
// indeterminate for a 3-state box; an automatic radio button checks itself
// and unchecks the other automatic radio buttons of its group), then tells
// the parent BN_CLICKED. The check of the other kinds is the program's to
// set (PCTL_BM_SETCHECK). A group box is a frame with its text in the top
// edge; it takes neither the focus nor a click.
#include "platform/pbutton.h"

#include <algorithm>
#include <cmath>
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
// The side of a check box's box and of a radio button's circle, and the gap
// between it and the text.
constexpr int32_t kPbuttonBox = 13;
constexpr int32_t kPbuttonGap = 4;
// Where a group box's text starts along its top edge.
constexpr int32_t kPbuttonGroupIndent = 8;

struct PbuttonState {
  bool pressed = false;   // drawn pressed
  bool tracking = false;  // the left button went down on it: it holds the capture
  bool space = false;     // Space went down on it
  uint32_t check = PCTL_BST_UNCHECKED;
};

std::map<WindowId, PbuttonState> g_pbutton_states;

PbuttonState& pbutton_state(WindowId window) { return g_pbutton_states[window]; }

uint32_t pbutton_kind(WindowId window) { return pwin_get_style(window) & PCTL_BS_TYPEMASK; }

bool pbutton_is_default(WindowId window) { return pbutton_kind(window) == PCTL_BS_DEFPUSHBUTTON; }

bool pbutton_is_push(uint32_t kind) { return kind == PCTL_BS_PUSHBUTTON || kind == PCTL_BS_DEFPUSHBUTTON; }

bool pbutton_is_radio(uint32_t kind) { return kind == PCTL_BS_RADIOBUTTON || kind == PCTL_BS_AUTORADIOBUTTON; }

bool pbutton_is_three_state(uint32_t kind) { return kind == PCTL_BS_3STATE || kind == PCTL_BS_AUTO3STATE; }

bool pbutton_is_checkable(uint32_t kind) {
  return kind == PCTL_BS_CHECKBOX || kind == PCTL_BS_AUTOCHECKBOX || pbutton_is_three_state(kind) ||
         pbutton_is_radio(kind);
}

ColorRef pbutton_text_color(WindowId window) {
  return ppal_get_sys_color(pwin_is_enabled(window) ? PCTL_COLOR_BUTTON_TEXT : PCTL_COLOR_GRAY_TEXT);
}

// The owner-drawn button asks its parent to draw it (whole, or after its
// pressed state or its focus changed).
void pbutton_owner_draw(WindowId window, GdiId dc, uint32_t action) {
  const PbuttonState& s = pbutton_state(window);
  PCtlDrawItem item{};
  item.control_type = PCTL_ODT_BUTTON;
  item.control_id = pwin_get_id(window);
  item.action = action;
  item.state = (s.pressed ? PCTL_ODS_SELECTED : 0) | (pctl_has_focus(window) ? PCTL_ODS_FOCUS : 0) |
               (pwin_is_enabled(window) ? 0 : PCTL_ODS_DISABLED);
  item.window = window;
  item.dc = dc;
  pwin_get_client_rect(window, &item.rect);
  WindowId parent = pwin_get_parent(window);
  if (parent == 0) return;
  int32_t param = pctl_draw_item_param(&item);
  pwin_send(parent, MSG_DRAWITEM, static_cast<uint32_t>(item.control_id), param);
  pctl_release_param(param);
}

// Redraws an owner-drawn button for a change of its pressed state or focus.
void pbutton_owner_redraw(WindowId window, uint32_t action) {
  GdiId dc = ppaint_get_dc(window);
  if (dc == 0) return;
  pbutton_owner_draw(window, dc, action);
  ppaint_release_dc(window, dc);
}

void pbutton_paint_push(WindowId window, GdiId dc, const PRect& r) {
  const PbuttonState& s = pbutton_state(window);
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
  pctl_draw_label_part(dc, m, label, 0, label.text.size(), x, y, pbutton_text_color(window));
  if (pctl_has_focus(window)) pctl_focus_rect(dc, pctl_inset(r, kPbuttonFocusInset + (is_default ? 1 : 0)));
}

// A filled circle of the given diameter with its bounding square at (left,
// top), drawn as one run a row so that it stays crisp at small sizes.
void pbutton_disc(GdiId dc, int32_t left, int32_t top, int32_t diameter, ColorRef color) {
  const double radius = diameter / 2.0;
  for (int32_t row = 0; row < diameter; ++row) {
    const double dy = row + 0.5 - radius;
    const int32_t half = static_cast<int32_t>(std::lround(std::sqrt(std::max(0.0, radius * radius - dy * dy))));
    const int32_t from = static_cast<int32_t>(std::lround(radius)) - half;
    pctl_fill(dc, {left + from, top + row, left + diameter - from, top + row + 1}, color);
  }
}

// A check box or a radio button: the box (or circle) at the left, or at the
// right with PCTL_BS_LEFTTEXT, and the text beside it.
void pbutton_paint_box(WindowId window, GdiId dc, const PRect& r, uint32_t kind) {
  const PbuttonState& s = pbutton_state(window);
  const bool enabled = pwin_is_enabled(window);
  const bool left_text = (pwin_get_style(window) & PCTL_BS_LEFTTEXT) != 0;
  const ColorRef face = ppal_get_sys_color(PCTL_COLOR_FACE);
  const ColorRef frame = ppal_get_sys_color(PCTL_COLOR_WINDOW_FRAME);
  const ColorRef mark = pbutton_text_color(window);
  pctl_fill(dc, r, face);

  const int32_t bx = left_text ? r.right - kPbuttonBox : 0;
  const int32_t by = (r.bottom - kPbuttonBox) / 2;
  // Pressed, disabled or indeterminate, the inside is grey.
  const bool grey_inside = s.pressed || !enabled || s.check == PCTL_BST_INDETERMINATE;
  const ColorRef inside = grey_inside ? face : ppal_get_sys_color(PCTL_COLOR_WINDOW);
  if (pbutton_is_radio(kind)) {
    pbutton_disc(dc, bx, by, kPbuttonBox, frame);
    pbutton_disc(dc, bx + 1, by + 1, kPbuttonBox - 2, inside);
    if (s.check != PCTL_BST_UNCHECKED) pbutton_disc(dc, bx + 4, by + 4, kPbuttonBox - 8, mark);
  } else {
    pctl_fill(dc, {bx, by, bx + kPbuttonBox, by + kPbuttonBox}, frame);
    pctl_fill(dc, {bx + 1, by + 1, bx + kPbuttonBox - 1, by + kPbuttonBox - 1}, inside);
    if (s.check == PCTL_BST_CHECKED) pctl_check_mark(dc, bx, by, mark);
    if (s.check == PCTL_BST_INDETERMINATE) {
      pctl_check_mark(dc, bx, by, ppal_get_sys_color(PCTL_COLOR_SHADOW));
    }
  }

  GdiId font = pctl_font(window);
  PctlMeasure m(font);
  ptext_select_font(dc, font);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  PctlLabel label = pctl_label(pwin_get_text(window));
  const int32_t w = m.width(label.text, 0, label.text.size());
  const int32_t x = left_text ? bx - kPbuttonGap - w : kPbuttonBox + kPbuttonGap;
  const int32_t y = (r.bottom - m.height()) / 2;
  pctl_draw_label_part(dc, m, label, 0, label.text.size(), x, y, mark);
  if (pctl_has_focus(window) && !label.text.empty()) {
    pctl_focus_rect(dc, {x - 1, y - 1, x + w + 1, y + m.height() + 1});
  }
}

// A group box: an etched frame whose top edge runs through the middle of
// the text. It is transparent (pwin_set_transparent): what it surrounds
// is its parent's and its neighbours' to paint, so only the frame and the
// label are drawn, whatever order the dialog made them in.
void pbutton_paint_group(WindowId window, GdiId dc, const PRect& r) {
  GdiId font = pctl_font(window);
  PctlMeasure m(font);
  const int32_t top = m.height() / 2;
  const ColorRef shadow = ppal_get_sys_color(PCTL_COLOR_SHADOW);
  const ColorRef light = ppal_get_sys_color(PCTL_COLOR_BUTTON_HIGHLIGHT);
  pctl_frame(dc, {r.left + 1, top + 1, r.right, r.bottom}, light, light);
  pctl_frame(dc, {r.left, top, r.right - 1, r.bottom - 1}, shadow, shadow);
  PctlLabel label = pctl_label(pwin_get_text(window));
  if (label.text.empty()) return;
  const int32_t w = m.width(label.text, 0, label.text.size());
  const int32_t x = kPbuttonGroupIndent;
  pctl_fill(dc, {x - 2, 0, x + w + 2, m.height()}, ppal_get_sys_color(PCTL_COLOR_FACE));
  ptext_select_font(dc, font);
  pdc_set_bk_mode(dc, PDC_TRANSPARENT);
  pctl_draw_label_part(dc, m, label, 0, label.text.size(), x, 0, pbutton_text_color(window));
}

void pbutton_paint(WindowId window) {
  PPaint paint{};
  GdiId dc = ppaint_begin(window, &paint);
  if (dc == 0) return;
  PRect r{};
  pwin_get_client_rect(window, &r);
  const uint32_t kind = pbutton_kind(window);
  if (kind == PCTL_BS_OWNERDRAW) {
    pbutton_owner_draw(window, dc, PCTL_ODA_DRAWENTIRE);
  } else if (kind == PCTL_BS_GROUPBOX) {
    pbutton_paint_group(window, dc, r);
  } else if (pbutton_is_checkable(kind)) {
    pbutton_paint_box(window, dc, r, kind);
  } else {
    pbutton_paint_push(window, dc, r);
  }
  ppaint_end(window, paint);
}

// Draws the button anew after its pressed state or focus changed: an
// owner-drawn one by asking for that change alone.
void pbutton_redraw(WindowId window, uint32_t owner_action) {
  if (pbutton_kind(window) == PCTL_BS_OWNERDRAW) {
    pbutton_owner_redraw(window, owner_action);
  } else {
    pctl_repaint(window);
  }
}

void pbutton_set_pressed(WindowId window, bool pressed) {
  PbuttonState& s = pbutton_state(window);
  if (s.pressed == pressed) return;
  s.pressed = pressed;
  pbutton_redraw(window, PCTL_ODA_SELECT);
}

void pbutton_set_check(WindowId window, uint32_t check) {
  const uint32_t kind = pbutton_kind(window);
  if (!pbutton_is_checkable(kind)) return;
  if (check != PCTL_BST_UNCHECKED && !(pbutton_is_three_state(kind) && check == PCTL_BST_INDETERMINATE)) {
    check = PCTL_BST_CHECKED;
  }
  PbuttonState& s = pbutton_state(window);
  if (s.check == check) return;
  s.check = check;
  pctl_repaint(window);
}

// A click: an automatic kind moves its check on, then the parent hears of it.
void pbutton_click(WindowId window) {
  const uint32_t kind = pbutton_kind(window);
  const uint32_t check = pbutton_state(window).check;
  switch (kind) {
    case PCTL_BS_AUTOCHECKBOX:
      pbutton_set_check(window, check == PCTL_BST_UNCHECKED ? PCTL_BST_CHECKED : PCTL_BST_UNCHECKED);
      break;
    case PCTL_BS_AUTO3STATE:
      pbutton_set_check(window, (check + 1) % 3);
      break;
    case PCTL_BS_AUTORADIOBUTTON:
      // The other automatic radio buttons of the group are asked by message,
      // so that a class over this one's procedure counts as well.
      for (WindowId other : pctl_group_of(window)) {
        if (other == window) continue;
        const bool radio = (pwin_send(other, MSG_GETDLGCODE, 0, 0) & PCTL_DLGC_RADIOBUTTON) != 0;
        if (radio && (pwin_get_style(other) & PCTL_BS_TYPEMASK) == PCTL_BS_AUTORADIOBUTTON) {
          pwin_send(other, PCTL_BM_SETCHECK, PCTL_BST_UNCHECKED, 0);
        }
      }
      pbutton_set_check(window, PCTL_BST_CHECKED);
      break;
    default:
      break;
  }
  pctl_notify(window, PCTL_BN_CLICKED);
}

// The press ends: the button comes up and, when the press counts, is clicked.
void pbutton_release(WindowId window, bool click) {
  PbuttonState& s = pbutton_state(window);
  s.tracking = false;
  s.space = false;
  if (pwin_get_capture() == window) pwin_release_capture();
  pbutton_set_pressed(window, false);
  if (click) pbutton_click(window);
}

int32_t pbutton_dialog_code(WindowId window) {
  const uint32_t kind = pbutton_kind(window);
  if (kind == PCTL_BS_GROUPBOX) return static_cast<int32_t>(PCTL_DLGC_STATIC);
  if (pbutton_is_radio(kind)) return static_cast<int32_t>(PCTL_DLGC_BUTTON | PCTL_DLGC_RADIOBUTTON);
  if (!pbutton_is_push(kind)) return static_cast<int32_t>(PCTL_DLGC_BUTTON);
  return static_cast<int32_t>(PCTL_DLGC_BUTTON |
                              (pbutton_is_default(window) ? PCTL_DLGC_DEFPUSHBUTTON : PCTL_DLGC_UNDEFPUSHBUTTON));
}

void pbutton_press(WindowId window, uint32_t message) {
  const uint32_t kind = pbutton_kind(window);
  if (kind == PCTL_BS_GROUPBOX || !pwin_is_enabled(window)) return;
  if (message == MSG_LBUTTONDBLCLK && (pbutton_is_radio(kind) || kind == PCTL_BS_OWNERDRAW)) {
    pctl_notify(window, PCTL_BN_DOUBLECLICKED);
    if (!pwin_is_window(window)) return;
  }
  if (!pctl_has_focus(window)) pwin_set_focus(window);
  if (!pwin_is_window(window)) return;
  pwin_set_capture(window);
  pbutton_state(window).tracking = true;
  pbutton_set_pressed(window, true);
}

}  // namespace

int32_t pbutton_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == MSG_NCDESTROY) g_pbutton_states.erase(window);
  if (message == MSG_CREATE) pwin_set_transparent(window, pbutton_kind(window) == PCTL_BS_GROUPBOX);
  int32_t answer = 0;
  if (pctl_common(window, message, wparam, lparam, &answer)) return answer;
  switch (message) {
    case MSG_PAINT:
      pbutton_paint(window);
      return 0;
    case MSG_GETDLGCODE:
      return pbutton_dialog_code(window);
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
      pbutton_press(window, message);
      return 0;
    case MSG_MOUSEMOVE:
      if (pbutton_state(window).tracking) pbutton_set_pressed(window, pctl_inside(window, lparam));
      return 0;
    case MSG_LBUTTONUP:
      if (pbutton_state(window).tracking) pbutton_release(window, pctl_inside(window, lparam));
      return 0;
    case MSG_KEYDOWN:
      if (wparam == VK_SPACE && !pbutton_state(window).tracking && pbutton_kind(window) != PCTL_BS_GROUPBOX &&
          pwin_is_enabled(window)) {
        pbutton_state(window).space = true;
        pbutton_set_pressed(window, true);
      }
      return 0;
    case MSG_KEYUP:
      if (wparam == VK_SPACE && pbutton_state(window).space) pbutton_release(window, true);
      return 0;
    case MSG_SETFOCUS:
      pbutton_redraw(window, PCTL_ODA_FOCUS);
      return 0;
    case MSG_KILLFOCUS: {
      // A press in progress is given up.
      const PbuttonState& s = pbutton_state(window);
      if (s.tracking || s.space) pbutton_release(window, false);
      if (pwin_is_window(window)) pbutton_redraw(window, PCTL_ODA_FOCUS);
      return 0;
    }
    case PCTL_BM_CLICK:
      if (pwin_is_enabled(window) && pbutton_kind(window) != PCTL_BS_GROUPBOX) pbutton_click(window);
      return 0;
    case PCTL_BM_GETSTATE:
      return static_cast<int32_t>(pbutton_state(window).check | (pbutton_state(window).pressed ? PCTL_BST_PUSHED : 0) |
                                  (pctl_has_focus(window) ? PCTL_BST_FOCUS : 0));
    case PCTL_BM_SETSTATE:
      pbutton_set_pressed(window, wparam != 0);
      return 0;
    case PCTL_BM_GETCHECK:
      return static_cast<int32_t>(pbutton_state(window).check);
    case PCTL_BM_SETCHECK:
      pbutton_set_check(window, wparam);
      return 0;
    case PCTL_BM_SETSTYLE:
      // The style's low half is the button's own; the window styles stay.
      pwin_set_style(window, (pwin_get_style(window) & 0xFFFF0000u) | (wparam & 0xFFFF));
      pwin_set_transparent(window, pbutton_kind(window) == PCTL_BS_GROUPBOX);
      if (lparam != 0) pctl_repaint(window);
      return 0;
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}
