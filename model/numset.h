// An ordered set of (number, node) pairs kept as a short list of sorted
// blocks of at most 64 pairs, with each block's largest pair in one array
// beside them: an insertion or removal touches that array and one block,
// a few cache lines, where a tree would touch a node per level. Used for
// the numbers that follow a title stem.
//
// Invariants: blocks are non-empty and in order, every pair of a block is
// above every pair of the blocks before it, and `last` holds each block's
// largest pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct NumberSet {
  using Pair = std::pair<int64_t, uint16_t>;
  std::vector<std::vector<Pair>> blocks;
  std::vector<Pair> last;
  size_t size = 0;
};

void numset_insert(NumberSet* set, NumberSet::Pair pair);
void numset_erase(NumberSet* set, NumberSet::Pair pair);

// The largest pair (by number, then node) whose node passes the test, in
// descending order; false when none does.
template <typename Test>
bool numset_highest(const NumberSet& set, Test test, NumberSet::Pair* found) {
  for (size_t b = set.blocks.size(); b-- > 0;) {
    const std::vector<NumberSet::Pair>& block = set.blocks[b];
    for (size_t i = block.size(); i-- > 0;) {
      if (test(block[i].second)) {
        *found = block[i];
        return true;
      }
    }
  }
  return false;
}
