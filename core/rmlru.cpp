// The record cache tables and the LRU list. The hash table and the overflow
// pool are movable blocks kept locked, so that entry addresses hold until
// the pool grows; entry numbers are the stable names (hash entries 1 ...
// 1024, overflow entries from 1025).
#include "core/rmlru.h"

#include <algorithm>
#include <cstring>

#include "core/errcode.h"
#include "core/mem32.h"
#include "core/record.h"
#include "core/rmdir.h"
#include "platform/pinvariant.h"

RmlruTables rmlru_tables;

namespace {

MemHandle g_hash = 0;
MemHandle g_pool = 0;
int32_t g_pool_capacity = 0;  // entries allocated in the pool
int32_t g_pool_used = 0;      // entries ever handed out (free ones are on the free list)
uint16_t g_free = 0;          // free list of overflow entries, through next

uint16_t g_oldest = 0;
uint16_t g_newest = 0;
int32_t g_lru_count = 0;
int32_t g_limit = RMLRU_DEFAULT_LIMIT;
int64_t g_cached_bytes = 0;

constexpr uint16_t kFirstOverflow = RMLRU_FIRST_OVERFLOW;

bool grow_pool_to(int32_t capacity) {
  size_t bytes = static_cast<size_t>(capacity) * sizeof(RecordCacheEntry);
  bool grown = true;
  if (!g_pool) {
    g_pool = pmem_alloc(bytes, PMEM_MOVABLE | PMEM_ZEROINIT);
    if (!g_pool) return false;
  } else {
    // The block is kept locked; it may move only while it grows.
    pmem_unlock(g_pool);
    grown = pmem_resize(g_pool, bytes, PMEM_ZEROINIT);
  }
  rmlru_tables.pool = static_cast<RecordCacheEntry*>(pmem_lock(g_pool));
  if (grown) g_pool_capacity = capacity;
  return grown;
}

// A filling cache doubles its pool, so that it grows in few steps; when the
// larger block cannot be had, it grows by one step.
bool grow_pool() {
  if (g_pool_capacity >= RMLRU_POOL_MAX) return false;
  const int32_t step = std::min(g_pool_capacity + RMLRU_POOL_STEP, RMLRU_POOL_MAX);
  const int32_t doubled = std::min(g_pool_capacity * 2, RMLRU_POOL_MAX);
  return (doubled > step && grow_pool_to(doubled)) || grow_pool_to(step);
}

// The directory length of a cached record, as the cached-bytes total counts
// it.
int64_t directory_length(RecordKey key) {
  RecordDirEntry entry{};
  return rmdir_get_entry(key, &entry, nullptr) ? static_cast<int64_t>(entry.length) : 0;
}

// The list's ends agree with its count.
bool rmlru_ends_agree() { return g_lru_count >= 0 && (g_lru_count == 0) == (g_oldest == 0) && (g_oldest == 0) == (g_newest == 0); }

void link_newest(uint16_t n) {
  RecordCacheEntry* e = rmlru_entry(n);
  PINVARIANT(!(e->flags & RMLRU_ON_LIST), "a record is listed once");
  PINVARIANT(e->block && e->lock_count == 0 && !(e->flags & (RMLRU_UNWRITTEN | RMLRU_RESERVED)) &&
                 pmem_is_discardable(e->block),
             "a listed record has a discardable block, no lock, and is written and not reserved");
  e->older = g_newest;
  e->newer = 0;
  if (g_newest) {
    rmlru_entry(g_newest)->newer = n;
  } else {
    g_oldest = n;
  }
  g_newest = n;
  e->flags = static_cast<uint16_t>(e->flags | RMLRU_ON_LIST);
  ++g_lru_count;
  PINVARIANT(rmlru_ends_agree(), "the list's ends agree with its count");
}

}  // namespace

int32_t rmlru_init() {
  if (g_hash) return 1;
  g_hash = pmem_alloc(RMLRU_BUCKETS * sizeof(RecordCacheEntry), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!g_hash) return 0;
  rmlru_tables.hash = static_cast<RecordCacheEntry*>(pmem_lock(g_hash));
  if (!grow_pool()) {
    pmem_free(g_hash);
    g_hash = 0;
    rmlru_tables.hash = nullptr;
    return 0;
  }
  return 1;
}

