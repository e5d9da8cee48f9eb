// Ordered pairs in sorted blocks.
#include "model/numset.h"

#include <algorithm>

namespace {

constexpr size_t kBlock = 64;  // pairs a block holds before it splits

// The block that holds the pair or would take it: the first whose largest
// pair is not below it, else the last block.
size_t block_for(const NumberSet* set, NumberSet::Pair pair) {
  const size_t b = static_cast<size_t>(std::lower_bound(set->last.begin(), set->last.end(), pair) - set->last.begin());
  return std::min(b, set->blocks.size() - 1);
}

}  // namespace

void numset_insert(NumberSet* set, NumberSet::Pair pair) {
  if (set->blocks.empty()) {
    set->blocks.push_back({pair});
    set->last.push_back(pair);
    set->size = 1;
    return;
  }
  const size_t b = block_for(set, pair);
  std::vector<NumberSet::Pair>& block = set->blocks[b];
  auto at = std::lower_bound(block.begin(), block.end(), pair);
  if (at != block.end() && *at == pair) return;
  block.insert(at, pair);
  ++set->size;
  set->last[b] = block.back();
  if (block.size() <= kBlock) return;
  // Split in halves; the upper half becomes the next block.
  std::vector<NumberSet::Pair> upper(block.begin() + kBlock / 2, block.end());
  block.resize(kBlock / 2);
  set->last[b] = block.back();
  set->last.insert(set->last.begin() + static_cast<std::ptrdiff_t>(b) + 1, upper.back());
  set->blocks.insert(set->blocks.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
}

void numset_erase(NumberSet* set, NumberSet::Pair pair) {
  if (set->blocks.empty()) return;
  const size_t b = block_for(set, pair);
  std::vector<NumberSet::Pair>& block = set->blocks[b];
  auto at = std::lower_bound(block.begin(), block.end(), pair);
  if (at == block.end() || *at != pair) return;
  block.erase(at);
  --set->size;
  if (!block.empty()) {
    set->last[b] = block.back();
    return;
  }
  set->blocks.erase(set->blocks.begin() + static_cast<std::ptrdiff_t>(b));
  set->last.erase(set->last.begin() + static_cast<std::ptrdiff_t>(b));
}
