// StringPool: the stored layout, offsets moving with insertions, deletions
// and replacements, growth with 2048 bytes of slack, and damaged headers.
#include "core/strpool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem32.h"

namespace {

// Builds the value from single bytes, lowest first, so the header checks hold whatever the host's
// byte order or the alignment of `at`.
uint32_t read_u32(MemHandle block, size_t at) {
  auto* p = static_cast<unsigned char*>(pmem_address(block)) + at;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

class StringPoolTest : public ::testing::Test {
 protected:
  // The block count is taken before the pool exists, so the comparison in TearDown also covers the
  // pool's own block.
  void SetUp() override {
    live_ = pmem_live_blocks();
    ASSERT_EQ(strpool_init(&pool_, 0), 1);
  }
  // The pool is freed before the blocks are counted, and the failure countdown is reset so that an
  // armed failure can't reach the next test.
  void TearDown() override {
    strpool_free(&pool_);
    pmem_fail_after(-1);
    EXPECT_EQ(pmem_live_blocks(), live_);
  }
  // The buffer is filled with 'x' and returned as a C string, so the result depends on the
  // terminator strpool_get writes. `size` must be at least 1: with 0 nothing is written and the
  // string would have no end.
  std::string get(uint32_t offset, uint32_t size = 64) {
    std::vector<char> buffer(size + 1, 'x');
    strpool_get(&pool_, offset, buffer.data(), size);
    return buffer.data();
  }
  StringPool pool_;
  size_t live_ = 0;
};

TEST_F(StringPoolTest, EmptyPoolLayout) {
  // 2056 is the 8-byte header plus 2048 bytes of slack. The used length at byte 4 counts the
  // header too, so an empty pool reads 8.
  EXPECT_EQ(mem32_size(pool_.block), 2056);
  EXPECT_EQ(read_u32(pool_.block, 0), 0u);
  EXPECT_EQ(read_u32(pool_.block, 4), 8u);
  EXPECT_EQ(strpool_used_length(&pool_), 8u);
  EXPECT_EQ(strpool_is_valid(&pool_), 1);
}

TEST_F(StringPoolTest, AddReplaceAndDeleteMoveLaterStrings) {
  // Sizes include the terminator: "ab" fills bytes 8 to 10, which makes the used length 11 and the
  // offset of the next string.
  EXPECT_EQ(strpool_add(&pool_, "ab", 0), 8u);
  EXPECT_EQ(strpool_used_length(&pool_), 11u);
  EXPECT_EQ(read_u32(pool_.block, 4), 11u);
  EXPECT_EQ(strpool_add(&pool_, "quiz"), 11u);
  // The result is the change in length: 5 bytes replace 3, giving 2.
  EXPECT_EQ(strpool_replace(&pool_, 8, "abcd"), 2);
  EXPECT_EQ(get(8), "abcd");
  EXPECT_EQ(get(13), "quiz");  // moved from 11 by 2

  // Here 2 bytes replace 5, so the later string moves back from 13 to 10.
  EXPECT_EQ(strpool_replace(&pool_, 8, "Q"), -3);
  EXPECT_EQ(get(10), "quiz");
  EXPECT_EQ(strpool_used_length(&pool_), 15u);

  // "first" takes 6 bytes, which pushes "Q" from 8 to 14 and "quiz" from 10 to 16; the used length
  // becomes 21.
  EXPECT_EQ(strpool_add(&pool_, "first", 8), 8u);  // insert before the others
  EXPECT_EQ(get(14), "Q");
  EXPECT_EQ(get(16), "quiz");

  EXPECT_EQ(strpool_delete(&pool_, 14), 2u);
  EXPECT_EQ(get(14), "quiz");
  EXPECT_EQ(strpool_used_length(&pool_), 19u);
  // Slack stays zero behind the used length.
  EXPECT_EQ(static_cast<unsigned char*>(pmem_address(pool_.block))[19], 0);
  // Before the deletion "quiz" filled bytes 16 to 20, so byte 19 held its 'z'. Moving the tail
  // down without clearing what it left would show up there.
  EXPECT_EQ(static_cast<unsigned char*>(pmem_address(pool_.block))[20], 0);
}

TEST_F(StringPoolTest, InvalidOffsets) {
  strpool_add(&pool_, "abc");  // 8 … 11
  struct {
    // An offset inside a string is valid and counts from there to the terminator: 10 gives 'c' and
    // the zero, 11 the zero alone. Offset 7 is still header and 12 is the used length itself, so
    // both give 0.
    uint32_t offset, size;
  } cases[] = {{0, 0}, {7, 0}, {8, 4}, {10, 2}, {11, 1}, {12, 0}, {0xFFFFFFFF, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(strpool_string_size(&pool_, c.offset), c.size);
    // Only invalid offsets go on to deletion and replacement, so "abc" survives for the later rows
    // and the used length is still 12 after the loop.
    if (c.size == 0) {
      EXPECT_EQ(get(c.offset), "");
      EXPECT_EQ(strpool_delete(&pool_, c.offset), 0u);
      EXPECT_EQ(strpool_replace(&pool_, c.offset, "zz"), 0);
    }
  }
  EXPECT_EQ(strpool_used_length(&pool_), 12u);
  EXPECT_EQ(strpool_add(&pool_, "end", 4), 12u);  // below 8: at the end
  EXPECT_EQ(strpool_add(&pool_, "far", 9999), 16u);  // beyond the end: at the end
}

TEST_F(StringPoolTest, GetTruncatesAndTerminates) {
  uint32_t at = strpool_add(&pool_, "Lesson");
  // The size counts the terminator, so 4 leaves room for three characters.
  EXPECT_EQ(get(at, 4), "Les");
  EXPECT_EQ(get(at, 1), "");
  // A size of 0 leaves no room even for the terminator, so the byte must keep its value.
  char untouched = 'x';
  EXPECT_EQ(strpool_get(&pool_, at, &untouched, 0), 0u);
  EXPECT_EQ(untouched, 'x');
}

TEST_F(StringPoolTest, GrowsByTheGapAnd2048) {
  std::string almost(2046, 'a');  // 2047 bytes: reaches 2055 of 2056
  ASSERT_EQ(strpool_add(&pool_, almost.c_str()), 8u);
  EXPECT_EQ(mem32_size(pool_.block), 2056);
  // Growth starts when the new used length would equal the block size, not only when it passes it:
  // 2055 + 1 = 2056. The block then gains the 1 byte asked for plus new slack.
  ASSERT_EQ(strpool_add(&pool_, ""), 2055u);  // 2056 would reach the size
  EXPECT_EQ(mem32_size(pool_.block), 2056 + 1 + 2048);
  EXPECT_EQ(get(8, 4000), almost);

  // Compacting cuts the block to the used length, 2056, and keeps the handle. No slack is left, so
  // even the 2 bytes of "x" make it grow again.
  ASSERT_EQ(strpool_compact(&pool_), pool_.block);
  EXPECT_EQ(mem32_size(pool_.block), 2056);
  EXPECT_EQ(strpool_add(&pool_, "x"), 2056u);
  EXPECT_EQ(mem32_size(pool_.block), 2056 + 2 + 2048);
}

TEST_F(StringPoolTest, OutOfMemoryChangesNothing) {
  // 3001 bytes exceed the slack, so both calls below have to allocate.
  std::string big(3000, 'b');
  strpool_add(&pool_, "keep");
  pmem_fail_after(0);
  EXPECT_EQ(strpool_add(&pool_, big.c_str()), 0u);
  EXPECT_EQ(strpool_used_length(&pool_), 13u);
  EXPECT_EQ(mem32_size(pool_.block), 2056);
  // Armed again so that the replacement meets a failure of its own, whatever the addition used up.
  pmem_fail_after(0);
  EXPECT_EQ(strpool_replace(&pool_, 8, big.c_str()), 0);
  EXPECT_EQ(get(8), "keep");
}

TEST_F(StringPoolTest, LocksNestAndFollowTheBlock) {
  void* data = strpool_lock(&pool_);
  // The pool counts nested locks itself and holds a single lock on the block, however deep the
  // nesting.
  EXPECT_EQ(strpool_lock(&pool_), data);
  EXPECT_EQ(pool_.lock_count, 2);
  EXPECT_EQ(pmem_lock_count(pool_.block), 1u);
  std::string big(5000, 'c');
  // 5001 bytes force growth while the pool is locked. `pool_.data` has to follow the block; the
  // pointer saved in `data` may be stale from here on.
  strpool_add(&pool_, big.c_str());
  EXPECT_EQ(pool_.data, pmem_address(pool_.block));
  strpool_unlock(&pool_);
  strpool_unlock(&pool_);
  EXPECT_EQ(pool_.data, nullptr);
  EXPECT_EQ(pmem_lock_count(pool_.block), 0u);

  strpool_lock(&pool_);
  // Detaching drops the lock and passes the block to the caller. Attaching it again below lets
  // TearDown free it; otherwise the live count would be one too high.
  MemHandle block = strpool_detach(&pool_);
  EXPECT_EQ(strpool_is_valid(&pool_), 0);
  EXPECT_EQ(pmem_lock_count(block), 0u);
  strpool_attach(&pool_, block);
  EXPECT_EQ(get(8, 6000), big);
}

TEST_F(StringPoolTest, InitCopiesRawStrings) {
  const char raw[] = "one\0two";  // two strings, no header
  // `sizeof raw` is 8, as it includes the terminator the compiler adds after "two".
  MemHandle source = mem32_new_copy(raw, sizeof raw);
  StringPool pool;
  ASSERT_EQ(strpool_init(&pool, source), 1);
  // 8 copied bytes join the 8-byte header and 2048 of slack. The strings shift by the header:
  // "one" from 0 to 8, "two" from 4 to 12.
  EXPECT_EQ(mem32_size(pool.block), 8 + 2056);
  EXPECT_EQ(strpool_used_length(&pool), 16u);
  std::vector<char> buffer(8);
  strpool_get(&pool, 8, buffer.data(), 8);
  EXPECT_STREQ(buffer.data(), "one");
  strpool_get(&pool, 12, buffer.data(), 8);
  EXPECT_STREQ(buffer.data(), "two");
  // Initialising copied the source, so the pool and the source are freed separately.
  strpool_free(&pool);
  mem32_free(source);
  EXPECT_EQ(strpool_is_valid(&pool), 0);
}

TEST_F(StringPoolTest, GapsMoveTheTail) {
  strpool_add(&pool_, "ab");
  strpool_add(&pool_, "cd");
  ASSERT_EQ(strpool_open_gap(&pool_, 11, 3), 1);
  EXPECT_EQ(strpool_string_size(&pool_, 11), 1u);  // the gap is zeros
  EXPECT_EQ(get(14), "cd");
  // The offset given to close_gap is the gap's end: the 3 bytes before 14, that is 11 to 13, go
  // away and "cd" returns to 11.
  ASSERT_EQ(strpool_close_gap(&pool_, 14, 3), 1);
  EXPECT_EQ(get(11), "cd");
  EXPECT_EQ(strpool_used_length(&pool_), 14u);
  // Offset 7 lies in the header and 15 is past the used length of 14.
  EXPECT_EQ(strpool_open_gap(&pool_, 7, 1), 0);
  EXPECT_EQ(strpool_open_gap(&pool_, 15, 1), 0);
  EXPECT_EQ(strpool_close_gap(&pool_, 10, 3), 0);  // would reach into the header
  EXPECT_EQ(strpool_close_gap(&pool_, 15, 1), 0);
}

// Stored pools come from files: a used length beyond the block or an
// unterminated last string must stay inside the block.
TEST(StringPoolDamaged, HeadersAndStringsAreBounded) {
  size_t live = pmem_live_blocks();
  unsigned char stored[16] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 'c', 'd', 'e', 'f', 'g'};
  StringPool pool;
  strpool_attach(&pool, mem32_new_copy(stored, sizeof stored));
  // The stored length 0xFFFFFFFF is cut down to the block's 16 bytes.
  EXPECT_EQ(strpool_used_length(&pool), 16u);
  EXPECT_EQ(strpool_string_size(&pool, 10), 6u);  // runs to the end unterminated
  char buffer[16];
  EXPECT_EQ(strpool_get(&pool, 10, buffer, sizeof buffer), 6u);
  EXPECT_STREQ(buffer, "bcdefg");
  // 16 - 6 leaves 10, and the stored length now holds that true value instead of the damaged one.
  EXPECT_EQ(strpool_delete(&pool, 10), 6u);
  EXPECT_EQ(strpool_used_length(&pool), 10u);  // the header is rewritten whole
  EXPECT_EQ(read_u32(pool.block, 4), 10u);
  EXPECT_EQ(strpool_add(&pool, "h"), 10u);
  EXPECT_EQ(strpool_string_size(&pool, 10), 2u);
  strpool_free(&pool);

  unsigned char short_used[8] = {0, 0, 0, 0, 3, 0, 0, 0};
  strpool_attach(&pool, mem32_new_copy(short_used, sizeof short_used));
  // A stored length of 3 is smaller than the header, so it is raised to 8 and the first string
  // still lands behind the header.
  EXPECT_EQ(strpool_used_length(&pool), 8u);
  EXPECT_EQ(strpool_add(&pool, "ok"), 8u);
  strpool_free(&pool);

  strpool_attach(&pool, mem32_new_copy(short_used, 3));  // no room for a header
  EXPECT_EQ(strpool_string_size(&pool, 8), 0u);
  EXPECT_EQ(strpool_delete(&pool, 8), 0u);
  EXPECT_EQ(strpool_compact(&pool), 0u);
  strpool_free(&pool);
  EXPECT_EQ(pmem_live_blocks(), live);
}

}  // namespace