void rmlru_free() {
  if (g_hash) {
    for (uint16_t n = 1; n <= rmlru_last_entry(); ++n) {
      RecordCacheEntry* e = rmlru_entry(n);
      if (e->key && e->block) pmem_free(e->block);
    }
    pmem_free(g_hash);
  }
  if (g_pool) pmem_free(g_pool);
  g_hash = g_pool = 0;
  rmlru_tables.hash = rmlru_tables.pool = nullptr;
  g_pool_capacity = g_pool_used = 0;
  g_free = g_oldest = g_newest = 0;
  g_lru_count = 0;
  g_cached_bytes = 0;
}

uint16_t rmlru_last_entry() { return static_cast<uint16_t>(g_hash ? RMLRU_BUCKETS + g_pool_used : 0); }

uint16_t rmlru_insert(RecordKey key) {
  if (!rmlru_ready() || !key) return 0;
  for (;;) {
    uint16_t head = rmlru_bucket(key);
    RecordCacheEntry* h = rmlru_entry(head);
    if (!h->key) {
      *h = RecordCacheEntry{};
      h->key = key;
      return head;
    }
    uint16_t o = 0;
    if (g_free) {
      o = g_free;
      g_free = rmlru_entry(o)->next;
    } else if (g_pool_used < g_pool_capacity || grow_pool()) {
      o = static_cast<uint16_t>(kFirstOverflow + g_pool_used++);
    }
    if (o) {
      RecordCacheEntry* e = rmlru_entry(o);
      *e = RecordCacheEntry{};
      e->key = key;
      h = rmlru_entry(head);
      e->next = h->next;
      h->next = o;
      return o;
    }
    // The pool is full: make room by giving up a cached record.
    record_set_last_error(ERR_TOO_MANY_RECORDS);
    int64_t freed = 0;
    if (rmlru_evict(1, 0, true, 0, &freed) == 0 && rmlru_evict(1, 0, false, 0, &freed) == 0) return 0;
  }
}

void rmlru_unlink(uint16_t n) {
  RecordCacheEntry* e = rmlru_entry(n);
  if (!(e->flags & RMLRU_ON_LIST)) return;
  PINVARIANT(e->older ? rmlru_entry(e->older)->newer == n : g_oldest == n, "a listed record's older neighbour links back");
  PINVARIANT(e->newer ? rmlru_entry(e->newer)->older == n : g_newest == n, "a listed record's newer neighbour links back");
  if (e->older) {
    rmlru_entry(e->older)->newer = e->newer;
  } else {
    g_oldest = e->newer;
  }
  if (e->newer) {
    rmlru_entry(e->newer)->older = e->older;
  } else {
    g_newest = e->older;
  }
  e->older = e->newer = 0;
  e->flags = static_cast<uint16_t>(e->flags & ~RMLRU_ON_LIST);
  --g_lru_count;
  PINVARIANT(rmlru_ends_agree(), "the list's ends agree with its count");
}

uint16_t rmlru_remove(uint16_t n) {
  rmlru_unlink(n);
  RecordCacheEntry* e = rmlru_entry(n);
  if (n >= kFirstOverflow) {
    uint16_t p = rmlru_bucket(e->key);
    while (p && rmlru_entry(p)->next != n) p = rmlru_entry(p)->next;
    if (p) rmlru_entry(p)->next = e->next;
    *e = RecordCacheEntry{};
    e->next = g_free;
    g_free = n;
    return 0;
  }
  uint16_t s = e->next;
  if (!s) {
    *e = RecordCacheEntry{};
    return 0;
  }
  // The successor takes over the hash-table entry.
  RecordCacheEntry* moved = rmlru_entry(s);
  *e = *moved;
  if (e->flags & RMLRU_ON_LIST) {
    if (e->older) {
      rmlru_entry(e->older)->newer = n;
    } else {
      g_oldest = n;
    }
    if (e->newer) {
      rmlru_entry(e->newer)->older = n;
    } else {
      g_newest = n;
    }
  }
  *moved = RecordCacheEntry{};
  moved->next = g_free;
  g_free = s;
  return s;
}

namespace {

// rmlru_discard_entry with the entry's directory length already known.
uint16_t discard(uint16_t n, int64_t length) {
  RecordCacheEntry* e = rmlru_entry(n);
  rmlru_add_bytes(-length);
  if (e->block) pmem_free(e->block);
  e->block = 0;
  return rmlru_remove(n);
}

}  // namespace

uint16_t rmlru_discard_entry(uint16_t n) { return discard(n, directory_length(rmlru_entry(n)->key)); }

void rmlru_append(uint16_t n) {
  RecordCacheEntry* e = rmlru_entry(n);
  if (e->flags & RMLRU_ON_LIST) return;
  if (g_lru_count > g_limit) {
    RecordKey key = e->key;
    int64_t freed = 0;
    rmlru_evict(1, 0, false, 0, &freed);
    n = rmlru_find(key);
    if (!n) return;
  }
  link_newest(n);
}

