// Shared-resource collections in field-group records. Items are walked
// through fg_enumerate; an entry shorter than its count word is skipped.
#include "core/rgroup.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kCountWord = 2;
constexpr uint16_t kMaxId = 2047;

uint16_t rgroup_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The enumeration carries a single context pointer, so the callback and the caller's context
// travel together in this struct.
struct RgroupWalk {
  RgroupCallback plain;
  RgroupCountCallback counted;
  void* context;
};

// Callers pass exactly one of the two callbacks and null for the other. Neither is tested for both
// being null, so public entry points must refuse a null callback first.
void rgroup_walk(RecordKey key, RgroupCallback plain, RgroupCountCallback counted, void* context) {
  RgroupWalk w{plain, counted, context};
  fg_enumerate(
      key,
      [](uint16_t tag, uint8_t* value, uint16_t n, void* c, MgroupControl*) -> int32_t {
        auto* wk = static_cast<RgroupWalk*>(c);
        if (n < kCountWord) return 1;
        if (wk->counted) return wk->counted(tag, value + kCountWord, n - kCountWord, rgroup_get16(value), wk->context);
        return wk->plain(tag, value + kCountWord, n - kCountWord, wk->context);
      },
      &w);
}

uint16_t lowest_free_id(RecordKey key) {
  uint8_t bits[(kMaxId + 1) / 8] = {};  // id i: byte i / 8, bit 7 - i % 8
  fg_enumerate(
      key,
      [](uint16_t tag, uint8_t*, uint16_t, void* c, MgroupControl*) -> int32_t {
        // Short entries mark their tags too, because an id in use must not be given out again.
        // Tags above kMaxId would fall outside the bitmap.
        if (tag <= kMaxId) static_cast<uint8_t*>(c)[tag / 8] |= static_cast<uint8_t>(0x80 >> (tag % 8));
        return 1;
      },
      bits);
  for (uint16_t id = 1; id <= kMaxId; ++id) {
    if (!(bits[id / 8] & (0x80 >> (id % 8)))) return id;
  }
  return 0;
}

}  // namespace

uint32_t rgroup_get_size(RecordKey key, uint16_t id) {
  uint32_t n = fg_get_size(key, id);
  // A field holding only its count word gives 0, just like an absent one; a field of 5 bytes gives
  // 3.
  return n < 3 ? 0 : n - kCountWord;
}

uint8_t* rgroup_lock(RecordKey key, uint16_t id, uint32_t* length) {
  if (length) *length = 0;
  uint16_t n = 0;
  uint8_t* value = fg_lock_block(key, id, &n);
  if (!value) return nullptr;
  if (n < kCountWord) {
    // The middle argument is 0 where the field was only read and 1 after its bytes were changed.
    fg_unlock_block(key, 0, value);
    return nullptr;
  }
  if (length) *length = n - kCountWord;
  return value + kCountWord;
}

uint16_t rgroup_find(RecordKey key, const void* data, uint32_t length) {
  struct Match {
    const void* data;
    uint32_t length;
    uint16_t found;
  } match{data, length, 0};
  rgroup_walk(
      key,
      [](uint16_t id, const uint8_t* item, uint32_t n, void* c) -> int32_t {
        auto* m = static_cast<Match*>(c);
        // Lengths are compared first, so memcmp stays inside both buffers; two empty items match
        // without touching either pointer.
        if (n != m->length || (n && std::memcmp(item, m->data, n) != 0)) return 1;
        m->found = id;
        return 0;
      },
      nullptr, &match);
  return match.found;
}

uint16_t rgroup_add(RecordKey key, const void* data, uint32_t length, uint16_t count) {
  if (length + kCountWord > MGROUP_MAX_VALUE) return 0;
  uint16_t id = lowest_free_id(key);
  if (!id) return 0;
  std::vector<uint8_t> item(kCountWord + length);
  item[0] = static_cast<uint8_t>(count);
  item[1] = static_cast<uint8_t>(count >> 8);
  if (length && data) std::memcpy(item.data() + kCountWord, data, length);
  // fg_put_block answers 0 on success, so the test turns an error code into id 0.
  return fg_put_block(key, id, item.data(), static_cast<uint32_t>(item.size())) == 0 ? id : 0;
}

