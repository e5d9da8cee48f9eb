// The presentation window's messages as the toolbox takes them while a
// display is edited: events for the tool engine (flowline/tbtools); see
// tbwind.h.
#include "desk/wnd.h"
#include "engine/key.h"
#include "flowline/tbkvp.h"
#include "flowline/tbtools.h"
#include "flowline/tbwind.h"
#include "graphics/curs.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"

namespace {

// Turns the window's mouse, key and activation messages into ToolEvents and passes them to the
// tool engine. tbwind_presentation_hook picks the case; the small tbwind_ functions choose the
// tool message, and tbwind_dispatch_event lends the event a device context for the length of the
// call. The hook returns 1 when the message is taken, with its answer in *result. g_tbhook_pressed
// carries the outcome of a press over to its release.
constexpr uint32_t kTbhookHitClient = 1;
constexpr uint32_t kTbhookPressQuery = WND_MSG_MOUSE_FIRST + 1;        // 1126
constexpr uint32_t kTbhookDoublePressQuery = WND_MSG_MOUSE_FIRST + 3;  // 1128
constexpr int32_t kTbhookArrow = 0x7F00;
// Above 0 while a WND_MSG_ACTIVE is being handled; one that arrives in the meantime is passed
// over.
int32_t g_tbhook_nesting = 0;
bool g_tbhook_pressed = false;  // a tool took the last press: its release is the tools' too

// A key-down's code names a key no character stands for.
bool tbhook_is_control_key(int32_t code) {
  // The low word is the key. Without KEY_SPECIAL the keys 8 to 13 count; with it the listed ranges
  // do, so 65 gives false either way, and 108 is left out between two ranges.
  const int32_t low = code & 0xFFFF;
  if (!(code & KEY_SPECIAL)) return low >= 8 && low <= 13;
  return low <= 47 || (low >= 96 && low <= 107) || (low >= 109 && low <= 127) || low == 144;
}

ToolEvent tbhook_mouse_event(WindowId window, uint32_t wparam, int32_t lparam) {
  ToolEvent event{};
  // raw_x and raw_y start out equal to x and y, so both pairs hold the message's point when the
  // tools receive the event.
  event.x = event.raw_x = pmsg_point_x(lparam);
  event.y = event.raw_y = pmsg_point_y(lparam);
  event.window = window;
  event.shift = (wparam & MK_SHIFT) ? 1 : 0;
  event.ctrl = (wparam & MK_CONTROL) ? 1 : 0;
  return event;
}

}  // namespace

// Returns the tools' answer, or 0 without calling them when no device context is to be had. The
// event's dc and window are overwritten here, so callers need not fill them.
int32_t tbwind_dispatch_event(WindowId window, ToolEvent* event, int32_t message) {
  const bool presentation = window == sim_get_window();
  const GdiId dc = presentation ? screen_get_dc(window) : ppaint_get_dc(window);
  if (!dc) return 0;
  event->dc = dc;
  event->window = window;
  const int32_t answer = tbtools_handle_event(event, message);
  // The release goes by event->dc, not the local dc: a handler that sets the field to 0 thereby
  // skips the release.
  if (event->dc) {
    if (presentation) {
      screen_release_dc(window, event->dc);
    } else {
      ppaint_release_dc(window, event->dc);
    }
  }
  return answer;
}

int32_t tbwind_mouse_down(WindowId window, ToolEvent* event, int32_t double_press) {
  return tbwind_dispatch_event(window, event, double_press ? TOOL_DOUBLE_PRESS : TOOL_PRESS);
}

int32_t tbwind_mouse_move(WindowId window, ToolEvent* event) { return tbwind_dispatch_event(window, event, TOOL_MOVE); }

int32_t tbwind_mouse_up(WindowId window, ToolEvent* event) { return tbwind_dispatch_event(window, event, TOOL_RELEASE); }

// The argument field holds the character for TOOL_CHAR and the key code for TOOL_KEY.
int32_t tbwind_key_event(WindowId window, const KeyEvent& key) {
  ToolEvent event{};
  if (key.kind == KEY_EVENT_CHAR) {
    event.argument = key.character;
    return tbwind_dispatch_event(window, &event, TOOL_CHAR);
  }
  event.argument = key.code;
  return tbwind_dispatch_event(window, &event, TOOL_KEY);
}

int32_t tbwind_activation_changed(WindowId window, int32_t active) {
  ToolEvent event{};
  event.argument = active;
  return tbwind_dispatch_event(window, &event, TOOL_WINDOW_ACTIVATED);
}

// Goes straight to the current tool, past tbwind_dispatch_event, so the event's dc is 0 during
// this query.
int32_t tbwind_query_text_editing(WindowId window) {
  if (!tbwind_is_toolbox_open()) return 0;
  ToolEvent event{};
  event.tool = tbtools_current_tool();
  event.window = window;
  return tbtools_send_tool_message(&event, TOOL_IS_EDITING);
}

