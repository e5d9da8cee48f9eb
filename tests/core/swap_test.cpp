#include "core/swap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using SwapBytes = std::vector<uint8_t>;

class SwapTest : public ::testing::Test {
 protected:
  void TearDown() override { swap_set_enabled(false); }
};

TEST_F(SwapTest, TemplatesConvertFieldByField) {
  struct Case {
    const char* name;
    SwapBytes tmpl;
    SwapBytes input;
    SwapBytes expected;
    uint32_t covered;
  } cases[] = {
      {"u16 then u32", {2, 4, 0}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0x34, 0x12, 0xBC, 0x9A, 0x78, 0x56}, 6},
      {"skip 3 then u16", {1, 3, 2, 0}, {1, 2, 3, 4, 5}, {1, 2, 3, 5, 4}, 5},
      {"two longs", {3, 0}, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}, 8},
      {"real", {5, 0}, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}, 8},
      // Big-endian word 0xA0000001 with fields 4 and 28: 0xA in bits 0-3, 1 in bits 4-31.
      {"bit fields 4, 28", {32, 4, 32, 28, 0}, {0xA0, 0x00, 0x00, 0x01}, {0x1A, 0x00, 0x00, 0x00}, 4},
      // The node record's first word: 20, 1, 1, 2, 4, 4 from the top down.
      {"node word", {32, 20, 32, 1, 32, 1, 32, 2, 32, 4, 32, 4, 0},
       // 0x00001FC7 from the top: 20 bits 1, then 1, 1, 3, 12, 7.
       {0x00, 0x00, 0x1F, 0xC7},
       // 1 | 1 << 20 | 1 << 21 | 3 << 22 | 12 << 24 | 7 << 28 = 0x7CF00001.
       {0x01, 0x00, 0xF0, 0x7C}, 4},
      {"unknown code ends", {2, 9, 2, 0}, {1, 2, 3, 4}, {2, 1, 3, 4}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwapBytes data = c.input;
    unsigned char* end = swap_by_template(data.data(), c.tmpl.data());
    EXPECT_EQ(data, c.expected);
    EXPECT_EQ(static_cast<uint32_t>(end - data.data()), c.covered);
    EXPECT_EQ(swap_template_size(c.tmpl.data()), c.covered);
  }
}

TEST_F(SwapTest, PrimitivesActOnlyWhileTheSwitchIsOn) {
  const uint8_t tmpl[] = {4, 0};
  SwapBytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  const SwapBytes original = data;
  swap_short(data.data());
  swap_long(data.data());
  swap_shorts(data.data(), 4);
  swap_longs(data.data(), 2);
  swap_record(data.data(), tmpl);
  swap_records(data.data(), tmpl, 2);
  EXPECT_EQ(data, original);

  swap_set_enabled(true);
  EXPECT_TRUE(swap_is_enabled());
  swap_shorts(data.data(), 4);
  EXPECT_EQ(data, (SwapBytes{2, 1, 4, 3, 6, 5, 8, 7}));
  swap_longs(data.data(), 2);
  EXPECT_EQ(data, (SwapBytes{3, 4, 1, 2, 7, 8, 5, 6}));
  swap_records(data.data(), tmpl, 2);
  EXPECT_EQ(data, (SwapBytes{2, 1, 4, 3, 6, 5, 8, 7}));
}

}  // namespace
