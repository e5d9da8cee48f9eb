// The record API: every module reads and writes stored data by RecordKey
// through here. A record is loaded into a movable block and locked while it
// is used, then released; released clean records stay cached until the LRU
// list or the memory budget evicts them. Written records go to the file at
// once or wait in the cache until the next save, by the crash-safety rules
// of the open file (rmhnd).
//
// Invariants: a record that is locked, unwritten or reserved is never
// evicted; a write that cannot be carried out reports an error and leaves
// the caller its block; the store's last error is set by every load, write,
// open, close and save (0 on success).
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/rmfmt.h"
#include "core/rmhnd.h"
#include "platform/pmem.h"

// Placement modes.
constexpr int32_t RECORD_PLACE_STORE = 0;    // write now when written through, else at the save
constexpr int32_t RECORD_PLACE_RESERVE = 1;  // take the space only
constexpr int32_t RECORD_PLACE_NOW = 2;      // write at once

// Cache states a placement leaves (the cache entry flags).
constexpr uint8_t RECORD_STATE_CLEAN = 0;
constexpr uint8_t RECORD_STATE_UNWRITTEN = 1;
constexpr uint8_t RECORD_STATE_RESERVED = 2;

// The store's last error.
ErrorCode record_last_error();
ErrorCode record_set_last_error(ErrorCode code);  // returns code

// Allocates the cache tables; 1 on success, 0 when out of memory. Measures
// the memory budget when none has been set.
int32_t record_init_cache();

int32_t record_get_size(RecordKey key);
MemHandle record_load(RecordKey key);
void record_release(RecordKey key, int32_t all);
MemHandle record_detach(RecordKey key);
// Detaches several records at once, each as record_detach would: blocks[i]
// receives the caller's own block of keys[i] (0 for a missing or reserved
// record). Cached records come from the cache (unwritten ones as copies);
// the others are read from their files in position order, records that
// lie end to end or with gaps of at most RECORD_READ_GAP bytes in one read
// of at most RECORD_READ_RUN bytes. On failure no block is handed out and
// the error is returned (also as the last error); no record is taken from
// the cache before every read has been made.
constexpr int32_t RECORD_READ_GAP = 4096;
constexpr int32_t RECORD_READ_RUN = 1 << 20;
ErrorCode record_detach_many(const RecordKey* keys, int32_t count, MemHandle* blocks);
// Stores length bytes of block as the record (the cache takes the block on
// success). A null block deletes the record. 160 for a closed slot, record
// number 0, a discarded block or a length outside the block.
ErrorCode record_write(RecordKey key, MemHandle block, int32_t length);
int32_t record_reserve_space(RecordKey key, int32_t length);
void record_delete(RecordKey key);
uint16_t record_find_free_number(RecordKey key);
uint16_t record_new_id(RecordKey key);
MemHandle record_get_cached(RecordKey key);
// How many holders have the cached record locked (0 when it is not cached).
int32_t record_lock_count(RecordKey key);
int32_t record_replace_cached(RecordKey key, MemHandle block);
int32_t record_set_write_through(RecordKey key, int32_t flag);

// Places a record's data and updates its directory entry and cache state;
// *old_length receives the entry's length before.
ErrorCode record_place(RecordKey key, MemHandle block, int32_t length, int32_t mode, int32_t* old_length);
// The placement of one entry (a record's, or the directory's own): chooses
// the position, writes or holds the data, moves the used end, gives old own
// space back and updates the entry. *state receives the cache state.
ErrorCode record_place_data(RecordFileSlot* s, RecordDirEntry* entry, const void* data, int32_t length,
                            int32_t mode, bool fixed, uint8_t* state);
