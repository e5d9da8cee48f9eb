// The record cache and record API: locks, the LRU list and its limit,
// hashing, the memory budget, unwritten records, and writes that cannot be
// carried out.
#include "core/record.h"

#include "core/syserror.h"
#include "platform/pmodal.h"
#include "rmtest_util.h"

namespace {

using namespace rmtest;

class RecordTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(open_store("r.kv3", 1, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH), 0);
  }
};

RecordKey record_key(uint32_t number, int32_t slot = 1) { return rmfmt_key(slot, number); }

TEST_F(RecordTest, LoadsCountLocksAndReleasesFeedTheList) {
  ASSERT_EQ(put(record_key(5), "five"), 0);
  rmlru_evict_all();
  MemHandle first = record_load(record_key(5));
  MemHandle second = record_load(record_key(5));
  ASSERT_NE(first, 0u);
  EXPECT_EQ(first, second);
  uint16_t n = rmlru_find(record_key(5));
  EXPECT_EQ(rmlru_entry(n)->lock_count, 2);
  EXPECT_EQ(record_get_cached(record_key(5)), first);
  EXPECT_FALSE(pmem_is_discardable(first));
  record_release(record_key(5), 0);
  EXPECT_EQ(rmlru_count(), 0);
  record_release(record_key(5), 0);
  EXPECT_EQ(rmlru_count(), 1);
  EXPECT_TRUE(pmem_is_discardable(first));
  EXPECT_EQ(record_get_cached(record_key(5)), 0u);
  record_release(record_key(5), 0);  // nothing left to release
  EXPECT_EQ(rmlru_entry(rmlru_find(record_key(5)))->lock_count, 0);
  EXPECT_EQ(rmlru_count(), 1);
  EXPECT_EQ(rmlru_cached_lru_bytes(), 4);
  EXPECT_EQ(rmhnd_get_cached_bytes(), 4);
  // A load takes it off the list again; release with the all flag drops
  // every lock.
  record_load(record_key(5));
  record_load(record_key(5));
  EXPECT_EQ(rmlru_count(), 0);
  record_release(record_key(5), 1);
  EXPECT_EQ(rmlru_count(), 1);
}

TEST_F(RecordTest, MissingRecordsLoadAsEmpty) {
  EXPECT_EQ(record_load(record_key(77)), 0u);
  EXPECT_EQ(record_last_error(), 0);
  EXPECT_EQ(record_load(record_key(0)), 0u);
  EXPECT_EQ(record_load(record_key(1, 9)), 0u);  // closed slot
  EXPECT_EQ(record_get_size(record_key(77)), 0);
}

TEST_F(RecordTest, ListLimit) {
  for (uint16_t n = 1; n <= 502; ++n) ASSERT_EQ(put(record_key(n), "r"), 0);
  rmlru_evict_all();
  for (uint16_t n = 1; n <= 502; ++n) {
    ASSERT_NE(record_load(record_key(n)), 0u);
    record_release(record_key(n), 0);
  }
  EXPECT_EQ(rmlru_count(), 501);
  EXPECT_EQ(rmlru_find(record_key(1)), 0);  // the oldest went first
  EXPECT_NE(rmlru_find(record_key(502)), 0);
  rmlru_set_limit(400);
  EXPECT_EQ(rmlru_count(), 400);
  EXPECT_EQ(rmlru_find(record_key(102)), 0);
  EXPECT_NE(rmlru_find(record_key(103)), 0);
  EXPECT_EQ(rmhnd_get_cached_bytes(), 400);
  rmlru_set_limit(2000);
  EXPECT_EQ(rmlru_get_limit(), 1000);
  rmlru_set_limit(-1);
  EXPECT_EQ(rmlru_get_limit(), 0);
  EXPECT_EQ(rmlru_count(), 0);
  EXPECT_EQ(rmhnd_get_cached_bytes(), 0);
}

