// Display lists; see dmlist.h. The block's bytes are reached through the
// memory table while the list is locked; growing a locked list lets the
// block move (the list's own lock is lifted around the resize), which is why
// callers find members again after adding one.
#include "graphics/dmlist.h"

#include <cstring>

#include "graphics/groupobj.h"

namespace {

// Object ids: one counter for every list of the program.
int32_t g_next_id = 1;
// Moves, shifts and frees of any list (dmlist_change_count).
uint32_t g_dmlist_changes = 0;

// Groups nest no deeper than this in a search; a deeper chain can only come
// from damaged data, and the search stops there rather than recursing on.
constexpr int kMostNesting = 64;

uint16_t dmlist_get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void dmlist_put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

// The record's size rounded up to even, or 0 when it cannot be a member.
int32_t rounded_size(const uint8_t* record) {
  int32_t size = static_cast<int16_t>(dmlist_get16(record));
  if (size < DMLIST_MIN_MEMBER) return 0;
  size += size & 1;
  return size <= INT16_MAX ? size : 0;
}

// Copies a record of original_size bytes into a member of size bytes (one
// more when the size was rounded: that byte is zeroed, never read from the
// caller) and gives it the rounded size.
void place_record(uint8_t* member, const uint8_t* record, int32_t original_size, int32_t size) {
  std::memcpy(member, record, static_cast<size_t>(original_size));
  if (size > original_size) member[original_size] = 0;
  dmlist_put16(member, static_cast<uint16_t>(size));
  dmlist_put16(member + size, static_cast<uint16_t>(size));
}

// Fills a reserved member with the record, tells the caller the rounded
// size, gives the member a new id and lifts the reservation's lock.
int32_t take_record(DisplayList* list, uint8_t* member, uint8_t* record, int32_t original, int32_t size) {
  place_record(member, record, original, size);
  dmlist_put16(record, static_cast<uint16_t>(size));
  int32_t id = dmlist_next_id();
  dmlist_set_member_id(member, id);
  dmlist_unlock(list);
  return id;
}

uint8_t* find_in(const DisplayList* list, int32_t id, int depth);

// Searches a group's nested list, leaving its lock count as it was.
uint8_t* find_in_group(uint8_t* member, int32_t id, int depth) {
  DisplayList* nested = groupobj_nested_list(member);
  if (!nested || !nested->block || depth >= kMostNesting) return nullptr;
  if (!dmlist_lock(nested)) return nullptr;
  uint8_t* found = find_in(nested, id, depth + 1);
  dmlist_unlock(nested);
  return found;
}

uint8_t* find_in(const DisplayList* list, int32_t id, int depth) {
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    if (dmlist_member_id(m) == id) return m;
    if (uint8_t* inner = find_in_group(m, id, depth)) return inner;
  }
  return nullptr;
}

// Resizes the block to bytes, lifting the list's lock for the resize so
// that the block may move.
bool resize_block(DisplayList* list, uint32_t bytes) {
  ++g_dmlist_changes;
  bool locked = list->lock_count > 0;
  if (locked) pmem_unlock(list->block);
  bool ok = pmem_resize(list->block, bytes, PMEM_ZEROINIT);
  if (locked) pmem_lock(list->block);
  return ok;
}

}  // namespace

int16_t dmlist_member_size(const uint8_t* member) { return static_cast<int16_t>(dmlist_get16(member)); }

int32_t dmlist_member_id(const uint8_t* member) {
  int32_t id;
  std::memcpy(&id, member + 2, sizeof id);
  return id;
}

void dmlist_set_member_id(uint8_t* member, int32_t id) { std::memcpy(member + 2, &id, sizeof id); }

void dmlist_init(DisplayList* list) { *list = DisplayList{}; }

MemHandle dmlist_create_block(DisplayList* list) {
  MemHandle block = pmem_alloc(DMLIST_EMPTY_USED, PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) return 0;
  list->block = block;
  list->data = 0;
  list->used = DMLIST_EMPTY_USED;
  list->lock_count = 0;
  return block;
}

void dmlist_free(DisplayList* list) {
  ++g_dmlist_changes;
  if (list->block) {
    if (list->lock_count > 0) pmem_unlock(list->block);
    pmem_free(list->block);
  }
  dmlist_init(list);
}

uint8_t* dmlist_lock(DisplayList* list) {
  if (!list->block) return nullptr;
  if (list->lock_count == 0) {
    if (!pmem_lock(list->block)) return nullptr;
    list->data = list->block;
  }
  ++list->lock_count;
  return dmlist_data(list);
}

int32_t dmlist_unlock(DisplayList* list) {
  if (list->lock_count <= 0) return 0;
  if (--list->lock_count == 0) {
    pmem_unlock(list->block);
    list->data = 0;
  }
  return list->lock_count;
}

uint8_t* dmlist_data(const DisplayList* list) {
  if (!list->block || list->lock_count <= 0) return nullptr;
  return static_cast<uint8_t*>(pmem_address(list->block));
}

uint8_t* dmlist_first(const DisplayList* list) {
  uint8_t* data = dmlist_data(list);
  if (!data || list->used <= DMLIST_EMPTY_USED) return nullptr;
  return data + 2;
}

uint8_t* dmlist_last(const DisplayList* list) {
  uint8_t* data = dmlist_data(list);
  if (!data || list->used <= DMLIST_EMPTY_USED) return nullptr;
  uint8_t* trailing = data + list->used - 4;
  return trailing - dmlist_get16(trailing);
}

