// Shared helpers of the button tests: a piece to draw in, a 32-bit surface
// filled with a colour no button draws, and an image strip of solid frames
// stored in a file.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "../core/ndtest_util.h"
#include "core/ndworld.h"
#include "core/record.h"
#include "graphics/button.h"
#include "graphics/dib.h"
#include "graphics/pigutl.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/ppal.h"

namespace btntest {

constexpr ColorRef kUntouched = 0x123456;

class ButtonSurface {
 public:
  ButtonSurface(int32_t w, int32_t h) : w_(w), h_(h) {
    bitmap_ = pbmp_create(w, h, 32);
    dc_ = pdc_create_memory(0);
    pdc_select_bitmap(dc_, bitmap_);
    clear();
  }
  ~ButtonSurface() {
    pdc_delete(dc_);
    pgdi_delete_object(bitmap_);
  }
  ButtonSurface(const ButtonSurface&) = delete;
  ButtonSurface& operator=(const ButtonSurface&) = delete;
  void clear() { fill(PRect{0, 0, w_, h_}, kUntouched); }
  void fill(const PRect& r, ColorRef color) {
    GdiId brush = pbrush_create_solid(color);
    pblt_fill_rect(dc_, r, brush);
    pgdi_delete_object(brush);
  }
  GdiId dc() const { return dc_; }
  GdiId bitmap() const { return bitmap_; }
  ColorRef at(int32_t x, int32_t y) const { return pbmp_get_color(bitmap_, x, y); }
  std::vector<ColorRef> pixels() const {
    std::vector<ColorRef> out;
    for (int32_t y = 0; y < h_; ++y) {
      for (int32_t x = 0; x < w_; ++x) out.push_back(at(x, y));
    }
    return out;
  }

 private:
  int32_t w_, h_;
  GdiId bitmap_ = 0;
  GdiId dc_ = 0;
};

// A packed bitmap of solid frames of w x h stacked as a strip stacks them
// (frames after the first one row further down), one colour each.
inline PackedDib strip_picture(const std::vector<ColorRef>& colors, int32_t w, int32_t h) {
  const int32_t count = static_cast<int32_t>(colors.size());
  ButtonSurface s(w, count * (h + 1) - 1);
  s.fill(PRect{0, 0, w, count * (h + 1) - 1}, 0xFFFFFF);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t top = k * h + (k > 0 ? 1 : 0);
    s.fill(PRect{0, top, w, top + h}, colors[static_cast<size_t>(k)]);
  }
  return dib_from_bitmap(s.bitmap(), 0, 24, 0);
}

// The strip stored as a display list in a new record of the file; its
// record number.
inline uint16_t write_strip(int32_t file, const std::vector<ColorRef>& colors, int32_t w, int32_t h) {
  const int32_t count = static_cast<int32_t>(colors.size());
  PackedDib dib = strip_picture(colors, w, h);
  EXPECT_NE(dib, 0u);
  MemHandle list = pigutl_list_from_dib(dib, Rect{0, 0, w, count * (h + 1) - 1}, file, 4, 0);
  pmem_free(dib);
  EXPECT_NE(list, 0u);
  const uint16_t number = record_find_free_number(ndworld_key(file, 2));
  EXPECT_EQ(record_write(ndworld_key(file, number), list, static_cast<int32_t>(pmem_size(list))), 0);
  return number;
}

// A piece open as world 1 on a 32-bit screen with the default palette.
class ButtonWorldTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    pgdi_set_screen_depth(32);
    ppal_reset_system();
    ASSERT_EQ(create(1, "piece.kvp"), 0);
  }
  void TearDown() override {
    ppal_reset_system();
    ndworld_close_file(1);
    WorldTest::TearDown();
  }
};

}  // namespace btntest
