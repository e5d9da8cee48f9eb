// OffsetBlock: new blocks of both forms, replacing elements (moving the
// later ones and their offsets), the u16 form's size limit and damaged
// offset tables.
#include "core/ve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem32.h"

namespace {

uint32_t offset_at(MemHandle block, int width, int j) {
  auto* p = static_cast<unsigned char*>(pmem_address(block)) + j * width;
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void put_offset(MemHandle block, int width, int j, uint32_t v) {
  auto* p = static_cast<unsigned char*>(pmem_address(block)) + j * width;
  for (int i = 0; i < width; ++i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}

std::vector<unsigned char> element(MemHandle block, int width, int i) {
  auto* p = static_cast<unsigned char*>(pmem_address(block));
  return std::vector<unsigned char>(p + offset_at(block, width, i), p + offset_at(block, width, i + 1));
}

class OffsetBlockTest : public ::testing::Test {
 protected:
  void SetUp() override { live_ = pmem_live_blocks(); }
  void TearDown() override {
    pmem_fail_after(-1);
    EXPECT_EQ(pmem_live_blocks(), live_);
  }
  size_t live_ = 0;
};

TEST_F(OffsetBlockTest, NewBlocksOfBothForms) {
  struct {
    const char* name;
    bool long_form;
    int32_t n, k, size;
    int32_t bytes;
  } cases[] = {
      {"property chunk", true, 256, 256, 2, 1540},
      {"node chunk", false, 256, 256, 10, 514 + 2560},
      {"some empty", false, 4, 2, 6, 10 + 12},
      {"some empty, long form", true, 5, 2, 6, 24 + 12},
      {"none filled", true, 3, 0, 8, 16},
      {"k beyond n", true, 2, 5, 4, 12 + 8},
      {"odd size raised", false, 3, 3, 3, 8 + 12},
      {"no elements", false, 0, 0, 4, 8},  // 2-byte table in an 8-byte block
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemHandle block = c.long_form ? ve_new_long(c.n, c.k, c.size) : ve_new_short(c.n, c.k, c.size);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(mem32_size(block), c.bytes);
    int width = c.long_form ? 4 : 2;
    uint32_t table = static_cast<uint32_t>((c.n + 1) * width);
    uint32_t even = static_cast<uint32_t>((c.size + 1) & ~1);
    for (int j = 0; j <= c.n; ++j) {
      EXPECT_EQ(offset_at(block, width, j),
                table + static_cast<uint32_t>(std::min(j, std::min(c.k, c.n))) * even)
          << "offset " << j;
    }
    mem32_free(block);
  }
}

TEST_F(OffsetBlockTest, ShortFormSizeIsComputedWithoutWrapping) {
  MemHandle largest = ve_new_short(1, 1, 65500);  // 4 + 65500 = 65504
  EXPECT_EQ(mem32_size(largest), 65504);
  mem32_free(largest);
  EXPECT_EQ(ve_new_short(1, 1, 65502), 0u);
  // 514 + 256 × 300 = 77314, which 16 bits would wrap to 11778.
  EXPECT_EQ(ve_new_short(256, 256, 300), 0u);
  EXPECT_EQ(ve_new_short(-1, 0, 0), 0u);
  MemHandle big = ve_new_long(256, 256, 300);
  EXPECT_EQ(mem32_size(big), 1028 + 76800);
  mem32_free(big);
}

TEST_F(OffsetBlockTest, ReplacingAPropertyListMovesTheLaterOnes) {
  MemHandle chunk = ve_new_long(256, 256, 2);
  auto* bytes = static_cast<unsigned char*>(pmem_address(chunk));
  bytes[1028 + 2 * 4] = 0xAA;  // mark slot 4's list
  const unsigned char list[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  MemHandle source = mem32_new_copy(list, sizeof list);
  ASSERT_EQ(ve_replace_long(chunk, 3, source, 11), chunk);
  EXPECT_EQ(mem32_size(chunk), 1550);
  EXPECT_EQ(offset_at(chunk, 4, 3), 1034u);
  for (int j = 4; j <= 256; ++j) ASSERT_EQ(offset_at(chunk, 4, j), 1028u + 2 * j + 10) << j;
  std::vector<unsigned char> expected(list, list + 11);
  expected.push_back(0);  // pad byte
  EXPECT_EQ(element(chunk, 4, 3), expected);
  EXPECT_EQ(element(chunk, 4, 4), (std::vector<unsigned char>{0xAA, 0}));

  // Back to empty: everything moves down again.
  ASSERT_EQ(ve_replace_long(chunk, 3, 0, 5), chunk);
  EXPECT_EQ(mem32_size(chunk), 1538);
  EXPECT_EQ(offset_at(chunk, 4, 256), 1538u);
  EXPECT_EQ(element(chunk, 4, 3).size(), 0u);
  EXPECT_EQ(element(chunk, 4, 4), (std::vector<unsigned char>{0xAA, 0}));

  MemHandle copy = ve_copy_element(chunk, 4);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(mem32_size(copy), 2);
  EXPECT_EQ(ve_copy_element(chunk, 3), 0u);    // empty
  EXPECT_EQ(ve_copy_element(chunk, 256), 0u);  // out of range
  EXPECT_EQ(ve_replace_long(chunk, 256, source, 2), 0u);
  EXPECT_EQ(ve_replace_long(chunk, 0, source, 12), 0u);  // longer than the source
  mem32_free(copy);
  mem32_free(source);
  mem32_free(chunk);
}

TEST_F(OffsetBlockTest, ShortFormKeepsItsHandleAndItsLimit) {
  MemHandle nodes = ve_new_short(3, 3, 10);  // 8 + 30 bytes
  const unsigned char record[5] = {'n', 'o', 'd', 'e', '!'};
  ASSERT_EQ(ve_replace_short(nodes, 0, record, 5), 1);
  EXPECT_EQ(mem32_size(nodes), 34);
  EXPECT_EQ(element(nodes, 2, 0), (std::vector<unsigned char>{'n', 'o', 'd', 'e', '!', 0}));
  EXPECT_EQ(offset_at(nodes, 2, 3), 34u);

  // The new contents may come from the block itself.
  auto* own = static_cast<unsigned char*>(pmem_address(nodes)) + offset_at(nodes, 2, 0);
  ASSERT_EQ(ve_replace_short(nodes, 2, own, 6), 1);
  EXPECT_EQ(element(nodes, 2, 2), element(nodes, 2, 0));

  EXPECT_EQ(mem32_size(nodes), 30);

  // 30 − 10 + 65484 = 65504 fits; two more bytes do not.
  std::vector<unsigned char> big(65486, 7);
  EXPECT_EQ(ve_replace_short(nodes, 1, big.data(), 65486), 0);
  EXPECT_EQ(mem32_size(nodes), 30);
  ASSERT_EQ(ve_replace_short(nodes, 1, big.data(), 65484), 1);
  EXPECT_EQ(mem32_size(nodes), 65504);
  EXPECT_EQ(offset_at(nodes, 2, 3), 65504u);
  EXPECT_EQ(ve_replace_short(nodes, 3, record, 2), 0);  // out of range
  mem32_free(nodes);
}

TEST_F(OffsetBlockTest, OutOfMemoryLeavesTheBlockAsItWas) {
  MemHandle chunk = ve_new_long(4, 4, 2);
  std::vector<unsigned char> before(static_cast<unsigned char*>(pmem_address(chunk)),
                                    static_cast<unsigned char*>(pmem_address(chunk)) + mem32_size(chunk));
  MemHandle source = mem32_alloc(100, MEM32_MOVABLE | MEM32_ZEROINIT);
  pmem_fail_after(0);
  EXPECT_EQ(ve_replace_long(chunk, 1, source, 100), 0u);
  std::vector<unsigned char> after(static_cast<unsigned char*>(pmem_address(chunk)),
                                   static_cast<unsigned char*>(pmem_address(chunk)) + mem32_size(chunk));
  EXPECT_EQ(after, before);
  mem32_free(source);
  mem32_free(chunk);
}

TEST_F(OffsetBlockTest, DamagedTablesAreRefused) {
  struct {
    const char* name;
    int j;
    uint32_t value;
  } cases[] = {
      {"table size odd", 0, 13},
      {"table size not whole offsets", 0, 22},
      {"table beyond the block", 0, 4000},
      {"table size zero", 0, 0},
      {"offsets decrease", 2, 5},
      {"end beyond the block", 4, 60},
      {"huge end", 4, 0xFFFFFFF0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemHandle chunk = ve_new_long(4, 4, 8);  // 20 + 32 bytes
    put_offset(chunk, 4, c.j, c.value);
    MemHandle source = mem32_alloc(4, MEM32_MOVABLE | MEM32_ZEROINIT);
    EXPECT_EQ(ve_replace_long(chunk, 0, source, 4), 0u);
    EXPECT_EQ(ve_copy_element(chunk, 0), 0u);
    EXPECT_EQ(ve_copy_element(chunk, 3), 0u);
    mem32_free(source);
    mem32_free(chunk);

    MemHandle nodes = ve_new_short(4, 4, 8);  // 10 + 32 bytes
    put_offset(nodes, 2, c.j, c.value & 0xFFFF);
    const unsigned char data[2] = {1, 2};
    EXPECT_EQ(ve_replace_short(nodes, 0, data, 2), 0);
    mem32_free(nodes);
  }
}

// A block known to be sound takes the same changes without its table being
// walked; with room it keeps room for growing behind its used size and
// gives the room back once less than half of it is used. Its table's
// bounds are still checked.
TEST_F(OffsetBlockTest, ASoundBlockTakesTheSameChangesAndKeepsRoom) {
  MemHandle checked = ve_new_long(256, 256, 2);
  MemHandle sound = ve_new_long(256, 256, 2);
  const std::vector<unsigned char> list(300, 0x5C);
  struct Step {
    int32_t slot;
    int32_t length;
  } steps[] = {{3, 300}, {4, 120}, {255, 7}, {0, 299}, {3, 0}, {4, 2}, {100, 300}, {0, 0}, {100, 0}, {255, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.slot);
    ASSERT_EQ(ve_replace_long_bytes(checked, step.slot, list.data(), step.length), checked);
    ASSERT_EQ(ve_replace_long_sound(sound, step.slot, list.data(), step.length, true), sound);
    const uint32_t used = offset_at(checked, 4, 256);
    EXPECT_EQ(offset_at(sound, 4, 256), used);
    EXPECT_EQ(std::memcmp(pmem_address(checked), pmem_address(sound), used), 0);
    EXPECT_EQ(mem32_size(checked), static_cast<int32_t>(used));
    EXPECT_GE(mem32_size(sound), static_cast<int32_t>(used));
    EXPECT_LE(mem32_size(sound), static_cast<int32_t>(2 * used));
  }
  // Out of range, and bounds a damaged table would break.
  EXPECT_EQ(ve_replace_long_sound(sound, 256, list.data(), 2, true), 0u);
  put_offset(sound, 4, 0, 4000);
  EXPECT_EQ(ve_replace_long_sound(sound, 0, list.data(), 2, true), 0u);
  put_offset(sound, 4, 0, 1028);
  put_offset(sound, 4, 256, 0xFFFFFFF0);
  EXPECT_EQ(ve_replace_long_sound(sound, 0, list.data(), 2, true), 0u);
  mem32_free(checked);
  mem32_free(sound);
}

// A change moves every later offset by the change in size, whatever the
// element count and the element changed (offsets move in runs of eight
// and one by one after them), in both forms.
TEST_F(OffsetBlockTest, EveryLaterOffsetMovesWhateverTheCount) {
  const std::vector<unsigned char> data(40, 0x33);
  for (bool long_form : {false, true}) {
    const int width = long_form ? 4 : 2;
    for (int32_t n : {1, 2, 7, 8, 9, 15, 16, 17, 100, 256}) {
      for (int32_t i : {0, 1, n / 2, n - 9, n - 8, n - 2, n - 1}) {
        if (i < 0 || i >= n) continue;
        SCOPED_TRACE(std::to_string(width) + " bytes, " + std::to_string(n) + " elements, element " +
                     std::to_string(i));
        MemHandle block = long_form ? ve_new_long(n, n, 4) : ve_new_short(n, n, 4);
        ASSERT_NE(block, 0u);
        for (int32_t length : {21, 0, 40, 4}) {
          if (long_form) {
            ASSERT_EQ(ve_replace_long_bytes(block, i, data.data(), length), block);
          } else {
            ASSERT_EQ(ve_replace_short(block, i, data.data(), length), 1);
          }
          const uint32_t table = static_cast<uint32_t>((n + 1) * width);
          const uint32_t even = static_cast<uint32_t>((length + 1) & ~1);
          for (int32_t j = 0; j <= n; ++j) {
            const uint32_t expected = table + 4 * static_cast<uint32_t>(j) - (j > i ? 4 - even : 0);
            ASSERT_EQ(offset_at(block, width, j), expected) << "offset " << j << " after length " << length;
          }
          for (int32_t j = 0; j < n; ++j) {
            std::vector<unsigned char> contents(j == i ? even : 4, 0);
            if (j == i) std::copy(data.begin(), data.begin() + length, contents.begin());
            ASSERT_EQ(element(block, width, j), contents) << "element " << j << " after length " << length;
          }
          EXPECT_GE(mem32_size(block), static_cast<int32_t>(offset_at(block, width, n)));
        }
        mem32_free(block);
      }
    }
  }
}

// Resizing an element leaves its bytes to the caller: it returns where
// they start, in place, with the pad byte written and the later elements
// moved; out of range or on a damaged table it changes nothing.
TEST_F(OffsetBlockTest, ResizingAnElementReturnsItsRoom) {
  MemHandle block = ve_new_long(256, 256, 2);
  auto* bytes = static_cast<unsigned char*>(pmem_address(block));
  bytes[1028 + 2 * 6] = 0xAA;  // slot 6's list
  unsigned char* room = ve_resize_element_sound(block, 5, 7, true);
  ASSERT_NE(room, nullptr);
  bytes = static_cast<unsigned char*>(pmem_address(block));
  EXPECT_EQ(room, bytes + offset_at(block, 4, 5));
  EXPECT_EQ(offset_at(block, 4, 6) - offset_at(block, 4, 5), 8u);
  EXPECT_EQ(room[7], 0);  // pad byte
  EXPECT_EQ(element(block, 4, 6), (std::vector<unsigned char>{0xAA, 0}));
  EXPECT_EQ(offset_at(block, 4, 256), 1540u + 6);
  EXPECT_EQ(ve_resize_element_sound(block, 256, 2, true), nullptr);
  EXPECT_EQ(ve_resize_element_sound(block, 0, -2, true), nullptr);
  put_offset(block, 4, 256, 0xFFFFFFF0);
  EXPECT_EQ(ve_resize_element_sound(block, 0, 2, true), nullptr);
  mem32_free(block);
}

}  // namespace

namespace {

// An element that keeps its size (a block laid out in advance) is changed
// in place: its bytes and pad byte only, the offsets and every other byte
// as they were. The table is checked as for any change: a damaged table,
// or for a sound block a bound it would break, refuses the change and
// leaves the block as it was.
TEST_F(OffsetBlockTest, AnElementKeepingItsSizeIsCheckedAndChangedInPlace) {
  const std::vector<unsigned char> data(8, 0x77);
  struct {
    const char* name;
    bool sound;
    int j;           // the offset damaged (-1: none)
    uint32_t value;
    int32_t i;
    bool changed;
  } cases[] = {
      {"checked", false, -1, 0, 2, true},
      {"sound", true, -1, 0, 2, true},
      {"checked, last element", false, -1, 0, 3, true},
      {"checked, table size odd", false, 0, 13, 2, false},
      {"checked, offsets decrease", false, 2, 5, 2, false},
      {"checked, an earlier offset decreases", false, 1, 40, 2, false},
      {"checked, end beyond the block", false, 4, 60, 2, false},
      {"sound, table beyond the block", true, 0, 4000, 2, false},
      {"sound, end beyond the block", true, 4, 0xFFFFFFF0, 2, false},
      {"checked, out of range", false, -1, 0, 4, false},
      {"sound, out of range", true, -1, 0, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemHandle block = ve_new_long(4, 4, 8);  // 20 + 32 bytes
    auto* bytes = static_cast<unsigned char*>(pmem_address(block));
    for (size_t k = 20; k < 52; ++k) bytes[k] = static_cast<unsigned char>(k);
    if (c.j >= 0) put_offset(block, 4, c.j, c.value);
    const std::string before(static_cast<const char*>(pmem_address(block)), pmem_size(block));
    const MemHandle result = c.sound ? ve_replace_long_sound(block, c.i, data.data(), 7, true)
                                     : ve_replace_long_bytes(block, c.i, data.data(), 7);
    std::string expected = before;
    if (c.changed) {
      EXPECT_EQ(result, block);
      const size_t at = 20 + 8 * static_cast<size_t>(c.i);
      expected.replace(at, 8, std::string(7, '\x77') + '\0');
    } else {
      EXPECT_EQ(result, 0u);
    }
    EXPECT_EQ(std::string(static_cast<const char*>(pmem_address(block)), pmem_size(block)), expected);
    mem32_free(block);

    MemHandle nodes = ve_new_short(4, 4, 8);  // 10 + 32 bytes
    if (c.j >= 0) put_offset(nodes, 2, c.j, c.value & 0xFFFF);
    const std::string was(static_cast<const char*>(pmem_address(nodes)), pmem_size(nodes));
    if (!c.sound) {
      EXPECT_EQ(ve_replace_short(nodes, c.i, data.data(), 8), c.changed ? 1 : 0);
      if (!c.changed) {
        EXPECT_EQ(std::string(static_cast<const char*>(pmem_address(nodes)), pmem_size(nodes)), was);
      }
    }
    mem32_free(nodes);
  }
}

}  // namespace
