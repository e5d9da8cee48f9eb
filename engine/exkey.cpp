// The typeahead queue; see exkey.h.
#include "engine/exkey.h"

#include <deque>

#include "script/sysvar.h"
#include "engine/exbutton.h"
#include "engine/exhotkey.h"
#include "engine/exkernel.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/extextq.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "engine/key.h"
#include "graphics/dispobj.h"
#include "script/eval.h"

namespace {

// Bit 21 of a key-down never reaches the queue.
constexpr int32_t kExkeyBit21 = 0x200000;
// Keeps bits 0 to 16 of a key code, so flags above them never reach key-up messages or trigger
// values.
constexpr int32_t kExkeyPartMask = 0x1FFFF;
constexpr int32_t kExkeyModifierBits = KEY_SHIFT | KEY_CTRL | KEY_ALT | KEY_CAPS_LOCK;
constexpr int32_t kExkeyEnter = 13;
// Object messages of the focused display object.
constexpr uint32_t kExkeyObjectKeyDown = 100;
constexpr uint32_t kExkeyObjectKeyUp = 102;
constexpr uint32_t kExkeyObjectChar = 103;
// Trigger events: a key's state changed; a key was pressed.
constexpr int32_t kExkeyTrigKeyState = 8;
constexpr int32_t kExkeyTrigKeyPressed = 9;
// System variables.
constexpr int16_t kExkeyVarKey = 8258;
constexpr int16_t kExkeyVarKeyNum = 8259;
// A key name is short: modifiers and a named key fit easily.
constexpr int32_t kExkeyNameSize = 64;

// Both outputs come from exbutton_default; they are meaningful only when the answer is 1, because
// a disabled default button also gives 0.
int32_t exkey_enabled_default_button(NodeId* icon, int32_t* role) {
  return exbutton_default(icon, role) && exbutton_is_enabled(*icon, *role) ? 1 : 0;
}

// The front is the oldest event. New events join at the back, and events given back return to the
// front, so typing order holds.
std::deque<KeyEvent> g_exkey_queue;
// The last non-modifier key-down delivered, with its modifier bits. Key and KeyNum read it, and
// emptying the queue does not reset it.
int32_t g_exkey_last = 0;

// A key-down as it waits: no Caps Lock bit or bit 21, and no Shift on a
// printable character.
int32_t exkey_normal_code(int32_t code) {
  // The flags go first, so the printable test judges the bare code. Shift with 'A' waits as plain
  // 'A', while Shift with a key that is not printable keeps its Shift bit.
  code &= ~(KEY_CAPS_LOCK | kExkeyBit21);
  if (key_is_printable(code)) code &= ~KEY_SHIFT;
  return code;
}

// The match is exact, so Ctrl+Q with a further modifier such as Alt does not quit.
bool exkey_is_ctrl_q(int32_t code) { return code == (KEY_CTRL | 'Q') || code == (KEY_CTRL | 'q'); }

// Step 6: the takers of a key-down of a non-modifier key, in order.
bool exkey_offer_down(int32_t code, int32_t focus_answer) {
  // The first taker ends the search, so this order sets priority: a menu command wins over a hot
  // key, and both win over a waiting icon.
  if (exmenu_key_command(code)) return true;
  if (exhotkey_judge_key(code)) return true;
  if (exkey_is_ctrl_q(code)) {
    exmenu_quit_command();
    return true;
  }
  // Without an event record the kernel sends message 8 with the code, and only while its state is
  // waiting.
  if (exkernel_post_event(nullptr, static_cast<uint32_t>(code))) return true;
  // The focused object has already seen the key, but its answer counts only here, after menus, hot
  // keys, Ctrl+Q and the waiting icon have had their turn.
  if (focus_answer) return true;
  // Forced, so a key leaves a paused icon even while its Continue button is shown.
  if (exkernel_continue_paused(1)) return true;
  if (exkernel_take_decision_interrupt()) return true;
  if (exkernel_post_stopped_key(static_cast<uint32_t>(code))) return true;
  // At the end of the piece any key counts as taken; otherwise it would go back to the front and
  // block the events behind it.
  return exkernel_state() == EXKERNEL_END;
}

// Step 3: the focused display object's answer (0 without one).
int32_t exkey_send_to_focus(const KeyEvent& event) {
  NodeId icon = 0;
  int16_t role = 0;
  exwind_get_focus(&icon, &role);
  if (!icon) return 0;
  DisplayMessageBlock block{};
  uint32_t message = kExkeyObjectKeyDown;
  block.x = event.code;
  if (event.kind == KEY_EVENT_UP) {
    message = kExkeyObjectKeyUp;
    block.x = event.code & kExkeyPartMask;
  } else if (event.kind == KEY_EVENT_CHAR) {
    message = kExkeyObjectChar;
    block.x = event.character;
  }
  const int32_t answer = exobj_send_object_message(icon, role, message, &block);
  // Pending text work runs before the answer goes back, so it is done before the key is offered to
  // any other taker.
  extextq_run_pending();
  return answer;
}

void exkey_append(const KeyEvent& event) {
  // A full queue drops the newest event and keeps the earlier ones.
  if (static_cast<int32_t>(g_exkey_queue.size()) < EXKEY_QUEUE_SIZE) g_exkey_queue.push_back(event);
}

}  // namespace

