// Detaching several records at once: blocks as record_detach hands them
// out, records that lie close together on disk read in one read, cached and
// unwritten records taken from the cache, and failing reads or allocations
// that hand out nothing and leave every record as it was.
#include <string>
#include <vector>

#include "core/record.h"
#include "platform/phostfile.h"
#include "readcount_util.h"
#include "rmtest_util.h"

namespace {

using namespace rmtest;

RecordKey record_many_key(uint32_t number) { return rmfmt_key(1, number); }

std::string record_many_text(int32_t length, char c) { return std::string(static_cast<size_t>(length), c); }

// A record's bytes, told short: long runs of one byte as the byte and
// the run's length.
std::string told(const std::string& data) {
  std::string out;
  for (size_t at = 0; at < data.size();) {
    size_t end = data.find_first_not_of(data[at], at);
    if (end == std::string::npos) end = data.size();
    out += end - at > 8 ? std::string(1, data[at]) + "*" + std::to_string(end - at) : data.substr(at, end - at);
    at = end;
  }
  return out;
}

// The bytes of a handed-out block, told short ("<none>" for 0), freeing it.
std::string take(MemHandle block, int32_t length) {
  if (!block) return "<none>";
  std::string data(static_cast<const char*>(pmem_address(block)), static_cast<size_t>(length));
  pmem_free(block);
  return told(data);
}

class RecordManyTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(open_store("r.kv3", 1, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH), 0);
  }
  void TearDown() override {
    phostfile_inject_error(PhostfileOp::kRead, 0, 0);
    pmem_fail_after(-1);
    StoreTest::TearDown();
  }

  // Records written one after another: each lies where the one before ends.
  void put_all(const std::vector<std::pair<uint32_t, std::string>>& records) {
    uint32_t end = 0;
    for (const auto& [n, data] : records) {
      ASSERT_EQ(put(record_many_key(n), data), 0);
      const RecordDirEntry entry = entry_of(record_many_key(n));
      if (end) {
        ASSERT_EQ(+entry.position, end) << n;
      }
      end = entry.position + entry.length;
    }
  }

  // The records' bytes as detached together, and the reads that took.
  std::vector<std::string> detach(const std::vector<uint32_t>& numbers, int32_t* reads) {
    std::vector<RecordKey> keys;
    for (uint32_t n : numbers) keys.push_back(record_many_key(n));
    std::vector<MemHandle> blocks(keys.size(), 0);
    readcount::ReadCount count;
    EXPECT_EQ(record_detach_many(keys.data(), static_cast<int32_t>(keys.size()), blocks.data()), 0);
    *reads = count.take();
    std::vector<std::string> out;
    for (size_t i = 0; i < keys.size(); ++i) out.push_back(take(blocks[i], record_get_size(keys[i])));
    return out;
  }
};

// Records end to end, or with gaps up to the limit between them, come in
// one read, in whatever order they are asked for; a wider gap, another run
// past the read limit, and missing records (none handed out) do not.
TEST_F(RecordManyTest, RecordsLyingCloseTogetherAreReadAtOnce) {
  put_all({{1, record_many_text(300, 'a')},
           {2, record_many_text(200, 'b')},
           {3, record_many_text(100, 'c')},
           {4, record_many_text(RECORD_READ_GAP + 1, 'd')},  // not asked for: a gap too wide
           {5, record_many_text(50, 'e')},
           {6, record_many_text(RECORD_READ_GAP, 'f')},  // not asked for: a gap that is read over
           {7, record_many_text(70, 'g')},
           {8, record_many_text(RECORD_READ_RUN - 120, 'h')},  // the run of 5, 7 and 8 would be too long
           {9, "i"}});
  ASSERT_GT(rmlru_evict_all(), 0);
  int32_t reads = 0;
  const std::vector<std::string> got = detach({7, 3, 99, 1, 5, 2, 8, 9}, &reads);
  const std::vector<std::string> expected = {"g*70", "c*100", "<none>", "a*300", "e*50", "b*200",
                                             "h*" + std::to_string(RECORD_READ_RUN - 120), "i"};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(reads, 3);  // 1-3; 5 and 7; 8 and 9
  EXPECT_EQ(rmlru_find(record_many_key(1)), 0);  // handed out, not cached

  // One at a time, each record is a read of its own.
  EXPECT_EQ(detach({1}, &reads), std::vector<std::string>{"a*300"});
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(detach({}, &reads), std::vector<std::string>{});
  EXPECT_EQ(reads, 0);
}

