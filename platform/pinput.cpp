// Mouse and key events posted as messages.
#include "platform/pinput.h"

#include <cstdlib>

#include "platform/pclock.h"
#include "platform/pwin.h"

namespace {

constexpr int VK_F10 = VK_F1 + 9;

struct LastPress {
  WindowId window = 0;
  int button = 0;
  PPoint at{0, 0};
  uint32_t tick = 0;
};
LastPress g_last;

uint32_t mouse_keys() {
  uint32_t keys = 0;
  if (pinput_key_down(VK_LBUTTON)) keys |= MK_LBUTTON;
  if (pinput_key_down(VK_RBUTTON)) keys |= MK_RBUTTON;
  if (pinput_key_down(VK_MBUTTON)) keys |= MK_MBUTTON;
  if (pinput_key_down(VK_SHIFT)) keys |= MK_SHIFT;
  if (pinput_key_down(VK_CONTROL)) keys |= MK_CONTROL;
  return keys;
}

bool reachable(WindowId window) {
  for (WindowId w = window; w != 0; w = pwin_get_parent(w)) {
    if (!pwin_is_enabled(w)) return false;
  }
  return window != 0;
}

// The message for a button: down, up and double click in the layout of the
// left button's.
uint32_t button_message(int button, uint32_t left_message) {
  uint32_t step = left_message - MSG_LBUTTONDOWN;
  if (button == VK_RBUTTON) return MSG_RBUTTONDOWN + step;
  if (button == VK_MBUTTON) return MSG_MBUTTONDOWN + step;
  return MSG_LBUTTONDOWN + step;
}

bool is_double_click(WindowId window, int button, PPoint at) {
  if (!(pwin_get_class_style(window) & PWIN_CLASS_DBLCLKS)) return false;
  bool close = g_last.window == window && g_last.button == button &&
               pclock_tick_ms() - g_last.tick < PINPUT_DOUBLE_CLICK_MS &&
               std::abs(int64_t{at.x} - g_last.at.x) <= PINPUT_DOUBLE_CLICK_SLOP &&
               std::abs(int64_t{at.y} - g_last.at.y) <= PINPUT_DOUBLE_CLICK_SLOP;
  return close;
}

void post_mouse(uint32_t client_message, PPoint screen) {
  WindowId target = pwin_get_capture();
  bool captured = target != 0;
  if (!captured) target = pwin_window_from_point(screen);
  if (!reachable(target)) return;
  int32_t hit = captured ? PWIN_HIT_CLIENT : pwin_send(target, MSG_NCHITTEST, 0, pmsg_pack_point(screen.x, screen.y));
  if (!pwin_is_window(target)) return;
  pwin_send(target, MSG_SETCURSOR, target,
            static_cast<int32_t>((static_cast<uint32_t>(hit) & 0xFFFF) | (client_message << 16)));
  if (hit == PWIN_HIT_CLIENT) {
    PPoint local = pwin_screen_to_client(target, screen);
    pwin_post(target, client_message, mouse_keys(), pmsg_pack_point(local.x, local.y));
  } else {
    pwin_post(target, client_message - MSG_MOUSEMOVE + MSG_NCMOUSEMOVE, static_cast<uint32_t>(hit),
              pmsg_pack_point(screen.x, screen.y));
  }
}

}  // namespace

void pinput_mouse_move(PPoint screen) {
  pinput_set_cursor_pos(screen);
  post_mouse(MSG_MOUSEMOVE, screen);
}

void pinput_mouse_button(int button, bool down, PPoint screen) {
  if (button != VK_LBUTTON && button != VK_RBUTTON && button != VK_MBUTTON) return;
  pinput_set_cursor_pos(screen);
  pinput_set_key_down(button, down);
  if (!down) {
    post_mouse(button_message(button, MSG_LBUTTONUP), screen);
    return;
  }
  WindowId target = pwin_get_capture();
  if (target == 0) target = pwin_window_from_point(screen);
  if (!reachable(target)) return;
  WindowId root = pwin_get_root(target);
  if (root != pwin_get_active()) pwin_activate(root);
  bool twice = false;
  if (pwin_is_window(target) && is_double_click(target, button, screen)) {
    twice = true;
    g_last = {};
  } else {
    g_last = {target, button, screen, pclock_tick_ms()};
  }
  post_mouse(button_message(button, twice ? MSG_LBUTTONDBLCLK : MSG_LBUTTONDOWN), screen);
}

void pinput_key(int vk, bool down) {
  bool was_down = pinput_key_down(vk);
  pinput_set_key_down(vk, down);
  WindowId target = pwin_get_focus();
  if (target == 0) target = pwin_get_active();
  if (target != 0 && !reachable(target)) return;
  bool system = pinput_key_down(VK_MENU) || vk == VK_MENU || vk == VK_F10;
  if (!down && vk == VK_MENU) system = true;
  uint32_t message = down ? (system ? MSG_SYSKEYDOWN : MSG_KEYDOWN) : (system ? MSG_SYSKEYUP : MSG_KEYUP);
  uint32_t flags = 1;  // repeat count
  if (was_down) flags |= 1u << 30;
  if (!down) flags |= 1u << 31;
  pwin_post(target, message, static_cast<uint32_t>(vk), static_cast<int32_t>(flags));
}

void pinput_char(uint8_t character) {
  WindowId target = pwin_get_focus();
  if (target == 0) target = pwin_get_active();
  if (target != 0 && !reachable(target)) return;
  pwin_post(target, pinput_key_down(VK_MENU) ? MSG_SYSCHAR : MSG_CHAR, character, 1);
}
