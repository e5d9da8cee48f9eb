// Field groups and shared resources: fields by tag in a record, 16-bit
// rectangles, in-place locks and walks, and the collections of shared
// items in records and in list blocks (lowest free ids, reference counts).
#include "core/fgroup.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/resed.h"
#include "core/rgroup.h"
#include "rmtest_util.h"

namespace {

using rmtest::StoreTest;

class FgroupTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(open_store("groups.kvp", 4, RMHND_OPEN_WRITABLE | RMHND_OPEN_WRITE_THROUGH), 0);
  }
  RecordKey key_ = rmfmt_key(4, 20);
};

TEST_F(FgroupTest, FieldsAreWrittenAndReadByTag) {
  EXPECT_EQ(fg_get_size(key_, 1), 0u);  // a missing group reads as empty
  EXPECT_EQ(record_last_error(), 0);
  ASSERT_EQ(fg_put_str(key_, 1, "hello"), 0);
  ASSERT_EQ(fg_put_block(key_, 2, "\x01\x02\x03", 3), 0);
  EXPECT_EQ(rmtest::get(key_), std::string("\x01\x00\x06\x00hello\x00\x02\x00\x03\x00\x01\x02\x03\x00\x00\x00", 20));
  char text[4];
  EXPECT_EQ(fg_get_str(key_, 1, text, sizeof text), 3);
  EXPECT_STREQ(text, "hel");
  uint8_t bytes[3];
  EXPECT_EQ(fg_get_block(key_, 2, bytes, 3), 3u);
  EXPECT_EQ(fg_tag_at(key_, 2), 2);
  MemHandle h = fg_get_hand_g(key_, 1);
  ASSERT_TRUE(h);
  EXPECT_STREQ(static_cast<const char*>(pmem_address(h)), "hello");
  pmem_free(h);
  EXPECT_EQ(fg_put_block(rmfmt_key(4, 0), 1, "x", 1), 0);  // record 0: nothing
  EXPECT_EQ(fg_put_block(key_, 0, "x", 1), 0);

  // Values larger than a list block may be: the limit is lifted.
  std::vector<uint8_t> big(60000, 7);
  ASSERT_EQ(fg_put_block(key_, 3, big.data(), 60000), 0);
  ASSERT_EQ(fg_put_block(key_, 4, big.data(), 60000), 0);
  EXPECT_EQ(fg_get_size(key_, 4), 60000u);

  // Deleting the last field deletes the record.
  for (uint16_t tag : {1, 2, 3, 4}) EXPECT_EQ(fg_delete_field(key_, tag), 0);
  EXPECT_EQ(rmtest::get(key_), "<missing>");
  EXPECT_EQ(fg_get_size(key_, 2), 0u);
}

// The space reserved before a field is set holds the list as it is then
// written (a new group's end tag and an odd value's pad byte included): the
// record goes into it, and the file grows by the list's size alone.
TEST_F(FgroupTest, ReservedSpaceHoldsTheWrittenList) {
  const RecordFileSlot* s = rmhnd_slot(4);
  ASSERT_EQ(rmtest::put(rmfmt_key(4, 1), "x"), 0);  // the directory has room for the group's entry
  for (uint32_t length : {3u, 5u, 8u}) {
    int32_t before = s->used_end;
    std::string value(length, 'v');
    ASSERT_EQ(fg_put_block(key_, static_cast<uint16_t>(length), value.data(), length), 0);
    EXPECT_EQ(s->used_end - before, record_get_size(key_)) << length;
  }
}

TEST_F(FgroupTest, SixteenBitPointsAndRectangles) {
  int32_t rect[4] = {-5, 10, 40000, 3};
  EXPECT_EQ(fg_put_rect16(key_, 9, rect), ERR_INVALID_ARGUMENT);
  EXPECT_EQ(rmtest::get(key_), "<missing>");
  rect[2] = 32767;
  ASSERT_EQ(fg_put_rect16(key_, 9, rect), 0);
  int32_t out[4];
  EXPECT_EQ(fg_get_rect16(key_, 9, out), 1);
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{-5, 10, 32767, 3}));
  EXPECT_EQ(fg_put_point16(key_, 10, 1, -32769), ERR_INVALID_ARGUMENT);
  ASSERT_EQ(fg_put_point16(key_, 10, 1, -32768), 0);
  EXPECT_EQ(fg_get_rect16(key_, 10, out), 0);  // 4 bytes, not a rectangle
  EXPECT_EQ(out[0], 0);
}

TEST_F(FgroupTest, LockingOverwritingAndEnumerating) {
  ASSERT_EQ(fg_put_str(key_, 1, "abcdef"), 0);
  ASSERT_EQ(fg_put_str(key_, 2, "zz"), 0);
  uint16_t length = 0;
  uint8_t* value = fg_lock_block(key_, 1, &length);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(length, 7);
  value[0] = 'A';
  EXPECT_EQ(fg_unlock_block(key_, 1, value), 0);
  EXPECT_EQ(fg_lock_block(key_, 9, &length), nullptr);
  EXPECT_EQ(fg_overwrite(key_, 1, "XY", 2), 1);
  EXPECT_EQ(fg_overwrite(key_, 2, "toolong", 7), 0);
  EXPECT_EQ(fg_overwrite(key_, 5, "x", 1), 0);
  char text[8];
  fg_get_str(key_, 1, text, sizeof text);
  EXPECT_STREQ(text, "XYcdef");

  uint16_t stopped = fg_enumerate(
      key_,
      [](uint16_t tag, uint8_t* v, uint16_t, void*, MgroupControl* control) -> int32_t {
        v[0] = '!';
        control->changed = 1;
        return tag != 2;
      },
      nullptr);
  EXPECT_EQ(stopped, 2);
  fg_get_str(key_, 2, text, sizeof text);
  EXPECT_STREQ(text, "!z");
  // The record is not left locked by any of these.
  ASSERT_EQ(rmhnd_flush(4, 0), 0);
  EXPECT_EQ(record_get_cached(key_), 0u);
}

