// Movable memory blocks: handles, locks, resizing and discarding.
#include "platform/pmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(PmemTest, ALockedBlockKeepsItsAddressWhenResized) {
  MemHandle h = pmem_alloc(64, PMEM_MOVABLE);
  ASSERT_NE(h, 0u);
  std::memset(pmem_address(h), 'k', 64);
  // A neighbour right behind it, so that growing in place is not free.
  MemHandle neighbour = pmem_alloc(64, PMEM_MOVABLE);
  void* locked = pmem_lock(h);
  ASSERT_NE(locked, nullptr);

  // Shrinking stays in place.
  ASSERT_TRUE(pmem_resize(h, 16, 0));
  EXPECT_EQ(pmem_address(h), locked);
  EXPECT_EQ(pmem_size(h), 16u);
  // Growing back within the bytes it had stays in place too; new bytes are zeroed on request.
  ASSERT_TRUE(pmem_resize(h, 48, PMEM_ZEROINIT));
  EXPECT_EQ(pmem_address(h), locked);
  EXPECT_EQ(pmem_size(h), 48u);
  const unsigned char* bytes = static_cast<const unsigned char*>(locked);
  EXPECT_EQ(bytes[15], 'k');
  EXPECT_EQ(bytes[16], 0);
  EXPECT_EQ(bytes[47], 0);

  // Growing beyond would move it: refused, the block unchanged.
  EXPECT_FALSE(pmem_resize(h, 1 << 20, 0));
  EXPECT_EQ(pmem_address(h), locked);
  EXPECT_EQ(pmem_size(h), 48u);
  EXPECT_EQ(pmem_handle_from_address(locked), h);
  EXPECT_EQ(bytes[0], 'k');

  // Unlocked, it may move and grow.
  pmem_unlock(h);
  ASSERT_TRUE(pmem_resize(h, 1 << 20, PMEM_ZEROINIT));
  EXPECT_EQ(pmem_size(h), size_t{1} << 20);
  const unsigned char* moved = static_cast<const unsigned char*>(pmem_address(h));
  EXPECT_EQ(moved[0], 'k');
  EXPECT_EQ(moved[(1 << 20) - 1], 0);
  EXPECT_EQ(pmem_handle_from_address(moved), h);
  pmem_free(h);
  pmem_free(neighbour);
}

}  // namespace

namespace {

TEST(PmemTest, HandlesAreTableIndexesReusedOldestFirst) {
  size_t live = pmem_live_blocks();
  std::vector<MemHandle> handles;
  for (int i = 0; i < 3000; ++i) {  // past the first table's size
    MemHandle h = pmem_alloc(static_cast<size_t>(i % 50), i % 2 ? PMEM_ZEROINIT : 0);
    ASSERT_NE(h, 0u);
    handles.push_back(h);
  }
  EXPECT_EQ(pmem_live_blocks(), live + handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    void* data = pmem_lock(handles[i]);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(pmem_size(handles[i]), i % 50);
    EXPECT_EQ(pmem_handle_from_address(data), handles[i]);
    pmem_unlock(handles[i]);
  }
  MemHandle first = handles[10];
  MemHandle second = handles[20];
  pmem_free(first);
  pmem_free(second);
  EXPECT_FALSE(pmem_is_valid(first));
  EXPECT_EQ(pmem_size(first), 0u);
  EXPECT_EQ(pmem_address(first), nullptr);
  // Freed slots come back in the order they were freed (slots freed before
  // this test come first).
  std::vector<MemHandle> extra;
  MemHandle again = 0;
  for (int i = 0; i < 100000 && again != first; ++i) {
    again = pmem_alloc(4, 0);
    extra.push_back(again);
  }
  EXPECT_EQ(again, first);
  MemHandle after = pmem_alloc(4, 0);
  EXPECT_EQ(after, second);
  extra.push_back(after);
  handles.erase(handles.begin() + 20);
  handles.erase(handles.begin() + 10);
  for (MemHandle h : handles) pmem_free(h);
  for (MemHandle h : extra) pmem_free(h);
  EXPECT_EQ(pmem_live_blocks(), live);
  EXPECT_EQ(pmem_size(0xFFFFFFF0u), 0u);
  EXPECT_EQ(pmem_address(0xFFFFFFF0u), nullptr);
  EXPECT_EQ(pmem_handle_from_address(nullptr), 0u);
}

TEST(PmemTest, ADiscardedBlockKeepsItsHandleWithoutData) {
  MemHandle h = pmem_alloc(32, 0);
  pmem_set_discardable(h, true);
  pmem_lock(h);
  EXPECT_FALSE(pmem_discard(h));
  pmem_unlock(h);
  ASSERT_TRUE(pmem_discard(h));
  EXPECT_TRUE(pmem_is_valid(h));
  EXPECT_EQ(pmem_size(h), 0u);
  EXPECT_EQ(pmem_address(h), nullptr);
  EXPECT_EQ(pmem_lock(h), nullptr);
  ASSERT_TRUE(pmem_resize(h, 16, PMEM_ZEROINIT));
  EXPECT_EQ(pmem_size(h), 16u);
  EXPECT_EQ(pmem_handle_from_address(pmem_address(h)), h);
  pmem_free(h);
}

// Every allocation and resize asked for is counted, refused ones too, so a
// test can tell an operation that asked for none from one whose request
// failed; freeing and locking ask for nothing.
TEST(PmemTest, RequestsAreCountedFailedOnesIncluded) {
  const uint64_t start = pmem_request_count();
  MemHandle h = pmem_alloc(8, 0);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(pmem_resize(h, 4, 0));
  pmem_fail_after(0);
  EXPECT_EQ(pmem_alloc(8, 0), 0u);
  pmem_fail_after(0);
  EXPECT_FALSE(pmem_resize(h, 64, 0));
  EXPECT_EQ(pmem_request_count() - start, 4u);
  pmem_lock(h);
  pmem_unlock(h);
  pmem_free(h);
  EXPECT_FALSE(pmem_resize(h, 64, 0));  // no block: nothing asked
  EXPECT_EQ(pmem_request_count() - start, 4u);
}

}  // namespace
