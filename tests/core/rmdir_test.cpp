// The record directory: order by signed record number, search, free
// numbers, growth, and the fixed-index form that packaging writes.
#include "core/rmdir.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "rmtest_util.h"

namespace {

using namespace rmtest;

class RmdirTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(open_store("d.kv3", 1), 0);
  }
};

RecordKey rmdir_key(uint32_t number, int32_t slot = 1) { return rmfmt_key(slot, number); }

std::vector<uint16_t> numbers(int32_t slot) {
  std::vector<uint16_t> out;
  rmdir_for_each(
      slot,
      [](RecordKey k, void* context, const RecordDirEntry*) {
        static_cast<std::vector<uint16_t>*>(context)->push_back(rmfmt_key_number(k));
        return 0;
      },
      &out);
  return out;
}

TEST_F(RmdirTest, SignedOrderAndSearch) {
  for (uint16_t n = 1; n <= 10; ++n) ASSERT_EQ(put(rmdir_key(n), "x"), 0);
  ASSERT_EQ(put(rmdir_key(40000), "high"), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  // 40000 is -25536 as a signed 16-bit number: it stands first.
  EXPECT_EQ(rmdir_entry_at(s, 0).number, 40000);
  EXPECT_EQ(rmdir_search(s, 40000), 0);
  s->last_number = 0;
  EXPECT_EQ(rmdir_search(s, 40000), 0);
  for (uint16_t n = 1; n <= 10; ++n) {
    s->last_number = 0;
    EXPECT_EQ(rmdir_search(s, n), n) << n;
  }
  EXPECT_EQ(rmdir_search(s, 11), -1 - 11);
  EXPECT_EQ(rmdir_search(s, 30000), -1 - 11);
  EXPECT_EQ(rmdir_search(s, 65535), -1 - 1);
  EXPECT_EQ(numbers(1), (std::vector<uint16_t>{40000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("d.kv3", 2, 0), 0);
  EXPECT_EQ(get(rmfmt_key(2, 40000)), "high");
}

// A search first tries the place a number would have if no number below it
// were missing; with gaps, numbers below the first and high numbers it must
// still find every entry and every insertion point.
TEST_F(RmdirTest, SearchWithGapsMatchesTheStoredOrder) {
  const std::vector<uint16_t> present = {3, 4, 5, 8, 9, 12, 40000, 40001, 40003};
  for (uint16_t n : present) ASSERT_EQ(put(rmdir_key(n), "x"), 0);
  std::map<int16_t, uint16_t> expected;  // by signed number, as stored
  for (uint16_t n : present) expected[rmfmt_signed(n)] = n;
  RecordFileSlot* s = rmhnd_slot(1);
  const std::vector<uint16_t> probes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20, 32767,
                                        32768, 39999, 40000, 40001, 40002, 40003, 40004, 65535};
  for (uint16_t probe : probes) {
    auto at = expected.lower_bound(rmfmt_signed(probe));
    const int32_t insertion = static_cast<int32_t>(std::distance(expected.begin(), at));
    const bool found = at != expected.end() && at->second == probe;
    s->last_number = 0;
    EXPECT_EQ(rmdir_search(s, probe), found ? insertion : -1 - insertion) << probe;
    // The remembered last search gives the same answer.
    EXPECT_EQ(rmdir_search(s, probe), found ? insertion : -1 - insertion) << probe;
  }
}

// A record's size is its entry's length, read alone: for numbers found at
// their direct place, past gaps, among the high numbers, and 0 for numbers
// without an entry (below the first, in a gap, past the last, number 0).
TEST_F(RmdirTest, SizeIsTheEntrysLength) {
  const std::vector<uint16_t> present = {3, 4, 5, 8, 9, 12, 40000, 40001, 40003};
  for (uint16_t n : present) ASSERT_EQ(put(rmdir_key(n), std::string(n % 97 + 1, 'z')), 0);
  const std::vector<uint16_t> probes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 32767,
                                        32768, 39999, 40000, 40001, 40002, 40003, 40004, 65535};
  for (uint16_t probe : probes) {
    const bool found = std::find(present.begin(), present.end(), probe) != present.end();
    RecordDirEntry entry{};
    EXPECT_EQ(rmdir_get_entry(rmdir_key(probe), &entry, nullptr), found ? 1 : 0) << probe;
    EXPECT_EQ(record_get_size(rmdir_key(probe)), found ? probe % 97 + 1 : 0) << probe;
    EXPECT_EQ(record_get_size(rmdir_key(probe)), found ? static_cast<int32_t>(entry.length) : 0) << probe;
  }
  EXPECT_EQ(record_get_size(rmdir_key(3, 2)), 0);  // a slot without a store
}

// New numbers mostly come after every number in use: such a number is
// inserted at the end of its part of the stored order (the high numbers
// stand first), and the entry just inserted is the one found next.
TEST_F(RmdirTest, NumbersAfterEveryOtherGoAtTheEndOfTheirPart) {
  const std::vector<std::vector<uint16_t>> cases = {
      {1, 2, 3, 4, 5, 6},
      {5, 9, 40000, 10, 11, 40001, 65535, 12, 32767},
      {40000, 40002, 40005, 3, 65000},
      {7, 32768, 8, 32769, 100},
  };
  for (size_t c = 0; c < cases.size() && !HasFailure(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    const int32_t slot = static_cast<int32_t>(2 + c);
    ASSERT_EQ(open_store("n" + std::to_string(c) + ".kv3", slot), 0);
    RecordFileSlot* s = rmhnd_slot(slot);
    std::map<int16_t, uint16_t> expected;  // by signed number, as stored
    auto index_of = [&](uint16_t number) {
      auto at = expected.lower_bound(rmfmt_signed(number));
      const int32_t index = static_cast<int32_t>(std::distance(expected.begin(), at));
      return at != expected.end() && at->second == number ? index : -1 - index;
    };
    for (uint16_t number : cases[c]) {
      EXPECT_EQ(rmdir_search(s, number), index_of(number)) << "before " << number;
      const std::string data(1 + number % 7, 'x');
      ASSERT_EQ(put(rmdir_key(number, slot), data), 0);
      expected[rmfmt_signed(number)] = number;
      EXPECT_EQ(record_get_size(rmdir_key(number, slot)), static_cast<int32_t>(data.size())) << number;
      for (const auto& [ordered, present] : expected) {
        EXPECT_EQ(rmdir_search(s, present), index_of(present)) << present;
        const uint16_t after = static_cast<uint16_t>(present + 1);
        if (after != 0) {
          EXPECT_EQ(rmdir_search(s, after), index_of(after)) << after;
        }
      }
    }
    int32_t index = 0;
    for (const auto& [ordered, number] : expected) EXPECT_EQ(rmdir_entry_at(s, index++).number, number);
  }
}

TEST_F(RmdirTest, FreeNumbers) {
  struct Case {
    std::vector<uint16_t> held;
    uint16_t start;
    uint16_t expected;
  };
  const Case cases[] = {
      {{1, 3, 4, 5, 7}, 3, 6},
      {{1, 3, 4, 5, 7}, 2, 2},
      {{65535, 65534}, 65535, 65533},
      {{1, 2}, 1, 3},
      {{}, 9, 9},
      {{5}, 0, 0},
      {{65535}, 65535, 65534},
      {{32767}, 32767, 32768},
      {{32767, 32768, 32769}, 32769, 32766},
      {{2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 20}, 2, 11},
      {{2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 20}, 12, 15},
      {{2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 20}, 4, 11},
      {{40000, 40001, 40002, 40003, 40005, 40006, 40007, 40008}, 40008, 40004},
      {{40000, 40001, 40002, 40003, 40005, 40006, 40007, 40008}, 40003, 39999},
  };
  int32_t slot = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start));
    rmhnd_close_file(slot);
    ASSERT_EQ(rmhnd_open_file(nullptr, slot, RMHND_OPEN_WRITABLE, version_stamp_handler, VERSION_KIND_PIECE, 0), 0);
    for (uint16_t n : c.held) ASSERT_EQ(put(rmfmt_key(slot, n), "r"), 0);
    EXPECT_EQ(record_find_free_number(rmfmt_key(slot, c.start)), c.expected);
  }
  EXPECT_EQ(record_find_free_number(rmfmt_key(9, 1)), 0);  // a closed slot
  uint16_t id = record_new_id(rmfmt_key(slot, 100));
  EXPECT_EQ(id, 100);
  EXPECT_EQ(record_get_size(rmfmt_key(slot, id)), 0);
  EXPECT_EQ(entry_of(rmfmt_key(slot, id)).number, 100);
  EXPECT_EQ(record_new_id(rmfmt_key(slot, 100)), 101);
}

