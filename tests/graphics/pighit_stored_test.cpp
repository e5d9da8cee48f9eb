// Hit testing stored bitmaps: by the half-size hit mask kept in the
// element, by the record's image, and as a hit when the record is missing.
#include <gtest/gtest.h>

#include "../core/ndtest_util.h"
#include "graphics/pighit.h"
#include "graphics/pigutl.h"
#include "pigdraw_util.h"

namespace {

using pigdrawtest::picture;
using pigtest::Bytes;
using pigtest::List;

class PigHitStored : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "hits.kvp"), 0);
  }
};

int32_t pighit_stored_hit(MemHandle list, int32_t x, int32_t y) {
  return pighit_test(list, 1, x, y, Rect{x - 3, y - 3, x + 3, y + 3}, 0);
}

TEST_F(PigHitStored, TheHitMaskAndTheImageDecide) {
  // 80 x 80: white on the left, red on the right half, drawn at (100, 100).
  std::vector<std::string> rows(80, std::string(40, '0') + std::string(40, '1'));
  List image(picture(rows, 8, {0xFFFFFF, 0x0000FF}));
  struct Case {
    int32_t mode;
    int32_t x, y;
    int32_t want;
  };
  const Case cases[] = {
      {0, 110, 140, 0},        // the white half touches the border: matte-transparent
      {0, 170, 140, PIG_HIT},  {1, 110, 140, 0}, {1, 170, 140, PIG_HIT}, {2, 110, 140, 0},
      {2, 170, 110, PIG_HIT},  {3, 175, 175, PIG_HIT}, {4, 110, 140, PIG_HIT}, {7, 170, 140, 0},
  };
  for (const Case& c : cases) {
    Bytes bytes = pigdrawtest::bitmap_list(image, 0, Rect{100, 100, 180, 180}, c.mode, 0, 0xFFFFFF, 1);
    ASSERT_NE(pigtest::find(bytes, 96), 0u);
    List list(bytes);
    EXPECT_EQ(pighit_stored_hit(list, c.x, c.y), c.want) << "mode " << c.mode << " at " << c.x << ", " << c.y;
    // A record that cannot be loaded counts as a hit in the modes that test pixels.
    pigutl_delete_records(list, 1);
    EXPECT_EQ(pighit_stored_hit(list, c.x, c.y), c.mode <= 6 ? PIG_HIT : 0) << "mode " << c.mode << " without its record";
  }
}

}  // namespace
