/*
 * Exercises a display list, one block of variable-length records, through its append, insert,
 * remove, duplicate, walk, search and compact calls. The list tests build records that carry their
 * own size in the first two bytes, add them to the fixture's list and compare ids, the used length
 * and the lock count. A walk finds members only while the list is locked, so the walking helpers
 * lock first and hand back ids, not pointers. The id counter is shared by the whole program and
 * one test moves it, so the list tests take their expected ids from what the add calls returned.
 */
#include "graphics/dmlist.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "graphics/dispobj.h"
#include "graphics/groupobj.h"

namespace {

// Taken while the program starts, before any test adds a member.
const int32_t g_first_id = dmlist_next_id();

// The buffer holds at least 6 bytes plus one more, so a size of 0 or -2 still has room for the
// size field. The extra byte carries the nonzero fill: for size 67, byte 67 is 0xAB, which would
// show up if the list copied it as the rounding byte.
std::vector<uint8_t> record_of(int32_t size, uint8_t fill = 0xAB) {
  std::vector<uint8_t> r(static_cast<size_t>(size < 6 ? 6 : size) + 1, fill);
  int16_t s = static_cast<int16_t>(size);
  std::memcpy(r.data(), &s, 2);
  return r;
}

int32_t append(DisplayList* list, int32_t size) {
  std::vector<uint8_t> r = record_of(size);
  return dmlist_append(list, r.data());
}

// The ids of the members, walked up from the bottom or down from the top.
std::vector<int32_t> ids(DisplayList* list, bool bottom_up) {
  std::vector<int32_t> out;
  dmlist_lock(list);
  for (uint8_t* m = bottom_up ? dmlist_first(list) : dmlist_last(list); m;
       m = bottom_up ? dmlist_next(m) : dmlist_prev(m)) {
    out.push_back(dmlist_member_id(m));
  }
  dmlist_unlock(list);
  return out;
}

std::vector<int32_t> ids_bottom_up(DisplayList* list) { return ids(list, true); }
std::vector<int32_t> ids_top_down(DisplayList* list) { return ids(list, false); }

class DmlistTest : public testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a test that stops early still gives its block back.
  void TearDown() override { dmlist_free(&list_); }
  DisplayList list_{};
};

TEST(DmlistIds, FirstIdAfterStartIsOne) { EXPECT_EQ(g_first_id, 1); }

// Zero is the failure answer of the append calls, so it can't be an id. Setting 0 or -5 therefore
// starts again at 1, and INT32_MAX is handed out once before the counter goes back to 1.
TEST(DmlistIds, CounterWrapsPastItsRangeAndNeverAnswersZero) {
  struct Case {
    int32_t set;
    int32_t first;
    int32_t second;
  };
  const Case cases[] = {{INT32_MAX, INT32_MAX, 1}, {0, 1, 2}, {-5, 1, 2}, {77, 77, 78}};
  for (const Case& c : cases) {
    dmlist_set_next_id(c.set);
    EXPECT_EQ(dmlist_next_id(), c.first) << c.set;
    EXPECT_EQ(dmlist_next_id(), c.second) << c.set;
  }
}

