// Golden images of one display holding every kind of element but an OLE
// object (shapes in several modes and styles, text, one-bit and 8-bit
// inline bitmaps with and without masks, a stored bitmap, data and group
// elements), drawn at 32, 8 and 4 bits per pixel over a striped background
// and compared pixel for pixel with tests/data/golden/display_<bits>.png.
//
// The references were drawn by this code and checked by eye. After a change
// that is meant to move pixels, regenerate them explicitly and look at them:
//   KORVANA_REGENERATE_GOLDEN=1 build/<dir>/tests/korvana_tests --gtest_filter='DisplayGolden.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../core/ndtest_util.h"
#include "graphics/pigutl.h"
#include "pigdraw_util.h"

namespace {

namespace fs = std::filesystem;
using pigtest::Bytes;
using pigtest::List;

class DisplayGolden : public ndtest::WorldTest, public testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(create(1, "golden.kvp"), 0);
  }
  void TearDown() override {
    pgdi_set_screen_depth(32);
    WorldTest::TearDown();
  }
};

TEST_P(DisplayGolden, EveryElementKindButOle) {
  const int32_t bits = GetParam();
  pgdi_set_screen_depth(bits);
  Bytes bytes = pigdrawtest::golden_display();
  ASSERT_NE(pigtest::find(bytes, 96), 0u) << "the large picture is stored";
  List list(bytes);
  GdiId bitmap = pigdrawtest::draw_golden_display(list, 1);
  ASSERT_NE(bitmap, 0u);
  const fs::path path = fs::path(KORVANA_TEST_DATA) / "golden" / ("display_" + std::to_string(bits) + ".png");
  const char* regenerate = std::getenv("KORVANA_REGENERATE_GOLDEN");
  if (regenerate && std::string(regenerate) == "1") {
    ASSERT_TRUE(pbmp_save_png(bitmap, path.string()));
  } else {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << path;
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GdiId golden = pbmp_decode_png(png);
    ASSERT_NE(golden, 0u);
    int64_t differing = 0;
    std::string first;
    for (int32_t y = 0; y < pigdrawtest::kGoldenHeight; ++y) {
      for (int32_t x = 0; x < pigdrawtest::kGoldenWidth; ++x) {
        if (pbmp_get_color(bitmap, x, y) == pbmp_get_color(golden, x, y)) continue;
        if (differing++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
    if (differing) {
      const fs::path actual = fs::path(std::getenv("KORVANA_HOME")) / path.filename();
      pbmp_save_png(bitmap, actual.string());
      ADD_FAILURE() << differing << " pixels differ from " << path << ", the first at " << first << "; the drawing is in "
                    << actual;
    }
    pgdi_delete_object(golden);
  }
  pgdi_delete_object(bitmap);
  pigutl_delete_records(list, 1);
}

INSTANTIATE_TEST_SUITE_P(Depths, DisplayGolden, testing::Values(32, 8, 4),
                         [](const testing::TestParamInfo<int32_t>& p) { return std::to_string(p.param) + "Bits"; });

}  // namespace