// Returns 1 when the other window may become active. The toolbox stays open for this window, its
// own window and the variables and functions windows; for others it must first agree to end, and a
// refusal gives 0.
int32_t tbwind_window_activating(WindowId window, WindowId other) {
  if (!tbwind_is_toolbox_open()) return 1;
  if (other == window || other == tbwind_get_window()) return 1;
  const int16_t kind = other ? wnd_get_kind(other) : 0;
  if (kind == WND_KIND_VARIABLES || kind == WND_KIND_FUNCTIONS) return 1;
  return tbwind_request_end() ? 1 : 0;
}

void tbwind_update_cursor() {
  cursor_set_resource(tbwind_is_toolbox_active() ? tbwind_get_cursor() : kTbhookArrow);
}

int32_t tbwind_take_key(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  KeyEvent key{};
  if ((message != MSG_KEYDOWN && message != MSG_CHAR) || !key_translate_key_message(message, wparam, lparam, &key)) {
    return 0;
  }
  // A key that stands for a character is dropped at key-down and reaches the tools through its
  // MSG_CHAR; passing on both would report one stroke twice.
  if (message == MSG_KEYDOWN && !tbhook_is_control_key(key.code)) return 0;
  return tbwind_key_event(window, key);
}

int32_t tbwind_presentation_hook(WindowId window, uint32_t message, int32_t* result, uint32_t wparam, int32_t lparam) {
  *result = 0;
  if (!tbwind_is_toolbox_open()) return 0;
  int32_t taken = 0;
  switch (message) {
    case MSG_SETCURSOR:
      // The low word of lparam is the hit-test code; outside the client area or over another
      // window the cursor is left to normal handling.
      if (static_cast<WindowId>(wparam) == window && (static_cast<uint32_t>(lparam) & 0xFFFF) == kTbhookHitClient) {
        tbwind_update_cursor();
        *result = 1;
        taken = 1;
      }
      break;
    case MSG_KEYDOWN:
    case MSG_CHAR:
      *result = tbwind_take_key(window, message, wparam, lparam);
      break;
    case MSG_MOUSEACTIVATE:
      // A press that raises the work window makes it the active authoring
      // window, so that the toolbox is active for the press; the window
      // often has no caption, and only captioned windows are told by the
      // press itself.
      wnd_default_proc(window, message, wparam, lparam, result);
      // The default handling runs first because its answer decides whether the click activates at
      // all.
      if (*result == WND_MA_ACTIVATE && wnd_get_active() != window) pwin_send(window, MSG_CHILDACTIVATE, 0, 0);
      taken = 1;
      break;
    case MSG_MOUSEMOVE: {
      ToolEvent event = tbhook_mouse_event(window, wparam, lparam);
      tbwind_mouse_move(window, &event);
      break;
    }
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK: {
      // Keys typed after a press in the work window are for the tools.
      if (pwin_get_focus() != window) pwin_set_focus(window);
      ToolEvent event = tbhook_mouse_event(window, wparam, lparam);
      // A press no tool takes goes on to the window's own handling.
      g_tbhook_pressed = tbwind_mouse_down(window, &event, message == MSG_LBUTTONDBLCLK) != 0;
      // With the capture held, the release arrives here even if the pointer has left the window by
      // then.
      if (g_tbhook_pressed) wnd_set_capture(window);
      taken = g_tbhook_pressed ? 1 : 0;
      break;
    }
    case MSG_LBUTTONUP: {
      ToolEvent event = tbhook_mouse_event(window, wparam, lparam);
      // keep_capture is the tools' reply. The capture is let go before they see the release and
      // taken again if they ask for it.
      event.keep_capture = 0;
      wnd_release_capture();
      tbwind_mouse_up(window, &event);
      if (event.keep_capture) wnd_set_capture(window);
      // Must be read before the next line overwrites the flag. If the tools keep the capture, the
      // flag stays set and the following release is taken as well.
      taken = g_tbhook_pressed ? 1 : 0;
      g_tbhook_pressed = event.keep_capture != 0;
      break;
    }
    case WND_MSG_ACTIVE:
      if (g_tbhook_nesting == 0 && tbwind_is_toolbox_open()) {
        ++g_tbhook_nesting;
        tbwind_show_palettes(wparam ? 1 : 0);
        tbwind_activation_changed(window, wparam ? 1 : 0);
        --g_tbhook_nesting;
      }
      break;
    case kTbhookPressQuery:
    case kTbhookDoublePressQuery:
      if (tbwind_query_text_editing(window)) {
        *result = 1;
        taken = 1;
      }
      break;
    case WND_MSG_MAY_USE:
      // Taking the message with result 1 is the refusal; it is given when tbwind_window_activating
      // answers 0.
      if (lparam == 0 && !tbwind_window_activating(window, static_cast<WindowId>(wparam))) {
        *result = 1;
        taken = 1;
      }
      break;
    default:
      break;
  }
  // Reached for taken and untaken messages alike, but not while the toolbox is closed, since the
  // hook has then returned at the top.
  if (message == MSG_ACTIVATE || message == MSG_LBUTTONUP || message == MSG_KEYUP) tbkvp_request_toolbar_update();
  return taken;
}
