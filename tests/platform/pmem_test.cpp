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
