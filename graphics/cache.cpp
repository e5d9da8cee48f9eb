// The bitmap cache: a sorted array of 63-byte entries in one movable block,
// looked up by binary search, with least-recently-used eviction by the
// entries' tick stamps.
#include "graphics/cache.h"

#include <cstring>

#include "platform/pbmp.h"
#include "platform/pclock.h"
#include "platform/pdc.h"
#include "platform/pmem.h"

namespace {

// Keeps rendered bitmaps in one movable memory block and hands them out by selecting them into the
// caller's pair of device contexts. The state in g_cache_cache is shared: functions that touch
// entries lock the block through an Entries guard, find a place, copy an entry out and put it back
// changed. cache_init with a positive capacity must succeed before cache_store or cache_fetch do
// anything. A store into a full cache first discards bitmaps that no longer select, then the
// longest unused ones, and the byte total follows insertions and deletions.
struct CacheState {
  bool on = false;
  int16_t capacity = 0;
  int16_t count = 0;
  MemHandle entries = 0;
  int32_t bytes = 0;
};

CacheState g_cache_cache;

// The entries, locked for the life of the guard.
class Entries {
 public:
  Entries() : lock_(g_cache_cache.entries) {}
  explicit operator bool() const { return static_cast<bool>(lock_); }
  // Entries are packed at 63 bytes, so entry 1 starts at byte 63 and its fields are unaligned;
  // hence the memcpy. The result is a snapshot, and changes reach the cache only through put.
  BitmapCacheEntry get(int32_t i) const {
    BitmapCacheEntry e;
    std::memcpy(&e, lock_.data() + at(i), sizeof e);
    return e;
  }
  void put(int32_t i, const BitmapCacheEntry& e) { std::memcpy(lock_.data() + at(i), &e, sizeof e); }
  // Moves entries [from, count) by delta places (1 up, -1 down).
  void shift(int32_t from, int32_t delta) {
    // Uses the current count, so callers shift before they change it. With count 5, shift(2, 1)
    // moves entries 2 to 4 into places 3 to 5, which needs capacity for a sixth.
    const int32_t n = g_cache_cache.count - from;
    if (n > 0) std::memmove(lock_.data() + at(from + delta), lock_.data() + at(from), static_cast<size_t>(n) * sizeof(BitmapCacheEntry));
  }

