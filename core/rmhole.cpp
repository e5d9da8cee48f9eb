// The hole list of a record store. Its order is the list's: by length, and
// among holes of one length the one added last first (holes rebuilt from
// the directory by position). Two ordered sets answer for it, so that a
// take, an add and a merge cost a logarithm of the count instead of a walk
// of the list: one by (length, rank), where the rank keeps the list's order
// among equal lengths, and one by position for merging neighbours. After a
// sort by position (compaction, until the next rebuild) the list is kept
// plainly in that order, as the list would be.
//
// Invariants: hole_count holes, none overlapping and none of length 0; the
// header's free bytes are their total; in set form every hole is in both
// sets with the same length and rank.
#include "core/rmhole.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <vector>

namespace {

struct LengthKey {
  int32_t length;
  int64_t rank;
  int32_t position;
  bool operator<(const LengthKey& other) const {
    if (length != other.length) return length < other.length;
    return rank < other.rank;
  }
};

bool by_length(const RecordHole& a, const RecordHole& b) {
  return a.length != b.length ? a.length < b.length : a.position < b.position;
}

bool by_position(const RecordHole& a, const RecordHole& b) {
  return a.position != b.position ? a.position < b.position : a.length < b.length;
}

}  // namespace

struct RmholeSets {
  std::set<LengthKey> lengths;
  std::map<int32_t, LengthKey> positions;
  int64_t front = 0;  // rank of the last hole added: each new one goes before its equals
  bool plain = false;  // kept as a plain list in `list` (after a sort by position)
  std::vector<RecordHole> list;

  void clear() {
    lengths.clear();
    positions.clear();
    front = 0;
    plain = false;
    list.clear();
  }
  void insert(const LengthKey& key) {
    lengths.insert(key);
    positions.emplace(key.position, key);
  }
  void erase(const LengthKey& key) {
    lengths.erase(key);
    positions.erase(key.position);
  }
  // The list in its order.
  std::vector<RecordHole> in_order() const {
    if (plain) return list;
    std::vector<RecordHole> out;
    out.reserve(lengths.size());
    for (const LengthKey& key : lengths) out.push_back({key.position, key.length});
    return out;
  }
  // Sets form from holes in list order that is by length.
  void load(const std::vector<RecordHole>& holes) {
    clear();
    for (size_t i = 0; i < holes.size(); ++i) {
      insert({holes[i].length, static_cast<int64_t>(i), holes[i].position});
    }
  }
};

namespace {

RmholeSets* sets_of(RecordFileSlot* s) {
  if (!s->holes) s->holes = new (std::nothrow) RmholeSets;
  return s->holes;
}

void removed(RecordFileSlot* s, int32_t length) {
  s->header.free_bytes -= static_cast<uint32_t>(length);
  --s->hole_count;
}

// Replaces the holes by these, in this list order.
void store(RecordFileSlot* s, RmholeSets* sets, const std::vector<RecordHole>& holes) {
  if (std::is_sorted(holes.begin(), holes.end(),
                     [](const RecordHole& a, const RecordHole& b) { return a.length < b.length; })) {
    sets->load(holes);
  } else {
    sets->clear();
    sets->plain = true;
    sets->list = holes;
  }
  uint32_t total = 0;
  for (const RecordHole& hole : holes) total += static_cast<uint32_t>(hole.length);
  s->hole_count = static_cast<int32_t>(holes.size());
  s->header.free_bytes = total;
}

}  // namespace

void rmhole_free(RecordFileSlot* s) {
  delete s->holes;
  s->holes = nullptr;
  s->hole_count = 0;
}

std::vector<RecordHole> rmhole_list(const RecordFileSlot* s) {
  if (!s->holes) return {};
  return s->holes->in_order();
}

RecordHole rmhole_get(const RecordFileSlot* s, int32_t index) {
  if (index < 0 || index >= s->hole_count || !s->holes) return {0, 0};
  const RmholeSets* sets = s->holes;
  if (sets->plain) return sets->list[static_cast<size_t>(index)];
  auto it = sets->lengths.begin();
  std::advance(it, index);
  return {it->position, it->length};
}

void rmhole_remove(RecordFileSlot* s, int32_t index) {
  if (index < 0 || index >= s->hole_count || !s->holes) return;
  RmholeSets* sets = s->holes;
  if (sets->plain) {
    removed(s, sets->list[static_cast<size_t>(index)].length);
    sets->list.erase(sets->list.begin() + index);
    return;
  }
  auto it = sets->lengths.begin();
  std::advance(it, index);
  LengthKey key = *it;
  removed(s, key.length);
  sets->erase(key);
}

