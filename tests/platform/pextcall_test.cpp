// Lent blocks and the call table that external code gets.
#include "platform/pextcall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/pmem.h"

namespace {

TEST(PextcallTest, IdsNameTheirBlocksUntilTakenBack) {
  const size_t live = pextcall_live_lends();
  char a[8] = "abc";
  char b[3] = {};
  const uint32_t ida = pextcall_lend(a, sizeof a);
  const uint32_t idb = pextcall_lend(b, sizeof b);
  ASSERT_NE(ida, 0u);
  ASSERT_NE(idb, 0u);
  EXPECT_NE(ida, idb);
  uint32_t size = 0;
  EXPECT_EQ(pextcall_block(ida, &size), reinterpret_cast<uint8_t*>(a));
  EXPECT_EQ(size, sizeof a);
  pextcall_take_back(ida);
  EXPECT_EQ(pextcall_block(ida, &size), nullptr) << "a stale id names nothing";
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(pextcall_block(0, &size), nullptr);
  const uint32_t again = pextcall_lend(a, sizeof a);
  EXPECT_NE(again, ida) << "ids are not given again soon";
  pextcall_take_back(again);
  pextcall_take_back(idb);
  pextcall_take_back(idb);  // twice is harmless
  EXPECT_EQ(pextcall_lend(nullptr, 4), 0u);
  EXPECT_EQ(pextcall_live_lends(), live);
}

TEST(PextcallTest, TheTableIsFullAtItsLimit) {
  std::vector<uint32_t> ids;
  char byte = 0;
  for (size_t i = 0; i < PEXTCALL_MAX_LENT; ++i) ids.push_back(pextcall_lend(&byte, 1));
  EXPECT_NE(ids.back(), 0u);
  EXPECT_EQ(pextcall_lend(&byte, 1), 0u) << "no room left";
  for (uint32_t id : ids) pextcall_take_back(id);
  const uint32_t id = pextcall_lend(&byte, 1);
  EXPECT_NE(id, 0u) << "room again";
  pextcall_take_back(id);
}

TEST(PextcallTest, TheTableLendsAndHandsOutBlocks) {
  const KvpCallTable* table = pextcall_table();
  ASSERT_EQ(table->size, sizeof(KvpCallTable));
  int32_t word = 5;
  const uint32_t id = table->lend(&word, sizeof word);
  uint32_t size = 0;
  EXPECT_EQ(table->lent_address(id, &size), &word);
  EXPECT_EQ(size, sizeof word);
  table->take_back(id);
  EXPECT_EQ(table->lent_address(id, &size), nullptr);

  const uint32_t block = table->new_block(6);
  ASSERT_NE(block, 0u);
  char* bytes = static_cast<char*>(table->lock_block(block, &size));
  ASSERT_NE(bytes, nullptr);
  EXPECT_GE(size, 6u);
  std::memcpy(bytes, "hello", 6);
  table->unlock_block(block);
  EXPECT_TRUE(pmem_is_valid(block));
  table->free_block(block);
  EXPECT_FALSE(pmem_is_valid(block));
  EXPECT_EQ(table->lock_block(block, &size), nullptr) << "a freed block";
  EXPECT_EQ(table->lock_block(0, &size), nullptr);
  EXPECT_EQ(table->fill_rect(0, 0, 0, 4, 4, 0), 0) << "no device context";
}

}  // namespace