TEST_F(DmlistTest, RecordSizesAreRoundedToEvenAndWrittenBack) {
  struct Case {
    int32_t size;
    int32_t stored;  // 0: refused
  };
  // The accepted sizes run from 6 to 32766. 32767 is refused because rounding it up to even would
  // give 32768, which the 16-bit size field can't hold.
  const Case cases[] = {{67, 68}, {6, 6}, {7, 8}, {50, 50}, {32766, 32766},
                        {5, 0},   {0, 0}, {-2, 0}, {32767, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> r = record_of(c.size);
    uint32_t before = list_.used;
    int32_t id = dmlist_append(&list_, r.data());
    int16_t written;
    std::memcpy(&written, r.data(), 2);
    if (c.stored == 0) {
      EXPECT_EQ(id, 0) << c.size;
      EXPECT_EQ(list_.used, before) << c.size;
      continue;
    }
    ASSERT_NE(id, 0) << c.size;
    EXPECT_EQ(written, c.stored) << c.size;
    // An empty list has used 0 until its block exists and 4 afterwards, and each member costs its
    // rounded size plus 2. The first row gives 4 + 68 + 2 = 74, the second 74 + 6 + 2 = 82.
    EXPECT_EQ(list_.used, (before ? before : 4) + static_cast<uint32_t>(c.stored) + 2) << c.size;
    dmlist_lock(&list_);
    uint8_t* top = dmlist_last(&list_);
    EXPECT_EQ(dmlist_member_size(top), c.stored) << c.size;
    EXPECT_EQ(dmlist_member_id(top), id) << c.size;
    // The rounding byte is zeroed, never copied from past the caller's record.
    if (c.stored > c.size) {
      EXPECT_EQ(top[c.size], 0) << c.size;
    }
    dmlist_unlock(&list_);
  }
}

TEST_F(DmlistTest, EmptyListHasNoMembersEvenWhenLocked) {
  ASSERT_NE(dmlist_create_block(&list_), 0u);
  EXPECT_EQ(list_.used, 4u);
  ASSERT_NE(dmlist_lock(&list_), nullptr);
  EXPECT_EQ(dmlist_first(&list_), nullptr);
  EXPECT_EQ(dmlist_last(&list_), nullptr);
  dmlist_unlock(&list_);
}

TEST_F(DmlistTest, WalksBothWaysAndNothingUnlocked) {
  int32_t a = append(&list_, 10);
  int32_t b = append(&list_, 56);
  int32_t c = append(&list_, 8);
  EXPECT_EQ(ids_bottom_up(&list_), (std::vector<int32_t>{a, b, c}));
  EXPECT_EQ(ids_top_down(&list_), (std::vector<int32_t>{c, b, a}));
  EXPECT_EQ(dmlist_first(&list_), nullptr);  // not locked
  EXPECT_EQ(list_.lock_count, 0);
}

// Unlock returns the count that remains, and at zero it stays there instead of going negative.
// After two locks the first unlock leaves the members reachable; the second clears the data
// pointer.
TEST_F(DmlistTest, UnlockAtZeroChangesNothing) {
  append(&list_, 10);
  EXPECT_EQ(dmlist_unlock(&list_), 0);
  EXPECT_EQ(list_.lock_count, 0);
  dmlist_lock(&list_);
  dmlist_lock(&list_);
  EXPECT_EQ(dmlist_unlock(&list_), 1);
  EXPECT_NE(dmlist_first(&list_), nullptr);
  EXPECT_EQ(dmlist_unlock(&list_), 0);
  EXPECT_EQ(list_.data, 0u);
}

TEST_F(DmlistTest, InsertGoesBeneathTheMemberOrOnTop) {
  int32_t a = append(&list_, 10);
  int32_t b = append(&list_, 12);
  std::vector<uint8_t> r = record_of(9);
  int32_t under_b = dmlist_insert_before(&list_, b, r.data());
  // The end mark stays in place, so a walk up stops after the old top.
  EXPECT_EQ(ids_bottom_up(&list_), (std::vector<int32_t>{a, under_b, b}));
  // An id that no member has is not an error here: the record goes on top, as an append would
  // place it.
  int32_t on_top = dmlist_insert_before(&list_, 999999, r.data());
  EXPECT_EQ(ids_bottom_up(&list_), (std::vector<int32_t>{a, under_b, b, on_top}));
  EXPECT_EQ(ids_top_down(&list_), (std::vector<int32_t>{on_top, b, under_b, a}));
}

TEST_F(DmlistTest, RemovingTheBottomLeavesANewBottom) {
  append(&list_, 10);
  int32_t b = append(&list_, 12);
  // The bottom member starts at offset 2 and takes 12 bytes, its 10 record bytes and the 2 that
  // come with each member. Removing exactly that span makes b the bottom, with nothing beneath or
  // above it.
  dmlist_remove_bytes(&list_, 2, 12);
  dmlist_lock(&list_);
  uint8_t* bottom = dmlist_first(&list_);
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(dmlist_member_id(bottom), b);
  EXPECT_EQ(dmlist_prev(bottom), nullptr);
  EXPECT_EQ(dmlist_next(bottom), nullptr);
  dmlist_unlock(&list_);
}

TEST_F(DmlistTest, DuplicateCopiesOnTopWithANewId) {
  int32_t a = append(&list_, 20);
  append(&list_, 10);
  dmlist_lock(&list_);
  uint8_t* copy = dmlist_duplicate(&list_, a);
  ASSERT_NE(copy, nullptr);
  int32_t copy_id = dmlist_member_id(copy);
  EXPECT_NE(copy_id, a);
  EXPECT_EQ(dmlist_member_size(copy), 20);
  // The caller's single lock must survive the growth of the list, since the returned pointer is
  // used under it.
  EXPECT_EQ(list_.lock_count, 1);
  EXPECT_EQ(dmlist_last(&list_), copy);
  EXPECT_EQ(dmlist_duplicate(&list_, 424242), nullptr);
  dmlist_unlock(&list_);
}

TEST_F(DmlistTest, AFailedGrowthKeepsTheList) {
  append(&list_, 10);
  dmlist_lock(&list_);
  uint32_t used = list_.used;
  // Grow a lot so the block must be reallocated.
  pmem_fail_after(0);
  std::vector<uint8_t> big = record_of(30000);
  EXPECT_EQ(dmlist_append(&list_, big.data()), 0);
  // A failed append must leave both the used length and the caller's lock as they were, otherwise
  // the walk at the end would meet a half-added member.
  EXPECT_EQ(list_.used, used);
  EXPECT_EQ(list_.lock_count, 1);
  pmem_fail_after(0);
  EXPECT_EQ(dmlist_insert_before(&list_, 1, big.data()), 0);
  EXPECT_EQ(list_.used, used);
  pmem_fail_after(-1);
  dmlist_unlock(&list_);
  // It goes on working afterwards.
  EXPECT_NE(dmlist_append(&list_, big.data()), 0);
  EXPECT_EQ(ids_bottom_up(&list_).size(), 2u);
}

TEST_F(DmlistTest, FindsAMemberOfAGroupInAGroupAndRestoresLocks) {
  // outer list: plain, group1 { plain, group2 { target } }
  std::vector<uint8_t> plain(50);
  dispobj_init_record(plain.data(), 50, dispobj_plain_proc, DISPOBJ_ENGINE_FLAGS, {0, 0, 1, 1});
  std::vector<uint8_t> group(GROUPOBJ_RECORD_SIZE);
  dispobj_init_record(group.data(), GROUPOBJ_RECORD_SIZE, groupobj_object_proc, DISPOBJ_ENGINE_FLAGS, {0, 0, 1, 1});

  DisplayList inner2{};
  int32_t target = dmlist_append(&inner2, plain.data());
  DisplayList inner1{};
  dmlist_append(&inner1, plain.data());
  // The nested list is placed in the group record by copying its struct at offset 50, so the
  // record now holds the list's block and inner2 must not be freed separately. Building starts
  // with the innermost list because each copy captures the struct as it is at that moment.
  std::memcpy(group.data() + 50, &inner2, sizeof inner2);
  dmlist_append(&inner1, group.data());
  dmlist_append(&list_, plain.data());
  // The same buffer serves for both groups. That works because append copied the earlier contents
  // into inner1, so overwriting the nested list here doesn't touch group2.
  std::memcpy(group.data() + 50, &inner1, sizeof inner1);
  int32_t outer_group = dmlist_append(&list_, group.data());

  dmlist_lock(&list_);
  EXPECT_EQ(dmlist_find_top_level(&list_, target), nullptr);
  uint8_t* found = dmlist_find_member(&list_, target);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(dmlist_member_id(found), target);
  EXPECT_EQ(dmlist_find_member(&list_, 987654), nullptr);
  // Every nested list has the lock count it had before.
  DisplayList* n1 = groupobj_nested_list(dmlist_find_top_level(&list_, outer_group));
  ASSERT_NE(n1, nullptr);
  EXPECT_EQ(n1->lock_count, 0);
  EXPECT_EQ(n1->data, 0u);
  // The nested list has to be locked before its last member can be reached, and n2 points into
  // that block, so it is read before the unlock.
  dmlist_lock(n1);
  DisplayList* n2 = groupobj_nested_list(dmlist_last(n1));
  ASSERT_NE(n2, nullptr);
  EXPECT_EQ(n2->lock_count, 0);
  dmlist_unlock(n1);
  dmlist_unlock(&list_);
  // The nested lists are known only to the group members, so the destroy message goes out while
  // those members still exist, before TearDown frees the outer list.
  dispobj_broadcast(&list_, 0, DM_DESTROY, nullptr);
}

TEST_F(DmlistTest, CompactShrinksTheBlockToTheUsedLength) {
  append(&list_, 40);
  append(&list_, 40);
  // Two members of 40 make 4 + 42 + 42 = 88 used bytes. Removing one leaves 46 in use but doesn't
  // shrink the block; only the compact call does.
  dmlist_remove_bytes(&list_, 2, 42);
  EXPECT_GT(pmem_size(list_.block), list_.used);
  EXPECT_EQ(dmlist_compact(&list_), list_.block);
  EXPECT_EQ(pmem_size(list_.block), list_.used);
  EXPECT_EQ(ids_bottom_up(&list_).size(), 1u);
}

}  // namespace
