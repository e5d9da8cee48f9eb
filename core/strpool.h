// StringPool: zero-terminated strings end to end in one movable block,
// each addressed by its byte offset. The block is also the stored form of
// the pool (the title heap and the link-name heap are records of it).
//
// Block layout (little-endian):
//   0  u32  reserved, 0
//   4  u32  used length: 8 + bytes of strings
//   8  ...  the strings; a string's offset is at least 8
// Beyond the used length the block keeps slack: 2048 bytes at creation and
// after every growth. Inserting, deleting or resizing a string moves every
// later string, so holders of offsets adjust them by the change the
// operation reports. A stored used length outside 8 … block size is read as
// clamped into that range, and a string that runs to the used length
// without a zero ends there, so no operation reads outside the block.
#pragma once

#include <cstdint>

#include "platform/pmem.h"

struct StringPool {
  MemHandle block = 0;
  unsigned char* data = nullptr;  // the block's address while locked
  uint16_t lock_count = 0;
  // A pool that keeps a gap (strpool_keep_gap) may hold, in memory only,
  // `gap` spare bytes at offset `gap_at` of the block, before the strings
  // from that offset on: an edit moves only the strings between the gap
  // and the edit instead of every later one. The header's used length
  // never counts the gap, and the gap is closed whenever the block is
  // handed out (locked, detached or compacted for storing).
  bool keeps_gap = false;
  uint32_t gap_at = 0;
  uint32_t gap = 0;
};

// First string offset: the 8-byte header comes before.
constexpr uint32_t STRPOOL_FIRST_OFFSET = 8;

// A new block of (source size + 2056) zero bytes with the source's raw
// strings (no header) copied to offset 8; source may be 0. The pool's
// previous block, if any, is not freed. 1, or 0 when out of memory.
int strpool_init(StringPool* pool, MemHandle source);
// Uses a block as loaded from a record (the pool is left unlocked).
void strpool_attach(StringPool* pool, MemHandle block);
// Returns the block (no longer locked by the pool) and clears the pool.
MemHandle strpool_detach(StringPool* pool);
void strpool_free(StringPool* pool);
int strpool_is_valid(const StringPool* pool);
// Nested lock; returns the block's address (null when there is none).
void* strpool_lock(StringPool* pool);
void strpool_unlock(StringPool* pool);
// 8 for an empty pool; 0 when the pool has no block.
uint32_t strpool_used_length(const StringPool* pool);
// Length of the string at the offset with its zero; 0 for an offset outside
// 8 … used length − 1.
uint32_t strpool_string_size(const StringPool* pool, uint32_t offset);
// Shrinks the block to the used length and returns it; 0 on failure.
MemHandle strpool_compact(StringPool* pool);
// Inserts the string and its zero at the offset (at the end for an offset
// below 8 or beyond the used length); returns the string's offset, 0 on
// failure.
uint32_t strpool_add(StringPool* pool, const char* string, uint32_t offset = 0);
// Copies the string, truncated to the buffer and always terminated; "" for
// an invalid offset. Returns the characters copied.
uint32_t strpool_get(const StringPool* pool, uint32_t offset, char* buffer, uint32_t size);
// Removes the string; returns the bytes removed, 0 for an invalid offset.
uint32_t strpool_delete(StringPool* pool, uint32_t offset);
// Replaces the string in place; returns new length − old length, 0 for an
// invalid offset or when memory is short (nothing changed then).
int32_t strpool_replace(StringPool* pool, uint32_t offset, const char* string);
// Move the bytes from the offset to the used length up by n (the gap left
// at the offset is zero-filled) / down by n (the n bytes before the offset
// are dropped), adjusting the used length. 1, or 0 for a range outside
// 8 … used length or when memory is short.
int strpool_open_gap(StringPool* pool, uint32_t offset, uint32_t n);
int strpool_close_gap(StringPool* pool, uint32_t offset, uint32_t n);
// Lets the pool keep a gap where it was last edited (for a pool edited at
// many places, such as the title heap). Every answer stays that of the
// pool without one; only the block's size may differ.
void strpool_keep_gap(StringPool* pool);
