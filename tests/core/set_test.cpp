// KeySet and LongKeySet: stored layout, growth in 128-byte steps, the
// position operations, iteration and damaged count words.
#include "core/set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mem32.h"

namespace {

// Copies n raw bytes from the start of the block and checks no bound, so n must not exceed the
// block's size. The result is a copy and stays valid when a later add resizes the block.
std::vector<unsigned char> set_bytes_of(MemHandle set, size_t n) {
  auto* p = static_cast<unsigned char*>(pmem_address(set));
  return std::vector<unsigned char>(p, p + n);
}

// Positions run from 1 to the count, so an empty set skips the loop. The keys come back in stored
// order, which lets the tests check order and duplicates as well as membership.
std::vector<uint16_t> keys_of(MemHandle set) {
  std::vector<uint16_t> keys;
  for (uint32_t p = 1; p <= set_count(set); ++p) keys.push_back(set_get(set, p));
  return keys;
}

class KeySetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before the fixture's own set exists, so the comparison in TearDown holds only if
    // that set and the blocks a test made are freed again.
    live_ = pmem_live_blocks();
    set_ = set_new();
    ASSERT_NE(set_, 0u);
  }
  void TearDown() override {
    set_free(set_);
    // OutOfMemoryLeavesTheSetAsItWas ends with the failure still armed; without this the next
    // SetUp could fail to get its set.
    pmem_fail_after(-1);
    EXPECT_EQ(pmem_live_blocks(), live_);
  }
  MemHandle set_ = 0;
  size_t live_ = 0;
};

TEST_F(KeySetTest, StoredFormIsCountThenLittleEndianKeys) {
  EXPECT_EQ(mem32_size(set_), 128);
  // A new block is zeroed, so its count word reads 0.
  EXPECT_EQ(set_bytes_of(set_, 128), std::vector<unsigned char>(128, 0));
  EXPECT_EQ(set_add(set_, 0x1234), 1);
  EXPECT_EQ(set_add(set_, 0xABCD), 1);
  EXPECT_EQ(set_add(set_, 0x1234), 1);  // present: not added twice
  // The count takes two bytes, then 0x1234 is stored as 34 12. The seventh byte is where a third
  // key would begin; its 0 shows that the repeated add wrote nothing.
  EXPECT_EQ(set_bytes_of(set_, 7), (std::vector<unsigned char>{2, 0, 0x34, 0x12, 0xCD, 0xAB, 0}));
  // The bytes in use, 2 + 2 * 2 = 6, not the 128 of the block.
  EXPECT_EQ(set_byte_size(set_), 6u);
  EXPECT_EQ(set_contains(set_, 0xABCD), 1);
  EXPECT_EQ(set_contains(set_, 7), 0);
}

TEST_F(KeySetTest, GrowsInPlaceIn128ByteSteps) {
  // 63 keys fill the block exactly: 2 + 63 * 2 = 128. Key 64 needs 130 bytes, which rounds up to
  // 256.
  for (uint16_t k = 1; k <= 63; ++k) ASSERT_EQ(set_add(set_, k), 1);
  EXPECT_EQ(mem32_size(set_), 128);
  MemHandle before = set_;
  EXPECT_EQ(set_add(set_, 64), 1);
  EXPECT_EQ(mem32_size(set_), 256);
  // The handle must survive growth, since callers go on using the one they hold.
  EXPECT_EQ(set_, before);
  EXPECT_EQ(set_count(set_), 64u);
  EXPECT_EQ(set_get(set_, 64), 64);
}

TEST_F(KeySetTest, GrowthStopsAt65504Bytes) {
  // 2 + 32703 * 2 = 65408 = 511 * 128, the last step below the limit. One key more needs 65410
  // bytes.
  EXPECT_EQ(set_reserve(set_, 32703), 1);  // 65408 bytes
  EXPECT_EQ(mem32_size(set_), 65408);
  EXPECT_EQ(set_reserve(set_, 32704), 0);  // would round up to 65536
  EXPECT_EQ(mem32_size(set_), 65408);
}

TEST_F(KeySetTest, OutOfMemoryLeavesTheSetAsItWas) {
  for (uint16_t k = 1; k <= 63; ++k) set_add(set_, k);
  // Armed after the 63 keys are in, so the failure hits the growth that key 64 asks for.
  pmem_fail_after(0);
  EXPECT_EQ(set_add(set_, 64), 0);
  EXPECT_EQ(set_count(set_), 63u);
  EXPECT_EQ(mem32_size(set_), 128);
  EXPECT_EQ(set_contains(set_, 64), 0);
}

