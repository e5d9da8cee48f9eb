// Field groups over the record API. A loaded group is read only within the
// record's directory length; bytes a short block carries beyond it are
// zeroed before a change, so they read as the end of the list.
#include "core/fgroup.h"

#include <algorithm>
#include <cstring>

#include "core/mem32.h"
#include "core/ndworld.h"
#include "core/record.h"

namespace {

// The bytes of a loaded group that belong to the record.
uint32_t bound_of(RecordKey key, MemHandle block) {
  return static_cast<uint32_t>(std::min<int64_t>(pmem_size(block), record_get_size(key)));
}

// A loaded group, released when the holder goes.
class Loaded {
 public:
  explicit Loaded(RecordKey key) : key_(key), block_(record_load(key)) {
    if (!block_) record_set_last_error(0);  // a missing group reads as empty
  }
  ~Loaded() {
    if (block_) record_release(key_, 0);
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  explicit operator bool() const { return block_ != 0; }
  const uint8_t* data() const { return static_cast<const uint8_t*>(pmem_address(block_)); }
  uint32_t size() const { return block_ ? bound_of(key_, block_) : 0; }

 private:
  RecordKey key_;
  MemHandle block_;
};

bool fits16(int32_t v) { return v >= -32768 && v <= 32767; }

void fgroup_put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Zeroes what a block holds beyond the record's length, so that a list walk
// over the block ends where the record does.
void clear_tail(MemHandle block, uint32_t length) {
  size_t size = pmem_size(block);
  if (size > length) std::memset(static_cast<uint8_t*>(pmem_address(block)) + length, 0, size - length);
}

ErrorCode write_back(RecordKey key, MemHandle block) {
  PmemLock lock(block);
  uint32_t used = mgroup_byte_size(lock.data(), static_cast<uint32_t>(pmem_size(block)));
  return record_write(key, block, static_cast<int32_t>(used));
}

}  // namespace

uint32_t fg_get_block(RecordKey key, uint16_t tag, void* buffer, uint32_t size) {
  Loaded group(key);
  if (!group) {
    if (buffer) std::memset(buffer, 0, size);
    return 0;
  }
  return mgroup_get_value(group.data(), group.size(), tag, buffer, size);
}

uint32_t fg_get_size(RecordKey key, uint16_t tag) {
  Loaded group(key);
  return group ? mgroup_value_length(group.data(), group.size(), tag) : 0;
}

int32_t fg_get_str(RecordKey key, uint16_t tag, char* buffer, uint32_t size) {
  Loaded group(key);
  if (!group) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return mgroup_get_string(group.data(), group.size(), tag, buffer, size);
}

MemHandle fg_get_hand_g(RecordKey key, uint16_t tag) {
  Loaded group(key);
  if (!group) return 0;
  MemHandle h = mgroup_get_handle(group.data(), group.size(), tag);
  return h == MGROUP_NO_MEMORY ? 0 : h;
}

uint16_t fg_tag_at(RecordKey key, int32_t n) {
  Loaded group(key);
  return group ? mgroup_tag_at(group.data(), group.size(), n) : 0;
}

int32_t fg_get_rect16(RecordKey key, uint16_t tag, int32_t rect[4]) {
  uint8_t bytes[8];
  std::fill(rect, rect + 4, 0);
  if (fg_get_size(key, tag) != 8 || fg_get_block(key, tag, bytes, 8) != 8) return 0;
  for (int i = 0; i < 4; ++i) rect[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return 1;
}

ErrorCode fg_put_block(RecordKey key, uint16_t tag, const void* data, uint32_t length) {
  if (length == 0) return fg_delete_field(key, tag);
  if (rmfmt_key_number(key) == 0 || tag == 0) return 0;
  if (length > MGROUP_MAX_VALUE) return ERR_OUT_OF_MEMORY;

  MemHandle block = record_load(key);
  const bool fresh = block == 0;
  if (fresh) {
    if (ErrorCode error = record_last_error()) return error;
    block = mgroup_new();
    if (!block) return ERR_OUT_OF_MEMORY;
  }
  const uint32_t present = fresh ? 0 : bound_of(key, block);
  if (!fresh) clear_tail(block, present);

  // Fail on a full disk before anything changes. The space covers the list
  // as it will be written: a new group starts as the empty list, and a new
  // entry takes its tag, its length word and its value padded to an even
  // count.
  const uint32_t before = fresh ? mgroup_empty_size() : present;
  if (!record_reserve_space(key, static_cast<int32_t>(before + 4 + ((length + 1) & ~1u)))) {
    ErrorCode error = record_last_error();
    if (fresh) {
      mgroup_free(block);
    } else {
      record_release(key, 0);
    }
    return error ? error : ERR_DISK_FULL;
  }
  if (!mgroup_set_value(block, tag, data, length, true)) {
    // Undo the reservation: the record keeps its previous fields.
    if (fresh) {
      mgroup_free(block);
      record_delete(key);
    } else {
      record_write(key, block, static_cast<int32_t>(present));
      record_release(key, 0);
    }
    return record_set_last_error(ERR_OUT_OF_MEMORY);
  }
  ErrorCode error = write_back(key, block);
  if (error) {
    if (fresh) {
      mgroup_free(block);
      record_delete(key);
    } else {
      record_release(key, 0);
    }
    return error;
  }
  record_release(key, 0);
  return 0;
}

ErrorCode fg_put_hand(RecordKey key, uint16_t tag, MemHandle block, uint32_t length) {
  if (!block) return fg_delete_field(key, tag);
  if (pmem_is_discarded(block) || length > pmem_size(block)) return ERR_INVALID_ARGUMENT;
  PmemLock lock(block);
  return fg_put_block(key, tag, lock.data(), length);
}

ErrorCode fg_put_str(RecordKey key, uint16_t tag, const char* string) {
  size_t n = string ? std::strlen(string) : 0;
  return fg_put_block(key, tag, string, n ? static_cast<uint32_t>(n + 1) : 0);
}

ErrorCode fg_put_point16(RecordKey key, uint16_t tag, int32_t x, int32_t y) {
  if (!fits16(x) || !fits16(y)) return ERR_INVALID_ARGUMENT;
  uint8_t bytes[4];
  fgroup_put16(bytes, x);
  fgroup_put16(bytes + 2, y);
  return fg_put_block(key, tag, bytes, 4);
}

ErrorCode fg_put_rect16(RecordKey key, uint16_t tag, const int32_t rect[4]) {
  uint8_t bytes[8];
  for (int i = 0; i < 4; ++i) {
    if (!fits16(rect[i])) return ERR_INVALID_ARGUMENT;
    fgroup_put16(bytes + 2 * i, rect[i]);
  }
  return fg_put_block(key, tag, bytes, 8);
}

ErrorCode fg_delete_field(RecordKey key, uint16_t tag) {
  MemHandle block = record_load(key);
  if (!block) return record_last_error();
  clear_tail(block, bound_of(key, block));
  if (!mgroup_delete_tag(block, tag)) {
    record_release(key, 0);
    return record_set_last_error(0);
  }
  if (mgroup_is_empty(block)) {
    record_release(key, 0);
    // A damaged header may make a group of a record the world keeps for
    // itself; that record stays.
    if (!ndworld_holds_record(rmfmt_key_slot(key), rmfmt_key_number(key))) record_delete(key);
    return record_last_error();
  }
  write_back(key, block);
  record_release(key, 0);
  return record_last_error();
}

uint8_t* fg_lock_block(RecordKey key, uint16_t tag, uint16_t* length) {
  if (length) *length = 0;
  MemHandle block = record_load(key);
  if (!block) {
    record_set_last_error(0);
    return nullptr;
  }
  clear_tail(block, bound_of(key, block));
  uint8_t* value = mgroup_lock_value(block, tag, length);
  if (!value) record_release(key, 0);
  return value;
}

ErrorCode fg_unlock_block(RecordKey key, int32_t changed, const void* value) {
  if (!value) return 0;
  MemHandle block = record_get_cached(key);
  if (!block) return ERR_INVALID_ARGUMENT;
  mgroup_unlock_value(block, value);
  ErrorCode error = changed ? write_back(key, block) : 0;
  record_release(key, 0);
  return error;
}

int32_t fg_overwrite(RecordKey key, uint16_t tag, const void* data, uint32_t length) {
  uint16_t field = 0;
  uint8_t* value = fg_lock_block(key, tag, &field);
  if (!value) return 0;
  if (length > field || !data) {
    fg_unlock_block(key, 0, value);
    return 0;
  }
  std::memmove(value, data, length);
  return fg_unlock_block(key, 1, value) == 0 ? 1 : 0;
}

uint16_t fg_enumerate(RecordKey key, MgroupCallback callback, void* context) {
  MemHandle block = record_load(key);
  if (!block) {
    record_set_last_error(0);
    return 0;
  }
  clear_tail(block, bound_of(key, block));
  int32_t changed = 0;
  uint16_t stopped = mgroup_enumerate(block, callback, context, &changed);
  if (changed) write_back(key, block);
  record_release(key, 0);
  return stopped;
}
