// Engine module 22: the flags word and the drawing style in the 50-byte
// block, through init, save, restore, free and discard.
#include "engine/exmisc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "engine/exmod_util.h"
#include "graphics/gfxutil.h"
#include "script/sfgraf.h"

namespace {

using ExmiscBlock = exmodtest::Block;

// Forwards to the shared sender with this module's procedure and state length; the sender compares
// that length only after an init. The default length is 0, so a restore has to pass its own.
int32_t exmisc_send(uint32_t type, ExmiscBlock* block, int16_t length = 0, int16_t first_init = 1) {
  return exmodtest::send(exmisc_module_proc, type, block, length, first_init, EXMISC_STATE_LENGTH);
}

// The style starts at byte 2, right after the two bytes of the flags word.
std::array<uint8_t, SFGRAF_STYLE_SIZE> exmisc_style_of(const ExmiscBlock& block) {
  std::array<uint8_t, SFGRAF_STYLE_SIZE> out{};
  std::memcpy(out.data(), block.data() + 2, out.size());
  return out;
}

class ExmiscTest : public testing::Test {
 protected:
  // The flags and the current style outlive a test, so both are cleared here before the next one
  // runs.
  void TearDown() override {
    exmisc_send(EX_MSG_FREE, nullptr);
    sfgraf_reset_state();
  }
};

TEST_F(ExmiscTest, InitSetsTheFlagAndTheDefaultStyle) {
  // A style of 0x5A bytes is made current first, so the default style found in the block must come
  // from the init.
  std::array<uint8_t, SFGRAF_STYLE_SIZE> other{};
  other.fill(0x5A);
  sfgraf_set_style(other.data());
  ExmiscBlock block{};
  // Bytes the module does not write stay 0xEE, which exposes a write past the state length.
  block.fill(0xEE);
  ASSERT_EQ(exmisc_send(EX_MSG_INIT, &block), 0);
  EXPECT_EQ(exmisc_entry_starts_empty(), 1);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[1], 0);
  // The expected style is the general default with one difference: fill_on is 0.
  GraphicStyle defaults{};
  gfxutil_init_style(&defaults);
  defaults.fill_on = 0;
  std::array<uint8_t, SFGRAF_STYLE_SIZE> expected{};
  std::memcpy(expected.data(), &defaults, expected.size());
  EXPECT_EQ(exmisc_style_of(block), expected);
  EXPECT_EQ(block[EXMISC_STATE_LENGTH], 0xEE) << "nothing past the 50 bytes";
}

TEST_F(ExmiscTest, SaveAndRestoreCarryTheFlagsAndTheStyle) {
  ExmiscBlock block{};
  ASSERT_EQ(exmisc_send(EX_MSG_INIT, &block), 0);
  exmisc_set_entry_starts_empty(0);
  std::array<uint8_t, SFGRAF_STYLE_SIZE> style{};
  // The bytes run 1, 4, 7 and so on, so a shifted or shortened copy would not compare equal.
  for (size_t i = 0; i < style.size(); ++i) style[i] = static_cast<uint8_t>(i * 3 + 1);
  sfgraf_set_style(style.data());
  ASSERT_EQ(exmisc_send(EX_MSG_SAVE, &block), 0);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(exmisc_style_of(block), style);

  // Another run changes both; the restore brings the saved ones back.
  ExmiscBlock scratch{};
  // The init writes to a second block to keep the saved one intact. The flag is then checked to be
  // 1, so the 0 seen after the restore cannot be left over from before.
  ASSERT_EQ(exmisc_send(EX_MSG_INIT, &scratch), 0);
  ASSERT_EQ(exmisc_entry_starts_empty(), 1);
  ASSERT_EQ(exmisc_send(EX_MSG_RESTORE, &block, EXMISC_STATE_LENGTH), 0);
  EXPECT_EQ(exmisc_entry_starts_empty(), 0);
  std::array<uint8_t, SFGRAF_STYLE_SIZE> now{};
  sfgraf_get_style(now.data());
  EXPECT_EQ(now, style);
}

TEST_F(ExmiscTest, ARestoreOfAnotherLengthIsRefused) {
  ExmiscBlock block{};
  ASSERT_EQ(exmisc_send(EX_MSG_INIT, &block), 0);
  std::array<uint8_t, SFGRAF_STYLE_SIZE> before{};
  sfgraf_get_style(before.data());
  ExmiscBlock other{};
  other.fill(0x77);
  // The lengths include both neighbours of 50 and its negative, so only an exact match passes.
  for (int16_t length : {0, 1, 49, 51, 38, -50}) {
    EXPECT_EQ(exmisc_send(EX_MSG_RESTORE, &other, length), EX_ERR_WRONG_LENGTH) << length;
  }
  EXPECT_EQ(exmisc_send(EX_MSG_RESTORE, nullptr, EXMISC_STATE_LENGTH), EX_ERR_WRONG_LENGTH) << "no block";
  EXPECT_EQ(exmisc_entry_starts_empty(), 1) << "nothing taken";
  std::array<uint8_t, SFGRAF_STYLE_SIZE> after{};
  sfgraf_get_style(after.data());
  EXPECT_EQ(after, before);
}

TEST_F(ExmiscTest, FreeAndDiscardClearTheWholeFlagsWord) {
  for (uint32_t message : {EX_MSG_FREE, EX_MSG_DISCARD}) {
    ExmiscBlock block{};
    block[0] = 0x03;  // bit 0 and a bit of no meaning yet
    block[1] = 0x80;
    // The restore takes the whole word 0x8003, low byte first. Clearing bit 0 leaves 0x8002, saved
    // as the bytes 0x02 and 0x80.
    ASSERT_EQ(exmisc_send(EX_MSG_RESTORE, &block, EXMISC_STATE_LENGTH), 0);
    exmisc_set_entry_starts_empty(0);  // clears bit 0 only
    ASSERT_EQ(exmisc_send(EX_MSG_SAVE, &block), 0);
    EXPECT_EQ(block[0], 0x02);
    EXPECT_EQ(block[1], 0x80);
    exmisc_set_entry_starts_empty(1);
    EXPECT_EQ(exmisc_entry_starts_empty(), 1);
    ASSERT_EQ(exmisc_send(message, nullptr), 0);
    EXPECT_EQ(exmisc_entry_starts_empty(), 0) << message;
    // The getter shows bit 0 only; saving again shows that the other bits went as well.
    ASSERT_EQ(exmisc_send(EX_MSG_SAVE, &block), 0);
    EXPECT_EQ(block[0], 0) << message;
    EXPECT_EQ(block[1], 0) << message;
  }
  EXPECT_EQ(exmisc_send(EX_MSG_FREEZE, nullptr), 0) << "other messages are ignored";
}

}  // namespace