// A save releases its written records onto the list: past the limit each
// one evicts the oldest record of any file first, and the cached-bytes
// total loses exactly the directory lengths of those evicted.
TEST_F(RecordTest, SavePastTheListLimitEvictsTheOldestAndCountsTheirBytes) {
  for (uint16_t n = 1; n <= 5; ++n) ASSERT_EQ(put(record_key(n), std::string(10 * n, 'a')), 0);
  rmlru_evict_all();
  for (uint16_t n = 1; n <= 5; ++n) {
    ASSERT_NE(record_load(record_key(n)), 0u);
    record_release(record_key(n), 0);
  }
  ASSERT_EQ(rmhnd_get_cached_bytes(), 150);
  rmlru_set_limit(10);
  ASSERT_EQ(open_store("u.kv3", 2), 0);  // not written through: unwritten until the save
  for (uint16_t n = 1; n <= 8; ++n) ASSERT_EQ(put(record_key(n, 2), std::string(n, 'b')), 0);
  EXPECT_EQ(rmlru_count(), 5);
  EXPECT_EQ(rmhnd_get_cached_bytes(), 150 + 36);
  ASSERT_EQ(rmhnd_flush(2, 0), 0);
  // Six fit under the limit; the seventh and eighth evicted records 1 and
  // 2; the save then drops its own clean records.
  EXPECT_EQ(rmlru_find(record_key(1)), 0);
  EXPECT_EQ(rmlru_find(record_key(2)), 0);
  for (uint16_t n = 3; n <= 5; ++n) EXPECT_NE(rmlru_find(record_key(n)), 0) << n;
  EXPECT_EQ(rmlru_count(), 3);
  EXPECT_EQ(rmlru_cached_lru_bytes(), 120);
  EXPECT_EQ(rmhnd_get_cached_bytes(), 120);
  for (uint16_t n = 1; n <= 8; ++n) EXPECT_EQ(get(record_key(n, 2)), std::string(n, 'b')) << n;
}

// A run of released records joins the list as appending them one at a time
// would: past the limit each evicts the oldest, which once the records
// listed before are gone is one of the run's own; the same records stay
// cached, the list keeps the same count and the cached-bytes total loses
// the same lengths.
TEST_F(RecordTest, AppendingARunEvictsAsAppendingEachInTurn) {
  struct Case {
    int32_t limit, listed, run;
  };
  const Case cases[] = {{10, 5, 3}, {10, 5, 8}, {3, 2, 6}, {0, 0, 4}, {2, 3, 2}, {4, 0, 9}};
  for (const Case& c : cases) {
    const int32_t total = c.listed + c.run;
    struct Outcome {
      std::vector<bool> cached;
      int32_t count;
      int64_t bytes, listed_bytes;
    };
    auto run = [&](bool at_once) {
      rmlru_set_limit(RMLRU_MAX_LIMIT);
      rmlru_evict_all();
      rmlru_set_limit(c.limit);
      std::vector<RecordKey> keys;
      std::vector<int64_t> lengths;
      for (int32_t n = 1; n <= total; ++n) {
        EXPECT_NE(record_load(record_key(n)), 0u);
        if (n <= c.listed) {
          record_release(record_key(n), 0);
        } else {
          // Released but not yet listed, as a save leaves what it wrote.
          RecordCacheEntry* e = rmlru_entry(rmlru_find(record_key(n)));
          e->lock_count = 0;
          mem32_set_discardable(e->block, 1);
          keys.push_back(record_key(n));
          lengths.push_back(entry_of(record_key(n)).length);
        }
      }
      if (at_once) {
        rmlru_append_run(keys.data(), lengths.data(), static_cast<int32_t>(keys.size()));
      } else {
        for (RecordKey k : keys) rmlru_append(rmlru_find(k));
      }
      Outcome out{{}, rmlru_count(), rmhnd_get_cached_bytes(), rmlru_cached_lru_bytes()};
      for (int32_t n = 1; n <= total; ++n) out.cached.push_back(rmlru_find(record_key(n)) != 0);
      return out;
    };
    for (int32_t n = 1; n <= total; ++n) ASSERT_EQ(put(record_key(n), std::string(3 * n, 'c')), 0);
    const Outcome each = run(false);
    const Outcome together = run(true);
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", listed " << c.listed << ", run " << c.run);
    EXPECT_EQ(together.cached, each.cached);
    EXPECT_EQ(together.count, each.count);
    EXPECT_EQ(together.bytes, each.bytes);
    EXPECT_EQ(together.listed_bytes, each.listed_bytes);
    EXPECT_EQ(each.count, std::min(total, c.limit + 1));
  }
}