TEST_F(KeySetTest, PositionsRemovalAndSubtraction) {
  for (uint16_t k : {10, 20, 30}) set_add(set_, k);
  // From 10 20 30 the inserts give 5 10 20 30, then 40 at the end, then a second 10 at position 3,
  // which moves 20 and the keys behind it up by one.
  EXPECT_EQ(set_insert_at(set_, 0, 5), 1);    // clamped to 1
  EXPECT_EQ(set_insert_at(set_, 99, 40), 1);  // clamped to count + 1
  EXPECT_EQ(set_insert_at(set_, 3, 10), 1);   // no test for duplicates
  EXPECT_EQ(keys_of(set_), (std::vector<uint16_t>{5, 10, 10, 20, 30, 40}));
  // Positions outside 1 to count read as 0, the same value a stored key 0 would give.
  EXPECT_EQ(set_get(set_, 0), 0);
  EXPECT_EQ(set_get(set_, 7), 0);

  EXPECT_EQ(set_remove(set_, 20), 1);
  EXPECT_EQ(set_remove(set_, 21), 0);
  EXPECT_EQ(keys_of(set_), (std::vector<uint16_t>{5, 10, 10, 30, 40}));

  MemHandle other = set_new();
  for (uint16_t k : {40, 5, 99}) set_add(other, k);
  set_subtract(set_, other);
  // 5 and 40 go, and 99 is ignored because the set does not hold it. The keys that remain keep
  // their order, both 10s included.
  EXPECT_EQ(keys_of(set_), (std::vector<uint16_t>{10, 10, 30}));
  set_free(other);

  MemHandle copy = set_copy(set_);
  // Clearing the source must not reach the copy, which has a block of its own and needs its own
  // set_free.
  set_clear(set_);
  EXPECT_EQ(set_count(set_), 0u);
  EXPECT_EQ(mem32_size(set_), 128);
  EXPECT_EQ(keys_of(copy), (std::vector<uint16_t>{10, 10, 30}));
  set_free(copy);
}

// Context for visit_until. A stop_at of 0 means no stop here, because the walked keys are 5, 6 and
// 7.
struct Walk {
  std::vector<uint16_t> seen;
  uint16_t stop_at;
};

// Records the key before testing it, so the key that stops the walk is in seen too. Returning 0
// stops set_iterate and 1 goes on.
int visit_until(uint16_t key, void* context) {
  auto* walk = static_cast<Walk*>(context);
  walk->seen.push_back(key);
  return key == walk->stop_at ? 0 : 1;
}

TEST_F(KeySetTest, IteratesBothWays) {
  for (uint16_t k : {5, 6, 7}) set_add(set_, k);
  // The result is the position of the key that stopped the walk, or 0 if it ran to the end. It is
  // no visit count: direction 0 stops at 7 after one visit and returns 3. Direction 1 goes
  // forward; -1, 0 and 2 go backward.
  struct {
    int direction;
    uint16_t stop_at;
    uint32_t result;
    std::vector<uint16_t> seen;
  } cases[] = {
      {1, 6, 2, {5, 6}},
      {-1, 6, 2, {7, 6}},
      {0, 7, 3, {7}},
      {1, 0, 0, {5, 6, 7}},
      {2, 0, 0, {7, 6, 5}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.direction);
    Walk walk{{}, c.stop_at};
    EXPECT_EQ(set_iterate(set_, visit_until, &walk, c.direction), c.result);
    EXPECT_EQ(walk.seen, c.seen);
  }
}

// Negative when a belongs first: for 9 and 7 it gives 0 - 1 = -1, so 9 is placed before 7.
int descending(uint16_t a, uint16_t b) { return (a < b) - (a > b); }

TEST_F(KeySetTest, SortsWithTheCallersComparison) {
  for (uint16_t k : {3, 9, 1, 7}) set_add(set_, k);
  set_sort(set_, descending);
  EXPECT_EQ(keys_of(set_), (std::vector<uint16_t>{9, 7, 3, 1}));
}

TEST_F(KeySetTest, CountWordBeyondTheBlockReadsAsWhatFits) {
  unsigned char damaged[] = {0xFF, 0xFF};  // 65535 keys claimed in 128 bytes
  std::memcpy(pmem_address(set_), damaged, 2);
  // The count is cut to the keys that fit, (128 - 2) / 2 = 63. Position 64 would start at byte
  // 128, just past the block.
  EXPECT_EQ(set_count(set_), 63u);
  EXPECT_EQ(set_get(set_, 64), 0);
  EXPECT_EQ(set_contains(set_, 1), 0);
  // The add goes on from the cut count: the key becomes number 64, the block grows and the stored
  // count is valid again.
  EXPECT_EQ(set_add(set_, 1), 1);
  EXPECT_EQ(set_count(set_), 64u);
  EXPECT_EQ(mem32_size(set_), 256);

  MemHandle tiny = mem32_new_copy(damaged, 1);  // not even a count word
  EXPECT_EQ(set_count(tiny), 0u);
  EXPECT_EQ(set_get_long(tiny, 1), 0);
  // The add must enlarge the one-byte block before it can store a count and a key, and the stray
  // 0xFF must not end up in the count.
  EXPECT_EQ(set_add(tiny, 9), 1);
  EXPECT_EQ(keys_of(tiny), (std::vector<uint16_t>{9}));
  set_free(tiny);
}

