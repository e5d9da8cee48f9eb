// Key codes: the codes of virtual keys under the modifiers, the three kinds
// of event, key names parsed and printed, and the small tests on codes.
#include "engine/key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pinput.h"

namespace {

// Each row gives a virtual key, the modifiers held and the code expected. The modifier bits lie
// above 0x10000, so they combine with either form of code: Shift with the left arrow is 0x20000 |
// 0x10025, or 0x30025. The modifiers are passed in, so no key has to be pressed for this test.
TEST(KeyTest, VirtualKeysMapToKeyCodes) {
  struct Case {
    int32_t vk;
    int32_t modifiers;
    // 0 means that the key gives no code, and then the modifier bits are dropped as well, as the
    // row for 0xE5 with Ctrl shows.
    int32_t code;
  };
  std::vector<Case> cases = {
      // 8 to 13 and Space are themselves, with the modifier bits.
      {VK_BACK, 0, 8},
      {VK_TAB, KEY_SHIFT, KEY_SHIFT | 9},
      {10, KEY_ALT, KEY_ALT | 10},
      {11, 0, 11},
      {12, KEY_CTRL, KEY_CTRL | 12},
      {VK_RETURN, KEY_CTRL | KEY_CAPS_LOCK, KEY_CTRL | KEY_CAPS_LOCK | 13},
      {VK_SPACE, KEY_SHIFT, KEY_SHIFT | ' '},
      // Other keys below 48, F1 to F16 and NumLock are 0x10000 + the key.
      {VK_ESCAPE, 0, 0x1001B},
      {VK_LEFT, KEY_SHIFT, KEY_SHIFT | 0x10025},
      {VK_DELETE, 0, 0x1002E},
      {VK_SHIFT, KEY_SHIFT, KEY_SHIFT | 0x10010},
      {VK_F1, 0, 0x10070},
      {VK_F1 + 4, KEY_CTRL, KEY_CTRL | 0x10074},
      {VK_F1 + 15, 0, 0x1007F},
      {VK_NUMLOCK, 0, 0x10090},
      // The keypad's operators; its digits follow below.
      {VK_MULTIPLY, 0, '*'},
      {VK_ADD, 0, '+'},
      {VK_SUBTRACT, 0, '-'},
      {VK_DECIMAL, KEY_SHIFT, KEY_SHIFT | '.'},
      {VK_DIVIDE, KEY_CTRL, KEY_CTRL | '/'},
      {0x6C, 0, 0},  // the keypad separator gives nothing
      // The rest: the character the layout gives with Shift alone.
      {'A', 0, 'a'},
      {'A', KEY_SHIFT, KEY_SHIFT | 'A'},
      {'A', KEY_CTRL, KEY_CTRL | 'A'},  // a Ctrl or Alt letter is upper case
      {'Q', KEY_ALT, KEY_ALT | 'Q'},
      {'A', KEY_CTRL | KEY_CAPS_LOCK, KEY_CTRL | KEY_CAPS_LOCK | 'A'},  // not swapped back by Caps Lock
      {'A', KEY_CAPS_LOCK, KEY_CAPS_LOCK | 'A'},                        // Caps Lock swaps the case
      {'A', KEY_CAPS_LOCK | KEY_SHIFT, KEY_CAPS_LOCK | KEY_SHIFT | 'a'},
      {'1', KEY_SHIFT, KEY_SHIFT | '!'},
      {'1', KEY_CAPS_LOCK, KEY_CAPS_LOCK | '1'},  // only letters change case
      {0xBA, 0, ';'},
      {0xDE, KEY_SHIFT, KEY_SHIFT | '"'},
      {0xE5, 0, 0},  // a key of no character gives nothing
      {0xE5, KEY_CTRL, 0},
  };
  // Keypad digits give the digit characters, with the modifiers kept: VK_NUMPAD0 + 7 under Alt is
  // KEY_ALT | '7'.
  for (int32_t digit = 0; digit < 10; ++digit) cases.push_back({VK_NUMPAD0 + digit, KEY_ALT, KEY_ALT | ('0' + digit)});
  for (const Case& c : cases) {
    EXPECT_EQ(key_map_virtual_key(c.vk, c.modifiers), c.code) << "key " << c.vk << " modifiers " << c.modifiers;
  }
}

// Each modifier is tried alone and then all four together, which must give 0x1E0000, the sum of
// their bits.
TEST(KeyTest, EachModifierKeyGivesItsBit) {
  struct Case {
    int vk;
    // Caps Lock counts by its on or off state, the others by being held, so the two kinds are set
    // through different calls.
    bool toggle;
    // Written as numbers and not as the KEY_ constants, so that a changed constant is noticed
    // here.
    int32_t bit;
  } cases[] = {{VK_SHIFT, false, 0x20000}, {VK_CONTROL, false, 0x40000}, {VK_MENU, false, 0x80000},
               {VK_CAPITAL, true, 0x100000}};
  int32_t all = 0;
  for (const Case& c : cases) {
    pinput_release_all();
    if (c.toggle) pinput_set_key_toggled(c.vk, true);
    else pinput_set_key_down(c.vk, true);
    EXPECT_EQ(key_get_modifiers(), c.bit) << c.vk;
    all |= c.bit;
  }
  pinput_release_all();
  // Caps Lock was the last one set in the loop, so this also shows that releasing all keys clears
  // the toggles.
  EXPECT_EQ(key_get_modifiers(), 0);
  for (const Case& c : cases) {
    if (c.toggle) pinput_set_key_toggled(c.vk, true);
    else pinput_set_key_down(c.vk, true);
  }
  EXPECT_EQ(key_get_modifiers(), all);
  pinput_set_key_down(VK_CAPITAL, false);
  EXPECT_EQ(key_get_modifiers() & KEY_CAPS_LOCK, KEY_CAPS_LOCK) << "the toggle, not the key held, counts";
  pinput_release_all();
}

TEST(KeyTest, KeyMessagesBecomeEvents) {
  struct Case {
    uint32_t message;
    uint32_t wparam;
    int32_t lparam;
    // The expected kind, code, repeat and character, in that order.
    KeyEvent event;
  } cases[] = {
      {MSG_KEYDOWN, 'A', 1 << 30, {KEY_EVENT_DOWN, KEY_CTRL | 'A', 1, 0}},  // bit 30: the key was down
      {MSG_KEYDOWN, VK_F1, 1, {KEY_EVENT_DOWN, KEY_CTRL | 0x10070, 0, 0}},
      {MSG_KEYUP, 'A', static_cast<int32_t>(0xC0000001u), {KEY_EVENT_UP, 'a', 0, 0}},  // no modifiers
      {MSG_KEYUP, VK_F1, 0, {KEY_EVENT_UP, 0x10070, 0, 0}},
      {MSG_CHAR, 0xE9, 0, {KEY_EVENT_CHAR, 0xE9, 0, 0xE9}},
      {MSG_CHAR, 'a', 1 << 30, {KEY_EVENT_CHAR, 'a', 0, 'a'}},
  };
  pinput_release_all();
  // Ctrl stays down for all the rows. It shows in the code of key-down events only: 'A' comes up
  // as plain 'a', and a character message carries its character unchanged.
  pinput_set_key_down(VK_CONTROL, true);
  for (const Case& c : cases) {
    // Filled with 9s so that a field the translation fails to set is noticed. Bit 30 makes a
    // repeat only in a key-down message; the key-up and character rows that have it set still
    // expect 0.
    KeyEvent event{9, 9, 9, 9};
    ASSERT_EQ(key_translate_key_message(c.message, c.wparam, c.lparam, &event), 1) << c.message;
    EXPECT_EQ(event.kind, c.event.kind) << c.message << " " << c.wparam;
    EXPECT_EQ(event.code, c.event.code) << c.message << " " << c.wparam;
    EXPECT_EQ(event.repeat, c.event.repeat) << c.message << " " << c.wparam;
    EXPECT_EQ(event.character, c.event.character) << c.message << " " << c.wparam;
  }
  pinput_release_all();
  KeyEvent event{7, 7, 7, 7};
  // A message that is not translated answers 0 and still clears the event, so old values do not
  // linger in it.
  EXPECT_EQ(key_translate_key_message(MSG_SYSCHAR, 'a', 0, &event), 0);
  EXPECT_EQ(event.kind, 0) << "cleared";
  EXPECT_EQ(event.code, 0) << "cleared";
}

TEST(KeyTest, CapsLockIsAToggledModifier) {
  pinput_release_all();
  // The argument is a key code, not a virtual key: 0x10014 is 0x10000 + VK_CAPITAL (0x14).
  EXPECT_EQ(key_is_key_down(0x10014), 0);
  pinput_set_key_toggled(VK_CAPITAL, true);
  EXPECT_EQ(key_is_key_down(0x10014), 1) << "toggled on, though not held";
  pinput_set_key_down(VK_CAPITAL, true);
  pinput_set_key_toggled(VK_CAPITAL, false);
  EXPECT_EQ(key_is_key_down(0x10014), 0) << "held, but toggled off";
  // Caps Lock is held at this point, and that must not count as Shift.
  EXPECT_EQ(key_is_key_down(0x10010), 0);
  pinput_set_key_down(VK_SHIFT, true);
  EXPECT_EQ(key_is_key_down(0x10010), 1);
  pinput_set_key_down(VK_F1, true);
  EXPECT_EQ(key_is_key_down(0x10070), 1);
  pinput_release_all();
  EXPECT_EQ(key_is_key_down(0x10070), 0);
}

TEST(KeyTest, NamesParseAndPrint) {
  struct Case {
    const char* parsed;  // null: only printed
    // Both the expected result of parsing and the input for printing. The two need not mirror each
    // other: "OptCmdx" parses to 0x80000 | 0x40000 | 'X' and prints as "CtrlAltX".
    int32_t code;
    // With 1, modifiers are joined by "+" and a plain letter is printed in upper case. With 2, the
    // character 0xE9 is printed, which has no name under 0.
    int32_t options;
    const char* printed;  // "": no name
  } cases[] = {
      {"Pause", 0x30013, 0, "Pause"},             // Shift + Break, Shift in the name
      {"Break", 0x10013, 0, "Break"},             // never taken for Pause
      {"CtrlShiftF5", 0x70074, 1, "Ctrl+Shift+F5"},
      {"ctrlshiftf5", 0x70074, 0, "CtrlShiftF5"},
      {"ShiftPause", 0x30013, 1, "Pause"},
      {"CtrlPause", 0x70013, 1, "Ctrl+Pause"},
      {"Print", 0x3002A, 1, "Print"},
      {"SysReq", 0x1002A, 0, "SysReq"},
      {"AltEsc", 0x9001B, 1, "Alt+Esc"},
      {"ShiftTab", 0x20009, 1, "Shift+Tab"},
      {"Return", 13, 0, "Enter"},  // Enter comes first among the names of 13
      {"F16", 0x1007F, 0, "F16"},
      {"Help", 0x101, 0, "Help"},
      {"a", 'a', 0, "a"},
      {"a", 'a', 1, "A"},
      {"Ctrla", 0x40041, 1, "Ctrl+A"},
      {"OptCmdx", 0xC0058, 0, "CtrlAltX"},
      {nullptr, 0x20041, 1, "A"},  // a character carries its case: no Shift
      {nullptr, 0xE9, 2, "\xE9"},
      {nullptr, 0xE9, 0, ""},
      {nullptr, ' ', 0, ""},
      {nullptr, 0x400000, 0, ""},
      {nullptr, 0x10010, 0, ""},
  };
  for (const Case& c : cases) {
    std::string printed = c.printed;
    SCOPED_TRACE(printed);
    if (c.parsed) {
      EXPECT_EQ(key_parse_name(c.parsed), c.code) << c.parsed;
    }
    // Starts as "junk" so that a code without a name must actively leave an empty string.
    char buffer[32] = "junk";
    EXPECT_EQ(key_format_name(c.options, c.code, buffer, sizeof buffer), static_cast<int32_t>(printed.size()));
    EXPECT_EQ(std::string(buffer), printed);
  }
  char small[4];
  // The size includes the NUL, so 4 bytes hold three characters. The result is the length written,
  // 3, and not the 13 of the full "Ctrl+Shift+F5".
  EXPECT_EQ(key_format_name(1, 0x70074, small, sizeof small), 3);
  EXPECT_EQ(std::string(small), "Ctr") << "cut to the buffer";
}

TEST(KeyTest, CodesAnswerWhatKindOfKeyTheyAre) {
  struct Case {
    int32_t code;
    // char_part is the code without its modifier bits, or 0 for a 0x10000 key. Space, 0x7F and
    // 0xE9 have a character but are not printable. A modifier key stays one with other modifiers
    // held, as in 0x30011, and NumLock (0x10090) counts as one.
    int32_t char_part, printable, modifier;
  } cases[] = {
      {'a', 'a', 1, 0},          {'~', '~', 1, 0},        {' ', ' ', 0, 0},    {13, 13, 0, 0},
      {0x7F, 0x7F, 0, 0},        {0xE9, 0xE9, 0, 0},      {0x40041, 'A', 1, 0}, {0x10025, 0, 0, 0},
      {0x10010, 0, 0, 1},        {0x30011, 0, 0, 1},      {0x10012, 0, 0, 1},  {0x10014, 0, 0, 1},
      {0x10090, 0, 0, 1},        {0x10013, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(key_char_part(c.code), c.char_part);
    EXPECT_EQ(key_is_printable(c.code), c.printable);
    EXPECT_EQ(key_is_modifier(c.code), c.modifier);
  }
  // Letter case is ignored but the modifier bits must be equal: 0x40061 and 0x40041 are Ctrl with
  // 'a' and with 'A'. Characters that merely share a key, such as '1' and '!', are different.
  EXPECT_EQ(key_same_key('a', 'A'), 1);
  EXPECT_EQ(key_same_key(0x40061, 0x40041), 1);
  EXPECT_EQ(key_same_key(0x40061, 'A'), 0) << "modifiers differ";
  EXPECT_EQ(key_same_key('1', '!'), 0);
  EXPECT_EQ(key_same_key(0x10025, 0x10025), 1);
  EXPECT_EQ(key_same_key(0xE9, 0xC9), 1) << "letters of Windows-1252 too";
  // These are virtual keys, not key codes, which is why 0x10025 is refused below. The values sit
  // on both sides of each edge: 47 and 48, 95 and 96, 107 to 109, 127 and 128, 143 to 145.
  for (int32_t v : {0, 47, 96, 107, 109, 127, 144}) EXPECT_EQ(key_gives_key_event(v), 1) << v;
  for (int32_t v : {48, 65, 95, 108, 128, 143, 145, 0x10025}) EXPECT_EQ(key_gives_key_event(v), 0) << v;
}

}  // namespace
