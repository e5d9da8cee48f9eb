// KeySet and LongKeySet: sets of u16 or i32 keys behind a u16 count word.
//
// Both forms share one implementation parameterised by the header size (2
// or 4 bytes) and the key width (2 or 4 bytes). Keys are read and written
// byte by byte in little-endian order, the stored form. The count used by
// every operation is the count word bounded by the keys the block can hold,
// so a damaged count never leads outside the block; every change rewrites
// the count word.
#include "core/set.h"

#include <algorithm>
#include <cstring>

#include "core/mem32.h"
#include "core/sort.h"

namespace {

// Public functions choose one of two SetForm values and pass it to shared helpers, which take
// every offset and key size from it. A handle does not tell which form it holds, so a caller must
// keep to one family of calls for it. Insertion makes room first, then shifts keys, and writes the
// count word last. Helpers fetch the address from the handle each time, because growing may move
// the block. Lookup is a linear scan, so adding or removing a key takes time proportional to the
// count.
struct SetForm {
  uint32_t header;  // bytes before the first key
  uint32_t width;   // bytes per key
};
constexpr SetForm kSetShort{2, 2};
constexpr SetForm kSetLong{4, 4};

constexpr uint32_t kGrowthStep = 128;   // blocks grow to multiples of this
constexpr uint32_t kMaxCount = 0xFFFF;  // the count word is 16 bits

unsigned char* set_bytes_of(MemHandle set) { return static_cast<unsigned char*>(pmem_address(set)); }

// Builds the value from the highest byte down: the bytes 34 12 (hex) give 0x1234.
uint32_t get_le(const unsigned char* p, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t i = width; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

void put_le(unsigned char* p, uint32_t width, uint32_t v) {
  for (uint32_t i = 0; i < width; ++i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

// A 128-byte block bounds the count at (128 - 2) / 2 = 63 short keys or (128 - 4) / 4 = 31 long
// ones. The size test comes first because size - header is unsigned and would wrap for a smaller
// block.
uint32_t count_of(MemHandle set, SetForm f) {
  size_t size = pmem_size(set);
  if (size < f.header) return 0;
  uint32_t stored = get_le(set_bytes_of(set), 2);
  return static_cast<uint32_t>(std::min<size_t>(stored, (size - f.header) / f.width));
}

// Writes two bytes in both forms; the long form's reserved bytes 2 and 3 are left as they are.
void set_count_word(MemHandle set, uint32_t count) { put_le(set_bytes_of(set), 2, count); }

unsigned char* key_at(MemHandle set, SetForm f, uint32_t position) {  // 1-based, checked by the caller
  return set_bytes_of(set) + f.header + static_cast<size_t>(position - 1) * f.width;
}

uint32_t key_value(MemHandle set, SetForm f, uint32_t position) {
  return get_le(key_at(set, f, position), f.width);
}

// Makes room for n keys in place; false when that would pass the limits or
// memory is short (the block is then unchanged).
bool reserve(MemHandle set, SetForm f, uint32_t n) {
  if (!set || n > kMaxCount) return false;
  uint32_t needed = f.header + f.width * n;
  if (pmem_size(set) >= needed && set_bytes_of(set)) return true;
  // 63 short keys need 128 bytes and stay at 128; 64 need 130, which rounds up to 256. With n at
  // most 65535 the sum fits easily in 32 bits.
  uint32_t rounded = (needed + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
  return mem32_resize(set, static_cast<int32_t>(rounded), MEM32_ZEROINIT) == 1;
}

uint32_t find(MemHandle set, SetForm f, uint32_t key) {
  uint32_t n = count_of(set, f);
  // Compares only the bytes that put_le stores for this width.
  uint32_t mask = f.width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
  for (uint32_t p = 1; p <= n; ++p) {
    if (key_value(set, f, p) == (key & mask)) return p;
  }
  return 0;
}

int insert(MemHandle set, SetForm f, uint32_t position, uint32_t key) {
  uint32_t n = count_of(set, f);
  // Must precede key_at, since a resize may move the block and leave an earlier address stale. It
  // also refuses a set that already has 65535 keys.
  if (!reserve(set, f, n + 1)) return 0;
  position = std::clamp<uint32_t>(position, 1, n + 1);
  unsigned char* at = key_at(set, f, position);
  // With 3 keys and position 2, the 2 keys from there on move up one slot; the ranges overlap,
  // hence memmove.
  std::memmove(at + f.width, at, static_cast<size_t>(n - (position - 1)) * f.width);
  put_le(at, f.width, key);
  set_count_word(set, n + 1);
  return 1;
}

int add(MemHandle set, SetForm f, uint32_t key) {
  if (!set) return 0;
  if (find(set, f, key)) return 1;
  // The clamp in insert turns this position into count + 1, so the key is appended.
  return insert(set, f, kMaxCount, key);
}

int remove_key(MemHandle set, SetForm f, uint32_t key) {
  uint32_t p = find(set, f, key);
  if (!p) return 0;
  uint32_t n = count_of(set, f);
  unsigned char* at = key_at(set, f, p);
  std::memmove(at, at + f.width, static_cast<size_t>(n - p) * f.width);
  // The last key's old slot is cleared after the shift; the block keeps its size.
  put_le(key_at(set, f, n), f.width, 0);
  set_count_word(set, n - 1);
  return 1;
}

template <typename Visit, typename Key>
uint32_t iterate(MemHandle set, SetForm f, Visit visit, void* context, int direction) {
  if (!visit) return 0;
  // The visit may change the set: the count is read afresh at every step.
  if (direction == 1) {
    // If the visit removes its own key, the next key slides into position p and the walk passes
    // over it. Walking backward does not have this effect.
    for (uint32_t p = 1; p <= count_of(set, f); ++p) {
      if (visit(static_cast<Key>(key_value(set, f, p)), context) == 0) return p;
    }
  } else {
    for (uint32_t p = count_of(set, f); p >= 1; --p) {
      // The visit may have removed several keys: if 5 keys shrink to 2 at position 5, positions 4
      // and 3 are skipped and the walk resumes at 2.
      if (p > count_of(set, f)) continue;
      if (visit(static_cast<Key>(key_value(set, f, p)), context) == 0) return p;
    }
  }
  return 0;
}

// The context points to the caller's function pointer, not to the function itself, so it must stay
// alive for the whole sort.
int compare_short(const void* a, const void* b, void* context) {
  auto compare = *static_cast<SetCompare*>(context);
  return compare(static_cast<uint16_t>(get_le(static_cast<const unsigned char*>(a), 2)),
                 static_cast<uint16_t>(get_le(static_cast<const unsigned char*>(b), 2)));
}

// The cast to int32_t restores the sign, so negative keys reach the comparison as negative.
int compare_long(const void* a, const void* b, void* context) {
  auto compare = *static_cast<SetCompareLong*>(context);
  return compare(static_cast<int32_t>(get_le(static_cast<const unsigned char*>(a), 4)),
                 static_cast<int32_t>(get_le(static_cast<const unsigned char*>(b), 4)));
}

}  // namespace

MemHandle set_new() { return mem32_alloc(kGrowthStep, MEM32_MOVABLE | MEM32_ZEROINIT); }

void set_free(MemHandle set) { mem32_free(set); }

MemHandle set_copy(MemHandle set) { return mem32_duplicate(set); }

void set_lock(MemHandle) {}

void set_unlock(MemHandle) {}

uint32_t set_count(MemHandle set) { return count_of(set, kSetShort); }

uint32_t set_byte_size(MemHandle set) { return kSetShort.header + kSetShort.width * count_of(set, kSetShort); }

uint32_t set_byte_size_long(MemHandle set) { return kSetLong.header + kSetLong.width * count_of(set, kSetLong); }

int set_reserve(MemHandle set, uint32_t n) { return reserve(set, kSetShort, n) ? 1 : 0; }

int set_reserve_long(MemHandle set, uint32_t n) { return reserve(set, kSetLong, n) ? 1 : 0; }

int set_contains(MemHandle set, uint16_t key) { return find(set, kSetShort, key) ? 1 : 0; }

int set_contains_long(MemHandle set, int32_t key) {
  return find(set, kSetLong, static_cast<uint32_t>(key)) ? 1 : 0;
}

int set_add(MemHandle set, uint16_t key) { return add(set, kSetShort, key); }

int set_add_long(MemHandle set, int32_t key) { return add(set, kSetLong, static_cast<uint32_t>(key)); }

int set_remove(MemHandle set, uint16_t key) { return remove_key(set, kSetShort, key); }

int set_remove_long(MemHandle set, int32_t key) { return remove_key(set, kSetLong, static_cast<uint32_t>(key)); }

int set_insert_at(MemHandle set, uint32_t position, uint16_t key) {
  return set ? insert(set, kSetShort, position, key) : 0;
}

uint16_t set_get(MemHandle set, uint32_t position) {
  if (position == 0 || position > count_of(set, kSetShort)) return 0;
  return static_cast<uint16_t>(key_value(set, kSetShort, position));
}

int32_t set_get_long(MemHandle set, uint32_t position) {
  if (position == 0 || position > count_of(set, kSetLong)) return 0;
  return static_cast<int32_t>(key_value(set, kSetLong, position));
}

int set_put_long(MemHandle set, uint32_t position, int32_t key) {
  if (!set || position == 0) return 0;
  uint32_t n = count_of(set, kSetLong);
  if (position > n) {
    if (!reserve(set, kSetLong, position)) return 0;
    // Slots past the count can hold old keys, for instance after set_clear. Storing at position 5
    // of a 2-key set therefore zeroes positions 3 and 4 before the count becomes 5.
    for (uint32_t p = n + 1; p < position; ++p) put_le(key_at(set, kSetLong, p), 4, 0);
    set_count_word(set, position);
  }
  put_le(key_at(set, kSetLong, position), 4, static_cast<uint32_t>(key));
  return 1;
}

void set_clear(MemHandle set) {
  // Resets only the count word, which both forms keep in the same place, so this serves long sets
  // too.
  if (pmem_size(set) >= 2) set_count_word(set, 0);
}

void set_subtract(MemHandle set, MemHandle other) {
  if (!set || !other) return;
  // Removing from the set being read would shift keys under the loop: from 1, 2, 3 it would remove
  // 1, then read 3 at position 2 and leave 2 behind.
  if (set == other) {
    set_clear(set);
    return;
  }
  uint32_t n = count_of(other, kSetShort);
  for (uint32_t p = 1; p <= n; ++p) remove_key(set, kSetShort, key_value(other, kSetShort, p));
}

uint32_t set_iterate(MemHandle set, SetVisit visit, void* context, int direction) {
  return iterate<SetVisit, uint16_t>(set, kSetShort, visit, context, direction);
}

uint32_t set_iterate_long(MemHandle set, SetVisitLong visit, void* context, int direction) {
  return iterate<SetVisitLong, int32_t>(set, kSetLong, visit, context, direction);
}

void set_sort(MemHandle set, SetCompare compare) {
  if (!compare) return;
  uint32_t n = count_of(set, kSetShort);
  // The key address is taken once for the whole sort, so the comparison must not resize or free
  // the set. Equal keys may change order, which cannot be seen in plain integers.
  if (n > 1) sort_quick(key_at(set, kSetShort, 1), n, kSetShort.width, compare_short, &compare);
}

void set_sort_long(MemHandle set, SetCompareLong compare) {
  if (!compare) return;
  uint32_t n = count_of(set, kSetLong);
  if (n > 1) sort_quick(key_at(set, kSetLong, 1), n, kSetLong.width, compare_long, &compare);
}
