// OffsetBlock: variable-size elements behind an offset table.
//
// One implementation serves both forms, parameterised by the offset width
// (2 or 4 bytes) and the form's size limit. Offsets are read and written
// byte by byte in little-endian order. Every operation first checks the
// whole table against the block, so a damaged stored table is refused
// rather than followed; after a change the table again satisfies the check
// and offset n equals the block's used size.
#include "core/ve.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "core/mem32.h"

namespace {

struct VeForm {
  uint32_t width;  // bytes per offset
  int64_t limit;   // largest block the form allows
};
constexpr VeForm kVeShort{2, 65504};  // u16 offsets, within mem32_resize's limit
constexpr VeForm kVeLong{4, INT32_MAX};

unsigned char* ve_bytes_of(MemHandle block) { return static_cast<unsigned char*>(pmem_address(block)); }

// Offsets of either width, little-endian whatever the host. The width is a
// template argument in the loops over whole tables, which every replace
// walks, so that each offset is one load.
template <uint32_t W>
uint32_t get_offset_w(const unsigned char* table, int64_t j) {
  const unsigned char* p = table + j * W;
  using Word = std::conditional_t<W == 2, uint16_t, uint32_t>;
  if constexpr (std::endian::native == std::endian::little) {
    Word v;
    std::memcpy(&v, p, W);
    return v;
  } else if constexpr (W == 2) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
  } else {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
}

template <uint32_t W>
void put_offset_w(unsigned char* table, int64_t j, uint32_t v) {
  unsigned char* p = table + j * W;
  if constexpr (std::endian::native == std::endian::little) {
    const auto word = static_cast<std::conditional_t<W == 2, uint16_t, uint32_t>>(v);
    std::memcpy(p, &word, W);
  } else {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    if constexpr (W == 4) {
      p[2] = static_cast<unsigned char>(v >> 16);
      p[3] = static_cast<unsigned char>(v >> 24);
    }
  }
}

uint32_t get_offset(const unsigned char* table, VeForm f, int64_t j) {
  return f.width == 2 ? get_offset_w<2>(table, j) : get_offset_w<4>(table, j);
}

template <uint32_t W>
int64_t checked_count_w(const unsigned char* table, size_t size) {
  uint32_t first = get_offset_w<W>(table, 0);
  if (first < W || first % W != 0 || first > size) return -1;
  int64_t n = first / W - 1;
  // Every replace walks the table: four pairs a step, without a branch per
  // offset.
  uint32_t descending = 0;
  int64_t j = 1;
  for (; j + 3 <= n; j += 4) {
    const uint32_t a = get_offset_w<W>(table, j - 1), b = get_offset_w<W>(table, j);
    const uint32_t c = get_offset_w<W>(table, j + 1), d = get_offset_w<W>(table, j + 2);
    const uint32_t e = get_offset_w<W>(table, j + 3);
    descending |= (b < a) | (c < b) | (d < c) | (e < d);
  }
  for (; j <= n; ++j) descending |= get_offset_w<W>(table, j) < get_offset_w<W>(table, j - 1);
  return descending == 0 && get_offset_w<W>(table, n) <= size ? n : -1;
}

// The element count n, or -1 when the table does not fit the block: offset
// 0 must be a whole table inside it, no offset may be below the one before,
// and offset n must lie inside it.
int64_t checked_count(MemHandle block, VeForm f) {
  size_t size = pmem_size(block);
  const unsigned char* table = ve_bytes_of(block);
  if (!table || size < f.width) return -1;
  return f.width == 2 ? checked_count_w<2>(table, size) : checked_count_w<4>(table, size);
}

// Every replace that changes a size moves all later offsets: on a
// little-endian host eight at a time, a fixed-length loop the compiler
// turns into a few wide adds, then one by one.
template <uint32_t W>
void shift_offsets_w(unsigned char* table, int64_t from, int64_t to, int64_t delta) {
  int64_t j = from;
  if constexpr (std::endian::native == std::endian::little) {
    using Word = std::conditional_t<W == 2, uint16_t, uint32_t>;
    const auto step = static_cast<Word>(delta);
    for (; j + 8 <= to + 1; j += 8) {
      Word run[8];
      std::memcpy(run, table + j * W, sizeof run);
      for (Word& offset : run) offset = static_cast<Word>(offset + step);
      std::memcpy(table + j * W, run, sizeof run);
    }
  }
  for (; j <= to; ++j) {
    put_offset_w<W>(table, j, static_cast<uint32_t>(get_offset_w<W>(table, j) + delta));
  }
}

// One instance per form: a writer makes a block of 256 elements per node
// group, and each offset is one store.
template <VeForm F>
MemHandle new_block(int32_t n, int32_t k, int32_t size) {
  if (n < 0 || k < 0 || size < 0) return 0;
  int64_t even = (int64_t{size} + 1) & ~int64_t{1};
  int64_t filled = std::min(k, n);
  int64_t table = (int64_t{n} + 1) * F.width;
  int64_t total = table + filled * even;
  if (total > F.limit) return 0;
  MemHandle block = mem32_alloc(static_cast<int32_t>(total), MEM32_MOVABLE | MEM32_ZEROINIT);
  if (!block) return 0;
  unsigned char* bytes = ve_bytes_of(block);
  int64_t j = 0;
  for (; j <= filled; ++j) put_offset_w<F.width>(bytes, j, static_cast<uint32_t>(table + j * even));
  for (; j <= n; ++j) put_offset_w<F.width>(bytes, j, static_cast<uint32_t>(total));
  return block;
}

// The element count of a table known to be whole (checked when the block
// came in, changed by nothing but ve since): only what the change relies
// on is looked at.
[[gnu::always_inline]] inline int64_t sound_count(MemHandle block, VeForm f) {
  const PmemSlot& slot = pmem_slot_of(block);
  const size_t size = slot.size;
  const unsigned char* table = slot.data;
  if (!table || size < f.width) return -1;
  uint32_t first = get_offset(table, f, 0);
  if (first < f.width || first % f.width != 0 || first > size) return -1;
  int64_t n = first / f.width - 1;
  return get_offset(table, f, n) <= size ? n : -1;
}

// Grows the block to hold new_used bytes. With room, a u32-form block takes
// half as much again, so that a run of growing changes does not move it
// each time; the room stays behind the used size until a change leaves
// more than half the block unused.
bool grow(MemHandle block, VeForm f, int64_t new_used, bool room) {
  if (f.width == 2) return mem32_resize(block, static_cast<int32_t>(new_used), 0) == 1;
  if (room && static_cast<int64_t>(pmem_size(block)) >= new_used) return true;
  const int64_t roomy = room ? std::min(f.limit, new_used + new_used / 2) : new_used;
  return mem32_realloc(block, static_cast<int32_t>(roomy), MEM32_MOVABLE) != 0;
}

// Gives back what a shrink leaves unused (failure to shrink only leaves
// slack after the used size).
void shrink(MemHandle block, VeForm f, int64_t new_used, bool room) {
  if (f.width == 2) {
    mem32_resize(block, static_cast<int32_t>(new_used), 0);
  } else if (!room || new_used < static_cast<int64_t>(pmem_size(block)) / 2) {
    mem32_realloc(block, static_cast<int32_t>(new_used), MEM32_MOVABLE);
  }
}

// The part of a replace that changes element i's size by delta (not 0):
// the block grows or shrinks, the later elements move and offsets i + 1
// ... n move with them. Returns the block's bytes, null with the block
// unchanged on failure.
template <VeForm F>
[[gnu::noinline]] unsigned char* resize_element(MemHandle block, int32_t i, int64_t n, uint32_t next, uint32_t used,
                                                int64_t delta, bool room) {
  int64_t new_used = int64_t{used} + delta;
  if (delta > 0 && !grow(block, F, new_used, room)) return nullptr;
  unsigned char* bytes = ve_bytes_of(block);
  std::memmove(bytes + next + delta, bytes + next, used - next);
  if (delta < 0) {
    shrink(block, F, new_used, room);
    bytes = ve_bytes_of(block);
  }
  shift_offsets_w<F.width>(bytes, i + 1, n, delta);
  return bytes;
}

// Replaces element i by length bytes of data (which must not lie inside the
// block); null data leaves those bytes for the caller to fill. Returns
// where the element now starts, null with the block unchanged on failure.
// A sound block's table is not walked; with room, the block keeps room for
// growing. One instance per form, so that every offset is one load; inline,
// as an element that keeps its size (a block laid out in advance) costs
// only the checks and the copy.
template <VeForm F>
[[gnu::always_inline]] inline unsigned char* replace(MemHandle block, int32_t i, const unsigned char* data,
                                                     int32_t length, bool sound = false, bool room = false) {
  if (length < 0) return nullptr;
  int64_t n = sound ? sound_count(block, F) : checked_count(block, F);
  if (n < 0 || i < 0 || i >= n) return nullptr;
  unsigned char* bytes = ve_bytes_of(block);
  uint32_t start = get_offset_w<F.width>(bytes, i);
  uint32_t next = get_offset_w<F.width>(bytes, i + 1);
  uint32_t used = get_offset_w<F.width>(bytes, n);
  if (start > next || next > used) return nullptr;
  int64_t even = (int64_t{length} + 1) & ~int64_t{1};
  int64_t delta = even - (int64_t{next} - start);
  if (int64_t{used} + delta > F.limit) return nullptr;
  if (delta != 0 && !(bytes = resize_element<F>(block, i, n, next, used, delta, room))) return nullptr;
  if (length > 0 && data) std::memcpy(bytes + start, data, static_cast<size_t>(length));
  if (even > length) bytes[start + length] = 0;  // pad byte
  return bytes + start;
}

// The u32 form's replace with the contents from data, copied first when
// they lie in the block that is about to move.
MemHandle replace_long(MemHandle block, int32_t i, const void* data, int32_t length, bool sound, bool room) {
  if (!data) length = 0;
  if (length < 0) return 0;
  auto* bytes = static_cast<const unsigned char*>(data);
  std::vector<unsigned char> copy;
  const unsigned char* base = ve_bytes_of(block);
  if (length > 0 && base && std::less_equal<>()(base, bytes) && std::less<>()(bytes, base + pmem_size(block))) {
    copy.assign(bytes, bytes + length);
    bytes = copy.data();
  }
  return replace<kVeLong>(block, i, bytes, length, sound, room) ? block : 0;
}

}  // namespace

