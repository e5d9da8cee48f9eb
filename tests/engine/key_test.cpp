// Key events of key messages: the codes of virtual keys under the
// modifiers, and the three kinds of event.
#include "engine/key.h"

#include <gtest/gtest.h>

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

}  // namespace
