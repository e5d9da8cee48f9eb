/*
 * Takes a growing byte buffer from init through appends to the finish that hands its block to the
 * caller, and checks that one failed allocation makes later calls refuse.
 */
#include "core/flexmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mem32.h"

namespace {

TEST(FlexBuffer, GrowsByStepPlusNeed) {
  FlexBuffer b;
  ASSERT_EQ(flexmem_init(&b, 10, 50), 1);
  std::vector<unsigned char> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i);
  ASSERT_EQ(flexmem_append(&b, data.data(), 100), 1);
  EXPECT_EQ(pmem_size(b.block), 160u);  // 0 + 50 + 10 + 100
  EXPECT_EQ(b.used, 100);
  EXPECT_EQ(b.free, 60);
  // Three bytes fit in the 60 free, so the block keeps its size; finish then cuts the 57 spare
  // bytes, 160 - 103.
  ASSERT_EQ(flexmem_append(&b, "xyz", 3), 1);
  EXPECT_EQ(pmem_size(b.block), 160u);

  int32_t size = 0;
  MemHandle out = flexmem_finish(&b, &size);
  EXPECT_EQ(size, 103);
  EXPECT_EQ(mem32_size(out), 103);
  EXPECT_EQ(pmem_lock_count(out), 0u);
  EXPECT_EQ(std::memcmp(pmem_address(out), data.data(), 100), 0);
  EXPECT_EQ(std::memcmp(static_cast<char*>(pmem_address(out)) + 100, "xyz", 3), 0);
  mem32_free(out);
}

TEST(FlexBuffer, AFailedGrowthFreesTheBlockAndStaysFailed) {
  size_t live = pmem_live_blocks();
  FlexBuffer b;
  ASSERT_EQ(flexmem_init(&b, 4, 4), 1);
  ASSERT_EQ(flexmem_append(&b, "ab", 2), 1);
  pmem_fail_after(0);
  EXPECT_EQ(flexmem_append(&b, "cdefgh", 6), 0);
  EXPECT_TRUE(b.failed);
  // The failed append has already freed the block, so the caller has nothing to clean up.
  EXPECT_EQ(pmem_live_blocks(), live);
  EXPECT_EQ(flexmem_append(&b, "i", 1), 0);  // small enough to fit, still refused
  // Starts at -1 to show that finish writes 0 itself.
  int32_t size = -1;
  EXPECT_EQ(flexmem_finish(&b, &size), 0u);
  EXPECT_EQ(size, 0);
}

TEST(FlexBuffer, InitFailureIsReported) {
  FlexBuffer b;
  pmem_fail_after(0);
  EXPECT_EQ(flexmem_init(&b, 16, 16), 0);
  EXPECT_TRUE(b.failed);
  EXPECT_EQ(flexmem_append(&b, "a", 1), 0);
}

}  // namespace
