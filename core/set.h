// KeySet and LongKeySet: small sets of keys kept in one movable block, which
// is also their stored form.
//
// KeySet:     u16 count, then count u16 keys.
// LongKeySet: u16 count, 2 reserved bytes, then count i32 keys from byte 4
//             (the key at position p lies at byte 4p).
// Both little-endian. Positions are 1-based, 0 means none. A set holds no
// duplicates when filled by set_add / set_add_long; the long form is also
// used by position (chunk lists). Blocks grow in place, keeping their
// handle, to the size the keys need rounded up to 128 bytes, and never
// beyond 65504 bytes. A count word larger than the block can hold (a
// damaged record) is read as the number of keys that fit.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// Answering 0 stops set_iterate / set_iterate_long.
using SetVisit = int (*)(uint16_t key, void* context);
using SetVisitLong = int (*)(int32_t key, void* context);
// Key comparisons for set_sort / set_sort_long: < 0, 0 or > 0.
using SetCompare = int (*)(uint16_t a, uint16_t b);
using SetCompareLong = int (*)(int32_t a, int32_t b);

// A zero-filled 128-byte block (an empty set of either form); 0 when out of memory.
MemHandle set_new();
void set_free(MemHandle set);
MemHandle set_copy(MemHandle set);
// No effect: the block is always read through its handle.
void set_lock(MemHandle set);
void set_unlock(MemHandle set);

// The count word, bounded by what the block holds as a KeySet; 0 for null.
uint32_t set_count(MemHandle set);
uint32_t set_byte_size(MemHandle set);       // 2 + 2 × count
uint32_t set_byte_size_long(MemHandle set);  // 4 + 4 × count
// Room for n keys; 0 when out of memory or beyond the size limit.
int set_reserve(MemHandle set, uint32_t n);
int set_reserve_long(MemHandle set, uint32_t n);

// 1 when the set holds the key; 0 for a null set.
int set_contains(MemHandle set, uint16_t key);
int set_contains_long(MemHandle set, int32_t key);
// Appends the key unless present; 1 when present or added, 0 when out of memory.
int set_add(MemHandle set, uint16_t key);
int set_add_long(MemHandle set, int32_t key);
// Removes the key, closing the gap; 1 when it was there.
int set_remove(MemHandle set, uint16_t key);
int set_remove_long(MemHandle set, int32_t key);
// Inserts at a position clamped to 1 … count + 1, without looking for an
// equal key; 1 or 0 (out of memory).
int set_insert_at(MemHandle set, uint32_t position, uint16_t key);
// The key at a position; 0 when out of range.
uint16_t set_get(MemHandle set, uint32_t position);
int32_t set_get_long(MemHandle set, uint32_t position);
// Stores the key at a position; a position beyond the count raises the
// count to it, the keys in between being 0. 1 or 0.
int set_put_long(MemHandle set, uint32_t position, int32_t key);
// Count 0; the block is kept.
void set_clear(MemHandle set);
// Removes from set every key of other.
void set_subtract(MemHandle set, MemHandle other);
// Direction 1 visits from position 1 forward, any other value from the last
// backward, until visit answers 0; returns that key's position, 0 when all
// were visited.
uint32_t set_iterate(MemHandle set, SetVisit visit, void* context, int direction);
uint32_t set_iterate_long(MemHandle set, SetVisitLong visit, void* context, int direction);
void set_sort(MemHandle set, SetCompare compare);
void set_sort_long(MemHandle set, SetCompareLong compare);
