// Key translation: the characters of a key-down by the layout and the
// modifiers, dead keys of the US-International layout, and where the
// characters go in the queue.
#include "platform/pkeytr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pinput.h"

namespace {

// Feeds hand-built key messages to pkeytr_translate and reads the resulting characters back out of
// the message queue. A key message carries only the key, so the fixture sets Shift, Ctrl and Alt
// through pinput before translating. A dead key's accent waits inside the translator from one call
// to the next, which makes the layout, the waiting accent, the held keys and the queue state
// shared by the tests. Characters go in front of whatever is already queued, so a test takes the
// messages of one key before it sends the next.
constexpr WindowId kPkeytrWindow = 7;
constexpr int32_t kPkeytrLparam = 0x001E0001;  // a key message's repeat count and scan code

class PkeytrTest : public testing::Test {
 protected:
  // An accent left waiting by one test would change the first character of the next, so the
  // translator is reset along with the queue, the held keys and the layout.
  void SetUp() override {
    pmsg_clear();
    pinput_release_all();
    pkeytr_set_layout(PKeyLayout::kUs);
    pkeytr_reset();
  }
  // The layout outlives the fixture object, so a test that chose US-International has to hand back
  // the US one.
  void TearDown() override {
    pmsg_clear();
    pinput_release_all();
    pkeytr_set_layout(PKeyLayout::kUs);
  }
  // Translates a key-down of vk with the modifiers held (Alt makes it a
  // system key, as the input does) and answers what translating said.
  static bool key(int vk, bool shift = false, bool ctrl = false, bool alt = false) {
    // All three modifiers are written for each key, released as well as held, so Shift from one
    // call does not leak into the next. They stay as set after the call.
    pinput_set_key_down(VK_SHIFT, shift);
    pinput_set_key_down(VK_CONTROL, ctrl);
    pinput_set_key_down(VK_MENU, alt);
    // Alt decides the message even when Ctrl is held too, so Ctrl+Alt+A is sent as a system
    // key-down.
    const uint32_t message = alt ? MSG_SYSKEYDOWN : MSG_KEYDOWN;
    return pkeytr_translate({kPkeytrWindow, message, static_cast<uint32_t>(vk), kPkeytrLparam});
  }
  // Takes every queued message.
  static std::vector<PMessage> taken() {
    std::vector<PMessage> out;
    // The last argument takes the message off the queue, which is what lets the loop end;
    // afterwards the queue is empty for the next key.
    PMessage m{};
    while (pmsg_peek(&m, 0, 0, 0, true)) out.push_back(m);
    return out;
  }
};

// Keeps just what the dead key tests compare; the window and lparam are checked on whole messages
// in the first test.
struct PkeytrTyped {
  uint32_t message;
  uint32_t character;
};

std::vector<PkeytrTyped> pkeytr_typed(const std::vector<PMessage>& messages) {
  std::vector<PkeytrTyped> out;
  for (const PMessage& m : messages) out.push_back({m.message, m.wparam});
  return out;
}

// Puts a list in a failure's words as message:character pairs, so an unwanted accent before t
// reads as two pairs ending in :39 and :116.
std::string pkeytr_show(const std::vector<PkeytrTyped>& list) {
  std::string out;
  for (const PkeytrTyped& t : list) out += std::to_string(t.message) + ":" + std::to_string(t.character) + " ";
  return out;
}

TEST_F(PkeytrTest, KeysGiveTheirCharactersByShiftCtrlAndAlt) {
  struct Case {
    const char* name;
    int vk;
    bool shift;
    bool ctrl;
    bool alt;
    uint32_t message;
    uint32_t character;
  };
  // Ctrl with a letter gives the letter's place in the alphabet, M being 13 and Z 26, and Shift
  // makes no difference to it. Alt changes the message to MSG_SYSCHAR but not the character, so
  // Alt+Shift+2 is still '@'.
  const Case cases[] = {
      {"a", 'A', false, false, false, MSG_CHAR, 'a'},
      {"Shift+a", 'A', true, false, false, MSG_CHAR, 'A'},
      {"1", '1', false, false, false, MSG_CHAR, '1'},
      {"Shift+1", '1', true, false, false, MSG_CHAR, '!'},
      {"Shift+6 on the US layout", '6', true, false, false, MSG_CHAR, '^'},
      {"quote on the US layout", VK_OEM_7, false, false, false, MSG_CHAR, '\''},
      {"Shift+quote", VK_OEM_7, true, false, false, MSG_CHAR, '"'},
      {"space", VK_SPACE, false, false, false, MSG_CHAR, ' '},
      {"Enter", VK_RETURN, false, false, false, MSG_CHAR, 0x0D},
      {"Backspace", VK_BACK, false, false, false, MSG_CHAR, 0x08},
      {"Tab", VK_TAB, false, false, false, MSG_CHAR, 0x09},
      {"Escape", VK_ESCAPE, false, false, false, MSG_CHAR, 0x1B},
      {"keypad 5", VK_NUMPAD0 + 5, false, false, false, MSG_CHAR, '5'},
      {"keypad plus", VK_ADD, false, false, false, MSG_CHAR, '+'},
      {"Ctrl+A", 'A', false, true, false, MSG_CHAR, 1},
      {"Ctrl+Shift+M", 'M', true, true, false, MSG_CHAR, 13},
      {"Ctrl+Z", 'Z', false, true, false, MSG_CHAR, 26},
      {"Alt+x", 'X', false, false, true, MSG_SYSCHAR, 'x'},
      {"Alt+Shift+2", '2', true, false, true, MSG_SYSCHAR, '@'},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(key(c.vk, c.shift, c.ctrl, c.alt)) << c.name;
    std::vector<PMessage> got = taken();
    // Asserted rather than expected, because the lines below read got[0].
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].window, kPkeytrWindow) << c.name;
    EXPECT_EQ(got[0].message, c.message) << c.name;
    EXPECT_EQ(got[0].wparam, c.character) << c.name;
    EXPECT_EQ(got[0].lparam, kPkeytrLparam) << c.name << ": the key message's lparam";
  }
}