TEST_F(RecordTest, HashingAndChains) {
  EXPECT_EQ(rmlru_bucket(record_key(5, 1)), 6);
  EXPECT_EQ(rmlru_bucket(record_key(965, 2)), 6);
  EXPECT_EQ(rmlru_bucket(record_key(1023, 1)), 1024);
  EXPECT_EQ(rmlru_bucket(record_key(1024, 1)), 1);
  ASSERT_EQ(open_store("s.kv3", 2, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH), 0);
  ASSERT_EQ(put(record_key(5, 1), "one"), 0);
  ASSERT_EQ(put(record_key(965, 2), "two"), 0);
  ASSERT_EQ(put(record_key(6, 1), "three"), 0);
  rmlru_evict_all();
  for (RecordKey k : {record_key(5, 1), record_key(965, 2), record_key(6, 1)}) {
    record_load(k);
    record_release(k, 0);
  }
  uint16_t head = rmlru_find(record_key(5, 1));
  EXPECT_EQ(head, 6);
  uint16_t chained = rmlru_find(record_key(965, 2));
  EXPECT_GT(chained, RMLRU_BUCKETS);
  // The bucket's first entry goes: the second takes its place, under the
  // same key and at the same place of the list (between the others).
  EXPECT_EQ(rmlru_drop_record(record_key(5, 1)), 1);
  EXPECT_EQ(rmlru_find(record_key(965, 2)), head);
  EXPECT_EQ(rmlru_entry(head)->key, record_key(965, 2));
  EXPECT_EQ(rmlru_count(), 2);
  EXPECT_EQ(rmlru_entry(head)->older, 0);
  EXPECT_EQ(rmlru_entry(head)->newer, rmlru_find(record_key(6, 1)));
  EXPECT_EQ(rmlru_entry(rmlru_find(record_key(6, 1)))->older, head);
  EXPECT_EQ(get(record_key(965, 2)), "two");
  EXPECT_EQ(rmlru_drop_record(record_key(5, 1)), 0);
  EXPECT_EQ(rmlru_evict_all(), 2);
}

TEST_F(RecordTest, UnwrittenRecordsStayUntilTheSave) {
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("r.kv3", 1), 0);  // not written through
  ASSERT_EQ(put(record_key(3), "pending"), 0);
  uint16_t n = rmlru_find(record_key(3));
  RecordCacheEntry* e = rmlru_entry(n);
  EXPECT_EQ(e->flags & RMLRU_UNWRITTEN, RMLRU_UNWRITTEN);
  EXPECT_EQ(e->lock_count, 0);
  EXPECT_FALSE(pmem_is_discardable(e->block));
  EXPECT_EQ(rmlru_count(), 0);
  EXPECT_EQ(rmlru_evict_all(), 0);
  EXPECT_EQ(get(record_key(3)), "pending");
  // A record kept in memory is not written through either.
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("r.kv3", 1, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH), 0);
  ASSERT_EQ(put(record_key(4), "through"), 0);
  EXPECT_EQ(rmlru_entry(rmlru_find(record_key(4)))->flags & RMLRU_UNWRITTEN, 0);
  EXPECT_EQ(record_set_write_through(record_key(4), 0), 1);
  ASSERT_EQ(put(record_key(4), "held"), 0);
  EXPECT_EQ(rmlru_entry(rmlru_find(record_key(4)))->flags & RMLRU_UNWRITTEN, RMLRU_UNWRITTEN);
  EXPECT_EQ(record_set_write_through(record_key(4), 1), 1);
  EXPECT_EQ(entry_of(record_key(4)).flags & RMFMT_ENTRY_KEEP_CACHED, 0);
  EXPECT_EQ(record_set_write_through(record_key(99), 1), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  EXPECT_EQ(rmlru_find(record_key(4)), 0);  // written, then purged as clean
  EXPECT_EQ(get(record_key(4)), "held");
}

