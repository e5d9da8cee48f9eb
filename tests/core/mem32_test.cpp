/*
 * Checks the mem32 calls for allocating, resizing, copying and comparing blocks against the pmem
 * layer beneath them. Sizes and contents are read back through the handle, and pmem_fail_after and
 * pmem_set_figures produce failures and low memory on demand. Those settings belong to pmem and
 * not to a block, so the fixture for the figures clears them after a test. Blocks are freed by the
 * test that made them, and some tests compare the count of live blocks to find leaks.
 */
#include "core/mem32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

MemHandle block_of(const char* bytes, int32_t length) { return mem32_new_copy(bytes, length); }

TEST(Mem32, SizesAreRaisedToTheMinimum) {
  MemHandle zero = mem32_alloc(0, MEM32_MOVABLE);
  EXPECT_EQ(mem32_size(zero), 8);
  MemHandle copy = mem32_new_copy("x", 0);
  EXPECT_EQ(mem32_size(copy), 1);
  // Success does not mean the size asked for: 3 is raised to the minimum of 8. A copy has a lower
  // minimum, one byte.
  EXPECT_EQ(mem32_resize(zero, 3, 0), 1);
  EXPECT_EQ(mem32_size(zero), 8);
  MemHandle grown = mem32_realloc(zero, 2, MEM32_MOVABLE);
  EXPECT_EQ(mem32_size(grown), 8);
  // A negative size fails without freeing the block, so grown is still valid and has to be freed.
  EXPECT_EQ(mem32_realloc(grown, -1, 0), 0u);
  mem32_free(grown);
  mem32_free(copy);
  EXPECT_EQ(mem32_size(0), 0);
  EXPECT_EQ(mem32_free(0), 0u);
}

TEST(Mem32, ResizeAndWriteTailKeepTheirSixteenBitLimits) {
  MemHandle h = mem32_alloc(16, MEM32_MOVABLE);
  EXPECT_EQ(mem32_resize(h, 65504, MEM32_ZEROINIT), 1);
  EXPECT_EQ(mem32_size(h), 65504);
  // 65504 is the largest size mem32_resize accepts; one byte more is refused and the block keeps
  // its size.
  EXPECT_EQ(mem32_resize(h, 65505, 0), 0);
  EXPECT_EQ(mem32_size(h), 65504);

  const char tail[4] = {'a', 'b', 'c', 'd'};
  // Here the limit is on offset plus length: 65531 + 4 = 65535 is accepted and 65536 is not. This
  // goes beyond what mem32_resize allows.
  EXPECT_EQ(mem32_write_tail(h, tail, 4, 65531), 1);
  EXPECT_EQ(mem32_size(h), 65535);
  EXPECT_EQ(std::memcmp(static_cast<char*>(pmem_address(h)) + 65531, tail, 4), 0);
  EXPECT_EQ(mem32_write_tail(h, tail, 4, 65532), 0);
  EXPECT_EQ(mem32_size(h), 65535);

  // Exactly offset + length bytes, shrinking too.
  EXPECT_EQ(mem32_write_tail(h, tail, 2, 3), 1);
  EXPECT_EQ(mem32_size(h), 5);
  // The _any form has no 16-bit limit, so 70000 + 4 bytes are reached.
  MemHandle any = mem32_write_tail_any(h, tail, 4, 70000);
  EXPECT_EQ(any, h);
  EXPECT_EQ(mem32_size(h), 70004);
  mem32_free(h);
}

TEST(Mem32, ResizeZeroFillsOnlyWhenAsked) {
  MemHandle h = mem32_new_copy("abcdefgh", 8);
  ASSERT_EQ(mem32_resize(h, 16, MEM32_ZEROINIT), 1);
  const unsigned char* data = static_cast<unsigned char*>(pmem_address(h));
  EXPECT_EQ(std::memcmp(data, "abcdefgh", 8), 0);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(data[i], 0) << i;
  // mem32_realloc zero-fills when given no flags at all.
  MemHandle r = mem32_realloc(h, 32, 0);
  // The address is fetched again because a block may move when it grows.
  data = static_cast<unsigned char*>(pmem_address(r));
  for (int i = 16; i < 32; ++i) EXPECT_EQ(data[i], 0) << i;
  mem32_free(r);
}

TEST(Mem32, CompareOrdersNullThenBytesThenLength) {
  // No block sorts before an empty one, and a prefix before the longer text. The \xff cases need
  // bytes compared as unsigned; as signed chars \xff would sort before "a".
  struct Case {
    const char* a;
    int32_t len_a;
    const char* b;
    int32_t len_b;
    int expected;
  } cases[] = {
      {nullptr, 0, nullptr, 0, 0}, {nullptr, 0, "", 0, -1}, {"", 0, nullptr, 0, 1},
      {"ab", 2, "abc", 3, -1},     {"abc", 3, "ab", 2, 1},  {"abc", 3, "abc", 3, 0},
      {"\xff", 1, "a", 1, 1},      {"a", 1, "\xff", 1, -1},
  };
  for (const Case& c : cases) {
    // An empty block is a one-byte copy of nothing; compare a true empty one.
    MemHandle a = c.a ? block_of(c.a, c.len_a) : 0;
    MemHandle b = c.b ? block_of(c.b, c.len_b) : 0;
    // pmem_resize is called directly because mem32_resize would raise the size to its minimum.
    if (a && c.len_a == 0) pmem_resize(a, 0, 0);
    if (b && c.len_b == 0) pmem_resize(b, 0, 0);
    EXPECT_EQ(mem32_compare(a, b), c.expected) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
    mem32_free(a);
    mem32_free(b);
  }
}