void rmlru_append_run(const RecordKey* keys, const int64_t* lengths, int32_t count) {
  // One at a time, an append over the limit evicts the oldest entry: the
  // list grows to one past the limit, and from there every append evicts
  // once, first the entries listed before the run, then the run's own in
  // order. The same entries go, in the same order.
  const int32_t growing = g_lru_count > g_limit ? 0 : std::min(count, g_limit + 1 - g_lru_count);
  int32_t evictions = count - growing;
  if (evictions > 0 && g_lru_count > 0) {
    int64_t freed = 0;
    evictions -= rmlru_evict(std::min(evictions, g_lru_count), 0, false, 0, &freed);
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t n = rmlru_find(keys[i]);
    if (!n) continue;
    if (i < evictions) {
      discard(n, lengths[i]);
    } else {
      link_newest(n);
    }
  }
}

int32_t rmlru_evict(int32_t n, int32_t slot, bool discarded_only, int64_t bytes, int64_t* freed) {
  *freed = 0;
  if (!g_hash) return 0;
  if (n == 0) n = g_lru_count;
  int32_t count = 0;
  uint16_t at = g_oldest;
  while (at && count < n) {
    RecordCacheEntry* e = rmlru_entry(at);
    uint16_t newer = e->newer;
    if (!e->block || (slot && rmfmt_key_slot(e->key) != slot) ||
        (discarded_only && !pmem_is_discarded(e->block))) {
      at = newer;
      continue;
    }
    // Only what is listed is evicted: a locked or unwritten record never is.
    PINVARIANT((e->flags & RMLRU_ON_LIST) && e->lock_count == 0 && !(e->flags & RMLRU_UNWRITTEN),
               "eviction takes only listed, unlocked, written records");
    int64_t length = directory_length(e->key);
    uint16_t moved = discard(at, length);
    if (moved && moved == newer) newer = at;
    *freed += length;
    ++count;
    if (bytes > 0 && *freed >= bytes) break;
    at = newer;
  }
  PINVARIANT(rmlru_ends_agree() && g_lru_count <= RMLRU_MAX_LIMIT + 1, "eviction leaves a sound list");
  return count;
}

void rmlru_drop_slot(int32_t slot, bool only_clean) {
  for (uint16_t n = 1; n <= rmlru_last_entry(); ++n) {
    for (;;) {
      RecordCacheEntry* e = rmlru_entry(n);
      if (!e->key || rmfmt_key_slot(e->key) != slot) break;
      if (only_clean && (e->lock_count > 0 || (e->flags & RMLRU_UNWRITTEN))) break;
      // A removed hash entry may take over its successor: look at n again.
      if (!rmlru_discard_entry(n)) break;
    }
  }
}

void rmlru_set_limit(int32_t n) {
  g_limit = std::clamp(n, 0, RMLRU_MAX_LIMIT);
  if (g_lru_count > g_limit) {
    int64_t freed = 0;
    rmlru_evict(g_lru_count - g_limit, 0, false, 0, &freed);
  }
}

int32_t rmlru_get_limit() { return g_limit; }
int32_t rmlru_count() { return g_lru_count; }

int32_t rmlru_evict_all() {
  int64_t freed = 0;
  return g_lru_count ? rmlru_evict(0, 0, false, 0, &freed) : 0;
}

int32_t rmlru_evict_discarded() {
  int64_t freed = 0;
  return g_lru_count ? rmlru_evict(0, 0, true, 0, &freed) : 0;
}

int32_t rmlru_evict_for_memory() {
  int64_t freed = 0;
  int32_t count = rmlru_evict_discarded();
  count += rmlru_evict(1, 0, false, 0, &freed);
  return count;
}

int32_t rmlru_drop_record(RecordKey key) {
  uint16_t n = rmlru_find(key);
  if (!n || !(rmlru_entry(n)->flags & RMLRU_ON_LIST)) return 0;
  rmlru_discard_entry(n);
  return 1;
}

int64_t rmlru_cached_lru_bytes() {
  int64_t total = 0;
  for (uint16_t n = g_oldest; n; n = rmlru_entry(n)->newer) total += directory_length(rmlru_entry(n)->key);
  return total;
}

int64_t rmlru_total_bytes() { return g_cached_bytes; }

void rmlru_add_bytes(int64_t delta) { g_cached_bytes = std::max<int64_t>(0, g_cached_bytes + delta); }
