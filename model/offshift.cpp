// Deferred moves of ordered offsets over a Fenwick tree of ranks.
#include "model/offshift.h"

namespace {

// The sum of the moves recorded at ranks 1 ... r.
int64_t prefix(const OffsetShifts* s, uint32_t r) {
  int64_t sum = 0;
  for (; r > 0; r &= r - 1) sum += s->tree[r];
  return sum;
}

void add_at(OffsetShifts* s, uint32_t r, int64_t delta) {
  const size_t room = s->tree.size() - 1;
  for (; r <= room; r += r & (~r + 1)) s->tree[r] += delta;
}

}  // namespace

void offshift_reset(OffsetShifts* s, size_t keys, uint32_t room) {
  s->rank.assign(keys, 0);
  s->applied.assign(keys, 0);
  s->seen.assign(keys, 0);
  s->tree.assign(size_t{room} + 1, 0);
  s->ranks = 0;
  s->version = 1;
}

bool offshift_add(OffsetShifts* s, uint32_t key) {
  if (key >= s->rank.size() || s->ranks + 1 >= s->tree.size()) return false;
  const uint32_t r = ++s->ranks;
  s->rank[key] = r;
  // Moves recorded before the rank existed are in the record already.
  s->applied[key] = prefix(s, r);
  s->seen[key] = s->version;
  return true;
}

void offshift_remove(OffsetShifts* s, uint32_t key) {
  if (key < s->rank.size()) s->rank[key] = 0;
}

bool offshift_has(const OffsetShifts* s, uint32_t key) { return key < s->rank.size() && s->rank[key] != 0; }

bool offshift_move_after(OffsetShifts* s, uint32_t key, int64_t delta) {
  if (!offshift_has(s, key)) return false;
  ++s->version;
  add_at(s, s->rank[key] + 1, delta);
  return true;
}

int64_t offshift_take(OffsetShifts* s, uint32_t key) {
  if (!offshift_has(s, key) || s->seen[key] == s->version) return 0;
  s->seen[key] = s->version;
  const int64_t now = prefix(s, s->rank[key]);
  const int64_t pending = now - s->applied[key];
  s->applied[key] = now;
  return pending;
}
