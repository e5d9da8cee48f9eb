// Mouse and key events posted as messages.
#include "platform/pinput.h"

#include <cstdlib>
#include <deque>
#include <vector>

#include "platform/pclock.h"
#include "platform/pwin.h"
#include "platform/pwinback.h"

namespace {


// The last press that was not itself a double click, which the next press is compared with. Window
// 0 means there is none: a press reaches the comparison only with a real window, so a cleared
// record matches nothing.
struct LastPress {
  WindowId window = 0;
  int button = 0;
  PPoint at{0, 0};
  uint32_t tick = 0;
};
LastPress g_last;

// True while one pwin_show_cursor(false) is outstanding. Every change of this flag goes with one
// cursor call, so hides and shows stay in pairs.
bool g_hidden_for_typing = false;
// Where the left button was last pressed.
PPoint g_pinput_press_at{0, 0};

struct ScriptedEvent {
  uint32_t tick;
  int button;  // 0: a move
  bool down;
  PPoint at;
};
// Only the front event is tested for its time, so an event with a later tick holds back those
// scripted after it, even when their own ticks have passed.
std::deque<ScriptedEvent> g_pinput_script;

// The pointer goes to the point: a pointer hidden for typing shows again
// when it moved (a move event counts as moving, wherever it lands).
void pointer_to(PPoint screen, bool move_event) {
  // Read before the new position is set; afterwards the two points would no longer tell whether
  // the pointer moved.
  PPoint was = pinput_cursor_pos();
  pinput_set_cursor_pos(screen);
  if (g_hidden_for_typing && (move_event || was.x != screen.x || was.y != screen.y)) {
    g_hidden_for_typing = false;
    pwin_show_cursor(true);
  }
}

// The signed difference keeps working when the 32-bit tick wraps: for tick 0xFFFFFFF0 and a clock
// at 0x10 it is 32, so the time is reached. The two must lie less than 2^31 ms apart.
bool reached(uint32_t tick) { return static_cast<int32_t>(pclock_tick_ms() - tick) >= 0; }

// Built from the key state when the message is posted. pinput_mouse_button changes that state
// first, so a press carries its own button's bit and a release does not.
uint32_t mouse_keys() {
  uint32_t keys = 0;
  if (pinput_key_down(VK_LBUTTON)) keys |= MK_LBUTTON;
  if (pinput_key_down(VK_RBUTTON)) keys |= MK_RBUTTON;
  if (pinput_key_down(VK_MBUTTON)) keys |= MK_MBUTTON;
  if (pinput_key_down(VK_SHIFT)) keys |= MK_SHIFT;
  if (pinput_key_down(VK_CONTROL)) keys |= MK_CONTROL;
  return keys;
}

// False also for window 0. Key events may go to window 0, so their callers test for it before
// asking here.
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
  // The time limit is exclusive and the distance inclusive: 499 ms apart counts and 500 does not;
  // 4 pixels off on an axis counts and 5 does not. The coordinates are widened to 64 bits so that
  // their difference cannot overflow.
  bool close = g_last.window == window && g_last.button == button &&
               pclock_tick_ms() - g_last.tick < PINPUT_DOUBLE_CLICK_MS &&
               std::abs(int64_t{at.x} - g_last.at.x) <= PINPUT_DOUBLE_CLICK_SLOP &&
               std::abs(int64_t{at.y} - g_last.at.y) <= PINPUT_DOUBLE_CLICK_SLOP;
  return close;
}

// The window a mouse message at the point goes to and its hit code; false
// when none takes it.
bool mouse_target(PPoint screen, WindowId* target, int32_t* hit) {
  *target = pwin_get_capture();
  const bool captured = *target != 0;
  if (!captured) *target = pwin_window_from_point(screen);
  // This also turns away window 0, so the hit test is never sent when no window lies at the point.
  if (!reachable(*target)) return false;
  *hit = captured ? PWIN_HIT_CLIENT : pwin_send(*target, MSG_NCHITTEST, 0, pmsg_pack_point(screen.x, screen.y));
  // The hit test runs the window's own procedure, which may have destroyed the window.
  return pwin_is_window(*target);
}

// Whether only windows the top-level window owns lie in front of it.
bool in_front(WindowId root) {
  for (WindowId top : pwin_top_level_z_order()) {
    if (top == root) return true;
    bool owned = false;
    for (WindowId o = pwin_get_owner(top); o != 0 && !owned; o = pwin_get_owner(o)) {
      owned = o == root;
      // Ends the walk when the chain of owners leads back to the window it began from.
      if (o == top) break;
    }
    if (!owned) return false;
  }
  return false;
}

