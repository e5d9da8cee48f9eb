// Button and surface controls of dialogs.
#include "dialogs/custbutt.h"

#include <string>

#include "dialogs/cusbit.h"
#include "dialogs/dlg.h"
#include "graphics/btndraw.h"
#include "graphics/btnhit.h"
#include "graphics/button.h"
#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/ppaint.h"
#include "platform/ppal.h"
#include "platform/pwin.h"

namespace {

// "custbutt" window data.
constexpr int32_t kCustbuttStyle = 0;      // 16 bits
// The fields are packed by hand: a 16-bit word at 0, then 32-bit fields at 2, 6, 10 and 14, which
// ends the block at 14 + 4 = 18. A field added later starts at 18 and has to raise
// kCustbuttWindowBytes by its size.
constexpr int32_t kCustbuttState = 2;
constexpr int32_t kCustbuttChecked = 6;
constexpr int32_t kCustbuttTracking = 10;
// Kept as the inverse of "enabled", so a value of 0 is drawn as an enabled button.
constexpr int32_t kCustbuttDisabled = 14;
constexpr int32_t kCustbuttWindowBytes = 18;
constexpr int32_t kCusselWindowBytes = 8;

// The label is the control's text, up to this many characters.
constexpr size_t kCustbuttLabelMax = 256;

// Events of the button state machine.
constexpr uint8_t kCustbuttEventUp = 0;

ButtonStyleId custbutt_style(WindowId window) {
  return button_make_id(0, pwin_get_window_word(window, kCustbuttStyle));
}

bool custbutt_checked(WindowId window) { return pwin_get_window_long(window, kCustbuttChecked) != 0; }

void custbutt_paint(WindowId window) {
  PPaint paint{};
  const GdiId dc = ppaint_begin(window, &paint);
  // Without a device context nothing was begun, so ppaint_end is skipped too.
  if (!dc) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  const std::string label = pwin_get_text(window).substr(0, kCustbuttLabelMax);
  button_draw_control(dc, custbutt_style(window), label.c_str(), pwin_get_window_long(window, kCustbuttState),
                      Rect{client.left, client.top, client.right, client.bottom},
                      pwin_get_window_long(window, kCustbuttDisabled) == 0, custbutt_checked(window), 0);
  ppaint_end(window, paint);
}

// One step of the style's state machine; keeps and repaints a changed state.
// True when the point lies inside the button.
bool custbutt_track(WindowId window, uint8_t event, int32_t lparam) {
  PRect client{};
  pwin_get_client_rect(window, &client);
  int32_t state = pwin_get_window_long(window, kCustbuttState);
  // flags carries data both ways: the event and the checked bit go in, and button_track leaves
  // BUTTON_TRACK_INSIDE in it for the return value.
  uint8_t flags = static_cast<uint8_t>(event | (custbutt_checked(window) ? BUTTON_TRACK_CHECKED : 0));
  const bool changed = button_track(custbutt_style(window), &state, &flags,
                                    Point{pmsg_point_x(lparam), pmsg_point_y(lparam)},
                                    Rect{client.left, client.top, client.right, client.bottom});
  // state is a local copy, so it has to be written back before the repaint, which reads it from
  // the window data. Moves that change nothing cause no repaint.
  if (changed) {
    pwin_set_window_long(window, kCustbuttState, state);
    pctl_repaint(window);
  }
  return (flags & BUTTON_TRACK_INSIDE) != 0;
}

// Posted rather than sent, so the parent handles the click after custbutt_proc has finished with
// the window. The parent identifies the button by lparam.
void custbutt_report(WindowId window) {
  // The low word is 0: the framework takes the control's own id.
  pwin_post(pwin_get_parent(window), MSG_COMMAND, CUSTBUTT_NOTICE_CLICKED << 16, static_cast<int32_t>(window));
}

void cussel_notify(WindowId window, uint32_t notice) {
  // The mask keeps a negative or wide id out of the notice half. Id 5 with notice 1025 (0x401)
  // gives 0x04010005, and id -1 gives 0x0401FFFF.
  const uint32_t wparam = (static_cast<uint32_t>(pwin_get_id(window)) & 0xFFFFu) | notice << 16;
  pwin_send(pwin_get_parent(window), MSG_COMMAND, wparam, static_cast<int32_t>(window));
}

// Draws nothing itself: it describes the whole client area in a draw item and lets the parent
// paint on the open device context.
void cussel_paint(WindowId window) {
  PPaint paint{};
  const GdiId dc = ppaint_begin(window, &paint);
  if (!dc) return;
  PRect client{};
  pwin_get_client_rect(window, &client);
  PCtlDrawItem draw{};
  draw.control_type = PCTL_ODT_BUTTON;
  draw.control_id = pwin_get_id(window);
  draw.item_id = 0;
  draw.action = PCTL_ODA_DRAWENTIRE;
  draw.state = pctl_has_focus(window) ? PCTL_ODS_FOCUS : 0;
  draw.window = window;
  draw.dc = dc;
  draw.rect = client;
  const int32_t param = pctl_draw_item_param(&draw);
  // This must be a send: draw lives on this stack frame, and both param and the device context are
  // given up right after it.
  pwin_send(pwin_get_parent(window), MSG_DRAWITEM, static_cast<uint32_t>(draw.control_id), param);
  pctl_release_param(param);
  ppaint_end(window, paint);
}

}  // namespace