 private:
  static size_t at(int32_t i) { return static_cast<size_t>(i) * sizeof(BitmapCacheEntry); }
  PmemLock lock_;
};

// Bytes of one device bitmap: its rows are padded to 16 bits.
int32_t bitmap_bytes(GdiId bitmap) {
  PbmpInfo info{};
  if (!bitmap || !pbmp_get_info(bitmap, &info)) return 0;
  // In 64 bits, so large dimensions cannot overflow. A 1-bit bitmap 10 pixels wide takes (10 + 15)
  // / 16 * 2 = 2 bytes a row, one 17 wide takes 4.
  const int64_t row = (int64_t{info.width} * info.bits * info.planes + 15) / 16 * 2;
  const int64_t bytes = row * info.height;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

// Binary search: true with the entry's place, or false with the place where
// it would be inserted.
bool find(const Entries& entries, int32_t key, int16_t sub_id, int32_t* place) {
  // Entries below low sort before the wanted pair, those from high on sort after it. An empty
  // cache gives place 0.
  int32_t low = 0;
  int32_t high = g_cache_cache.count;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    const BitmapCacheEntry e = entries.get(mid);
    if (e.key == key && e.sub_id == sub_id) {
      *place = mid;
      return true;
    }
    if (e.key < key || (e.key == key && e.sub_id < sub_id)) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  *place = low;
  return false;
}

// Leaves the array alone: the caller must then remove or overwrite the entry, or its dead bitmap
// ids would be used again.
void delete_bitmaps(const BitmapCacheEntry& e) {
  if (e.image) pgdi_delete_object(e.image);
  if (e.mask) pgdi_delete_object(e.mask);
  g_cache_cache.bytes -= e.bytes;
}

// Deletes the entry's bitmaps and removes it; the bytes it held.
int32_t remove_at(Entries& entries, int32_t i) {
  // Copied first, because the shift overwrites place i. Entries above i move down by one, so
  // places found earlier are stale afterwards.
  const BitmapCacheEntry e = entries.get(i);
  delete_bitmaps(e);
  entries.shift(i + 1, -1);
  --g_cache_cache.count;
  return e.bytes;
}

// The least recently used entry: the smallest stamp, the first on a tie.
int32_t oldest(const Entries& entries) {
  // Needs at least one entry, since entry 0 is read unconditionally.
  int32_t found = 0;
  uint32_t stamp = entries.get(0).last_use;
  for (int32_t i = 1; i < g_cache_cache.count; ++i) {
    const uint32_t t = entries.get(i).last_use;
    if (t < stamp) {
      stamp = t;
      found = i;
    }
  }
  return found;
}

// The earlier bitmap goes back at once, so the tested one is not left selected in the context.
bool selectable(GdiId dc, GdiId bitmap) {
  const GdiId previous = pdc_select_bitmap(dc, bitmap);
  if (!previous) return false;
  pdc_select_bitmap(dc, previous);
  return true;
}

int32_t drop_unusable(Entries& entries) {
  if (g_cache_cache.count == 0) return 0;
  const GdiId dc = pdc_create_memory(0);
  if (!dc) return 0;
  int32_t freed = 0;
  // Runs downward so that a removal moves only entries already tested.
  for (int32_t i = g_cache_cache.count - 1; i >= 0; --i) {
    const BitmapCacheEntry e = entries.get(i);
    if (!selectable(dc, e.image) || (e.mask && !selectable(dc, e.mask))) freed += remove_at(entries, i);
  }
  pdc_delete(dc);
  return freed;
}

}  // namespace

int32_t cache_init(int32_t capacity) {
  // The old cache goes first, so a failed allocation below leaves the cache off and empty.
  cache_free();
  if (capacity <= 0) return 1;
  if (capacity > INT16_MAX) capacity = INT16_MAX;
  MemHandle block = pmem_alloc(static_cast<size_t>(capacity) * sizeof(BitmapCacheEntry), PMEM_MOVABLE | PMEM_ZEROINIT);
  if (!block) return 0;
  g_cache_cache.entries = block;
  g_cache_cache.capacity = static_cast<int16_t>(capacity);
  g_cache_cache.on = true;
  return 1;
}

int32_t cache_is_on() { return g_cache_cache.on ? 1 : 0; }

int32_t cache_flush() {
  if (g_cache_cache.count == 0) return 0;
  Entries entries;
  if (entries) {
    for (int32_t i = 0; i < g_cache_cache.count; ++i) delete_bitmaps(entries.get(i));
  }
  g_cache_cache.count = 0;
  g_cache_cache.bytes = 0;
  return 1;
}

void cache_free() {
  // Flushing comes before the free because the bitmap ids are read from the block.
  cache_flush();
  if (g_cache_cache.entries) pmem_free(g_cache_cache.entries);
  g_cache_cache = CacheState{};
}

int32_t cache_get_bytes() { return g_cache_cache.bytes; }

int32_t cache_count() { return g_cache_cache.count; }

int32_t cache_store(int32_t key, const BitmapCacheEntry* entry) {
  // A result of 0 means nothing was taken over, so the bitmaps still belong to the caller.
  if (!g_cache_cache.on || !entry || !entry->image) return 0;
  Entries entries;
  if (!entries) return 0;
  int32_t place = 0;
  if (find(entries, key, entry->sub_id, &place)) {
    // A replacement reuses its place, so neither the count nor the order changes.
    delete_bitmaps(entries.get(place));
  } else {
    if (g_cache_cache.count >= g_cache_cache.capacity) {
      drop_unusable(entries);
      while (g_cache_cache.count > g_cache_cache.capacity - 1) remove_at(entries, oldest(entries));
      // The removals may have moved the insertion place, so it is searched again.
      find(entries, key, entry->sub_id, &place);
    }
    entries.shift(place, 1);
    ++g_cache_cache.count;
  }
  BitmapCacheEntry e = *entry;
  e.key = key;
  e.bytes = bitmap_bytes(e.image);
  const int32_t mask_bytes = bitmap_bytes(e.mask);
  // Compared by subtraction so that the test itself cannot overflow; the sum stops at INT32_MAX.
  e.bytes = mask_bytes > INT32_MAX - e.bytes ? INT32_MAX : e.bytes + mask_bytes;
  e.last_use = pclock_tick_ms();
  entries.put(place, e);
  g_cache_cache.bytes = e.bytes > INT32_MAX - g_cache_cache.bytes ? INT32_MAX : g_cache_cache.bytes + e.bytes;
  return 1;
}

int32_t cache_fetch(int32_t key, int16_t sub_id, CacheDcPair* pair, BitmapCacheEntry* out) {
  if (!g_cache_cache.on || !pair || g_cache_cache.count == 0) return 0;
  Entries entries;
  int32_t place = 0;
  if (!entries || !find(entries, key, sub_id, &place)) return 0;
  BitmapCacheEntry e = entries.get(place);
  pair->previous[0] = pdc_select_bitmap(pair->dc[0], e.image);
  // A bitmap that will not select counts as a miss. The entry stays until a full store, cache_trim
  // or cache_drop_unusable discards it.
  if (!pair->previous[0]) return 0;
  if (e.mask) {
    pair->previous[1] = pdc_select_bitmap(pair->dc[1], e.mask);
    if (!pair->previous[1]) {
      // Undoes the first selection, so a failed fetch leaves both contexts as they were.
      pdc_select_bitmap(pair->dc[0], pair->previous[0]);
      return 0;
    }
  }
  e.last_use = pclock_tick_ms();
  entries.put(place, e);
  if (out) *out = e;
  return 1;
}

void cache_unselect(const BitmapCacheEntry* entry, CacheDcPair* pair) {
  if (!entry || !pair) return;
  pdc_select_bitmap(pair->dc[0], pair->previous[0]);
  // Fetch sets previous[1] only for an entry with a mask, so pass the entry it copied out.
  if (entry->mask) pdc_select_bitmap(pair->dc[1], pair->previous[1]);
}

void cache_remove_key(int32_t key) {
  if (g_cache_cache.count == 0) return;
  Entries entries;
  if (!entries) return;
  for (int32_t i = g_cache_cache.count - 1; i >= 0; --i) {
    if (entries.get(i).key == key) remove_at(entries, i);
  }
}

void cache_promote(int32_t key) {
  if (g_cache_cache.count == 0) return;
  Entries entries;
  if (!entries) return;
  int32_t place = 0;
  if (find(entries, key, 0, &place)) remove_at(entries, place);
  // The lowest remaining sub-id of the key is at the insertion place of
  // (key, 0); sub-ids below 0 of the key sort before it.
  int32_t first = place;
  while (first > 0 && entries.get(first - 1).key == key) --first;
  if (first >= g_cache_cache.count || entries.get(first).key != key) return;
  BitmapCacheEntry e = entries.get(first);
  // Only the sub-id changes; bitmaps and bytes stay. Entries (7, 0), (7, 2), (7, 5) end as (7, 0),
  // (7, 5), the new first one holding the bitmaps of (7, 2).
  e.sub_id = 0;
  entries.put(first, e);
  // Order holds: a negative sub-id of the key moved up to 0 stays before
  // the key's positive ones.
}

int32_t cache_trim(int32_t wanted) {
  if (g_cache_cache.count == 0) return 0;
  Entries entries;
  if (!entries) return 0;
  // Unusable entries go even when wanted is 0 or less. With wanted 1000, 300 bytes unusable and
  // the oldest entries at 500 and 400, both are evicted and 1200 is returned.
  int64_t freed = drop_unusable(entries);
  while (freed < wanted && g_cache_cache.count > 0) freed += remove_at(entries, oldest(entries));
  return freed > INT32_MAX ? INT32_MAX : static_cast<int32_t>(freed);
}

int32_t cache_drop_unusable() {
  if (g_cache_cache.count == 0) return 0;
  Entries entries;
  return entries ? drop_unusable(entries) : 0;
}

void cache_forget_record(int32_t key) { cache_remove_key(key); }
