/*
 * Checks how a PtrList grows, which slots count as used and when it deletes the objects it owns.
 * Tracked items keep a count of live objects, which must be back at zero once list_free has run. A
 * list is set up with list_init and needs list_alloc before items are stored.
 */
#include "core/list.h"

#include <gtest/gtest.h>

namespace {

// Counts live objects so that tests can see the list deleting what it owns.
struct Tracked : PtrListItem {
  static inline int live = 0;
  int value;
  explicit Tracked(int v) : value(v) { ++live; }
  ~Tracked() override { --live; }
};

// Gives -1 for an empty slot, which no test stores as a value.
int value_at(const PtrList& list, int32_t position) {
  auto* item = static_cast<Tracked*>(list_get(&list, position));
  return item ? item->value : -1;
}

TEST(PtrList, GrowsByStepsAndKeepsItems) {
  PtrList list;
  list_init(&list, 10, 10, true);
  EXPECT_EQ(list_get(&list, 0), nullptr);  // no array yet
  ASSERT_EQ(list_alloc(&list), ERR_NONE);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(list_put(&list, i, new Tracked(i)), ERR_NONE);
  EXPECT_EQ(list.allocated, 10);
  ASSERT_EQ(list_put(&list, 10, new Tracked(10)), ERR_NONE);
  EXPECT_EQ(list.allocated, 20);
  EXPECT_EQ(list.used, 11);
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(value_at(list, i), i);
  EXPECT_EQ(list_get(&list, 11), nullptr);
  // Growth goes in steps of ten until the position fits: 35 takes the array from 20 to 40.
  ASSERT_EQ(list_put(&list, 35, new Tracked(35)), ERR_NONE);
  EXPECT_EQ(list.allocated, 40);
  list_free(&list);
  EXPECT_EQ(Tracked::live, 0);
}

TEST(PtrList, DeleteFreesTheObjectAndEmptiesItsSlot) {
  PtrList list;
  list_init(&list, 10, 10, true);
  ASSERT_EQ(list_alloc(&list), ERR_NONE);
  list_put(&list, 2, new Tracked(2));
  list_put(&list, 4, new Tracked(4));
  EXPECT_EQ(list.used, 5);
  EXPECT_EQ(list_delete(&list, 2), ERR_NONE);
  EXPECT_EQ(list.used, 5);
  EXPECT_EQ(list_get(&list, 2), nullptr);
  EXPECT_EQ(list_delete(&list, 2), ERR_NULL_FILE_SPEC);
  // Only the deleted top slot is given up: used goes from 5 to 4, although slots 2 and 3 below it
  // are empty too.
  EXPECT_EQ(list_delete(&list, 4), ERR_NONE);  // the highest: used drops by one
  EXPECT_EQ(list.used, 4);
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_EQ(list_delete(&list, 99), ERR_NULL_FILE_SPEC);
  // Storing over an occupied slot deletes the object it held.
  list_put(&list, 1, new Tracked(1));
  list_put(&list, 1, new Tracked(11));
  EXPECT_EQ(Tracked::live, 1);
  EXPECT_EQ(value_at(list, 1), 11);
  list_free(&list);
  EXPECT_EQ(Tracked::live, 0);
}

}  // namespace