TEST(KeySetNull, NullSetsAreEmpty) {
  EXPECT_EQ(set_count(0), 0u);
  EXPECT_EQ(set_contains(0, 1), 0);
  EXPECT_EQ(set_contains_long(0, 1), 0);
  EXPECT_EQ(set_add(0, 1), 0);
  EXPECT_EQ(set_get(0, 1), 0);
  // Even without a block the size includes the two-byte count word.
  EXPECT_EQ(set_byte_size(0), 2u);
  set_free(0);
}

TEST_F(KeySetTest, LongFormLayoutAndPositions) {
  EXPECT_EQ(set_add_long(set_, -2), 1);
  EXPECT_EQ(set_add_long(set_, 0x01020304), 1);
  EXPECT_EQ(set_add_long(set_, -2), 1);
  // The long form has a four-byte count and four-byte keys, low byte first: -2 is FE FF FF FF. Two
  // keys use 4 + 2 * 4 = 12 bytes.
  EXPECT_EQ(set_bytes_of(set_, 12),
            (std::vector<unsigned char>{2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
  EXPECT_EQ(set_byte_size_long(set_), 12u);
  EXPECT_EQ(set_contains_long(set_, 0x01020304), 1);
  EXPECT_EQ(set_get_long(set_, 1), -2);
  EXPECT_EQ(set_get_long(set_, 3), 0);

  // Used by position: a store beyond the count fills the gap with zeros.
  set_clear(set_);
  ASSERT_EQ(set_put_long(set_, 1, 0x30000), 1);
  // Bytes 8 to 15 are the slots of keys 2 and 3. With 77 and 78 left there, the zeros read below
  // prove that the store at position 4 clears the gap.
  int32_t stale[2] = {77, 78};  // bytes behind the count from earlier use
  std::memcpy(static_cast<unsigned char*>(pmem_address(set_)) + 8, stale, sizeof stale);
  ASSERT_EQ(set_put_long(set_, 4, 12), 1);
  // set_count reads the low half of the four-byte count, which is the same number for a count this
  // small.
  EXPECT_EQ(set_count(set_), 4u);
  EXPECT_EQ(set_get_long(set_, 2), 0);
  EXPECT_EQ(set_get_long(set_, 3), 0);
  EXPECT_EQ(set_get_long(set_, 4), 12);
  // Refused, because position 0 would fall on the count itself.
  EXPECT_EQ(set_put_long(set_, 0, 1), 0);

  // Key p lies at byte 4p, also past the first growth.
  ASSERT_EQ(set_put_long(set_, 40, 5), 1);
  EXPECT_EQ(mem32_size(set_), 256);
  int32_t key = 0;
  std::memcpy(&key, static_cast<unsigned char*>(pmem_address(set_)) + 160, 4);
  EXPECT_EQ(key, 5);
  // 4 + 16351 * 4 = 65408. The next key would again round up to 65536.
  EXPECT_EQ(set_reserve_long(set_, 16351), 1);  // 65408 bytes
  EXPECT_EQ(set_reserve_long(set_, 16352), 0);
}

int visit_long(int32_t key, void* context) {
  static_cast<std::vector<int32_t>*>(context)->push_back(key);
  // Stops the walk at -1, after that key has been recorded.
  return key != -1;
}

// Compares instead of subtracting, since a - b can overflow for distant 32-bit keys.
int ascending_long(int32_t a, int32_t b) { return (a > b) - (a < b); }

TEST_F(KeySetTest, LongFormIteratesAndSorts) {
  for (int32_t k : {4, -1, 100, -50}) set_add_long(set_, k);
  std::vector<int32_t> seen;
  // Backward from position 4: -50, 100, then -1 at position 2 stops it. After the sort -1 is at
  // position 2 again, so the forward walk returns 2 as well.
  EXPECT_EQ(set_iterate_long(set_, visit_long, &seen, 0), 2u);
  EXPECT_EQ(seen, (std::vector<int32_t>{-50, 100, -1}));
  set_sort_long(set_, ascending_long);
  seen.clear();
  EXPECT_EQ(set_iterate_long(set_, visit_long, &seen, 1), 2u);
  EXPECT_EQ(seen, (std::vector<int32_t>{-50, -1}));
  EXPECT_EQ(set_get_long(set_, 4), 100);
}

}  // namespace
