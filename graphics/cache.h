// The program-wide bitmap cache: device bitmaps rendered from display lists
// (an image and an optional mask each), keyed by the record key of the list
// and a sub-id (0 the whole list, n the n-th bitmap element). The record
// store charges the cache's bytes against its memory budget and asks it to
// give memory back (cache_trim).
//
// Invariants: the entries are kept in ascending order of (key, sub-id),
// compared as signed values, with no two alike; every stored entry has an
// image bitmap; the byte total is the sum of the entries' byte fields. The
// cache owns the bitmaps of its entries and deletes them when an entry is
// replaced, evicted, trimmed, removed or flushed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/rect.h"
#include "platform/pgdi.h"

// One entry: 63 bytes, packed. It is also the record that callers pass in
// and receive. The cache reads only the key, the sub-id, the bitmaps, the
// last use and the bytes; the fields from the mode to the destination rect
// are the caller's and pass through unchanged.
#pragma pack(push, 1)
struct BitmapCacheEntry {
  int32_t key;             // record key of the display list
  int16_t sub_id;          // 0 the whole list, n the n-th bitmap element
  GdiId image;             // never 0 in a stored entry
  GdiId mask;              // or 0
  uint8_t mode;            // drawing mode of the element
  uint32_t fill_color;     // the element's fill foreground
  uint32_t fill_back_color;
  Rect source;             // (0, 0, rendered width, rendered height)
  Rect dest;               // where the element is drawn
  uint32_t last_use;       // tick count of the last store or fetch
  int32_t bytes;           // of both bitmaps: height x bytes per row each
};
#pragma pack(pop)
static_assert(sizeof(BitmapCacheEntry) == 63, "a cache entry is 63 bytes");
static_assert(offsetof(BitmapCacheEntry, mode) == 14 && offsetof(BitmapCacheEntry, source) == 23 &&
                  offsetof(BitmapCacheEntry, dest) == 39 && offsetof(BitmapCacheEntry, last_use) == 55 &&
                  offsetof(BitmapCacheEntry, bytes) == 59,
              "cache entry offsets");

// The capacity the cache is made with at start-up.
constexpr int16_t CACHE_DEFAULT_CAPACITY = 40;

// Two memory device contexts that fetched bitmaps are selected into (the
// image into the first, the mask into the second), with the bitmaps they
// held before.
struct CacheDcPair {
  GdiId dc[2];
  GdiId previous[2];
};

// Frees any old cache (flushing it); with a capacity above 0 allocates the
// entries and turns the cache on, with 0 or less leaves it off. 1 on
// success, 0 when the block cannot be had.
int32_t cache_init(int32_t capacity);
int32_t cache_is_on();
// Deletes every cached bitmap; 1 when anything was held.
int32_t cache_flush();
// Flushes, frees the entries and turns the cache off.
void cache_free();
// The bytes of all cached bitmaps.
int32_t cache_get_bytes();
// The number of entries held (for the record store's figures and tests).
int32_t cache_count();
// Stores the entry under key (replacing one of the same key and sub-id),
// filling in its last use and bytes. 1, or 0 when the cache is off or the
// entry has no image bitmap.
int32_t cache_store(int32_t key, const BitmapCacheEntry* entry);
// When (key, sub-id) is held: selects its image into pair->dc[0] and its
// mask (if any) into pair->dc[1], stamps it and copies it out; 1, else 0.
int32_t cache_fetch(int32_t key, int16_t sub_id, CacheDcPair* pair, BitmapCacheEntry* out);
// Selects the pair's previous bitmaps back (the second only when the entry
// has a mask).
void cache_unselect(const BitmapCacheEntry* entry, CacheDcPair* pair);
// Deletes every entry of the key, whatever its sub-id.
void cache_remove_key(int32_t key);
// The bitmaps of a graphics record, dropped before its display is edited.
void cache_forget_record(int32_t key);
// Deletes (key, 0); then the remaining entry of the key with the lowest
// sub-id, if any, becomes the whole-list entry.
void cache_promote(int32_t key);
// Drops unusable entries, then the least recently used ones until at least
// wanted bytes were freed or nothing is left. The bytes freed.
int32_t cache_trim(int32_t wanted);
// Deletes the entries whose bitmaps can no longer be selected into a device
// context (the system discarded them). The bytes freed.
int32_t cache_drop_unusable();
