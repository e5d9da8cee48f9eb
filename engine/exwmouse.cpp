// The presentation window's mouse messages as the engine takes them: the
// click handling (exclick.h) and the trigger events of the mouse (6, a
// button; 7, a move). A double click announces no event, since the press
// before it did.
#include "engine/exclick.h"
#include "engine/extrig.h"
#include "engine/exwind.h"

namespace {

constexpr int32_t kExwmouseButtonEvent = 6;
constexpr int32_t kExwmouseMoveEvent = 7;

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