// A cached record is handed out as record_detach would: the block itself
// when nobody else holds it, a copy when someone does or when it waits
// unwritten in the cache (whose bytes the file does not have yet). None of
// them is read from the file.
TEST_F(RecordManyTest, CachedAndUnwrittenRecordsComeFromTheCache) {
  put_all({{1, "one on disk"}, {2, "two on disk"}, {3, "three on disk"}, {4, "four on disk"}});
  ASSERT_EQ(rmlru_evict_all(), 4);
  ASSERT_EQ(record_set_write_through(record_many_key(2), 0), 1);
  ASSERT_EQ(put(record_many_key(2), "two, changed"), 0);
  ASSERT_EQ(rmlru_entry(rmlru_find(record_many_key(2)))->flags & RMLRU_UNWRITTEN, RMLRU_UNWRITTEN);
  const MemHandle held = record_load(record_many_key(3));
  ASSERT_EQ(get(record_many_key(4)), "four on disk");  // released: on the list
  const MemHandle listed = rmlru_entry(rmlru_find(record_many_key(4)))->block;

  const RecordKey keys[] = {record_many_key(1), record_many_key(2), record_many_key(3), record_many_key(4)};
  MemHandle blocks[4] = {};
  readcount::ReadCount count;
  ASSERT_EQ(record_detach_many(keys, 4, blocks), 0);
  EXPECT_EQ(count.take(), 1);  // record 1 only
  EXPECT_NE(blocks[2], held);
  EXPECT_EQ(blocks[3], listed);
  EXPECT_EQ(rmlru_find(record_many_key(4)), 0);
  const std::vector<std::string> got = {take(blocks[0], 11), take(blocks[1], 12), take(blocks[2], 13),
                                        take(blocks[3], 12)};
  EXPECT_EQ(got, (std::vector<std::string>{"one on disk", "two, changed", "three on disk", "four on disk"}));
  EXPECT_EQ(get(record_many_key(2)), "two, changed");  // still waiting in the cache
  EXPECT_EQ(record_get_cached(record_many_key(3)), held);
  record_release(record_many_key(3), 0);
}

// Records of two files lying at the same places are read file by file:
// each file's records in one read, asked for in any mix, none taking the
// other file's bytes.
TEST_F(RecordManyTest, RecordsOfTwoFilesAreReadFileByFile) {
  ASSERT_EQ(open_store("s.kv3", 2, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH), 0);
  for (uint16_t n = 1; n <= 4; ++n) {
    ASSERT_EQ(put(rmfmt_key(1, n), record_many_text(40 * n, static_cast<char>('a' + n))), 0);
    ASSERT_EQ(put(rmfmt_key(2, n), record_many_text(40 * n, static_cast<char>('p' + n))), 0);
    ASSERT_EQ(entry_of(rmfmt_key(1, n)).position, entry_of(rmfmt_key(2, n)).position) << n;
  }
  ASSERT_EQ(rmlru_evict_all(), 8);
  const RecordKey keys[] = {rmfmt_key(2, 3), rmfmt_key(1, 1), rmfmt_key(2, 1), rmfmt_key(1, 4),
                            rmfmt_key(2, 4), rmfmt_key(1, 2), rmfmt_key(2, 2), rmfmt_key(1, 3)};
  MemHandle blocks[8] = {};
  readcount::ReadCount count;
  ASSERT_EQ(record_detach_many(keys, 8, blocks), 0);
  EXPECT_EQ(count.take(), 2);
  for (size_t i = 0; i < 8; ++i) {
    const uint16_t n = rmfmt_key_number(keys[i]);
    const char c = static_cast<char>((rmfmt_key_slot(keys[i]) == 1 ? 'a' : 'p') + n);
    EXPECT_EQ(take(blocks[i], 40 * n), told(record_many_text(40 * n, c))) << i;
  }
}

