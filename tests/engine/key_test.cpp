// Key codes: the codes of virtual keys under the modifiers, the three kinds
// of event, key names parsed and printed, and the small tests on codes.
#include "engine/key.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pinput.h"

namespace {

TEST(KeyTest, VirtualKeysMapToKeyCodes) {
  struct Case {
    int32_t vk;
    int32_t modifiers;
    int32_t code;
  };
  const Case cases[] = {
      {'A', 0, 'a'},
      {'A', KEY_SHIFT, KEY_SHIFT | 'A'},
      {'A', KEY_CTRL, KEY_CTRL | 'A'},          // a Ctrl letter is upper case
      {'A', KEY_ALT, KEY_ALT | 'A'},
      {'A', KEY_CAPS_LOCK, KEY_CAPS_LOCK | 'A'},  // Caps Lock swaps the case
      {'A', KEY_CAPS_LOCK | KEY_SHIFT, KEY_CAPS_LOCK | KEY_SHIFT | 'a'},
      {'1', KEY_SHIFT, KEY_SHIFT | '!'},
      {0xBA, 0, ';'},
      {VK_RETURN, KEY_CTRL, KEY_CTRL | 13},
      {VK_BACK, 0, 8},
      {VK_SPACE, KEY_SHIFT, KEY_SHIFT | ' '},
      {VK_ESCAPE, 0, 0x1001B},
      {VK_LEFT, KEY_SHIFT, KEY_SHIFT | 0x10025},
      {VK_SHIFT, KEY_SHIFT, KEY_SHIFT | 0x10010},
      {VK_F1 + 4, 0, 0x10074},
      {VK_F1 + 15, 0, 0x1007F},
      {VK_NUMLOCK, 0, 0x10090},
      {VK_NUMPAD0 + 7, 0, '7'},
      {VK_MULTIPLY, 0, '*'},
      {VK_DIVIDE, KEY_CTRL, KEY_CTRL | '/'},
      {0x6C, 0, 0},  // the keypad separator gives nothing
      {0xE5, 0, 0},  // nor does a key of no character
  };
  for (const Case& c : cases) EXPECT_EQ(key_map_virtual_key(c.vk, c.modifiers), c.code) << c.vk << " " << c.modifiers;
}

TEST(KeyTest, KeyMessagesBecomeEvents) {
  pinput_release_all();
  pinput_set_key_down(VK_CONTROL, true);
  KeyEvent event{};
  ASSERT_EQ(key_translate_key_message(MSG_KEYDOWN, 'A', 1 << 30, &event), 1);
  EXPECT_EQ(event.kind, KEY_EVENT_DOWN);
  EXPECT_EQ(event.code, KEY_CTRL | 'A');
  EXPECT_EQ(event.repeat, 1);
  ASSERT_EQ(key_translate_key_message(MSG_KEYUP, 'A', 0, &event), 1);
  EXPECT_EQ(event.kind, KEY_EVENT_UP);
  EXPECT_EQ(event.code, 'a') << "a key-up carries no modifiers";
  EXPECT_EQ(event.repeat, 0);
  ASSERT_EQ(key_translate_key_message(MSG_CHAR, 0xE9, 0, &event), 1);
  EXPECT_EQ(event.kind, KEY_EVENT_CHAR);
  EXPECT_EQ(event.code, 0xE9);
  EXPECT_EQ(event.character, 0xE9);
  pinput_release_all();
  EXPECT_EQ(key_get_modifiers(), 0);
  event.kind = 7;
  EXPECT_EQ(key_translate_key_message(MSG_SYSCHAR, 'a', 0, &event), 0);
  EXPECT_EQ(event.kind, 0) << "cleared";
}

TEST(KeyTest, CapsLockIsAToggledModifier) {
  pinput_release_all();
  EXPECT_EQ(key_is_key_down(0x10014), 0);
  pinput_set_key_toggled(VK_CAPITAL, true);
  EXPECT_EQ(key_get_modifiers(), KEY_CAPS_LOCK);
  EXPECT_EQ(key_is_key_down(0x10014), 1) << "toggled on, though not held";
  EXPECT_EQ(key_is_key_down(0x10010), 0);
  pinput_set_key_down(VK_SHIFT, true);
  EXPECT_EQ(key_is_key_down(0x10010), 1);
  EXPECT_EQ(key_get_modifiers(), KEY_CAPS_LOCK | KEY_SHIFT);
  pinput_release_all();
}

TEST(KeyTest, NamesParseAndPrint) {
  struct Case {
    const char* parsed;  // null: only printed
    int32_t code;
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
    char buffer[32] = "junk";
    EXPECT_EQ(key_format_name(c.options, c.code, buffer, sizeof buffer), static_cast<int32_t>(printed.size()));
    EXPECT_EQ(std::string(buffer), printed);
  }
  char small[4];
  EXPECT_EQ(key_format_name(1, 0x70074, small, sizeof small), 3);
  EXPECT_EQ(std::string(small), "Ctr") << "cut to the buffer";
}

TEST(KeyTest, CodesAnswerWhatKindOfKeyTheyAre) {
  struct Case {
    int32_t code;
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
  EXPECT_EQ(key_same_key('a', 'A'), 1);
  EXPECT_EQ(key_same_key(0x40061, 0x40041), 1);
  EXPECT_EQ(key_same_key(0x40061, 'A'), 0) << "modifiers differ";
  EXPECT_EQ(key_same_key('1', '!'), 0);
  EXPECT_EQ(key_same_key(0x10025, 0x10025), 1);
  EXPECT_EQ(key_same_key(0xE9, 0xC9), 1) << "letters of Windows-1252 too";
  for (int32_t v : {0, 47, 96, 107, 109, 127, 144}) EXPECT_EQ(key_gives_key_event(v), 1) << v;
  for (int32_t v : {48, 65, 95, 108, 128, 143, 145, 0x10025}) EXPECT_EQ(key_gives_key_event(v), 0) << v;
}

}  // namespace