// A press activates the window's top-level window and raises it (with
// its owned windows), and raises each captioned child window it lies in
// among its siblings, telling it so (MSG_CHILDACTIVATE).
void activate_for_press(WindowId target) {
  const WindowId root = pwin_get_root(target);
  if (root != pwin_get_active() || !in_front(root)) pwin_activate(root);
  std::vector<WindowId> captioned;
  // Collects from the innermost window outwards; the loop below runs backwards, so outer windows
  // are raised before those inside them.
  for (WindowId w = target; w != 0 && w != root; w = pwin_get_parent(w)) {
    // The caption style is compared as a whole mask, so a window with only some of its bits does
    // not count.
    if ((pwin_get_style(w) & PWIN_STYLE_CAPTION) == PWIN_STYLE_CAPTION) captioned.push_back(w);
  }
  for (auto it = captioned.rbegin(); it != captioned.rend(); ++it) {
    // The message sent to an outer window may have destroyed this one.
    if (!pwin_is_window(*it)) return;
    if (pwin_window_before(*it) != 0) pwin_bring_to_front(*it);
    pwin_send(*it, MSG_CHILDACTIVATE, 0, 0);
  }
}

void post_mouse_to(WindowId target, int32_t hit, uint32_t client_message, PPoint screen) {
  // The low half holds the hit code and the high half the client message, even over the frame: hit
  // 2 with message 0x0201 gives 0x02010002. The mask keeps a negative hit code out of the high
  // half.
  pwin_send(target, MSG_SETCURSOR, target,
            static_cast<int32_t>((static_cast<uint32_t>(hit) & 0xFFFF) | (client_message << 16)));
  if (hit == PWIN_HIT_CLIENT) {
    PPoint local = pwin_screen_to_client(target, screen);
    pwin_post(target, client_message, mouse_keys(), pmsg_pack_point(local.x, local.y));
  } else {
    // The non-client messages lie at the same distances from MSG_NCMOUSEMOVE as the client ones
    // from MSG_MOUSEMOVE, so one subtraction and one addition convert any of them.
    pwin_post(target, client_message - MSG_MOUSEMOVE + MSG_NCMOUSEMOVE, static_cast<uint32_t>(hit),
              pmsg_pack_point(screen.x, screen.y));
  }
}

void post_mouse(uint32_t client_message, PPoint screen) {
  WindowId target = 0;
  int32_t hit = 0;
  if (mouse_target(screen, &target, &hit)) post_mouse_to(target, hit, client_message, screen);
}

}  // namespace

void pinput_mouse_move(PPoint screen) {
  pointer_to(screen, true);
  post_mouse(MSG_MOUSEMOVE, screen);
}

void pinput_mouse_button(int button, bool down, PPoint screen) {
  if (button != VK_LBUTTON && button != VK_RBUTTON && button != VK_MBUTTON) return;
  pointer_to(screen, false);
  // The state is changed before a target is sought, so it follows the button even when no window
  // takes the event.
  pinput_set_key_down(button, down);
  if (down && button == VK_LBUTTON) g_pinput_press_at = screen;
  if (!down) {
    post_mouse(button_message(button, MSG_LBUTTONUP), screen);
    return;
  }
  // Read before mouse_target, whose hit test may let a window take the capture; the press is then
  // still treated as uncaptured, as mouse_target treated it.
  const bool captured = pwin_get_capture() != 0;
  WindowId target = 0;
  int32_t hit = 0;
  if (!mouse_target(screen, &target, &hit)) return;
  // The window says whether the press activates it and whether the press
  // itself is then dropped (a procedure that does not answer: it
  // activates). A captured press activates without asking.
  const uint32_t first_message = button_message(button, MSG_LBUTTONDOWN);
  int32_t answer = PWIN_MA_ACTIVATE;
  if (!captured) {
    answer = pwin_send(target, MSG_MOUSEACTIVATE, pwin_get_root(target),
                       static_cast<int32_t>((static_cast<uint32_t>(hit) & 0xFFFF) | (first_message << 16)));
    if (!pwin_is_window(target)) return;
  }
  if (answer != PWIN_MA_NOACTIVATE && answer != PWIN_MA_NOACTIVATEANDEAT) activate_for_press(target);
  // An eaten press returns before g_last is touched, so it neither completes nor begins a double
  // click.
  if (answer == PWIN_MA_ACTIVATEANDEAT || answer == PWIN_MA_NOACTIVATEANDEAT || !pwin_is_window(target)) return;
  bool twice = false;
  if (pwin_is_window(target) && is_double_click(target, button, screen)) {
    twice = true;
    // Clearing the record makes a third quick press a single one: presses at 0, 100, 200 and 300
    // ms give down, double, down, double.
    g_last = {};
  } else {
    g_last = {target, button, screen, pclock_tick_ms()};
  }
  post_mouse_to(target, hit, button_message(button, twice ? MSG_LBUTTONDBLCLK : MSG_LBUTTONDOWN), screen);
}