TEST(Mem32, DiscardedBlocksKeepTheirHandle) {
  MemHandle h = mem32_alloc(100, MEM32_MOVABLE);
  // The result is the state before the call: 0 at first, then 1.
  EXPECT_EQ(mem32_set_discardable(h, 1), 0);
  EXPECT_EQ(mem32_set_discardable(h, 1), 1);
  ASSERT_TRUE(pmem_discard(h));
  EXPECT_EQ(mem32_is_discarded(h), 1);
  EXPECT_EQ(mem32_size(h), 0);
  // The handle survives the discard, so realloc gives it memory again; the old contents are gone.
  EXPECT_EQ(mem32_realloc(h, 20, 0), h);
  EXPECT_EQ(mem32_is_discarded(h), 0);
  EXPECT_EQ(mem32_size(h), 20);
  mem32_free(h);
}

TEST(Mem32, LockedBlocksAreNeverDiscarded) {
  MemHandle h = mem32_alloc(10, MEM32_MOVABLE);
  mem32_set_discardable(h, 1);
  pmem_lock(h);
  EXPECT_FALSE(pmem_discard(h));
  pmem_unlock(h);
  EXPECT_TRUE(pmem_discard(h));
  mem32_free(h);
}

TEST(Mem32, ReallocOrReplaceLosesContentsOnlyWhenItMustReplace) {
  MemHandle h = mem32_new_copy("keep", 4);
  MemHandle same = mem32_realloc_or_replace(h, 8, MEM32_MOVABLE);
  EXPECT_EQ(same, h);
  EXPECT_EQ(std::memcmp(pmem_address(h), "keep", 4), 0);
  size_t live = pmem_live_blocks();
  pmem_fail_after(0);  // the resize fails, the fresh allocation succeeds
  MemHandle fresh = mem32_realloc_or_replace(h, 8, MEM32_MOVABLE | MEM32_ZEROINIT);
  ASSERT_NE(fresh, 0u);
  // An equal count shows that the old block was freed when the fresh one took its place.
  EXPECT_EQ(pmem_live_blocks(), live);
  EXPECT_EQ(mem32_size(fresh), 8);
  EXPECT_EQ(static_cast<unsigned char*>(pmem_address(fresh))[0], 0);
  mem32_free(fresh);
}

TEST(Mem32, DuplicateAndLockedForms) {
  MemHandle h = mem32_new_copy("hello", 5);
  MemHandle d = mem32_duplicate(h);
  EXPECT_EQ(mem32_compare(h, d), 0);
  EXPECT_NE(h, d);
  EXPECT_EQ(mem32_duplicate(0), 0u);

  size_t live = pmem_live_blocks();
  void* data = mem32_new_locked_copy("xyz", 3);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, "xyz", 3), 0);
  // The caller holds only an address, so the handle is looked up from it. The block comes locked
  // exactly once, and mem32_free_locked takes the address back.
  EXPECT_EQ(pmem_lock_count(pmem_handle_from_address(data)), 1u);
  mem32_free_locked(data);
  void* zeroed = mem32_alloc_locked(0, MEM32_ZEROINIT);
  ASSERT_NE(zeroed, nullptr);
  mem32_free_locked(zeroed);
  EXPECT_EQ(pmem_live_blocks(), live);
  mem32_free(h);
  mem32_free(d);
}

class Mem32Figures : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first figure is the memory that the budget is worked out from, 64 MB; the second is the
    // free paging bytes.
    PmemFigures f{64ull << 20, 10000};
    pmem_set_figures(&f);
  }
  void TearDown() override { pmem_set_figures(nullptr); }
};

TEST_F(Mem32Figures, BudgetLeavesThreeMegabytes) {
  EXPECT_EQ(mem32_measure_memory(), (64ull << 20) - 3145728);
  EXPECT_EQ(mem32_get_budget(), (64ull << 20) - 3145728);
  EXPECT_EQ(mem32_avail_memory(), 10000u);
  // A negative request counts as short, while a request for exactly the free 10000 bytes does not.
  EXPECT_EQ(mem32_is_short(-1), 1);
  EXPECT_EQ(mem32_is_short(10000), 0);
  EXPECT_EQ(mem32_is_short(10001), 1);
}

TEST_F(Mem32Figures, AllocBestCapsAndHalves) {
  MemHandle h = mem32_alloc_best(512, 1 << 20);
  EXPECT_EQ(mem32_size(h), 10000);  // capped at the free paging bytes
  mem32_free(h);

  // The request is first capped from 1048576 to 10000; after the failure it is halved, and 5000 is
  // still above the minimum of 512.
  pmem_fail_after(0);  // 10000 fails, 5000 succeeds
  h = mem32_alloc_best(512, 1 << 20);
  EXPECT_EQ(mem32_size(h), 5000);
  mem32_free(h);

  PmemFigures tiny{0, 100};
  pmem_set_figures(&tiny);
  h = mem32_alloc_best(512, 1 << 20);  // never below the minimum
  EXPECT_EQ(mem32_size(h), 512);
  mem32_free(h);
}

}  // namespace
