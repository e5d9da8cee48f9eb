// The graphics of icons as the compaction writer sizes and rewrites them:
// the records a display list brings along, bitmaps drawn at another size,
// colour maps, OLE objects, and rewrites that fail part way.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../graphics/pigdraw_util.h"
#include "../graphics/pigtest_util.h"
#include "core/flwopt.h"
#include "core/record.h"
#include "graphics/pigdib.h"
#include "model/node.h"
#include "ndtest_util.h"

namespace {

using pigtest::Bytes;

constexpr ColorRef kWhite = 0xFFFFFF;
constexpr ColorRef kRed = 0x0000FF;

std::vector<uint16_t> stored_numbers(const Bytes& list) {
  std::vector<uint16_t> out;
  for (int n = 0; size_t at = pigtest::find(list, pigop::kStoredBitmap, n); ++n) {
    out.push_back(static_cast<uint16_t>(pigfmt_get32(list.data() + at + PIGDIB_STORED_RECORD)));
  }
  return out;
}

// An 8-bit picture of two colours in a pattern that codes badly.
PackedDib pattern_picture(int32_t width, int32_t height, uint8_t seed = 0) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) row += static_cast<char>('0' + (x * y + x + seed) % 2);
    rows.push_back(row);
  }
  return pigdrawtest::picture(rows, 8, {kWhite, kRed});
}

class FlwgfxTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "source.kvp"), 0);
    ASSERT_EQ(create(2, "target.kvp"), 0);
  }
  void TearDown() override {
    pmem_fail_after(-1);
    for (int32_t w = 1; w <= NDWORLD_COUNT; ++w) ndworld_close_file(w);
    WorldTest::TearDown();
  }
  // The list as the graphics record of a new record of world 1.
  static uint16_t put_list(const Bytes& list) {
    const uint16_t number = record_find_free_number(ndworld_key(1, 2));
    EXPECT_EQ(rmtest::put(ndworld_key(1, number), std::string(list.begin(), list.end())), 0);
    return number;
  }
  static Bytes get_list(int32_t world, uint16_t number) {
    const std::string s = rmtest::get(ndworld_key(world, number));
    return Bytes(s.begin(), s.end());
  }
};

TEST_F(FlwgfxTest, CompactionCountsTheListAndTheBitmapRecordsItNames) {
  pigtest::Writer w(1);
  pigtest::List a(pattern_picture(80, 80)), b(pattern_picture(80, 80, 1));
  ASSERT_EQ(pigapi_write_bitmap(w, a, 0, Rect{0, 0, 80, 80}, Rect{0, 0, 80, 80}), PIG_OK);
  pigapi_write_rect(w, Rect{5, 90, 30, 120});
  ASSERT_EQ(pigapi_write_bitmap(w, b, 0, Rect{0, 0, 80, 80}, Rect{100, 0, 180, 80}), PIG_OK);
  const Bytes list = w.close();
  const std::vector<uint16_t> bitmaps = stored_numbers(list);
  ASSERT_EQ(bitmaps.size(), 2u);
  const uint16_t number = put_list(list);
  int64_t expected = static_cast<int64_t>(list.size());
  for (uint16_t n : bitmaps) expected += record_get_size(ndworld_key(1, n));

  FlwoptGraphicsSize size;
  ASSERT_EQ(flwopt_graphics_size(1, number, false, &size), 0);
  EXPECT_EQ(size.bytes, expected);
  EXPECT_EQ(size.media_records, 3);

  // No graphics record: nothing.
  ASSERT_EQ(flwopt_graphics_size(1, 0, false, &size), 0);
  EXPECT_EQ(size.bytes, 0);
  EXPECT_EQ(size.media_records, 0);
}

}  // namespace