void pinput_key(int vk, bool down) {
  bool was_down = pinput_key_down(vk);
  pinput_set_key_down(vk, down);
  // A repeated down event of a held key does not flip the toggle again.
  if (down && !was_down) pinput_set_key_toggled(vk, !pinput_key_toggled(vk));
  WindowId target = pwin_get_focus();
  if (target == 0) target = pwin_get_active();
  if (target != 0 && !reachable(target)) return;
  bool system = pinput_key_down(VK_MENU) || vk == VK_MENU || vk == VK_F10;
  if (!down && vk == VK_MENU) system = true;
  uint32_t message = down ? (system ? MSG_SYSKEYDOWN : MSG_KEYDOWN) : (system ? MSG_SYSKEYUP : MSG_KEYUP);
  uint32_t flags = 1;  // repeat count
  // Bit 30 says the key was down before, bit 31 that it is going up: a first press gives 1, a
  // repeat 0x40000001 and the release 0xC0000001.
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

PPoint pinput_press_point() { return g_pinput_press_at; }

uint8_t pinput_key_character(int vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<uint8_t>(shift ? vk : vk - 'A' + 'a');
  // The string is indexed by the digit, from 0 to 9: Shift with 2 gives '@'.
  if (vk >= '0' && vk <= '9') return static_cast<uint8_t>(shift ? ")!@#$%^&*("[vk - '0'] : vk);
  if (vk == VK_SPACE) return ' ';
  // The punctuation keys of the US layout, unshifted and shifted.
  struct Punctuation {
    int vk;
    char plain;
    char shifted;
  };
  static constexpr Punctuation kPinputPunctuation[] = {
      {0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'}, {0xBE, '.', '>'}, {0xBF, '/', '?'},
      {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'}};
  for (const Punctuation& key : kPinputPunctuation) {
    if (key.vk == vk) return static_cast<uint8_t>(shift ? key.shifted : key.plain);
  }
  return 0;
}

void pinput_hide_pointer_while_typing() {
  if (g_hidden_for_typing) return;
  g_hidden_for_typing = true;
  pwin_show_cursor(false);
}

bool pinput_pointer_hidden_for_typing() { return g_hidden_for_typing; }

bool pinput_press_waiting() {
  constexpr uint32_t kPresses[] = {MSG_LBUTTONDOWN,   MSG_LBUTTONDBLCLK,   MSG_RBUTTONDOWN,   MSG_RBUTTONDBLCLK,
                                   MSG_MBUTTONDOWN,   MSG_MBUTTONDBLCLK,   MSG_NCLBUTTONDOWN, MSG_NCLBUTTONDBLCLK,
                                   MSG_NCRBUTTONDOWN, MSG_NCRBUTTONDBLCLK, MSG_NCMBUTTONDOWN, MSG_NCMBUTTONDBLCLK};
  for (uint32_t press : kPresses) {
    // Each message is peeked as a range of its own, so queued moves and releases do not count as
    // presses.
    if (pmsg_peek(nullptr, 0, press, press, false)) return true;
  }
  return false;
}

void pinput_wait_turn() {
  pclock_sleep(PINPUT_TURN_MS);
  while (!g_pinput_script.empty() && reached(g_pinput_script.front().tick)) {
    // Copied and taken out before it is given: giving it runs window procedures, which may start a
    // mouse loop of their own, and that loop must not meet the same event again.
    ScriptedEvent e = g_pinput_script.front();
    g_pinput_script.pop_front();
    if (e.button == 0) {
      pinput_mouse_move(e.at);
    } else {
      pinput_mouse_button(e.button, e.down, e.at);
    }
  }
  pwinback_current().poll();
  // Events still in the script hold this release back, even when their time has not come.
  if (pclock_is_frozen() && g_pinput_script.empty()) {
    for (int button : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}) {
      if (pinput_key_down(button)) pinput_mouse_button(button, false, pinput_cursor_pos());
    }
  }
}

void pinput_script_move(uint32_t tick, PPoint screen) { g_pinput_script.push_back({tick, 0, false, screen}); }

void pinput_script_button(uint32_t tick, int button, bool down, PPoint screen) {
  // Button 0 marks a move in the script, so it must not enter here as a button.
  if (button != VK_LBUTTON && button != VK_RBUTTON && button != VK_MBUTTON) return;
  g_pinput_script.push_back({tick, button, down, screen});
}

void pinput_script_clear() { g_pinput_script.clear(); }

size_t pinput_script_pending() { return g_pinput_script.size(); }
