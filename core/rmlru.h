// The record cache tables: a hash table of 1024 entries (one per bucket)
// with an overflow pool, and the least-recently-used list of released clean
// records that may be evicted.
//
// Invariants:
// - an entry on the LRU list has a block, no lock and is neither unwritten
//   nor reserved; its block is marked discardable;
// - entries never move except when a hash-table entry is removed while its
//   chain goes on: the next entry of the chain moves into it (its LRU links
//   repointed). An entry number must be looked up again after anything that
//   can evict or remove;
// - the cached-bytes total is the sum of the directory lengths of the
//   records that have an entry.
#pragma once

#include <cstdint>

#include "core/rmfmt.h"
#include "platform/pmem.h"

// One cached record. The lock count is 13 bits wide beside the three flags,
// so that 8191 nested loads are counted; one more is an internal error,
// never a wrap that would free a block in use.
struct RecordCacheEntry {
  RecordKey key;  // 0: free
  MemHandle block;
  uint16_t flags : 3;
  uint16_t lock_count : 13;
  uint16_t next;   // next entry of the bucket's chain
  uint16_t newer;  // LRU neighbours
  uint16_t older;
};
static_assert(sizeof(RecordCacheEntry) == 16, "a cache entry is 16 bytes");

constexpr uint8_t RMLRU_UNWRITTEN = 0x01;
constexpr uint8_t RMLRU_RESERVED = 0x02;
constexpr uint8_t RMLRU_ON_LIST = 0x04;
constexpr uint16_t RMLRU_MAX_LOCKS = 8191;

constexpr int32_t RMLRU_BUCKETS = 1024;
constexpr int32_t RMLRU_POOL_STEP = 100;  // the first pool, and the least growth
constexpr int32_t RMLRU_POOL_MAX = 4000;  // 4000 x 16 bytes stays within a 65504-byte block
constexpr int32_t RMLRU_DEFAULT_LIMIT = 500;
constexpr int32_t RMLRU_MAX_LIMIT = 1000;

// Tables.
int32_t rmlru_init();
// Frees every cached block and the tables.
void rmlru_free();

// The locked tables (null until rmlru_init): the hash-table entries 1 ...
// 1024 and the overflow entries from 1025. Owned by rmlru.cpp; read by the
// lookups below, which every record access makes and so are inline.
struct RmlruTables {
  RecordCacheEntry* hash = nullptr;
  RecordCacheEntry* pool = nullptr;
};
extern RmlruTables rmlru_tables;
constexpr uint16_t RMLRU_FIRST_OVERFLOW = RMLRU_BUCKETS + 1;

inline bool rmlru_ready() { return rmlru_tables.hash != nullptr || rmlru_init() != 0; }

// The bucket's entry number (1 ... 1024) of a key.
inline uint16_t rmlru_bucket(RecordKey key) {
  int32_t slot = rmfmt_key_slot(key);
  int32_t number = rmfmt_key_number(key);
  // Unsigned: the remainder is a mask (slots are 1 ... 25, so the value is
  // never negative for a key of an open file).
  return static_cast<uint16_t>(static_cast<uint32_t>((slot - 1) * 64 + number) % RMLRU_BUCKETS + 1);
}

inline RecordCacheEntry* rmlru_entry(uint16_t n) {
  if (n >= 1 && n <= RMLRU_BUCKETS) return rmlru_tables.hash + (n - 1);
  return rmlru_tables.pool + (n - RMLRU_FIRST_OVERFLOW);
}

// The entry number of a cached key, or 0.
inline uint16_t rmlru_find(RecordKey key) {
  if (!rmlru_tables.hash || !key) return 0;
  // The chain starts at the bucket's hash-table entry (free when nothing
  // of the bucket is cached) and goes on through overflow entries.
  uint16_t n = rmlru_bucket(key);
  const RecordCacheEntry* e = rmlru_entry(n);
  if (e->key == key) return n;
  if (!e->key) return 0;
  while ((n = e->next) != 0) {
    e = rmlru_entry(n);
    if (e->key == key) return n;
  }
  return 0;
}

// Highest entry number in use by the tables (for walks over every entry).
uint16_t rmlru_last_entry();
// A new zeroed entry for the key; 0 when none can be had (after evicting
// what could be evicted).
uint16_t rmlru_insert(RecordKey key);
// Removes an entry (its block is the caller's); returns the number of the
// entry that moved into n, or 0.
uint16_t rmlru_remove(uint16_t n);
// Puts a released clean record on the list as the newest (evicting the
// oldest first when the list is over its limit).
void rmlru_append(uint16_t n);
// rmlru_append of each key's entry in turn (none of them on the list),
// with the same evictions: those that would evict an entry appended just
// before it in the run discard that entry at once instead of listing it.
// lengths[i] is the directory length of keys[i].
void rmlru_append_run(const RecordKey* keys, const int64_t* lengths, int32_t count);
void rmlru_unlink(uint16_t n);
// Evicts at most n records (0: all on the list), only of one slot (0: any),
// only discarded blocks, until bytes are freed (0: no byte amount). Returns
// the count; *freed receives the bytes.
int32_t rmlru_evict(int32_t n, int32_t slot, bool discarded_only, int64_t bytes, int64_t* freed);
// Frees the block and entry of an entry, taking its length off the total.
// Returns the number that moved into n, or 0.
uint16_t rmlru_discard_entry(uint16_t n);
// Drops the slot's entries: all of them, or only those neither locked nor
// unwritten.
void rmlru_drop_slot(int32_t slot, bool only_clean);

void rmlru_set_limit(int32_t n);
int32_t rmlru_get_limit();
int32_t rmlru_count();
int32_t rmlru_evict_all();
int32_t rmlru_evict_discarded();
int32_t rmlru_evict_for_memory();
int32_t rmlru_drop_record(RecordKey key);
int64_t rmlru_cached_lru_bytes();

// The cached-bytes total.
int64_t rmlru_total_bytes();
void rmlru_add_bytes(int64_t delta);
