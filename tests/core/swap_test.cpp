/*
 * Checks in-place byte-order conversion at three levels: templates that describe a record field by
 * field, primitives that act only while a global switch is on, and a registry that hands some keys
 * to converters supplied from outside. The switch and the registry are state shared by the whole
 * test program, so each test has to leave them in order. The fixture turns the switch off after
 * its tests, while the converter test clears the registry before and after its work and finishes
 * with hookfill_core.
 */
#include "core/swap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pmem.h"
#include "shell/hookfill.h"

namespace {

using SwapBytes = std::vector<uint8_t>;

// Turning the switch off in TearDown also covers a test that an assertion ends early.
class SwapTest : public ::testing::Test {
 protected:
  void TearDown() override { swap_set_enabled(false); }
};

TEST_F(SwapTest, TemplatesConvertFieldByField) {
  struct Case {
    const char* name;
    // Codes are read up to a 0. Code 1 is followed by the number of bytes to skip and code 32 by
    // the width of a bit field.
    SwapBytes tmpl;
    SwapBytes input;
    SwapBytes expected;
    // Bytes the template accounts for. An unknown code ends the walk like a 0, so {2, 9, 2, 0}
    // covers just the first 2 bytes.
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
    // Nothing here turns the switch on: swap_by_template converts regardless of it. The distance
    // to the returned end must agree with swap_template_size.
    unsigned char* end = swap_by_template(data.data(), c.tmpl.data());
    EXPECT_EQ(data, c.expected);
    EXPECT_EQ(static_cast<uint32_t>(end - data.data()), c.covered);
    EXPECT_EQ(swap_template_size(c.tmpl.data()), c.covered);
  }
}

TEST_F(SwapTest, PrimitivesActOnlyWhileTheSwitchIsOn) {
  // One 4-byte field, so two records span the 8 bytes and should convert exactly as swap_longs
  // does with a count of 2.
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
  // Works on the result of the step before: 2 1 4 3 reversed is 3 4 1 2.
  swap_longs(data.data(), 2);
  EXPECT_EQ(data, (SwapBytes{3, 4, 1, 2, 7, 8, 5, 6}));
  swap_records(data.data(), tmpl, 2);
  EXPECT_EQ(data, (SwapBytes{2, 1, 4, 3, 6, 5, 8, 7}));
}

}  // namespace

namespace {

// Converters of the floors above: taken only for the keys this module
// leaves to them, never twice for one key; a key no converter took is
// refused, never garbled.
ErrorCode swap_test_convert(const SwapTarget& t) {
  // Leaves the low byte of the tag in the data, so the test can see that the converter ran and
  // which tag it was given.
  if (t.data && t.length) t.data[0] = static_cast<uint8_t>(t.tag);
  return 0;
}
// A second function, so that the overlapping row differs from the accepted repeat in its converter
// as well as its range.
ErrorCode swap_test_other(const SwapTarget&) { return 0; }

TEST(SwapConverterTest, OnlyKeysLeftAboveAreTakenAndOnlyOnce) {
  struct Case {
    int32_t family;
    uint16_t first;
    uint16_t last;
    SwapConverter convert;
    bool accepted;
  };
  // The order matters, as each row meets the registrations accepted before it. A repeat passes
  // only with the same range and function: 17 alone is refused after 16 to 17, even for the same
  // converter. A null converter, a first key above the last and family 4 are refused too.
  const Case cases[] = {
      {SWAP_FAMILY_PROPERTY, 3000, 4999, swap_test_convert, true},
      {SWAP_FAMILY_PROPERTY, 3000, 4999, swap_test_convert, true},  // the same again
      {SWAP_FAMILY_PROPERTY, 3500, 3500, swap_test_other, false},   // overlaps
      {SWAP_FAMILY_PROPERTY, 15, 15, swap_test_convert, true},
      {SWAP_FAMILY_PROPERTY, 11, 11, swap_test_convert, false},  // converted here
      {SWAP_FAMILY_PROPERTY, 15, 17, swap_test_convert, false},  // 16 is converted here
      {SWAP_FAMILY_TABLE, SWAP_TABLE_TEXT_STYLES, SWAP_TABLE_TEXT_STYLES, swap_test_convert, true},
      {SWAP_FAMILY_TABLE, SWAP_TABLE_STAMPS, SWAP_TABLE_STAMPS, swap_test_convert, false},
      {SWAP_FAMILY_FIELD_GROUP, 16, 17, swap_test_convert, true},
      {SWAP_FAMILY_FIELD_GROUP, 17, 17, swap_test_convert, false},  // a part of a range taken
      {SWAP_FAMILY_DISPLAY_LIST, 0, 0, nullptr, false},
      {SWAP_FAMILY_DISPLAY_LIST, 1, 0, swap_test_convert, false},
      {4, 0, 0, swap_test_convert, false},
  };
  swap_reset_converters();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.family << ":" << c.first << "-" << c.last);
    EXPECT_EQ(swap_add_converter(c.family, c.first, c.last, c.convert), c.accepted);
  }
  swap_set_enabled(true);
  uint8_t value[4] = {};
  EXPECT_EQ(swap_field(value, sizeof value, 9, 16), 0);
  EXPECT_EQ(value[0], 9) << "a field of the button table goes to its converter with its tag";
  EXPECT_EQ(swap_field(value, sizeof value, 9, 18), 0) << "a kind converted here";
  const MemHandle block = pmem_alloc(8, PMEM_ZEROINIT);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(swap_table(block, 8, SWAP_TABLE_TEXT_STYLES, 256), 0);
  // For a table the converter receives the kind as its tag.
  EXPECT_EQ(static_cast<uint8_t*>(pmem_lock(block))[0], SWAP_TABLE_TEXT_STYLES);
  pmem_unlock(block);
  swap_reset_converters();
  EXPECT_EQ(swap_field(value, sizeof value, 9, 16), ERR_FILE_DAMAGED) << "no converter: refused";
  // The answer is dropped; taking it clears a flag the refusal may have raised, which a later test
  // would otherwise read.
  swap_take_alert_shown();
  EXPECT_EQ(swap_table(block, 8, SWAP_TABLE_TEXT_STYLES, 256), ERR_FILE_DAMAGED);
  pmem_free(block);
  // No fixture does this here. The test's converters must go before hookfill_core runs, since a
  // key still held by them would refuse another function.
  swap_set_enabled(false);
  swap_reset_converters();
  hookfill_core();
}

}  // namespace