TEST_F(PkeytrTest, KeysWithoutCharactersGiveNothing) {
  struct Case {
    const char* name;
    int vk;
    bool ctrl;
    bool alt;
  };
  // The digit 1 and the space have characters of their own, but none with Ctrl; the letter A loses
  // its control character once Alt joins Ctrl.
  const Case cases[] = {{"Left", VK_LEFT, false, false},    {"Down", VK_DOWN, false, false},
                        {"F1", VK_F1, false, false},        {"F10", VK_F10, false, true},
                        {"Shift", VK_SHIFT, false, false},  {"Ctrl", VK_CONTROL, true, false},
                        {"Alt", VK_MENU, false, true},      {"Delete", VK_DELETE, false, false},
                        {"Home", VK_HOME, false, false},    {"Ctrl+1", '1', true, false},
                        {"Ctrl+space", VK_SPACE, true, false}, {"Ctrl+Alt+A", 'A', true, true}};
  for (const Case& c : cases) {
    EXPECT_FALSE(key(c.vk, false, c.ctrl, c.alt)) << c.name;
    EXPECT_FALSE(pmsg_pending()) << c.name;
  }
  EXPECT_FALSE(pkeytr_translate({kPkeytrWindow, MSG_KEYUP, 'A', 0})) << "a key-up";
  // A character message is not translated again, so a loop may pass each message it reads through
  // the translator.
  EXPECT_FALSE(pkeytr_translate({kPkeytrWindow, MSG_CHAR, 'a', 0}));
  EXPECT_FALSE(pmsg_pending());
}

