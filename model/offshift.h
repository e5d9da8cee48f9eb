// Deferred moves of ordered offsets. The title offsets kept in node records
// point into one pool in which the titles lie one after another; when a
// title changes length, every title after it moves. Instead of rewriting
// every later record at once, each node with a title gets a rank in pool
// order, a move of "every rank after r by delta" is one addition to a
// Fenwick tree over the ranks, and a node's record takes the moves it has
// not seen yet when it is next read (offshift_take).
//
// Invariants: ranks are given in increasing pool order (the titles that
// are there first, sorted by offset, then each appended title at the end);
// a node's pending correction is the sum over its rank's prefix minus what
// its record already took; a rank once given is never reused, so a removed
// title leaves a gap that nothing reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct OffsetShifts {
  std::vector<uint32_t> rank;      // by key: 1-based rank, 0 for none
  std::vector<int64_t> applied;    // by key: the prefix sum its record holds
  std::vector<uint64_t> seen;      // by key: the version that sum is of
  std::vector<int64_t> tree;       // Fenwick tree over ranks 1 ... room
  uint32_t ranks = 0;              // ranks given so far
  uint64_t version = 1;            // moves recorded so far, plus one
};

// Empty, for keys below `keys` and at most `room` ranks.
void offshift_reset(OffsetShifts* s, size_t keys, uint32_t room);
// Gives the next rank to key (its record is up to date now); false when
// the key is out of range or the ranks are used up.
bool offshift_add(OffsetShifts* s, uint32_t key);
// The key has no offset to move any more.
void offshift_remove(OffsetShifts* s, uint32_t key);
bool offshift_has(const OffsetShifts* s, uint32_t key);
// Moves every rank after the key's by delta; false when the key has none.
bool offshift_move_after(OffsetShifts* s, uint32_t key, int64_t delta);
// The moves the key's record has not taken yet, counted as taken now.
int64_t offshift_take(OffsetShifts* s, uint32_t key);