int32_t rmhole_take(RecordFileSlot* s, int32_t n) {
  if (n <= 0 || !s->holes) return 0;
  RmholeSets* sets = s->holes;
  RecordHole hole{};
  if (sets->plain) {
    auto it = std::find_if(sets->list.begin(), sets->list.end(), [n](const RecordHole& h) { return h.length >= n; });
    if (it == sets->list.end()) return 0;
    hole = *it;
    removed(s, hole.length);
    sets->list.erase(it);
  } else {
    auto it = sets->lengths.lower_bound({n, INT64_MIN, 0});
    if (it == sets->lengths.end()) return 0;
    LengthKey key = *it;
    hole = {key.position, key.length};
    // Holes never overlap: a hole that starts where this one ends is the
    // next one by position.
    auto at = sets->positions.find(key.position);
    auto next = std::next(at);
    if (key.length > n && (next == sets->positions.end() || next->first != key.position + key.length)) {
      // The rest stays a hole, as rmhole_add would make it: nothing ends
      // where it starts (the part taken does), nothing starts where it ends,
      // and it goes before its equals. The sets' nodes are reused; the rest
      // keeps the hole's place among the positions.
      const LengthKey rest{key.length - n, --sets->front, key.position + n};
      auto length_node = sets->lengths.extract(it);
      length_node.value() = rest;
      sets->lengths.insert(std::move(length_node));
      auto position_node = sets->positions.extract(at);
      position_node.key() = rest.position;
      position_node.mapped() = rest;
      sets->positions.insert(next, std::move(position_node));
      s->header.free_bytes -= static_cast<uint32_t>(n);
      return hole.position;
    }
    removed(s, key.length);
    sets->erase(key);
  }
  if (hole.length > n) rmhole_add(s, hole.position + n, hole.length - n);
  return hole.position;
}

ErrorCode rmhole_add(RecordFileSlot* s, int32_t position, int32_t length) {
  if (length <= 0 || position <= 0) return 0;
  RmholeSets* sets = sets_of(s);
  if (!sets) return ERR_OUT_OF_MEMORY;
  try {
    if (sets->plain) {
      // Merge with every hole that ends where this one starts or starts
      // where it ends, until none is left.
      for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < sets->list.size(); ++i) {
          RecordHole hole = sets->list[i];
          if (hole.position + hole.length == position) {
            position = hole.position;
            length += hole.length;
          } else if (hole.position == position + length) {
            length += hole.length;
          } else {
            continue;
          }
          removed(s, hole.length);
          sets->list.erase(sets->list.begin() + static_cast<std::ptrdiff_t>(i));
          merged = true;
          break;
        }
      }
      auto at = std::find_if(sets->list.begin(), sets->list.end(),
                             [length](const RecordHole& h) { return h.length >= length; });
      sets->list.insert(at, {position, length});
    } else {
      // Holes never overlap: only the one before by position can end where
      // this one starts, and only one can start where it ends.
      for (bool merged = true; merged;) {
        merged = false;
        auto after = sets->positions.lower_bound(position);
        if (after != sets->positions.begin()) {
          LengthKey before = std::prev(after)->second;
          if (before.position + before.length == position) {
            position = before.position;
            length += before.length;
            removed(s, before.length);
            sets->erase(before);
            merged = true;
          }
        }
        auto next = sets->positions.find(position + length);
        if (next != sets->positions.end()) {
          LengthKey key = next->second;
          length += key.length;
          removed(s, key.length);
          sets->erase(key);
          merged = true;
        }
      }
      sets->insert({length, --sets->front, position});
    }
  } catch (const std::bad_alloc&) {
    return ERR_OUT_OF_MEMORY;
  }
  ++s->hole_count;
  s->header.free_bytes += static_cast<uint32_t>(length);
  return 0;
}

int32_t rmhole_take_reaching(RecordFileSlot* s, int64_t end, RecordHole* out) {
  if (!s->holes || s->hole_count == 0) return 0;
  RmholeSets* sets = s->holes;
  if (sets->plain) {
    for (size_t i = 0; i < sets->list.size(); ++i) {
      RecordHole hole = sets->list[i];
      if (int64_t{hole.position} + hole.length < end) continue;
      *out = hole;
      removed(s, hole.length);
      sets->list.erase(sets->list.begin() + static_cast<std::ptrdiff_t>(i));
      return 1;
    }
    return 0;
  }
  // Holes lie apart inside the used area: only the last by position can
  // reach its end.
  LengthKey last = std::prev(sets->positions.end())->second;
  if (int64_t{last.position} + last.length < end) return 0;
  *out = {last.position, last.length};
  removed(s, last.length);
  sets->erase(last);
  return 1;
}

void rmhole_clear(RecordFileSlot* s) {
  if (s->holes) s->holes->clear();
  s->hole_count = 0;
  s->header.free_bytes = 0;
}

ErrorCode rmhole_set(RecordFileSlot* s, const RecordHole* holes, int32_t count) {
  rmhole_clear(s);
  if (count <= 0) return 0;
  RmholeSets* sets = sets_of(s);
  if (!sets) return ERR_OUT_OF_MEMORY;
  try {
    store(s, sets, std::vector<RecordHole>(holes, holes + count));
  } catch (const std::bad_alloc&) {
    rmhole_clear(s);
    return ERR_OUT_OF_MEMORY;
  }
  return 0;
}

void rmhole_sort_by_position(RecordFileSlot* s) {
  if (!s->holes) return;
  std::vector<RecordHole> holes = s->holes->in_order();
  std::sort(holes.begin(), holes.end(), by_position);
  s->holes->clear();
  s->holes->plain = true;
  s->holes->list = std::move(holes);
}

void rmhole_sort_by_length(RecordFileSlot* s) {
  if (!s->holes) return;
  std::vector<RecordHole> holes = s->holes->in_order();
  std::sort(holes.begin(), holes.end(), by_length);
  s->holes->load(holes);
}