TEST_F(RecordTest, WritesThatCannotBeDoneSaySo) {
  MemHandle block = mem32_new_copy("data", 4);
  EXPECT_EQ(record_write(record_key(0), block, 4), ERR_INVALID_ARGUMENT);
  EXPECT_EQ(record_write(record_key(1, 9), block, 4), ERR_INVALID_ARGUMENT);  // closed slot
  EXPECT_EQ(record_last_error(), ERR_INVALID_ARGUMENT);
  EXPECT_EQ(record_write(record_key(1), block, 5), ERR_INVALID_ARGUMENT);  // longer than the block
  EXPECT_EQ(record_write(record_key(1), block, -1), ERR_INVALID_ARGUMENT);
  pmem_set_discardable(block, true);
  ASSERT_TRUE(pmem_discard(block));
  EXPECT_EQ(record_write(record_key(1), block, 0), ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(pmem_is_valid(block));  // still the caller's
  EXPECT_EQ(entry_of(record_key(1)).number, 0);
  pmem_free(block);
  // A null block deletes.
  ASSERT_EQ(put(record_key(2), "gone soon"), 0);
  EXPECT_EQ(record_write(record_key(2), 0, 0), 0);
  EXPECT_EQ(record_get_size(record_key(2)), 0);
  EXPECT_EQ(entry_of(record_key(2)).number, 0);
}

TEST_F(RecordTest, EmptyRewriteLeavesNoOldLength) {
  ASSERT_EQ(put(record_key(6), std::string(500, 'x')), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  uint32_t free_before = s->header.free_bytes;
  ASSERT_EQ(put(record_key(6), ""), 0);
  EXPECT_EQ(record_get_size(record_key(6)), 0);
  EXPECT_EQ(entry_of(record_key(6)).position, 0u);
  EXPECT_EQ(s->header.free_bytes, free_before + 500);  // own space given back
  EXPECT_EQ(get(record_key(6)), "");
}

// The cached-bytes total is the sum of the directory lengths of the cached
// records, through new records, longer and shorter rewrites, an emptied
// record and a rewrite of a record that had left the cache.
TEST_F(RecordTest, CachedBytesFollowWrites) {
  auto cached_sum = [] {
    int64_t sum = 0;
    for (uint16_t n = 1; n <= 4; ++n) {
      if (rmlru_find(record_key(n))) sum += record_get_size(record_key(n));
    }
    return sum;
  };
  const int64_t start = rmlru_total_bytes() - cached_sum();
  struct Step {
    uint16_t number;
    std::string data;
    bool evict_first;
  };
  const Step steps[] = {
      {1, "abc", false}, {1, "abcdef", false}, {1, "ab", false}, {2, std::string(300, 'y'), false},
      {1, "", false},    {2, "hello", true},   {3, "z", true},   {2, std::string(40, 'q'), false},
  };
  for (const Step& step : steps) {
    if (step.evict_first) rmlru_evict_all();
    ASSERT_EQ(put(record_key(step.number), step.data), 0);
    EXPECT_EQ(record_get_size(record_key(step.number)), static_cast<int32_t>(step.data.size()));
    EXPECT_EQ(rmlru_total_bytes() - start, cached_sum()) << step.number << " " << step.data.size();
  }
}

TEST_F(RecordTest, LockCountDoesNotWrap) {
  ASSERT_EQ(put(record_key(8), "locked"), 0);
  for (int i = 0; i < RMLRU_MAX_LOCKS; ++i) ASSERT_NE(record_load(record_key(8)), 0u);
  pmodal_script_answer(0, PMB_IDOK);  // the internal-error box
  EXPECT_THROW(record_load(record_key(8)), SyserrorUnwind);
  RecordCacheEntry* e = rmlru_entry(rmlru_find(record_key(8)));
  EXPECT_EQ(e->lock_count, RMLRU_MAX_LOCKS);
  EXPECT_EQ(rmlru_evict_all(), 0);
  record_release(record_key(8), 1);
  EXPECT_EQ(get(record_key(8)), "locked");
}

TEST_F(RecordTest, DetachHandsOutTheBlockOrACopy) {
  ASSERT_EQ(put(record_key(9), "nine"), 0);
  MemHandle held = record_load(record_key(9));
  MemHandle copy = record_detach(record_key(9));
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, held);  // someone else holds the cached block
  EXPECT_EQ(std::string(static_cast<char*>(pmem_address(copy)), 4), "nine");
  pmem_free(copy);
  record_release(record_key(9), 0);
  MemHandle own = record_detach(record_key(9));
  EXPECT_EQ(own, held);
  EXPECT_EQ(rmlru_find(record_key(9)), 0);
  EXPECT_EQ(rmhnd_get_cached_bytes(), 0);
  pmem_free(own);
  EXPECT_EQ(get(record_key(9)), "nine");  // still in the file
  EXPECT_EQ(record_detach(record_key(99)), 0u);
}

TEST_F(RecordTest, ReplaceCachedNeedsOneLock) {
  ASSERT_EQ(put(record_key(10), "ten"), 0);
  MemHandle block = record_load(record_key(10));
  MemHandle bigger = mem32_new_copy("ten plus", 8);
  EXPECT_EQ(record_replace_cached(record_key(10), bigger), 1);
  EXPECT_EQ(record_get_cached(record_key(10)), bigger);
  pmem_free(block);
  record_load(record_key(10));
  EXPECT_EQ(record_replace_cached(record_key(10), block), 0);
  record_release(record_key(10), 1);
}

TEST_F(RecordTest, ReservedSpace) {
  ASSERT_EQ(put(record_key(1), "the directory is made"), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  int32_t end = s->used_end;
  EXPECT_EQ(record_reserve_space(record_key(11), 0), 1);
  EXPECT_EQ(entry_of(record_key(11)).number, 0);
  EXPECT_EQ(record_reserve_space(record_key(11), 300), 1);
  EXPECT_EQ(entry_of(record_key(11)).length, 300u);
  EXPECT_EQ(s->used_end, end + 300);
  RecordCacheEntry* e = rmlru_entry(rmlru_find(record_key(11)));
  EXPECT_EQ(e->flags & RMLRU_RESERVED, RMLRU_RESERVED);
  EXPECT_EQ(e->block, 0u);
  EXPECT_EQ(record_load(record_key(11)), 0u);
  ASSERT_EQ(put(record_key(11), std::string(300, 'r')), 0);
  EXPECT_EQ(entry_of(record_key(11)).position, static_cast<uint32_t>(end));  // into its reserved place
  EXPECT_EQ(get(record_key(11)), std::string(300, 'r'));
  // A record with data keeps it: the space waits as a hole for its next
  // write, which then needs no growth.
  ASSERT_EQ(put(record_key(12), "twelve"), 0);
  int32_t before = s->used_end;
  EXPECT_EQ(record_reserve_space(record_key(12), 400), 1);
  EXPECT_EQ(get(record_key(12)), "twelve");
  EXPECT_EQ(record_get_size(record_key(12)), 6);
  int32_t reserved = s->used_end;
  EXPECT_EQ(reserved, before + 400);
  ASSERT_EQ(put(record_key(12), std::string(400, 'w')), 0);
  EXPECT_EQ(s->used_end, reserved);
  EXPECT_EQ(entry_of(record_key(12)).position, static_cast<uint32_t>(before));
  EXPECT_EQ(record_reserve_space(record_key(11, 9), 10), 0);
  EXPECT_EQ(record_last_error(), ERR_INVALID_ARGUMENT);
}

TEST_F(RecordTest, BudgetEvictsLeastRecentlyUsedFirst) {
  for (uint16_t n = 1; n <= 10; ++n) ASSERT_EQ(put(record_key(n), std::string(1000, static_cast<char>('a' + n))), 0);
  rmlru_evict_all();
  mem32_set_budget(5000);
  for (uint16_t n = 1; n <= 10; ++n) {
    ASSERT_NE(record_load(record_key(n)), 0u);
    record_release(record_key(n), 0);
    EXPECT_LE(rmhnd_get_cached_bytes(), 5000) << n;
  }
  EXPECT_EQ(rmlru_find(record_key(1)), 0);
  EXPECT_NE(rmlru_find(record_key(10)), 0);
  // Discarded blocks on the list are given up first.
  uint16_t n9 = rmlru_find(record_key(9));
  ASSERT_TRUE(pmem_discard(rmlru_entry(n9)->block));
  EXPECT_EQ(rmlru_evict_discarded(), 1);
  EXPECT_EQ(rmlru_find(record_key(9)), 0);
  // A discarded cached block is reloaded from the file.
  ASSERT_TRUE(pmem_discard(rmlru_entry(rmlru_find(record_key(10)))->block));
  EXPECT_EQ(get(record_key(10)), std::string(1000, static_cast<char>('a' + 10)));
  EXPECT_GT(rmlru_evict_for_memory(), 0);
}

TEST_F(RecordTest, OutOfMemoryWhileLoading) {
  ASSERT_EQ(put(record_key(12), "twelve"), 0);
  rmlru_evict_all();
  pmem_fail_after(0);
  EXPECT_EQ(record_load(record_key(12)), 0u);
  EXPECT_EQ(record_last_error(), ERR_OUT_OF_MEMORY);
  pmem_fail_after(-1);
  EXPECT_EQ(get(record_key(12)), "twelve");
}

// The overflow pool doubles as the cache fills; when the doubled pool
// cannot be had it still grows by one step, so that a record is cached
// as long as the step can be had.
TEST_F(RecordTest, PoolGrowsByAStepWhenDoublingFails) {
  ASSERT_EQ(rmhnd_open_file(nullptr, 2, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 0), 0);
  // Numbers 1 ... 1024 of slot 2 take every hash entry; the next ones take
  // overflow entries: the pool of one step fills, grows to two steps (the
  // same as doubled), fills again and must then grow.
  const uint32_t before_growth = RMLRU_BUCKETS + 2 * RMLRU_POOL_STEP;
  auto write = [](uint32_t n, bool fail_next) {
    MemHandle block = mem32_new_copy("p", 1);
    if (fail_next) pmem_fail_after(0);
    ErrorCode error = record_write(record_key(n, 2), block, 1);
    pmem_fail_after(-1);
    if (error) {
      pmem_free(block);
    } else {
      record_release(record_key(n, 2), 0);
    }
    return error;
  };
  for (uint32_t n = 1; n <= before_growth; ++n) ASSERT_EQ(write(n, false), 0) << n;
  EXPECT_EQ(write(before_growth + 1, true), 0);
  for (uint32_t n = before_growth + 2; n <= before_growth + RMLRU_POOL_STEP + 1; ++n) ASSERT_EQ(write(n, false), 0) << n;
  for (uint32_t n = 1; n <= before_growth + RMLRU_POOL_STEP + 1; n += 37) EXPECT_EQ(get(record_key(n, 2)), "p") << n;
}

TEST_F(RecordTest, FullCacheEvictsOrReportsOutOfMemory) {
  // One released record of slot 1 on the list; then slot 2 (in memory only)
  // fills the tables with unwritten records, which are never evicted.
  ASSERT_EQ(put(record_key(1), "evictable"), 0);
  ASSERT_EQ(rmlru_count(), 1);
  ASSERT_EQ(rmhnd_open_file(nullptr, 2, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 0), 0);
  const uint32_t capacity = RMLRU_BUCKETS + RMLRU_POOL_MAX;
  auto write = [](uint32_t n) {
    MemHandle block = mem32_new_copy("u", 1);
    ErrorCode error = record_write(record_key(n, 2), block, 1);
    if (error) {
      pmem_free(block);
    } else {
      record_release(record_key(n, 2), 0);
    }
    return error;
  };
  for (uint32_t n = 1; n < capacity; ++n) ASSERT_EQ(write(n), 0) << n;
  EXPECT_NE(rmlru_find(record_key(1)), 0);
  // The tables are full: the released record gives way (5003 only on the
  // way), then nothing more can.
  EXPECT_EQ(write(capacity), 0);
  EXPECT_EQ(record_last_error(), 0);
  EXPECT_EQ(rmlru_find(record_key(1)), 0);
  EXPECT_EQ(write(capacity + 1), ERR_OUT_OF_MEMORY);
  EXPECT_EQ(record_last_error(), ERR_OUT_OF_MEMORY);
  EXPECT_EQ(get(record_key(1, 2)), "u");
  EXPECT_EQ(get(record_key(capacity, 2)), "u");
}

}  // namespace
