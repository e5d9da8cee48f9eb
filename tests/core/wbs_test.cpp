// DynArray: shape, block growth and shrinking, positions, locking, key
// comparisons and the searches by halving.
#include "core/wbs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mem32.h"

namespace {

// Both key specs below depend on this layout: id at byte 0, value at byte 4, extra at byte 6. As 8
// is a power of two, stride and size agree, so the block sizes the tests expect are simply counts
// times 8.
struct WbsItem {  // 8 bytes: stride 8
  uint32_t id;
  uint16_t value;
  uint16_t extra;
};

// The first argument picks the key's width and the second its byte offset, so moving a field of
// WbsItem means changing these too.
constexpr uint32_t kById = wbs_key_spec(WBS_KEY_U32, 0);
constexpr uint32_t kByValue = wbs_key_spec(WBS_KEY_U16, 4);

// Checks each test for leaked blocks: the live count taken before the body must be back once
// array_ is freed. Any other array or detached block a test makes has to be released or attached
// again by the test itself.
class DynArrayTest : public ::testing::Test {
 protected:
  void SetUp() override { live_ = pmem_live_blocks(); }
  void TearDown() override {
    // Also runs for tests that end with array_ holding no block, so freeing an invalid array has
    // to be harmless.
    wbs_free(&array_);
    // Turns the simulated allocation failure off, or an unused one would hit the next test.
    pmem_fail_after(-1);
    EXPECT_EQ(pmem_live_blocks(), live_);
  }
  // An array of 8-byte items ids 1 … count in a block of block_size bytes.
  void attach_items(uint32_t count, int32_t block_size) {
    // The loop below writes without a bound, so block_size must be at least count × 8. A larger
    // block leaves spare room, which the growth and shrink tests use to choose their starting
    // point. After attaching, the block belongs to array_.
    MemHandle block = mem32_alloc(block_size, MEM32_MOVABLE | MEM32_ZEROINIT);
    auto* items = static_cast<WbsItem*>(pmem_address(block));
    for (uint32_t i = 0; i < count; ++i) items[i] = WbsItem{i + 1, 0, 0};
    ASSERT_EQ(wbs_attach(&array_, sizeof(WbsItem), nullptr, block, count), 1);
  }
  // Walks from position 1 until wbs_get answers 0, so it depends on reads past the count being
  // refused.
  std::vector<uint32_t> ids() {
    std::vector<uint32_t> out;
    WbsItem item;
    for (uint32_t n = 1; wbs_get(&array_, n, &item); ++n) out.push_back(item.id);
    return out;
  }
  int32_t block_size() { return mem32_size(array_.block); }

  DynArray array_;
  size_t live_ = 0;
};

// The stride is the size rounded up to a power of two, and the shift is its exponent: 9 gives 16
// and 4, since 2^4 = 16. Size 0 still gets a stride of 1.
TEST_F(DynArrayTest, StrideIsThePowerOfTwoAtOrAboveTheElementSize) {
  struct {
    uint32_t size, stride;
    uint16_t shift;
  } cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 1},  {3, 4, 2},
               {6, 8, 3}, {8, 8, 3}, {9, 16, 4}, {65535, 65536, 16}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.size);
    DynArray a;
    ASSERT_EQ(wbs_create(&a, c.size, nullptr), 1);
    EXPECT_EQ(a.stride, c.stride);
    EXPECT_EQ(a.stride_shift, c.shift);
    // A new array starts with 8 bytes whatever its stride; even with a stride of 65536 no room for
    // a first element is set aside.
    EXPECT_EQ(mem32_size(a.block), 8);
    EXPECT_EQ(a.count, 0u);
    wbs_free(&a);
    EXPECT_EQ(wbs_is_valid(&a), 0);
  }
  // 65535 is the largest element size accepted.
  EXPECT_EQ(wbs_create(&array_, 65536, nullptr), 0);
  EXPECT_EQ(wbs_set_element_size(&array_, 65536), 0);
}

