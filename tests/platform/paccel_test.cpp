// Accelerator tables: table 1 of the resources, key by key and with every
// set of modifiers, and what is not translated.
#include "platform/paccel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/pwintest_util.h"

namespace {

constexpr uint8_t kPaccelShift = PACCEL_SHIFT;
constexpr uint8_t kPaccelCtrl = PACCEL_CONTROL;
constexpr uint8_t kPaccelAlt = PACCEL_ALT;
constexpr uint8_t kPaccelShiftCtrl = kPaccelShift | kPaccelCtrl;

// One expected row of the table. The modifiers leave out PACCEL_VIRTKEY, which the order test
// adds. A pair of key and modifiers must occur only once, because the search in the modifiers test
// keeps the last match.
struct PaccelBinding {
  uint8_t modifiers;
  int vk;
  uint16_t command;
};

// The main window's keys and commands.
const PaccelBinding kPaccelMainKeys[] = {
    {kPaccelCtrl, 'A', 208}, {kPaccelShiftCtrl, 'B', 912}, {kPaccelCtrl, 'C', 203}, {kPaccelCtrl, 'D', 604},
    {kPaccelCtrl, 'E', 601}, {kPaccelShiftCtrl, 'E', 602}, {kPaccelCtrl, 'F', 1002}, {kPaccelShiftCtrl, 'F', 303},
    {kPaccelCtrl, 'G', 206}, {kPaccelShiftCtrl, 'G', 210}, {kPaccelCtrl, 'H', 612}, {kPaccelCtrl, 'I', 1004},
    {kPaccelShiftCtrl, 'I', 913}, {kPaccelCtrl, 'J', 1005}, {kPaccelCtrl, 'K', 606}, {kPaccelCtrl, 'L', 603},
    {kPaccelCtrl, 'M', 605}, {kPaccelShiftCtrl, 'N', 301}, {kPaccelCtrl, 'N', 101}, {kPaccelCtrl, 'O', 102},
    {kPaccelCtrl, 'P', 1003}, {kPaccelShiftCtrl, 'P', 911}, {kPaccelCtrl, 'Q', 116}, {kPaccelCtrl, 'R', 1001},
    {kPaccelCtrl, 'S', 106}, {kPaccelCtrl, 'T', 1006}, {kPaccelShiftCtrl, 'T', 609}, {kPaccelCtrl, 'U', 207},
    {kPaccelShiftCtrl, 'U', 914}, {kPaccelCtrl, 'V', 204}, {kPaccelShiftCtrl, 'V', 302}, {kPaccelCtrl, 'W', 105},
    {kPaccelCtrl, 'X', 202}, {kPaccelCtrl, 'Z', 201}, {kPaccelCtrl, VK_ADD, 607}, {kPaccelCtrl, VK_SUBTRACT, 608},
    {kPaccelShiftCtrl, VK_OEM_PLUS, 607}, {kPaccelCtrl, VK_OEM_MINUS, 608}, {kPaccelCtrl, VK_OEM_7, 1007},
    {kPaccelCtrl, VK_OEM_1, 1008}, {kPaccelCtrl, VK_OEM_PLUS, 306}, {kPaccelShiftCtrl, VK_OEM_PERIOD, 997},
    {kPaccelShiftCtrl, VK_OEM_COMMA, 998}, {kPaccelCtrl, VK_OEM_PERIOD, 997}, {kPaccelCtrl, VK_OEM_COMMA, 998},
    {kPaccelCtrl, VK_OEM_3, 115}, {kPaccelCtrl, VK_SPACE, 32752}, {kPaccelAlt, VK_BACK, 201}, {0, VK_DELETE, 205},
    {kPaccelShift, VK_DELETE, 202}, {kPaccelCtrl, VK_INSERT, 203}, {kPaccelShift, VK_INSERT, 204}, {0, VK_F1, 1101},
    {kPaccelShift, VK_F1, 1103}, {0, VK_F3, 210}, {kPaccelCtrl, VK_F4, 2000},
};

class PaccelTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // System commands are watched too, so a command sent under the wrong message would be seen and
    // not just be missing.
    pwintest::watched() = {MSG_COMMAND, MSG_SYSCOMMAND};
    window_ = make(pwintest::kClass, {0, 0, 100, 100});
    table_ = paccel_load(1);
  }
  void TearDown() override {
    paccel_free(table_);
    WindowTest::TearDown();
  }
  // Sets all three keys on every call, so a modifier held for the previous press is released when
  // it is not in the new set.
  static void hold(uint8_t modifiers) {
    pinput_set_key_down(VK_SHIFT, modifiers & kPaccelShift);
    pinput_set_key_down(VK_CONTROL, modifiers & kPaccelCtrl);
    pinput_set_key_down(VK_MENU, modifiers & kPaccelAlt);
  }
  // The key goes down with the modifiers held, as the input makes it.
  bool press(int vk, uint8_t modifiers) {
    hold(modifiers);
    // With Alt held a key arrives as a system key message. The table's one Alt row, Alt with
    // Backspace for 201, is reached this way.
    const uint32_t message = (modifiers & kPaccelAlt) ? MSG_SYSKEYDOWN : MSG_KEYDOWN;
    return paccel_translate(window_, table_, {window_, message, static_cast<uint32_t>(vk), 1});
  }

  WindowId window_ = 0;
  AccelId table_ = 0;
};

