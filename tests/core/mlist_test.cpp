/*
 * Checks that a doubly linked list stays consistent while objects are inserted, replaced, unlinked
 * and walked. Each test starts with four numbered items, and the order is read through both
 * following and preceding, which must agree. An unlinked or replaced item belongs to the test,
 * which deletes it; deleting the list deletes those still linked. The count of live items at
 * teardown shows whether one was left over.
 */
#include "core/mlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct MlistItem : ListObject {
  static inline int live = 0;
  int value;
  explicit MlistItem(int v) : value(v) { ++live; }
  ~MlistItem() override { --live; }
};

// Null becomes -1, a value no item here has, so "no object" can stand in a table of expected
// numbers.
int value(ListObject* o) { return o ? static_cast<MlistItem*>(o)->value : -1; }

std::vector<int> forward(const ObjectList& list) {
  std::vector<int> out;
  for (ListObject* o = list.first; o; o = o->following) out.push_back(value(o));
  return out;
}

std::vector<int> backward(const ObjectList& list) {
  std::vector<int> out;
  // Inserting at the front turns the backward walk round, so both directions compare with the same
  // vector.
  for (ListObject* o = list.last; o; o = o->preceding) out.insert(out.begin(), value(o));
  return out;
}

class ObjectListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 4; ++i) {
      items[i] = new MlistItem(i);
      list->mlist_append(items[i]);
    }
  }
  void TearDown() override {
    delete list;
    EXPECT_EQ(MlistItem::live, 0);
  }
  void expect_order(const std::vector<int>& order) {
    EXPECT_EQ(forward(*list), order);
    EXPECT_EQ(backward(*list), order);  // both link directions agree
  }
  ObjectList* list = new ObjectList;
  MlistItem* items[5] = {};
};

TEST_F(ObjectListTest, LinksStayConsistent) {
  expect_order({1, 2, 3, 4});
  // The new object goes before the second argument, here becoming the first.
  list->mlist_insert(new MlistItem(0), items[1]);
  expect_order({0, 1, 2, 3, 4});
  list->mlist_insert(new MlistItem(9), items[3]);
  expect_order({0, 1, 2, 9, 3, 4});
  MlistItem* five = new MlistItem(5);
  list->mlist_replace(items[4], five);
  expect_order({0, 1, 2, 9, 3, 5});
  EXPECT_EQ(items[4]->following, nullptr);
  EXPECT_EQ(items[4]->preceding, nullptr);
  delete items[4];
  list->mlist_unlink(items[2]);
  expect_order({0, 1, 9, 3, 5});
  delete items[2];
  EXPECT_EQ(list->mlist_list_count(), 5);
  EXPECT_EQ(list->mlist_position(five), 5);
  EXPECT_EQ(list->mlist_position(list->first), 1);
}

TEST_F(ObjectListTest, ItemAtCountsFromEitherEnd) {
  struct Case {
    int n;
    int expected;
  } cases[] = {{1, 1}, {4, 4}, {5, -1}, {-1, 4}, {-4, 1}, {-5, -1}, {0, -1}};
  for (const Case& c : cases) EXPECT_EQ(value(list->mlist_item_at(c.n)), c.expected) << "n=" << c.n;
}

TEST_F(ObjectListTest, WalksSurviveDeletingTheCurrentObject) {
  std::vector<int> seen;
  ObjectListIter it = mlist_iter_start(*list);
  // The iterator must hold the next object before handing out this one, whose links are gone by
  // the next call.
  while (ListObject* o = mlist_iter_next(&it)) {
    seen.push_back(value(o));
    list->mlist_unlink(o);
    delete o;
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(list->last, nullptr);
}

TEST_F(ObjectListTest, BackwardWalkVisitsFromTheEnd) {
  std::vector<int> seen;
  ObjectListIter it = mlist_iter_start(*list);
  while (ListObject* o = mlist_iter_prev(&it)) {
    seen.push_back(value(o));
    if (value(o) == 3) {
      list->mlist_unlink(o);
      delete o;
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 1}));
  expect_order({1, 2, 4});
}

}  // namespace