TEST_F(DynArrayTest, GrowsByAQuarterAndShrinksBelowThreeQuarters) {
  attach_items(4, 32);
  WbsItem item{5, 0, 0};
  // Four items fill the 32 bytes, so a fifth forces growth. The quarter is an integer division,
  // 5/4 = 1, which makes room for 6 items.
  EXPECT_EQ(wbs_append(&array_, &item), 5u);
  EXPECT_EQ(block_size(), 48);  // (5 + 5/4) × 8

  wbs_free(&array_);
  attach_items(21, 256);
  ASSERT_EQ(wbs_delete(&array_, 21), 1);
  EXPECT_EQ(block_size(), 160);  // 20 × 8 < 3/4 of 256

  wbs_free(&array_);
  // An append can shrink the block as well: 20 items need 160 bytes, under the 192 that are three
  // quarters of 256. The block is cut to the exact need, without the spare quarter that growth
  // adds.
  attach_items(19, 256);
  item.id = 20;
  ASSERT_EQ(wbs_append(&array_, &item), 20u);
  EXPECT_EQ(block_size(), 160);

  wbs_free(&array_);
  attach_items(2, 32);  // blocks of 32 bytes or less never shrink
  // One item needs 8 bytes, well below three quarters of 32, so only the 32-byte floor keeps the
  // block as it is.
  ASSERT_EQ(wbs_delete(&array_, 1), 1);
  EXPECT_EQ(block_size(), 32);
}

TEST_F(DynArrayTest, GrowthFallsBackToTheExactSize) {
  attach_items(4, 32);
  WbsItem item{5, 0, 0};
  // The failure strikes one allocation only. The request for 48 bytes is refused, and the second
  // try for exactly 5 × 8 = 40 goes through.
  pmem_fail_after(0);  // the roomy growth fails
  EXPECT_EQ(wbs_append(&array_, &item), 5u);
  EXPECT_EQ(block_size(), 40);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

// Insertion pulls a position outside the range to the nearest end, whereas reading and deleting
// refuse it with 0.
TEST_F(DynArrayTest, PositionsAreOneBasedAndClamped) {
  ASSERT_EQ(wbs_create(&array_, sizeof(WbsItem), nullptr), 1);
  WbsItem item{};
  for (uint32_t id : {10u, 20u, 30u}) {
    item.id = id;
    wbs_append(&array_, &item);
  }
  item.id = 5;
  EXPECT_EQ(wbs_insert(&array_, 0, &item), 1);  // clamped to 1
  item.id = 99;
  EXPECT_EQ(wbs_insert(&array_, 1000, &item), 1);  // clamped to count + 1
  item.id = 15;
  EXPECT_EQ(wbs_insert(&array_, 3, &item), 1);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{5, 10, 15, 20, 30, 99}));

  EXPECT_EQ(wbs_get(&array_, 0, &item), 0);
  EXPECT_EQ(wbs_get(&array_, 7, &item), 0);
  EXPECT_EQ(wbs_delete(&array_, 0), 0);
  EXPECT_EQ(wbs_delete(&array_, 7), 0);
  EXPECT_EQ(wbs_delete(&array_, 2), 1);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{5, 15, 20, 30, 99}));

  // Clearing returns to the 8-byte block of a new array and keeps the array usable, unlike
  // wbs_free, which makes it invalid.
  wbs_clear(&array_);
  EXPECT_EQ(wbs_count(&array_), 0u);
  EXPECT_EQ(block_size(), 8);
  EXPECT_EQ(wbs_is_valid(&array_), 1);
}

TEST_F(DynArrayTest, InsertingAnElementOfTheArrayItself) {
  attach_items(4, 32);  // full: the insertion reallocates the block
  // The source is the first element, inside the very block that growth replaces. Its bytes must
  // still be readable after the reallocation for id 1 to arrive at position 5.
  EXPECT_EQ(wbs_insert(&array_, 5, pmem_address(array_.block)), 1);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2, 3, 4, 1}));
}