// A read that fails at any point hands out nothing and takes nothing from
// the cache; asked again, every record comes whole. Allocations that fail
// do the same.
TEST_F(RecordManyTest, FailuresHandOutNothingAndLeaveTheRecordsAsTheyWere) {
  put_all({{1, record_many_text(300, 'a')}, {2, record_many_text(20, 'b')}, {3, record_many_text(RECORD_READ_GAP + 10, 'x')}, {4, record_many_text(40, 'c')},
           {5, record_many_text(60, 'd')}, {6, "cached"}});
  ASSERT_EQ(rmlru_evict_all(), 6);
  ASSERT_EQ(record_set_write_through(record_many_key(5), 0), 1);
  ASSERT_EQ(put(record_many_key(5), "unwritten"), 0);
  ASSERT_EQ(get(record_many_key(6)), "cached");
  const std::vector<uint32_t> numbers = {4, 5, 1, 6, 2};
  const std::vector<std::string> expected = {"c*40", "unwritten", "a*300", "cached", "b*20"};
  std::vector<RecordKey> keys;
  for (uint32_t n : numbers) keys.push_back(record_many_key(n));
  const int32_t count = static_cast<int32_t>(keys.size());

  auto check_failed = [&](ErrorCode error, const std::vector<MemHandle>& blocks, const std::string& what) {
    EXPECT_NE(error, 0) << what;
    EXPECT_EQ(record_last_error(), error) << what;
    EXPECT_EQ(blocks, std::vector<MemHandle>(keys.size(), 0)) << what;
    if (rmlru_get_limit() > 0) {
      EXPECT_NE(rmlru_find(record_many_key(6)), 0) << what;
    }
    EXPECT_EQ(get(record_many_key(5)), "unwritten") << what;
  };
  auto check_whole = [&](std::vector<MemHandle>& blocks, const std::string& what) {
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(take(blocks[i], record_get_size(keys[i])), expected[i]) << what << ", record " << numbers[i];
    }
    ASSERT_EQ(get(record_many_key(6)), "cached");  // back into the cache (when it keeps any) for the next round
  };

  int read_failures = 0;
  for (int skip = 0; skip < 10; ++skip) {
    std::vector<MemHandle> blocks(keys.size(), 0);
    phostfile_inject_error_after(PhostfileOp::kRead, 5, skip, 1);
    const ErrorCode error = record_detach_many(keys.data(), count, blocks.data());
    phostfile_inject_error(PhostfileOp::kRead, 0, 0);
    if (!error) {
      check_whole(blocks, "read " + std::to_string(skip) + " not failed");
      break;
    }
    ++read_failures;
    check_failed(error, blocks, "read " + std::to_string(skip));
    ASSERT_EQ(record_detach_many(keys.data(), count, blocks.data()), 0);
    check_whole(blocks, "after read " + std::to_string(skip));
  }
  EXPECT_EQ(read_failures, 2);  // 1 and 2; 4 and 6, read over the old place of 5

  // With nothing left to evict, every allocation that fails is a failure.
  rmlru_set_limit(0);
  int memory_failures = 0;
  for (int n = 0; n < 20; ++n) {
    std::vector<MemHandle> blocks(keys.size(), 0);
    pmem_fail_after(n);
    const ErrorCode error = record_detach_many(keys.data(), count, blocks.data());
    pmem_fail_after(-1);
    if (!error) {
      check_whole(blocks, "allocation " + std::to_string(n) + " not failed");
      continue;
    }
    ++memory_failures;
    EXPECT_EQ(error, ERR_OUT_OF_MEMORY);
    check_failed(error, blocks, "allocation " + std::to_string(n));
  }
  EXPECT_EQ(memory_failures, 5);  // a block for each record read, and the copy of 5
}

}  // namespace