int32_t custbutt_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  const bool on_down = (pwin_get_style(window) & CUSTBUTT_STYLE_ON_DOWN) != 0;
  switch (message) {
    case MSG_PAINT:
      custbutt_paint(window);
      return 0;
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
      if (!custbutt_track(window, BUTTON_TRACK_DOWN, lparam)) return 0;
      // With the on-down style the press is the whole click. The tracking flag stays 0, so later
      // moves and the release are ignored and the state left by the press stays until another
      // message changes it.
      if (on_down) {
        custbutt_report(window);
      } else {
        pwin_set_window_long(window, kCustbuttTracking, 1);
        // Capture keeps moves and the release coming here when the pointer leaves the button, so
        // the tracking that began is also ended.
        pwin_set_capture(window);
      }
      return 0;
    case MSG_MOUSEMOVE:
      if (pwin_get_window_long(window, kCustbuttTracking)) custbutt_track(window, BUTTON_TRACK_MOVED, lparam);
      return 0;
    case MSG_LBUTTONUP: {
      if (on_down || !pwin_get_window_long(window, kCustbuttTracking)) return 0;
      // The state machine sees the release wherever it happens, so the button can leave its
      // pressed look, but only a release inside counts as a click.
      const bool inside = custbutt_track(window, kCustbuttEventUp, lparam);
      pwin_set_window_long(window, kCustbuttTracking, 0);
      pwin_release_capture();
      if (inside) custbutt_report(window);
      return 0;
    }
    case MSG_ENABLE:
      pwin_set_window_long(window, kCustbuttDisabled, wparam ? 0 : 1);
      pctl_repaint(window);
      return 0;
    case CUSTBUTT_SET_STYLE:
      // Only the low 16 bits are kept: 0x10003 is stored as 3.
      pwin_set_window_word(window, kCustbuttStyle, static_cast<uint16_t>(wparam));
      pctl_repaint(window);
      return 0;
    case CUSTBUTT_SET_CHECKED:
      pwin_set_window_long(window, kCustbuttChecked, static_cast<int32_t>(wparam));
      pctl_repaint(window);
      return 0;
    case CUSTBUTT_GET_STYLE:
      return pwin_get_window_word(window, kCustbuttStyle);
    case CUSTBUTT_GET_CHECKED:
      return pwin_get_window_long(window, kCustbuttChecked);
    case CUSTBUTT_RESET_STATE:
      pwin_set_window_long(window, kCustbuttState, 0);
      pctl_repaint(window);
      return 0;
    case CUSTBUTT_SET_STATE:
      pwin_set_window_long(window, kCustbuttState, static_cast<int32_t>(wparam));
      pctl_repaint(window);
      return 0;
    case MSG_SETTEXT: {
      // The default procedure stores the new text first, because custbutt_paint reads the label
      // back from the window.
      const int32_t answer = pwin_default_proc(window, message, wparam, lparam);
      pctl_repaint(window);
      return answer;
    }
    case MSG_DESTROY:
      // Covers a button destroyed in the middle of a press; a capture held by another window is
      // left alone.
      if (pwin_get_capture() == window) pwin_release_capture();
      return 0;
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

int32_t cussel_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_PAINT:
      cussel_paint(window);
      return 0;
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
    case MSG_LBUTTONUP:
    case MSG_MOUSEMOVE:
      // Stored before the notice goes out, since the notice has no room for the position and the
      // parent can read it from the window data while handling it.
      pwin_set_window_long(window, DLG_CUSSEL_LONG_MOUSE, lparam);
      // A double click falls to the last case and is reported as another press.
      cussel_notify(window, message == MSG_LBUTTONUP     ? CUSSEL_NOTICE_UP
                            : message == MSG_MOUSEMOVE ? CUSSEL_NOTICE_MOVE
                                                       : CUSSEL_NOTICE_DOWN);
      return 0;
    case MSG_KEYDOWN:
    case MSG_KEYUP:
    case MSG_CHAR:
      // The three key messages share one notice. The stored value is a key code for MSG_KEYDOWN
      // and MSG_KEYUP, but a character code for MSG_CHAR.
      pwin_set_window_long(window, DLG_CUSSEL_LONG_KEY, static_cast<int32_t>(wparam));
      cussel_notify(window, CUSSEL_NOTICE_KEY);
      return 0;
    case MSG_GETDLGCODE: {
      // Every key but Alt+letter (the dialog's mnemonics) is the surface's.
      const PMessage* asked = pctl_message_block(lparam);
      // When the query comes without a message, asked is null and the surface claims its keys as
      // usual.
      if (asked && (asked->message == MSG_SYSKEYDOWN || asked->message == MSG_SYSCHAR)) return 0;
      return static_cast<int32_t>(PCTL_DLGC_WANTALLKEYS | PCTL_DLGC_WANTCHARS | PCTL_DLGC_WANTARROWS);
    }
    case MSG_SETFOCUS:
      cussel_notify(window, CUSSEL_NOTICE_FOCUS);
      return 0;
    case MSG_KILLFOCUS:
      cussel_notify(window, CUSSEL_NOTICE_BLUR);
      return 0;
    default:
      return pwin_default_proc(window, message, wparam, lparam);
  }
}

bool custbutt_register_classes() {
  // The && stops at the first failure, so "cussel" is not attempted when "custbutt" fails.
  return cusbit_register_control_class("custbutt", custbutt_proc, 0, kCustbuttWindowBytes) &&
         cusbit_register_control_class("cussel", cussel_proc, PWIN_CLASS_DBLCLKS, kCusselWindowBytes);
}