TEST_F(DynArrayTest, LocksNestAndFollowTheBlock) {
  attach_items(4, 32);
  EXPECT_EQ(wbs_element_ptr(&array_, 1), nullptr);  // unlocked
  EXPECT_EQ(wbs_lock(&array_), 1u);
  EXPECT_EQ(wbs_lock(&array_), 2u);
  // The array counts its own nested locks and holds the block locked just once.
  EXPECT_EQ(pmem_lock_count(array_.block), 1u);
  WbsItem item{5, 0, 0};
  // The array grows from 4 to 104 items while locked, so the block is reallocated on the way and
  // data must be refreshed. Element pointers taken before an append can't be relied on afterwards.
  for (int i = 0; i < 100; ++i) wbs_append(&array_, &item);
  EXPECT_EQ(array_.data, pmem_address(array_.block));
  EXPECT_EQ(static_cast<WbsItem*>(wbs_element_ptr(&array_, 104))->id, 5u);
  EXPECT_EQ(static_cast<WbsItem*>(wbs_element_ptr(&array_, 4))->id, 4u);
  EXPECT_EQ(wbs_element_ptr(&array_, 0), nullptr);
  EXPECT_EQ(wbs_element_ptr(&array_, 105), nullptr);
  EXPECT_EQ(wbs_unlock(&array_), 1u);
  // The pointer survives until the last unlock; only then is data reset and the block's own lock
  // released.
  EXPECT_NE(array_.data, nullptr);
  EXPECT_EQ(wbs_unlock(&array_), 0u);
  EXPECT_EQ(array_.data, nullptr);
  EXPECT_EQ(pmem_lock_count(array_.block), 0u);
}

TEST_F(DynArrayTest, DetachAttachAndCopy) {
  attach_items(3, 256);
  DynArray copy;
  ASSERT_EQ(wbs_copy(&copy, &array_), 1);
  // Deleting from the copy must not show in the original, which proves that the two have separate
  // blocks.
  ASSERT_EQ(wbs_delete(&copy, 1), 1);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2, 3}));

  MemHandle block = 0;
  uint32_t count = 0;
  // Detaching trims the 256-byte block to the 3 × 8 = 24 bytes in use and hands it to the caller.
  // It would leak if it were not attached again below.
  wbs_detach(&array_, &block, &count);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(mem32_size(block), 24);
  EXPECT_EQ(wbs_is_valid(&array_), 0);
  EXPECT_EQ(wbs_count(&array_), 0u);

  // A count the block cannot hold is cut to what it holds.
  ASSERT_EQ(wbs_attach(&array_, sizeof(WbsItem), nullptr, block, 50), 1);
  EXPECT_EQ(wbs_count(&array_), 3u);

  pmem_fail_after(0);
  DynArray failed;
  // A failed copy leaves the target without a block, so failed needs no wbs_free, while copy does.
  EXPECT_EQ(wbs_copy(&failed, &copy), 0);
  EXPECT_EQ(wbs_is_valid(&failed), 0);
  wbs_free(&copy);
}

TEST_F(DynArrayTest, OutOfMemoryLeavesTheArrayAsItWas) {
  pmem_fail_after(0);
  EXPECT_EQ(wbs_create(&array_, 4, nullptr), 0);
  EXPECT_EQ(wbs_is_valid(&array_), 0);
  WbsItem item{1, 0, 0};
  // The simulated failure was used up by wbs_create; this append answers 0 because the array is
  // invalid.
  EXPECT_EQ(wbs_append(&array_, &item), 0u);  // no block
}

// Notes the id before deciding, so the element that stops the walk is recorded too. Returning 0
// stops, 1 goes on.
int stop_at_three(void* element, void* context) {
  auto* seen = static_cast<std::vector<uint32_t>*>(context);
  seen->push_back(static_cast<WbsItem*>(element)->id);
  return static_cast<WbsItem*>(element)->id == 3 ? 0 : 1;
}