void exkey_queue_key(const KeyEvent* event) {
  if (!event) return;
  extrace_event("key kind %d code %08X", event->kind, static_cast<uint32_t>(event->code));
  KeyEvent queued = *event;
  switch (event->kind) {
    case KEY_EVENT_DOWN:
      // A key-down carrying nothing but higher flag bits names no key and is dropped.
      if ((event->code & kExkeyPartMask) == 0) return;
      queued.code = exkey_normal_code(event->code);
      break;
    case KEY_EVENT_UP:
      // Key-ups are queued with their code unchanged, unlike key-downs, and only for keys that
      // give key events.
      if (!key_gives_key_event(event->code & 0xFFFF)) return;
      break;
    case KEY_EVENT_CHAR: break;
    default: return;
  }
  exkey_append(queued);
}

void exkey_press_key(int32_t code) {
  const KeyEvent down{KEY_EVENT_DOWN, code, 0, 0};
  exkey_queue_key(&down);
  const int32_t character = key_char_part(code);
  // A plain 'a' posts down, character and up; with Ctrl held it posts only down and up.
  if (!(code & kExkeyModifierBits) && character) {
    const KeyEvent typed{KEY_EVENT_CHAR, character, 0, character};
    exkey_queue_key(&typed);
  }
  const KeyEvent up{KEY_EVENT_UP, code, 0, 0};
  exkey_queue_key(&up);
}

