// sort_quick: ordering, the already-sorted shortcut and the tie order that
// its partitioning gives.
#include "core/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Counter {
  int calls = 0;
};

// The context is optional: SortsArraysOfManyShapes passes none, so the null test is needed. The
// values are read with memcpy because a void pointer promises no alignment.
int compare_ints(const void* a, const void* b, void* context) {
  if (context) ++static_cast<Counter*>(context)->calls;
  int x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return (x > y) - (x < y);
}

TEST(SortQuick, SortsArraysOfManyShapes) {
  // The fixed seed gives the same arrays on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<int> many_ties(500), wide(3000);
  for (int& v : many_ties) v = static_cast<int>(random() % 5);
  for (int& v : wide) v = static_cast<int>(random());
  std::vector<int> descending(2000);
  // Index i holds 2000 - i but must end up with i + 1, so no element starts in its place.
  for (size_t i = 0; i < descending.size(); ++i) descending[i] = static_cast<int>(descending.size() - i);
  struct Case {
    const char* name;
    std::vector<int> values;
  } cases[] = {
      {"empty", {}},
      {"one", {4}},
      {"two reversed", {2, 1}},
      {"small", {5, 3, 9, 1, 7, 3, 0}},
      {"negative", {-1, 5, -7, 0, 2}},
      {"many ties", many_ties},
      {"descending", descending},
      {"wide", wide},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> expected = c.values;
    // Equal ints cannot be told apart, so std::sort gives a valid expectation whatever it does
    // with ties.
    std::sort(expected.begin(), expected.end());
    sort_quick(c.values.data(), static_cast<uint32_t>(c.values.size()), sizeof(int), compare_ints);
    EXPECT_EQ(c.values, expected);
  }
}

TEST(SortQuick, SortedInputCostsNMinusOneComparisonsAndStaysPut) {
  for (int n : {2, 3, 10, 1000}) {
    SCOPED_TRACE(n);
    std::vector<int> values(static_cast<size_t>(n));
    // Gives 0 0 0 1 1 1 and so on; equal neighbours must count as in order for the shortcut to
    // apply.
    for (int i = 0; i < n; ++i) values[static_cast<size_t>(i)] = i / 3;  // ties included
    std::vector<int> before = values;
    Counter counter;
    sort_quick(values.data(), static_cast<uint32_t>(n), sizeof(int), compare_ints, &counter);
    // One comparison for each neighbouring pair, 9 for 10 elements. Any partitioning after that
    // check would raise the count.
    EXPECT_EQ(counter.calls, n - 1);
    EXPECT_EQ(values, before);
  }
}

// Elements of 3 bytes (odd size, no alignment): key byte, then a tag.
struct Triple {
  unsigned char key, tag, pad;
};

// Looks at the key byte alone, so elements with different tags can tie and the tags show where
// each one went.
int compare_keys(const void* a, const void* b, void*) {
  auto x = static_cast<const unsigned char*>(a)[0];
  auto y = static_cast<const unsigned char*>(b)[0];
  return (x > y) - (x < y);
}

TEST(SortQuick, PartitionsAroundTheFirstElement) {
  // The first element is the pivot; the scans leave the ties in this order.
  Triple items[] = {{2, 'a', 0}, {1, 'b', 0}, {2, 'c', 0}, {1, 'd', 0}};
  // The tag and stride checks rely on three-byte elements with no padding.
  static_assert(sizeof(Triple) == 3);
  sort_quick(items, 4, sizeof(Triple), compare_keys);
  std::string tags;
  for (const Triple& t : items) tags += static_cast<char>(t.tag);
  // Keys 2a 1b 2c 1d become 1d 1b 2c 2a, with both ties reversed. A stable sort would give "bdac",
  // so callers must not count on equal elements keeping their order.
  EXPECT_EQ(tags, "dbca");
}

}  // namespace
