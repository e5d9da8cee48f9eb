// PropList operations. One bounded walk (scan) serves every reader and
// writer: it stops at the end tag, or at the first entry whose header,
// length or value does not fit the bytes given (a damaged list), so no
// operation reads outside them. Writers work on the block's sound prefix
// and leave a well-formed list behind.
#include "core/mgroup.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mem32.h"

namespace {

// Putting the bytes together one by one keeps the stored little-endian form whatever the byte
// order of the host.
uint16_t mgroup_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void mgroup_put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A value of 5 bytes takes 6, one of 6 takes 6; the length field still holds the unpadded number.
uint32_t mgroup_even(uint32_t n) { return (n + 1) & ~uint32_t{1}; }

// The result of a walk: where the end tag is (or where the walk stopped on
// damage) and whether it is really there.
struct Scan {
  uint32_t end;
  bool terminated;
};

// Calls visit(offset, tag, length) for each sound entry until it answers
// false; returns where the list ends.
template <typename Visit>
Scan mgroup_walk(const uint8_t* list, uint32_t size, Visit visit) {
  // Damage is a header cut off by the size, a length of 0 or above the maximum, or a value whose
  // padded end passes the size. In each case end is the offset of the first bad entry, so
  // everything before it is sound.
  if (!list) return {0, false};
  uint32_t off = 0;
  while (off + 2 <= size) {
    uint16_t tag = mgroup_get16(list + off);
    if (tag == 0) return {off, true};
    if (off + 4 > size) break;
    uint16_t length = mgroup_get16(list + off + 2);
    if (length == 0 || length > MGROUP_MAX_VALUE) break;
    // The sum is made in 64 bits so that it cannot wrap before the comparison. An entry at 0 with
    // length 5 ends at 0 + 4 + 6 = 10, and its pad byte must fit as well.
    uint64_t next = uint64_t{off} + 4 + mgroup_even(length);
    if (next > size) break;
    // After an early stop, end is the offset of the visited entry, not of the list's end. Callers
    // that need the end must let the visitor answer true throughout.
    if (!visit(off, tag, length)) return {off, true};
    off = static_cast<uint32_t>(next);
  }
  return {off, false};
}

Scan scan(const uint8_t* list, uint32_t size) {
  return mgroup_walk(list, size, [](uint32_t, uint16_t, uint16_t) { return true; });
}

// Offset of the tag's entry, or -1. Inline: property reads look up one
// tag of a short list at a time.
[[gnu::always_inline]] inline int64_t find_offset(const uint8_t* list, uint32_t size, uint16_t tag) {
  int64_t found = -1;
  if (tag == 0) return -1;
  mgroup_walk(list, size, [&](uint32_t off, uint16_t t, uint16_t) {
    if (t != tag) return true;
    found = off;
    return false;
  });
  return found;
}

uint8_t* data_of(MemHandle list) { return static_cast<uint8_t*>(pmem_address(list)); }
// This is the capacity of the block, which can exceed the bytes the list uses; writers compare
// against it before they grow the block.
uint32_t size_of(MemHandle list) { return static_cast<uint32_t>(pmem_size(list)); }

// Resizes the list block keeping its handle; lifted blocks may pass the
// 16-bit limit.
bool resize(MemHandle list, uint32_t size) {
  return mem32_realloc(list, static_cast<int32_t>(size), MEM32_MOVABLE | MEM32_ZEROINIT) != 0;
}

}  // namespace

// The zeroed block already reads as an empty list, since its first two bytes are the end tag.
MemHandle mgroup_new() { return mem32_alloc(MGROUP_EMPTY_SIZE, MEM32_MOVABLE | MEM32_ZEROINIT); }

uint32_t mgroup_empty_size() { return MGROUP_EMPTY_SIZE; }

void mgroup_free(MemHandle list) {
  if (list) mem32_free(list);
}

uint32_t mgroup_byte_size(const uint8_t* list, uint32_t size) {
  if (!list) return 0;
  // On a damaged list the 2 stands for an end tag still to be written, so the result can pass
  // size: a size of 0 gives 2.
  return scan(list, size).end + 2;
}

uint16_t mgroup_value_length(const uint8_t* list, uint32_t size, uint16_t tag) {
  int64_t off = find_offset(list, size, tag);
  return off < 0 ? 0 : mgroup_get16(list + off + 2);
}

uint32_t mgroup_get_value(const uint8_t* list, uint32_t size, uint16_t tag, void* buffer, uint32_t buffer_size) {
  if (!buffer) return 0;
  std::memset(buffer, 0, buffer_size);
  int64_t off = find_offset(list, size, tag);
  if (off < 0) return 0;
  uint16_t length = mgroup_get16(list + off + 2);
  // A value is copied whole or not at all here, unlike mgroup_get_string, which truncates.
  if (length > buffer_size) return 0;
  std::memcpy(buffer, list + off + 4, length);
  return length;
}

MemHandle mgroup_get_handle(const uint8_t* list, uint32_t size, uint16_t tag) {
  int64_t off = find_offset(list, size, tag);
  if (off < 0) return 0;
  // The copy is made from a private buffer: the allocation may move the list.
  uint16_t length = mgroup_get16(list + off + 2);
  MemHandle block = mem32_new_copy(list + off + 4, length);
  return block ? block : MGROUP_NO_MEMORY;
}

