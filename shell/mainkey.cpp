// The main window's filtering of the loop's messages; see mainwnd.h.
//
// The dead-key state: bit 1 a dead-key sequence is under way, bit 2 a key
// other than Shift or Ctrl went down during it; with the dead character it
// started with.
#include <cstdint>

#include "dialogs/dlg.h"
#include "engine/exclock.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/key.h"
#include "graphics/sim.h"
#include "platform/paccel.h"
#include "platform/pcp1252.h"
#include "platform/pinput.h"
#include "platform/pkeytr.h"
#include "platform/pwin.h"
#include "shell/help.h"
#include "shell/mainwnd.h"
#include "shell/nmenu.h"
#include "shell/open.h"

namespace {

constexpr uint32_t kMainkeySequence = 1;
constexpr uint32_t kMainkeyOtherKey = 2;
constexpr uint32_t kMainkeyRepeatBit = 1u << 30;
constexpr int16_t kMainkeyClearCommand = 205;

uint32_t g_dead_state = 0;
uint32_t g_dead_character = 0;

bool mainkey_is_shift_or_ctrl(uint32_t vk) { return vk == VK_SHIFT || vk == VK_CONTROL; }

// Keys of a piece that runs: one is open, it is not paused, and the key is
// for its presentation window.
bool mainkey_for_running_piece(const PMessage& message) {
  return open_is_piece_open() && !exkernel_is_frozen() && message.window != 0 &&
         message.window == sim_get_window();
}

// The translation puts its character messages first in the queue: the
// first waiting message, when it is one of those for the window.
bool mainkey_translated(WindowId window, uint32_t first, uint32_t last, bool take) {
  PMessage next{};
  if (!pwin_peek(&next, 0, 0, 0, false) || next.window != window) return false;
  if (next.message != first && next.message != last) return false;
  if (take) pwin_peek(&next, 0, 0, 0, true);
  return true;
}

int32_t mainkey_key_down(const PMessage& message) {
  const uint32_t vk = message.wparam;
  if (g_dead_state & kMainkeySequence) {
    if (mainkey_is_shift_or_ctrl(vk)) {
      g_dead_state &= ~kMainkeyOtherKey;
    } else {
      g_dead_state |= kMainkeyOtherKey;
    }
    return 1;
  }
  if (pkeytr_translate(message)) {
    if (mainkey_translated(message.window, MSG_DEADCHAR, MSG_SYSDEADCHAR, false)) {
      g_dead_state = kMainkeySequence | kMainkeyOtherKey;
      pwin_dispatch(message);
      return 0;
    }
    // A key reaches windows once, as its key-down: the caller translates
    // it again when it dispatches it.
    mainkey_translated(message.window, MSG_CHAR, MSG_SYSCHAR, true);
  }

  if (mainkey_for_running_piece(message)) {
    KeyEvent event{};
    if (key_translate_key_message(message.message, message.wparam, message.lparam, &event) &&
        exkey_is_hot_key(event.code)) {
      return 1;
    }
    const bool ctrl = pinput_key_down(VK_CONTROL) && !pinput_key_down(VK_MENU);
    if (ctrl && (vk == 'Q' || vk == static_cast<uint32_t>(VK_F2))) return 1;
  }

  const WindowId dialog = dlg_get_active_modeless();
  if (dialog && message.message == MSG_KEYDOWN && vk == static_cast<uint32_t>(VK_DELETE) &&
      !pinput_key_down(VK_CONTROL) && !pinput_key_down(VK_SHIFT)) {
    const WindowId focus = pwin_get_focus();
    if (focus && pwin_get_parent(focus) == dialog && pcp1252_equal_nocase(pwin_get_class(focus), "edit") &&
        pwin_is_dialog_message(dialog, message)) {
      return 0;
    }
  }

  const WindowId main = main_get_window();
  if (!paccel_translate(main, main_get_accelerators(), message)) {
    if (dialog) return pwin_is_dialog_message(dialog, message) ? 0 : 1;
    return 1;
  }
  // Delete with nothing to clear in the authoring windows reaches the
  // focused control as well.
  if (message.message == MSG_KEYDOWN && vk == static_cast<uint32_t>(VK_DELETE) &&
      !nmenu_is_item_enabled(NMENU_EDIT, kMainkeyClearCommand)) {
    return 1;
  }
  return 0;
}

}  // namespace

int32_t main_pretranslate(const PMessage& message) {
  const uint32_t m = message.message;
  if (m == MSG_KEYDOWN && mainkey_is_shift_or_ctrl(message.wparam) &&
      (static_cast<uint32_t>(message.lparam) & kMainkeyRepeatBit)) {
    return 0;
  }
  if (help_filter_message(message)) return 0;
  if (m < MSG_KEYFIRST || m > MSG_SYSDEADCHAR) return 1;
  switch (m) {
    case MSG_KEYDOWN:
    case MSG_SYSKEYDOWN:
      return mainkey_key_down(message);
    case MSG_KEYUP:
    case MSG_SYSKEYUP:
      if ((g_dead_state & kMainkeySequence) && !mainkey_is_shift_or_ctrl(message.wparam)) return 0;
      return 1;
    case MSG_CHAR:
    case MSG_SYSCHAR:
      if (g_dead_state & kMainkeySequence) {
        if (message.wparam == g_dead_character) {
          g_dead_state &= ~kMainkeyOtherKey;
        } else {
          g_dead_state = 0;
        }
      }
      if (mainkey_for_running_piece(message)) {
        KeyEvent event{KEY_EVENT_DOWN, static_cast<int32_t>(message.wparam & 0xFF),
                       (static_cast<uint32_t>(message.lparam) & kMainkeyRepeatBit) ? 1 : 0, 0};
        exkey_queue_key(&event);
      }
      return 1;
    case MSG_DEADCHAR:
    case MSG_SYSDEADCHAR:
      g_dead_state = kMainkeySequence | kMainkeyOtherKey;
      g_dead_character = message.wparam;
      return 1;
    default:
      return 1;
  }
}

void main_process_message(const PMessage& message) {
  // The learner's input (keys, mouse messages of the client and non-client
  // areas, mouse moves included) restarts an armed inactivity time-out of
  // the running piece, so that it counts from the last input; after every
  // message a time-out that is armed but not running starts.
  const uint32_t m = message.message;
  const bool input = m == MSG_MOUSEACTIVATE || (m >= MSG_NCMOUSEFIRST && m <= MSG_NCMOUSELAST) ||
                     (m >= MSG_KEYFIRST && m <= MSG_SYSDEADCHAR) || (m >= MSG_MOUSEFIRST && m <= MSG_MOUSELAST);
  if (input && exclock_timeout_armed()) {
    exclock_timeout_stop();
    exclock_timeout_start();
  }
  if (main_pretranslate(message)) {
    pkeytr_translate(message);
    pwin_dispatch(message);
  }
  exclock_timeout_start();
}

int32_t main_pump_one_message() {
  PMessage next{};
  if (!pwin_peek(&next, 0, 0, 0, false)) return 0;
  if (next.message == MSG_COMMAND || next.message == MSG_SYSCOMMAND) return 2;
  if (!pwin_peek(&next, 0, 0, 0, true)) return 0;
  main_process_message(next);
  return 1;
}

int32_t main_dead_key_pending() {
  const uint32_t both = kMainkeySequence | kMainkeyOtherKey;
  return (g_dead_state & both) == both ? 1 : 0;
}

void main_reset_key_state() {
  g_dead_state = 0;
  g_dead_character = 0;
  pkeytr_reset();
}