// The free number found from any start, upward and downward, is the one a
// count from the start finds, in directories of long runs given out in
// order, of runs with gaps and high numbers, and after numbers are freed.
TEST_F(RmdirTest, FreeNumbersMatchACountAfterNumbersAreFreed) {
  std::mt19937 random(1215);
  std::set<uint16_t> held;
  auto expected = [&](uint16_t start) -> uint16_t {
    const int32_t step = static_cast<int16_t>(start) < 1 ? -1 : 1;
    int32_t n = start;
    while (n > 0 && n <= 0xFFFF && held.count(static_cast<uint16_t>(n))) n += step;
    return n > 0xFFFF ? 0 : static_cast<uint16_t>(n);
  };
  auto check = [&](const char* stage) {
    std::vector<uint16_t> starts = {1, 2, 3, 40000, 40001, 65535, 32767, 32768};
    for (int i = 0; i < 40; ++i) starts.push_back(static_cast<uint16_t>(1 + random() % 400));
    for (uint16_t n : held) starts.push_back(n);
    for (uint16_t start : starts) {
      ASSERT_EQ(record_find_free_number(rmdir_key(start)), expected(start)) << stage << ", start " << start;
    }
  };
  // Numbers given out in order from 2, as a new file's records are.
  for (uint16_t n = 2; n <= 300; ++n) {
    ASSERT_EQ(record_find_free_number(rmdir_key(2)), n);
    ASSERT_EQ(put(rmdir_key(n), "r"), 0);
    held.insert(n);
  }
  held.clear();
  for (const uint16_t n : numbers(1)) held.insert(n);
  check("in order");
  for (uint16_t n = 40000; n <= 40040; ++n) {
    ASSERT_EQ(put(rmdir_key(n), "h"), 0);
    held.insert(n);
  }
  check("high numbers");
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 15; ++i) {
      const uint16_t n = static_cast<uint16_t>(2 + random() % 299);
      record_delete(rmdir_key(n));
      held.erase(n);
    }
    record_delete(rmdir_key(static_cast<uint16_t>(40000 + random() % 41)));
    held.clear();
    for (const uint16_t n : numbers(1)) held.insert(n);
    check("after freeing");
    // The freed numbers are given out again, lowest first.
    for (int i = 0; i < 5; ++i) {
      const uint16_t n = record_find_free_number(rmdir_key(2));
      ASSERT_EQ(n, expected(2));
      ASSERT_EQ(put(rmdir_key(n), "again"), 0);
      held.insert(n);
    }
    check("after giving out again");
  }
}