MemHandle mgroup_get_handle(MemHandle list, uint16_t tag) {
  PmemLock lock(list);
  if (!lock) return 0;
  return mgroup_get_handle(lock.data(), size_of(list), tag);
}

int32_t mgroup_get_string(const uint8_t* list, uint32_t size, uint16_t tag, char* buffer, uint32_t buffer_size) {
  if (!buffer || buffer_size == 0) return 0;
  buffer[0] = 0;
  int64_t off = find_offset(list, size, tag);
  if (off < 0) return 0;
  // The walk rejects length 0 and the buffer has at least one byte, so n is at least 1 and n - 1
  // is a valid index. The 4 bytes of "abc" with its zero, read into 3 bytes, become "ab" and the
  // answer is 2.
  uint32_t n = std::min<uint32_t>(mgroup_get16(list + off + 2), buffer_size);
  std::memcpy(buffer, list + off + 4, n);
  buffer[n - 1] = 0;
  return static_cast<int32_t>(n) - 1;
}

uint16_t mgroup_tag_at(const uint8_t* list, uint32_t size, int32_t n) {
  int32_t i = 0;
  uint16_t result = 0;
  mgroup_walk(list, size, [&](uint32_t, uint16_t tag, uint16_t) {
    if (++i < std::max(n, 1)) return true;
    result = tag;
    return false;
  });
  return result;
}

const uint8_t* mgroup_find(const uint8_t* list, uint32_t size, uint16_t tag) {
  int64_t off = find_offset(list, size, tag);
  // The pointer is to the entry's tag; its length follows at + 2 and its value at + 4.
  return off < 0 ? nullptr : list + off;
}

uint32_t mgroup_byte_size_find(const uint8_t* list, uint32_t size, uint16_t tag, const uint8_t** entry) {
  *entry = nullptr;
  if (!list) return 0;
  const Scan s = mgroup_walk(list, size, [&](uint32_t off, uint16_t t, uint16_t) {
    if (t == tag && !*entry) *entry = list + off;
    // Going on after a match is what makes s.end the end of the list.
    return true;
  });
  return s.end + 2;
}

const uint8_t* mgroup_end(const uint8_t* list, uint32_t size) {
  Scan s = scan(list, size);
  return s.terminated ? list + s.end : nullptr;
}

bool mgroup_is_empty(MemHandle list) {
  PmemLock lock(list);
  return mgroup_byte_size(lock.data(), size_of(list)) < 3;
}

void mgroup_clear(MemHandle list) {
  // The resize comes first, so that a failure leaves the old entries as they were.
  if (!list || !resize(list, MGROUP_EMPTY_SIZE)) return;
  mgroup_put16(data_of(list), 0);
}

uint32_t mgroup_repair(MemHandle list) {
  uint8_t* data = data_of(list);
  if (!data) return 0;
  uint32_t size = size_of(list);
  Scan s = scan(data, size);
  if (s.terminated) return s.end + 2;
  // This happens when the sound entries fill the block: one 10-byte entry in a 10-byte block needs
  // 12.
  if (s.end + 2 > size) {
    if (!resize(list, s.end + 2)) return 0;
    data = data_of(list);
  }
  mgroup_put16(data + s.end, 0);
  return s.end + 2;
}

