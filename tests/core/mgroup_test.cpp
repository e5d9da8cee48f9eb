// PropList: the byte layout of setting, resizing and deleting values, the
// readers' zero-filling and truncation, the block limits and lists damaged
// in a file.
#include "core/mgroup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using MgroupBytes = std::vector<uint8_t>;

// Copies the list out, so the result stays valid when a later write moves the block. The length
// comes from mgroup_byte_size, which counts an end tag even where none is stored, so the list must
// end with one: for the 6 bytes 1, 0, 2, 0, 'a', 'b' it answers 8, past the block.
MgroupBytes mgroup_bytes_of(MemHandle list) {
  const auto* p = static_cast<const uint8_t*>(pmem_address(list));
  return MgroupBytes(p, p + mgroup_byte_size(p, static_cast<uint32_t>(pmem_size(list))));
}

// Puts raw bytes into a block without going through mgroup_set_value, which is how a damaged list
// gets into a handle. The caller frees the handle.
MemHandle list_from(const MgroupBytes& bytes) {
  MemHandle list = pmem_alloc(bytes.size(), PMEM_MOVABLE);
  std::memcpy(pmem_address(list), bytes.data(), bytes.size());
  return list;
}

// Compares the number of live blocks before and after each test, so a test has to free its list
// and also any handle a reader gave it.
class MgroupTest : public testing::Test {
 protected:
  void SetUp() override { live_ = pmem_live_blocks(); }
  void TearDown() override { EXPECT_EQ(pmem_live_blocks(), live_); }
  size_t live_ = 0;
};

TEST_F(MgroupTest, ByteLayoutOfSettingResizingAndDeleting) {
  MemHandle list = mgroup_new();
  ASSERT_TRUE(list);
  EXPECT_TRUE(mgroup_is_empty(list));
  EXPECT_EQ(mgroup_bytes_of(list), (MgroupBytes{0, 0}));

  ASSERT_EQ(mgroup_set_value(list, 5, "abc", 3, false), 1);
  // Tag 5 and length 3 as low-byte-first words, the three bytes, one pad byte to make the value
  // even, then the end tag: 4 + 4 + 2 = 10 bytes.
  EXPECT_EQ(mgroup_bytes_of(list), (MgroupBytes{5, 0, 3, 0, 'a', 'b', 'c', 0, 0, 0}));
  EXPECT_EQ(pmem_size(list), 10u);

  // Both 3 and 4 bytes pad to 4: only the length word changes.
  ASSERT_EQ(mgroup_set_value(list, 5, "wxyz", 4, false), 1);
  EXPECT_EQ(pmem_size(list), 10u);
  EXPECT_EQ(mgroup_bytes_of(list), (MgroupBytes{5, 0, 4, 0, 'w', 'x', 'y', 'z', 0, 0}));

  // A later tag keeps its place behind a growing earlier one.
  ASSERT_EQ(mgroup_set_value(list, 9, "Q", 1, false), 1);
  ASSERT_EQ(mgroup_set_value(list, 5, "123456", 6, false), 1);
  EXPECT_EQ(mgroup_bytes_of(list), (MgroupBytes{5, 0, 6, 0, '1', '2', '3', '4', '5', '6', 9, 0, 1, 0, 'Q', 0, 0, 0}));
  // The 18 is 10 bytes for tag 5, 6 for tag 9 with its padded 'Q', and 2 for the end tag.
  // Positions count from 1, and one past the last entry answers 0.
  EXPECT_EQ(mgroup_tag_at(mgroup_bytes_of(list).data(), 18, 1), 5);
  EXPECT_EQ(mgroup_tag_at(mgroup_bytes_of(list).data(), 18, 2), 9);
  EXPECT_EQ(mgroup_tag_at(mgroup_bytes_of(list).data(), 18, 3), 0);

  // Length 0 deletes and moves the later entries down.
  ASSERT_EQ(mgroup_set_value(list, 5, nullptr, 0, false), 1);
  EXPECT_EQ(mgroup_bytes_of(list), (MgroupBytes{9, 0, 1, 0, 'Q', 0, 0, 0}));
  // The answer tells whether an entry was removed, so repeating the same delete gives 0 and leaves
  // the list alone.
  EXPECT_EQ(mgroup_delete_tag(list, 9), 1);
  EXPECT_EQ(mgroup_delete_tag(list, 9), 0);
  EXPECT_TRUE(mgroup_is_empty(list));
  mgroup_free(list);
}