int32_t exkey_deliver() {
  const uint32_t state = exkernel_state();
  // While the kernel executes or is in a nested wait, events stay queued for a later call.
  if (state == EXKERNEL_NESTED_WAIT || state == EXKERNEL_EXECUTE || g_exkey_queue.empty()) return 0;
  const KeyEvent event = g_exkey_queue.front();
  // The event is copied and removed before any handler runs, so a handler that reads or empties
  // the queue does not meet it again.
  g_exkey_queue.pop_front();
  const int32_t last = g_exkey_last;  // put back with a key nobody takes
  const bool down = event.kind == KEY_EVENT_DOWN;
  const bool modifier = key_is_modifier(event.code) != 0;
  // Set before the handlers run, so an expression they evaluate reads this key from Key and
  // KeyNum. Modifier keys leave the value alone.
  if (down && !modifier) g_exkey_last = event.code;
  NodeId button = 0;
  int32_t role = 0;
  bool used = false;
  // Enter must be code 13 exactly. The default button comes before the focused object and all
  // other takers, and the key still fires the triggers below.
  if (down && event.code == kExkeyEnter && exkey_enabled_default_button(&button, &role)) {
    exbutton_flash(button, role);
    used = true;
  }
  if (!used) {
    const int32_t focus_answer = exkey_send_to_focus(event);
    // Character events go to the focused object alone: they count as delivered whatever it
    // answers, and fire no trigger.
    if (event.kind == KEY_EVENT_CHAR) return 1;
    if (event.kind == KEY_EVENT_UP) {
      extrig_fire_now(kExkeyTrigKeyState, static_cast<uint32_t>(event.code & kExkeyPartMask));
      return 1;
    }
    // Modifier keys skip the takers and always count as delivered.
    if (!modifier && !exkey_offer_down(event.code, focus_answer)) {
      // Back at the front, the key stays ahead of later typing and is tried again on the next
      // call. The 0 tells the caller nothing was consumed.
      g_exkey_queue.push_front(event);
      g_exkey_last = last;
      return 0;
    }
  }
  // Auto-repeated key-downs reach the takers but fire neither trigger.
  if (!event.repeat) {
    extrig_fire_now(kExkeyTrigKeyState, static_cast<uint32_t>(event.code & kExkeyPartMask));
    extrig_fire_now(kExkeyTrigKeyPressed, static_cast<uint32_t>(event.code & kExkeyPartMask));
  }
  return 1;
}

int32_t exkey_take_next(KeyEvent* out) {
  if (g_exkey_queue.empty()) return 0;
  // A null out discards the front event.
  if (out) *out = g_exkey_queue.front();
  g_exkey_queue.pop_front();
  return 1;
}

void exkey_put_back(const KeyEvent& event) {
  if (static_cast<int32_t>(g_exkey_queue.size()) < EXKEY_QUEUE_SIZE) g_exkey_queue.push_front(event);
}

void exkey_flush() { g_exkey_queue.clear(); }

int32_t exkey_count() { return static_cast<int32_t>(g_exkey_queue.size()); }

int32_t exkey_last_key() { return g_exkey_last; }

// The code is brought to its queued form first, so the answer agrees with what the hot keys see at
// delivery.
int32_t exkey_is_hot_key(int32_t code) { return exhotkey_lists_have_key(exkey_normal_code(code)); }


int32_t exkey_get_variable(int16_t variable, ScriptValue* value) {
  // The modifier keys' state at this moment: Shift, Ctrl (ControlDown and
  // CommandDown both), Alt, and Caps Lock's toggle.
  constexpr struct {
    int16_t variable;
    int32_t code;
  } kExkeyHeld[] = {{8273, KEY_SPECIAL + 0x10}, {8274, KEY_SPECIAL + 0x11}, {8314, KEY_SPECIAL + 0x11},
                    {8275, KEY_SPECIAL + 0x12}, {8276, KEY_SPECIAL + 0x14}};
  for (const auto& held : kExkeyHeld) {
    if (held.variable != variable) continue;
    eval_make_integer(key_is_key_down(held.code), value);
    return 1;
  }
  if (variable == kExkeyVarKeyNum) {
    // Only the low 16 bits are given: after Enter the value is 13.
    eval_make_integer(g_exkey_last & 0xFFFF, value);
    return 1;
  }
  if (variable != kExkeyVarKey) return 0;
  char name[kExkeyNameSize] = {};
  key_format_name(KEY_NAME_HIGH_CHARS, g_exkey_last, name, sizeof name);
  eval_make_string(value, name);
  return 1;
}

namespace {
int32_t exkey_provide(VarId id, NodeId, ScriptValue* value) { return exkey_get_variable(static_cast<int16_t>(id), value); }
}  // namespace

void exkey_register_variables() {
  // With no assignment function, this module only answers reads.
  sysvar_register_own_provider(SysvarProvider{exkey_provide, nullptr, 0});
}
