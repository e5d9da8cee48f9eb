// The presentation window's mouse messages as the engine takes them: the
// click handling (exclick.h) and the trigger events of the mouse (6, a
// button; 7, a move). A double click announces no event, since the press
// before it did. Also the system variables of the window and the pointer.
#include "engine/exclick.h"
#include "engine/exmenu.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "engine/smenu.h"
#include "graphics/sim.h"
#include "platform/pmsg.h"
#include "script/eval.h"
#include "script/sysvar.h"

namespace {

constexpr int32_t kExwmouseButtonEvent = 6;
constexpr int32_t kExwmouseMoveEvent = 7;

// The system variables answered here.
constexpr int16_t kExwmouseWindowLeft = 8209;
constexpr int16_t kExwmouseWindowWidth = 8235;
constexpr int16_t kExwmouseWindowHeight = 8236;
constexpr int16_t kExwmouseCursorX = 8239;
constexpr int16_t kExwmouseCursorY = 8240;
constexpr int16_t kExwmouseMouseDown = 8277;
constexpr int16_t kExwmouseWindowTop = 8307;
constexpr int16_t kExwmouseWindowHandle = 8326;
constexpr int16_t kExwmouseRightMouseDown = 8354;
constexpr int16_t kExwmouseMiddleMouseDown = 8355;

// The client height the piece's display has: less the menu bar (its
// height + 1, which smenu_bar_height gives) when the bar is shown above
// the display rather than over it.
int32_t exwmouse_display_height(const PRect& client) {
  int32_t height = client.bottom - client.top;
  if (smenu_is_bar_shown() && !exmenu_menu_bar_setting_overlay()) height -= smenu_bar_height();
  return height;
}

// The window's geometry and the pointer, 0 without a presentation window.
int32_t exwmouse_window_value(int16_t variable) {
  const WindowId window = sim_get_window();
  PRect client{0, 0, 0, 0};
  if (!window || !pwin_get_client_rect(window, &client)) return 0;
  const PPoint origin = pwin_client_to_screen(window, PPoint{client.left, client.top});
  const PPoint pointer = pwin_screen_to_client(window, pinput_cursor_pos());
  switch (variable) {
    case kExwmouseWindowLeft: return origin.x;
    case kExwmouseWindowTop: return origin.y;
    case kExwmouseWindowWidth: return client.right - client.left;
    case kExwmouseWindowHeight: return exwmouse_display_height(client);
    case kExwmouseCursorX: return pointer.x;
    case kExwmouseCursorY: return pointer.y;
    default: return static_cast<int32_t>(window);
  }
}

int32_t exwmouse_provide(VarId id, NodeId, ScriptValue* value) {
  return exwind_get_variable(static_cast<int16_t>(id), value);
}

}  // namespace

void exwind_mouse_message(WindowId, uint32_t message, int32_t x, int32_t y) {
  switch (message) {
    case MSG_MOUSEMOVE:
      exclick_mouse_move(x, y);
      extrig_fire_now(kExwmouseMoveEvent, 0);
      break;
    case MSG_LBUTTONDOWN:
      exclick_mouse_down(x, y, 0);
      extrig_fire_now(kExwmouseButtonEvent, 0);
      break;
    case MSG_LBUTTONUP:
      exclick_mouse_up(x, y);
      extrig_fire_now(kExwmouseButtonEvent, 0);
      break;
    case MSG_LBUTTONDBLCLK:
      exclick_mouse_down(x, y, 1);
      break;
    case MSG_RBUTTONDOWN:
    case MSG_RBUTTONUP:
    case MSG_MBUTTONDOWN:
    case MSG_MBUTTONUP:
      extrig_fire_now(kExwmouseButtonEvent, 0);
      exclick_other_button(message, x, y);
      break;
    case MSG_RBUTTONDBLCLK:
    case MSG_MBUTTONDBLCLK:
      exclick_other_button(message, x, y);
      break;
    default:
      break;
  }
}

int32_t exwind_get_variable(int16_t variable, ScriptValue* value) {
  switch (variable) {
    case kExwmouseMouseDown: eval_make_integer(pinput_key_down(VK_LBUTTON) ? 1 : 0, value); return 1;
    case kExwmouseRightMouseDown: eval_make_integer(pinput_key_down(VK_RBUTTON) ? 1 : 0, value); return 1;
    case kExwmouseMiddleMouseDown: eval_make_integer(pinput_key_down(VK_MBUTTON) ? 1 : 0, value); return 1;
    case kExwmouseWindowLeft:
    case kExwmouseWindowTop:
    case kExwmouseWindowWidth:
    case kExwmouseWindowHeight:
    case kExwmouseCursorX:
    case kExwmouseCursorY:
    case kExwmouseWindowHandle: eval_make_integer(exwmouse_window_value(variable), value); return 1;
    default: return 0;
  }
}

void exwind_register_variables() { sysvar_register_own_provider(SysvarProvider{exwmouse_provide, nullptr, 0}); }