TEST_F(MgroupTest, ReadingValuesAndStrings) {
  MemHandle list = mgroup_new();
  ASSERT_EQ(mgroup_set_string(list, 7, "abc"), 1);
  ASSERT_EQ(mgroup_set_value(list, 8, "\x01\x02\x03\x04\x05", 5, false), 1);
  MgroupBytes b = mgroup_bytes_of(list);
  auto size = static_cast<uint32_t>(b.size());

  char s[3];
  // Three bytes hold two characters and the terminator. The answer is the number of characters
  // copied, not the stored length of 3.
  EXPECT_EQ(mgroup_get_string(b.data(), size, 7, s, sizeof s), 2);
  EXPECT_STREQ(s, "ab");
  char whole[10];
  EXPECT_EQ(mgroup_get_string(b.data(), size, 7, whole, sizeof whole), 3);
  EXPECT_STREQ(whole, "abc");
  // An absent tag must still terminate the buffer, which holds "abc" from the read before.
  EXPECT_EQ(mgroup_get_string(b.data(), size, 99, whole, sizeof whole), 0);
  EXPECT_STREQ(whole, "");

  uint8_t buffer[6];
  // Filling with 0xEE first tells a zero written by the reader from a byte it never touched.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(mgroup_get_value(b.data(), size, 8, buffer, sizeof buffer), 5u);
  EXPECT_EQ(buffer[4], 5);
  EXPECT_EQ(buffer[5], 0);  // the rest is zero-filled
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(mgroup_get_value(b.data(), size, 8, buffer, 4), 0u);  // too long: nothing copied
  // The two checks after this read see the zero-fill for an absent tag: the whole buffer is
  // cleared, although the answer is 0.
  EXPECT_EQ(mgroup_get_value(b.data(), size, 42, buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[5], 0);
  EXPECT_EQ(mgroup_value_length(b.data(), size, 8), 5);
  EXPECT_EQ(mgroup_value_length(b.data(), size, 42), 0);

  // The handle is a separate block holding a copy of the value, so it is freed apart from the
  // list.
  MemHandle h = mgroup_get_handle(list, 8);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(std::memcmp(pmem_address(h), "\x01\x02\x03\x04\x05", 5), 0);
  pmem_free(h);
  EXPECT_EQ(mgroup_get_handle(list, 42), 0u);
  // The next allocation fails until -1 switches this off. A caller has to tell three results
  // apart: a handle, 0 for an absent tag and MGROUP_NO_MEMORY.
  pmem_fail_after(0);
  EXPECT_EQ(mgroup_get_handle(list, 8), MGROUP_NO_MEMORY);
  pmem_fail_after(-1);

  EXPECT_EQ(mgroup_set_string(list, 7, ""), 1);
  // With tag 7 gone, 12 bytes remain: 4 + 6 for the padded five-byte value of tag 8, and 2 for the
  // end tag.
  EXPECT_EQ(mgroup_value_length(mgroup_bytes_of(list).data(), 12, 7), 0);
  mgroup_free(list);
}

TEST_F(MgroupTest, Limits) {
  MemHandle list = mgroup_new();
  std::vector<uint8_t> big(MGROUP_MAX_VALUE, 'x');
  // Tag 0 marks the end of a list, so an entry stored under it would hide itself and whatever
  // follows.
  EXPECT_EQ(mgroup_set_value(list, 0, "a", 1, false), 0);
  // The vector is one byte shorter than this length, so the refusal has to come before the value
  // is read. The last argument does not lift this limit.
  EXPECT_EQ(mgroup_set_value(list, 1, big.data(), MGROUP_MAX_VALUE + 1, true), 0);
  // 2 + 4 + 65498 = 65504: the block would reach the limit.
  EXPECT_EQ(mgroup_set_value(list, 1, big.data(), MGROUP_MAX_VALUE, false), 0);
  EXPECT_TRUE(mgroup_is_empty(list));
  // Two bytes less gives 2 + 4 + 65496 = 65502, which still fits. A one-byte value then needs 6
  // more, 65508 in total, which is refused with false and accepted with true.
  EXPECT_EQ(mgroup_set_value(list, 1, big.data(), MGROUP_MAX_VALUE - 2, false), 1);
  EXPECT_EQ(mgroup_set_value(list, 2, "a", 1, false), 0);
  EXPECT_EQ(mgroup_set_value(list, 2, "a", 1, true), 1);
  EXPECT_EQ(pmem_size(list), 65508u);
  // Out of memory leaves the list as it was.
  MgroupBytes before = mgroup_bytes_of(list);
  pmem_fail_after(0);
  EXPECT_EQ(mgroup_set_value(list, 3, "abc", 3, true), 0);
  pmem_fail_after(-1);
  EXPECT_EQ(mgroup_bytes_of(list), before);
  mgroup_free(list);
}

TEST_F(MgroupTest, DataInsideTheListItself) {
  MemHandle list = mgroup_new();
  ASSERT_EQ(mgroup_set_value(list, 1, "abcdef", 6, false), 1);
  // Copying an entry's own value to a new tag while the block grows.
  const uint8_t* value = static_cast<const uint8_t*>(pmem_address(list)) + 4;
  // The source points into the block that this call enlarges from 12 to 22 bytes. Resizing first
  // and then copying from the old address could read moved or released memory. After the call the
  // pointer must not be used again.
  ASSERT_EQ(mgroup_set_value(list, 2, value, 6, false), 1);
  MgroupBytes b = mgroup_bytes_of(list);
  // The seventh byte stays zero and ends the string for the comparison, because mgroup_get_value
  // copies six raw bytes without a terminator.
  char out[7] = {};
  mgroup_get_value(b.data(), static_cast<uint32_t>(b.size()), 2, out, 6);
  EXPECT_STREQ(out, "abcdef");
  mgroup_free(list);
}

TEST_F(MgroupTest, EnumerateAndLock) {
  MemHandle list = mgroup_new();
  // Each entry stores its own tag as a two-byte value. The order 3, 1, 2 shows below that the walk
  // follows insertion, not tag order.
  for (uint16_t tag : {3, 1, 2}) mgroup_set_value(list, tag, &tag, 2, false);
  struct Seen {
    std::vector<uint16_t> tags;
  } seen;
  int32_t changed = -1;
  // The lambda captures nothing and reaches its state through the context pointer. It writes
  // straight into the list's bytes, and control->changed is how the caller of mgroup_enumerate
  // learns of it.
  auto visit = [](uint16_t tag, uint8_t* value, uint16_t, void* c, MgroupControl* control) -> int32_t {
    static_cast<Seen*>(c)->tags.push_back(tag);
    if (tag == 1) {
      value[0] = 42;
      control->changed = 1;
    }
    // Zero ends the walk, and a nonzero answer goes on to the next entry.
    return tag != 2;
  };
  EXPECT_EQ(mgroup_enumerate(list, visit, &seen, &changed), 2);
  EXPECT_EQ(seen.tags, (std::vector<uint16_t>{3, 1, 2}));
  EXPECT_EQ(changed, 1);

  uint16_t length = 0;
  // The pointer leads into the list's own block, which stays locked until mgroup_unlock_value. A
  // failed lookup, as for tag 99 below, leaves no lock behind, so null needs no unlock.
  uint8_t* v = mgroup_lock_value(list, 1, &length);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(v[0], 42);
  EXPECT_EQ(pmem_lock_count(list), 1u);
  mgroup_unlock_value(list, v);
  EXPECT_EQ(pmem_lock_count(list), 0u);
  EXPECT_EQ(mgroup_lock_value(list, 99, &length), nullptr);
  EXPECT_EQ(pmem_lock_count(list), 0u);
  mgroup_clear(list);
  EXPECT_TRUE(mgroup_is_empty(list));
  mgroup_free(list);
}

TEST_F(MgroupTest, DamagedListsAreReadWithinTheirBytes) {
  // byte_size is the length of the sound entries plus 2 for an end tag, present or not. For "value
  // past the end" the first entry takes 6 bytes and the second claims 200 with 2 left, so the
  // answer is 6 + 2 = 8.
  struct Case {
    const char* name;
    MgroupBytes bytes;
    uint16_t readable;  // the tag still found, 0 for none
    uint32_t byte_size;
  };
  const Case cases[] = {
      {"no end tag", {1, 0, 2, 0, 'a', 'b'}, 1, 8},
      {"value past the end", {1, 0, 2, 0, 'a', 'b', 2, 0, 200, 0, 'x', 'y'}, 1, 8},
      {"length zero", {1, 0, 0, 0, 2, 0, 1, 0, 'z', 0, 0, 0}, 0, 2},
      {"header cut", {1, 0, 2, 0, 'a', 'b', 3}, 1, 8},
      {"one byte", {7}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto size = static_cast<uint32_t>(c.bytes.size());
    EXPECT_EQ(mgroup_byte_size(c.bytes.data(), size), c.byte_size);
    EXPECT_EQ(mgroup_end(c.bytes.data(), size), nullptr);
    if (c.readable) {
      EXPECT_NE(mgroup_find(c.bytes.data(), size, c.readable), nullptr);
    }
    // Two cases do contain tag 2, but at or behind the damage, where a search must not reach it.
    EXPECT_EQ(mgroup_find(c.bytes.data(), size, 2), nullptr);
    if (c.bytes.empty()) continue;
    // A writer first cuts the list back to its sound entries.
    MemHandle list = list_from(c.bytes);
    ASSERT_EQ(mgroup_set_value(list, 9, "n", 1, false), 1);
    MgroupBytes after = mgroup_bytes_of(list);
    // Writing one value also restores the end tag, so the list is whole again for later readers.
    EXPECT_NE(mgroup_end(after.data(), static_cast<uint32_t>(after.size())), nullptr);
    EXPECT_EQ(mgroup_value_length(after.data(), static_cast<uint32_t>(after.size()), 9), 1);
    pmem_free(list);
  }
}

// The size and the find in one walk answer as mgroup_byte_size and
// mgroup_find do: the first of two entries of a tag, nothing at or after
// damage, nothing for tag 0.
TEST_F(MgroupTest, SizeAndFindInOneWalk) {
  const struct {
    const char* name;
    MgroupBytes list;
    uint16_t tag;
  } cases[] = {
      {"tag in the middle", {5, 0, 1, 0, 'a', 0, 9, 0, 2, 0, 'b', 'c', 6, 0, 1, 0, 'd', 0, 0, 0}, 9},
      {"tag first", {9, 0, 1, 0, 'a', 0, 0, 0}, 9},
      {"tag absent", {5, 0, 1, 0, 'a', 0, 0, 0}, 9},
      {"tag twice", {9, 0, 1, 0, 'a', 0, 9, 0, 2, 0, 'b', 'c', 0, 0}, 9},
      {"tag after damage", {5, 0, 0x40, 0, 'a', 0, 9, 0, 1, 0, 'b', 0, 0, 0}, 9},
      {"no end tag", {5, 0, 1, 0, 'a', 0, 9, 0, 1, 0, 'b', 0}, 9},
      {"tag 0", {5, 0, 1, 0, 'a', 0, 0, 0}, 0},
      {"empty", {0, 0}, 9},
      {"no bytes", {}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty vector may give any pointer from data(), so null is passed explicitly to fix what
    // the "no bytes" case tests.
    const uint8_t* list = c.list.empty() ? nullptr : c.list.data();
    const auto size = static_cast<uint32_t>(c.list.size());
    // A pointer that is neither null nor a real entry shows up a walk that leaves the result unset
    // when the tag is absent.
    const uint8_t* entry = reinterpret_cast<const uint8_t*>(1);
    EXPECT_EQ(mgroup_byte_size_find(list, size, c.tag, &entry), mgroup_byte_size(list, size));
    EXPECT_EQ(entry, mgroup_find(list, size, c.tag));
  }
}

}  // namespace
