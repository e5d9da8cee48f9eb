// The bitmap cache: ordering and replacement, least-recently-used eviction,
// promotion of sub-ids, the unusable-entry sweep of discarded bitmaps,
// trimming for the record store, and the entries that file closing and
// record deletion drop.
#include "graphics/cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/rmtest_util.h"
#include "platform/pbmp.h"
#include "platform/pclock.h"
#include "platform/pdc.h"

namespace {

// An entry with fresh discardable bitmaps (a 16 x 4 monochrome image: 8
// bytes; with a mask 16 bytes).
BitmapCacheEntry entry(int16_t sub_id, bool with_mask = false, uint8_t mode = 0) {
  // The caller owns the bitmaps made here until cache_store accepts the entry. The destination
  // rectangle has the size of the image: 17 - 1 = 16 wide, 6 - 2 = 4 high.
  BitmapCacheEntry e{};
  e.sub_id = sub_id;
  e.image = pbmp_create(16, 4, 1);
  pbmp_set_discardable(e.image, true);
  if (with_mask) {
    e.mask = pbmp_create(16, 4, 1);
    pbmp_set_discardable(e.mask, true);
  }
  e.mode = mode;
  e.dest = Rect{1, 2, 17, 6};
  return e;
}

// Runs each test on a frozen clock, so last-use stamps are exact, and gives it two memory DCs: the
// first receives the image of a fetched entry, the second the mask. Teardown compares the number
// of live GDI objects with the number at the start, so every test also checks bitmap ownership.
class BitmapCache : public testing::Test {
 protected:
  void SetUp() override {
    pclock_freeze(1000);
    // Counted before the DCs exist, because teardown compares only after both have been deleted.
    objects_ = pgdi_live_objects();
    pair_.dc[0] = pdc_create_memory(0);
    pair_.dc[1] = pdc_create_memory(0);
  }
  void TearDown() override {
    // The cache must release its bitmaps before the count below, or entries still held would show
    // up as leaks.
    cache_free();
    pdc_delete(pair_.dc[0]);
    pdc_delete(pair_.dc[1]);
    EXPECT_EQ(pgdi_live_objects(), objects_) << "the cache leaked or lost bitmaps";
    pclock_unfreeze();
  }
  // Stores at the given tick.
  void store(int32_t key, int16_t sub_id, uint32_t tick, bool with_mask = false) {
    // The clock stays at this tick after the return, so later fetches in the test are stamped with
    // it unless the clock is moved again.
    pclock_freeze(tick);
    BitmapCacheEntry e = entry(sub_id, with_mask);
    ASSERT_EQ(cache_store(key, &e), 1);
  }
  // "key/sub" of every entry that can be fetched, among the keys and sub-ids given.
  std::string held(std::vector<int32_t> keys, std::vector<int16_t> subs) {
    // Keys are the outer loop, so expected strings follow the order of the arguments, not the
    // order inside the cache. Each hit renews that entry's stamp, so call this only once the
    // evictions under test are done.
    std::string out;
    const uint32_t tick = pclock_tick_ms();
    for (int32_t key : keys) {
      for (int16_t sub : subs) {
        BitmapCacheEntry e{};
        if (!cache_fetch(key, sub, &pair_, &e)) continue;
        cache_unselect(&e, &pair_);
        out += (out.empty() ? "" : " ") + std::to_string(key) + "/" + std::to_string(sub);
      }
    }
    pclock_freeze(tick);
    return out;
  }