TEST_F(DynArrayTest, ForEachStopsWhereTheVisitSaysSo) {
  attach_items(5, 40);
  std::vector<uint32_t> seen;
  // The result is the position of the stopping element, or 0 when the walk reaches the end, as it
  // does below once id 3 is deleted.
  EXPECT_EQ(wbs_for_each(&array_, stop_at_three, &seen), 3u);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
  wbs_delete(&array_, 3);
  seen.clear();
  EXPECT_EQ(wbs_for_each(&array_, stop_at_three, &seen), 0u);
  EXPECT_EQ(seen.size(), 4u);
}

int calls_of_callback = 0;
// Orders ids downwards: for 1 and 2 it gives 1 - 0 = 1, the opposite sign of the built-in
// comparison, so the result tells which one ran.
int reversed_ids(const void* a, const void* b, uint32_t) {
  ++calls_of_callback;
  uint32_t x = static_cast<const WbsItem*>(a)->id, y = static_cast<const WbsItem*>(b)->id;
  return (x < y) - (x > y);
}

TEST_F(DynArrayTest, CompareKinds) {
  ASSERT_EQ(wbs_create(&array_, 8, nullptr), 1);
  // Keys made of 16-bit words give the difference of the first unequal pair, such as 9 - 2 = 7;
  // the other kinds give only -1, 0 or 1. A key reaching past the 8-byte element is cut there: 4
  // bytes at offset 6 compare bytes 6 and 7 only, and an offset of 100 leaves nothing, hence
  // equal.
  struct Case {
    const char* name;
    uint32_t spec;
    unsigned char a[8], b[8];
    int expected;
  } cases[] = {
      {"byte", wbs_key_spec(1, 1), {0, 200}, {0, 100}, 1},
      {"u16 difference", wbs_key_spec(2, 0), {1, 0}, {5, 0}, -4},
      {"u16 is unsigned", wbs_key_spec(2, 0), {0xFF, 0xFF}, {0, 0}, 65535},
      {"u32 unsigned", wbs_key_spec(4, 4), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 1}, 1},
      {"three u16 second differs", wbs_key_spec(6, 0), {1, 0, 9, 0, 0, 0}, {1, 0, 2, 0, 7, 0}, 7},
      {"three u16 equal", wbs_key_spec(6, 2), {0, 0, 1, 0, 2, 0, 3, 0}, {9, 9, 1, 0, 2, 0, 3, 0}, 0},
      {"three bytes", wbs_key_spec(3, 0), {1, 2, 3, 0xFF}, {1, 2, 4, 0}, -1},
      {"bytes cut at the element end", wbs_key_spec(16, 6), {0, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 1, 1},
       0},
      {"key beyond the element", wbs_key_spec(4, 6), {0, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 1, 2}, -1},
      {"offset beyond the element", wbs_key_spec(4, 100), {1}, {2}, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wbs_compare(&array_, c.a, c.b, c.spec), c.expected);
  }

  // The callback stands in for every kind but u16.
  array_.compare = reversed_ids;
  WbsItem small{1, 7, 0}, big{2, 3, 0};
  calls_of_callback = 0;
  EXPECT_EQ(wbs_compare(&array_, &small, &big, kById), 1);
  // Still the plain difference 7 - 3 = 4, and the count of one call below confirms that the
  // callback was bypassed.
  EXPECT_EQ(wbs_compare(&array_, &small, &big, kByValue), 4);
  EXPECT_EQ(calls_of_callback, 1);
}

// Changes only extra in the stored element. A merge must leave the key alone, or the array would
// no longer be in order.
void add_values(void* new_element, void* existing, uint32_t) {
  static_cast<WbsItem*>(existing)->extra =
      static_cast<uint16_t>(static_cast<WbsItem*>(existing)->extra + static_cast<WbsItem*>(new_element)->extra);
}

