// The blocked number set against std::set under random inserts and
// removes: the same pairs, and the same highest pair passing a test.
#include "model/numset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <vector>

namespace {

TEST(NumberSetTest, RandomEditsAnswerAsAnOrderedSet) {
  NumberSet set;
  std::set<NumberSet::Pair> plain;
  std::mt19937 random(21);
  auto check = [&](int step) {
    ASSERT_EQ(set.size, plain.size()) << step;
    std::vector<NumberSet::Pair> all;
    for (const auto& block : set.blocks) all.insert(all.end(), block.begin(), block.end());
    ASSERT_EQ(all, std::vector<NumberSet::Pair>(plain.begin(), plain.end())) << step;
    for (uint16_t m : {1, 3, 7, 50}) {
      auto test = [m](uint16_t node) { return node % m == 0; };
      NumberSet::Pair found{};
      const bool any = numset_highest(set, test, &found);
      auto it = std::find_if(plain.rbegin(), plain.rend(), [&](const NumberSet::Pair& p) { return test(p.second); });
      ASSERT_EQ(any, it != plain.rend()) << step;
      if (any) {
        ASSERT_EQ(found, *it) << step;
      }
    }
  };
  // Grows past many splits, then shrinks to nothing and grows again.
  for (int step = 0; step < 30000; ++step) {
    const bool growing = step < 12000 || step >= 26000;
    const NumberSet::Pair pair{static_cast<int64_t>(random() % 700) - 20, static_cast<uint16_t>(random() % 40)};
    if (random() % 4 != 0 ? growing : !growing) {
      numset_insert(&set, pair);
      plain.insert(pair);
    } else {
      // Mostly pairs that are there.
      const NumberSet::Pair gone = plain.empty() || random() % 5 == 0 ? pair : *std::next(plain.begin(), static_cast<long>(random() % plain.size()));
      numset_erase(&set, gone);
      plain.erase(gone);
    }
    if (step % 97 == 0) check(step);
  }
  check(-1);
}

}  // namespace
