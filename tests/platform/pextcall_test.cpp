// Lent blocks and the call table that external code gets.
#include "platform/pextcall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/pmem.h"

namespace {

// Lends are judged by their ids alone: a live id gives back the address and size lent, while a
// stale id or 0 gives null and sets the size to 0.
TEST(PextcallTest, IdsNameTheirBlocksUntilTakenBack) {
  // Later counts are compared with this one, so lends already open when the test starts do no
  // harm.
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
  // The same address lent again gets a new id, so an old id still held by external code does not
  // come to name the new lend.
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
  // One address is lent over and over, so each lend takes a place of its own. The last id is
  // nonzero only if the table was empty at the start: a single lend left open elsewhere would make
  // it 0.
  for (size_t i = 0; i < PEXTCALL_MAX_LENT; ++i) ids.push_back(pextcall_lend(&byte, 1));
  EXPECT_NE(ids.back(), 0u);
  EXPECT_EQ(pextcall_lend(&byte, 1), 0u) << "no room left";
  // Everything goes back before the test ends, or later tests would find no room.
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

  // Blocks made through the table are the program's own memory handles, which is why pmem_is_valid
  // can follow one through its life. The size told may exceed the 6 bytes asked for.
  const uint32_t block = table->new_block(6);
  ASSERT_NE(block, 0u);
  char* bytes = static_cast<char*>(table->lock_block(block, &size));
  ASSERT_NE(bytes, nullptr);
  EXPECT_GE(size, 6u);
  std::memcpy(bytes, "hello", 6);
  EXPECT_EQ(table->unlock_block(block), 1);
  EXPECT_TRUE(pmem_is_valid(block));
  EXPECT_EQ(table->free_block(block), 1);
  EXPECT_FALSE(pmem_is_valid(block));
  EXPECT_EQ(table->free_block(block), 0) << "freed twice";
  EXPECT_EQ(table->lock_block(block, &size), nullptr) << "a freed block";
  EXPECT_EQ(table->lock_block(0, &size), nullptr);
  EXPECT_EQ(table->fill_rect(0, 0, 0, 4, 4, 0), 0) << "no device context";
}

// Handles are small reused numbers: external code that guesses them must
// reach no block of the program, only those it was given or lent.
TEST(PextcallTest, GuessedHandlesReachNoBlockOfTheProgram) {
  const KvpCallTable* table = pextcall_table();
  const size_t held_before = pextcall_held_blocks();
  std::vector<MemHandle> program;
  // Each block is filled with its own index, so a stray write or a block freed and used again
  // shows up in the comparison below.
  for (uint8_t i = 0; i < 200; ++i) {
    const MemHandle block = pmem_alloc(16, PMEM_MOVABLE);
    ASSERT_NE(block, 0u);
    std::memset(pmem_lock(block), i, 16);
    pmem_unlock(block);
    program.push_back(block);
  }
  const uint32_t made = table->new_block(8);
  const MemHandle given = pextcall_give_block(pmem_alloc(8, PMEM_MOVABLE));
  const MemHandle shared = pmem_alloc(8, PMEM_MOVABLE);
  pextcall_share_block(shared);
  // Given and then taken back, this block is left out of the held set, so the sweep must fail to
  // reach it too.
  const MemHandle taken = pextcall_give_block(pmem_alloc(8, PMEM_MOVABLE));
  ASSERT_TRUE(pextcall_take_block(taken));
  EXPECT_FALSE(pextcall_take_block(taken)) << "taken once only";
  const std::set<uint32_t> held{made, given, shared};

  std::vector<uint32_t> reached;
  for (uint32_t guess = 0; guess <= 20000; ++guess) {
    if (held.count(guess)) continue;
    // A refused lock must set the size to 0. Starting from 99 makes an untouched size count as
    // reached.
    uint32_t size = 99;
    const bool locked = table->lock_block(guess, &size) != nullptr || size != 0;
    const bool unlocked = table->unlock_block(guess) != 0;
    const bool freed = table->free_block(guess) != 0;
    if (locked || unlocked || freed) reached.push_back(guess);
  }
  // The message is built only when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(reached.empty()) << reached.size() << " handles reached, the first " << reached.front();

  for (size_t i = 0; i < program.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    ASSERT_TRUE(pmem_is_valid(program[i]));
    EXPECT_EQ(pmem_lock_count(program[i]), 0u);
    const std::vector<uint8_t> expected(16, static_cast<uint8_t>(i));
    EXPECT_EQ(std::memcmp(pmem_address(program[i]), expected.data(), 16), 0);
    pmem_free(program[i]);
  }

  // What external code holds stays its own to use, as far as it was given.
  uint32_t size = 0;
  EXPECT_NE(table->lock_block(made, &size), nullptr);
  EXPECT_EQ(table->unlock_block(made), 1);
  EXPECT_EQ(table->unlock_block(made), 0) << "no lock of its own left";
  {
    PextcallPin pin(given);
    EXPECT_EQ(table->free_block(given), 0) << "the program is using it";
  }
  EXPECT_EQ(table->free_block(given), 1);
  // This lock is left open on purpose: taking the block back must end it, which the lock count of
  // 0 then shows.
  EXPECT_NE(table->lock_block(shared, &size), nullptr);
  EXPECT_EQ(table->free_block(shared), 0) << "only lent";
  EXPECT_TRUE(pextcall_take_block(shared));
  EXPECT_EQ(pmem_lock_count(shared), 0u) << "its locks ended with the lending";
  EXPECT_EQ(table->lock_block(shared, &size), nullptr) << "taken back";
  EXPECT_EQ(table->free_block(made), 1);
  EXPECT_EQ(pextcall_held_blocks(), held_before);
  // These two belong to the program again, while the made and given blocks were already freed
  // through the table.
  pmem_free(shared);
  pmem_free(taken);
}

}  // namespace