TEST_F(DynArrayTest, SortedSearchesKeepTheOrder) {
  ASSERT_EQ(wbs_create(&array_, sizeof(WbsItem), nullptr), 1);
  for (uint32_t id : {50u, 10u, 40u, 20u, 30u}) {
    WbsItem item{id, static_cast<uint16_t>(id / 10), 0};
    wbs_append(&array_, &item);
  }
  // The searches by halving need the array sorted by the same key spec they are given.
  wbs_sort(&array_, kById);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{10, 20, 30, 40, 50}));

  WbsItem key{40, 0, 0}, out{};
  // Only the id is compared, so the key's value of 0 doesn't matter; out receives the whole stored
  // element, whose value is 40 / 10 = 4.
  EXPECT_EQ(wbs_find_sorted(&array_, &key, &out, kById), 4u);
  EXPECT_EQ(out.value, 4);
  EXPECT_EQ(static_cast<WbsItem*>(wbs_find_sorted_ptr(&array_, &key, kById))->value, 4);
  key.id = 35;
  EXPECT_EQ(wbs_find_sorted(&array_, &key, &out, kById), 0u);
  EXPECT_EQ(wbs_find_sorted_ptr(&array_, &key, kById), nullptr);

  // Absent: inserted at its place.
  WbsItem item{35, 7, 0};
  EXPECT_EQ(wbs_insert_sorted(&array_, &item, nullptr, kById), 4u);
  item = WbsItem{5, 0, 0};
  EXPECT_EQ(wbs_insert_sorted(&array_, &item, nullptr, kById), 1u);
  item = WbsItem{60, 0, 0};
  EXPECT_EQ(wbs_insert_sorted(&array_, &item, nullptr, kById), 8u);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{5, 10, 20, 30, 35, 40, 50, 60}));

  // Present, no merge: exchanged; the caller gets the old element back.
  item = WbsItem{35, 99, 0};
  EXPECT_EQ(wbs_insert_sorted(&array_, &item, nullptr, kById), 5u);
  EXPECT_EQ(wbs_count(&array_), 8u);
  EXPECT_EQ(item.value, 7);
  wbs_get(&array_, 5, &out);
  EXPECT_EQ(out.value, 99);

  // Present, with merge: merged into the stored one.
  item = WbsItem{35, 0, 3};
  EXPECT_EQ(wbs_insert_sorted(&array_, &item, add_values, kById), 5u);
  item = WbsItem{35, 0, 4};
  EXPECT_EQ(wbs_insert_sorted(&array_, &item, add_values, kById), 5u);
  wbs_get(&array_, 5, &out);
  EXPECT_EQ(out.extra, 7);

  WbsItem doomed{20, 0, 0};
  // The element passed in serves as the key and then receives the deleted one: value goes from 0
  // to the stored 20 / 10 = 2.
  EXPECT_EQ(wbs_delete_sorted(&array_, &doomed, kById), 3u);
  EXPECT_EQ(doomed.value, 2);
  EXPECT_EQ(wbs_delete_sorted(&array_, &doomed, kById), 0u);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{5, 10, 30, 35, 40, 50, 60}));
}

TEST_F(DynArrayTest, LinearSearchesByKey) {
  ASSERT_EQ(wbs_create(&array_, sizeof(WbsItem), nullptr), 1);
  for (uint32_t id : {1u, 2u, 3u, 4u}) {
    WbsItem item{id, static_cast<uint16_t>(id % 2), 0};
    wbs_append(&array_, &item);
  }
  WbsItem key{0, 0, 0}, out{};
  // Values run 1, 0, 1, 0, so ids 2 and 4 both match; the search from the front reports the first.
  EXPECT_EQ(wbs_find(&array_, &key, &out, kByValue), 2u);
  EXPECT_EQ(out.id, 2u);
  EXPECT_EQ(wbs_find(&array_, &key, nullptr, kByValue), 2u);
  key.value = 9;
  EXPECT_EQ(wbs_find(&array_, &key, &out, kByValue), 0u);

  WbsItem element{3, 0, 0};
  EXPECT_EQ(wbs_find_delete(&array_, &element, kById), 3u);
  EXPECT_EQ(element.value, 1);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_EQ(wbs_find_delete(&array_, &element, kById), 0u);
}

}  // namespace
