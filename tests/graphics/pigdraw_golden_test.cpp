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
using pigdrawtest::picture;
using pigtest::Bytes;
using pigtest::List;

constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 160;

// The display: written in file 1 so that its large picture is stored.
Bytes display() {
  pigtest::Writer w(1);
  const uint8_t hatch[8] = {0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD, 0xEE};
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  pigapi_set_fill_color(w, 0x00A0FF);
  pigapi_set_line_color(w, 0x800000);
  pigapi_set_pen_size(w, 2, 2);
  pigapi_write_rect(w, Rect{4, 4, 44, 34});
  pigapi_set_mode(w, GFXUTIL_MODE_TRANSPARENT);
  pigapi_set_fill_pattern(w, hatch);
  pigapi_write_oval(w, Rect{50, 4, 94, 34});
  pigapi_set_mode(w, GFXUTIL_MODE_MATTED);
  pigapi_set_fill_pattern(w, GFXUTIL_PATTERN_SOLID);
  pigapi_set_fill_color(w, 0x40C040);
  pigapi_write_round_rect(w, Rect{100, 4, 144, 34}, 12, 10);
  pigapi_begin_group(w);
  pigapi_set_mode(w, GFXUTIL_MODE_INVERSE);
  pigapi_write_pie(w, Rect{150, 4, 190, 44}, 150, 4, 190, 20);
  pigapi_end_group(w);
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  pigapi_fill_off(w);
  pigapi_write_arc(w, Rect{196, 4, 236, 44}, 236, 24, 196, 4);
  pigapi_set_pen_size(w, 3, 3);
  pigapi_set_arrowheads(w, GFXUTIL_ARROW_END);
  pigapi_write_line(w, 6, 50, 60, 70);
  pigapi_no_arrowheads(w);
  pigapi_fill_on(w);
  pigapi_set_shape_flags(w, 0x08);
  pigapi_set_pen_size(w, 1, 1);
  const Point star[5] = {{90, 45}, {104, 78}, {70, 56}, {110, 56}, {76, 78}};
  pigapi_write_polygon(w, Rect{70, 45, 111, 79}, 5, star);
  const uint8_t data[3] = {1, 2, 3};
  pigapi_write_data(w, 3, 9, data);
  pigapi_set_mode(w, GFXUTIL_MODE_ERASE);
  pigapi_write_rect(w, Rect{20, 20, 30, 30});
  // Text.
  const Rect text_rect{120, 46, 236, 82};
  Bytes block = pigdrawtest::text_block(text_rect, "Golden text, wrapped");
  MemHandle text = pigtest::handle_of(block);
  pigapi_write_text(w, text_rect, text, static_cast<int32_t>(block.size()));
  pmem_free(text);
  // Bitmaps: one-bit in two modes, 8-bit with a mask, and a stored picture.
  List mono(picture({"11110000", "11000011", "10100101", "00011000"}, 1, {0, 0xFFFFFF}));
  pigapi_set_fill_color(w, 0x0000C0);
  pigapi_set_fill_back_color(w, 0xFFFFFF);
  pigapi_set_mode(w, GFXUTIL_MODE_TRANSPARENT);
  pigapi_write_bitmap(w, mono, 0, Rect{0, 0, 8, 4}, Rect{4, 90, 36, 106});
  pigapi_set_mode(w, GFXUTIL_MODE_INVERSE);
  pigapi_write_bitmap(w, mono, 0, Rect{0, 0, 8, 4}, Rect{40, 90, 56, 98});
  List colour(picture({"0123", "1230", "2301", "3012"}, 8, {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000}));
  List mask(picture({"0110", "1111", "1111", "0110"}, 1, {0, 0xFFFFFF}));
  pigapi_set_mode(w, GFXUTIL_MODE_MATTED);
  pigapi_write_bitmap(w, colour, mask, Rect{0, 0, 4, 4}, Rect{60, 90, 84, 114});
  std::vector<std::string> rows;
  for (int y = 0; y < 72; ++y) {
    std::string row;
    for (int x = 0; x < 72; ++x) row += static_cast<char>('0' + ((x / 6) ^ (y / 6)) % 4);
    rows.push_back(row);
  }
  List large(picture(rows, 8, {0xFFFFFF, 0x808000, 0x008080, 0x000000}));
  pigapi_set_mode(w, GFXUTIL_MODE_OPAQUE);
  EXPECT_EQ(pigapi_write_bitmap(w, large, 0, Rect{0, 0, 72, 72}, Rect{100, 84, 172, 156}), PIG_OK);
  return w.close();
}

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
  Bytes bytes = display();
  ASSERT_NE(pigtest::find(bytes, 96), 0u) << "the large picture is stored";
  List list(bytes);
  GdiId bitmap = pbmp_create_compatible(0, kWidth, kHeight);
  GdiId dc = pdc_create_memory(0);
  GdiId old = pdc_select_bitmap(dc, bitmap);
  static const ColorRef stripes[3] = {0xFFFFFF, 0x80FFFF, 0xFFFF80};
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) pblt_set_pixel(dc, x, y, stripes[((x + y / 2) / 5) % 3]);
  }
  const Point at{4, 4};
  ASSERT_EQ(pigutl_draw(list, 1, dc, 0, ndworld_node(1, 9), PIGUTL_EXPR_VALUES, &at), PIG_OK);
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
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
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
  pdc_select_bitmap(dc, old);
  pdc_delete(dc);
  pgdi_delete_object(bitmap);
  pigutl_delete_records(list, 1);
}

INSTANTIATE_TEST_SUITE_P(Depths, DisplayGolden, testing::Values(32, 8, 4),
                         [](const testing::TestParamInfo<int32_t>& p) { return std::to_string(p.param) + "Bits"; });

}  // namespace