uint16_t rgroup_add_hand(RecordKey key, MemHandle block, uint32_t length, uint16_t count) {
  // The length is checked against the block's size here because rgroup_add sees only a pointer and
  // would read past the end.
  if (!block || pmem_is_discarded(block) || length > pmem_size(block)) return 0;
  PmemLock lock(block);
  return rgroup_add(key, lock.data(), length, count);
}

int32_t rgroup_replace_data(RecordKey key, uint16_t id, const void* data, uint32_t length) {
  uint32_t n = 0;
  uint8_t* item = rgroup_lock(key, id, &n);
  if (!item) return 0;
  // An item is overwritten only at its exact size, as the field is not resized here. Null data is
  // accepted only for an empty item.
  if (n != length || (length && !data)) {
    fg_unlock_block(key, 0, item);
    return 0;
  }
  // The source may overlap the item itself, for instance when the caller's data lies in this same
  // record, hence memmove.
  if (length) std::memmove(item, data, length);
  return fg_unlock_block(key, 1, item) == 0 ? 1 : 0;
}

int32_t rgroup_replace_hand(RecordKey key, uint16_t id, MemHandle block, uint32_t length) {
  if (!block || pmem_is_discarded(block) || length > pmem_size(block)) return 0;
  PmemLock lock(block);
  return rgroup_replace_data(key, id, lock.data(), length);
}

// With a new size the id can change: the deletion frees the old id and rgroup_add then takes the
// lowest free one. With ids 1 and 3 in use, replacing item 3 returns 2, so callers must store the
// returned id.
uint16_t rgroup_replace(RecordKey key, uint16_t id, MemHandle block, uint32_t length) {
  uint32_t size = fg_get_size(key, id);
  if (size < kCountWord) return 0;
  if (size - kCountWord == length) return rgroup_replace_hand(key, id, block, length) ? id : 0;
  // The count has to be read before the deletion, which removes it along with the field.
  uint16_t count = rgroup_get_ref_count(key, id);
  if (!block || pmem_is_discarded(block) || length > pmem_size(block)) return 0;
  // The caller's block may be the very field (locked from this record).
  std::vector<uint8_t> data(length);
  if (length) std::memcpy(data.data(), pmem_address(block), length);
  fg_delete_field(key, id);
  return rgroup_add(key, data.data(), length, count);
}

int32_t rgroup_add_ref(RecordKey key, uint16_t id, int32_t delta) {
  uint16_t n = 0;
  uint8_t* value = fg_lock_block(key, id, &n);
  if (!value) return 0;
  if (n < kCountWord) {
    fg_unlock_block(key, 0, value);
    return 0;
  }
  // The sum is made in 64 bits so that no delta can overflow it. A count of 2 with delta -3 gives
  // -1, and the item is deleted.
  int64_t count = int64_t{rgroup_get16(value)} + delta;
  if (count <= 0) {
    // The lock is given up before the deletion, since value points into the field about to go.
    fg_unlock_block(key, 0, value);
    return fg_delete_field(key, id) == 0 ? 1 : 0;
  }
  // Without the limit, 65535 plus 1 would be stored as 0. The excess is not remembered, so later
  // decrements count down from 65535.
  if (count > 0xFFFF) count = 0xFFFF;  // the stored count is 16 bits
  value[0] = static_cast<uint8_t>(count);
  value[1] = static_cast<uint8_t>(count >> 8);
  return fg_unlock_block(key, 1, value) == 0 ? 1 : 0;
}

uint16_t rgroup_get_ref_count(RecordKey key, uint16_t id) {
  uint16_t n = 0;
  uint8_t* value = fg_lock_block(key, id, &n);
  if (!value) return 0;
  // A field too short for a count reads as 0, the same answer as for an absent one.
  uint16_t count = n >= kCountWord ? rgroup_get16(value) : 0;
  fg_unlock_block(key, 0, value);
  return count;
}

void rgroup_enum(RecordKey key, RgroupCallback callback, void* context) {
  if (callback) rgroup_walk(key, callback, nullptr, context);
}

void rgroup_enum_counts(RecordKey key, RgroupCountCallback callback, void* context) {
  // The counted callback goes in the third argument; rgroup_walk then also hands it each item's
  // count word.
  if (callback) rgroup_walk(key, nullptr, callback, context);
}
