/*
 * Checks that loading a frame table gives every record it names or nothing at all. Records 20 and
 * 21 are stored once. Each case then overwrites record 10 with a new table, loads it, compares the
 * result and frees it.
 */
#include "media/fm.h"

#include <string>

#include "../core/rmtest_util.h"

namespace {

class FmFrameTableTest : public rmtest::StoreTest {};

TEST_F(FmFrameTableTest, TablesLoadWholeOrNotAtAll) {
  ASSERT_EQ(open_store("frames.kvp", 4), 0);
  ASSERT_EQ(rmtest::put(rmfmt_key(4, 20), "first"), 0);
  ASSERT_EQ(rmtest::put(rmfmt_key(4, 21), "second!"), 0);
  struct Case {
    const char* name;
    std::string table;
    ErrorCode result;
  };
  // Tables are little-endian 16-bit values, a count and then record numbers: \x14 is 20, \x15 is
  // 21, and \x63 is 99, which was never stored.
  const Case cases[] = {
      {"two records", std::string("\2\0\x14\0\x15\0", 6), 0},
      {"empty table", std::string("\0\0", 2), 0},
      {"count past the record", std::string("\3\0\x14\0\x15\0", 6), ERR_FILE_DAMAGED},
      {"huge count", std::string("\xFF\xFF\x14\0", 4), ERR_FILE_DAMAGED},
      {"number 0", std::string("\1\0\0\0", 4), ERR_FILE_DAMAGED},
      {"missing record", std::string("\2\0\x14\0\x63\0", 6), ERR_FILE_DAMAGED},
      {"short table", std::string("\1", 1), ERR_MISSING_RECORD},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(rmtest::put(rmfmt_key(4, 10), c.table), 0) << c.name;
    FmFrameTable table;
    EXPECT_EQ(fm_load_frame_table(rmfmt_key(4, 10), &table), c.result) << c.name;
    if (c.result == 0) {
      const size_t count = static_cast<uint8_t>(c.table[0]);
      ASSERT_EQ(table.records.size(), count) << c.name;
      if (count == 2) {
        EXPECT_EQ(table.sizes[0], 5u);
        EXPECT_EQ(std::string(static_cast<const char*>(pmem_address(table.records[1])), table.sizes[1]), "second!");
      }
    } else {
      EXPECT_EQ(table.table, 0u) << c.name;
      EXPECT_TRUE(table.records.empty()) << c.name;
    }
    // Runs after failed loads too, so freeing must accept an empty table.
    fm_free_frame_table(&table);
    // The records stay loadable.
    EXPECT_EQ(rmtest::get(rmfmt_key(4, 20)), "first") << c.name;
  }
}

}  // namespace