uint8_t* dmlist_next(uint8_t* member) {
  uint8_t* next = member + dmlist_member_size(member) + 2;
  return dmlist_get16(next) == 0 ? nullptr : next;
}

uint8_t* dmlist_prev(uint8_t* member) {
  uint16_t below = dmlist_get16(member - 2);
  return below == 0 ? nullptr : member - 2 - below;
}

uint8_t* dmlist_find_top_level(const DisplayList* list, int32_t id) {
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    if (dmlist_member_id(m) == id) return m;
  }
  return nullptr;
}

uint8_t* dmlist_find_member(const DisplayList* list, int32_t id) { return find_in(list, id, 0); }

bool dmlist_grow(DisplayList* list, uint32_t bytes) {
  if (!list->block && !dmlist_create_block(list)) return false;
  uint64_t need = static_cast<uint64_t>(list->used) + bytes;
  if (need > UINT32_MAX) return false;
  if (pmem_size(list->block) >= need) return true;
  return resize_block(list, static_cast<uint32_t>(need));
}

bool dmlist_reserve(DisplayList* list, uint32_t bytes) { return dmlist_grow(list, bytes); }

uint8_t* dmlist_reserve_member(DisplayList* list, int32_t size) {
  if (size < DMLIST_MIN_MEMBER || (size & 1) || size > INT16_MAX) return nullptr;
  if (!dmlist_grow(list, static_cast<uint32_t>(size) + 2)) return nullptr;
  uint8_t* data = dmlist_lock(list);
  if (!data) return nullptr;
  uint8_t* start = data + list->used - 2;
  dmlist_put16(start, static_cast<uint16_t>(size));
  dmlist_put16(start + size, static_cast<uint16_t>(size));
  dmlist_put16(start + size + 2, 0);
  list->used += static_cast<uint32_t>(size) + 2;
  return start;
}

int32_t dmlist_append(DisplayList* list, uint8_t* record) {
  int32_t original = dmlist_member_size(record);
  int32_t size = rounded_size(record);
  if (!size) return 0;
  uint8_t* member = dmlist_reserve_member(list, size);
  if (!member) return 0;
  return take_record(list, member, record, original, size);
}

int32_t dmlist_insert_before(DisplayList* list, int32_t id, uint8_t* record) {
  int32_t original = dmlist_member_size(record);
  int32_t size = rounded_size(record);
  if (!size) return 0;
  uint32_t old_used = list->used < DMLIST_EMPTY_USED ? DMLIST_EMPTY_USED : list->used;
  uint8_t* member = dmlist_reserve_member(list, size);
  if (!member) return 0;
  uint8_t* data = dmlist_data(list);
  if (uint8_t* above = dmlist_find_top_level(list, id); above && above < member) {
    uint32_t position = static_cast<uint32_t>(above - data);
    // The reservation already wrote the new end mark over the old one:
    // only the members above the position move up.
    dmlist_open_gap(list, position, static_cast<uint32_t>(size) + 2, old_used - 2);
    member = data + position;
  }
  return take_record(list, member, record, original, size);
}

uint8_t* dmlist_duplicate(DisplayList* list, int32_t id) {
  uint8_t* member = dmlist_find_top_level(list, id);
  if (!member) return nullptr;
  int32_t size = dmlist_member_size(member);
  uint8_t* copy = dmlist_reserve_member(list, size);
  if (!copy) return nullptr;
  member = dmlist_find_top_level(list, id);  // the block may have moved
  std::memcpy(copy, member, static_cast<size_t>(size));
  dmlist_set_member_id(copy, dmlist_next_id());
  dmlist_unlock(list);
  return copy;
}

void dmlist_open_gap(DisplayList* list, uint32_t position, uint32_t gap, uint32_t old_used) {
  uint8_t* data = dmlist_lock(list);
  if (!data) return;
  if (position < old_used && static_cast<uint64_t>(old_used) + gap <= pmem_size(list->block)) {
    ++g_dmlist_changes;
    std::memmove(data + position + gap, data + position, old_used - position);
  }
  dmlist_unlock(list);
}

void dmlist_remove_bytes(DisplayList* list, uint32_t position, uint32_t count) {
  uint8_t* data = dmlist_lock(list);
  if (!data) return;
  if (static_cast<uint64_t>(position) + count <= list->used) {
    ++g_dmlist_changes;
    std::memmove(data + position, data + position + count, list->used - position - count);
    list->used -= count;
  }
  dmlist_unlock(list);
}

MemHandle dmlist_compact(DisplayList* list) {
  if (!list->block) return 0;
  return resize_block(list, list->used) ? list->block : 0;
}

int32_t dmlist_next_id() {
  // A counter restored as 0 or less, or run to the end of its range, starts
  // again at 1: 0 must never name a member.
  if (g_next_id <= 0) g_next_id = 1;
  int32_t id = g_next_id;
  g_next_id = id == INT32_MAX ? 1 : id + 1;
  return id;
}

void dmlist_set_next_id(int32_t value) { g_next_id = value; }

uint32_t dmlist_change_count() { return g_dmlist_changes; }

uint8_t* dmlist_member_again(const DisplayList* list, uint8_t* member, int32_t id, uint32_t changes) {
  if (!dmlist_data(list)) return nullptr;
  if (changes == g_dmlist_changes) return member;
  return dmlist_find_top_level(list, id);
}
