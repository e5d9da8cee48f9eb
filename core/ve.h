// OffsetBlock: n elements of variable, even size behind a table of n + 1
// offsets, in one movable block; the stored form of node chunks (u16
// offsets) and property chunks (u32 offsets).
//
//   offset table  n + 1 little-endian offsets; offset 0 is the table's own
//                 size ((n + 1) × 2 or × 4)
//   elements      element i (0-based) occupies [offset i, offset i + 1)
// Offset n is the used size of the block; a u32-form block changed by
// ve_replace_long_sound with room may be bigger (room kept for growing). The u16 form keeps within 65504 bytes. A table read from a stored block is checked before use (offset 0 a
// whole table inside the block, offsets never decreasing, offset n within
// the block); a block that fails the check is refused by every operation.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

// A zero-filled block of n elements, the first k of which have the given
// size (raised to even) and the rest are empty. Null when out of memory or
// too big (the u16 form's limit is 65504 bytes).
MemHandle ve_new_short(int32_t n, int32_t k, int32_t size);
MemHandle ve_new_long(int32_t n, int32_t k, int32_t size);

// Gives element i new contents: length raised to even with a zero pad byte;
// later elements move by the change in size and offsets i + 1 … n change by
// it. Null data means length 0. 1 on success; 0 (block unchanged) when i is
// out of range, the table is damaged or the block would pass 65504 bytes.
int ve_replace_short(MemHandle block, int32_t i, const void* data, int32_t length);
// The same for the u32 form, the contents taken from the first length bytes
// of source (a null source means length 0). Returns the block's handle, null
// (block unchanged) on failure, including a length beyond the source block.
MemHandle ve_replace_long(MemHandle block, int32_t i, MemHandle source, int32_t length);
// The same with the contents taken from length bytes of data (null data
// means length 0), which may lie inside the block.
MemHandle ve_replace_long_bytes(MemHandle block, int32_t i, const void* data, int32_t length);
// The same for a block whose table was checked when it came in and that
// nothing but ve has changed since: the table is not walked again. With
// room, for a run of changes, the block keeps room for growing behind its
// used size (half as much again) and gives it back once less than half
// of the block is used.
MemHandle ve_replace_long_sound(MemHandle block, int32_t i, const void* data, int32_t length, bool room);

// The same change without the contents: element i of such a block gets
// room for length bytes (raised to even with a zero pad byte), which the
// caller fills. Returns where the element starts, valid until the block
// changes; null (block unchanged) on failure.
unsigned char* ve_resize_element_sound(MemHandle block, int32_t i, int32_t length, bool room);

// A new block holding a copy of element i of a u32-form block; null for an
// empty element, an index out of range, a damaged table or no memory.
MemHandle ve_copy_element(MemHandle block, int32_t i);