TEST_F(RmdirTest, DirectoryGrowsWithSlackAndMovesToFreshSpace) {
  RecordFileSlot* s = rmhnd_slot(1);
  EXPECT_EQ(s->header.directory_size, 0u);
  ASSERT_EQ(put(rmdir_key(1), "a"), 0);
  EXPECT_EQ(s->header.directory_size, 16u + 512u);
  uint32_t first_place = s->header.directory_position;
  EXPECT_NE(first_place, 0u);
  for (uint16_t n = 2; n <= 33; ++n) ASSERT_EQ(put(rmdir_key(n), "a"), 0);
  EXPECT_EQ(s->header.directory_size, 528u);
  ASSERT_EQ(put(rmdir_key(34), "a"), 0);
  EXPECT_EQ(s->header.directory_size, 34u * 16 + 512);
  EXPECT_NE(s->header.directory_position, first_place);
  EXPECT_EQ(rmdir_count(s), 34);
  for (uint16_t n = 1; n <= 34; ++n) EXPECT_EQ(get(rmdir_key(n)), "a") << n;
  // Resizing never drops entries.
  ASSERT_EQ(rmdir_resize(1, 0, 3), 0);
  EXPECT_EQ(s->header.directory_size, 34u * 16);
  EXPECT_EQ(s->flags & RMHND_DIR_RESIZED, RMHND_DIR_RESIZED);
  EXPECT_EQ(rmdir_put_entry(rmdir_key(35), RecordDirEntry{35, 0, 0, 0, 0}), 0);
  EXPECT_EQ(rmdir_count(s), 35);
  rmdir_delete(1, rmdir_key(35));
  rmdir_delete(1, rmdir_key(35));
  EXPECT_EQ(rmdir_count(s), 34);
}