MemHandle ve_new_short(int32_t n, int32_t k, int32_t size) { return new_block<kVeShort>(n, k, size); }

MemHandle ve_new_long(int32_t n, int32_t k, int32_t size) { return new_block<kVeLong>(n, k, size); }

int ve_replace_short(MemHandle block, int32_t i, const void* data, int32_t length) {
  if (!data) length = 0;
  if (length < 0) return 0;
  // A copy, because the data may lie in the block that is about to move.
  auto* bytes = static_cast<const unsigned char*>(data);
  std::vector<unsigned char> copy(bytes, bytes + length);
  return replace<kVeShort>(block, i, copy.data(), length) ? 1 : 0;
}

MemHandle ve_replace_long(MemHandle block, int32_t i, MemHandle source, int32_t length) {
  if (!source) length = 0;
  if (length < 0 || static_cast<size_t>(length) > pmem_size(source)) return 0;
  return ve_replace_long_bytes(block, i, source ? ve_bytes_of(source) : nullptr, length);
}

MemHandle ve_replace_long_bytes(MemHandle block, int32_t i, const void* data, int32_t length) {
  return replace_long(block, i, data, length, false, false);
}

MemHandle ve_replace_long_sound(MemHandle block, int32_t i, const void* data, int32_t length, bool room) {
  return replace_long(block, i, data, length, true, room);
}

unsigned char* ve_resize_element_sound(MemHandle block, int32_t i, int32_t length, bool room) {
  return replace<kVeLong>(block, i, nullptr, length, true, room);
}

MemHandle ve_copy_element(MemHandle block, int32_t i) {
  int64_t n = checked_count(block, kVeLong);
  if (n < 0 || i < 0 || i >= n) return 0;
  const unsigned char* table = ve_bytes_of(block);
  uint32_t start = get_offset(table, kVeLong, i);
  uint32_t next = get_offset(table, kVeLong, i + 1);
  if (next == start) return 0;
  return mem32_new_copy(table + start, static_cast<int32_t>(next - start));
}