// Names the combination in failure messages: 'E' with Shift and Ctrl reads "Shift+Ctrl+key 69".
std::string paccel_describe(int vk, uint8_t modifiers) {
  std::string name;
  if (modifiers & kPaccelShift) name += "Shift+";
  if (modifiers & kPaccelCtrl) name += "Ctrl+";
  if (modifiers & kPaccelAlt) name += "Alt+";
  return name + "key " + std::to_string(vk);
}

TEST_F(PaccelTest, TheMainTableHoldsItsKeysInOrder) {
  ASSERT_NE(table_, 0u);
  int32_t count = 0;
  const PAccelEntry* entries = paccel_entries(table_, &count);
  // Has to be an ASSERT: the loop indexes kPaccelMainKeys up to count, and a longer table would
  // read past its end.
  ASSERT_EQ(count, static_cast<int32_t>(std::size(kPaccelMainKeys)));
  for (int32_t i = 0; i < count; ++i) {
    const PaccelBinding& b = kPaccelMainKeys[i];
    // The unary plus promotes the field to int, so a failure prints a number and not a character.
    EXPECT_EQ(+entries[i].flags, PACCEL_VIRTKEY | b.modifiers) << "entry " << i;
    EXPECT_EQ(+entries[i].key, b.vk) << "entry " << i;
    EXPECT_EQ(+entries[i].command, b.command) << "entry " << i;
  }
}

// Presses every key of the table with all eight sets of modifiers, so a row that ignores an
// additional modifier is found as well as one that does not work.
TEST_F(PaccelTest, EachKeySendsItsCommandOnlyWithItsOwnModifiers) {
  for (const PaccelBinding& key : kPaccelMainKeys) {
    for (uint8_t modifiers = 0; modifiers <= (kPaccelShift | kPaccelCtrl | kPaccelAlt); ++modifiers) {
      // The loop counts through plain numbers, so it also meets values with bits that are none of
      // the three modifiers; these are passed over.
      if (modifiers & ~(kPaccelShift | kPaccelCtrl | kPaccelAlt)) continue;
      // The command of this key with these modifiers, if the table has one.
      int32_t expected = -1;
      // The whole table is searched, not just the current row, because a key can have several:
      // starting from Ctrl+E (601), the set Shift and Ctrl must give 602.
      for (const PaccelBinding& b : kPaccelMainKeys) {
        if (b.vk == key.vk && b.modifiers == modifiers) expected = b.command;
      }
      pwintest::seen().clear();
      const std::string name = paccel_describe(key.vk, modifiers);
      EXPECT_EQ(press(key.vk, modifiers), expected >= 0) << name;
      if (expected < 0) {
        EXPECT_TRUE(pwintest::seen().empty()) << name;
        continue;
      }
      ASSERT_EQ(pwintest::seen().size(), 1u) << name;
      const pwintest::Seen& sent = pwintest::seen()[0];
      EXPECT_EQ(sent.window, window_) << name;
      EXPECT_EQ(sent.message, MSG_COMMAND) << name << ": 32752 lies below the system commands";
      // The command is in the low word and the 1 in the high word marks it as coming from an
      // accelerator: 208 gives 65536 + 208 = 65744.
      EXPECT_EQ(sent.wparam, static_cast<uint32_t>(expected) | 1u << 16) << name;
      EXPECT_EQ(sent.lparam, 0) << name;
    }
  }
}

TEST_F(PaccelTest, OnlyKeyDownsOfALoadedTableAreTranslated) {
  // Ctrl stays down and Ctrl+S is in the table, so each refusal below comes from the message kind,
  // the table or the window, not from a key that does not match.
  hold(kPaccelCtrl);
  const PMessage up = {window_, MSG_KEYUP, 'S', 1};
  const PMessage character = {window_, MSG_CHAR, 's', 1};
  EXPECT_FALSE(paccel_translate(window_, table_, up));
  EXPECT_FALSE(paccel_translate(window_, table_, character));
  EXPECT_FALSE(paccel_translate(window_, 0, {window_, MSG_KEYDOWN, 'S', 1}));
  EXPECT_FALSE(paccel_translate(999999, table_, {window_, MSG_KEYDOWN, 'S', 1})) << "no window to send to";
  EXPECT_EQ(paccel_load(9999), 0u) << "no such resource";
  // Loading the same resource again gives a separate handle, so freeing this one must leave table_
  // usable, as the last line checks.
  AccelId second = paccel_load(1);
  EXPECT_NE(second, table_);
  paccel_free(second);
  // Starts at -1, so the 0 expected below must have been written even though no entries are
  // returned.
  int32_t count = -1;
  EXPECT_EQ(paccel_entries(second, &count), nullptr) << "a freed table is gone";
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(paccel_translate(window_, second, {window_, MSG_KEYDOWN, 'S', 1}));
  // Stands before the successful press, and so covers all the refused calls at once.
  EXPECT_TRUE(pwintest::seen().empty());
  EXPECT_TRUE(press('S', kPaccelCtrl)) << "the first table stays loaded";
}

}  // namespace
