// Name hash tables: slot counts, the hash, the probe sequence, lookups that
// stop at an empty slot or after every slot, and discarding.
#include "script/hashtbl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Slots are 16-bit ids stored low byte first, so the id is put together from bytes 2 * slot and 2
// * slot + 1, whatever the host's byte order.
uint16_t slot_id(const HashTable& table, uint32_t slot) {
  const uint8_t* data = static_cast<const uint8_t*>(pmem_address(table.block));
  return static_cast<uint16_t>(data[slot * 2] | (data[slot * 2 + 1] << 8));
}

// Names by id, compared exactly.
struct Names {
  std::map<uint16_t, std::string> by_id;
  int compared = 0;
};

// Lookup callback: the hash only picks candidates, and this decides the match. Counting the calls
// lets the tests see how many occupied slots a walk visited.
bool same(uint16_t id, const char* key, void* data) {
  Names* names = static_cast<Names*>(data);
  ++names->compared;
  return names->by_id[id] == key;
}

TEST(HashtblTest, SlotCounts) {
  const struct {
    int32_t n;
    uint32_t count;
  } cases[] = {{0, 11}, {5, 11}, {9, 11}, {10, 13}, {196, 257}, {198, 263}, {8192, 10909}, {98303, 131071},
               {98304, 0}};
  for (const auto& c : cases) EXPECT_EQ(hashtbl_slot_count(c.n), c.count) << c.n;
}

TEST(HashtblTest, HashRotatesAndSignExtends) {
  EXPECT_EQ(hashtbl_hash(""), 0u);
  EXPECT_EQ(hashtbl_hash("a"), 0x61u);
  // 0x61 rotated right by 8 bits is 0x61000000, and 'b' (0x62) then fills the low byte.
  EXPECT_EQ(hashtbl_hash("ab"), 0x61000062u);
  // A char above 0x7F enters as a negative number, so the upper 24 bits are all set.
  EXPECT_EQ(hashtbl_hash("\xE9"), 0xFFFFFFE9u);
  EXPECT_EQ(hashtbl_hash_folded("ab"), hashtbl_hash("AB"));
  EXPECT_EQ(hashtbl_hash_folded("\xE9t\xE9"), hashtbl_hash("\xC9T\xC9"));
}

TEST(HashtblTest, CollisionsFollowTheProbeSequence) {
  HashTable table;
  ASSERT_TRUE(hashtbl_create(&table, 3));
  ASSERT_EQ(table.count, 11u);
  // Three ids under one key land on the first slot and then one step on.
  uint32_t h = hashtbl_hash("key");
  // h % 9 is 0 to 8, so the step is 1 to 9 and never 0; as 11 is prime, any such step reaches
  // every slot.
  uint32_t first = h % 11, step = 9 - h % 9;
  for (uint16_t id : {7, 8, 9}) ASSERT_TRUE(hashtbl_insert(&table, "key", id));
  EXPECT_EQ(slot_id(table, first), 7);
  EXPECT_EQ(slot_id(table, (first + step) % 11), 8);
  EXPECT_EQ(slot_id(table, (first + 2 * step) % 11), 9);

  Names names;
  names.by_id = {{7, "x"}, {8, "key"}, {9, "y"}};
  EXPECT_EQ(hashtbl_lookup(&table, "key", same, &names), 8);
  // Id 7 is compared and rejected, then id 8 matches; id 9 is not reached.
  EXPECT_EQ(names.compared, 2);
  names.by_id[8] = "z";
  names.compared = 0;
  EXPECT_EQ(hashtbl_lookup(&table, "key", same, &names), 0);
  EXPECT_EQ(names.compared, 3) << "the walk stops at the first empty slot";
  hashtbl_free(&table);
  EXPECT_EQ(table.block, 0u);
}

TEST(HashtblTest, AFullTableEndsEveryWalk) {
  HashTable table;
  ASSERT_TRUE(hashtbl_create(&table, 1));
  Names names;
  // Asking for 1 name still gives 11 slots, so eleven ids leave no empty slot to end a walk.
  for (uint16_t id = 1; id <= 11; ++id) {
    names.by_id[id] = "n" + std::to_string(id);
    ASSERT_TRUE(hashtbl_insert(&table, names.by_id[id].c_str(), id));
  }
  EXPECT_FALSE(hashtbl_insert(&table, "one more", 12));
  EXPECT_EQ(hashtbl_lookup(&table, "n5", same, &names), 5);
  names.compared = 0;
  EXPECT_EQ(hashtbl_lookup(&table, "absent", same, &names), 0);
  // Each slot is compared once, then the walk gives up.
  EXPECT_EQ(names.compared, 11);
  hashtbl_free(&table);
}

TEST(HashtblTest, ADiscardedTableFindsNothingUntilRebuilt) {
  HashTable table;
  ASSERT_TRUE(hashtbl_create(&table, 2));
  ASSERT_TRUE(hashtbl_insert(&table, "k", 3));
  hashtbl_set_discardable(&table, true);
  EXPECT_FALSE(hashtbl_is_discarded(&table));
  ASSERT_TRUE(pmem_discard(table.block));
  EXPECT_TRUE(hashtbl_is_discarded(&table));
  Names names;
  names.by_id[3] = "k";
  EXPECT_EQ(hashtbl_lookup(&table, "k", same, &names), 0);
  EXPECT_FALSE(hashtbl_insert(&table, "k", 3));
  hashtbl_free(&table);
  // A freed table has block 0 and also reads as discarded.
  EXPECT_TRUE(hashtbl_is_discarded(&table));
  EXPECT_FALSE(hashtbl_create(&table, 98304));
  EXPECT_EQ(table.block, 0u);
}

}  // namespace