TEST_F(PkeytrTest, CharactersAreReadBeforeWhatWasQueuedAfterTheKey) {
  // The loop has read the key-down of the quote; the key-up and the next
  // key wait behind it.
  pmsg_post({kPkeytrWindow, MSG_KEYUP, VK_OEM_7, 0});
  // The queue now holds the key-up and then the key-down of T; the dead character must come out
  // ahead of both.
  pmsg_post({kPkeytrWindow, MSG_KEYDOWN, 'T', 0});
  pkeytr_set_layout(PKeyLayout::kUsInternational);
  key(VK_OEM_7);
  PMessage m{};
  ASSERT_TRUE(pmsg_peek(&m, 0, 0, 0, true));
  EXPECT_EQ(m.message, MSG_DEADCHAR) << "read next";
  ASSERT_TRUE(pmsg_peek(&m, 0, 0, 0, true));
  EXPECT_EQ(m.message, MSG_KEYUP);
  ASSERT_TRUE(pmsg_peek(&m, 0, 0, 0, true));
  EXPECT_EQ(m.message, MSG_KEYDOWN);
  // The three reads emptied the queue, so this key-up is the only message waiting. Two characters
  // must land before it and keep their own order: putting each at the very front in turn would
  // give t before the accent.
  pmsg_post({kPkeytrWindow, MSG_KEYUP, 'T', 0});
  key('T');  // the accent does not compose with t: two characters, in front of the key-up
  std::vector<PkeytrTyped> got = pkeytr_typed(taken());
  ASSERT_EQ(got.size(), 3u) << pkeytr_show(got);
  EXPECT_EQ(got[0].message, MSG_CHAR);
  EXPECT_EQ(got[0].character, static_cast<uint32_t>('\''));
  EXPECT_EQ(got[1].message, MSG_CHAR);
  EXPECT_EQ(got[1].character, static_cast<uint32_t>('t'));
  EXPECT_EQ(got[2].message, MSG_KEYUP);
}

TEST_F(PkeytrTest, DeadKeysComposeWithTheNextKey) {
  struct Key {
    int vk;
    bool shift;
  };
  struct Case {
    const char* name;
    Key dead;
    Key next;
    uint32_t accent;
    std::vector<uint32_t> characters;
  };
  // A pair that composes gives one character, and a space gives the accent by itself. Any other
  // character key gives the accent and then its own character, even when that key is itself dead,
  // as in the last row. 0x9F is Y with diaeresis in Windows-1252; in Unicode it would be 0x178.
  const Case cases[] = {
      {"' e", {VK_OEM_7, false}, {'E', false}, '\'', {0xE9}},
      {"' Shift+e", {VK_OEM_7, false}, {'E', true}, '\'', {0xC9}},
      {"` a", {VK_OEM_3, false}, {'A', false}, '`', {0xE0}},
      {"^ o", {'6', true}, {'O', false}, '^', {0xF4}},
      {"~ n", {VK_OEM_3, true}, {'N', false}, '~', {0xF1}},
      {"\" u", {VK_OEM_7, true}, {'U', false}, '"', {0xFC}},
      {"\" Shift+y", {VK_OEM_7, true}, {'Y', true}, '"', {0x9F}},
      {"' c", {VK_OEM_7, false}, {'C', false}, '\'', {0xE7}},
      {"' space", {VK_OEM_7, false}, {VK_SPACE, false}, '\'', {'\''}},
      {"~ space", {VK_OEM_3, true}, {VK_SPACE, false}, '~', {'~'}},
      {"' t", {VK_OEM_7, false}, {'T', false}, '\'', {'\'', 't'}},
      {"~ e", {VK_OEM_3, true}, {'E', false}, '~', {'~', 'e'}},
      {"' 1", {VK_OEM_7, false}, {'1', false}, '\'', {'\'', '1'}},
      {"' Enter", {VK_OEM_7, false}, {VK_RETURN, false}, '\'', {'\'', 0x0D}},
      {"' `", {VK_OEM_7, false}, {VK_OEM_3, false}, '\'', {'\'', '`'}},
  };
  pkeytr_set_layout(PKeyLayout::kUsInternational);
  for (const Case& c : cases) {
    EXPECT_TRUE(key(c.dead.vk, c.dead.shift)) << c.name;
    std::vector<PkeytrTyped> dead = pkeytr_typed(taken());
    ASSERT_EQ(dead.size(), 1u) << c.name;
    EXPECT_EQ(dead[0].message, MSG_DEADCHAR) << c.name;
    EXPECT_EQ(dead[0].character, c.accent) << c.name;
    // Shift going down between the two keys keeps the accent waiting.
    EXPECT_FALSE(key(VK_SHIFT, true)) << c.name;
    // This call sets Shift from the row again, so the Shift pressed just above does not turn the
    // next key into a capital.
    EXPECT_TRUE(key(c.next.vk, c.next.shift)) << c.name;
    std::vector<PkeytrTyped> got = pkeytr_typed(taken());
    ASSERT_EQ(got.size(), c.characters.size()) << c.name << ": " << pkeytr_show(got);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].message, MSG_CHAR) << c.name;
      EXPECT_EQ(got[i].character, c.characters[i]) << c.name << " character " << i;
    }
    // A plain a proves that the accent was used up. After the row with two dead keys, a grave
    // still waiting would give 0xE0 here instead.
    EXPECT_TRUE(key('A'));
    EXPECT_EQ(taken()[0].wparam, static_cast<uint32_t>('a')) << c.name << ": nothing waits after";
  }
}