  size_t objects_ = 0;
  CacheDcPair pair_{};
};

TEST_F(BitmapCache, OffStoresAndFetchesNothing) {
  EXPECT_EQ(cache_is_on(), 0);
  BitmapCacheEntry e = entry(0);
  EXPECT_EQ(cache_store(7, &e), 0);
  // A refused store leaves the image with the caller. Without this delete the object count in
  // teardown would be one too high.
  pgdi_delete_object(e.image);
  // A capacity of 0 is a successful call that leaves the cache off.
  EXPECT_EQ(cache_init(0), 1);
  EXPECT_EQ(cache_is_on(), 0);
  ASSERT_EQ(cache_init(4), 1);
  EXPECT_EQ(cache_is_on(), 1);
  BitmapCacheEntry none{};
  EXPECT_EQ(cache_store(7, &none), 0) << "an entry without an image is refused";
}

TEST_F(BitmapCache, FetchSelectsTheBitmapsAndHandsTheCallersFieldsBack) {
  ASSERT_EQ(cache_init(4), 1);
  BitmapCacheEntry e = entry(3, true, 2);
  e.fill_color = 0x123456;
  e.source = Rect{0, 0, 16, 4};
  ASSERT_EQ(cache_store(9, &e), 1);
  // The DCs must later hold these same ids: the cache keeps the caller's bitmaps rather than
  // copies.
  const GdiId image = e.image, mask = e.mask;
  EXPECT_EQ(cache_get_bytes(), 16);
  // Moves the clock on from 1000, so a last_use of 5000 can only come from the fetch and not from
  // the store.
  pclock_freeze(5000);
  BitmapCacheEntry out{};
  ASSERT_EQ(cache_fetch(9, 3, &pair_, &out), 1);
  EXPECT_EQ(pdc_get_bitmap(pair_.dc[0]), image);
  EXPECT_EQ(pdc_get_bitmap(pair_.dc[1]), mask);
  // The entry is packed: its fields are copied out before they are compared.
  const int32_t key = out.key, right = out.dest.right, bytes = out.bytes;
  // EXPECT_EQ binds its arguments by reference, which a misaligned packed member doesn't allow.
  // The one-byte mode needs no such copy.
  const uint32_t fill = out.fill_color, last_use = out.last_use;
  EXPECT_EQ(key, 9);
  EXPECT_EQ(out.mode, 2);
  EXPECT_EQ(fill, 0x123456u);
  EXPECT_EQ(right, 17);
  EXPECT_EQ(last_use, 5000u);
  EXPECT_EQ(bytes, 16);
  cache_unselect(&out, &pair_);
  EXPECT_NE(pdc_get_bitmap(pair_.dc[0]), image);
  EXPECT_NE(pdc_get_bitmap(pair_.dc[1]), mask);
  EXPECT_EQ(cache_fetch(9, 4, &pair_, &out), 0);
}

// The first entry has a mask (16 bytes), the second has none (8 bytes). The total must be 8, not
// 24, and teardown fails unless the replaced bitmaps were deleted.
TEST_F(BitmapCache, StoringTheSameKeyTwiceKeepsOneEntryCountedOnce) {
  ASSERT_EQ(cache_init(4), 1);
  store(5, 1, 10, true);
  store(5, 1, 11);
  EXPECT_EQ(cache_count(), 1);
  EXPECT_EQ(cache_get_bytes(), 8);
}

// In the tie case keys 1 and 3 share stamp 100 and key 1 goes. In the fetch case key 1 moves from
// 100 to 500, leaving key 2 the oldest at 200. In the unsigned case key 2 goes, as 5 is below
// 0x80000000; a signed comparison would evict key 1.
TEST_F(BitmapCache, EvictionTakesTheLeastRecentlyUsedFirstOnATie) {
  struct Case {
    const char* name;
    int32_t capacity;
    std::vector<uint32_t> ticks;  // of keys 1, 2, 3, ... stored in order
    uint32_t fetch_key;           // fetched at tick 500 (0: none)
    std::string left;             // after storing key 9 at tick 600
  };
  const Case cases[] = {
      {"capacity 1", 1, {100}, 0, "9/0"},
      {"oldest stamp", 3, {300, 100, 200}, 0, "1/0 3/0 9/0"},
      {"tie: the first in the array", 3, {100, 200, 100}, 0, "2/0 3/0 9/0"},
      {"a fetch renews the stamp", 3, {100, 200, 300}, 1, "1/0 3/0 9/0"},
      {"stamps compared unsigned", 2, {0x80000000u, 5}, 0, "1/0 9/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No cache_free runs between cases: each relies on cache_init to drop what the previous one
    // left.
    ASSERT_EQ(cache_init(c.capacity), 1);
    for (size_t i = 0; i < c.ticks.size(); ++i) store(static_cast<int32_t>(i + 1), 0, c.ticks[i]);
    if (c.fetch_key) {
      pclock_freeze(500);
      BitmapCacheEntry e{};
      ASSERT_EQ(cache_fetch(static_cast<int32_t>(c.fetch_key), 0, &pair_, &e), 1);
      cache_unselect(&e, &pair_);
    }
    store(9, 0, 600);
    EXPECT_EQ(held({1, 2, 3, 9}, {0}), c.left);
    EXPECT_EQ(cache_get_bytes(), 8 * cache_count());
  }
}

// Promotion drops the old sub-id 0 and renumbers the lowest positive sub-id to 0. With 2 and 3, 2
// becomes 0 and 3 keeps its number; with only 0, nothing remains for the key. Key 8 shows that
// other keys are untouched.
TEST_F(BitmapCache, PromotionMakesTheLowestSubIdTheWholeListEntry) {
  struct Case {
    const char* name;
    std::vector<int16_t> subs;  // of key 4; key 8 always has sub-id 0
    std::string left;
  };
  const Case cases[] = {
      {"sub-ids 0 and 1", {0, 1}, "4/0 8/0"},
      {"only sub-id 1", {1}, "4/0 8/0"},
      {"only sub-id 0", {0}, "8/0"},
      {"sub-ids 2 and 3", {2, 3}, "4/0 4/3 8/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(cache_init(8), 1);
    store(8, 0, 1);
    GdiId lowest_positive = 0;
    for (int16_t sub : c.subs) {
      BitmapCacheEntry e = entry(sub);
      // The sub-ids of each case are listed in ascending order, so the first positive one is the
      // lowest.
      if (sub > 0 && !lowest_positive) lowest_positive = e.image;
      ASSERT_EQ(cache_store(4, &e), 1);
    }
    cache_promote(4);
    EXPECT_EQ(held({4, 8}, {0, 1, 2, 3}), c.left);
    BitmapCacheEntry e{};
    if (lowest_positive) {
      ASSERT_EQ(cache_fetch(4, 0, &pair_, &e), 1);
      const GdiId image = e.image;
      EXPECT_EQ(image, lowest_positive) << "the whole-list entry holds the former sub-id's bitmaps";
      cache_unselect(&e, &pair_);
    }
    EXPECT_EQ(cache_get_bytes(), 8 * cache_count());
  }
}

TEST_F(BitmapCache, DiscardedBitmapsAreSweptBeforeAnyEviction) {
  ASSERT_EQ(cache_init(3), 1);
  store(1, 0, 100);
  store(2, 0, 200, true);
  store(3, 0, 300);
  BitmapCacheEntry e{};
  // Fetched only to learn the bitmap ids. This also renews entry 2 to tick 300, which leaves entry
  // 1 the oldest, so plain eviction would have taken entry 1.
  ASSERT_EQ(cache_fetch(2, 0, &pair_, &e), 1);
  cache_unselect(&e, &pair_);
  // Losing the mask alone makes the whole entry unusable, even though its image is intact.
  ASSERT_TRUE(pbmp_discard(e.mask)) << "the system drops the mask of entry 2";
  // Storing into the full cache sweeps entry 2 instead of evicting entry 1.
  store(4, 0, 400);
  EXPECT_EQ(held({1, 2, 3, 4}, {0}), "1/0 3/0 4/0");
  // 8 + 16 + 8 = 32 bytes before, less 16 for entry 2, plus 8 for entry 4.
  EXPECT_EQ(cache_get_bytes(), 24);
  // A fetch of a discarded image misses.
  ASSERT_EQ(cache_fetch(3, 0, &pair_, &e), 1);
  cache_unselect(&e, &pair_);
  ASSERT_TRUE(pbmp_discard(e.image));
  EXPECT_EQ(cache_fetch(3, 0, &pair_, &e), 0);
  // The missed fetch left the entry in place, so the sweep still finds its 8 bytes to free.
  EXPECT_EQ(cache_drop_unusable(), 8);
  EXPECT_EQ(held({1, 2, 3, 4}, {0}), "1/0 4/0");
}

// The sweep runs even when 0 bytes are wanted and its 8 bytes count towards the request. Asking
// for 9 therefore also evicts entry 3, the older of the two left, giving 16. Asking for 1000
// empties the cache and returns the 24 it could free.
TEST_F(BitmapCache, TrimmingSweepsThenEvictsUntilEnoughIsFreed) {
  struct Case {
    int32_t wanted;
    int32_t freed;
    std::string left;
  };
  // Entries 1 (tick 300), 2 (tick 100, discarded), 3 (tick 200), 8 bytes each.
  const Case cases[] = {{0, 8, "1/0 3/0"}, {8, 8, "1/0 3/0"}, {9, 16, "1/0"}, {1000, 24, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    ASSERT_EQ(cache_init(8), 1);
    store(1, 0, 300);
    store(2, 0, 100);
    store(3, 0, 200);
    BitmapCacheEntry e{};
    // The clock still stands at 200, so this fetch restamps entry 2. That doesn't affect the
    // result, because the sweep removes it whatever its stamp.
    ASSERT_EQ(cache_fetch(2, 0, &pair_, &e), 1);
    cache_unselect(&e, &pair_);
    pclock_freeze(100);
    ASSERT_TRUE(pbmp_discard(e.image));
    EXPECT_EQ(cache_trim(c.wanted), c.freed);
    EXPECT_EQ(held({1, 2, 3}, {0}), c.left);
    EXPECT_EQ(cache_get_bytes(), 8 * cache_count());
  }
}

TEST_F(BitmapCache, RemovingAKeyDropsEverySubId) {
  ASSERT_EQ(cache_init(8), 1);
  store(4, 0, 1);
  store(4, 2, 1);
  store(-5, 1, 1);
  store(6, 1, 1);
  cache_remove_key(4);
  EXPECT_EQ(held({-5, 4, 6}, {0, 1, 2}), "-5/1 6/1");
  // The result is a flag, not a count: two entries are dropped here, and the second call finds
  // none.
  EXPECT_EQ(cache_flush(), 1);
  EXPECT_EQ(cache_flush(), 0);
  EXPECT_EQ(cache_get_bytes(), 0);
}

class BitmapCacheStore : public rmtest::StoreTest {
 protected:
  void TearDown() override {
    cache_free();
    StoreTest::TearDown();
  }
};

// A reused record number never shows the old picture, and keys of a closed
// file are never served for the file opened in its slot.
TEST_F(BitmapCacheStore, DeletingRewritingAndClosingDropTheRecordsPictures) {
  ASSERT_EQ(open_store("a.kvp", 2), 0);
  ASSERT_EQ(cache_init(8), 1);
  const RecordKey a = rmfmt_key(2, 10), b = rmfmt_key(2, 11), c = rmfmt_key(2, 12);
  // The records are written before anything is cached, because writing a record drops its
  // pictures.
  for (RecordKey key : {a, b, c}) ASSERT_EQ(rmtest::put(key, "list"), 0);
  for (RecordKey key : {a, b, c}) {
    BitmapCacheEntry e = entry(1);
    ASSERT_EQ(cache_store(static_cast<int32_t>(key), &e), 1);
  }
  record_delete(a);
  ASSERT_EQ(rmtest::put(b, "new list"), 0);
  // Of three entries, a went with its record and b with the rewrite. The fetch below confirms that
  // the survivor is c.
  EXPECT_EQ(cache_count(), 1);
  CacheDcPair pair{{pdc_create_memory(0), pdc_create_memory(0)}, {}};
  BitmapCacheEntry e{};
  EXPECT_EQ(cache_fetch(static_cast<int32_t>(c), 1, &pair, &e), 1);
  cache_unselect(&e, &pair);
  // The keys were built for file 2, so closing it must drop the remaining entry for c without any
  // call to the cache from the test.
  ASSERT_EQ(rmhnd_close_file(2), 0);
  EXPECT_EQ(cache_count(), 0);
  EXPECT_EQ(cache_get_bytes(), 0);
  pdc_delete(pair.dc[0]);
  pdc_delete(pair.dc[1]);
}

}  // namespace