TEST_F(RmdirTest, WalkOverASnapshot) {
  for (uint16_t n = 1; n <= 5; ++n) ASSERT_EQ(put(rmdir_key(n), "a"), 0);
  // The callback may delete records; the walk still sees each once.
  std::vector<uint16_t> seen;
  rmdir_for_each(
      1,
      [](RecordKey k, void* context, const RecordDirEntry*) {
        static_cast<std::vector<uint16_t>*>(context)->push_back(rmfmt_key_number(k));
        record_delete(k);
        return rmfmt_key_number(k) == 4 ? 7 : 0;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(numbers(1), (std::vector<uint16_t>{5}));
}

TEST_F(RmdirTest, FixedIndexStore) {
  ASSERT_EQ(rmdir_resize(1, 1, 6), 0);
  RecordFileSlot* s = rmhnd_slot(1);
  EXPECT_EQ(s->header.directory_size, 7u * 16);
  EXPECT_EQ(s->flags & RMHND_WRITE_FIXED, RMHND_WRITE_FIXED);
  // Records 1 ... 5 in order, 3 missing.
  for (uint16_t n : {1, 2, 4, 5}) ASSERT_EQ(put(rmdir_key(n), std::string(n * 10, static_cast<char>('0' + n))), 0);
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  EXPECT_EQ(s->header.flags & RMFMT_HEADER_FIXED_INDEX, 0);  // sorted again in memory
  ASSERT_EQ(rmhnd_close_file(1), 0);
  Bytes file = read_file(path("d.kv3"));
  RecordFileHeader header;
  rmfmt_read_header(file.data() + 32, &header);
  EXPECT_EQ(header.flags & RMFMT_HEADER_FIXED_INDEX, RMFMT_HEADER_FIXED_INDEX);
  EXPECT_EQ(header.directory_size, 6u * 16);

  ASSERT_EQ(open_store("d.kv3", 1, RMHND_OPEN_WRITABLE), 0);
  s = rmhnd_slot(1);
  EXPECT_TRUE(rmdir_is_fixed(s));
  RecordDirEntry entry{};
  int32_t available = 0;
  ASSERT_EQ(rmdir_get_entry(rmdir_key(2), &entry, &available), 1);
  EXPECT_EQ(entry.length, 20u);
  EXPECT_EQ(available, 20);
  // The missing record repeats the next one's place: no space of its own.
  ASSERT_EQ(rmdir_get_entry(rmdir_key(3), &entry, &available), 1);
  EXPECT_EQ(entry.position, entry_of(rmdir_key(4)).position);
  EXPECT_EQ(available, 0);
  EXPECT_EQ(rmdir_get_entry(rmdir_key(6), &entry, &available), 0);  // the end entry
  for (uint16_t n : {1, 2, 4, 5}) EXPECT_EQ(get(rmdir_key(n)), std::string(n * 10, static_cast<char>('0' + n)));
  EXPECT_EQ(numbers(1), (std::vector<uint16_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(record_find_free_number(rmdir_key(1)), 0);
  EXPECT_EQ(rmdir_put_entry(rmdir_key(9), RecordDirEntry{}), ERR_DIRECTORY_FULL);
  // Records of the saved state cannot be rewritten; new numbers cannot be
  // added.
  MemHandle block = mem32_new_copy("zz", 2);
  EXPECT_EQ(record_write(rmdir_key(2), block, 2), ERR_FIXED_RECORD_UNCHANGED);
  EXPECT_EQ(record_write(rmdir_key(9), block, 2), ERR_DIRECTORY_FULL);
  pmem_free(block);
  ASSERT_EQ(rmhnd_close_file(1), 0);

  // Compacting the whole file moves the records and the end entry alike.
  ASSERT_EQ(open_store("d.kv3", 1), 0);
  rmhnd_slot(1)->flags |= RMHND_MODIFIED;
  ASSERT_EQ(rmhnd_flush(1, RMHND_COMPACT_WHOLE), 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  ASSERT_EQ(open_store("d.kv3", 1, 0), 0);
  EXPECT_TRUE(rmdir_is_fixed(rmhnd_slot(1)));
  for (uint16_t n : {1, 2, 4, 5}) EXPECT_EQ(get(rmdir_key(n)), std::string(n * 10, static_cast<char>('0' + n)));
  ASSERT_EQ(rmhnd_close_file(1), 0);

  // Reusing all space, a record may be rewritten within its slot only.
  ASSERT_EQ(open_store("d.kv3", 1, RMHND_OPEN_WRITABLE | RMHND_OPEN_REUSE_ALL), 0);
  EXPECT_EQ(put(rmdir_key(2), "short"), 0);
  EXPECT_EQ(put(rmdir_key(2), std::string(21, 'L')), ERR_FIXED_RECORD_TOO_BIG);
}

TEST_F(RmdirTest, FixedIndexNeedsRecordsInOrder) {
  ASSERT_EQ(rmdir_resize(1, 1, 3), 0);
  ASSERT_EQ(put(rmdir_key(2), "second"), 0);
  ASSERT_EQ(put(rmdir_key(1), "first"), 0);  // lies after record 2
  EXPECT_EQ(rmhnd_flush(1, 0), ERR_OUT_OF_MEMORY);
  EXPECT_EQ(rmhnd_slot(1)->flags & RMHND_MODIFIED, RMHND_MODIFIED);
  // A fixed array bigger than the directory's space is refused.
  ASSERT_EQ(put(rmdir_key(9), "ninth"), 0);
  EXPECT_NE(rmhnd_flush(1, 0), 0);
  // So it is with records in order: the writer answers 8, and nothing is
  // committed.
  ASSERT_EQ(open_store("d2.kv3", 2), 0);
  ASSERT_EQ(rmdir_resize(2, 1, 3), 0);
  for (uint16_t n : {1, 2, 9}) ASSERT_EQ(put(rmdir_key(n, 2), "in order"), 0);
  EXPECT_EQ(rmhnd_flush(2, 0), ERR_OUT_OF_MEMORY);
  EXPECT_EQ(rmhnd_slot(2)->flags & RMHND_MODIFIED, RMHND_MODIFIED);
}

// Numbers on both sides of 32767, put and deleted in a seeded order: the
// directory answers in its stored order (signed numbers ascending) for
// every index, search and insertion point, and writes that order.
TEST_F(RmdirTest, HighAndLowNumbersKeepTheStoredOrder) {
  std::mt19937 random(1605);
  std::map<int16_t, uint16_t> expected;  // by signed number
  RecordFileSlot* s = rmhnd_slot(1);
  for (int step = 0; step < 1500 && !HasFailure(); ++step) {
    uint16_t number = static_cast<uint16_t>(1 + random() % 65535);
    if (step % 3 == 2 && !expected.empty()) {
      auto it = expected.begin();
      std::advance(it, random() % expected.size());
      number = it->second;
      record_delete(rmdir_key(number));
      expected.erase(it);
    } else {
      ASSERT_EQ(put(rmdir_key(number), std::to_string(number)), 0);
      expected[rmfmt_signed(number)] = number;
    }
    ASSERT_EQ(rmdir_count(s), static_cast<int32_t>(expected.size()));
    uint16_t probe = static_cast<uint16_t>(1 + random() % 65535);
    auto at = expected.lower_bound(rmfmt_signed(probe));
    int32_t insertion = static_cast<int32_t>(std::distance(expected.begin(), at));
    bool present = at != expected.end() && at->second == probe;
    EXPECT_EQ(rmdir_search(s, probe), present ? insertion : -1 - insertion) << probe;
  }
  int32_t index = 0;
  for (const auto& [ordered, number] : expected) {
    EXPECT_EQ(rmdir_entry_at(s, index++).number, number);
  }
  ASSERT_EQ(rmhnd_flush(1, 0), 0);
  ASSERT_EQ(rmhnd_close_file(1), 0);
  Bytes file = read_file(path("d.kv3"));
  RecordFileHeader header;
  rmfmt_read_header(file.data() + 32, &header);
  ASSERT_EQ(header.entry_count, expected.size());
  index = 0;
  for (const auto& [ordered, number] : expected) {
    RecordDirEntry stored;
    rmfmt_read_entry(file.data() + header.directory_position + 16 * index++, &stored);
    EXPECT_EQ(stored.number, number);
  }
  ASSERT_EQ(open_store("d.kv3", 1, 0), 0);
  for (const auto& [ordered, number] : expected) EXPECT_EQ(get(rmdir_key(number)), std::to_string(number));
}

}  // namespace
