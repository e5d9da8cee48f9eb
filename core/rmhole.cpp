// The hole list of a record store, in a movable block grown 256 bytes at a
// time. Invariant: hole_count entries are valid and the header's free bytes
// are their total.
#include "core/rmhole.h"

#include <algorithm>
#include <cstring>

#include "core/mem32.h"

namespace {

constexpr int32_t kGrowBytes = 256;
constexpr int32_t kHoleSize = static_cast<int32_t>(sizeof(RecordHole));

RecordHole* holes_of(const RecordFileSlot* s) { return static_cast<RecordHole*>(pmem_address(s->holes)); }

int32_t capacity_of(const RecordFileSlot* s) {
  return s->holes ? static_cast<int32_t>(pmem_size(s->holes) / sizeof(RecordHole)) : 0;
}

bool reserve(RecordFileSlot* s, int32_t count) {
  if (count <= capacity_of(s)) return true;
  int64_t bytes = (int64_t{count} * kHoleSize + kGrowBytes - 1) / kGrowBytes * kGrowBytes;
  if (bytes > 0x7FFFFFFF) return false;
  if (!s->holes) {
    s->holes = pmem_alloc(static_cast<size_t>(bytes), PMEM_MOVABLE | PMEM_ZEROINIT);
    return s->holes != 0;
  }
  return pmem_resize(s->holes, static_cast<size_t>(bytes), PMEM_ZEROINIT);
}

bool by_length(const RecordHole& a, const RecordHole& b) {
  return a.length != b.length ? a.length < b.length : a.position < b.position;
}

bool by_position(const RecordHole& a, const RecordHole& b) {
  return a.position != b.position ? a.position < b.position : a.length < b.length;
}

}  // namespace

RecordHole rmhole_get(const RecordFileSlot* s, int32_t index) {
  if (index < 0 || index >= s->hole_count) return {0, 0};
  return holes_of(s)[index];
}

void rmhole_remove(RecordFileSlot* s, int32_t index) {
  if (index < 0 || index >= s->hole_count) return;
  RecordHole* holes = holes_of(s);
  s->header.free_bytes -= static_cast<uint32_t>(holes[index].length);
  std::memmove(holes + index, holes + index + 1, static_cast<size_t>(s->hole_count - index - 1) * sizeof(RecordHole));
  --s->hole_count;
}

int32_t rmhole_take(RecordFileSlot* s, int32_t n) {
  if (n <= 0) return 0;
  RecordHole* holes = holes_of(s);
  for (int32_t i = 0; i < s->hole_count; ++i) {
    if (holes[i].length < n) continue;
    RecordHole hole = holes[i];
    rmhole_remove(s, i);
    if (hole.length > n) rmhole_add(s, hole.position + n, hole.length - n);
    return hole.position;
  }
  return 0;
}

ErrorCode rmhole_add(RecordFileSlot* s, int32_t position, int32_t length) {
  if (length <= 0 || position <= 0) return 0;
  // Merge with every hole that ends where this one starts or starts where
  // it ends, until none is left.
  for (bool merged = true; merged;) {
    merged = false;
    RecordHole* holes = holes_of(s);
    for (int32_t i = 0; i < s->hole_count; ++i) {
      if (holes[i].position + holes[i].length == position) {
        position = holes[i].position;
        length += holes[i].length;
      } else if (holes[i].position == position + length) {
        length += holes[i].length;
      } else {
        continue;
      }
      rmhole_remove(s, i);
      merged = true;
      break;
    }
  }
  if (!reserve(s, s->hole_count + 1)) return ERR_OUT_OF_MEMORY;
  RecordHole* holes = holes_of(s);
  int32_t at = 0;
  while (at < s->hole_count && holes[at].length < length) ++at;
  std::memmove(holes + at + 1, holes + at, static_cast<size_t>(s->hole_count - at) * sizeof(RecordHole));
  holes[at] = {position, length};
  ++s->hole_count;
  s->header.free_bytes += static_cast<uint32_t>(length);
  return 0;
}

void rmhole_clear(RecordFileSlot* s) {
  s->hole_count = 0;
  s->header.free_bytes = 0;
}

ErrorCode rmhole_set(RecordFileSlot* s, const RecordHole* holes, int32_t count) {
  rmhole_clear(s);
  if (count > 0 && !reserve(s, count)) return ERR_OUT_OF_MEMORY;
  if (count > 0) std::memcpy(holes_of(s), holes, static_cast<size_t>(count) * sizeof(RecordHole));
  s->hole_count = count;
  uint32_t total = 0;
  for (int32_t i = 0; i < count; ++i) total += static_cast<uint32_t>(holes[i].length);
  s->header.free_bytes = total;
  return 0;
}

void rmhole_sort_by_position(RecordFileSlot* s) {
  if (s->hole_count > 1) std::sort(holes_of(s), holes_of(s) + s->hole_count, by_position);
}

void rmhole_sort_by_length(RecordFileSlot* s) {
  if (s->hole_count > 1) std::sort(holes_of(s), holes_of(s) + s->hole_count, by_length);
}
