// Trigger lists stored by the other platform: the header and entries are
// reversed, key entries translated, damaged lengths refused; and the key
// codes of the other platform.
#include "engine/extrig.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/swap.h"
#include "engine/key.h"

namespace {

using ExtrigBytes = std::vector<uint8_t>;

void be32(ExtrigBytes* b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void le32(ExtrigBytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class ExtrigTest : public ::testing::Test {
 protected:
  void TearDown() override { swap_set_enabled(false); }
};

TEST_F(ExtrigTest, TriggerListsConvertEntryByEntry) {
  struct Entry {
    int16_t kind;
    uint32_t stored;
    uint32_t converted;
  } entries[] = {
      {1, 0x2001, 0x2001},       // a variable
      {8, 0x1003B, 0x10011},     // Ctrl
      {9, 0x1007B, 0x10025},     // left arrow
      {9, 0x41, 0x41},           // a character stays
      {3, 0x10033, 0x10033},     // an interval is not a key
      {16, 0x10047, 0x10047},    // an icon is not a key
  };
  ExtrigBytes stored, expected;
  for (uint32_t v : {0u, 500u, 0x1030Au}) {
    be32(&stored, v);
    le32(&expected, v);
  }
  for (const Entry& e : entries) {
    stored.insert(stored.end(), {static_cast<uint8_t>(e.kind >> 8), static_cast<uint8_t>(e.kind)});
    be32(&stored, e.stored);
    expected.insert(expected.end(), {static_cast<uint8_t>(e.kind), static_cast<uint8_t>(e.kind >> 8)});
    le32(&expected, e.converted);
  }
  ExtrigBytes data = stored;
  EXPECT_EQ(extrig_swap_trigger_list(data.data(), static_cast<uint32_t>(data.size())), 0);
  EXPECT_EQ(data, stored) << "nothing happens while swapping is off";
  swap_set_enabled(true);
  EXPECT_EQ(extrig_swap_trigger_list(data.data(), static_cast<uint32_t>(data.size())), 0);
  EXPECT_EQ(data, expected);

  // Lengths that are not a header and whole entries are damage; nothing is
  // touched beyond them.
  for (uint32_t length : {0u, 11u, 13u, 12u + 6 * 6 - 1}) {
    SCOPED_TRACE(length);
    data = stored;
    EXPECT_EQ(extrig_swap_trigger_list(data.data(), length), ERR_FILE_DAMAGED);
  }
  EXPECT_EQ(extrig_swap_trigger_list(nullptr, 12), ERR_FILE_DAMAGED);
  data = stored;
  EXPECT_EQ(extrig_swap_trigger_list(data.data(), 12), 0) << "a header alone is a list without entries";
}

TEST(KeyTest, OtherPlatformCodesTranslateByTheFirstMatchingRow) {
  struct Case {
    int32_t stored;
    int32_t expected;
  } cases[] = {
      {0x10033, 8},         // delete key: Backspace
      {0x10024, 13},        // return
      {0x1004C, 13},        // keypad enter
      {0x10047, 12},        // listed twice: the first row (Clear) wins
      {0x10072, 0x1002D},   // listed twice: Insert, not Help
      {0x10035, 0x1001B},   // listed twice with the same result
      {0x10037, 0x1005F},   // the command key
      {0x30071, 0x10013},   // Break
      {0x1007A, 0x10070},   // F1
      {0x10071, 0x1007E},   // F15
      {0x7F, 0x7F},
      {0x41, 0x41},         // no row: kept
      {0x60074, 0x60074},
      {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(key_translate_other_platform(c.stored), c.expected);
  }
}

}  // namespace
