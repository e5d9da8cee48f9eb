// DynArray: a growable array of fixed-size elements in one movable block,
// with linear and halving searches by a key specification.
//
// The header is a plain struct owned by the caller; the block belongs to the
// header. Positions are 1-based, 0 means none. Invariants: elements lie
// `stride` bytes apart (the smallest power of two not below the element
// size), count × stride never exceeds the block's size, and `data` is the
// block's address exactly while lock_count is above 0.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// Key specification: the kind in the high 16 bits, the key's byte offset
// within the element in the low 16 bits.
constexpr uint32_t WBS_KEY_BYTE = 1;       // one unsigned byte
constexpr uint32_t WBS_KEY_U16 = 2;        // u16, compared by difference
constexpr uint32_t WBS_KEY_U32 = 4;        // u32
constexpr uint32_t WBS_KEY_THREE_U16 = 6;  // three u16 in order, by difference
// Any other kind compares that many bytes as unsigned bytes.
constexpr uint32_t wbs_key_spec(uint32_t kind, uint32_t offset) { return (kind << 16) | (offset & 0xFFFFu); }

// Replaces the key comparison for every kind but WBS_KEY_U16.
using WbsCompare = int (*)(const void* a, const void* b, uint32_t key_spec);
// Called by wbs_insert_sorted when an equal element is already stored.
using WbsMerge = void (*)(void* new_element, void* existing, uint32_t key_spec);
// Called by wbs_for_each; answering 0 stops the walk.
using WbsVisit = int (*)(void* element, void* context);

struct DynArray {
  uint32_t count = 0;
  uint32_t element_size = 0;  // at most 65535
  uint32_t stride = 0;
  uint16_t stride_shift = 0;
  uint32_t lock_count = 0;
  WbsCompare compare = nullptr;
  MemHandle block = 0;
  unsigned char* data = nullptr;
};

constexpr uint32_t WBS_MAX_ELEMENT_SIZE = 65535;

// Sets the header and gives it an empty 8-byte block; 0 when out of memory
// or the element size is above 65535.
int wbs_create(DynArray* array, uint32_t element_size, WbsCompare compare);
void wbs_init_empty(DynArray* array);
// Takes over a block holding count elements (fewer when the block is too
// small for count). 1 when the array now has the block.
int wbs_attach(DynArray* array, uint32_t element_size, WbsCompare compare, MemHandle block, uint32_t count);
// Shrinks the block to count × stride and hands it over; the header is cleared.
void wbs_detach(DynArray* array, MemHandle* out_block, uint32_t* out_count);
// The array becomes a copy of source with its own block; 0 when out of memory.
int wbs_copy(DynArray* array, const DynArray* source);
void wbs_free(DynArray* array);
// Count 0, the block shrunk to 8 bytes.
void wbs_clear(DynArray* array);
int wbs_is_valid(const DynArray* array);
uint32_t wbs_count(const DynArray* array);
// Nested lock; the first one fixes `data`. Returns the new lock count (0
// when there is no block to lock).
uint32_t wbs_lock(DynArray* array);
// Ends one wbs_lock; the last one drops `data`. Returns the new lock count.
uint32_t wbs_unlock(DynArray* array);
// Address of element n of a locked array; null when unlocked or n is 0 or
// beyond the count.
void* wbs_element_ptr(const DynArray* array, uint32_t n);
// Copies element n out; 0 when out of range.
int wbs_get(const DynArray* array, uint32_t n, void* out);
// Appends a copy; returns the new count, 0 when out of memory.
uint32_t wbs_append(DynArray* array, const void* element);
// Inserts a copy at position n (clamped to 1 … count + 1); 1 or 0.
int wbs_insert(DynArray* array, uint32_t n, const void* element);
// Removes element n; 0 when out of range.
int wbs_delete(DynArray* array, uint32_t n);
// Visits the elements in order until visit answers 0; returns that
// element's position, 0 when every element was visited.
uint32_t wbs_for_each(DynArray* array, WbsVisit visit, void* context);

// Linear search for an element equal in the key; copies it to out (when
// given) and returns its position, 0 when none.
uint32_t wbs_find(const DynArray* array, const void* key, void* out, uint32_t key_spec);
// Linear search; the match is copied into element and removed. Returns its
// former position or 0.
uint32_t wbs_find_delete(DynArray* array, void* element, uint32_t key_spec);
// Sorts ascending by the key.
void wbs_sort(DynArray* array, uint32_t key_spec);
// Searches by halving in an array sorted by the key.
uint32_t wbs_find_sorted(const DynArray* array, const void* key, void* out, uint32_t key_spec);
// The address of the match (valid while the array is locked, or until its
// next change); null when none.
void* wbs_find_sorted_ptr(const DynArray* array, const void* key, uint32_t key_spec);
uint32_t wbs_delete_sorted(DynArray* array, void* element, uint32_t key_spec);
// Inserts in key order and returns the position; an equal element is merged
// by merge or, without one, exchanged with the caller's (which then holds
// the old one). 0 when out of memory.
uint32_t wbs_insert_sorted(DynArray* array, void* element, WbsMerge merge, uint32_t key_spec);
// The key comparison: the array's callback for every kind but WBS_KEY_U16
// when one is set; otherwise -1, 0 or 1, or the difference for kinds
// WBS_KEY_U16 and WBS_KEY_THREE_U16. Only bytes inside the element are read.
int wbs_compare(const DynArray* array, const void* a, const void* b, uint32_t key_spec);
// Sets element size, stride and shift; 0 for a size above 65535. The count
// is cut to what the block holds at the new stride.
int wbs_set_element_size(DynArray* array, uint32_t size);