TEST_F(FgroupTest, SharedResourcesInARecord) {
  EXPECT_EQ(rgroup_add(key_, "one", 3, 1), 1);
  EXPECT_EQ(rgroup_add(key_, "two", 3, 5), 2);
  EXPECT_EQ(rgroup_get_size(key_, 2), 3u);
  EXPECT_EQ(rgroup_get_ref_count(key_, 2), 5);
  EXPECT_EQ(rgroup_find(key_, "two", 3), 2);
  EXPECT_EQ(rgroup_find(key_, "tw", 2), 0);

  // Count 1 - 1 deletes the item; its id is taken again next.
  EXPECT_EQ(rgroup_add_ref(key_, 1, -1), 1);
  EXPECT_EQ(rgroup_get_ref_count(key_, 1), 0);
  EXPECT_EQ(rgroup_get_size(key_, 1), 0u);
  EXPECT_EQ(rgroup_add(key_, "three", 5, 1), 1);
  EXPECT_EQ(rgroup_add_ref(key_, 2, 2), 1);
  EXPECT_EQ(rgroup_get_ref_count(key_, 2), 7);

  // Same size: in place; longer: deleted and added again with its count.
  EXPECT_EQ(rgroup_replace_data(key_, 2, "TWO", 3), 1);
  EXPECT_EQ(rgroup_replace_data(key_, 2, "TWOS", 4), 0);
  MemHandle longer = mem32_new_copy("a longer item", 13);
  uint16_t id = rgroup_replace(key_, 2, longer, 13);
  EXPECT_EQ(id, 2);  // the lowest free id is the one it had
  EXPECT_EQ(rgroup_get_ref_count(key_, id), 7);
  EXPECT_EQ(rgroup_find(key_, "a longer item", 13), id);
  pmem_free(longer);

  uint32_t n = 0;
  uint8_t* data = rgroup_lock(key_, 1, &n);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), n), "three");
  fg_unlock_block(key_, 0, data);

  struct Seen {
    std::vector<uint16_t> ids;
    std::vector<uint16_t> counts;
  } seen;
  rgroup_enum_counts(
      key_,
      [](uint16_t i, const uint8_t*, uint32_t, uint16_t count, void* c) -> int32_t {
        static_cast<Seen*>(c)->ids.push_back(i);
        static_cast<Seen*>(c)->counts.push_back(count);
        return 1;
      },
      &seen);
  EXPECT_EQ(seen.ids, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(seen.counts, (std::vector<uint16_t>{1, 7}));
}

TEST_F(FgroupTest, SharedResourcesInAListBlock) {
  MemHandle list = mgroup_new();
  EXPECT_EQ(resed_add(list, "a", 1, 0xBEEF), 1);
  EXPECT_EQ(resed_add(list, "bb", 2, 0), 2);
  EXPECT_EQ(resed_find(list, "bb", 2), 2);
  uint32_t length = 0;
  uint8_t* data = resed_lock(list, 1, &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(data[-2] | data[-1] << 8, 0xBEEF);
  pmem_unlock(list);
  mgroup_delete_tag(list, 1);
  EXPECT_EQ(resed_add(list, "c", 1, 0), 1);

  // Ids stop at 2047.
  MemHandle full = mgroup_new();
  for (uint16_t id = 1; id <= RESED_MAX_ID; ++id) ASSERT_EQ(mgroup_set_value(full, id, "\0\0x", 3, true), 1);
  EXPECT_EQ(resed_add(full, "x", 1, 0), 0);
  int visited = 0;
  resed_enum(
      full, [](uint16_t, const uint8_t*, uint32_t, void* c) -> int32_t { return ++*static_cast<int*>(c) < 10; },
      &visited);
  EXPECT_EQ(visited, 10);
  mgroup_free(full);
  mgroup_free(list);

  EXPECT_EQ(resed_load_resource(0, 1, 260) != 0, true);  // the version resource
  EXPECT_EQ(resed_load_resource(0, 999, 260), 0u);
}

TEST_F(FgroupTest, AFullFieldGroupCollection) {
  // A record holding ids 1 ... 2047 refuses further adds.
  MemHandle block = mgroup_new();
  for (uint16_t id = 1; id <= 2047; ++id) ASSERT_EQ(mgroup_set_value(block, id, "\x01\x00z", 3, true), 1);
  PmemLock lock(block);
  ASSERT_EQ(rmtest::put(key_, std::string(reinterpret_cast<char*>(lock.data()),
                                          mgroup_byte_size(lock.data(), static_cast<uint32_t>(pmem_size(block))))),
            0);
  EXPECT_EQ(rgroup_add(key_, "y", 1, 1), 0);
  EXPECT_EQ(rgroup_get_ref_count(key_, 2047), 1);
  mgroup_free(block);
}

}  // namespace