TEST_F(PkeytrTest, AWaitingAccentSurvivesKeysWithoutCharactersAndIsForgotten) {
  pkeytr_set_layout(PKeyLayout::kUsInternational);
  // Each key's messages are read before the next key, as the loop reads them.
  auto type = [&](int vk, bool shift, bool alt) {
    // Ctrl is held up for every key typed in this test; only Shift and Alt vary.
    key(vk, shift, false, alt);
    return pkeytr_typed(taken());
  };
  EXPECT_EQ(type(VK_OEM_7, true, false).size(), 1u);
  EXPECT_TRUE(type(VK_LEFT, false, false).empty());
  EXPECT_TRUE(type(VK_F1, false, false).empty());
  // The diaeresis came before Left and F1, and it still composes with o into 0xF6.
  std::vector<PkeytrTyped> got = type('O', false, false);
  ASSERT_EQ(got.size(), 1u) << pkeytr_show(got);
  EXPECT_EQ(got[0].character, 0xF6u);

  got = type(VK_OEM_7, false, true);  // Alt: the system messages
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, MSG_SYSDEADCHAR);
  // Composing works the same under Alt: the acute waits from a system key and e becomes 0xE9, sent
  // as MSG_SYSCHAR.
  got = type('E', false, true);
  ASSERT_EQ(got.size(), 1u) << pkeytr_show(got);
  EXPECT_EQ(got[0].message, MSG_SYSCHAR);
  EXPECT_EQ(got[0].character, 0xE9u);

  // The grave waits here; without the reset the next a would come out as 0xE0.
  type(VK_OEM_3, false, false);
  pkeytr_reset();
  got = type('A', false, false);
  ASSERT_EQ(got.size(), 1u) << pkeytr_show(got);
  EXPECT_EQ(got[0].character, static_cast<uint32_t>('a')) << "the reset forgot the accent";

  type(VK_OEM_3, false, false);
  pkeytr_set_layout(PKeyLayout::kUs);
  EXPECT_EQ(pkeytr_layout(), PKeyLayout::kUs);
  got = type('A', false, false);
  ASSERT_EQ(got.size(), 1u) << pkeytr_show(got);
  EXPECT_EQ(got[0].character, static_cast<uint32_t>('a')) << "a change of layout forgets it too";
}

}  // namespace