int32_t mgroup_set_value(MemHandle list, uint16_t tag, const void* data, uint32_t length, bool lift) {
  if (tag == 0 || length > MGROUP_MAX_VALUE || !list || pmem_is_discarded(list)) return 0;
  if (length == 0) {
    mgroup_delete_tag(list, tag);
    return 1;
  }
  // From here on used counts only the sound entries and the end tag. Searches and moves are
  // bounded by it, so slack behind the end tag is never taken for entries.
  uint32_t used = mgroup_repair(list);
  if (used == 0) return 0;
  // The data may lie inside the list block, which may move.
  const uint8_t* source = static_cast<const uint8_t*>(data);
  uint8_t* base = data_of(list);
  std::vector<uint8_t> copy;
  if (source && source >= base && source < base + size_of(list)) {
    copy.assign(source, source + length);
    source = copy.data();
  }

  int64_t off = find_offset(base, used, tag);
  uint32_t new_even = mgroup_even(length);
  uint32_t value_at = 0;
  if (off < 0) {
    // An empty list (used 2) given a 5-byte value needs 2 + 4 + 6 = 12 bytes: tag at 0, length at
    // 2, value from 4, pad at 9 and the new end tag at 10.
    uint64_t new_used = uint64_t{used} + 4 + new_even;
    if ((!lift && new_used >= MGROUP_MAX_BLOCK) || new_used > INT32_MAX) return 0;
    if (new_used > size_of(list) && !resize(list, static_cast<uint32_t>(new_used))) return 0;
    base = data_of(list);
    uint32_t at = used - 2;  // where the end tag was
    mgroup_put16(base + at, tag);
    mgroup_put16(base + at + 2, length);
    std::memset(base + at + 4, 0, new_even);
    mgroup_put16(base + at + 4 + new_even, 0);
    value_at = at + 4;
  } else {
    uint32_t at = static_cast<uint32_t>(off);
    uint32_t old_even = mgroup_even(mgroup_get16(base + at + 2));
    // With equal padded sizes, such as 5 and 6, nothing after the entry has to move.
    if (old_even != new_even) {
      int64_t delta = int64_t{new_even} - old_even;
      int64_t new_used = int64_t{used} + delta;
      if ((!lift && new_used >= MGROUP_MAX_BLOCK) || new_used > INT32_MAX) return 0;
      // Growing must come before the move, which writes past the old end. Shrinking is the
      // reverse: the tail moves down first, or the resize would cut it off.
      if (delta > 0 && new_used > size_of(list) && !resize(list, static_cast<uint32_t>(new_used))) return 0;
      base = data_of(list);
      uint32_t tail = at + 4 + old_even;
      // The tail runs through the end tag, so the list stays terminated. Going from 5 to 9 bytes
      // gives a delta of 10 - 6 = 4.
      std::memmove(base + tail + delta, base + tail, used - tail);
      if (delta > 0) std::memset(base + at + 4 + old_even, 0, static_cast<size_t>(delta));
      if (delta < 0) {
        resize(list, static_cast<uint32_t>(new_used));  // a failed shrink leaves slack only
        base = data_of(list);
      }
    }
    mgroup_put16(base + at + 2, length);
    value_at = at + 4;
  }
  // Without data the steps above decide the contents: a new entry is all zeros, a grown one keeps
  // its old bytes followed by zeros.
  if (source) std::memcpy(base + value_at, source, length);
  // When a 6-byte value becomes 5 bytes long, the pad position still holds an old value byte.
  if (new_even > length) base[value_at + length] = 0;
  return 1;
}

int32_t mgroup_set_handle(MemHandle list, uint16_t tag, MemHandle block, uint32_t length) {
  if (!block) return mgroup_set_value(list, tag, nullptr, 0, false);
  // The length may be less than the block but not more, so the copy stays inside it.
  if (pmem_is_discarded(block) || length > pmem_size(block)) return 0;
  PmemLock lock(block);
  return mgroup_set_value(list, tag, lock.data(), length, false);
}

int32_t mgroup_set_string(MemHandle list, uint16_t tag, const char* string) {
  size_t n = string ? std::strlen(string) : 0;
  if (n == 0) return mgroup_set_value(list, tag, nullptr, 0, false);
  // The terminating zero counts as part of the value, which leaves room for 65497 characters.
  if (n + 1 > MGROUP_MAX_VALUE) return 0;
  return mgroup_set_value(list, tag, string, static_cast<uint32_t>(n + 1), false);
}

int32_t mgroup_delete_tag(MemHandle list, uint16_t tag) {
  if (!list || tag == 0) return 0;
  uint32_t used = mgroup_repair(list);
  uint8_t* base = data_of(list);
  // A failed repair gives used 0, in which no tag is found, so that case also ends with 0.
  int64_t off = find_offset(base, used, tag);
  if (off < 0) return 0;
  uint32_t at = static_cast<uint32_t>(off);
  uint32_t entry = 4 + mgroup_even(mgroup_get16(base + at + 2));
  // The moved bytes include the end tag. The list is therefore complete before the resize, and a
  // failed shrink only leaves slack.
  std::memmove(base + at, base + at + entry, used - at - entry);
  resize(list, used - entry);
  return 1;
}

// On success the lock stays held, and the caller must release it through mgroup_unlock_value once
// done with the pointer.
uint8_t* mgroup_lock_value(MemHandle list, uint16_t tag, uint16_t* length) {
  if (length) *length = 0;
  auto* base = static_cast<uint8_t*>(pmem_lock(list));
  if (!base) return nullptr;
  int64_t off = find_offset(base, size_of(list), tag);
  if (off < 0) {
    pmem_unlock(list);
    return nullptr;
  }
  if (length) *length = mgroup_get16(base + off + 2);
  return base + off + 4;
}

void mgroup_unlock_value(MemHandle list, const void* value) {
  // A null value means mgroup_lock_value has already unlocked the list, so a second unlock would
  // be one too many.
  if (value) pmem_unlock(list);
}

uint16_t mgroup_enumerate(MemHandle list, MgroupCallback callback, void* context, int32_t* changed) {
  if (changed) *changed = 0;
  if (!callback) return 0;
  PmemLock lock(list);
  if (!lock) return 0;
  // The address and size are taken once for the whole walk, so a callback must not resize the list
  // or alter its headers.
  uint8_t* base = lock.data();
  uint16_t stopped = 0;
  mgroup_walk(base, size_of(list), [&](uint32_t off, uint16_t tag, uint16_t length) {
    MgroupControl control{0};
    int32_t go = callback(tag, base + off + 4, length, context, &control);
    // The flag is collected before the answer is tested, so a change made by the callback that
    // stops the walk still counts.
    if (changed) *changed |= control.changed;
    if (go) return true;
    stopped = tag;
    return false;
  });
  return stopped;
}
