// Key translation. The dead key that waits is this module's state: the
// accent of the last dead key (0: none), taken by the next key that gives a
// character.
#include "platform/pkeytr.h"

#include "platform/pinput.h"

namespace {

PKeyLayout g_pkeytr_layout = PKeyLayout::kUs;
uint8_t g_pkeytr_accent = 0;

// The characters of the US layout, with the keys that type control
// characters and the numeric keypad (Num Lock is taken as on).
uint8_t pkeytr_character(int vk, bool shift) {
  if (uint8_t c = pinput_key_character(vk, shift)) return c;
  switch (vk) {
    case VK_BACK:
      return 0x08;
    case VK_TAB:
      return 0x09;
    case VK_RETURN:
      return 0x0D;
    case VK_ESCAPE:
      return 0x1B;
    case VK_MULTIPLY:
      return '*';
    case VK_ADD:
      return '+';
    case VK_SUBTRACT:
      return '-';
    case VK_DECIMAL:
      return '.';
    case VK_DIVIDE:
      return '/';
    default:
      break;
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<uint8_t>('0' + (vk - VK_NUMPAD0));
  return 0;
}

// The accent of a dead key of the layout, 0 for any other key.
uint8_t pkeytr_dead_accent(int vk, bool shift) {
  if (g_pkeytr_layout != PKeyLayout::kUsInternational) return 0;
  if (vk == VK_OEM_7) return shift ? '"' : '\'';
  if (vk == VK_OEM_3) return shift ? '~' : '`';
  if (vk == '6' && shift) return '^';
  return 0;
}

// The accented letters, in Windows-1252.
struct PkeytrComposed {
  uint8_t accent;
  uint8_t letter;
  uint8_t composed;
};
constexpr PkeytrComposed kPkeytrComposed[] = {
    {'\'', 'a', 0xE1}, {'\'', 'e', 0xE9}, {'\'', 'i', 0xED}, {'\'', 'o', 0xF3}, {'\'', 'u', 0xFA},
    {'\'', 'y', 0xFD}, {'\'', 'c', 0xE7}, {'\'', 'A', 0xC1}, {'\'', 'E', 0xC9}, {'\'', 'I', 0xCD},
    {'\'', 'O', 0xD3}, {'\'', 'U', 0xDA}, {'\'', 'Y', 0xDD}, {'\'', 'C', 0xC7}, {'`', 'a', 0xE0},
    {'`', 'e', 0xE8},  {'`', 'i', 0xEC},  {'`', 'o', 0xF2},  {'`', 'u', 0xF9},  {'`', 'A', 0xC0},
    {'`', 'E', 0xC8},  {'`', 'I', 0xCC},  {'`', 'O', 0xD2},  {'`', 'U', 0xD9},  {'^', 'a', 0xE2},
    {'^', 'e', 0xEA},  {'^', 'i', 0xEE},  {'^', 'o', 0xF4},  {'^', 'u', 0xFB},  {'^', 'A', 0xC2},
    {'^', 'E', 0xCA},  {'^', 'I', 0xCE},  {'^', 'O', 0xD4},  {'^', 'U', 0xDB},  {'~', 'a', 0xE3},
    {'~', 'o', 0xF5},  {'~', 'n', 0xF1},  {'~', 'A', 0xC3},  {'~', 'O', 0xD5},  {'~', 'N', 0xD1},
    {'"', 'a', 0xE4},  {'"', 'e', 0xEB},  {'"', 'i', 0xEF},  {'"', 'o', 0xF6},  {'"', 'u', 0xFC},
    {'"', 'y', 0xFF},  {'"', 'A', 0xC4},  {'"', 'E', 0xCB},  {'"', 'I', 0xCF},  {'"', 'O', 0xD6},
    {'"', 'U', 0xDC},  {'"', 'Y', 0x9F},
};

uint8_t pkeytr_compose(uint8_t accent, uint8_t c) {
  if (c == ' ') return accent;
  for (const PkeytrComposed& entry : kPkeytrComposed) {
    if (entry.accent == accent && entry.letter == c) return entry.composed;
  }
  return 0;
}

}  // namespace

void pkeytr_set_layout(PKeyLayout layout) {
  g_pkeytr_layout = layout;
  g_pkeytr_accent = 0;
}

PKeyLayout pkeytr_layout() { return g_pkeytr_layout; }

bool pkeytr_translate(const PMessage& message) {
  if (message.message != MSG_KEYDOWN && message.message != MSG_SYSKEYDOWN) return false;
  const bool system = message.message == MSG_SYSKEYDOWN;
  const bool shift = pinput_key_down(VK_SHIFT);
  const bool ctrl = pinput_key_down(VK_CONTROL);
  const int vk = static_cast<int>(message.wparam);
  auto put = [&](uint32_t kind, uint8_t c) { pmsg_post_front({message.window, kind, c, message.lparam}); };
  const uint32_t char_message = system ? MSG_SYSCHAR : MSG_CHAR;
  if (ctrl) {
    if (pinput_key_down(VK_MENU) || vk < 'A' || vk > 'Z') return false;
    put(char_message, static_cast<uint8_t>(vk - 'A' + 1));
    return true;
  }
  if (g_pkeytr_layout == PKeyLayout::kHost && !system) {
    const bool control_key = vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE;
    if (!control_key) return false;
    put(char_message, pkeytr_character(vk, shift));
    return true;
  }
  const uint8_t accent = pkeytr_dead_accent(vk, shift);
  if (accent != 0 && g_pkeytr_accent == 0) {
    g_pkeytr_accent = accent;
    put(system ? MSG_SYSDEADCHAR : MSG_DEADCHAR, accent);
    return true;
  }
  // A second dead key is taken for its accent as a plain character.
  const uint8_t c = accent != 0 ? accent : pkeytr_character(vk, shift);
  if (c == 0) return false;  // a key without a character leaves the dead key waiting
  const uint8_t waiting = g_pkeytr_accent;
  g_pkeytr_accent = 0;
  if (waiting == 0) {
    put(char_message, c);
  } else if (const uint8_t composed = pkeytr_compose(waiting, c)) {
    put(char_message, composed);
  } else {
    put(char_message, c);  // put at the front: the accent goes in front of it
    put(char_message, waiting);
  }
  return true;
}

void pkeytr_reset() { g_pkeytr_accent = 0; }
