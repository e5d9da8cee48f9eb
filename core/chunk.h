// Chunk lists: a datum too large or too independent for a property list (a
// sound, a movie, a button's state images) is stored as a series of
// records, its chunks, named in order by a ChunkList together with their
// owner. A ChunkList is a LongKeySet block used by position:
//   0  u16 count of entries (1 + number of chunks)   2  reserved
//   4  entry 1, i32 owner: world << 16 | owning node index (0: no owner yet)
//   8 + 4 (n - 1)  entry n + 1: record number of chunk n in the owner's
//      world (low 16 bits); 0 for a chunk that has no record yet
// The block is stored unchanged (4 + 4 x count bytes) as property 35 of the
// owning icon. Chunk numbers n are 1-based.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/rmfmt.h"
#include "platform/pmem.h"

// A new list whose owner entry is world << 16; null when out of memory.
MemHandle chunk_new_list(int32_t world);
void chunk_free_list(MemHandle list);
int32_t chunk_get_owner(MemHandle list);
void chunk_set_owner(MemHandle list, int32_t owner);
// count - 1 (0 for an empty block).
int32_t chunk_count(MemHandle list);
// 4 + 4 x count.
int32_t chunk_list_size(MemHandle list);
int32_t chunk_total_size(MemHandle list);
// Record length of chunk n; 0 when it has none.
int32_t chunk_size(MemHandle list, int32_t n);
// record_load of chunk n (locked until chunk_release).
MemHandle chunk_load(MemHandle list, int32_t n);
// A block the caller owns with chunk n's data and its size; null when missing.
MemHandle chunk_take_copy(MemHandle list, int32_t n, int32_t* size);
void chunk_release(MemHandle list, int32_t n);
// Releases chunk n and drops its record from the cache.
void chunk_purge(MemHandle list, int32_t n);
// Stores the block as chunk n (taking the first free record number of the
// owner's world from 2 when the chunk has none); the store takes the block
// and the record stays locked once. 0 or an ErrorCode.
ErrorCode chunk_write_chunk(MemHandle list, int32_t n, MemHandle block, int32_t length);
// Deletes every chunk record and empties the list, keeping its owner.
void chunk_delete_all(MemHandle list);
// Copies every chunk into new records of the target world; *out gets the
// new list (null for a list without chunks, or on error).
ErrorCode chunk_copy_list(MemHandle list, int32_t target_world, MemHandle* out);
// The 32-bit checksum of the chunk data: for each entry from the owner
// entry on, the record of its low 16 bits in the owner's world, when longer
// than 4 bytes, adds its first (length - 1) / 4 little-endian u32 words.
uint32_t chunk_checksum(MemHandle list);

